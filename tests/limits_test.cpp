// The 16-bit object limits: every operation that adds objects refuses, changing nothing, when a kind would
// pass 32767; the node builder stops before a split Vertex or a Seg passes it and the saver then offers the
// old node data; the loader refuses a level that uses more Vertices than that. The levels are generated
// near the limit: a small working part and filler in a corner of the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "edit.h"
#include "fixtures.h"
#include "gfx.h"
#include "levelcheck.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "memory.h"
#include "mouse.h"
#include "nodes.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

// Counts of each kind for PadLevel; -1 leaves a kind as it is.
struct Counts {
    int things = -1, linedefs = -1, sidedefs = -1, vertexes = -1, sectors = -1;
};

template <class T, class Make> void GrowTo(T *&array, int &count, int to, Make make) {
    if (to <= count)
        return;
    array = (T *)(array ? ResizeFarMemory(array, (uint32_t)to * sizeof(T)) : GetFarMemory((uint32_t)to * sizeof(T)));
    for (int k = count; k < to; k++)
        array[k] = make(k);
    count = to;
}

// Fills the level in the globals up to the counts with filler south-west of (-8000, -8000), far from the
// working part: LineDefs without sides along a grid of Vertices (no two of them superimposed), Vertices
// of no LineDef, SideDefs and Sectors copied from SideDef 0 and Sector 0, Things. The map bounds stay.
void PadLevel(const Counts &c) {
    ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
    if (c.linedefs > NumLineDefs) {
        const int width = 128, extra = c.linedefs - NumLineDefs, rows = extra / (2 * width - 1) + 2;
        const int base = NumVertexes;
        GrowTo(Vertexes, NumVertexes, base + width * rows, [&](int k) {
            int i = (k - base) % width, j = (k - base) / width;
            return Vertex{(int16_t)(-8000 - 8 * i), (int16_t)(-8000 - 8 * j)};
        });
        const int first = NumLineDefs;
        GrowTo(LineDefs, NumLineDefs, c.linedefs, [&](int k) {
            // Along each row, then down each column: edge e of the grid.
            int e = k - first, a, b;
            if (e < (width - 1) * rows) {
                a = base + (e / (width - 1)) * width + e % (width - 1);
                b = a + 1;
            } else {
                a = base + (e - (width - 1) * rows);
                b = a + width;
            }
            return LineDef{(int16_t)a, (int16_t)b, 1, 0, 0, -1, -1};
        });
    }
    if (c.vertexes >= 0)
        GrowTo(Vertexes, NumVertexes, c.vertexes, [](int k) {
            return Vertex{(int16_t)(8000 + 8 * (k % 512)), (int16_t)(-8000 - 8 * (k / 512))};
        });
    const SideDef side = SideDefs[0];
    GrowTo(SideDefs, NumSideDefs, c.sidedefs, [&](int) { return side; });
    const Sector sector = Sectors[0];
    GrowTo(Sectors, NumSectors, c.sectors, [&](int) { return sector; });
    GrowTo(Things, NumThings, c.things, [](int) { return Thing{-8000, 8000, 0, 2014, 7}; });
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

std::vector<int> Nums(SelPtr list) {
    std::vector<int> v;
    for (; list; list = list->next)
        v.push_back(list->objnum);
    return v;
}

SelPtr List(std::initializer_list<int> nums) {
    std::vector<int> v(nums);
    SelPtr list = nullptr;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        SelectObject(&list, *it);
    return list;
}

// The working part: a square room of Sector 0 with a Thing, LineDefs 0 (0,0)-(0,256), 1 (0,256)-(256,256),
// 2 (256,0)-(0,0) and 3, the wall (256,256)-(256,0) that it shares with the room of Sector 1 east of it
// (LineDefs 4-6). Vertices 0-3 are the first room's corners from (0,0) clockwise, 4 is (512,256).
MemLevel TwoRooms() {
    MemLevel lv;
    int a = lv.Sec(0, 128), b = lv.Sec(0, 96);
    lv.Wall(0, 0, 0, 256, a);
    lv.Wall(0, 256, 256, 256, a);
    lv.Wall(256, 0, 0, 0, a);
    lv.Border(256, 256, 256, 0, a, b);
    lv.Wall(256, 256, 512, 256, b);
    lv.Wall(512, 256, 512, 0, b);
    lv.Wall(512, 0, 256, 0, b);
    lv.t.push_back({128, 128, 90, 1, 7});
    return lv;
}

struct Limits : ::testing::Test {
    Limits() {
        UseHeadlessScreen();
        Reset();
    }
    ~Limits() override { Reset(); }
    static void Reset() {
        PlatReset();
        ResetGfx();
        ResetMouse();
        ResetLevels();
        ResetNodes();
        ResetSwap();
        CloseWadFiles();
        Expert = FALSE;
        Quiet = Quieter = TRUE;
        SplitFactor = 8;
        DefaultWallTexture = "GRSTNPB";
        DefaultUpperTexture = "GRSTNPB";
    }
    // Opens the headless screen with the keys that the notices of the test will read.
    static void Keys(const std::string &script) {
        PlatSetEventScript((script + "\n").c_str());
        VideoMode = 0;
        InitGfx();
    }
    // Whether the last notice on the screen shows these two lines.
    static bool NoticeSays(const std::string &line1, const std::string &line2) {
        int w = std::max<int>({30, (int)line1.size(), (int)line2.size()});
        int x0 = (ScrMaxX - w * 8 - 22) / 2, y0 = (ScrMaxY - 53) / 2;
        return TextShown(x0 + 10, y0 + 8, line1, 15) && TextShown(x0 + 10, y0 + 18, line2, 15);
    }
    static bool LimitNotice(const char *kind, int have, int more) {
        return NoticeSays(std::string("Too many ") + kind + ": a level holds at most 32767.",
                          "It has " + std::to_string(have) + " and this needs " + std::to_string(more) +
                              " more; nothing was changed.");
    }
};

// ---- Inserting and copying ----------------------------------------------------------------------------

TEST_F(Limits, InsertingTheLastObjectOfAKindWorksAndOneMoreIsRefused) {
    struct Case {
        int objtype;
        const char *kind;
        int Counts::*field;
        int *count;
    } cases[] = {
        {ObjThing, "Things", &Counts::things, &NumThings},
        {ObjLineDef, "LineDefs", &Counts::linedefs, &NumLineDefs},
        {ObjSideDef, "SideDefs", &Counts::sidedefs, &NumSideDefs},
        {ObjVertex, "Vertices", &Counts::vertexes, &NumVertexes},
        {ObjSector, "Sectors", &Counts::sectors, &NumSectors},
    };
    for (const Case &c : cases) {
        Reset();
        TwoRooms().Load();
        Counts to;
        to.*c.field = 32766;
        PadLevel(to);
        Keys("key Space");
        EXPECT_TRUE(InsertObject(c.objtype, 0, 64, 64)) << c.kind;
        EXPECT_EQ(*c.count, 32767) << c.kind;
        MadeChanges = MadeMapChanges = FALSE;
        auto before = LevelBytes();
        EXPECT_FALSE(InsertObject(c.objtype, 0, 64, 64)) << c.kind;
        EXPECT_EQ(*c.count, 32767) << c.kind;
        EXPECT_TRUE(LevelBytes() == before) << c.kind;
        EXPECT_FALSE(MadeChanges) << c.kind;
        EXPECT_FALSE(MadeMapChanges) << c.kind;
        EXPECT_TRUE(LimitNotice(c.kind, 32767, 1)) << c.kind;
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << c.kind;
        EXPECT_EQ(CheckLevelInvariant(), "") << c.kind;
    }
}

// A copy is counted whole before it starts: the objects it drags along (the Vertices of copied LineDefs,
// the LineDefs, Vertices and SideDefs of copied Sectors) count as much as the listed ones.
TEST_F(Limits, CopyingThatWouldPassTheLimitCopiesNothing) {
    struct Case {
        const char *what;
        int objtype;
        std::initializer_list<int> list;
        Counts pad;
        const char *kind;
        int have, more;
    } cases[] = {
        {"two Things where one fits", ObjThing, {0, 0}, {.things = 32766}, "Things", 32766, 2},
        {"two Vertices where one fits", ObjVertex, {0, 1}, {.vertexes = 32766}, "Vertices", 32766, 2},
        {"a LineDef whose two Vertices do not fit", ObjLineDef, {1}, {.vertexes = 32766}, "Vertices", 32766, 2},
        // Room 0 has four LineDefs with five sides: one of them the shared wall with both its sides.
        {"a Sector whose SideDefs do not fit", ObjSector, {0}, {.sidedefs = 32763}, "SideDefs", 32763, 5},
        {"a Sector whose LineDefs do not fit", ObjSector, {0}, {.linedefs = 32764}, "LineDefs", 32764, 4},
    };
    for (const Case &c : cases) {
        Reset();
        TwoRooms().Load();
        PadLevel(c.pad);
        Keys("key Space");
        auto before = LevelBytes();
        SelPtr list = List(c.list);
        std::vector<int> listed = Nums(list);
        EXPECT_FALSE(CopyObjects(c.objtype, list)) << c.what;
        EXPECT_TRUE(LevelBytes() == before) << c.what;
        EXPECT_EQ(Nums(list), listed) << c.what << ": the list still names the originals";
        EXPECT_FALSE(MadeChanges) << c.what;
        EXPECT_TRUE(LimitNotice(c.kind, c.have, c.more)) << c.what;
        EXPECT_EQ(CheckLevelInvariant(), "") << c.what;
        ForgetSelection(&list);
    }
}

TEST_F(Limits, ASectorCopyThatJustFitsEndsAtSideDef32766) {
    TwoRooms().Load();
    PadLevel({.sidedefs = 32762});
    SelPtr list = List({0});
    ASSERT_TRUE(CopyObjects(ObjSector, list));
    EXPECT_EQ(NumSideDefs, 32767);
    EXPECT_EQ(CheckLevelInvariant(), "");
    // The last copied LineDef is the shared wall: both its sides are copies, the first one in the copy.
    const LineDef &wall = LineDefs[NumLineDefs - 1];
    EXPECT_EQ(wall.sidedef1, 32765);
    EXPECT_EQ(wall.sidedef2, 32766);
    EXPECT_EQ(SideDefs[32765].sector, Nums(list)[0]);
    ForgetSelection(&list);
}

// ---- Splits ----------------------------------------------------------------------------------------------

TEST_F(Limits, SplitsThatWouldPassTheLimitChangeNothing) {
    struct Case {
        const char *what;
        Counts pad;
        std::function<void()> op;
        const char *kind;
        int have, more;
    } cases[] = {
        {"two LineDefs split with room for one",
         {.linedefs = 32766},
         [] {
             SelPtr l = List({0, 1});
             SplitLineDefs(l);
             ForgetSelection(&l);
         },
         "LineDefs",
         32766,
         2},
        {"split LineDefs whose copied sides do not fit",
         {.sidedefs = 32766},
         [] {
             SelPtr l = List({3});
             SplitLineDefs(l);
             ForgetSelection(&l);
         },
         "SideDefs",
         32766,
         2},
        {"a Sector split without room for its two SideDefs",
         {.sidedefs = 32766},
         [] { SplitSector(0, 2); },
         "SideDefs",
         32766,
         2},
        // Both splits would work; the Sector split after them would not.
        {"LineDefs and Sector split without room for the new Sector",
         {.sectors = 32767},
         [] { SplitLineDefsAndSector(0, 1); },
         "Sectors",
         32767,
         1},
        {"LineDefs and Sector split without room for both Vertices",
         {.vertexes = 32766},
         [] { SplitLineDefsAndSector(0, 1); },
         "Vertices",
         32766,
         2},
        // Vertex 4 (512, 256) dropped onto the west wall; the split of that wall needs one LineDef more.
        {"a dropped Vertex that would split a full level's LineDef",
         {.linedefs = 32767},
         [] {
             Expert = TRUE;
             ObjectsNeeded(ObjVertex, 0);
             Vertexes[4].x = 0;
             Vertexes[4].y = 128;
             SelPtr l = List({4});
             EXPECT_TRUE(AutoMergeVertices(&l));
             ForgetSelection(&l);
             Vertexes[4].x = 512;
             Vertexes[4].y = 256;
         },
         "LineDefs",
         32767,
         1},
    };
    for (const Case &c : cases) {
        Reset();
        TwoRooms().Load();
        PadLevel(c.pad);
        Keys("key Space");
        auto before = LevelBytes();
        c.op();
        EXPECT_TRUE(LevelBytes() == before) << c.what;
        EXPECT_FALSE(MadeMapChanges) << c.what;
        EXPECT_TRUE(LimitNotice(c.kind, c.have, c.more)) << c.what;
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << c.what;
        EXPECT_EQ(CheckLevelInvariant(), "") << c.what;
    }
}

// ---- The node builder and the saver ------------------------------------------------------------------------

// 1250 walls each way across one another in a 15000-unit square: the tree cuts them into far more than
// 32767 pieces.
LevelBuilder CrossingWalls() {
    LevelBuilder lb;
    int s = lb.Sector(0, 128);
    const int n = 1250, half = n * 6 + 10;
    for (int i = 0; i < n; i++) {
        int c = -n * 6 + i * 12;
        lb.LineDef(lb.Vertex(-half, c), lb.Vertex(half, c), lb.SideDef(s));
        lb.LineDef(lb.Vertex(c + 5, half), lb.Vertex(c + 5, -half), lb.SideDef(s));
    }
    lb.Thing(0, 0, 90, 1);
    return lb;
}

// 24000 one-sided walls in 240 random walks of 100 steps: a level within every limit whose node data would
// need more than 32767 Vertices.
LevelBuilder RandomWalks() {
    std::mt19937 rng(1);
    LevelBuilder lb;
    int s = lb.Sector(0, 128);
    for (int w = 0; w < 240; w++) {
        int x = (int)(rng() % 12000) - 6000, y = (int)(rng() % 12000) - 6000;
        int prev = lb.Vertex(x, y);
        for (int k = 0; k < 100; k++) {
            x = std::clamp(x + (int)(rng() % 401) - 200, -6000, 6000);
            y = std::clamp(y + (int)(rng() % 401) - 200, -6000, 6000);
            int cur = lb.Vertex(x, y);
            lb.LineDef(prev, cur, lb.SideDef(s));
            prev = cur;
        }
    }
    lb.Thing(0, 0, 90, 1);
    return lb;
}

// The builder's start as the saver makes it: one Seg per side, in LineDef order.
SEPtr SideSegs() {
    StartNodeBuild();
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    SEPtr list = nullptr, tail = nullptr;
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef ld = LineDefs[n];
        if (ld.sidedef1 >= 0)
            StoreInSegList(NewSeg(ld.start, ld.end, 0, n, 0, 0), &list, &tail);
        if (ld.sidedef2 >= 0)
            StoreInSegList(NewSeg(ld.end, ld.start, 0, n, 1, 0), &list, &tail);
    }
    return list;
}

