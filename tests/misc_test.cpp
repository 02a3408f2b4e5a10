// The standard-object, miscellaneous-operations and preferences menus, driven by scripted keys on the
// headless screen over small hand-built levels; each level is checked with the level invariant afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "editobj.h"
#include "fixtures.h"
#include "gfx.h"
#include "levelcheck.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "memory.h"
#include "mouse.h"
#include "nodecheck.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

// A level under construction whose walls are WOODWL unless told otherwise.
struct Level : MemLevel {
    // A one-sided wall, or with a left Sector a two-sided LineDef between right and left.
    int Line(int x0, int y0, int x1, int y1, int right, int left = -1, const char *tex = "WOODWL") {
        return left >= 0 ? Border(x0, y0, x1, y1, right, left) : Wall(x0, y0, x1, y1, right, tex);
    }
    void Room(int x0, int y0, int x1, int y1, int sector) { MemLevel::Room(x0, y0, x1, y1, sector, "WOODWL"); }
};

// Three Sectors in a row: 0 (0..128), 1 (128..192), 2 (192..320), joined by two borders.
Level Row() {
    Level lv;
    int a = lv.Sec(0, 128), m = lv.Sec(8, 128), b = lv.Sec(16, 128);
    lv.Line(0, 0, 0, 128, a);
    lv.Line(0, 128, 128, 128, a);
    lv.Line(128, 0, 0, 0, a);
    lv.Line(128, 128, 128, 0, a, m);
    lv.Line(128, 128, 192, 128, m);
    lv.Line(192, 0, 128, 0, m);
    lv.Line(192, 0, 192, 128, b, m);
    lv.Line(192, 128, 320, 128, b);
    lv.Line(320, 128, 320, 0, b);
    lv.Line(320, 0, 192, 0, b);
    return lv;
}

SelPtr List(std::initializer_list<int> nums) {
    std::vector<int> v(nums);
    SelPtr list = nullptr;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        SelectObject(&list, *it);
    return list;
}

std::vector<uint8_t> LevelBytes() {
    std::vector<uint8_t> b;
    auto add = [&](const void *p, size_t n) {
        b.insert(b.end(), (const uint8_t *)p, (const uint8_t *)p + n);
        b.push_back(0xEE);
    };
    ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
    add(Things, NumThings * sizeof(Thing));
    add(Vertexes, NumVertexes * sizeof(Vertex));
    add(LineDefs, NumLineDefs * sizeof(LineDef));
    add(SideDefs, NumSideDefs * sizeof(SideDef));
    add(Sectors, NumSectors * sizeof(Sector));
    return b;
}

struct Misc : ::testing::Test {
    ScratchDir dir;
    Misc() {
        UseHeadlessScreen();
        Reset();
    }
    ~Misc() override { Reset(); }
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
        DefaultLowerTexture = "WOODWL";
        DefaultFloorTexture = "FLOOR03";
        DefaultCeilingTexture = "FLOOR03";
        DefaultFloorHeight = 0;
        DefaultCeilingHeight = 512;
    }
    // The fixture main WAD with one more wall texture, of an 8-character name; its name lists are read.
    void OpenWad() {
        WadBuilder w = fixtures::MainWad();
        for (auto &lump : w.lumps)
            if (lump.name == "TEXTURE1")
                lump.data = fixtures::TextureLump({{"GRSTNPB", 64, 128, {{0, 0, 0}}},
                                                   {"SANDSQ2", 64, 64, {{1, 0, 0}}},
                                                   {"SKULLSB1", 64, 64, {{1, 0, 0}}}});
        ASSERT_TRUE(w.Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadWTextureNames();
        ReadFTextureNames();
    }
    void Keys(const std::string &script) {
        PlatSetEventScript(script.empty() ? nullptr : (script + "\n").c_str());
        VideoMode = 0;
        InitGfx();
    }
    void Done() {
        EXPECT_EQ(PlatScriptLinesLeft(), 0);
        EXPECT_EQ(CheckLevelInvariant(), "");
    }
    // Runs the menu of the mode on the listed objects with the keys (the menu choice first).
    void RunMenu(int mode, std::initializer_list<int> selected, const std::string &keys) {
        Keys(keys);
        SelPtr list = List(selected);
        MiscOperations(-1, -1, mode, &list);
        ForgetSelection(&list);
    }
    // Whether the last notice (one line) on the screen says this.
    bool Notice(const std::string &text) {
        int w = std::max(30, (int)text.size());
        return TextShown((ScrMaxX - w * 8 - 22) / 2 + 10, (ScrMaxY - 43) / 2 + 8, text.c_str(), 15);
    }
};

