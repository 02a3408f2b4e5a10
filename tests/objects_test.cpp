// Object operations: selection lists, picking, box selection, highlighting, and the operations that
// insert, delete, copy, move, rotate and scale objects, on a two-room fixture and on freedoom1's E1M1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gfx.h"
#include "highlight.h"
#include "levelcheck.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "memory.h"
#include "objects.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

// A copy of the five level arrays, read back one at a time.
struct Snapshot {
    std::vector<Thing> things;
    std::vector<LineDef> linedefs;
    std::vector<SideDef> sidedefs;
    std::vector<Vertex> vertexes;
    std::vector<Sector> sectors;
};

// The array pointer comes in by reference, so it is read only after ObjectsNeeded has run, which
// can give the array a new address. A pointer passed by value would be the one from before the
// call. The count check also covers a level without such objects, where the pointer may be null.
template <class T> std::vector<T> Copy(int objtype, const T *const &array, int count) {
    ObjectsNeeded(objtype, 0);
    return count > 0 ? std::vector<T>(array, array + count) : std::vector<T>();
}

// Each array is asked for alone and copied before the next one is, so a snapshot can also be taken
// under the heap limit of the random test, which leaves no room for all five arrays at once.
Snapshot Take() {
    Snapshot s;
    s.things = Copy(ObjThing, Things, NumThings);
    s.linedefs = Copy(ObjLineDef, LineDefs, NumLineDefs);
    s.sidedefs = Copy(ObjSideDef, SideDefs, NumSideDefs);
    s.vertexes = Copy(ObjVertex, Vertexes, NumVertexes);
    s.sectors = Copy(ObjSector, Sectors, NumSectors);
    return s;
}

// Records are compared byte for byte, so the tail of a texture name after its terminator counts as
// well. The empty test keeps memcmp from being handed the null data pointer that an empty vector
// may return.
template <class T> bool Same(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool Same(const Snapshot &a, const Snapshot &b) {
    return Same(a.things, b.things) && Same(a.linedefs, b.linedefs) && Same(a.sidedefs, b.sidedefs) &&
           Same(a.vertexes, b.vertexes) && Same(a.sectors, b.sectors);
}

// The hash is only compared with others made in the same process, which is all that std::hash
// promises to keep equal. The byte length is added so that two states with different totals differ
// whatever their hashes are.
std::string Digest(const Snapshot &s) {
    std::string d;
    auto add = [&](const void *p, size_t n) { d.append((const char *)p, n); };
    add(s.things.data(), s.things.size() * sizeof(Thing));
    add(s.linedefs.data(), s.linedefs.size() * sizeof(LineDef));
    add(s.sidedefs.data(), s.sidedefs.size() * sizeof(SideDef));
    add(s.vertexes.data(), s.vertexes.size() * sizeof(Vertex));
    add(s.sectors.data(), s.sectors.size() * sizeof(Sector));
    return std::to_string(std::hash<std::string>()(d)) + "/" + std::to_string(d.size());
}

// What deleting nums of objtype must leave: the dependent objects gone too, every surviving record as it
// was with each reference renumbered to the same object. Worked out from sets, not by the renumbering.
Snapshot ExpectedAfterDelete(const Snapshot &s, int objtype, const std::vector<int> &nums) {
    std::set<int> delT, delL, delS, delV, delSec;
    std::set<int> n(nums.begin(), nums.end());
    switch (objtype) {
    case ObjThing: delT = n; break;
    case ObjLineDef: delL = n; break;
    case ObjSideDef: delS = n; break;
    case ObjVertex: delV = n; break;
    case ObjSector: delSec = n; break;
    }
    // The order of these three loops matters. Vertices first add the LineDefs that end on them and
    // Sectors add their SideDefs; only then are the SideDefs of all doomed LineDefs collected. In
    // the two-room level, deleting Vertex 2 dooms LineDefs 1, 2 and 4, and through them SideDefs
    // 1, 2, 3 and 5.
    for (size_t i = 0; i < s.linedefs.size(); i++)
        if (delV.count(s.linedefs[i].start) || delV.count(s.linedefs[i].end))
            delL.insert((int)i);
    for (size_t i = 0; i < s.sidedefs.size(); i++)
        if (delSec.count(s.sidedefs[i].sector))
            delS.insert((int)i);
    for (int l : delL)
        for (int sd : {s.linedefs[l].sidedef1, s.linedefs[l].sidedef2})
            if (sd >= 0)
                delS.insert(sd);
    // Maps each old number to its new one, or to -1 for a deleted object. With number 1 gone out
    // of four, the map is 0, -1, 1, 2.
    auto renumber = [](const std::set<int> &gone, size_t count) {
        std::vector<int> map(count, -1);
        int next = 0;
        for (size_t i = 0; i < count; i++)
            if (!gone.count((int)i))
                map[i] = next++;
        return map;
    };
    std::vector<int> mapL = renumber(delL, s.linedefs.size()), mapS = renumber(delS, s.sidedefs.size());
    std::vector<int> mapV = renumber(delV, s.vertexes.size()), mapSec = renumber(delSec, s.sectors.size());
    Snapshot e;
    for (size_t i = 0; i < s.things.size(); i++)
        if (!delT.count((int)i))
            e.things.push_back(s.things[i]);
    for (size_t i = 0; i < s.linedefs.size(); i++)
        if (mapL[i] >= 0) {
            LineDef ld = s.linedefs[i];
            // A surviving LineDef has two surviving Vertices, because the first loop above doomed
            // each LineDef that lost one; mapV therefore never yields -1 here. A SideDef can
            // vanish from under a surviving LineDef, and then the map's -1 becomes the "no side"
            // mark.
            ld.start = (int16_t)mapV[ld.start];
            ld.end = (int16_t)mapV[ld.end];
            ld.sidedef1 = (int16_t)(ld.sidedef1 >= 0 ? mapS[ld.sidedef1] : -1);
            ld.sidedef2 = (int16_t)(ld.sidedef2 >= 0 ? mapS[ld.sidedef2] : -1);
            e.linedefs.push_back(ld);
        }
    for (size_t i = 0; i < s.sidedefs.size(); i++)
        if (mapS[i] >= 0) {
            SideDef sd = s.sidedefs[i];
            // The Sector is sure to have a new number, since the SideDefs of a deleted Sector were
            // doomed along with it.
            sd.sector = (int16_t)mapSec[sd.sector];
            e.sidedefs.push_back(sd);
        }
    for (size_t i = 0; i < s.vertexes.size(); i++)
        if (mapV[i] >= 0)
            e.vertexes.push_back(s.vertexes[i]);
    for (size_t i = 0; i < s.sectors.size(); i++)
        if (mapSec[i] >= 0)
            e.sectors.push_back(s.sectors[i]);
    return e;
}

// The braces zero the whole record before two fields are set. Without that, the byte comparisons
// of snapshots would depend on leftover memory.
SideDef Side(int sector) {
    SideDef sd{};
    sd.tex3[0] = 'W';
    sd.sector = (int16_t)sector;
    return sd;
}

Sector Sec(int tag) {
    Sector s{};
    s.floorh = 0;
    s.ceilh = 128;
    s.light = 160;
    s.tag = (int16_t)tag;
    return s;
}

// Gives the numbers from the head of the list to its end, which is the reverse of the order in
// which they were selected.
std::vector<int> Numbers(SelPtr list) {
    std::vector<int> v;
    for (SelPtr cur = list; cur; cur = cur->next)
        v.push_back(cur->objnum);
    return v;
}

// Since SelectObject puts each number in front, List({1, 4}) builds the list 4, 1. The caller must
// free the result with ForgetSelection, unless DeleteObjects has emptied it.
SelPtr List(std::initializer_list<int> nums) {
    SelPtr list = nullptr;
    for (int n : nums)
        SelectObject(&list, n);
    return list;
}

struct ObjectsTest : ::testing::Test {
    // As a member, scratch is built before the constructor body reads its path and destroyed after
    // the destructor body has run, so it outlasts the last ResetSwap.
    ScratchDir scratch;
    ObjectsTest() {
        // Fatal errors now arrive as a ProgErrorExit exception, which is what ErrorOf catches to
        // read the message.
        ProgErrorThrows = true;
        setenv("TMPDIR", scratch.path.c_str(), 1);
        ResetLevels();
        ResetMemory();
        SetHeapLimit(0);
        ResetSwap();
        InitSwap();
        ResetObjects();
    }
    ~ObjectsTest() override {
        ResetLevels();
        CloseWadFiles();
        ResetSwap();
        SetHeapLimit(0);
        ResetObjects();
        unsetenv("TMPDIR");
    }

    // Two 64-unit square rooms side by side, Sector 0 on the left and Sector 1 on the right, sharing the
    // two-sided LineDef 2 at x = 64. Every wall runs so that its first side faces into its room. Sector 2
    // has no SideDef. LineDef 4 and Sector 0 carry tag 5; Sector 1 tag 2; LineDef 6 tag 1.
    void TwoRooms() {
        // Starting from an empty level lets one test call this several times, each time with fresh
        // objects and none left from the previous case.
        ResetLevels();
        PutArray(Vertexes, NumVertexes, {{0, 0}, {64, 0}, {64, 64}, {0, 64}, {128, 0}, {128, 64}});
        // Each row begins with the start and end Vertex and ends with the two SideDefs, -1 meaning
        // none; the tag stands just before them. LineDef 2 runs down from (64, 64) to (64, 0), so
        // its first side, SideDef 2, faces west into Sector 0 and its second, SideDef 3, faces
        // east into Sector 1.
        PutArray(LineDefs, NumLineDefs,
                 {{0, 3, 1, 0, 0, 0, -1},
                  {3, 2, 1, 0, 0, 1, -1},
                  {2, 1, 4, 0, 0, 2, 3},
                  {1, 0, 1, 0, 0, 4, -1},
                  {2, 5, 1, 0, 5, 5, -1},
                  {5, 4, 1, 0, 0, 6, -1},
                  {4, 1, 1, 0, 1, 7, -1}});
        PutArray(SideDefs, NumSideDefs, {Side(0), Side(0), Side(0), Side(1), Side(0), Side(1), Side(1), Side(1)});
        PutArray(Sectors, NumSectors, {Sec(5), Sec(2), Sec(0)});
        PutArray(Things, NumThings,
                 {{10, 10, 90, 1, 7}, {20, 20, 0, 66, 7}, {20, 20, 0, 5, 7}, {100, 40, 45, 2001, 7}});
        // The bounds are set by hand to fit the Vertices. They also fix the map centre at (64,
        // 32), the position that objects without any wall report.
        MapMinX = 0;
        MapMinY = 0;
        MapMaxX = 128;
        MapMaxY = 64;
        // Cleared last, so that a flag found set later was set by the operation under test.
        MadeChanges = MadeMapChanges = FALSE;
    }
};

// Takes a plain function pointer, so the lambdas passed in cannot capture and each builds its own
// list. When nothing is thrown, the text returned matches no real message and the expectation
// fails readably.
std::string ErrorOf(void (*f)()) {
    try {
        f();
    } catch (const ProgErrorExit &e) {
        return e.message;
    }
    return "(no error)";
}

} // namespace

