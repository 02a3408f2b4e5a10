// Vertex, LineDef and Sector operations, doors and lifts, texture alignment and height distribution, on
// small hand-built levels. Questions and notices are answered by scripted keys on the headless screen; each
// level is checked with the level invariant after the operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "gfx.h"
#include "levelcheck.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "memory.h"
#include "mouse.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

using Level = MemLevel;

// Three Sectors in a row, west A (0..128), middle M (128..192), east B (192..320). Both borders have their
// first side in M, so M sees them the wrong way round for a door.
struct Row {
    Level lv;
    int a, m, b, westborder, eastborder;
    explicit Row(int fa = 0, int fm = 0, int fb = 0, int cm = 128) {
        a = lv.Sec(fa, 128);
        m = lv.Sec(fm, cm);
        b = lv.Sec(fb, 128);
        lv.Wall(0, 0, 0, 128, a);
        lv.Wall(0, 128, 128, 128, a);
        lv.Wall(128, 0, 0, 0, a);
        westborder = lv.Border(128, 0, 128, 128, m, a);
        lv.Wall(128, 128, 192, 128, m);
        lv.Wall(192, 0, 128, 0, m);
        eastborder = lv.Border(192, 128, 192, 0, m, b);
        lv.Wall(192, 128, 320, 128, b);
        lv.Wall(320, 128, 320, 0, b);
        lv.Wall(320, 0, 192, 0, b);
    }
};

SelPtr List(std::initializer_list<int> nums) {
    // The first number given ends up at the head, as if it had been selected last.
    std::vector<int> v(nums);
    SelPtr list = nullptr;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        SelectObject(&list, *it);
    return list;
}

std::vector<int> Nums(SelPtr list) {
    std::vector<int> v;
    for (; list; list = list->next)
        v.push_back(list->objnum);
    return v;
}

std::string Tex(const char field[8]) { return std::string(field, strnlen(field, 8)); }

int SectorOf(int sd) { return sd < 0 ? -1 : SideDefs[sd].sector; }

// The Sectors on the right and left of each LineDef.
std::vector<std::pair<int, int>> Sides() {
    std::vector<std::pair<int, int>> r;
    for (int n = 0; n < NumLineDefs; n++)
        r.push_back({SectorOf(LineDefs[n].sidedef1), SectorOf(LineDefs[n].sidedef2)});
    return r;
}

struct Ops : ::testing::Test {
    Ops() {
        UseHeadlessScreen();
        Reset();
    }
    ~Ops() override { Reset(); }
    static void Reset() {
        PlatReset();
        ResetGfx();
        ResetMouse();
        ResetLevels();
        ResetSwap();
        CloseWadFiles();
        Expert = FALSE;
        Quiet = Quieter = TRUE;
        DefaultWallTexture = "GRSTNPB";
        DefaultUpperTexture = "GRSTNPB";
    }
    // Opens the screen with the keys that the questions and notices of the test will read.
    void Keys(const std::string &script) {
        PlatSetEventScript(script.empty() ? nullptr : (script + "\n").c_str());
        VideoMode = 0;
        InitGfx();
    }
    // Every scripted key was read, and the level is sound.
    void Done() {
        EXPECT_EQ(PlatScriptLinesLeft(), 0);
        EXPECT_EQ(CheckLevelInvariant(), "");
    }
    // Whether the last question or notice box on the screen shows these lines (prompt2 may be null; with
    // twolines, a second line of at most prompt1's length is there but not compared).
    bool BoxSays(const char *prompt1, const char *prompt2, bool question, bool twolines = false) {
        int w = std::max<int>({question ? 46 : 30, (int)strlen(prompt1), prompt2 ? (int)strlen(prompt2) : 0});
        int h = prompt2 || twolines ? 53 : 43;
        int x0 = (ScrMaxX - w * 8 - 22) / 2, y0 = (ScrMaxY - h) / 2;
        return TextShown(x0 + 10, y0 + 8, prompt1, 15) && (!prompt2 || TextShown(x0 + 10, y0 + 18, prompt2, 15));
    }
};

std::vector<uint8_t> Bytes(const void *p, size_t n) {
    return std::vector<uint8_t>((const uint8_t *)p, (const uint8_t *)p + n);
}

// The whole level as bytes, to show that a refused operation changed nothing.
std::vector<uint8_t> LevelBytes() {
    std::vector<uint8_t> b;
    auto add = [&](const void *p, size_t n) {
        auto v = Bytes(p, n);
        b.insert(b.end(), v.begin(), v.end());
        b.push_back(0xEE);
    };
    add(Vertexes, NumVertexes * sizeof(Vertex));
    add(LineDefs, NumLineDefs * sizeof(LineDef));
    add(SideDefs, NumSideDefs * sizeof(SideDef));
    add(Sectors, NumSectors * sizeof(Sector));
    return b;
}

// ---- Vertex, LineDef and Sector operations ------------------------------------------------------------

TEST_F(Ops, FlipTurnsDirectionOrSwapsSidesAndTwiceRestores) {
    Row row;
    row.lv.Load();
    Keys("");
    std::vector<uint8_t> before = LevelBytes();
    SelPtr list = List({row.westborder, 0});
    FlipLineDefs(list, TRUE);
    // With the ends exchanged the Sectors stay on the same geometric side: M is still east of x = 128.
    EXPECT_EQ(LineDefs[row.westborder].start, row.lv.V(128, 128));
    EXPECT_EQ(LineDefs[row.westborder].end, row.lv.V(128, 0));
    EXPECT_EQ(SectorOf(LineDefs[row.westborder].sidedef1), row.a);
    EXPECT_EQ(SectorOf(LineDefs[row.westborder].sidedef2), row.m);
    EXPECT_EQ(LineDefs[0].sidedef1, -1); // a one-sided wall turned: its side is now on the left
    EXPECT_TRUE(MadeChanges && MadeMapChanges);
    FlipLineDefs(list, TRUE);
    EXPECT_EQ(LevelBytes(), before);
    FlipLineDefs(list, FALSE);
    EXPECT_EQ(LineDefs[row.westborder].start, row.lv.V(128, 0));
    EXPECT_EQ(SectorOf(LineDefs[row.westborder].sidedef1), row.a);
    FlipLineDefs(list, FALSE);
    EXPECT_EQ(LevelBytes(), before);
    ForgetSelection(&list);
    Done();
}