struct NodeLimits : Limits {
    ScratchDir scratch;
    NodeLimits() {
        setenv("TMPDIR", scratch.path.c_str(), 1);
        InitSwap();
    }
    ~NodeLimits() override { unsetenv("TMPDIR"); }
    static void Fresh() {
        Reset();
        InitSwap();
    }
    // Writes lb as E1M1 of a main WAD with old node lumps easy to tell apart, and loads it.
    void Load(const LevelBuilder &lb) {
        WadBuilder wad("IWAD");
        wad.Add("E1M1");
        wad.Add("THINGS", lb.things);
        wad.Add("LINEDEFS", lb.linedefs);
        wad.Add("SIDEDEFS", lb.sidedefs);
        wad.Add("VERTEXES", lb.vertexes);
        wad.Add("SEGS", {'o', 'l', 'd', 's', 'e', 'g', 's', '.', '.', '.', '.', '.'});
        wad.Add("SSECTORS", {'o', 'l', 'd', 'S'});
        wad.Add("NODES", std::vector<uint8_t>(28, 'n'));
        wad.Add("SECTORS", lb.sectors);
        wad.Add("REJECT", {'r'});
        wad.Add("BLOCKMAP", {'o', 'l', 'd', 'b'});
        ASSERT_TRUE(wad.Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadLevelData(1, 1);
    }
};

TEST_F(NodeLimits, TheBuildStopsBeforeASplitVertexOrASegPassesTheLimit) {
    // 16400 two-sided walls end to end in 128 columns, all sides one SideDef: 32800 Segs before any cut.
    LevelBuilder manysides;
    int s = manysides.Sector(0, 128), sd = manysides.SideDef(s);
    for (int x = 0, made = 0; made < 16400; x += 16) {
        int v = manysides.Vertex(x, 0);
        for (int y = 8; y <= 8 * 129 && made < 16400; y += 8, made++) {
            int w = manysides.Vertex(x, y);
            manysides.LineDef(v, w, sd, sd, 4);
            v = w;
        }
    }
    struct Case {
        const char *what;
        LevelBuilder level;
        const char *why;
        bool cuts;
    } cases[] = {
        {"crossing walls", CrossingWalls(), "it would need more than 32767 Vertices.", true},
        {"more sides than Seg numbers", manysides, "it would need more than 32767 Segs.", false},
    };
    for (const Case &c : cases) {
        Fresh();
        Load(c.level);
        const int vertexes = NumVertexes;
        SEPtr list = SideSegs();
        int child = 0;
        try {
            CreateNodes(&Nodes, &child, list);
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << c.what << ": " << e.message;
        }
        ASSERT_NE(NodeBuildOverLimit, nullptr) << c.what;
        EXPECT_STREQ(NodeBuildOverLimit, c.why) << c.what;
        EXPECT_LE(NumVertexes, 32767) << c.what;
        EXPECT_LE(NumSegs, 32767) << c.what;
        // Whatever the build kept names Vertices that exist.
        int bad = 0;
        for (SEPtr seg = Segs; seg; seg = seg->next)
            for (int v : {seg->start, seg->end})
                bad += v < 0 || v >= NumVertexes;
        EXPECT_EQ(bad, 0) << c.what;
        if (!c.cuts) {
            EXPECT_EQ(NumVertexes, vertexes) << c.what << ": nothing was cut";
        }
        // The tree and the Segs made so far are released with the build (the leak check sees the rest).
        ForgetSegs();
        ObjectsNeeded(ObjVertex, 0);
        NumVertexes = vertexes;
        StartNodeBuild();
        EXPECT_EQ(NodeBuildOverLimit, nullptr);
    }
}

// The save that meets a limit in the build offers the old node data: "no" cancels the save and keeps every
// change, "yes" (and Expert) writes the level with the node lumps it had. One Flip LineDef is all the
// second level needs to be rebuilt.
TEST_F(NodeLimits, ASaveWhoseRebuildPassesTheLimitOffersTheOldNodeData) {
    for (bool yes : {false, true}) {
        Fresh();
        Load(CrossingWalls());
        const int vertexes = NumVertexes;
        MadeChanges = MadeMapChanges = TRUE;
        // The rebuild question first, then the old node data question.
        Keys(yes ? "key y\nkey y" : "key y\nkey n");
        Bool saved = SaveLevelData("OUT.WAD");
        EXPECT_EQ(saved, yes ? TRUE : FALSE);
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << "both questions were asked";
        EXPECT_EQ(std::filesystem::exists("OUT.WAD"), yes);
        EXPECT_EQ(MadeChanges, yes ? FALSE : TRUE);
        EXPECT_TRUE(MadeMapChanges);
        EXPECT_EQ(NumVertexes, vertexes);
        EXPECT_EQ(NumSegs, 0);
        EXPECT_EQ(Nodes, nullptr);
    }

    Fresh();
    Load(RandomWalks());
    ASSERT_EQ(NumLineDefs, 24000);
    SelPtr one = List({12000});
    FlipLineDefs(one, TRUE);
    ForgetSelection(&one);
    Expert = TRUE;
    testing::internal::CaptureStdout();
    Bool saved = FALSE;
    try {
        saved = SaveLevelData("OUT.WAD");
    } catch (const ProgErrorExit &e) {
        ADD_FAILURE() << e.message;
    }
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(saved);
    EXPECT_NE(said.find("more than 32767 Vertices. The level is saved with its old node data."), std::string::npos)
        << said;
    std::string out = ReadFile("OUT.WAD");
    EXPECT_NE(out.find("oldsegs....."), std::string::npos) << "the old SEGS are copied";
}

// ---- The editor's commands --------------------------------------------------------------------------------

// The editor loop on the fixture room (a 512-unit square: LineDefs 0 (0,0)-(0,512), 1 (0,512)-(512,512),
// 2 (512,512)-(512,0), 3 (512,0)-(0,0), Vertices 0-3 in that order, Things 0 and 1 at (256,256) and
// (128,128)), padded to the limit of the kind the command adds.
struct EditLimits : Limits {
    ScratchDir dir;
    EditLimits() {
        ResetEdit();
        ResetObjects();
        InitialScale = 2;
        Select0 = TRUE;
        InfoShown = TRUE;
        MainWad = "MAIN.WAD";
    }
    ~EditLimits() override {
        Reset();
        ResetEdit();
    }
    static std::string MouseAt(int x, int y) {
        return "mouse " + std::to_string(319 + (x - 256) / 2) + " " + std::to_string(239 - (y - 256) / 2) +
               "\nwait 3\n";
    }
    void Edit(const Counts &pad, const std::string &script) {
        ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadWTextureNames();
        ReadFTextureNames();
        InitGfx();
        CheckMouseDriver();
        ReadLevelData(1, 1);
        PadLevel(pad);
        before = LevelBytes();
        std::string paced;
        for (size_t at = 0; at < script.size();) {
            size_t end = script.find('\n', at);
            std::string line = script.substr(at, end - at);
            paced += line + "\n";
            at = end == std::string::npos ? script.size() : end + 1;
            if (line.rfind("key ", 0) == 0 && at < script.size())
                paced += "wait 3\n";
        }
        PlatSetEventScript(paced.c_str());
        try {
            EditorLoop(1, 1);
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << "editor ended with: " << e.message;
        }
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << "the editor left before the script was used up";
    }
    std::vector<uint8_t> before;
};

// Each command is refused with its notice (Space takes it away) and leaves the level as it was, so Esc
// leaves the editor without a question.
TEST_F(EditLimits, CommandsThatWouldPassTheLimitChangeNothing) {
    const std::string empty = "mouse 400 180\nwait 3\n";
    struct Case {
        const char *what;
        Counts pad;
        std::string script;
    } cases[] = {
        {"Ins in Things mode", {.things = 32767}, empty + "key Ins\nkey Space\nkey Esc\n"},
        {"Ins in LineDefs mode", {.linedefs = 32767}, "key l\n" + empty + "key Ins\nkey Space\nkey Esc\n"},
        // The copy is refused, so the pointer's move afterwards drags nothing.
        {"O on a Thing", {.things = 32767}, MouseAt(128, 128) + "key o\nkey Space\nmouse 275 303\nwait 4\nkey Esc\n"},
        // Vertices 0, 2 and 1 with Shift: only 0 -> 2 is new, and it does not fit.
        {"Ins joining Vertices",
         {.linedefs = 32767},
         "key v\n" + MouseAt(0, 0) + "key m\n" + MouseAt(512, 512) + "key m\n" + MouseAt(0, 512) + "key m\n" + empty +
             "hold shift\nkey Ins\nwait 4\nrelease shift\nkey Space\nkey Esc\n"},
        {"Ins of a Sector on a LineDef",
         {.sidedefs = 32767},
         "key l\n" + MouseAt(0, 256) + "key m\nkey Ins\nkey Space\nkey Esc\n"},
        {"F9 rectangle", {.vertexes = 32764}, empty + "key F9\nkey 1\nkey Enter\nkey Enter\nkey Space\nkey Esc\n"},
        {"Enter, add a 2nd SideDef",
         {.sidedefs = 32767},
         "key l\n" + MouseAt(0, 256) + "key Enter\nkey 3\nkey Space\nkey Esc\n"},
    };
    for (const Case &c : cases) {
        Reset();
        Edit(c.pad, c.script);
        EXPECT_TRUE(LevelBytes() == before) << c.what;
        EXPECT_FALSE(MadeChanges) << c.what;
        EXPECT_EQ(CheckLevelInvariant(), "") << c.what;
    }
}

// ---- Loading ---------------------------------------------------------------------------------------------

// Unused Vertices are dropped at load, so only the ones LineDefs use count against the limit.
TEST_F(NodeLimits, ALevelUsingMoreThan32767VerticesIsRefusedAtLoad) {
    for (int used : {32767, 32768}) {
        Fresh();
        LevelBuilder lb;
        int s = lb.Sector(0, 128), sd = lb.SideDef(s);
        for (int i = 0; i < used / 2; i++)
            lb.LineDef(lb.Vertex(16 * (i % 128), 16 * (i / 128)), lb.Vertex(16 * (i % 128), 16 * (i / 128) + 8), sd);
        if (used % 2)
            lb.LineDef(0, lb.Vertex(-16, -16), sd);
        lb.Vertex(-8, -8); // used by no LineDef
        std::string error;
        try {
            Load(lb);
        } catch (const ProgErrorExit &e) {
            error = e.message;
        }
        if (used <= 32767) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(NumVertexes, used);
            EXPECT_EQ(CheckLevelInvariant(), "");
        } else {
            EXPECT_EQ(error, "level E1M1 in \"MAIN.WAD\" uses 32768 Vertices, more than the 32767 the editor can hold");
        }
    }
}

} // namespace