// ---- Standard objects -------------------------------------------------------------------------------------

TEST_F(Misc, RectangleOutsideEverySectorIsAClosedRoom) {
    Level lv;
    lv.Room(1000, 1000, 1100, 1100, lv.Sec(0, 128));
    lv.Load();
    Keys("text 1\nkey Enter\nkey Enter");
    InsertStandardObject(-1, -1, 100, 100);
    ASSERT_EQ(NumVertexes, 8);
    std::vector<std::pair<int, int>> corners;
    for (int n = 4; n < 8; n++)
        corners.push_back({Vertexes[n].x, Vertexes[n].y});
    EXPECT_EQ(corners, (std::vector<std::pair<int, int>>{{-32, 32}, {224, 32}, {224, 160}, {-32, 160}}));
    ASSERT_EQ(NumSectors, 2);
    EXPECT_EQ(Sectors[1].floorh, 0);
    EXPECT_EQ(Sectors[1].ceilh, 512);
    ASSERT_EQ(NumLineDefs, 8);
    // Clockwise: L1 from V2 to V1, ..., L4 from V1 to V4; each first side in the new Sector.
    int expect[4][2] = {{5, 4}, {6, 5}, {7, 6}, {4, 7}};
    for (int k = 0; k < 4; k++) {
        const LineDef &ld = LineDefs[4 + k];
        EXPECT_EQ(ld.start, expect[k][0]) << k;
        EXPECT_EQ(ld.end, expect[k][1]) << k;
        EXPECT_EQ(ld.flags, 1);
        ASSERT_GE(ld.sidedef1, 0);
        EXPECT_EQ(ld.sidedef2, -1);
        EXPECT_EQ(SideDefs[ld.sidedef1].sector, 1);
        EXPECT_EQ(std::string(SideDefs[ld.sidedef1].tex3, 7), "GRSTNPB");
    }
    // The new room is a Sector that picking finds.
    EXPECT_EQ(GetCurObject(ObjSector, 100, 100, 100, 100), 1);
    EXPECT_TRUE(MadeMapChanges);
    Done();
}

TEST_F(Misc, RectangleInsideASectorIsAColumnOfThatSector) {
    Level lv;
    for (int n = 0; n < 5; n++)
        lv.Room(2000 + 200 * n, 2000, 2100 + 200 * n, 2100, lv.Sec(0, 128));
    int five = lv.Sec(0, 128);
    lv.Room(-512, -512, 512, 512, five);
    lv.Load();
    Keys("text 1\nkey Enter\nkey Enter");
    InsertStandardObject(-1, -1, 100, 100);
    EXPECT_EQ(NumSectors, 6);
    int first = NumLineDefs - 4, v1 = NumVertexes - 4;
    for (int k = 0; k < 4; k++) {
        const LineDef &ld = LineDefs[first + k];
        EXPECT_EQ(ld.start, v1 + k);
        EXPECT_EQ(ld.end, v1 + (k + 1) % 4);
        EXPECT_EQ(SideDefs[ld.sidedef1].sector, five);
    }
    // Solid: the point inside the column is in no Sector now.
    EXPECT_EQ(GetCurObject(ObjSector, 100, 100, 100, 100), -1);
    EXPECT_EQ(GetCurObject(ObjSector, 400, 100, 400, 100), five);
    Done();
}