TEST_F(Ops, DeleteVerticesJoinsChainsAndRefusesWhereThreeMeet) {
    // A chain a-b-c-d of three walls, and a Vertex t where three LineDefs meet.
    Level lv;
    int s = lv.Sec(0, 128);
    int first = lv.Wall(0, 0, 64, 0, s);
    lv.Wall(64, 0, 128, 0, s);
    lv.Wall(128, 0, 192, 0, s);
    lv.Wall(0, 256, 64, 256, s);
    lv.Wall(64, 256, 128, 256, s);
    lv.Wall(64, 256, 64, 320, s);
    lv.Load();
    int b = lv.V(64, 0), c = lv.V(128, 0), t = lv.V(64, 256);
    Keys("key Esc");
    // c before b, t last: both chain Vertices go whatever their order, t is reported under its new number.
    SelPtr list = List({c, t, b});
    DeleteVerticesJoinLineDefs(list);
    EXPECT_EQ(Nums(list), (std::vector<int>{c, t - 1, b}));
    EXPECT_TRUE(BoxSays(("Cannot delete Vertex #" + std::to_string(t - 1) + " and join the LineDefs").c_str(),
                        "The Vertex must be the start of one LineDef and the end of another one", false));
    ForgetSelection(&list);
    ASSERT_EQ(NumVertexes, (int)lv.v.size() - 2);
    ASSERT_EQ(NumLineDefs, 4);
    // The first wall survives with its own side, now reaching to (192, 0).
    EXPECT_EQ(LineDefs[first].sidedef1, 0);
    EXPECT_EQ(Vertexes[LineDefs[first].start].x, 0);
    EXPECT_EQ(Vertexes[LineDefs[first].end].x, 192);
    Done();
}

TEST_F(Ops, MergeVerticesNeedsTwoAndDropsTheLineDefBetweenThem) {
    Level lv;
    int s = lv.Sec(0, 128);
    lv.Room(0, 0, 128, 128, s);
    lv.Load();
    Keys("key Esc");
    SelPtr one = List({0});
    MergeVertices(&one);
    EXPECT_TRUE(BoxSays("You must select at least two vertices", nullptr, false));
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(NumVertexes, 4);

    // (0, 128) into (0, 0): the wall between them goes, the top wall now starts at (0, 0): a triangle.
    SelPtr two = List({lv.V(0, 0), lv.V(0, 128)});
    MergeVertices(&two);
    EXPECT_EQ(two, nullptr);
    ASSERT_EQ(NumVertexes, 3);
    ASSERT_EQ(NumLineDefs, 3);
    EXPECT_EQ(LineDefs[0].start, 0);
    EXPECT_EQ(Vertexes[LineDefs[0].end].x, 128);
    EXPECT_EQ(Vertexes[LineDefs[0].end].y, 128);
    EXPECT_EQ(NumSideDefs, 3);
    Done();
}

// One wall from (0, 0) to (256, 0) and an unused Vertex at the given place, which was just dropped there.
void WallAndDroppedVertex(int x, int y) {
    Level lv;
    int s = lv.Sec(0, 128);
    lv.Room(0, -256, 256, 0, s);
    lv.v.push_back({(int16_t)x, (int16_t)y});
    lv.Load();
}

// A LineDef between the kept Vertex and a merged one would run from the kept one to itself: it goes
// with the merged Vertex, in whatever order the Vertices were listed (the kept one first, also twice).
TEST_F(Ops, MergedVerticesNeverLeaveALineDefFromAVertexToItself) {
    const std::vector<std::vector<int>> lists = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1},
                                                 {2, 1, 0}, {0, 2},    {3, 1},    {1, 0, 1}};
    for (const std::vector<int> &nums : lists) {
        Reset();
        Level lv;
        int s = lv.Sec(0, 128);
        lv.Room(0, 0, 256, 256, s); // Vertices 0-3 clockwise from (0, 0), LineDef n from n to n + 1
        lv.Load();
        SelPtr list = nullptr;
        for (auto it = nums.rbegin(); it != nums.rend(); ++it)
            SelectObject(&list, *it);
        MergeVertices(&list);
        std::string label = "list";
        for (int n : nums)
            label += " " + std::to_string(n);
        EXPECT_EQ(list, nullptr) << label;
        ObjectsNeeded(ObjLineDef, 0);
        for (int n = 0; n < NumLineDefs; n++)
            EXPECT_NE(LineDefs[n].start, LineDefs[n].end) << label << ": LineDef " << n;
        std::vector<int> distinct = nums;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(NumVertexes, 4 - (int)distinct.size() + 1) << label;
        EXPECT_EQ(CheckLevelInvariant(), "") << label;
    }
}

