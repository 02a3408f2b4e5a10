// Find/Change: texture patterns, every field kind on a small level, change-all on freedoom1 E1M1 against
// counts read from the raw lumps, the undo of a change-all, Repeat last find, and the dialog in the editor.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "edit.h"
#include "find.h"
#include "fixtures.h"
#include "gfx.h"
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
#include "undo.h"
#include "wads.h"

namespace {

// Each case puts a pattern beside a name stored as a texture field, and the near misses matter as
// much as the hits. A question mark takes exactly one character, so S?ARTAN3 fails on SARTAN3 and
// "*?" fails on an empty name. A star may take none, so "**3" matches "3".
TEST(FindPattern, StarsAndQuestionMarksIgnoringCase) {
    struct Case {
        const char *pattern;
        const char *name; // up to 8 characters; 8 fill the field with no NUL
        bool match;
    } cases[] = {
        {"STARTAN3", "STARTAN3", true},
        {"startan3", "STARTAN3", true},
        {"STARTAN", "STARTAN3", false},
        {"STARTAN3", "STARTAN", false},
        {"START*", "STARTAN3", true},
        {"*AN3", "STARTAN3", true},
        {"*", "-", true},
        {"S?ARTAN3", "STARTAN3", true},
        {"S?ARTAN3", "SARTAN3", false},
        {"??", "AB", true},
        {"???", "AB", false},
        {"*A*", "XXAXX", true},
        {"*A*", "XXBXX", false},
        {"A*B*C", "AXXBXXC", true},
        {"A*B*C", "AXXCXXB", false},
        {"**3", "3", true},
        {"-", "-", true},
        {"*?", "", false},
    };
    for (const Case &c : cases) {
        // The field starts as zeros, so a short name is NUL padded, while an eight-character name
        // leaves no terminator and the matcher has to stop at the field's end.
        char field[8] = {0};
        memcpy(field, c.name, strnlen(c.name, 8));
        EXPECT_EQ(TextureNameMatches(c.pattern, field), c.match) << c.pattern << " / " << c.name;
    }
}

// The editor keeps its state in globals, so the fixture clears them both before and after a test.
// No test then inherits a find, an undo history or an open WAD from the one before it.
struct FindTest : ::testing::Test {
    FindTest() {
        UseHeadlessScreen();
        Reset();
    }
    ~FindTest() override { Reset(); }
    // Static and separate from the constructor because a test that runs several editor sessions
    // calls it between them too.
    static void Reset() {
        ResetFind();
        ResetUndo();
        PlatReset();
        ResetGfx();
        ResetMouse();
        ResetLevels();
        ResetSwap();
        ResetEdit();
        CloseWadFiles();
        // With Expert on, the editor deletes without asking. The scripted key sequences depend on
        // that, as a question would swallow the next key.
        Expert = TRUE;
        Quiet = Quieter = TRUE;
    }
};

void SetTex(char field[8], const char *name) {
    // Clearing all eight bytes first matters beyond the name itself: records are later compared
    // byte for byte, so leftovers of a longer name would count as a difference.
    memset(field, 0, 8);
    memcpy(field, name, strnlen(name, 8));
}

// Room A (Sector 0, LineDefs 0-3, Vertices 0-3) west of room B (Sector 1, LineDefs 4-7, Vertices 4-7),
// with a value of each field that only some objects share.
MemLevel TwoRooms() {
    MemLevel lv;
    // The arguments are floor height, ceiling height and tag, so the rooms differ in all three.
    // Light is left at the default of 160 here, and only Sector 1 is raised to 200 below, which is
    // why a search for 160 finds Sector 0 alone.
    int a = lv.Sec(0, 128), b = lv.Sec(16, 144, 7);
    lv.Room(0, 0, 128, 128, a, "GRSTNPB");
    lv.Room(256, 0, 384, 128, b, "WOODWL");
    SetTex(lv.sec[b].floort, "FLAT5");
    SetTex(lv.sec[b].ceilt, "CEIL1");
    lv.sec[b].light = 200;
    lv.sec[b].special = 9;
    lv.l[1].type = 1;
    lv.l[5].tag = 7;
    lv.l[6].flags = 1 | 16;
    // The same name sits in the upper slot of one LineDef and the lower slot of another. A search
    // of one slot finds one of them, and a search of any slot finds both.
    SetTex(lv.s[lv.l[2].sidedef1].tex1, "BIGDOOR2");
    SetTex(lv.s[lv.l[7].sidedef1].tex2, "BIGDOOR2");
    // The fields are x, y, angle, type and flags. The flags 7, 4 and 12 all contain bit 4, but
    // only 12 contains both 8 and 4, so a search for 12 that accepted either bit would wrongly
    // return all three Things.
    lv.t.push_back({64, 64, 90, 1, 7});
    lv.t.push_back({320, 64, 0, 3004, 4});
    lv.t.push_back({300, 100, 90, 3004, 12});
    return lv;
}

TEST_F(FindTest, EachFieldKindFindsItsObjects) {
    TwoRooms().Load();
    struct Case {
        const char *what;
        // The initialisers give the field, the number, the pattern and then two opposite corners
        // of the box. Number searches leave the pattern out, while the others put 0 in the
        // number's place.
        FindQuery q;
        std::vector<int> found;
    } cases[] = {
        {"Thing type", {FindThingType, 3004}, {1, 2}},
        {"Thing angle", {FindThingAngle, 90}, {0, 2}},
        {"Thing flags: all of the bits", {FindThingFlags, 4}, {0, 1, 2}},
        {"Thing flags, two bits", {FindThingFlags, 12}, {2}},
        {"LineDef type", {FindLineDefType, 1}, {1}},
        {"LineDef flags", {FindLineDefFlags, 16}, {6}},
        {"LineDef tag", {FindLineDefTag, 7}, {5}},
        {"upper texture", {FindUpperTexture, 0, "BIG*"}, {2}},
        {"lower texture", {FindLowerTexture, 0, "big*"}, {7}},
        {"normal texture", {FindNormalTexture, 0, "WOOD??"}, {4, 5, 6, 7}},
        {"any texture", {FindAnyTexture, 0, "BIGDOOR2"}, {2, 7}},
        {"any texture, pattern", {FindAnyTexture, 0, "*N*"}, {0, 1, 2, 3}},
        {"floor texture", {FindFloorTexture, 0, "flat?"}, {1}},
        {"ceiling texture", {FindCeilingTexture, 0, "*03"}, {0}},
        {"floor height", {FindFloorHeight, 16}, {1}},
        {"ceiling height", {FindCeilingHeight, 128}, {0}},
        {"light level", {FindLightLevel, 160}, {0}},
        {"Sector type", {FindSectorType, 9}, {1}},
        {"Sector tag", {FindSectorTag, 7}, {1}},
        {"Vertex box, edges included", {FindVertexBox, 0, "", 0, 0, 128, 128}, {0, 1, 2, 3}},
        {"Vertex box, corners swapped", {FindVertexBox, 0, "", 384, 0, 200, 0}, {4, 7}},
        {"Vertex box, empty", {FindVertexBox, 0, "", 129, 1, 255, 127}, {}},
    };
    for (const Case &c : cases) {
        // The vectors are compared whole, so the matches must come in ascending object order, with
        // no duplicates when several slots of one object match.
        EXPECT_EQ(FindMatches(c.q), c.found) << c.what;
        EXPECT_NE(FindModeOf(c.q.field), 0) << c.what;
    }
}

TEST_F(FindTest, ChangeWritesOnlyTheMatchingSlotsAndReplacesFlags) {
    TwoRooms().Load();
    // One change record serves all three changes below. ChangeMatches takes the name, the value or
    // the offsets according to the query's field, so members left over from an earlier step have
    // no effect on a later one.
    FindChangeTo to;
    SetTex(to.name, "METAL2");
    FindQuery any{FindAnyTexture, 0, "BIGDOOR2"};
    EXPECT_EQ(ChangeMatches(any, to), 2);
    EXPECT_EQ(std::string(SideDefs[LineDefs[2].sidedef1].tex1, 6), "METAL2");
    EXPECT_EQ(std::string(SideDefs[LineDefs[2].sidedef1].tex3, 7), "GRSTNPB") << "a slot that did not match";
    EXPECT_EQ(std::string(SideDefs[LineDefs[7].sidedef1].tex2, 6), "METAL2");
    EXPECT_TRUE(MadeChanges);
    // A texture change marks the level as changed but not its map. The second flag is expected
    // only once Vertices have moved, further down.
    EXPECT_FALSE(MadeMapChanges);
    to.value = 2;
    // The new value replaces the whole flags word instead of touching only the bits searched for:
    // 7, 4 and 12 all become 2.
    EXPECT_EQ(ChangeMatches({FindThingFlags, 4}, to), 3);
    for (int n = 0; n < NumThings; n++)
        EXPECT_EQ(Things[n].when, 2);
    to.dx = -8;
    to.dy = 16;
    // The box holds exactly the four corners of room B. Vertex 4 goes from (256, 0) to (248, 16),
    // and Vertex 0 outside the box stays where it was.
    EXPECT_EQ(ChangeMatches({FindVertexBox, 0, "", 256, 0, 384, 128}, to), 4);
    EXPECT_EQ(Vertexes[4].x, 248);
    EXPECT_EQ(Vertexes[4].y, 16);
    EXPECT_EQ(Vertexes[0].x, 0);
    EXPECT_TRUE(MadeMapChanges);
}

// Whether the live level holds exactly the records of lv.
template <typename T> bool SameRecords(const T *live, int count, const std::vector<T> &want) {
    // The counts are compared first, so memcmp cannot run past the shorter array. An empty array
    // skips memcmp, which must not be given a null pointer even for a length of zero.
    return count == (int)want.size() && (count == 0 || memcmp(live, want.data(), want.size() * sizeof(T)) == 0);
}

TEST_F(FindTest, ChangeWritesTheFoundFieldOfEveryNumberAndFlatKind) {
    // Each change is checked against the records written by hand: the found objects get the new value in
    // that field and nowhere else, every other record stays as it was.
    struct Case {
        const char *what;
        FindQuery q;
        int value;
        const char *name;
        // Applies the expected edit to a second, untouched copy of the level. The lambdas capture
        // nothing, so they convert to a plain function pointer.
        void (*expect)(MemLevel &);
    } cases[] = {
        {"Thing type", {FindThingType, 3004}, 2001, "", [](MemLevel &l) { l.t[1].type = l.t[2].type = 2001; }},
        {"Thing angle", {FindThingAngle, 90}, 180, "", [](MemLevel &l) { l.t[0].angle = l.t[2].angle = 180; }},
        {"LineDef type", {FindLineDefType, 1}, 11, "", [](MemLevel &l) { l.l[1].type = 11; }},
        {"LineDef flags, replaced", {FindLineDefFlags, 16}, 1, "", [](MemLevel &l) { l.l[6].flags = 1; }},
        {"LineDef tag", {FindLineDefTag, 7}, 3, "", [](MemLevel &l) { l.l[5].tag = 3; }},
        {"floor texture",
         {FindFloorTexture, 0, "flat?"},
         0,
         "FLOOR04",
         [](MemLevel &l) { SetTex(l.sec[1].floort, "FLOOR04"); }},
        {"ceiling texture",
         {FindCeilingTexture, 0, "*03"},
         0,
         "CEIL3_5",
         [](MemLevel &l) { SetTex(l.sec[0].ceilt, "CEIL3_5"); }},
        {"floor height", {FindFloorHeight, 16}, 24, "", [](MemLevel &l) { l.sec[1].floorh = 24; }},
        {"ceiling height", {FindCeilingHeight, 128}, 136, "", [](MemLevel &l) { l.sec[0].ceilh = 136; }},
        {"light level", {FindLightLevel, 160}, 96, "", [](MemLevel &l) { l.sec[0].light = 96; }},
        {"Sector type", {FindSectorType, 9}, 4, "", [](MemLevel &l) { l.sec[1].special = 4; }},
        {"Sector tag", {FindSectorTag, 7}, 2, "", [](MemLevel &l) { l.sec[1].tag = 2; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The level is loaded anew for each case, so that each comparison sees one change only.
        TwoRooms().Load();
        FindChangeTo to;
        to.value = c.value;
        SetTex(to.name, c.name);
        MemLevel want = TwoRooms();
        c.expect(want);
        // Counted before the change, because afterwards the objects hold the new value and may no
        // longer match the query.
        int found = (int)FindMatches(c.q).size();
        EXPECT_EQ(ChangeMatches(c.q, to), found);
        // The arrays are requested before they are read directly through the global pointers. The
        // list of kinds ends with 0.
        ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
        EXPECT_TRUE(SameRecords(Things, NumThings, want.t));
        EXPECT_TRUE(SameRecords(LineDefs, NumLineDefs, want.l));
        EXPECT_TRUE(SameRecords(SideDefs, NumSideDefs, want.s));
        EXPECT_TRUE(SameRecords(Vertexes, NumVertexes, want.v));
        EXPECT_TRUE(SameRecords(Sectors, NumSectors, want.sec));
        EXPECT_TRUE(MadeChanges);
        EXPECT_FALSE(MadeMapChanges);
        ForgetLevelData();
    }
}

// The raw records of a level lump of freedoom1, read straight from the file.
std::string RawLump(const std::string &wad, const char *level, const char *lump) {
    // Builds a little-endian number byte by byte. The casts to uint8_t stop a byte of 128 or more
    // from being sign extended, and the top byte is shifted as unsigned so that it cannot overflow
    // an int.
    auto i32 = [&wad](size_t at) {
        return (int32_t)((uint8_t)wad[at] | (uint8_t)wad[at + 1] << 8 | (uint8_t)wad[at + 2] << 16 |
                         (uint32_t)(uint8_t)wad[at + 3] << 24);
    };
    int32_t count = i32(4), dir = i32(8);
    // Every level has lumps with the same names, so a name counts only after the level's marker
    // has been passed. The first one that follows is taken.
    bool inlevel = false;
    for (int32_t n = 0; n < count; n++) {
        // A directory entry is 16 bytes: the lump's offset, its size and an eight-byte name, which
        // has no NUL when it is full.
        size_t e = (size_t)dir + 16 * (size_t)n;
        std::string name(wad.data() + e + 8, strnlen(wad.data() + e + 8, 8));
        if (name == level)
            inlevel = true;
        else if (inlevel && name == lump)
            return wad.substr((size_t)i32(e), (size_t)i32(e + 4));
    }
    // A lump that is not found gives an empty string, which the caller has to check for.
    return "";
}

std::string Name8(const char *p) { return std::string(p, strnlen(p, 8)); }

// The C library's matcher serves as an independent reference for the program's own. It returns 0
// for a match. It also gives brackets and backslashes a meaning, so patterns passed here should
// keep to stars and question marks.
bool Fn(const char *pattern, const std::string &name) { return fnmatch(pattern, name.c_str(), FNM_CASEFOLD) == 0; }

TEST_F(FindTest, ChangeAllOnFreedoomMatchesTheRawLumpsAndUndoesWhole) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    std::string wad = ReadFile(FreedoomWad());
    std::string things = RawLump(wad, "E1M1", "THINGS"), lines = RawLump(wad, "E1M1", "LINEDEFS"),
                sides = RawLump(wad, "E1M1", "SIDEDEFS"), sectors = RawLump(wad, "E1M1", "SECTORS");
    ASSERT_FALSE(sides.empty());
    // The result is signed, so the stored 0xFFFF of a LineDef without a second side reads as -1.
    auto i16 = [](const std::string &s, size_t at) { return (int16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); };
    // The counts from the raw lumps: LineDefs with a side whose normal texture matches, Sectors whose floor
    // does, Things of a type; and the slots and records that already hold the new values.
    const char *wallpat = "ashwall*", *flatpat = "FLOOR?_2";
    // LineDefs and slots are counted apart because ChangeMatches reports LineDefs while the check
    // afterwards counts SideDefs. A LineDef with a match on both sides adds 1 to lineswith and 2
    // to slots.
    int lineswith = 0, slots = 0, metal = 0, floors = 0, ceil5 = 0, imps = 0, type2014 = 0;
    for (size_t l = 0; l + 14 <= lines.size(); l += 14) {
        bool any = false;
        for (size_t f : {10u, 12u}) {
            // A LineDef record is 14 bytes, with its two SideDef numbers at offsets 10 and 12. A
            // SideDef is 30 bytes, with the normal texture at offset 20.
            int sd = i16(lines, l + f);
            if (sd >= 0 && Fn(wallpat, Name8(sides.data() + 30 * sd + 20))) {
                any = true;
                slots++;
            }
        }
        lineswith += any;
    }
    for (size_t s = 0; s + 30 <= sides.size(); s += 30)
        metal += Name8(sides.data() + s + 20) == "METAL2";
    for (size_t s = 0; s + 26 <= sectors.size(); s += 26) {
        floors += Fn(flatpat, Name8(sectors.data() + s + 4));
        ceil5 += Name8(sectors.data() + s + 4) == "CEIL5_2";
    }
    for (size_t t = 0; t + 10 <= things.size(); t += 10) {
        imps += i16(things, t + 6) == 2015;
        type2014 += i16(things, t + 6) == 2014;
    }
    // Guards against an empty success: if the patterns matched nothing, the comparisons below
    // would hold without testing anything.
    ASSERT_GT(lineswith, 10);
    ASSERT_GT(floors, 10);
    ASSERT_GT(imps, 10);

    OpenMainWad(FreedoomWad());
    ReadLevelData(1, 1);
    MadeChanges = MadeMapChanges = FALSE;
    // Started after the load and after the change flags are cleared, so that undoing every step
    // leads back to the level as loaded.
    UndoStart();
    std::string loaded[5];
    // Copies the five arrays as raw bytes, so the final comparison covers every field, not just
    // the changed ones.
    auto level = [](std::string out[5]) {
        ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
        out[0].assign((const char *)Things, NumThings * sizeof(Thing));
        out[1].assign((const char *)LineDefs, NumLineDefs * sizeof(LineDef));
        out[2].assign((const char *)SideDefs, NumSideDefs * sizeof(SideDef));
        out[3].assign((const char *)Vertexes, NumVertexes * sizeof(Vertex));
        out[4].assign((const char *)Sectors, NumSectors * sizeof(Sector));
    };
    level(loaded);

    struct Change {
        FindQuery q;
        const char *name;
        int value;
        int found;
        // Reads the live arrays, so they have to be requested before it is called.
        std::function<int()> count; // of the new value, after the change
        int expected;
    } changes[] = {
        {{FindNormalTexture, 0, ""},
         "METAL2",
         0,
         lineswith,
         [] {
             int n = 0;
             for (int s = 0; s < NumSideDefs; s++)
                 n += Name8(SideDefs[s].tex3) == "METAL2";
             return n;
         },
         metal + slots},
        {{FindFloorTexture, 0, ""},
         "CEIL5_2",
         0,
         floors,
         [] {
             int n = 0;
             for (int s = 0; s < NumSectors; s++)
                 n += Name8(Sectors[s].floort) == "CEIL5_2";
             return n;
         },
         ceil5 + floors},
        {{FindThingType, 2015},
         "",
         2014,
         imps,
         [] {
             int n = 0;
             for (int t = 0; t < NumThings; t++)
                 n += Things[t].type == 2014;
             return n;
         },
         type2014 + imps},
    };
    // The patterns are char arrays and cannot be initialised from a pointer, so they are filled in
    // here. Both are eight characters long, which with the NUL makes exactly 9.
    snprintf(changes[0].q.pattern, 9, "%s", wallpat);
    snprintf(changes[1].q.pattern, 9, "%s", flatpat);
    for (Change &c : changes) {
        SCOPED_TRACE(c.name[0] ? c.name : "Thing type");
        EXPECT_EQ((int)FindMatches(c.q).size(), c.found);
        FindChangeTo to;
        snprintf(to.name, sizeof to.name, "%s", c.name);
        to.value = c.value;
        UndoSetStepName("change-all");
        EXPECT_EQ(ChangeMatches(c.q, to), c.found);
        ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjSector, 0);
        EXPECT_EQ(c.count(), c.expected);
        // Holds because no new value matches its own query: METAL2 does not fit ashwall*, CEIL5_2
        // does not fit FLOOR?_2, and 2014 is not 2015.
        EXPECT_TRUE(FindMatches(c.q).empty());
        ASSERT_TRUE(UndoCommit());
        EXPECT_STREQ(UndoName(), "change-all");
    }
    // Each change-all is one step; undoing the three gives the level as loaded.
    EXPECT_EQ(UndoSteps(), 3);
    while (Undo()) {
    }
    std::string now[5];
    level(now);
    for (int k = 0; k < 5; k++)
        EXPECT_TRUE(now[k] == loaded[k]) << "array " << k;
    // Undoing back to the loaded state must also clear the changed flag.
    EXPECT_FALSE(MadeChanges);
}

TEST_F(FindTest, RepeatLastFindGoesRoundTheMatchesOfItsMode) {
    TwoRooms().Load();
    VideoMode = 0;
    PlatSetEventScript("wait 1\n");
    InitGfx();
    char msg[64];
    int cur = -1;
    EXPECT_FALSE(RepeatLastFind(ObjThing, &cur, msg, sizeof msg));
    EXPECT_STREQ(msg, "No find made in this mode yet (F4)");
    // A find of angle 90 made through the dialog: the field menu's item 2, the number, then Esc at the
    // action menu; the find is kept for Repeat last find all the same.
    PlatSetEventScript("key 2\ntext 90\nkey Enter\nkey Esc\n");
    SelPtr sel = nullptr;
    FindChange(ObjThing, &sel, &cur, msg, sizeof msg);
    EXPECT_EQ(sel, nullptr);
    EXPECT_EQ(cur, -1);
    int seen[3];
    // The search goes on from cur: -1 leads to Thing 0, then Thing 1 is passed over because its
    // angle is 0, then Thing 2, and the third call wraps round to 0.
    for (int &n : seen) {
        ASSERT_TRUE(RepeatLastFind(ObjThing, &cur, msg, sizeof msg));
        n = cur;
    }
    EXPECT_EQ(std::vector<int>(seen, seen + 3), (std::vector<int>{0, 2, 0}));
    EXPECT_STREQ(msg, "Found Thing #0");
    EXPECT_FALSE(RepeatLastFind(ObjSector, &cur, msg, sizeof msg)) << "each mode has its own last find";
}

// ---- The dialog in the editor
// ------------------------------------------------------------------------------

struct FindEditorTest : FindTest {
    ScratchDir dir;
    // Sets up the textures and the two-room level, plays the script through the real editor loop
    // and leaves the level in memory for the test to inspect.
    void Run(const std::string &script) {
        ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadWTextureNames();
        ReadFTextureNames();
        VideoMode = 0;
        InitGfx();
        CheckMouseDriver();
        TwoRooms().Load();
        Level = FindMasterDir(MasterDir, "E1M1");
        // The map bounds are set by hand to span both rooms.
        MapMinX = MapMinY = 0;
        MapMaxX = 384;
        MapMaxY = 128;
        InfoShown = TRUE;
        std::string paced;
        size_t at = 0;
        while (at < script.size()) {
            size_t end = script.find('\n', at);
            std::string line = script.substr(at, end - at);
            at = end == std::string::npos ? script.size() : end + 1;
            // Puts a pause between the script lines but none after the last: "key s\nkey F4"
            // becomes "key s\nwait 3\nkey F4\n".
            paced += line + (at < script.size() ? "\nwait 3\n" : "\n");
        }
        PlatSetEventScript(paced.c_str());
        try {
            EditorLoop(1, 1);
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << "editor ended with: " << e.message;
        }
        // An editor that left early, or a dialog that took fewer keys than planned, would leave
        // lines unread, and the checks after it would then mean little.
        EXPECT_EQ(PlatScriptLinesLeft(), 0);
        ForgetWTextureNames();
        ForgetFTextureNames();
    }
};

TEST_F(FindEditorTest, FindSelectsTheMatchesForTheNextCommand) {
    // Sectors mode; F4, Floor height (item 3), 16, Select them all; Del deletes the selection (Expert: no
    // question), so only Sector 1 goes. Q then asks for a file name: Esc, and Esc again leaves with "y".
    Run("mouse 600 400\nkey s\nkey F4\nkey 3\ntext 16\nkey Enter\nkey 1\nkey Del\nkey q\nkey Esc\nkey "
        "Esc\nkey y");
    EXPECT_EQ(NumSectors, 1);
    // Sector 1 had its floor at 16, so a floor of 0 shows that the right one survived.
    EXPECT_EQ(Sectors[0].floorh, 0);
}

TEST_F(FindEditorTest, ChangeAllIsOneStepThatCtrlZTakesBack) {
    // Sectors mode; Search menu, Find/Change (F), Light level (item 5), 160, change them all (item 3) to 99;
    // then the Things' angle 90 (two of them) to 45; Ctrl-Z takes back the Things' change alone.
    Run("mouse 600 400\nkey s\nkey alt+s\nkey f\nkey 5\ntext 160\nkey Enter\nkey 3\ntext 99\nkey Enter\n"
        "key t\nkey F4\nkey 2\ntext 90\nkey Enter\nkey 3\ntext 45\nkey Enter\nkey ctrl+z\nkey Esc\n"
        "key y");
    // The light change came first and must outlast the single Ctrl-Z, which takes back only the
    // newest step.
    EXPECT_EQ(Sectors[0].light, 99);
    EXPECT_EQ(Sectors[1].light, 200);
    EXPECT_EQ(Things[0].angle, 90);
    EXPECT_EQ(Things[2].angle, 90);
}

TEST_F(FindEditorTest, TheInformationBarReportsTheFindAndTheUndo) {
    struct Case {
        const char *keys;
        const char *report;
    } cases[] = {
        {"key F4\nkey 1\ntext 3004\nkey Enter\nkey 1", "2 Things found and selected"},
        {"key F4\nkey 1\ntext 5\nkey Enter", "No Things found"},
        {"key F4\nkey 1\ntext 3004\nkey Enter\nkey 2", "2 Things found: #1 is the first"},
        // A pattern typed into the texture box: either wall texture slot of either side.
        {"key l\nkey F4\nkey 7\ntext big*\nkey Enter\nkey 1", "2 LineDefs found and selected"},
        {"key F4\nkey 2\ntext 90\nkey Enter\nkey 3\ntext 45\nkey Enter\nkey ctrl+z",
         "Undone: change of angle in 2 Things"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.report);
        // The fixture's constructor runs once for the whole test, so each further session has to
        // clear the globals itself.
        Reset();
        // Q then leaves at once (nothing to save), and the report is still on the screen.
        ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadWTextureNames();
        ReadFTextureNames();
        VideoMode = 0;
        InitGfx();
        CheckMouseDriver();
        TwoRooms().Load();
        Level = FindMasterDir(MasterDir, "E1M1");
        std::string script = "mouse 600 400\nwait 3\n";
        // Splits the keys at line ends and adds a pause after each one, the last included, so the
        // report is drawn before Q is pressed.
        for (const char *p = c.keys; *p;) {
            const char *e = strchr(p, '\n');
            std::string line = e ? std::string(p, e - p) : std::string(p);
            script += line + "\nwait 3\n";
            p = e ? e + 1 : p + strlen(p);
        }
        PlatSetEventScript((script + "key q\n").c_str());
        try {
            EditorLoop(1, 1);
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << "editor ended with: " << e.message;
        }
        EXPECT_EQ(PlatScriptLinesLeft(), 0);
        // Looks for the text at the bottom of the screen, which still holds the last picture after
        // the editor loop has returned.
        EXPECT_TRUE(TextShown(5, ScrMaxY - 8, c.report, 0));
        UndoStop();
        ForgetWTextureNames();
        ForgetFTextureNames();
    }
}

} // namespace