TEST_F(Misc, StandardObjectSizesAreRaisedToTheirMinimum) {
    struct Case {
        const char *keys;
        int vertices;
        int width; // of the first side, V1 to V2, when a rectangle
    } cases[] = {
        {"text 1\ntext 3\nkey Enter\ntext 3\nkey Enter", 4, 8},
        {"text 2\ntext 2\nkey Enter\nkey Enter", 3, -1},
        {"text 2\nkey Enter\nkey Enter", 8, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Reset();
        Level lv;
        lv.Room(1000, 1000, 1100, 1100, lv.Sec(0, 128));
        lv.Load();
        Keys(c.keys);
        InsertStandardObject(-1, -1, 96, 96);
        EXPECT_EQ(NumVertexes, 4 + c.vertices);
        EXPECT_EQ(NumLineDefs, 4 + c.vertices);
        if (c.width > 0) {
            EXPECT_EQ(Vertexes[5].x - Vertexes[4].x, c.width);
            EXPECT_EQ(Vertexes[6].y - Vertexes[5].y, 8);
        }
        Done();
    }
}

TEST_F(Misc, StandardObjectMenuItemsThatBuildNothing) {
    struct Case {
        const char *keys;
    } cases[] = {{"text 6"}, {"text 5"}, {"text 3\nkey Esc"}, {"text 4\nkey Esc"}, {"key Esc"}, {"text 1\nkey Esc"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Reset();
        Level lv;
        lv.Room(0, 0, 512, 512, lv.Sec(0, 128));
        lv.Load();
        Keys(c.keys);
        std::vector<uint8_t> before = LevelBytes();
        InsertStandardObject(-1, -1, 100, 100);
        EXPECT_EQ(LevelBytes(), before);
        EXPECT_FALSE(MadeChanges);
        Done();
    }
}

// ---- Miscellaneous operations ---------------------------------------------------------------------------

TEST_F(Misc, RefusalsForTheSelection) {
    struct Case {
        int mode;
        std::initializer_list<int> selected;
        const char *keys;
        const char *notice;
    } cases[] = {
        {ObjThing, {0}, "text 2\nkey Esc", "You must select more than one Thing"},
        {ObjVertex, {0}, "text 2\nkey Esc", "You must select more than one Vertex"},
        {ObjLineDef, {}, "text 3\nkey Esc", "You must select at least one LineDef"},
        {ObjVertex, {0, 1, 2}, "text 5\nkey Esc", "You must select exactly two Vertices"},
        {ObjLineDef, {0}, "text 4\nkey Esc", "You must select exactly two LineDefs"},
        {ObjSector, {0, 1}, "text 3\nkey Esc", "You must select exactly one Sector"},
        {ObjSector, {0, 1}, "text 4\nkey Esc", "You must select exactly one Sector"},
        {ObjSector, {0, 1}, "text 5\nkey Esc", "You must select three or more Sectors"},
        {ObjSector, {0, 2}, "text 6\nkey Esc", "You must select three or more Sectors"},
        {ObjLineDef, {3}, "text 7\ntext n", nullptr},
        {ObjSector, {}, "key Esc", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Reset();
        Level lv = Row();
        lv.t.push_back({64, 64, 90, 1, 7});
        lv.Load();
        std::vector<uint8_t> before = LevelBytes();
        RunMenu(c.mode, c.selected, c.keys);
        if (c.notice) {
            EXPECT_TRUE(Notice(c.notice));
        }
        EXPECT_EQ(LevelBytes(), before);
        Done();
    }
}

TEST_F(Misc, FirstFreeTagNeedsNoSelection) {
    Level lv = Row();
    lv.sec[1].tag = 1;
    lv.l[0].tag = 2;
    lv.Load();
    for (int mode : {ObjThing, ObjVertex, ObjLineDef, ObjSector}) {
        PlatReset();
        ResetGfx();
        RunMenu(mode, {}, "text 1\nkey Esc");
        EXPECT_TRUE(Notice("First free tag number: 3"));
        Done();
    }
}

TEST_F(Misc, RotateAndScaleFromTheMenu) {
    // One LineDef is enough; rotated a quarter turn about its middle and doubled.
    Level lv = Row();
    lv.Load();
    RunMenu(ObjLineDef, {1}, "text 2\ntext 90\nkey Enter\ntext 200\nkey Enter");
    const LineDef &ld = LineDefs[1];
    EXPECT_EQ(Vertexes[ld.start].x, 64);
    EXPECT_EQ(Vertexes[ld.start].y, 0);
    EXPECT_EQ(Vertexes[ld.end].x, 64);
    EXPECT_EQ(Vertexes[ld.end].y, 256);
    Done();

    // Two Things: allowed; 0 degrees and 100 % still run and change nothing.
    Reset();
    Level things;
    things.t.push_back({0, 0, 0, 1, 7});
    things.t.push_back({64, 0, 0, 2, 7});
    things.Load();
    RunMenu(ObjThing, {0, 1}, "text 2\nkey Enter\nkey Enter");
    EXPECT_TRUE(MadeChanges); // the operation ran
    EXPECT_EQ(Things[1].xpos, 64);
    EXPECT_EQ(PlatScriptLinesLeft(), 0);
}

TEST_F(Misc, VertexOperations) {
    // Merge: the top-left corner of the west room into the bottom-left one.
    Level lv = Row();
    lv.Load();
    RunMenu(ObjVertex, {0, 1}, "text 4");
    EXPECT_EQ(NumVertexes, 7);
    EXPECT_EQ(NumLineDefs, 9);
    Done();

    // Split the west room between two opposite corners.
    Reset();
    lv.Load();
    RunMenu(ObjVertex, {lv.V(0, 0), lv.V(128, 128)}, "text 5");
    EXPECT_EQ(NumSectors, 4);
    EXPECT_EQ(NumLineDefs, 11);
    Done();

    // Join the two walls at (64, 128) into one.
    Reset();
    Level chain;
    int s = chain.Sec(0, 128);
    chain.Line(0, 0, 0, 128, s);
    chain.Line(0, 128, 64, 128, s);
    chain.Line(64, 128, 128, 128, s);
    chain.Line(128, 128, 0, 0, s);
    chain.Load();
    RunMenu(ObjVertex, {chain.V(64, 128)}, "text 3");
    EXPECT_EQ(NumVertexes, 3);
    EXPECT_EQ(NumLineDefs, 3);
    Done();
}

TEST_F(Misc, LineDefOperations) {
    Level lv = Row();
    lv.Load();
    // Split: the north wall of the west room gets a Vertex at (64, 128).
    RunMenu(ObjLineDef, {1}, "text 3");
    EXPECT_EQ(NumLineDefs, 11);
    EXPECT_EQ(Vertexes[NumVertexes - 1].x, 64);
    Done();

    // Split the middle Sector between its north and south walls.
    Reset();
    lv.Load();
    RunMenu(ObjLineDef, {4, 5}, "text 4");
    EXPECT_EQ(NumSectors, 4);
    Done();

    // Join the west and middle Sectors.
    Reset();
    lv.Load();
    RunMenu(ObjLineDef, {3}, "text 5");
    EXPECT_EQ(NumSectors, 2);
    EXPECT_EQ(NumLineDefs, 9);
    Done();

    // Flip and swap.
    for (auto [keys, expert, swapped] : {std::tuple{"text 6", FALSE, true}, std::tuple{"text 7\ntext y", FALSE, true},
                                         std::tuple{"text 7", TRUE, true}}) {
        SCOPED_TRACE(keys);
        Reset();
        lv.Load();
        Expert = expert;
        int before = LineDefs[3].sidedef1;
        RunMenu(ObjLineDef, {3}, keys);
        EXPECT_EQ(LineDefs[3].sidedef2 == before, swapped);
        EXPECT_EQ(LineDefs[3].start == lv.V(128, 128), std::string(keys) != "text 6");
        Done();
    }
}

TEST_F(Misc, AlignmentItemsRunOnlyTheirOwnAlignment) {
    OpenWad();
    // Three walls along y = 0 of a room with a lower neighbour ceiling through the middle one.
    Level lv;
    int s = lv.Sec(0, 128);
    lv.Line(0, 0, 64, 0, s);
    lv.Line(64, 0, 164, 0, s);
    lv.Line(164, 0, 214, 0, s);
    lv.Line(214, 0, 0, -64, s);
    lv.Load();
    for (int n = 0; n < 3; n++) {
        SideDefs[n].xoff = 5;
        SideDefs[n].yoff = 7;
    }
    // The first selected LineDef is the last in the list.
    RunMenu(ObjLineDef, {2, 1, 0}, "text 8");
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(SideDefs[n].yoff, 0);
        EXPECT_EQ(SideDefs[n].xoff, 5);
    }
    Done();
    for (int n = 0; n < 3; n++)
        SideDefs[n].yoff = 7;
    PlatReset();
    ResetGfx();
    RunMenu(ObjLineDef, {2, 1, 0}, "text 9\ntext 1");
    std::vector<int> xoff, yoff;
    for (int n = 0; n < 3; n++) {
        xoff.push_back(SideDefs[n].xoff);
        yoff.push_back(SideDefs[n].yoff);
    }
    EXPECT_EQ(xoff, (std::vector<int>{0, 64, 36}));
    EXPECT_EQ(yoff, (std::vector<int>{7, 7, 7}));
    Done();
}

TEST_F(Misc, SectorOperations) {
    Level lv = Row();
    lv.Load();
    RunMenu(ObjSector, {1}, "text 3");
    EXPECT_EQ(LineDefs[3].type, 1);
    EXPECT_EQ(Sectors[1].ceilh, 8);
    Done();

    Reset();
    lv.Load();
    RunMenu(ObjSector, {1}, "text 4");
    EXPECT_EQ(LineDefs[3].type, 62);
    EXPECT_EQ(Sectors[1].tag, 1);
    Done();

    // Floors 0, 8, 16 listed 0, 2, 1: the last listed (1, at 8) and the first (0, at 0) set the ends.
    Reset();
    lv.Load();
    RunMenu(ObjSector, {0, 2, 1}, "text 5");
    EXPECT_EQ(Sectors[0].floorh, 0);
    EXPECT_EQ(Sectors[2].floorh, 4);
    EXPECT_EQ(Sectors[1].floorh, 8);
    Done();

    Reset();
    lv.Load();
    RunMenu(ObjSector, {0, 1, 2}, "text 6");
    EXPECT_EQ(Sectors[1].ceilh, 128);
    Done();
}

// ---- Preferences
// -------------------------------------------------------------------------------------------

TEST_F(Misc, PreferencesChangeTheDefaults) {
    OpenWad();
    struct Case {
        const char *keys;
        const char *const *setting;
        const char *value;
    } cases[] = {
        {"text 1\ntext SKULLSB1\nkey Enter", &DefaultWallTexture, "SKULLSB1"},
        {"text 1\ntext SANDSQ2\nkey Enter", &DefaultWallTexture, "SANDSQ2"}, // 7 characters after 8
        {"text 2\ntext WOODWL\nkey Enter", &DefaultUpperTexture, "WOODWL"},
        {"text 3\ntext GRSTNPB\nkey Enter", &DefaultLowerTexture, "GRSTNPB"},
        {"text 4\ntext FLOOR04\nkey Enter", &DefaultFloorTexture, "FLOOR04"},
        {"text 5\ntext FLTWAWA1\nkey Enter", &DefaultCeilingTexture, "FLTWAWA1"},
        {"text 3\ntext SAND\nkey Esc", &DefaultLowerTexture, "GRSTNPB"}, // cancelled: as it was
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        PlatReset();
        ResetGfx();
        Keys(c.keys);
        Preferences(-1, -1);
        EXPECT_STREQ(*c.setting, c.value);
        EXPECT_EQ(PlatScriptLinesLeft(), 0);
    }
    struct Height {
        const char *keys;
        int floorh, ceilh;
    } heights[] = {
        {"text 6\ntext -64\nkey Enter", -64, 512},
        {"text 7\ntext 200\nkey Enter", -64, 200},
        {"text 7\ntext 600\nkey Enter\nkey Esc", -64, 200}, // out of range, then cancelled
        {"key Esc", -64, 200},
    };
    for (const Height &h : heights) {
        SCOPED_TRACE(h.keys);
        PlatReset();
        ResetGfx();
        Keys(h.keys);
        Preferences(-1, -1);
        EXPECT_EQ(DefaultFloorHeight, h.floorh);
        EXPECT_EQ(DefaultCeilingHeight, h.ceilh);
        EXPECT_EQ(PlatScriptLinesLeft(), 0);
    }
    // The menu shows the values in force: centred at (110, 200), items from 24 pixels down, the first
    // one highlighted.
    PlatReset();
    ResetGfx();
    Keys("key Esc");
    Preferences(-1, -1);
    EXPECT_TRUE(TextShown(136, 224, "- Change default wall texture    (Current: SANDSQ2)", 15));
    EXPECT_TRUE(TextShown(136, 244, "- Change default \"lower\" texture (Current: GRSTNPB)", 0));
    EXPECT_TRUE(TextShown(136, 274, "- Change default floor height    (Current: -64)", 0));
    EXPECT_TRUE(TextShown(136, 284, "- Change default ceiling height  (Current: 200)", 0));
}

// ---- End to end -------------------------------------------------------------------------------------------

// Runs the program's editor on E1M1 of freedoom1.wad with the keys of script (which save the level) and
// gives the level before and after; the saved level must pass the node checker.
void EditFreedoomE1M1(const std::string &script, nodecheck::LevelData *before, nodecheck::LevelData *after) {
    WriteFile("events.txt", script);
    RunResult r = RunVor(std::string("-w ") + FreedoomWad() + " -e", "edit 1 1\nquit\n",
                         "VOR_VIDEO=headless VOR_EVENTS=events.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<nodecheck::LevelData> levels, original;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels("E1M1.WAD", &levels, &err)) << err << r.out;
    ASSERT_TRUE(nodecheck::ReadLevels(FreedoomWad(), &original, &err)) << err;
    ASSERT_EQ(levels.size(), 1u);
    nodecheck::Report rep = nodecheck::Check(levels[0]);
    EXPECT_EQ(rep.faults, 0) << (rep.messages.empty() ? "" : rep.messages[0]);
    *before = original[0];
    *after = levels[0];
}

TEST(MiscProgram, OneOperationPerMenuOnFreedoomSavesAPlayableLevel) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    ScratchDir dir;
    // LineDefs: "N" makes LineDef 0 current, F8 3 splits it, then (current again) F8 6 flips it. Things and
    // Vertices: the free tag notice. Sectors: distributing one Sector is refused. F2 saves (expert mode
    // rebuilds the nodes without asking).
    std::string script = "key l\nwait 3\nkey n\nwait 3\nkey F8\nkey 3\nwait 3\n"
                         "key n\nwait 3\nkey F8\nkey 6\nwait 3\n"
                         "key t\nwait 3\nkey F8\nkey 1\nkey Esc\nwait 3\n"
                         "key v\nwait 3\nkey F8\nkey 1\nkey Esc\nwait 3\n"
                         "key s\nwait 3\nkey n\nwait 3\nkey F8\nkey 5\nkey Esc\nwait 3\n"
                         "key F2\nwait 3\nkey Enter\nwait 3\nkey Esc\n";
    nodecheck::LevelData before, after;
    ASSERT_NO_FATAL_FAILURE(EditFreedoomE1M1(script, &before, &after));
    ASSERT_EQ(after.lines.size(), before.lines.size() + 1);
    // Which LineDefs "N" made current depends on where the pointer rests, so they are found by their
    // change: the split one now ends at the new last LineDef's start, which is its old end's half-way point
    // snapped to the grid of 8, and the flipped one (the same or another) runs the other way round.
    auto at = [](const nodecheck::LevelData &lv, int v) { return std::pair{lv.vertexes[v].x, lv.vertexes[v].y}; };
    const nodecheck::Line &half = after.lines.back();
    auto mid = at(after, half.v1), far = at(after, half.v2);
    int split = 0, flipped = 0, changed = 0;
    for (size_t i = 0; i < before.lines.size(); i++) {
        auto b1 = at(before, before.lines[i].v1), b2 = at(before, before.lines[i].v2);
        auto a1 = at(after, after.lines[i].v1), a2 = at(after, after.lines[i].v2);
        if (a1 == b1 && a2 == b2)
            continue;
        changed++;
        bool halved = b2 == far && ((a1 == b1 && a2 == mid) || (a1 == mid && a2 == b1));
        if (halved) {
            split++;
            EXPECT_EQ(mid.first, ((b1.first + b2.first) / 2) & ~7);
            EXPECT_EQ(mid.second, ((b1.second + b2.second) / 2) & ~7);
        }
        if ((a1 == b2 && a2 == b1) || (halved && a1 == mid)) {
            flipped++;
            EXPECT_EQ(after.lines[i].side1, before.lines[i].side2);
        }
    }
    EXPECT_EQ(split, 1);
    EXPECT_EQ(flipped, 1);
    EXPECT_LE(changed, 2);
    EXPECT_EQ(after.numsectors, before.numsectors);
}

// Whether every Sector's sides close up: at each Vertex as many of its sides start as end.
bool SectorsClosed(const nodecheck::LevelData &lv) {
    std::map<std::pair<int, int>, int> balance;
    for (const nodecheck::Line &l : lv.lines) {
        if (l.side1 >= 0) {
            balance[{lv.sidesector[l.side1], l.v1}]++;
            balance[{lv.sidesector[l.side1], l.v2}]--;
        }
        if (l.side2 >= 0) {
            balance[{lv.sidesector[l.side2], l.v2}]++;
            balance[{lv.sidesector[l.side2], l.v1}]--;
        }
    }
    for (const auto &[where, n] : balance)
        if (n != 0)
            return false;
    return true;
}

TEST(MiscProgram, VertexAndSectorOperationsAndAPolygonSaveASoundLevel) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    ScratchDir dir;
    // Vertices: Sector 34 of E1M1 is cut between its corners 209 (528, 1088) and 205 (560, 960), selected
    // with J and M. Sectors: Sector 25 becomes a lift. Then, with the pointer on the right, which after the
    // jump to Sector 25 is east of the map, F9 inserts an octagon (the default 8 sides, radius 128).
    std::string script = "key v\nwait 3\nkey j\ntext 209\nkey Enter\nwait 3\nkey m\nwait 2\n"
                         "key j\ntext 205\nkey Enter\nwait 3\nkey m\nwait 2\nkey F8\nkey 5\nwait 3\n"
                         "key s\nwait 3\nkey j\ntext 25\nkey Enter\nwait 3\nkey F8\nkey 4\nwait 3\n"
                         "mouse 600 300\nwait 3\nkey F9\nwait 2\nkey 2\nwait 2\nkey Enter\nkey Enter\nwait 3\n"
                         "key F2\nwait 3\nkey Enter\nwait 10\nkey Esc\n";
    nodecheck::LevelData before, after;
    ASSERT_NO_FATAL_FAILURE(EditFreedoomE1M1(script, &before, &after));
    EXPECT_TRUE(SectorsClosed(before));
    EXPECT_TRUE(SectorsClosed(after));
    // The cut, then the eight sides of the octagon, each in the new room's Sector.
    ASSERT_EQ(after.lines.size(), before.lines.size() + 9);
    ASSERT_EQ(after.numsectors, before.numsectors + 2);
    const nodecheck::Line &cut = after.lines[before.lines.size()];
    EXPECT_EQ(after.vertexes[cut.v1].x, 560);
    EXPECT_EQ(after.vertexes[cut.v1].y, 960);
    EXPECT_EQ(after.vertexes[cut.v2].x, 528);
    EXPECT_EQ(after.vertexes[cut.v2].y, 1088);
    EXPECT_EQ(cut.flags, 4);
    EXPECT_EQ(after.sidesector[cut.side1], 34);
    EXPECT_EQ(after.sidesector[cut.side2], before.numsectors);
    // Clockwise (a negative signed area, y growing upwards), so that the room is on the right of its walls.
    int64_t area2 = 0;
    for (size_t n = before.lines.size() + 1; n < after.lines.size(); n++) {
        const nodecheck::Line &l = after.lines[n];
        EXPECT_EQ(l.side2, -1);
        EXPECT_EQ(after.sidesector[l.side1], before.numsectors + 1);
        area2 += (int64_t)after.vertexes[l.v1].x * after.vertexes[l.v2].y -
                 (int64_t)after.vertexes[l.v2].x * after.vertexes[l.v1].y;
    }
    EXPECT_LT(area2, 0);
    // The lift's two borders, to Sectors 26 and 54, trigger it with a tag that no LineDef had before.
    std::set<int> tags;
    for (const nodecheck::Line &l : before.lines)
        tags.insert(l.tag);
    int lifttag = -1;
    for (int n : {163, 345}) {
        const nodecheck::Line &l = after.lines[n];
        EXPECT_TRUE(l.type == 62 || l.type == 88) << n;
        EXPECT_EQ(l.tag, lifttag < 0 ? l.tag : lifttag);
        lifttag = l.tag;
    }
    EXPECT_GT(lifttag, 0);
    EXPECT_EQ(tags.count(lifttag), 0u);
}

} // namespace