TEST_F(Ops, AutoMergeSplitsLineDefsWithinThreeUnits) {
    struct Case {
        int x, y;
        bool split;
    } cases[] = {{100, 3, true}, {100, -3, true}, {100, 4, false}, {100, -4, false}, {300, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Reset();
        WallAndDroppedVertex(c.x, c.y);
        Keys(c.split ? "text y" : "");
        int r = NumVertexes - 1;
        SelPtr list = List({r});
        EXPECT_EQ(AutoMergeVertices(&list), c.split ? TRUE : FALSE);
        ForgetSelection(&list);
        EXPECT_EQ(NumLineDefs, c.split ? 5 : 4);
        if (c.split) {
            EXPECT_TRUE(BoxSays("Some Vertices are on a LineDef", "Do you want to split the LineDef there?", true));
            // The top wall runs (0, 0) -> (256, 0): it now ends at r and the new LineDef goes on from r.
            EXPECT_EQ(LineDefs[1].end, r);
            EXPECT_EQ(LineDefs[4].start, r);
            EXPECT_EQ(Vertexes[LineDefs[4].end].x, 256);
            EXPECT_EQ(SectorOf(LineDefs[4].sidedef1), 0);
            EXPECT_NE(LineDefs[4].sidedef1, LineDefs[1].sidedef1);
        }
        Done();
    }
}

TEST_F(Ops, AutoMergeOntoAVertexKeepsTheOtherAndSelectsIt) {
    WallAndDroppedVertex(256, 0);
    int r = NumVertexes - 1;
    int v = 2; // the room's corners come first: (0, -256), (0, 0), (256, 0), (256, -256)
    ASSERT_EQ(Vertexes[v].x, 256);
    ASSERT_EQ(Vertexes[v].y, 0);
    Keys("text y");
    SelPtr list = List({r});
    EXPECT_TRUE(AutoMergeVertices(&list));
    EXPECT_TRUE(BoxSays("Some Vertices occupy the same position", "Do you want to merge them into one?", true));
    EXPECT_EQ(NumVertexes, 4);
    EXPECT_EQ(Nums(list), std::vector<int>{v});
    EXPECT_EQ(NumLineDefs, 4);
    ForgetSelection(&list);
    Done();
}

TEST_F(Ops, AutoMergeRefusedLeavesTheLevelAsItWas) {
    struct Case {
        int x, y;
        const char *question, *question2;
    } cases[] = {{256, 0, "Some Vertices occupy the same position", "Do you want to merge them into one?"},
                 {100, 2, "Some Vertices are on a LineDef", "Do you want to split the LineDef there?"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question);
        Reset();
        WallAndDroppedVertex(c.x, c.y);
        Keys("text n");
        std::vector<uint8_t> before = LevelBytes();
        SelPtr list = List({NumVertexes - 1});
        EXPECT_TRUE(AutoMergeVertices(&list));
        EXPECT_TRUE(BoxSays(c.question, c.question2, true));
        EXPECT_EQ(LevelBytes(), before);
        ForgetSelection(&list);
        Done();
    }
}

TEST_F(Ops, AutoMergeJoinsSuperimposedLineDefsIntoOneTwoSided) {
    // Two rooms side by side that are not connected: the west room's east wall runs up x = 128, the east
    // room's west wall runs down a copy of it 8 units further east. Dropping the east room's two Vertices
    // onto the west room's merges them, and then the two walls.
    for (int copies : {1, 2}) {
        SCOPED_TRACE(copies);
        Reset();
        Level lv;
        int w = lv.Sec(0, 128), e = lv.Sec(0, 128);
        lv.Room(0, 0, 128, 128, w);
        lv.Wall(136, 128, 256, 128, e);
        lv.Wall(256, 128, 256, 0, e);
        lv.Wall(256, 0, 136, 0, e);
        lv.Wall(136, 0, 136, 128, e);
        // A third, one-sided copy of the shared wall in the same direction as the west room's.
        if (copies == 2)
            lv.Line(3, 2, lv.Side(e), -1, 1);
        lv.Load();
        int a = lv.V(136, 0), b = lv.V(136, 128);
        Vertexes[a].x = Vertexes[b].x = 128;
        Expert = TRUE;
        Keys("");
        SelPtr list = List({a, b});
        EXPECT_TRUE(AutoMergeVertices(&list));
        ForgetSelection(&list);
        EXPECT_EQ(NumVertexes, 6);
        ASSERT_EQ(NumLineDefs, 7);
        // The west room's east wall (128, 128) -> (128, 0) keeps the west room on its right and took the
        // reversed copy's side for its left.
        const LineDef &kept = LineDefs[2];
        EXPECT_EQ(SectorOf(kept.sidedef1), w);
        EXPECT_EQ(SectorOf(kept.sidedef2), e);
        EXPECT_EQ(kept.flags, 4);
        Done();
    }
}

TEST_F(Ops, AutoMergeAsksOncePerPhase) {
    // Two dropped Vertices, each on its own LineDef: one question for both splits.
    Level lv;
    int s = lv.Sec(0, 128);
    lv.Room(0, -256, 256, 0, s);
    int r1 = lv.V(100, 1), r2 = lv.V(1, -100);
    lv.Load();
    Keys("text y");
    SelPtr list = List({r1, r2});
    EXPECT_TRUE(AutoMergeVertices(&list));
    ForgetSelection(&list);
    EXPECT_EQ(NumLineDefs, 6);
    Done();
}

TEST_F(Ops, SplitLineDefsAtTheSnappedMidpoint) {
    Level lv;
    int s = lv.Sec(0, 128);
    lv.Wall(0, 0, 20, 4, s);
    int border = lv.Border(0, 64, 64, 64, s, s);
    lv.Load();
    Keys("");
    SelPtr list = List({0, border});
    SplitLineDefs(list);
    ForgetSelection(&list);
    ASSERT_EQ(NumVertexes, 6);
    // (10, 2) snaps down to (8, 0), off the line; (32, 64) is on the grid already.
    EXPECT_EQ(Vertexes[4].x, 8);
    EXPECT_EQ(Vertexes[4].y, 0);
    EXPECT_EQ(Vertexes[5].x, 32);
    ASSERT_EQ(NumLineDefs, 4);
    EXPECT_EQ(LineDefs[0].end, 4);
    EXPECT_EQ(LineDefs[2].start, 4);
    EXPECT_EQ(LineDefs[2].end, 1);
    EXPECT_EQ(LineDefs[2].sidedef2, -1);
    EXPECT_EQ(LineDefs[3].start, 5);
    EXPECT_GE(LineDefs[3].sidedef2, 0);
    EXPECT_EQ(NumSideDefs, 6);
    EXPECT_TRUE(MadeMapChanges);
    Done();
}

TEST_F(Ops, SplitSectorBetweenOppositeCorners) {
    Level lv;
    int s = lv.Sec(8, 120);
    lv.Room(0, 0, 128, 128, s);
    lv.Load();
    Keys("");
    int sw = lv.V(0, 0), ne = lv.V(128, 128);
    SplitSector(sw, ne);
    ASSERT_EQ(NumSectors, 2);
    ASSERT_EQ(NumLineDefs, 5);
    EXPECT_EQ(Sectors[1].floorh, 8);
    EXPECT_EQ(Sectors[1].ceilh, 120);
    const LineDef &cut = LineDefs[4];
    EXPECT_EQ(cut.start, sw);
    EXPECT_EQ(cut.end, ne);
    EXPECT_EQ(cut.flags, 4);
    EXPECT_EQ(SectorOf(cut.sidedef1), 0);
    EXPECT_EQ(SectorOf(cut.sidedef2), 1);
    EXPECT_EQ(Tex(SideDefs[cut.sidedef1].tex3), "-");
    // The walk from (0, 0) with the room on its right took the west and north walls: the part left of the
    // cut. The east and south walls stay.
    EXPECT_EQ(Sides(), (std::vector<std::pair<int, int>>{{1, -1}, {1, -1}, {0, -1}, {0, -1}, {0, 1}}));
    Done();
}

TEST_F(Ops, SplitSectorMovesWhatStandsInTheCutOffPart) {
    // A room whose north and south walls have Vertices half-way, and a pillar in its east half, facing
    // outwards into the room (anticlockwise).
    Level lv;
    int s = lv.Sec(0, 128);
    lv.Wall(0, 0, 0, 128, s);
    lv.Wall(0, 128, 128, 128, s);
    lv.Wall(128, 128, 256, 128, s);
    lv.Wall(256, 128, 256, 0, s);
    lv.Wall(256, 0, 128, 0, s);
    lv.Wall(128, 0, 0, 0, s);
    lv.Wall(160, 32, 192, 32, s);
    lv.Wall(192, 32, 192, 64, s);
    lv.Wall(192, 64, 160, 64, s);
    lv.Wall(160, 64, 160, 32, s);
    lv.Load();
    Keys("");
    // From the north Vertex, with the room on the right, the walk goes east: the east half is cut off.
    SplitSector(lv.V(128, 128), lv.V(128, 0));
    ASSERT_EQ(NumSectors, 2);
    std::vector<int> sectors;
    for (int n = 0; n < 10; n++)
        sectors.push_back(SectorOf(LineDefs[n].sidedef1));
    EXPECT_EQ(sectors, (std::vector<int>{0, 0, 1, 1, 1, 0, 1, 1, 1, 1}));
    Done();
}

TEST_F(Ops, SplitSectorRefusals) {
    // Two rooms apart; a bow-tie Sector of two squares touching at (448, 64), and an unused Vertex in it.
    Level lv;
    int a = lv.Sec(0, 128), b = lv.Sec(0, 128), bow = lv.Sec(0, 128);
    lv.Room(0, 0, 256, 128, a);
    lv.Room(320, 0, 384, 128, b);
    // The east lobe first, so that the walk through the west lobe turns into it at the shared corner
    // and then goes round it for ever.
    lv.Wall(448, 64, 448, 128, bow);
    lv.Wall(448, 128, 512, 128, bow);
    lv.Wall(512, 128, 512, 64, bow);
    lv.Wall(512, 64, 448, 64, bow);
    lv.Wall(400, 0, 400, 64, bow);
    lv.Wall(400, 64, 448, 64, bow);
    lv.Wall(448, 64, 448, 0, bow);
    lv.Wall(448, 0, 400, 0, bow);
    int inside = lv.V(408, 56);
    lv.Load();
    auto num = [](int n) { return std::to_string(n); };
    struct Case {
        int v1, v2;
        std::string line1;
        bool twolines;
    } cases[] = {
        {lv.V(256, 128), lv.V(320, 0),
         "There is no Sector between Vertex #" + num(lv.V(256, 128)) + " and Vertex #" + num(lv.V(320, 0)), false},
        {lv.V(0, 0), lv.V(320, 128),
         "Vertex #" + num(lv.V(320, 128)) + " is not on the same Sector (#" + num(a) + ") as Vertex #" +
             num(lv.V(0, 0)),
         false},
        {lv.V(400, 0), inside,
         "Cannot find a closed path from Vertex #" + num(lv.V(400, 0)) + " to Vertex #" + num(inside), true},
    };
    (void)b;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line1);
        PlatReset();
        ResetGfx();
        Keys("key Esc");
        std::vector<uint8_t> before = LevelBytes();
        SplitSector(c.v1, c.v2);
        EXPECT_TRUE(BoxSays(c.line1.c_str(), nullptr, false, c.twolines));
        EXPECT_EQ(LevelBytes(), before);
        Done();
    }
}
TEST_F(Ops, SplitLineDefsAndSectorCutsBetweenTheirMiddles) {
    Level lv;
    int s = lv.Sec(0, 128), other = lv.Sec(0, 128);
    lv.Room(0, 0, 128, 128, s);
    lv.Room(256, 0, 384, 128, other);
    lv.Load();
    Keys("key Esc");
    std::vector<uint8_t> before = LevelBytes();
    SplitLineDefsAndSector(0, 4);
    EXPECT_TRUE(BoxSays("LineDefs #0 and #4 are not adjacent to the same Sector", nullptr, false));
    EXPECT_EQ(LevelBytes(), before);

    // The west and east walls of the first room: a cut from (0, 64) to (128, 64).
    SplitLineDefsAndSector(0, 2);
    ASSERT_EQ(NumVertexes, 10);
    EXPECT_EQ(Vertexes[9].x, 0);
    EXPECT_EQ(Vertexes[9].y, 64);
    EXPECT_EQ(Vertexes[8].x, 128);
    ASSERT_EQ(NumSectors, 3);
    const LineDef &cut = LineDefs[NumLineDefs - 1];
    EXPECT_EQ(cut.start, 9);
    EXPECT_EQ(cut.end, 8);
    EXPECT_EQ(SectorOf(cut.sidedef1), s);
    EXPECT_EQ(SectorOf(cut.sidedef2), 2);
    Done();
}