// ---- Selection lists ------------------------------------------------------------------------------------------

TEST_F(ObjectsTest, SelectionListsKeepTheMostRecentFirstAndUnselectTheFirstMatch) {
    SelPtr list = List({3, 7, 3, 9});
    EXPECT_EQ(Numbers(list), (std::vector<int>{9, 3, 7, 3}));
    EXPECT_TRUE(IsSelected(list, 7));
    EXPECT_FALSE(IsSelected(list, 4));
    UnSelectObject(&list, 4);
    EXPECT_EQ(Numbers(list), (std::vector<int>{9, 3, 7, 3}));
    UnSelectObject(&list, 3); // the first of two
    EXPECT_EQ(Numbers(list), (std::vector<int>{9, 7, 3}));
    UnSelectObject(&list, 9); // the head
    EXPECT_EQ(Numbers(list), (std::vector<int>{7, 3}));
    ForgetSelection(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(IsSelected(list, 7));

    EXPECT_EQ(ErrorOf([] {
                  SelPtr l = nullptr;
                  SelectObject(&l, -1);
              }),
              "BUG: SelectObject called with -1");
    EXPECT_EQ(ErrorOf([] {
                  SelPtr l = nullptr;
                  UnSelectObject(&l, -3);
              }),
              "BUG: UnSelectObject called with -3");
}

// The function gives the highest valid number, not the count: four Things yield 3. An unsupported
// type yields -1, and so callers can add 1 to get a count that is 0 when there is nothing to use.
TEST_F(ObjectsTest, MaxObjectNumbers) {
    TwoRooms();
    struct Row {
        int objtype, max;
    } rows[] = {{ObjThing, 3},  {ObjLineDef, 6}, {ObjSideDef, 7}, {ObjVertex, 5},
                {ObjSector, 2}, {ObjNode, -1},   {ObjReject, -1}, {0, -1}};
    for (const Row &r : rows)
        EXPECT_EQ(GetMaxObjectNum(r.objtype), r.max) << r.objtype;
}

// ---- Picking --------------------------------------------------------------------------------------------------

TEST_F(ObjectsTest, PickingThingsVerticesAndLineDefs) {
    TwoRooms();
    // Box edges belong to the box, and the corners may come in either order. When several objects
    // match, the lowest number wins: the box from (60, 60) to (68, 68) holds Vertex 2, where
    // LineDefs 1, 2 and 4 meet, and the answer is 1.
    struct Row {
        const char *what;
        int objtype, x0, y0, x1, y1, expected;
    } rows[] = {
        {"Thing on the box's edge", ObjThing, 6, 6, 10, 10, 0},
        {"corners swapped", ObjThing, 10, 10, 6, 6, 0},
        {"two Things in the box: the lower number", ObjThing, 16, 16, 24, 24, 1},
        {"no Thing", ObjThing, 30, 30, 40, 40, -1},
        {"Vertex on the corner of the box", ObjVertex, 64, 64, 70, 70, 2},
        {"Vertex, corners swapped", ObjVertex, 132, 4, 124, -4, 4},
        {"no Vertex", ObjVertex, 10, 10, 50, 50, -1},
        {"LineDef through the box, no Vertex inside", ObjLineDef, 60, 20, 68, 30, 2},
        {"LineDef along the box's edge", ObjLineDef, 124, 64, 120, 70, 4},
        {"LineDef: the lower of two", ObjLineDef, 60, 60, 68, 68, 1},
        {"no LineDef", ObjLineDef, 20, 20, 30, 30, -1},
        {"unsupported type", ObjNode, -1000, -1000, 1000, 1000, -1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(GetCurObject(r.objtype, r.x0, r.y0, r.x1, r.y1), r.expected) << r.what;
}

// A wall counts when one end lies strictly above the ray and the other at or below it. At y = 0
// the shared wall from y = 64 down to 0 counts, so (32, 0) is in Sector 0; at y = 64 no end is
// higher and nothing is found. The nearest wall alone decides: from (-20, 32) that is LineDef 0,
// which has no side facing west, and the search does not go on to the wall behind it.
TEST_F(ObjectsTest, PickingSectorsByTheRayToTheEast) {
    TwoRooms();
    struct Row {
        const char *what;
        int x, y, expected;
    } rows[] = {
        {"left room", 32, 32, 0},
        {"right room", 100, 20, 1},
        {"east of everything", 200, 32, -1},
        {"west of the map: the nearest wall has no side facing west", -20, 32, -1},
        {"at the height of the top walls: horizontal walls and ends at the ray's height never count", 32, 64, -1},
        {"at the height of the bottom walls: the walls rising from there count", 32, 0, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(GetCurObject(ObjSector, r.x, r.y, r.x, r.y), r.expected) << r.what;
    // The ray starts at the box's centre.
    EXPECT_EQ(GetCurObject(ObjSector, 60, 10, 70, 20), 1);
    // This box has its centre at (60, 15), just west of the shared wall at x = 64; the one before
    // had (65, 15), just east of it. Both boxes straddle the wall, so only the centre can tell
    // them apart.
    EXPECT_EQ(GetCurObject(ObjSector, 70, 10, 50, 20), 0);
}

TEST_F(ObjectsTest, PickingSectorsWhereTwoWallsMeetTheRayAtOnePoint) {
    TwoRooms();
    // The east wall split at y = 32 into two walls that continue each other across a ray at that height.
    // Only the upper one (its other end above the ray) counts; the lower one, numbered first and given a
    // side of the wrong room, would win the tie if it counted too.
    InsertObject(ObjVertex, -2, 128, 32); // Vertex 6
    // A LineDef made from a model takes over its ends but not its sides, which is why the sides
    // are filled in by hand below.
    InsertObject(ObjLineDef, 5, 0, 0);    // LineDef 7
    // The insertions may have moved or replaced the arrays, so LineDefs is asked for again before
    // it is written to.
    ObjectsNeeded(ObjLineDef, 0);
    LineDefs[5].start = 6; // lower part, 6 -> 4
    LineDefs[5].sidedef1 = 4;
    LineDefs[7].start = 5; // upper part, 5 -> 6
    LineDefs[7].end = 6;
    LineDefs[7].sidedef1 = 6;
    EXPECT_EQ(GetCurObject(ObjSector, 100, 32, 100, 32), 1);

    // Two walls crossing the ray at the same x: the lower-numbered one decides.
    InsertObject(ObjLineDef, 2, 0, 0); // LineDef 8, on the shared wall
    ObjectsNeeded(ObjLineDef, 0);
    LineDefs[8].sidedef1 = 3;
    EXPECT_EQ(GetCurObject(ObjSector, 40, 32, 40, 32), 0);
    // The two walls trade sides while their numbers stay. The answer changes to Sector 1 with
    // LineDef 2's side, which shows that the number breaks the tie and not the side.
    LineDefs[2].sidedef1 = 3;
    LineDefs[8].sidedef1 = 2;
    EXPECT_EQ(GetCurObject(ObjSector, 40, 32, 40, 32), 1);
}

TEST_F(ObjectsTest, PickingSectorsBeyondAStaleEasternBound) {
    TwoRooms();
    // The east wall dragged out; moving Vertices leaves MapMaxX where it was.
    SelPtr east = List({4, 5});
    // A call without a list moves nothing and sets the point from which the next move is measured.
    // The move to (400, 0) then shifts Vertices 4 and 5 by 400 to x = 528, which puts (300, 32)
    // inside the right room although the recorded bound is still 128.
    MoveObjectsToCoords(ObjVertex, nullptr, 0, 0, 0);
    MoveObjectsToCoords(ObjVertex, east, 400, 0, 0);
    ForgetSelection(&east);
    ASSERT_EQ(MapMaxX, 128);
    EXPECT_EQ(GetCurObject(ObjSector, 300, 32, 300, 32), 1);
}

TEST_F(ObjectsTest, CrossingsOfAWallAcrossTheWholeMap) {
    // LineDef 0 runs corner to corner of the coordinate range, so a crossing near the middle multiplies
    // two differences of more than 32768 each; LineDef 1, a short wall without sides, stands behind it.
    ResetLevels();
    // At y = 2000 the diagonal is crossed 34000 above its lower end, and 34000 * 64000 is
    // 2176000000, more than a signed 32-bit integer can hold. The correct crossing is at x = 2000,
    // nearer to the starting point (0, 2000) than the short wall at x = 4000. An overflowed
    // product would put it elsewhere.
    PutArray(Vertexes, NumVertexes, {{-32000, -32000}, {32000, 32000}, {4000, 2100}, {4000, 1900}});
    PutArray(LineDefs, NumLineDefs, {{0, 1, 4, 0, 0, 0, 1}, {2, 3, 1, 0, 0, -1, -1}});
    PutArray(SideDefs, NumSideDefs, {Side(0), Side(0)});
    PutArray(Sectors, NumSectors, {Sec(0)});
    EXPECT_EQ(GetCurObject(ObjSector, 0, 2000, 0, 2000), 0);
    EXPECT_TRUE(IsLineDefInside(0, 1990, 1990, 2010, 2010));
    EXPECT_EQ(GetCurObject(ObjLineDef, 1990, 1990, 2010, 2010), 0);
    // LineDef 1 runs downwards, so its first side looks west, from its middle (4000, 2000) to the
    // diagonal at x = 2000. It has no SideDefs of its own; the answer comes from the wall it
    // faces.
    EXPECT_EQ(GetOppositeSector(1, TRUE), 0);
}

TEST_F(ObjectsTest, LineDefAgainstABox) {
    TwoRooms();
    InsertObject(ObjLineDef, 0, 0, 0); // LineDef 7: a diagonal from (0, 0) to (64, 64)
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    LineDefs[7].end = 2;
    // The two corner rows differ by a single unit. The diagonal passes through (32, 32), which is
    // the corner of the first box and counts as touching; at x = 33 it is already at y = 33, above
    // the second box's top edge of 32.
    struct Row {
        const char *what;
        int ld, x0, y0, x1, y1;
        Bool inside;
    } rows[] = {
        {"start inside", 0, -5, -5, 5, 5, TRUE},
        {"end inside", 0, -5, 60, 5, 70, TRUE},
        {"passes through, no end inside (horizontal)", 1, 10, 60, 20, 70, TRUE},
        {"passes through, no end inside (vertical)", 0, -10, 20, 10, 30, TRUE},
        {"runs along the box's edge", 2, 64, 10, 70, 20, TRUE},
        {"touches only the box's corner", 7, 32, 0, 40, 32, TRUE},
        {"passes the box's corner", 7, 33, 0, 40, 32, FALSE},
        {"passes beside the box", 0, 1, 10, 20, 20, FALSE},
        {"beyond its end", 0, -5, 65, 5, 70, FALSE},
    };
    for (const Row &r : rows)
        EXPECT_EQ(IsLineDefInside(r.ld, r.x0, r.y0, r.x1, r.y1), r.inside) << r.what;
}

TEST_F(ObjectsTest, BoxSelection) {
    TwoRooms();
    // Lists come out with the highest number first. A Sector is selected unless one of its walls
    // reaches outside the box, so Sector 2, which has no walls, turns up in each of the Sector
    // rows. LineDef 2 lies wholly in the left room's box, yet Sector 1 stays out because its other
    // walls do not.
    struct Row {
        const char *what;
        int objtype, x0, y0, x1, y1;
        std::vector<int> expected;
    } rows[] = {
        {"Things, highest first", ObjThing, 0, 0, 30, 30, {2, 1, 0}},
        {"Vertices, corners swapped", ObjVertex, 64, 64, 0, 0, {3, 2, 1, 0}},
        {"LineDefs need both ends inside", ObjLineDef, 0, 0, 64, 64, {3, 2, 1, 0}},
        {"LineDefs with one end inside are left out", ObjLineDef, 0, 0, 100, 64, {3, 2, 1, 0}},
        {"the left room keeps its shared wall", ObjSector, 0, 0, 64, 64, {2, 0}},
        {"both rooms", ObjSector, -1, -1, 128, 64, {2, 1, 0}},
        {"no room; an unused Sector is always in", ObjSector, 10, 10, 20, 20, {2}},
        {"unsupported type", ObjSideDef, 0, 0, 128, 64, {}},
    };
    for (const Row &r : rows) {
        SelPtr list = SelectObjectsInBox(r.objtype, r.x0, r.y0, r.x1, r.y1);
        EXPECT_EQ(Numbers(list), r.expected) << r.what;
        ForgetSelection(&list);
    }
}

// ---- Highlighting ---------------------------------------------------------------------------------------------

struct HighlightTest : ObjectsTest {
    // The base constructor has already run, so memory and swap state are fresh. The video
    // variables are set and the old graphics state dropped before InitGfx, which would otherwise
    // start from what a previous test left. The view is centred on (64, 32), the middle of the two
    // rooms.
    HighlightTest() {
        setenv("VOR_VIDEO", "headless", 1);
        unsetenv("VOR_EVENTS");
        ResetGfx();
        PlatReset();
        VideoMode = 0;
        InitGfx();
        ClearScreen();
        OrigX = 64;
        OrigY = 32;
        Scale = 2.0f;
        TwoRooms();
    }
    // Runs before the base destructor, so graphics are shut down while the level and memory are
    // still in place.
    ~HighlightTest() override {
        ResetGfx();
        PlatReset();
        VideoMode = 2;
    }
    // Returns a copy, one byte for each pixel, because the framebuffer itself changes with the
    // next drawing call.
    std::vector<uint8_t> Screen() const {
        return std::vector<uint8_t>(PlatFramebuffer(), PlatFramebuffer() + PlatScreenWidth() * PlatScreenHeight());
    }
    // The number of pixels that one highlight changes.
    int Changed(int objtype, int objnum, int color) {
        std::vector<uint8_t> before = Screen();
        HighlightObject(objtype, objnum, color);
        std::vector<uint8_t> after = Screen();
        // Highlighting the same object a second time takes the first drawing off again. Each call
        // therefore leaves the screen as it found it, and counts from several calls can be
        // compared.
        HighlightObject(objtype, objnum, color);
        EXPECT_EQ(Screen(), before) << "drawing it again must erase it";
        int n = 0;
        for (size_t i = 0; i < before.size(); i++)
            n += before[i] != after[i];
        return n;
    }
};

TEST_F(HighlightTest, DrawingTwiceErasesAndTagsReachOneLevelDeep) {
    for (int objtype : {ObjThing, ObjVertex, ObjLineDef, ObjSector})
        EXPECT_GT(Changed(objtype, 0, 2), 0) << objtype;
    // SideDefs have no mark on the map, so the call is accepted but changes no pixel.
    EXPECT_EQ(Changed(ObjSideDef, 0, 2), 0);

    // LineDef 4 (tag 5) also marks Sector 0 (tag 5), which does not mark LineDef 4 again: the total is the
    // LineDef's own marks plus the Sector's own marks.
    int ld4 = Changed(ObjLineDef, 4, 2), ld4alone = Changed(ObjLineDef, 4, 12);
    int sec0alone = Changed(ObjSector, 0, 12);
    EXPECT_GT(ld4, ld4alone);
    ObjectsNeeded(ObjLineDef, 0);
    LineDefs[4].tag = 0;
    EXPECT_EQ(Changed(ObjLineDef, 4, 2), ld4alone) << "tag 0 marks no Sector";
    LineDefs[4].tag = 5;
    EXPECT_GT(Changed(ObjSector, 0, 2), sec0alone);
    // Colour 12 does not cross-highlight, and the write mode ends in copy mode.
    HighlightObject(ObjSector, 0, 12);
    std::vector<uint8_t> once = Screen();
    // The same line is drawn twice. If the highlight had left its self-erasing mode on, the second
    // line would remove the first and the screen would equal the one saved in once.
    PlatSetColor(15);
    PlatLine(0, 0, 10, 0);
    PlatLine(0, 0, 10, 0);
    EXPECT_NE(Screen(), once) << "a line drawn twice in copy mode stays";
}

TEST_F(HighlightTest, SelectionIsHighlightedInGreen) {
    SelPtr list = List({0, 3});
    std::vector<uint8_t> before = Screen();
    HighlightSelection(ObjThing, list);
    std::vector<uint8_t> after = Screen();
    // The framebuffer holds translated colour values, so colour 2 has to be translated before the
    // comparison. A changed pixel shows exactly that value because the screen beneath was cleared
    // in the constructor and nothing else was drawn.
    int green = TranslateToDoomColor(2), n = 0;
    for (size_t i = 0; i < after.size(); i++)
        if (after[i] != before[i]) {
            n++;
            EXPECT_EQ(after[i], green);
        }
    EXPECT_GT(n, 0);
    HighlightSelection(ObjThing, list);
    EXPECT_EQ(Screen(), before);
    ForgetSelection(&list);
}

// ---- Deleting -------------------------------------------------------------------------------------------------

TEST_F(ObjectsTest, DeletingKeepsEveryReferenceOnItsObject) {
    // SelectObject puts each number in front, so {2, 3} reaches DeleteObjects as 3, 2 and {6, 5}
    // as 5, 6. The second order is the harder one: once 5 is gone, the old 6 is itself number 5.
    // The last column tells whether the geometry counts as changed, which it does not for Things
    // or for a Sector that no SideDef names.
    struct Row {
        const char *what;
        int objtype;
        std::vector<int> nums;
        Bool mapchanges;
    } rows[] = {
        {"a Thing", ObjThing, {1}, FALSE},
        {"two Things listed upwards", ObjThing, {2, 3}, FALSE},
        {"a Vertex with its LineDefs and their SideDefs", ObjVertex, {2}, TRUE},
        {"two Vertices listed upwards", ObjVertex, {0, 1}, TRUE},
        {"a two-sided LineDef", ObjLineDef, {2}, TRUE},
        {"LineDefs listed downwards", ObjLineDef, {6, 5}, TRUE},
        {"a SideDef", ObjSideDef, {3}, TRUE},
        {"a Sector with SideDefs", ObjSector, {1}, TRUE},
        {"a Sector with none", ObjSector, {2}, FALSE},
        {"every Sector", ObjSector, {0, 1, 2}, TRUE},
    };
    for (const Row &r : rows) {
        // Each row gets a fresh level with both change flags cleared, so the flags checked below
        // belong to this row's deletion.
        TwoRooms();
        Snapshot before = Take();
        SelPtr list = nullptr;
        for (int n : r.nums)
            SelectObject(&list, n);
        DeleteObjects(r.objtype, &list);
        EXPECT_EQ(list, nullptr) << r.what;
        EXPECT_TRUE(Same(Take(), ExpectedAfterDelete(before, r.objtype, r.nums))) << r.what;
        EXPECT_EQ(CheckLevelInvariant(), "") << r.what;
        EXPECT_TRUE(MadeChanges) << r.what;
        EXPECT_EQ(MadeMapChanges, r.mapchanges) << r.what;
        ResetLevels();
    }
}

TEST_F(ObjectsTest, DeletingCascadesInDetail) {
    TwoRooms();
    // Vertex 2 carries LineDefs 1, 2 and 4; the Sectors stay.
    DeleteObject(ObjVertex, 2);
    EXPECT_EQ(NumLineDefs, 4);
    EXPECT_EQ(NumSideDefs, 4);
    EXPECT_EQ(NumSectors, 3);
    // LineDefs 0, 3, 5 and 6 survive and become 0 to 3; SideDefs 0, 4, 6 and 7 do likewise. Old
    // LineDef 3 is thus number 1, and its SideDef 4 is now number 1 too.
    ObjectsNeeded(ObjLineDef, 0);
    EXPECT_EQ(LineDefs[1].start, 1) << "old LineDef 3 ran from Vertex 1";
    EXPECT_EQ(LineDefs[1].sidedef1, 1);

    // A Sector's SideDefs go, its walls stay open.
    TwoRooms();
    DeleteObject(ObjSector, 0);
    // Sector 0 takes SideDefs 0, 1, 2 and 4 with it, leaving 3, 5, 6 and 7 as 0 to 3. The shared
    // wall loses its first side and keeps the second, old SideDef 3, as number 0.
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    EXPECT_EQ(NumLineDefs, 7);
    EXPECT_EQ(NumSideDefs, 4);
    EXPECT_EQ(LineDefs[0].sidedef1, -1);
    EXPECT_EQ(LineDefs[2].sidedef1, -1);
    EXPECT_EQ(LineDefs[2].sidedef2, 0);
    EXPECT_EQ(SideDefs[0].sector, 0) << "old Sector 1 is now 0";

    // The last Thing gone: no array; the next insertion makes a one-record array.
    TwoRooms();
    SelPtr all = List({0, 1, 2, 3});
    DeleteObjects(ObjThing, &all);
    EXPECT_EQ(NumThings, 0);
    EXPECT_EQ(Things, nullptr);
    InsertObject(ObjThing, -1, 5, 6);
    ASSERT_EQ(NumThings, 1);
    ASSERT_NE(Things, nullptr);
    EXPECT_EQ(Things[0].xpos, 5);

    // LineDef and Vertex numbers are what the old node data refer to: deleting them changes the map even
    // when no SideDef goes with them.
    TwoRooms();
    InsertObject(ObjVertex, -2, 200, 200); // Vertex 6
    InsertObject(ObjLineDef, -1, 0, 0);    // LineDef 7, from Vertex 0 to 6, no sides
    // The first pass deletes LineDef 7 and then inserts it again, from Vertex 0 to Vertex 6. The
    // second pass deletes Vertex 6, which takes that LineDef with it, so both passes end with 7
    // LineDefs and all 8 SideDefs.
    for (int objtype : {ObjLineDef, ObjVertex}) {
        MadeChanges = MadeMapChanges = FALSE;
        DeleteObject(objtype, objtype == ObjLineDef ? 7 : 6);
        EXPECT_EQ(NumSideDefs, 8);
        EXPECT_EQ(NumLineDefs, 7);
        EXPECT_TRUE(MadeChanges);
        EXPECT_TRUE(MadeMapChanges) << objtype;
        InsertObject(ObjLineDef, -1, 0, 0);
    }

    // An unsupported type beeps and keeps its list.
    SelPtr nodes = List({0});
    MadeChanges = FALSE;
    DeleteObjects(ObjNode, &nodes);
    EXPECT_EQ(Numbers(nodes), std::vector<int>{0});
    // The flag is set even though nothing was deleted, and the list still belongs to the caller,
    // who has to free it.
    EXPECT_TRUE(MadeChanges);
    ForgetSelection(&nodes);
}

// A Vertex that no LineDef uses, deleted from below the used ones, renumbers them: the old node data name
// them by number, so the geometry counts as changed although no LineDef or SideDef went with it.
TEST_F(ObjectsTest, DeletingAnUnusedVertexBelowUsedOnesChangesTheMap) {
    TwoRooms();
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    std::vector<Vertex> v(Vertexes, Vertexes + NumVertexes);
    std::vector<LineDef> l(LineDefs, LineDefs + NumLineDefs);
    v.insert(v.begin(), Vertex{-40, -40});
    // The new Vertex took number 0, so each LineDef end moves up by one and still names the same
    // point.
    for (LineDef &ld : l) {
        ld.start++;
        ld.end++;
    }
    // The old arrays are released before PutArray stores new ones in the same variables; v and l
    // already hold copies of their contents.
    FreeFarMemory(Vertexes);
    FreeFarMemory(LineDefs);
    PutArray(Vertexes, NumVertexes, v);
    PutArray(LineDefs, NumLineDefs, l);
    MadeChanges = MadeMapChanges = FALSE;
    DeleteObject(ObjVertex, 0);
    EXPECT_EQ(NumLineDefs, 7);
    EXPECT_EQ(NumSideDefs, 8);
    EXPECT_EQ(LineDefs[0].start, 0);
    EXPECT_TRUE(MadeMapChanges);
    EXPECT_EQ(CheckLevelInvariant(), "");
}

// ---- Inserting ------------------------------------------------------------------------------------------------

TEST_F(ObjectsTest, InsertingWithDefaultsAndModels) {
    TwoRooms();
    // A copyfrom of -1 asks for default values, while a number from 0 up names a model. The
    // position always comes from the arguments: the copy of Thing 3 below has its type and angle
    // but stands at y = 2.
    InsertObject(ObjThing, -1, 13, -3);
    EXPECT_EQ(Things[4].xpos, 13);
    EXPECT_EQ(Things[4].type, 66);
    EXPECT_EQ(Things[4].angle, 0);
    EXPECT_EQ(Things[4].when, 7);
    InsertObject(ObjThing, 3, 1, 2);
    EXPECT_EQ(Things[5].type, 2001);
    EXPECT_EQ(Things[5].angle, 45);
    EXPECT_EQ(Things[5].ypos, 2);
    EXPECT_TRUE(MadeChanges);
    EXPECT_FALSE(MadeMapChanges);

    InsertObject(ObjLineDef, -1, 0, 0);
    // Taken by value, because the next insertion may give the array a new address and a reference
    // would then dangle. A LineDef without a model joins Vertex 0 to the last Vertex, here 5, and
    // has no sides.
    LineDef ld = LineDefs[7];
    EXPECT_EQ(ld.start, 0);
    EXPECT_EQ(ld.end, 5);
    EXPECT_EQ(ld.flags, 1);
    EXPECT_EQ(ld.sidedef1, -1);
    EXPECT_EQ(ld.sidedef2, -1);
    InsertObject(ObjLineDef, 4, 0, 0);
    EXPECT_EQ(LineDefs[8].tag, 5);
    EXPECT_EQ(LineDefs[8].start, 2);
    // The model's tag and ends are copied but its SideDefs are not, so two LineDefs do not come to
    // share one SideDef.
    EXPECT_EQ(LineDefs[8].sidedef1, -1);
    EXPECT_FALSE(MadeMapChanges);

    const char *wall = DefaultWallTexture;
    // Eleven characters for a field of eight: the name is cut to LONGERTH and fills the field with
    // no terminator. That is why the checks below build their strings with an explicit length. The
    // shorter name "-" must be padded with zero bytes.
    DefaultWallTexture = "LONGERTHAN8";
    InsertObject(ObjSideDef, -1, 0, 0);
    DefaultWallTexture = wall;
    ObjectsNeeded(ObjSideDef, 0);
    SideDef sd = SideDefs[8];
    EXPECT_EQ(std::string(sd.tex1, 8), std::string("-\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(std::string(sd.tex3, 8), "LONGERTH");
    // A SideDef made without a model is assigned to the last Sector, number 2 here, so it needs a
    // level that has at least one.
    EXPECT_EQ(sd.sector, 2);
    EXPECT_TRUE(MadeMapChanges);

    InsertObject(ObjSector, -1, 0, 0);
    Sector s = Sectors[3];
    EXPECT_EQ(s.floorh, DefaultFloorHeight);
    EXPECT_EQ(s.ceilh, DefaultCeilingHeight);
    EXPECT_EQ(s.light, 255);
    EXPECT_EQ(strncmp(s.floort, DefaultFloorTexture, 8), 0);
    InsertObject(ObjSector, 1, 0, 0);
    EXPECT_EQ(Sectors[4].tag, 2);
    EXPECT_EQ(Sectors[4].light, 160);

    // An unsupported type adds nothing; the Sector count stays at the three of the level plus the
    // two inserted above.
    InsertObject(ObjSeg, -1, 0, 0);
    EXPECT_EQ(NumSectors, 5);
}

TEST_F(ObjectsTest, InsertingVerticesSnapsAndWidensTheMapUnlessExact) {
    TwoRooms();
    // Snapping goes down to the next multiple of 8, below zero as well: 13 becomes 8, -3 becomes
    // -8 and -9 becomes -16. Division that truncates towards zero would turn -3 into 0. A copyfrom
    // of -2 keeps the exact position and touches neither the map bounds nor MadeMapChanges.
    struct Row {
        int copyfrom, x, y, ex, ey;
        Bool snapped;
    } rows[] = {
        {-1, 13, -3, 8, -8, TRUE},   {0, 300, 500, 296, 496, TRUE},         {-1, -1, -9, -8, -16, TRUE},
        {-2, 13, -3, 13, -3, FALSE}, {-2, 9999, -9999, 9999, -9999, FALSE},
    };
    for (const Row &r : rows) {
        MadeMapChanges = FALSE;
        // The old bounds are saved before the insertion because the rows build on each other: a
        // snapped Vertex may only widen the bounds, never shrink them.
        int minx = MapMinX, maxy = MapMaxY;
        InsertObject(ObjVertex, r.copyfrom, r.x, r.y);
        const Vertex &v = Vertexes[NumVertexes - 1];
        EXPECT_EQ(v.x, r.ex);
        EXPECT_EQ(v.y, r.ey);
        EXPECT_EQ(MadeMapChanges, r.snapped);
        if (r.snapped) {
            EXPECT_EQ(MapMinX, std::min(minx, r.ex));
            EXPECT_EQ(MapMaxY, std::max(maxy, r.ey));
        } else {
            EXPECT_EQ(MapMinX, minx);
            EXPECT_EQ(MapMaxY, maxy);
        }
    }
    // Sums up all the rows: -16 comes from the snapped -9 and 296 from the snapped 300, while the
    // exact Vertex at (9999, -9999) has left no trace in the bounds.
    EXPECT_EQ(MapMinY, -16);
    EXPECT_EQ(MapMaxX, 296);
}

// ---- Copying --------------------------------------------------------------------------------------------------

TEST_F(ObjectsTest, CopyingLineDefsSharesTheCopiedVertices) {
    TwoRooms();
    SelPtr list = List({1, 4}); // both end at Vertex 2
    CopyObjects(ObjLineDef, list);
    std::vector<int> copies = Numbers(list);
    // CopyObjects rewrites the numbers in the caller's list to name the copies. The list ran 4, 1,
    // so 7 is the copy of LineDef 4 and 8 the copy of LineDef 1.
    ASSERT_EQ(copies, (std::vector<int>{7, 8}));
    EXPECT_EQ(NumVertexes, 9); // Vertices 3, 2 and 5 copied once each
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    const LineDef &a = LineDefs[7], &b = LineDefs[8]; // copies of 4 and 1
    EXPECT_EQ(a.start, b.end) << "the shared Vertex is copied once";
    for (int v : {a.start, a.end, b.start, b.end})
        EXPECT_GE(v, 6);
    EXPECT_EQ(a.tag, 5);
    EXPECT_EQ(a.sidedef1, -1);
    EXPECT_EQ(Vertexes[a.end].x, 128);
    EXPECT_TRUE(MadeMapChanges);
    EXPECT_EQ(CheckLevelInvariant(), "");
    ForgetSelection(&list);
}

TEST_F(ObjectsTest, CopyingSectorsKeepsOutsideNeighbours) {
    // The copies take new SideDefs: every original SideDef still names the Sector it named.
    auto originalsKept = [](const Snapshot &before) {
        ObjectsNeeded(ObjSideDef, 0);
        for (size_t sd = 0; sd < before.sidedefs.size(); sd++)
            if (SideDefs[sd].sector != before.sidedefs[sd].sector)
                return "SideDef " + std::to_string(sd) + " moved to Sector " + std::to_string(SideDefs[sd].sector);
        return std::string();
    };
    // Both rooms: the copied shared wall has both sides on the copies.
    TwoRooms();
    Snapshot before = Take();
    SelPtr list = List({0, 1});
    CopyObjects(ObjSector, list);
    EXPECT_EQ(originalsKept(before), "");
    EXPECT_EQ(Numbers(list), (std::vector<int>{3, 4})); // the list named 1, 0
    // Everything the two rooms use is there exactly twice: 7 LineDefs, 8 SideDefs and 6 Vertices.
    // The shared wall belongs to both Sectors yet is copied once.
    EXPECT_EQ(NumLineDefs, 14);
    EXPECT_EQ(NumSideDefs, 16);
    EXPECT_EQ(NumVertexes, 12);
    EXPECT_EQ(CheckLevelInvariant(), "");
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    // Only one of the copied LineDefs has a second side, and that is the copy of the shared wall.
    // The search starts at 7 to skip the originals.
    int shared = -1;
    for (int n = 7; n < NumLineDefs; n++)
        if (LineDefs[n].sidedef2 >= 0)
            shared = n;
    ASSERT_GE(shared, 0);
    EXPECT_EQ(SideDefs[LineDefs[shared].sidedef1].sector, 4);
    EXPECT_EQ(SideDefs[LineDefs[shared].sidedef2].sector, 3);
    EXPECT_EQ(Sectors[4].tag, 5);
    EXPECT_EQ(Sectors[3].tag, 2);
    ForgetSelection(&list);

    // The left room alone: the copy of the shared wall still faces the uncopied right room.
    TwoRooms();
    before = Take();
    list = List({0});
    CopyObjects(ObjSector, list);
    EXPECT_EQ(originalsKept(before), "");
    EXPECT_EQ(Numbers(list), std::vector<int>{3});
    // The left room has four walls, LineDefs 0 to 3, which makes 7 + 4 = 11.
    EXPECT_EQ(NumLineDefs, 11);
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    shared = -1;
    for (int n = 7; n < NumLineDefs; n++) {
        EXPECT_EQ(SideDefs[LineDefs[n].sidedef1].sector, 3);
        if (LineDefs[n].sidedef2 >= 0)
            shared = n;
    }
    ASSERT_GE(shared, 0);
    EXPECT_EQ(SideDefs[LineDefs[shared].sidedef2].sector, 1);
    ForgetSelection(&list);
}

TEST_F(ObjectsTest, CopyingThingsAndVertices) {
    TwoRooms();
    SelPtr things = List({3, 0});
    CopyObjects(ObjThing, things);
    EXPECT_EQ(Numbers(things), (std::vector<int>{4, 5}));
    EXPECT_EQ(memcmp(&Things[4], &Things[0], sizeof(Thing)), 0);
    EXPECT_EQ(memcmp(&Things[5], &Things[3], sizeof(Thing)), 0);
    EXPECT_FALSE(MadeMapChanges);
    ForgetSelection(&things);

    ObjectsNeeded(ObjVertex, 0);
    // Written directly to get a Vertex off the grid. Its copy is snapped to (8, -8), whereas the
    // Things above were copied byte for byte.
    Vertexes[0] = {13, -3};
    SelPtr v = List({0});
    CopyObjects(ObjVertex, v);
    EXPECT_EQ(Vertexes[6].x, 8);
    EXPECT_EQ(Vertexes[6].y, -8);
    EXPECT_TRUE(MadeMapChanges);
    ForgetSelection(&v);
    SelPtr none = nullptr;
    CopyObjects(ObjThing, none);
    EXPECT_EQ(NumThings, 6);
}

// ---- Moving, positions, rotating ------------------------------------------------------------------------------

TEST_F(ObjectsTest, MovingFollowsTheGridAndTheDrag) {
    TwoRooms();
    SelPtr thing = List({0});
    // Positions round to the nearest grid line with halves going up, also below zero. On grid 16,
    // 23 goes to 16 and 24 to 32; -9 goes to -16 and -8 to 0. A grid of 0 turns rounding off.
    struct Row {
        int x, grid, expected;
    } rows[] = {{23, 16, 16}, {24, 16, 32}, {-9, 16, -16}, {-8, 16, 0}, {7, 8, 8}, {13, 0, 13}};
    for (const Row &r : rows) {
        ObjectsNeeded(ObjThing, 0);
        // The Thing and the drag's starting point both go back to 0, so the position after the
        // move is the rounded coordinate itself.
        Things[0].xpos = 0;
        MoveObjectsToCoords(ObjThing, nullptr, 0, 0, 0);
        MoveObjectsToCoords(ObjThing, thing, r.x, 0, r.grid);
        EXPECT_EQ(Things[0].xpos, r.expected) << r.x << " on grid " << r.grid;
    }
    ForgetSelection(&thing);

    // A drag: each call moves by the distance since the previous one; the same point again is no move.
    TwoRooms();
    SelPtr ld = List({1, 4}); // sharing Vertex 2
    EXPECT_TRUE(MoveObjectsToCoords(ObjLineDef, nullptr, 100, 100, 0));
    EXPECT_FALSE(MadeChanges);
    // From (100, 100) to (110, 95) is a move by (10, -5), which takes Vertex 2 from (64, 64) to
    // (74, 59). Both LineDefs end there; moving it once for each of them would give (84, 54).
    EXPECT_TRUE(MoveObjectsToCoords(ObjLineDef, ld, 110, 95, 0));
    ObjectsNeeded(ObjVertex, 0);
    EXPECT_EQ(Vertexes[2].x, 74) << "a shared Vertex moves once";
    EXPECT_EQ(Vertexes[2].y, 59);
    EXPECT_EQ(Vertexes[5].x, 138);
    EXPECT_EQ(Vertexes[0].x, 0);
    EXPECT_TRUE(MadeMapChanges);
    MadeChanges = MadeMapChanges = FALSE;
    EXPECT_FALSE(MoveObjectsToCoords(ObjLineDef, ld, 110, 95, 0));
    EXPECT_FALSE(MadeChanges);
    EXPECT_FALSE(MadeMapChanges);
    EXPECT_TRUE(MoveObjectsToCoords(ObjLineDef, ld, 100, 100, 0));
    EXPECT_EQ(Vertexes[2].x, 64);
    EXPECT_EQ(MapMaxX, 128) << "moves leave the map bounds";
    ForgetSelection(&ld);

    // A Sector moves the Vertices of all its walls, the shared wall's too.
    TwoRooms();
    SelPtr right = List({1});
    MoveObjectsToCoords(ObjSector, nullptr, 0, 0, 0);
    MoveObjectsToCoords(ObjSector, right, 0, 8, 0);
    ObjectsNeeded(ObjVertex, 0);
    std::vector<int> ys;
    for (int n = 0; n < NumVertexes; n++)
        ys.push_back(Vertexes[n].y);
    // Vertices 1, 2, 4 and 5 are the right room's corners and move up by 8. Numbers 1 and 2 are
    // also corners of the left room, whose shape changes with them.
    EXPECT_EQ(ys, (std::vector<int>{0, 8, 72, 64, 8, 72}));
    ForgetSelection(&right);

    // Things set MadeChanges only.
    TwoRooms();
    SelPtr t = List({2});
    MoveObjectsToCoords(ObjThing, nullptr, 0, 0, 0);
    MoveObjectsToCoords(ObjThing, t, 1, 1, 0);
    EXPECT_TRUE(MadeChanges);
    EXPECT_FALSE(MadeMapChanges);
    ForgetSelection(&t);
}

TEST_F(ObjectsTest, ObjectPositions) {
    TwoRooms();
    InsertObject(ObjSideDef, 0, 0, 0); // SideDef 8, on no LineDef
    // The odd height puts the middle at 32.5, and the rows for unused objects expect 32: the map
    // centre is cut down to a whole number.
    MapMaxY = 65;
    struct Row {
        const char *what;
        int objtype, objnum, x, y;
    } rows[] = {
        {"Thing", ObjThing, 3, 100, 40},
        {"Vertex", ObjVertex, 5, 128, 64},
        {"LineDef midpoint", ObjLineDef, 4, 96, 64},
        {"SideDef: its LineDef's midpoint", ObjSideDef, 3, 64, 32},
        {"unused SideDef: the map centre", ObjSideDef, 8, 64, 32},
        {"Sector: its walls' average", ObjSector, 1, 96, 32},
        {"unused Sector: the map centre", ObjSector, 2, 64, 32},
        {"other type: unchanged", ObjNode, 0, -7, -7},
    };
    for (const Row &r : rows) {
        // A value that none of the supported rows expects, so the last row can show that an
        // unsupported type leaves both variables alone.
        int x = -7, y = -7;
        GetObjectCoords(r.objtype, r.objnum, &x, &y);
        EXPECT_EQ(x, r.x) << r.what;
        EXPECT_EQ(y, r.y) << r.what;
    }
    // The average rounds half up: the left room's walls sum to 256 / 8 in x and y.
    ObjectsNeeded(ObjVertex, 0);
    // Each corner is an end of two of the room's walls and so enters the sum twice. Moving it from
    // 0 to -3 lowers 256 to 250; 250 / 8 is 31.25, and adding 4 before the division gives 254 / 8,
    // which is 31.
    Vertexes[0] = {-3, -3};
    int x, y;
    GetObjectCoords(ObjSector, 0, &x, &y);
    EXPECT_EQ(x, (256 - 6 + 4) / 8);
    EXPECT_EQ(y, (256 - 6 + 4) / 8);
}

TEST_F(ObjectsTest, RotatingAndScalingAboutTheCentre) {
    TwoRooms();
    // The right room turned a quarter about its centre (96, 32): its corners trade places.
    SelPtr right = List({1});
    RotateAndScaleObjects(ObjSector, right, M_PI / 2, 1.0);
    ObjectsNeeded(ObjVertex, 0);
    std::vector<std::pair<int, int>> got;
    // Vertex 1 at (64, 0) lies (-32, -32) from the centre. A quarter turn takes (x, y) to (-y, x),
    // so the offset becomes (32, -32) and the corner lands on (128, 0). The results are all
    // multiples of 8 already, so snapping does not alter them.
    for (int n : {1, 2, 4, 5})
        got.push_back({Vertexes[n].x, Vertexes[n].y});
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{128, 0}, {64, 0}, {128, 64}, {64, 64}}));
    EXPECT_TRUE(MadeMapChanges);
    ForgetSelection(&right);

    // Any angle and scale leaves Vertices on multiples of 8.
    TwoRooms();
    SelPtr all = List({0, 1, 2, 3, 4, 5});
    RotateAndScaleObjects(ObjVertex, all, 0.3, 1.37);
    ObjectsNeeded(ObjVertex, 0);
    for (int n = 0; n < NumVertexes; n++) {
        EXPECT_EQ(Vertexes[n].x % 8, 0) << n;
        EXPECT_EQ(Vertexes[n].y % 8, 0) << n;
    }
    ForgetSelection(&all);

    // Things are not snapped: doubled about their centre ((110 + 1) / 2, (50 + 1) / 2).
    TwoRooms();
    SelPtr t = List({0, 3});
    RotateAndScaleObjects(ObjThing, t, 0.0, 2.0);
    for (auto [n, x, y] : {std::tuple{0, 10, 10}, std::tuple{3, 100, 40}}) {
        // The centre of the two Things is (55, 25), half the sums 110 and 50 after rounding. The
        // expected offsets come from RotateAndScaleCoords itself, so this checks the choice of
        // centre and the absence of snapping without fixing how that function rounds.
        int dx = x - 55, dy = y - 25;
        RotateAndScaleCoords(&dx, &dy, 0.0, 2.0);
        EXPECT_EQ(Things[n].xpos, 55 + dx) << n;
        EXPECT_EQ(Things[n].ypos, 25 + dy) << n;
    }
    EXPECT_NE(Things[3].xpos % 8, 0);
    EXPECT_TRUE(MadeChanges);
    EXPECT_FALSE(MadeMapChanges);
    ForgetSelection(&t);
}

// ---- Queries --------------------------------------------------------------------------------------------------

TEST_F(ObjectsTest, OppositeSectors) {
    TwoRooms();
    // The view goes from the middle of the LineDef, out of the chosen side, to the nearest wall,
    // and the Sector is read from the side of that wall which faces back. From the shared wall
    // looking west it meets LineDef 0, whose first side belongs to Sector 0. With no wall in the
    // way the answer is -1.
    struct Row {
        const char *what;
        int ld;
        Bool firstside;
        int expected;
    } rows[] = {
        {"shared wall, west side", 2, TRUE, 0}, {"shared wall, east side", 2, FALSE, 1},
        {"west wall, inside", 0, TRUE, 0},      {"west wall, open to the void", 0, FALSE, -1},
        {"top wall, looking down", 1, TRUE, 0}, {"top wall, looking up into nothing", 1, FALSE, -1},
        {"east wall, inside", 5, TRUE, 1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(GetOppositeSector(r.ld, r.firstside), r.expected) << r.what;
    // The facing side of the wall met is missing.
    ObjectsNeeded(ObjLineDef, 0);
    // LineDef 5 looks west at the shared wall, whose eastern face is its second side. With that
    // side gone the answer is -1, although LineDef 5's own SideDef still names Sector 1.
    LineDefs[2].sidedef2 = -1;
    EXPECT_EQ(GetOppositeSector(5, TRUE), -1);
}

// The result is the lowest number from 1 up that neither a LineDef nor a Sector carries. With 1, 2
// and 5 taken it is 3; once 3 and 4 are taken as well it is 6. Tag 0 means no tag and is never
// offered, not even on an empty level.
TEST_F(ObjectsTest, FreeTags) {
    TwoRooms(); // tags 5 and 1 on LineDefs, 5 and 2 on Sectors
    EXPECT_EQ(FindFreeTag(), 3);
    ObjectsNeeded(ObjLineDef, ObjSector, 0);
    LineDefs[0].tag = 3;
    Sectors[2].tag = 4;
    EXPECT_EQ(FindFreeTag(), 6);
    ResetLevels();
    EXPECT_EQ(FindFreeTag(), 1);
}

// ---- Long random sequences on a real level --------------------------------------------------------------------

namespace {

// One step of a random edit sequence; returns a description. Deletions are checked against the model.
std::string RandomStep(std::mt19937 &rng, std::string *fault) {
    // The count must not be 0, since it is the divisor; callers check for an empty array first.
    auto pick = [&](int count) { return (int)(rng() % (unsigned)count); };
    // Draws between 1 and most different numbers. The second loop condition ends the search when
    // all existing numbers are in the set, as it would otherwise never finish with fewer objects
    // than wanted. The set is sorted, so the shuffle is what gives the operations lists in mixed
    // order.
    auto list = [&](int count, int most) {
        std::set<int> nums;
        int want = 1 + pick(most);
        while ((int)nums.size() < want && (int)nums.size() < count)
            nums.insert(pick(count));
        std::vector<int> v(nums.begin(), nums.end());
        std::shuffle(v.begin(), v.end(), rng);
        return v;
    };
    const int types[] = {ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector};
    int objtype = types[pick(5)];
    int count = GetMaxObjectNum(objtype) + 1;
    // Out of ten values, 0 to 2 delete, 3 and 4 insert, 5 and 6 copy, 7 and 8 move and 9 rotates.
    // A delete drawn for a type with no objects falls through to the insertion below.
    int op = pick(10);
    std::string what = std::to_string(op) + "/" + std::to_string(objtype);
    if (op < 3 && count > 0) { // delete
        // Vertices and Sectors take other objects with them, so at most two go at a time, against
        // five for the other types.
        std::vector<int> nums = list(count, objtype == ObjVertex || objtype == ObjSector ? 2 : 5);
        Snapshot before = Take();
        SelPtr sel = nullptr;
        for (int n : nums)
            SelectObject(&sel, n);
        DeleteObjects(objtype, &sel);
        if (sel)
            *fault = "the list is not empty";
        else if (!Same(Take(), ExpectedAfterDelete(before, objtype, nums)))
            *fault = "a reference moved to another object";
        return "delete " + what;
    }
    if (op < 5) { // insert
        // A new SideDef has to name a Sector and a new LineDef two Vertices. Without any, the
        // record would hold a reference to nothing and fail the level check.
        if ((objtype == ObjSideDef && NumSectors == 0) || (objtype == ObjLineDef && NumVertexes == 0))
            return "skip";
        int copyfrom = count > 0 && pick(2) ? pick(count) : -1;
        // The language does not fix which of the two coordinate arguments is drawn first. The
        // position may therefore differ between compilers, but not between the two runs of one
        // program.
        InsertObject(objtype, copyfrom, pick(8000) - 4000, pick(8000) - 4000);
        return "insert " + what;
    }
    if (count == 0 || objtype == ObjSideDef)
        return "skip";
    std::vector<int> nums = list(count, 4);
    SelPtr sel = nullptr;
    for (int n : nums)
        SelectObject(&sel, n);
    if (op < 7) {
        CopyObjects(objtype, sel);
        what = "copy " + what;
    } else if (op < 9) {
        // The first call sets a random starting point, so the move is the difference of two random
        // points and can go up to 149 units either way on each axis.
        MoveObjectsToCoords(objtype, nullptr, pick(100), pick(100), 0);
        MoveObjectsToCoords(objtype, sel, pick(200) - 50, pick(200) - 50, pick(2) ? 8 : 0);
        what = "move " + what;
    } else {
        RotateAndScaleObjects(objtype, sel, (pick(628) - 314) / 100.0, 0.5 + pick(100) / 100.0);
        what = "rotate " + what;
    }
    ForgetSelection(&sel);
    return what;
}

} // namespace

TEST_F(ObjectsTest, RandomEditsOnARealLevelKeepItSoundAndGiveTheSameResultsWhenArraysSwap) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    OpenMainWad(FreedoomWad());
    const int steps = 400;
    std::vector<std::string> digests[2];
    int stepsWithArraysOut = 0;
    for (int run = 0; run < 2; run++) {
        // Both runs load the level anew and, below, seed the generator alike. The steps depend on
        // the object counts too, so they stay the same only as long as the results do.
        ReadLevelData(1, 1);
        ResetObjects();
        if (run == 1) {
            // Room for the LineDefs and SideDefs together (the most that these operations need at once)
            // and two pages more, not for all five arrays.
            uint64_t arrays = 0, need = 8192;
            // Sizes are record counts times record sizes, each rounded up to whole pages of 4096
            // bytes. An array of 100 LineDefs, 1400 bytes, is counted as 4096.
            for (uint32_t size : {(uint32_t)NumThings * 10u, (uint32_t)NumLineDefs * 14u, (uint32_t)NumSideDefs * 30u,
                                  (uint32_t)NumVertexes * 4u, (uint32_t)NumSectors * 26u})
                arrays += (size + 4095) / 4096 * 4096;
            for (uint32_t size : {(uint32_t)NumLineDefs * 14u, (uint32_t)NumSideDefs * 30u})
                need += (size + 4095) / 4096 * 4096;
            // If the reduced room could hold all five arrays, nothing would have to be swapped out
            // and the second run would only repeat the first.
            ASSERT_LT(need, arrays);
            // Whatever else is on the heap keeps its share; just the part taken by the level
            // arrays is cut down to need.
            SetHeapLimit(HeapHeld() - arrays + need);
        }
        std::mt19937 rng(1234);
        for (int step = 0; step < steps; step++) {
            std::string fault;
            std::string what = RandomStep(rng, &fault);
            ASSERT_EQ(fault, "") << "step " << step << ": " << what;
            std::string broken = CheckLevelInvariant();
            ASSERT_EQ(broken, "") << "step " << step << ": " << what;
            if (run == 1) {
                // A handle that holds anything but "..." stands for an array that is swapped out.
                // This is looked at before the digest is made, because Take asks for each array
                // and so changes which ones are out.
                bool out = false;
                for (const char *h : {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH})
                    out = out || strcmp(h, "...") != 0;
                stepsWithArraysOut += out;
            }
            // The description goes in with the digest, so a different choice of operation shows up
            // as well as a different result.
            digests[run].push_back(what + " " + Digest(Take()));
        }
        ForgetLevelData();
        // The limit is lifted after the second run so that it does not constrain what follows.
        SetHeapLimit(0);
    }
    // More than 40 of the 400 steps must have ended with an array out. Without this check, equal
    // digests could merely mean that the limit never had any effect.
    EXPECT_GT(stepsWithArraysOut, steps / 10);
    ASSERT_EQ(digests[0].size(), digests[1].size());
    // Stops at the first step that differs; later steps build on its result, so their differences
    // would say nothing new.
    for (size_t i = 0; i < digests[0].size(); i++)
        ASSERT_EQ(digests[0][i], digests[1][i]) << "step " << i;
}