TEST_F(Ops, MergeSectorsKeepsTheFirstUnderItsNewNumber) {
    Level lv;
    int s0 = lv.Sec(0, 100), s1 = lv.Sec(0, 101), s2 = lv.Sec(0, 102);
    lv.Room(0, 0, 64, 64, s0);
    lv.Room(128, 0, 192, 64, s1);
    lv.Room(256, 0, 320, 64, s2);
    lv.Load();
    Keys("");
    SelPtr list = List({s2, s0});
    MergeSectors(&list);
    EXPECT_EQ(Nums(list), std::vector<int>{1});
    ForgetSelection(&list);
    ASSERT_EQ(NumSectors, 2);
    EXPECT_EQ(Sectors[1].ceilh, 102);
    for (int n = 0; n < 4; n++)
        EXPECT_EQ(SectorOf(LineDefs[n].sidedef1), 1);
    EXPECT_EQ(SectorOf(LineDefs[4].sidedef1), 0);
    Done();
}

TEST_F(Ops, DeleteLineDefsJoinSectorsRemovesTheBorder) {
    // Two rooms whose border is two LineDefs.
    Level lv;
    int w = lv.Sec(0, 128), e = lv.Sec(16, 128);
    lv.Wall(0, 0, 0, 128, w);
    lv.Wall(0, 128, 128, 128, w);
    lv.Wall(128, 0, 0, 0, w);
    int b1 = lv.Border(128, 128, 128, 64, w, e);
    int b2 = lv.Border(128, 64, 128, 0, w, e);
    lv.Wall(128, 128, 256, 128, e);
    lv.Wall(256, 128, 256, 0, e);
    lv.Wall(256, 0, 128, 0, e);
    lv.Load();
    Keys("key Esc");
    std::vector<uint8_t> before = LevelBytes();
    SelPtr bad = List({b1, 0});
    DeleteLineDefsJoinSectors(&bad);
    EXPECT_TRUE(BoxSays("ERROR: LineDef #0 has only one side", nullptr, false));
    EXPECT_EQ(LevelBytes(), before);
    ForgetSelection(&bad);

    SelPtr list = List({b1, b2});
    DeleteLineDefsJoinSectors(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(NumSectors, 1);
    EXPECT_EQ(NumLineDefs, 6);
    for (auto [right, left] : Sides()) {
        EXPECT_EQ(right, 0);
        EXPECT_EQ(left, -1);
    }
    Done();
}

// ---- Doors, lifts, texture alignment and heights --------------------------------------------------------

TEST_F(Ops, DoorFlipsItsSidesAndCloses) {
    Row row(0, 8, 0, 128);
    row.lv.Load();
    ObjectsNeeded(ObjSideDef, 0);
    // The west neighbour's side has a normal texture that becomes its upper texture.
    int westouter = LineDefs[row.westborder].sidedef2;
    memcpy(SideDefs[westouter].tex3, "SANDSQ2\0", 8);
    Keys("");
    MakeDoorFromSector(row.m);
    for (int l : {row.westborder, row.eastborder}) {
        const LineDef &ld = LineDefs[l];
        EXPECT_EQ(ld.type, 1);
        EXPECT_EQ(ld.flags, 4);
        EXPECT_EQ(SectorOf(ld.sidedef2), row.m);
        EXPECT_EQ(Tex(SideDefs[ld.sidedef2].tex3), "-");
        EXPECT_EQ(Tex(SideDefs[ld.sidedef1].tex3), "-");
    }
    EXPECT_EQ(Tex(SideDefs[LineDefs[row.westborder].sidedef1].tex1), "SANDSQ2");
    EXPECT_EQ(Tex(SideDefs[LineDefs[row.eastborder].sidedef1].tex1), "DOORSTON");
    EXPECT_EQ(LineDefs[row.westborder].start, row.lv.V(128, 128));
    for (int wall : {4, 5}) {
        EXPECT_EQ(LineDefs[wall].flags, 17);
        EXPECT_EQ(Tex(SideDefs[LineDefs[wall].sidedef1].tex3), "METL2");
    }
    EXPECT_EQ(Sectors[row.m].ceilh, 8);
    EXPECT_TRUE(MadeChanges && MadeMapChanges);
    Done();
}

TEST_F(Ops, DoorRefusalsAndTheQuestionForMoreThanTwoSides) {
    {
        Level lv;
        lv.Room(0, 0, 128, 128, lv.Sec(0, 128));
        lv.Load();
        Keys("key Esc");
        std::vector<uint8_t> before = LevelBytes();
        MakeDoorFromSector(0);
        EXPECT_TRUE(BoxSays("The door must be connected to two other Sectors.", nullptr, false));
        EXPECT_EQ(LevelBytes(), before);
        Done();
    }
    // The middle Sector's south wall becomes a border to a fourth Sector: three door sides.
    struct Case {
        Bool expert;
        const char *answer;
        bool made;
    } cases[] = {{FALSE, "text n", false}, {FALSE, "text y", true}, {TRUE, "", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        Reset();
        Row row;
        int south = row.lv.Sec(0, 128);
        LineDef &wall = row.lv.l[5]; // (192, 0) -> (128, 0), first side in M
        wall.flags = 4;
        wall.sidedef2 = (int16_t)row.lv.Side(south, "-");
        row.lv.Wall(128, -64, 128, 0, south);
        row.lv.Wall(192, 0, 192, -64, south);
        row.lv.Wall(192, -64, 128, -64, south);
        row.lv.Load();
        Expert = c.expert;
        Keys(c.answer);
        std::vector<uint8_t> before = LevelBytes();
        MakeDoorFromSector(row.m);
        if (!c.expert) {
            EXPECT_TRUE(BoxSays("The door will have more than two sides.", "Do you still want to create it?", true));
        }
        EXPECT_EQ(LevelBytes() != before, c.made);
        if (c.made) {
            EXPECT_EQ(LineDefs[5].type, 1);
        }
        Done();
    }
}

TEST_F(Ops, LiftRisesToItsHighestNeighbour) {
    Row row(0, 16, 64, 64);
    row.lv.sec[0].tag = 1; // the first free tag is then 2
    row.lv.Load();
    Keys("");
    MakeLiftFromSector(row.m);
    const Sector &lift = Sectors[row.m];
    EXPECT_EQ(lift.floorh, 64);
    EXPECT_EQ(lift.ceilh, 120);
    EXPECT_EQ(lift.tag, 2);
    // To the floor-0 neighbour: a switch line facing out. To the floor-64 one: a walk-over line facing the
    // lift.
    const LineDef &west = LineDefs[row.westborder];
    const LineDef &east = LineDefs[row.eastborder];
    EXPECT_EQ(west.type, 62);
    EXPECT_EQ(west.tag, 2);
    EXPECT_EQ(SectorOf(west.sidedef1), row.a);
    EXPECT_EQ(Tex(SideDefs[west.sidedef1].tex2), "METL2");
    EXPECT_EQ(Tex(SideDefs[west.sidedef2].tex2), "-");
    EXPECT_EQ(east.type, 88);
    EXPECT_EQ(east.tag, 2);
    EXPECT_EQ(SectorOf(east.sidedef1), row.m);
    EXPECT_EQ(east.start, row.lv.V(192, 128)); // flipped twice: as built
    // The lift's side of the east LineDef, its first side again, shows the lower texture to the high
    // neighbour.
    EXPECT_EQ(Tex(SideDefs[east.sidedef1].tex2), "SKULLSB1");
    EXPECT_EQ(LineDefs[4].flags, 1);
    Done();

    Reset();
    Level lone;
    lone.Room(0, 0, 64, 64, lone.Sec(0, 128));
    lone.Load();
    Keys("key Esc");
    MakeLiftFromSector(0);
    EXPECT_TRUE(BoxSays("The lift must be connected to at least one other Sector.", nullptr, false));
    EXPECT_EQ(Sectors[0].tag, 0);
    Done();
}

TEST_F(Ops, TextureReferenceHeightAndVerticalAlignment) {
    // A west room (ceiling 128) and an east room (floor 0, ceiling 96) through a border; a third room with a
    // ceiling of 200 that is not connected.
    Level lv;
    int w = lv.Sec(0, 128), e = lv.Sec(0, 96), far = lv.Sec(64, 200);
    lv.Wall(0, 0, 0, 128, w);
    int border = lv.Border(128, 0, 128, 128, e, w);
    lv.Wall(128, 128, 256, 128, e);
    lv.Room(512, 0, 640, 128, far);
    lv.Load();
    Keys("");
    int westside = LineDefs[border].sidedef2, eastside = LineDefs[border].sidedef1;
    EXPECT_EQ(GetTextureRefHeight(westside), 96); // the other side's ceiling is inside 0..128
    EXPECT_EQ(GetTextureRefHeight(eastside), 96);
    EXPECT_EQ(GetTextureRefHeight(LineDefs[0].sidedef1), 128);
    int farside = LineDefs[3].sidedef1;
    EXPECT_EQ(GetTextureRefHeight(farside), 200);

    SelPtr list = List({LineDefs[0].sidedef1, farside, westside});
    SideDefs[LineDefs[0].sidedef1].yoff = 77;
    AlignTexturesY(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(SideDefs[LineDefs[0].sidedef1].yoff, 0);
    EXPECT_EQ(SideDefs[farside].yoff, (128 - 200) % 128);
    EXPECT_EQ(SideDefs[westside].yoff, 32);
    EXPECT_TRUE(MadeChanges);
    Done();
}

// Three walls in a row of lengths 64, 100 and 50 along y = 0, each with texture tex.
struct AlignFixture {
    Level lv;
    AlignFixture(const char *tex = "WOODWL") {
        int s = lv.Sec(0, 128);
        lv.Wall(0, 0, 64, 0, s, tex);
        lv.Wall(64, 0, 164, 0, s, tex);
        lv.Wall(164, 0, 214, 0, s, tex);
        lv.Wall(214, 0, 0, -64, s, tex);
    }
};

struct Align : Ops {
    ScratchDir dir;
    // The main fixture WAD gives the wall textures their sizes (WOODWL is 128 wide, GRSTNPB 64), plus
    // NOWIDTH, a texture whose record says 0 wide.
    void SetUp() override {
        WadBuilder w = fixtures::MainWad();
        for (auto &lump : w.lumps)
            if (lump.name == "TEXTURE2")
                lump.data = fixtures::TextureLump(
                    {{"WOODWL", 128, 64, {{2, 0, 0}, {2, 64, 0}}}, {"NOWIDTH", 0, 64, {{2, 0, 0}}}});
        ASSERT_TRUE(w.Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
    }
    // Runs AlignTexturesX on the first sides of the LineDefs (first given first) with the keys.
    void Run(std::initializer_list<int> lds, const std::string &keys) {
        Keys(keys);
        std::vector<int> sides;
        for (int l : lds)
            sides.push_back(LineDefs[l].sidedef1);
        SelPtr list = nullptr;
        for (auto it = sides.rbegin(); it != sides.rend(); ++it)
            SelectObject(&list, *it);
        AlignTexturesX(&list);
        ForgetSelection(&list);
    }
    std::vector<int> XOffs() {
        std::vector<int> v;
        for (int n = 0; n < 3; n++)
            v.push_back(SideDefs[LineDefs[n].sidedef1].xoff);
        return v;
    }
};

TEST_F(Align, HorizontalRunsOnAlongTheLineDefs) {
    struct Case {
        const char *keys;
        std::vector<int> xoff;
    } cases[] = {
        {"text 1", {0, 64, 36}},
        {"text 3", {0, 64, 36}},
        {"text 2\ntext 10\nkey Enter", {10, 74, 46}},
        {"text 2\ntext 100\nkey Tab\nkey Enter", {100, 36, 8}}, // Tab does not close the box: a beep, then Enter
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Reset();
        SetUp();
        AlignFixture f;
        f.lv.Load();
        for (int n = 0; n < 3; n++)
            SideDefs[LineDefs[n].sidedef1].xoff = 5;
        Run({0, 1, 2}, c.keys);
        EXPECT_EQ(XOffs(), c.xoff);
        EXPECT_TRUE(MadeChanges);
        Done();
    }
}

TEST_F(Align, HorizontalStopsAtTheFirstBadSideDef) {
    struct Case {
        const char *keys;
        std::initializer_list<int> lds;
        const char *tex;
        std::string message;
        std::vector<int> xoff;
    } cases[] = {
        // Out of order: LineDef 2 does not start where LineDef 0 ends.
        {"text 1\nkey Esc",
         {0, 2, 1},
         "WOODWL",
         "LineDef #2 is not contiguous with the previous LineDef, please reselect.",
         {0, 5, 5}},
        // A texture that no table has: nothing changes.
        {"text 1\nkey Esc", {0, 1, 2}, "NOSUCH", "No texture for SideDef #0.", {5, 5, 5}},
        {"text 1\nkey Esc", {0, 1, 2}, "-", "No texture for SideDef #0.", {5, 5, 5}},
        // A texture of no width has nothing to run on with.
        {"text 1\nkey Esc", {0, 1, 2}, "NOWIDTH", "No texture for SideDef #0.", {5, 5, 5}},
        // Esc in the offset box cancels.
        {"text 2\nkey Esc", {0, 1, 2}, "WOODWL", "", {5, 5, 5}},
        // Leaving the menu.
        {"key Esc", {0, 1, 2}, "WOODWL", "", {5, 5, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys + std::string(" ") + c.tex);
        Reset();
        SetUp();
        AlignFixture f(c.tex);
        f.lv.Load();
        for (int n = 0; n < 3; n++)
            SideDefs[LineDefs[n].sidedef1].xoff = 5;
        Run(c.lds, c.keys);
        if (!c.message.empty()) {
            EXPECT_TRUE(BoxSays(c.message.c_str(), nullptr, false));
        }
        EXPECT_EQ(XOffs(), c.xoff);
        Done();
    }
}

TEST_F(Align, HorizontalIdenticalTextureCheck) {
    AlignFixture f;
    strncpy(f.lv.s[2].tex3, "GRSTNPB", 8);
    f.lv.Load();
    Run({0, 1, 2}, "text 1\nkey Esc");
    EXPECT_TRUE(BoxSays("No texture for SideDef #2.", nullptr, false));
    EXPECT_EQ(XOffs(), (std::vector<int>{0, 64, 0}));
    Done();
    Reset();
    SetUp();
    f.lv.Load();
    Run({0, 1, 2}, "text 3");
    EXPECT_EQ(XOffs(), (std::vector<int>{0, 64, 36}));
    Done();
}

TEST_F(Ops, DistributeHeights) {
    struct Case {
        std::vector<int> heights, floors;
    } cases[] = {
        {{0, 5, 5, 30}, {0, 10, 20, 30}},
        {{0, 5, 5, 31}, {0, 10, 20, 31}},
        {{31, 5, 5, 0}, {31, 21, 11, 0}},
        // The products exceed 16 bits.
        {{-32000, 5, 32000}, {-32000, 0, 32000}},
        {{-30000, 0, 0, 0, 30000}, {-30000, -15000, 0, 15000, 30000}},
    };
    for (const Case &c : cases) {
        Reset();
        Level lv;
        for (int h : c.heights)
            lv.Sec(h, h);
        lv.Load();
        Keys("");
        SelPtr list = nullptr;
        // The first listed is the head: select in reverse.
        for (int n = (int)c.heights.size() - 1; n >= 0; n--)
            SelectObject(&list, n);
        DistributeSectorFloors(list);
        DistributeSectorCeilings(list);
        ForgetSelection(&list);
        for (size_t n = 0; n < c.heights.size(); n++) {
            EXPECT_EQ(Sectors[n].floorh, c.floors[n]) << n;
            EXPECT_EQ(Sectors[n].ceilh, c.floors[n]) << n;
        }
    }
}

// ---- Random operations on a real level, with and without arrays going out to disk ---------------------

// The Sector of a random LineDef's side, and a random other LineDef with a side in it (or -1).
int PartnerLineDef(std::mt19937 &rng, int l) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    int sd = LineDefs[l].sidedef1 >= 0 ? LineDefs[l].sidedef1 : LineDefs[l].sidedef2;
    if (sd < 0)
        return -1;
    int s = SideDefs[sd].sector;
    std::vector<int> others;
    for (int n = 0; n < NumLineDefs; n++)
        if (n != l && (SectorOf(LineDefs[n].sidedef1) == s || SectorOf(LineDefs[n].sidedef2) == s))
            others.push_back(n);
    return others.empty() ? -1 : others[rng() % others.size()];
}

// One random operation; returns what it did.
std::string RandomOperation(std::mt19937 &rng) {
    auto pick = [&rng](int n) { return n > 0 ? (int)(rng() % (unsigned)n) : 0; };
    int op = pick(13);
    std::string what = std::to_string(op);
    SelPtr list = nullptr;
    switch (op) {
    case 0:
        list = List({pick(NumLineDefs), pick(NumLineDefs)});
        if (list->objnum == list->next->objnum)
            UnSelectObject(&list, list->objnum);
        SplitLineDefs(list);
        break;
    case 1:
        list = List({pick(NumLineDefs)});
        FlipLineDefs(list, pick(2));
        break;
    case 2: {
        int l1 = pick(NumLineDefs), l2 = PartnerLineDef(rng, l1);
        if (l2 >= 0)
            SplitLineDefsAndSector(l1, l2);
        what += " " + std::to_string(l1) + " " + std::to_string(l2);
        break;
    }
    case 3: {
        int a = pick(NumVertexes), b = pick(NumVertexes);
        if (a != b) {
            list = List({a, b});
            MergeVertices(&list);
        }
        break;
    }
    case 4:
        list = List({pick(NumVertexes)});
        DeleteVerticesJoinLineDefs(list);
        break;
    case 5: MakeDoorFromSector(pick(NumSectors)); break;
    case 6: MakeLiftFromSector(pick(NumSectors)); break;
    case 7: {
        for (int k = 0; k < 3; k++) {
            ObjectsNeeded(ObjLineDef, 0);
            int l = pick(NumLineDefs);
            for (int sd : {LineDefs[l].sidedef1, LineDefs[l].sidedef2})
                if (sd >= 0 && !IsSelected(list, sd))
                    SelectObject(&list, sd);
        }
        AlignTexturesY(&list);
        break;
    }
    case 8: {
        int a = pick(NumSectors), b = pick(NumSectors), c = pick(NumSectors);
        list = List({a, b, c});
        DistributeSectorFloors(list);
        break;
    }
    case 9: {
        int a = pick(NumSectors), b = pick(NumSectors);
        if (a != b) {
            list = List({a, b});
            MergeSectors(&list);
        }
        break;
    }
    case 10:
        list = List({pick(NumLineDefs)});
        DeleteLineDefsJoinSectors(&list);
        break;
    case 11: {
        int a = pick(NumVertexes), b = pick(NumVertexes);
        ObjectsNeeded(ObjVertex, 0);
        Vertexes[a] = Vertexes[b];
        Vertexes[a].x = (int16_t)(Vertexes[a].x + pick(3) * 2); // on the Vertex, or 2 or 4 units beside it
        list = List({a});
        AutoMergeVertices(&list);
        break;
    }
    case 12: {
        int l1 = pick(NumLineDefs), l2 = PartnerLineDef(rng, l1);
        if (l2 >= 0) {
            ObjectsNeeded(ObjLineDef, 0);
            int v1 = LineDefs[l1].start, v2 = LineDefs[l2].end;
            if (v1 != v2)
                SplitSector(v1, v2);
        }
        break;
    }
    }
    ForgetSelection(&list);
    return what;
}

TEST_F(Ops, RandomOperationsOnARealLevelStaySoundAndAlikeWhenArraysSwap) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    ScratchDir scratch;
    setenv("TMPDIR", scratch.path.c_str(), 1);
    OpenMainWad(FreedoomWad());
    const int steps = 200;
    std::vector<std::string> results[2];
    int stepsWithArraysOut = 0;
    std::string keys;
    for (int n = 0; n < 3 * steps; n++)
        keys += "key Esc\n";
    Expert = TRUE; // the notices still wait for a key
    for (int run = 0; run < 2; run++) {
        PlatReset();
        ResetGfx();
        Keys(keys);
        ReadLevelData(1, 1);
        if (run == 1) {
            // Room for the LineDefs, the SideDefs and the larger of the Vertices and Sectors (no operation
            // needs more at once) and one page more: allocations keep failing, and each failure writes all
            // arrays out and reads back the needed ones at new places, which shows up any pointer held
            // across it.
            auto pages = [](uint32_t size) { return (uint64_t)(size + 4095) / 4096 * 4096; };
            uint64_t arrays = pages(NumThings * 10u) + pages(NumLineDefs * 14u) + pages(NumSideDefs * 30u) +
                              pages(NumVertexes * 4u) + pages(NumSectors * 26u);
            uint64_t need = pages(NumLineDefs * 14u) + pages(NumSideDefs * 30u) +
                            std::max(pages(NumVertexes * 4u), pages(NumSectors * 26u)) + 4096;
            SetHeapLimit(HeapHeld() - arrays + need);
        }
        std::mt19937 rng(4321);
        for (int step = 0; step < steps; step++) {
            std::string what;
            try {
                what = RandomOperation(rng);
            } catch (const ProgErrorExit &e) {
                FAIL() << "run " << run << ", step " << step << ": " << e.message;
            }
            ASSERT_EQ(CheckLevelInvariant(), "") << "step " << step << ": " << what;
            if (run == 1) {
                // Out after the step's last read of the Sectors: the Vertices or the LineDefs and SideDefs.
                stepsWithArraysOut += strcmp(VertexesH, "...") != 0 || strcmp(LineDefsH, "...") != 0;
            }
            // One array at a time, as the operations never need all four together.
            std::string level = what + ":";
            ObjectsNeeded(ObjLineDef, 0);
            level.append((const char *)LineDefs, NumLineDefs * sizeof(LineDef));
            ObjectsNeeded(ObjSideDef, 0);
            level.append((const char *)SideDefs, NumSideDefs * sizeof(SideDef));
            ObjectsNeeded(ObjVertex, 0);
            level.append((const char *)Vertexes, NumVertexes * sizeof(Vertex));
            ObjectsNeeded(ObjSector, 0);
            level.append((const char *)Sectors, NumSectors * sizeof(Sector));
            results[run].push_back(level);
        }
        ForgetLevelData();
        SetHeapLimit(0);
    }
    EXPECT_GT(stepsWithArraysOut, steps / 10);
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t n = 0; n < results[0].size(); n++)
        ASSERT_TRUE(results[0][n] == results[1][n]) << "first difference after step " << n;
    unsetenv("TMPDIR");
}

} // namespace
