// The edit history: random edits on freedoom1 levels undone and redone against a model, with and without
// the level arrays going out to disk, the change flags around a save, the memory a step costs and the
// order in which memory is given up; the editor's keys and menu entries; and a scripted run of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "undo.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

// The level as the history must restore it: the arrays byte for byte, the bounds and the change flags.
struct LevelState {
    std::string arrays[5];
    int bounds[4];
    Bool madechanges, mademapchanges;
};

LevelState Snapshot() {
    LevelState s;
    // One array at a time: under a heap budget they do not all fit at once.
    ObjectsNeeded(ObjThing, 0);
    s.arrays[0].assign((const char *)Things, NumThings * sizeof(Thing));
    ObjectsNeeded(ObjLineDef, 0);
    s.arrays[1].assign((const char *)LineDefs, NumLineDefs * sizeof(LineDef));
    ObjectsNeeded(ObjSideDef, 0);
    s.arrays[2].assign((const char *)SideDefs, NumSideDefs * sizeof(SideDef));
    ObjectsNeeded(ObjVertex, 0);
    s.arrays[3].assign((const char *)Vertexes, NumVertexes * sizeof(Vertex));
    ObjectsNeeded(ObjSector, 0);
    s.arrays[4].assign((const char *)Sectors, NumSectors * sizeof(Sector));
    ObjectsNeeded(0);
    s.bounds[0] = MapMinX;
    s.bounds[1] = MapMinY;
    s.bounds[2] = MapMaxX;
    s.bounds[3] = MapMaxY;
    s.madechanges = MadeChanges;
    s.mademapchanges = MadeMapChanges;
    return s;
}

// The arrays and bounds differ (flags aside): the name of the first part that does, or "".
std::string LevelDifference(const LevelState &a, const LevelState &b) {
    const char *names[5] = {"Things", "LineDefs", "SideDefs", "Vertices", "Sectors"};
    for (int k = 0; k < 5; k++)
        if (a.arrays[k] != b.arrays[k])
            return names[k];
    if (!std::equal(a.bounds, a.bounds + 4, b.bounds))
        return "map bounds";
    return "";
}

// What the node data is built from: Vertices, the ends and sides of LineDefs, the Sector of each SideDef,
// the number of Sectors. Written apart from the history's own test, from the records.
std::string Geometry(const LevelState &s) {
    std::string g = s.arrays[3];
    for (size_t i = 0; i + sizeof(LineDef) <= s.arrays[1].size(); i += sizeof(LineDef)) {
        LineDef l;
        memcpy(&l, s.arrays[1].data() + i, sizeof l);
        g.append((const char *)&l.start, 4);
        g.append((const char *)&l.sidedef1, 4);
    }
    for (size_t i = 0; i + sizeof(SideDef) <= s.arrays[2].size(); i += sizeof(SideDef))
        g.append(s.arrays[2].data() + i + offsetof(SideDef, sector), 2);
    g += std::to_string(s.arrays[4].size() / sizeof(Sector));
    return g;
}

SelPtr List(const std::vector<int> &nums) {
    SelPtr list = nullptr;
    for (auto it = nums.rbegin(); it != nums.rend(); ++it)
        if (!IsSelected(list, *it))
            SelectObject(&list, *it);
    return list;
}

int SectorOf(int sd) { return sd < 0 ? -1 : SideDefs[sd].sector; }

// One random edit of the kinds the editor makes: the object operations, insertion, deletion, copies,
// moves, rotation, and a field written as a dialog writes it. The same generator state on the same level
// makes the same edit.
void RandomEdit(std::mt19937 &rng) {
    auto pick = [&rng](int n) { return n > 0 ? (int)(rng() % (unsigned)n) : 0; };
    SelPtr list = nullptr;
    switch (pick(18)) {
    case 0:
        list = List({pick(NumLineDefs), pick(NumLineDefs)});
        SplitLineDefs(list);
        break;
    case 1:
        list = List({pick(NumLineDefs)});
        FlipLineDefs(list, pick(2));
        break;
    case 2: {
        int l1 = pick(NumLineDefs);
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        int s = SectorOf(LineDefs[l1].sidedef1);
        for (int n = 0; n < NumLineDefs && s >= 0; n++)
            if (n != l1 && SectorOf(LineDefs[n].sidedef1) == s && pick(4) == 0) {
                SplitLineDefsAndSector(l1, n);
                break;
            }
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
    case 7:
        list = List({pick(NumSectors), pick(NumSectors), pick(NumSectors)});
        DistributeSectorFloors(list);
        break;
    case 8: {
        int a = pick(NumSectors), b = pick(NumSectors);
        if (a != b) {
            list = List({a, b});
            MergeSectors(&list);
        }
        break;
    }
    case 9:
        list = List({pick(NumLineDefs)});
        DeleteLineDefsJoinSectors(&list);
        break;
    case 10: {
        int a = pick(NumVertexes), b = pick(NumVertexes);
        ObjectsNeeded(ObjVertex, 0);
        Vertexes[a] = Vertexes[b];
        Vertexes[a].x = (int16_t)(Vertexes[a].x + pick(3) * 2);
        MadeChanges = MadeMapChanges = TRUE;
        list = List({a});
        AutoMergeVertices(&list);
        break;
    }
    case 11:
        InsertObject(ObjThing, NumThings > 0 ? pick(NumThings) : -1, MapMinX + pick(4000), MapMinY + pick(4000));
        break;
    case 12: {
        int types[4] = {ObjThing, ObjLineDef, ObjVertex, ObjSector};
        int t = types[pick(4)];
        int max = GetMaxObjectNum(t);
        if (max >= 0) {
            list = List({pick(max + 1), pick(max + 1), pick(max + 1)});
            DeleteObjects(t, &list);
        }
        break;
    }
    case 13: {
        int t = pick(2) ? ObjLineDef : ObjSector;
        int max = GetMaxObjectNum(t);
        if (max >= 0) {
            list = List({pick(max + 1), pick(max + 1)});
            CopyObjects(t, list);
            MoveObjectsToCoords(t, nullptr, 0, 0, 0);
            MoveObjectsToCoords(t, list, 64 + pick(8) * 8, 64, 0);
        }
        break;
    }
    case 14: {
        list = List({pick(NumLineDefs), pick(NumLineDefs), pick(NumLineDefs)});
        RotateAndScaleObjects(ObjLineDef, list, 0.25 * pick(8), 0.5 + 0.25 * pick(4));
        break;
    }
    case 15: {
        // A property dialog's write: one field in a few Sectors and Things.
        ObjectsNeeded(ObjSector, 0);
        for (int k = 0; k < 3 && NumSectors > 0; k++)
            Sectors[pick(NumSectors)].light = (int16_t)(pick(32) * 8);
        ObjectsNeeded(ObjThing, 0);
        if (NumThings > 0)
            Things[pick(NumThings)].angle = (int16_t)(pick(8) * 45);
        MadeChanges = TRUE;
        break;
    }
    case 16: InsertObject(ObjVertex, -1, MapMaxX + pick(3) * 64, MapMaxY + 8); break;
    case 17: {
        list = List({pick(NumVertexes)});
        MoveObjectsToCoords(ObjVertex, nullptr, 0, 0, 0);
        MoveObjectsToCoords(ObjVertex, list, pick(5) * 8 - 16, 8, 0);
        break;
    }
    }
    ForgetSelection(&list);
}

struct UndoTest : ::testing::Test {
    ScratchDir scratch;
    UndoTest() {
        UseHeadlessScreen();
        Reset();
        setenv("TMPDIR", scratch.path.c_str(), 1);
    }
    ~UndoTest() override {
        Reset();
        unsetenv("TMPDIR");
    }
    static void Reset() {
        ResetUndo();
        SetHeapLimit(0);
        PlatReset();
        ResetGfx();
        ResetMouse();
        ResetLevels();
        ResetSwap();
        ResetObjects();
        CloseWadFiles();
        Expert = TRUE; // no questions; the notices still wait for a key
        Quiet = Quieter = TRUE;
    }
    // Opens freedoom1, loads the level and starts the history, with Esc keys for the notices.
    void Load(int mission) {
        std::string keys;
        for (int n = 0; n < 2000; n++)
            keys += "key Esc\n";
        PlatSetEventScript(keys.c_str());
        VideoMode = 0;
        InitGfx();
        OpenMainWad(FreedoomWad());
        ReadLevelData(1, mission);
        MadeChanges = MadeMapChanges = FALSE;
        UndoStart();
    }
    // A budget with room for the history's copy and steps and all the level arrays but the Things and the
    // smaller of the Vertices and Sectors, and slack bytes: with little slack the level arrays keep going
    // out to disk, as in the operations' own swapping test. Set again before each action, as the level and
    // the history grow.
    static void TightBudget(uint64_t slack = 16384) {
        auto pages = [](uint64_t size) { return (size + 4095) / 4096 * 4096; };
        uint64_t sizes[5] = {pages(NumThings * 10u), pages(NumLineDefs * 14u), pages(NumSideDefs * 30u),
                             pages(NumVertexes * 4u), pages(NumSectors * 26u)};
        const char *handles[5] = {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH};
        uint64_t resident = 0, all = 0;
        for (int k = 0; k < 5; k++) {
            all += sizes[k];
            if (strcmp(handles[k], "...") == 0)
                resident += sizes[k];
        }
        SetHeapLimit(HeapHeld() - resident + all - sizes[0] - std::min(sizes[3], sizes[4]) + slack);
    }
    // Slack for recording a step or applying one: a renumbering edit holds the old and new LineDefs and
    // SideDefs, and an undo may bring every array back.
    static uint64_t StepSlack() {
        auto pages = [](uint64_t size) { return (size + 4095) / 4096 * 4096; };
        return 2 * pages(NumLineDefs * 14u) + 3 * pages(NumSideDefs * 30u) + pages(NumSectors * 26u) +
               pages(NumVertexes * 4u) + pages(NumThings * 10u);
    }
    static bool ArraysOut() {
        for (const char *h : {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH})
            if (strcmp(h, "...") != 0)
                return true;
        return false;
    }
};

// The flags a state must show: as loaded at the loaded state; elsewhere there is something to save, and
// the geometry differs from the loaded one only with MadeMapChanges set.
void ExpectFlags(const LevelState &now, const LevelState &loaded, bool atloaded, const std::string &where) {
    if (atloaded) {
        EXPECT_EQ(now.madechanges, loaded.madechanges) << where;
        EXPECT_EQ(now.mademapchanges, loaded.mademapchanges) << where;
        return;
    }
    EXPECT_TRUE(now.madechanges) << where;
    if (Geometry(now) != Geometry(loaded)) {
        EXPECT_TRUE(now.mademapchanges) << where;
    }
}

TEST_F(UndoTest, UndoAllGivesTheLoadedLevelAndRedoAllTheEditedOne) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    for (int mission : {1, 5, 8}) {
        SCOPED_TRACE("E1M" + std::to_string(mission));
        Load(mission);
        std::vector<LevelState> states = {Snapshot()};
        std::mt19937 rng(1000 + mission);
        for (int op = 0; op < 60; op++) {
            RandomEdit(rng);
            ASSERT_EQ(CheckLevelInvariant(), "") << "edit " << op;
            if (UndoCommit())
                states.push_back(Snapshot());
            else
                ASSERT_EQ(LevelDifference(Snapshot(), states.back()), "") << "an edit with no step, " << op;
        }
        int steps = (int)states.size() - 1;
        ASSERT_GT(steps, 30);
        ASSERT_EQ(UndoSteps(), steps);
        for (int n = steps; n-- > 0;) {
            ASSERT_TRUE(Undo());
            LevelState now = Snapshot();
            ASSERT_EQ(LevelDifference(now, states[n]), "") << "undo to state " << n;
            ExpectFlags(now, states[0], n == 0, "undo to state " + std::to_string(n));
        }
        EXPECT_FALSE(Undo());
        EXPECT_EQ(RedoSteps(), steps);
        for (int n = 1; n <= steps; n++) {
            ASSERT_TRUE(Redo());
            LevelState now = Snapshot();
            ASSERT_EQ(LevelDifference(now, states[n]), "") << "redo to state " << n;
            ExpectFlags(now, states[0], false, "redo to state " + std::to_string(n));
        }
        EXPECT_FALSE(Redo());
        EXPECT_EQ(CheckLevelInvariant(), "");
        UndoStop();
        ForgetLevelData();
        CloseWadFiles();
    }
}

// Random undos, redos and new edits; the model is the list of edits (as generator seeds) that leads to
// the current state, with the state after each. The history may give up its oldest steps under the heap
// budget, never a state it still offers. At the end the model's edits are replayed on a fresh load.
void InterleavedAgainstTheModel(UndoTest &t, bool tight) {
    t.Load(1);
    if (tight)
        UndoTest::TightBudget();
    std::vector<LevelState> path = {Snapshot()};
    std::vector<uint32_t> seeds = {0};
    size_t cur = 0, bottom = 0;
    int undos = 0, redos = 0, dropped = 0;
    std::mt19937 master(77);
    for (int action = 0; action < 400; action++) {
        std::string what = "action " + std::to_string(action);
        // The history's own work runs with room for a step, on arrays that are out on disk: it reads each
        // back, at a new place, as it needs it.
        if (tight) {
            UndoTest::TightBudget(UndoTest::StepSlack());
            ObjectsNeeded(0);
            FreeSomeMemory();
        }
        unsigned r = master() % 10;
        if (r < 3) {
            bool did = Undo();
            ASSERT_EQ(did, cur > bottom) << what;
            if (did) {
                cur--;
                undos++;
            }
        } else if (r < 5) {
            bool did = Redo();
            ASSERT_EQ(did, cur + 1 < path.size()) << what;
            if (did) {
                cur++;
                redos++;
            }
        } else {
            uint32_t seed = master();
            std::mt19937 rng(seed);
            if (tight)
                UndoTest::TightBudget(std::min(NumVertexes * 4u, NumSectors * 26u) + 8192);
            RandomEdit(rng);
            if (tight) {
                UndoTest::TightBudget(UndoTest::StepSlack());
                ObjectsNeeded(0);
                FreeSomeMemory();
            }
            if (UndoCommit()) {
                path.resize(cur + 1);
                seeds.resize(cur + 1);
                path.push_back(Snapshot());
                seeds.push_back(seed);
                cur++;
            }
        }
        // What the history still holds.
        size_t newbottom = cur - (size_t)UndoSteps();
        ASSERT_GE(newbottom, bottom) << what;
        dropped += newbottom > bottom;
        bottom = newbottom;
        ASSERT_LE(cur + (size_t)RedoSteps(), path.size() - 1) << what;
        path.resize(cur + (size_t)RedoSteps() + 1);
        seeds.resize(path.size());
        LevelState now = Snapshot();
        ASSERT_EQ(LevelDifference(now, path[cur]), "") << what << ", state " << cur;
        ExpectFlags(now, path[0], cur == 0, what);
    }
    EXPECT_GT(undos, 50);
    EXPECT_GT(redos, 20);
    if (!tight) {
        EXPECT_EQ(dropped, 0) << "the history gave way without a heap budget";
    }
    LevelState final = path[cur];
    std::vector<uint32_t> replay(seeds.begin() + 1, seeds.begin() + (long)cur + 1);
    UndoStop();
    SetHeapLimit(0);
    ForgetLevelData();
    ReadLevelData(1, 1);
    for (uint32_t seed : replay) {
        std::mt19937 rng(seed);
        RandomEdit(rng);
    }
    EXPECT_EQ(LevelDifference(Snapshot(), final), "") << "the replayed edits give another level";
}

TEST_F(UndoTest, InterleavedUndoRedoAndEditsMatchTheModel) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    InterleavedAgainstTheModel(*this, false);
}

TEST_F(UndoTest, InterleavedUndoRedoAndEditsMatchTheModelWhileArraysSwap) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    try {
        InterleavedAgainstTheModel(*this, true);
    } catch (const ProgErrorExit &e) {
        FAIL() << e.message;
    }
}

// A small room, so that each state is easy to tell.
MemLevel Room() {
    MemLevel lv;
    int s = lv.Sec(0, 128);
    lv.Room(0, 0, 256, 256, s);
    lv.t.push_back({64, 64, 90, 1, 7});
    return lv;
}

TEST_F(UndoTest, FlagsFollowTheLastSave) {
    Room().Load();
    MapMinX = MapMinY = 0;
    MapMaxX = MapMaxY = 256;
    UndoStart();
    // 1: a Vertex moved; then saved (as the save leaves the flags after rebuilding the nodes).
    Vertexes[0].x = 8;
    MadeChanges = MadeMapChanges = TRUE;
    ASSERT_TRUE(UndoCommit());
    MadeChanges = MadeMapChanges = FALSE;
    UndoLevelSaved();
    EXPECT_FALSE(UndoCommit()) << "a save is no step";
    // 2: a light level, after the save.
    Sectors[0].light = 96;
    MadeChanges = TRUE;
    ASSERT_TRUE(UndoCommit());
    struct Expect {
        bool undo;
        Bool madechanges, mademapchanges;
        const char *state;
    } seq[] = {
        {true, FALSE, FALSE, "the saved level"},
        {true, TRUE, TRUE, "the loaded level, whose Vertex the saved file has moved"},
        {false, FALSE, FALSE, "the saved level again"},
        {false, TRUE, FALSE, "the light changed after the save"},
    };
    for (const Expect &e : seq) {
        SCOPED_TRACE(e.state);
        ASSERT_TRUE(e.undo ? Undo() : Redo());
        EXPECT_EQ(MadeChanges, e.madechanges);
        EXPECT_EQ(MadeMapChanges, e.mademapchanges);
    }
    // A new edit made after undoing past the save leaves the saved state behind for good.
    ASSERT_TRUE(Undo());
    ASSERT_TRUE(Undo());
    Things[0].angle = 180;
    MadeChanges = TRUE;
    ASSERT_TRUE(UndoCommit());
    ASSERT_TRUE(Undo());
    EXPECT_TRUE(MadeChanges) << "the loaded level is not what was saved";
    EXPECT_EQ(RedoSteps(), 1);
}

TEST_F(UndoTest, NewEditDropsTheUndoneStepsAndNamesAreKept) {
    Room().Load();
    UndoStart();
    const char *names[] = {"drag of 1 Vertex", "edit of 1 Sector", "insertion of a Thing"};
    UndoSetStepName(names[0]);
    Vertexes[1].y = 300;
    ASSERT_TRUE(UndoCommit());
    UndoSetStepName(names[1]);
    Sectors[0].floorh = 16;
    ASSERT_TRUE(UndoCommit());
    EXPECT_STREQ(UndoName(), names[1]);
    ASSERT_TRUE(Undo());
    EXPECT_STREQ(UndoName(), names[0]);
    EXPECT_STREQ(RedoName(), names[1]);
    UndoSetStepName(names[2]);
    InsertObject(ObjThing, 0, 32, 32);
    ASSERT_TRUE(UndoCommit());
    EXPECT_EQ(RedoName(), nullptr);
    EXPECT_STREQ(UndoName(), names[2]);
    // A name is used once: a commit that finds nothing changed forgets it too.
    UndoSetStepName("unused");
    EXPECT_FALSE(UndoCommit());
    Things[0].type = 2;
    ASSERT_TRUE(UndoCommit());
    EXPECT_STREQ(UndoName(), "change");
}

TEST_F(UndoTest, AStepHoldsOnlyWhatChangedAndTheBudgetDropsTheOldest) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    Load(5);
    // A one-Vertex drag.
    SelPtr list = List({NumVertexes / 2});
    MoveObjectsToCoords(ObjVertex, nullptr, 0, 0, 0);
    MoveObjectsToCoords(ObjVertex, list, 24, 8, 0);
    ForgetSelection(&list);
    ASSERT_TRUE(UndoCommit());
    uint64_t step = UndoNewestStepBytes();
    EXPECT_LT(step, 400u) << "a one-Vertex drag";
    RecordProperty("one_vertex_drag_bytes", std::to_string(step));
    // Deleting every Sector: the SideDefs go too, and the step holds them.
    std::vector<int> all;
    for (int n = 0; n < NumSectors; n++)
        all.push_back(n);
    list = List(all);
    DeleteObjects(ObjSector, &list);
    ASSERT_TRUE(UndoCommit());
    EXPECT_GT(UndoNewestStepBytes(), 20000u);
    // A budget of 16 KB keeps the drag, not both.
    UndoMemory = 16;
    InsertObject(ObjThing, 0, 0, 0);
    ASSERT_TRUE(UndoCommit());
    EXPECT_LE(UndoHistoryBytes(), 16u * 1024);
    EXPECT_EQ(UndoSteps(), 1) << "the deletion is bigger than the budget and goes first";
    ASSERT_TRUE(Undo());
    EXPECT_FALSE(Undo());
}

TEST_F(UndoTest, BudgetsBeyondSixteenBitsKeepTheHistory) {
    // Budgets whose low 16 bits are 0 or small: the history is on and holds what fits the whole budget.
    for (int kb : {65536, 65537, 1048576}) {
        SCOPED_TRACE(kb);
        Room().Load();
        UndoMemory = kb;
        UndoStart();
        Vertexes[1].y = 300;
        ASSERT_TRUE(UndoCommit());
        // A step of about 40 KB: 4000 new Things.
        for (int n = 0; n < 4000; n++)
            InsertObject(ObjThing, 0, 8 * (n % 32), 8 * (n / 32));
        ASSERT_TRUE(UndoCommit());
        EXPECT_EQ(UndoSteps(), 2);
        ASSERT_TRUE(Undo());
        EXPECT_EQ(NumThings, 1);
        ASSERT_TRUE(Undo());
        EXPECT_EQ(Vertexes[1].y, 256);
        UndoStop();
        ForgetLevelData();
    }
    for (int kb : {0, -1}) {
        Room().Load();
        UndoMemory = kb;
        UndoStart();
        Vertexes[1].y = 300;
        EXPECT_FALSE(UndoCommit()) << kb << " KB turns the history off";
        UndoStop();
        ForgetLevelData();
    }
}

TEST_F(UndoTest, MemoryShortageTakesTheHistoryBeforeTheLevelArrays) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    Load(1);
    std::vector<LevelState> states = {Snapshot()};
    for (int n = 0; n < 20; n++) {
        ObjectsNeeded(ObjSector, 0);
        Sectors[n].light = (int16_t)(n * 8);
        Sectors[NumSectors - 1 - n].floorh = (int16_t)n; // two ranges a step
        ASSERT_TRUE(UndoCommit());
        states.push_back(Snapshot());
    }
    auto pages = [](uint64_t size) { return (size + 4095) / 4096 * 4096; };
    uint64_t arrays = pages(NumThings * 10u) + pages(NumLineDefs * 14u) + pages(NumSideDefs * 30u) +
                      pages(NumVertexes * 4u) + pages(NumSectors * 26u);
    try {
        // An allocation that fits once some of the history is gone: the oldest steps go, the arrays stay.
        SetHeapLimit(HeapHeld() + 512);
        void *block = GetMemory(900);
        EXPECT_FALSE(ArraysOut()) << "the level arrays went out while the history still held steps";
        int left = UndoSteps();
        EXPECT_LT(left, 20);
        EXPECT_GT(left, 0);
        // What is left undoes exactly, and no further.
        SetHeapLimit(0);
        for (int n = 0; n < left; n++)
            ASSERT_TRUE(Undo());
        EXPECT_FALSE(Undo());
        EXPECT_EQ(LevelDifference(Snapshot(), states[20 - left]), "");
        for (int n = 0; n < left; n++)
            ASSERT_TRUE(Redo());
        // More than the history holds: it goes altogether, then the arrays go out.
        SetHeapLimit(HeapHeld() + 512);
        void *big = GetFarMemory((uint32_t)(arrays / 2));
        EXPECT_EQ(UndoSteps(), 0);
        EXPECT_EQ(RedoSteps(), 0);
        EXPECT_TRUE(ArraysOut());
        FreeFarMemory(big);
        FreeMemory(block);
        SetHeapLimit(0);
        EXPECT_EQ(LevelDifference(Snapshot(), states[20]), "");
    } catch (const ProgErrorExit &e) {
        FAIL() << e.message;
    }
}

TEST_F(UndoTest, UndoOfDeletingEverySectorUnderATightBudgetIsWhole) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    Load(5);
    LevelState loaded = Snapshot();
    std::vector<int> all;
    for (int n = 0; n < NumSectors; n++)
        all.push_back(n);
    SelPtr list = List(all);
    DeleteObjects(ObjSector, &list);
    ASSERT_TRUE(UndoCommit());
    LevelState deleted = Snapshot();
    // Room for the SideDefs and Sectors to come back, in the copy and in the level, only once the other
    // level arrays are out on disk.
    auto pages = [](uint64_t size) { return (size + 4095) / 4096 * 4096; };
    uint64_t back = 0;
    for (int k = 0; k < 5; k++)
        back += pages(loaded.arrays[k].size()) - pages(deleted.arrays[k].size());
    SetHeapLimit(HeapHeld() + 2 * back - pages(NumThings * 10u));
    try {
        ASSERT_TRUE(Undo());
        EXPECT_TRUE(ArraysOut());
        SetHeapLimit(0);
        EXPECT_EQ(LevelDifference(Snapshot(), loaded), "");
        EXPECT_FALSE(MadeChanges);
        ASSERT_TRUE(Redo());
        EXPECT_EQ(LevelDifference(Snapshot(), deleted), "");
    } catch (const ProgErrorExit &e) {
        FAIL() << e.message;
    }
    EXPECT_EQ(CheckLevelInvariant(), "");
}

// ---- In the editor
// ---------------------------------------------------------------------------------------------

struct UndoEditorTest : UndoTest {
    void LoadFixture(const MemLevel &lv) {
        ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadWTextureNames();
        ReadFTextureNames();
        VideoMode = 0;
        InitGfx();
        CheckMouseDriver();
        lv.Load();
        Level = FindMasterDir(MasterDir, "E1M1");
        MapMinX = MapMinY = 0;
        MapMaxX = MapMaxY = 256;
        Expert = TRUE; // Q leaves without asking about the starting points
        InfoShown = TRUE;
        InitialScale = 1;
    }
    void Edit(const std::string &script) {
        std::string paced;
        size_t at = 0;
        while (at < script.size()) {
            size_t end = script.find('\n', at);
            std::string line = script.substr(at, end - at);
            at = end == std::string::npos ? script.size() : end + 1;
            paced += line + (at < script.size() ? "\nwait 3\n" : "\n");
        }
        PlatSetEventScript(paced.c_str());
        try {
            EditorLoop(1, 1);
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << "editor ended with: " << e.message;
        }
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << "the editor left before the script was used up";
    }
    ~UndoEditorTest() override {
        ForgetWTextureNames();
        ForgetFTextureNames();
    }
};

TEST_F(UndoEditorTest, CtrlZTakesBackAnInsertionAndForgetsTheObjectsItTookAway) {
    LoadFixture(Room());
    // The pointer rests where the Thing goes; the Thing is marked, then taken back. Del then has nothing
    // to delete (a stale selection or current object would name a Thing that is gone), and Q leaves at
    // once: there is nothing to save.
    Edit("mouse 500 100\nkey Ins\nkey m\nkey ctrl+z\nkey Del\nkey q");
    EXPECT_EQ(NumThings, 1);
    EXPECT_TRUE(TextShown(5, ScrMaxY - 8, "Undone: insertion of a Thing", 0));
}

TEST_F(UndoEditorTest, CtrlZDuringADragDropsAndTakesBackTheWholeDrag) {
    LoadFixture(Room());
    // Vertices mode with the pointer on Vertex 0, (0, 0) at 1:1 in the view centred on (128, 128): D drags
    // it along two pointer moves, Ctrl-Z comes while the drag goes on. Q leaves at once: the level is as
    // loaded.
    Edit("mouse 191 367\nkey v\nkey d\nmouse 201 347\nmouse 221 327\nkey ctrl+z\nkey q");
    EXPECT_EQ(Vertexes[0].x, 0);
    EXPECT_EQ(Vertexes[0].y, 0);
    EXPECT_TRUE(TextShown(5, ScrMaxY - 8, "Undone: drag of 1 Vertex", 0));
}

TEST_F(UndoEditorTest, RedoKeysAndTheEditMenuEntries) {
    LoadFixture(Room());
    // Insert twice; undo both with Ctrl-Z and the menu; redo one with Ctrl-Y and one with Ctrl-Shift-Z;
    // undo one from the menu once more. The menu's entry is chosen by its key U (R for redo).
    Edit("mouse 500 100\nkey Ins\nmouse 520 120\nkey Ins\nkey ctrl+z\nkey alt+e\nkey u\nkey ctrl+y\n"
         "hold shift\nkey ctrl+z\nrelease shift\nkey alt+e\nkey u\nkey Esc\nkey y");
    EXPECT_EQ(NumThings, 2);
    EXPECT_EQ(UndoName(), nullptr) << "the history ends with the editor";
}

TEST_F(UndoEditorTest, EditMenuNamesTheStepsAndGreysEmptyOnes) {
    // The script ends while the Edit menu is up, so the screen shows it. Its Undo and Redo entries are the
    // fifth and sixth lines (x 76, y 67 and 77); a chosen entry's key letter is white, a grey one all grey.
    struct Case {
        const char *keys;
        const char *undo, *redo;
    } cases[] = {
        {"key Ins", "ndo insertion of a Thing", nullptr},
        {"key Ins\nkey ctrl+z", nullptr, "edo insertion of a Thing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Reset();
        LoadFixture(Room());
        PlatSetEventScript(("mouse 500 100\nwait 3\n" + std::string(c.keys) + "\nwait 3\nkey alt+e\n").c_str());
        std::string end;
        try {
            EditorLoop(1, 1);
        } catch (const ProgErrorExit &e) {
            end = e.message;
        }
        ASSERT_NE(end.find("input script ended"), std::string::npos) << end;
        if (c.undo)
            EXPECT_TRUE(TextShown(84, 67, c.undo, 0));
        else
            EXPECT_TRUE(TextShown(76, 67, "Undo", 8));
        if (c.redo)
            EXPECT_TRUE(TextShown(84, 77, c.redo, 0));
        else
            EXPECT_TRUE(TextShown(76, 77, "Redo", 8));
        UndoStop();
        ForgetLevelData();
        CloseWadFiles();
        ForgetWTextureNames();
        ForgetFTextureNames();
    }
}

TEST_F(UndoEditorTest, SavingKeepsTheHistoryAndMarksTheSavedState) {
    // A drag of Vertex 0 (under the pointer, as in the drag test above), saved with F2 into a new patch
    // WAD. Ctrl-Z after the save still takes the drag back, and the level then differs from the saved file,
    // so Esc asks before leaving; Ctrl-Y brings back the saved state, which has nothing to save, so Q
    // leaves at once.
    std::string dragsave = "mouse 191 367\nkey v\nkey d\nmouse 201 347\nmouse 221 327\nkey d\n"
                           "key F2\ntext SAVED.WAD\nkey Enter\n";
    struct Case {
        const char *what;
        const char *keys;
        bool moved;
    } cases[] = {
        {"undone after the save", "key ctrl+z\nkey Esc\nkey y", false},
        {"redone to the saved state", "key ctrl+z\nkey ctrl+y\nkey q", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        LoadFixture(Room());
        Edit(dragsave + c.keys);
        EXPECT_TRUE(fs::exists("SAVED.WAD"));
        EXPECT_EQ(Vertexes[0].x != 0 || Vertexes[0].y != 0, c.moved);
        UndoStop();
        ForgetLevelData();
        CloseWadFiles();
        ForgetWTextureNames();
        ForgetFTextureNames();
        fs::remove("SAVED.WAD");
    }
}

// Three rooms in a row, 256 units square, floors 0, 48 and 64, ceilings 128, 200 and 128: Sector 1 in
// the middle shares a two-sided LineDef with each of the others. LineDefs 0-3 bound Sector 0 (0 and 1 its
// west and north walls, 2 the border at x 256), 4-6 Sector 1 (5 the border at x 512), 7-9 Sector 2.
// Vertex 8 at (700, 200) belongs to no LineDef. Things at (128, 128) and (640, 64).
MemLevel ThreeRooms() {
    MemLevel lv;
    int s0 = lv.Sec(0, 128), s1 = lv.Sec(48, 200), s2 = lv.Sec(64, 128);
    lv.Wall(0, 0, 0, 256, s0);
    lv.Wall(0, 256, 256, 256, s0);
    lv.Border(256, 256, 256, 0, s0, s1);
    lv.Wall(256, 0, 0, 0, s0);
    lv.Wall(256, 256, 512, 256, s1);
    lv.Border(512, 256, 512, 0, s1, s2);
    lv.Wall(512, 0, 256, 0, s1);
    lv.Wall(512, 256, 768, 256, s2);
    lv.Wall(768, 256, 768, 0, s2);
    lv.Wall(768, 0, 512, 0, s2);
    lv.V(700, 200);
    lv.t.push_back({128, 128, 90, 1, 7});
    lv.t.push_back({640, 64, 0, 3004, 7});
    return lv;
}

// The pointer over map point (x, y) of the three rooms at the editor's first view (scale 1/2).
std::string At(int x, int y) {
    return "mouse " + std::to_string(319 + (x - 384) / 2) + " " + std::to_string(239 - (y - 128) / 2) + "\n";
}

// Every kind of edit the editor makes, each through its keys and menus: Ctrl-Z gives back the level as
// loaded, with nothing to save (Q then leaves at once), and names the step on the information bar; Ctrl-Y
// after it gives back the edited level.
TEST_F(UndoEditorTest, EveryEditPathIsOneStepThatUndoesAndRedoes) {
    struct Case {
        const char *what;
        std::string keys;
        const char *step;
    } cases[] = {
        {"door", "key s\n" + At(384, 128) + "key F8\nkey 3", "operation on 1 Sector"},
        {"door from the menu bar", "key s\n" + At(384, 128) + "key alt+i\nkey 3", "operation on 1 Sector"},
        {"lift", "key s\n" + At(384, 128) + "key F8\nkey 4", "operation on 1 Sector"},
        {"floor heights",
         "key s\n" + At(128, 128) + "key m\n" + At(384, 128) + "key m\n" + At(640, 128) + "key m\nkey F8\nkey 5",
         "operation on 3 Sectors"},
        {"ceiling heights",
         "key s\n" + At(128, 128) + "key m\n" + At(384, 128) + "key m\n" + At(640, 128) + "key m\nkey F8\nkey 6",
         "operation on 3 Sectors"},
        {"rotate and scale", "key s\n" + At(384, 128) + "key F8\nkey 2\ntext 30\nkey Right\ntext 50\nkey Enter",
         "operation on 1 Sector"},
        {"split LineDef", "key l\n" + At(128, 256) + "key F8\nkey 3", "operation on 1 LineDef"},
        {"split LineDefs and Sector", "key l\n" + At(128, 256) + "key m\n" + At(128, 0) + "key m\nkey F8\nkey 4",
         "operation on 2 LineDefs"},
        {"delete LineDef, join Sectors", "key l\n" + At(256, 128) + "key F8\nkey 5", "operation on 1 LineDef"},
        {"flip LineDef", "key l\n" + At(128, 256) + "key F8\nkey 6", "operation on 1 LineDef"},
        {"swap SideDefs", "key l\n" + At(256, 128) + "key F8\nkey 7", "operation on 1 LineDef"},
        {"align Y", "key l\n" + At(128, 256) + "key m\n" + At(384, 256) + "key m\nkey F8\nkey 8",
         "operation on 2 LineDefs"},
        // X: the menu's second way (an initial offset, asked for next).
        {"align X",
         "key l\n" + At(128, 256) + "key m\n" + At(384, 256) + "key m\nkey F8\nkey 9\nkey 2\ntext 16\nkey Enter",
         "operation on 2 LineDefs"},
        {"delete Vertex, join LineDefs", "key v\n" + At(0, 256) + "key F8\nkey 3", "operation on 1 Vertex"},
        {"merge Vertices", "key v\n" + At(0, 256) + "key m\n" + At(256, 256) + "key m\nkey F8\nkey 4",
         "operation on 2 Vertices"},
        {"split Sector", "key v\n" + At(0, 0) + "key m\n" + At(256, 256) + "key m\nkey F8\nkey 5",
         "operation on 2 Vertices"},
        {"LineDef between Vertices", "key v\n" + At(0, 0) + "key m\n" + At(256, 256) + "key m\nkey Ins",
         "LineDefs between 2 Vertices"},
        {"rectangle", At(640, 128) + "key F9\nkey 1\ntext 64\nkey Right\ntext 64\nkey Enter", "standard object"},
        {"polygon", At(640, 128) + "key F9\nkey 2\ntext 6\nkey Right\ntext 64\nkey Enter", "standard object"},
        {"cross-reference repair", "key F10\nkey 3", "level check repair"},
        {"Sector dialog", "key s\n" + At(384, 128) + "key Enter\nkey 5\ntext 96\nkey Enter", "edit of 1 Sector"},
        {"Thing dialog", "key t\n" + At(128, 128) + "key Enter\nkey 2\nkey 4", "edit of 1 Thing"},
        {"Thing deletion", "key t\n" + At(128, 128) + "key Del", "deletion of 1 Thing"},
        {"Sector deletion", "key s\n" + At(384, 128) + "key Del", "deletion of 1 Sector"},
        {"Sector copy", "key s\n" + At(640, 128) + "key o\n" + At(700, 160) + "key d", "copy of 1 Sector"},
        {"LineDef drag", "key l\n" + At(128, 256) + "key d\n" + At(128, 240) + "key d", "drag of 1 LineDef"},
    };
    auto run = [this](const std::string &keys) {
        Reset();
        LoadFixture(ThreeRooms());
        MapMaxX = 768;
        InitialScale = 2;
        Edit(keys);
        LevelState s = Snapshot();
        UndoStop();
        return s;
    };
    auto cleanup = [] {
        ForgetLevelData();
        CloseWadFiles();
        ForgetWTextureNames();
        ForgetFTextureNames();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LevelState loaded = run("key q");
        cleanup();
        LevelState edited = run(c.keys + "\nkey Esc\nkey y");
        cleanup();
        ASSERT_NE(LevelDifference(edited, loaded), "") << "the keys changed nothing";
        LevelState undone = run(c.keys + "\nkey ctrl+z\nkey q");
        EXPECT_EQ(LevelDifference(undone, loaded), "");
        EXPECT_FALSE(undone.madechanges);
        EXPECT_TRUE(TextShown(5, ScrMaxY - 8, std::string("Undone: ") + c.step, 0));
        cleanup();
        LevelState redone = run(c.keys + "\nkey ctrl+z\nkey ctrl+y\nkey Esc\nkey y");
        EXPECT_EQ(LevelDifference(redone, edited), "");
        EXPECT_TRUE(redone.madechanges);
        EXPECT_TRUE(TextShown(5, ScrMaxY - 8, std::string("Redone: ") + c.step, 0));
        cleanup();
    }
}

TEST(UndoProgram, EditUndoAndSaveWritesWhatASaveOfTheLoadedLevelWrites) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    ScratchDir dir;
    fs::copy_file(FreedoomWad(), "FD.WAD");
    // In Vertices mode J goes to Vertex 0, which is then under the pointer; D drags it with the pointer and
    // D drops it.
    std::string drag = "key v\nwait 3\nkey j\ntext 0\nkey Enter\nwait 3\nkey d\nwait 3\nmouse 400 300\nwait "
                       "5\nkey d\nwait 3\n";
    std::string save = "key F2\nwait 3\nkey Enter\nwait 3\nkey q\nwait 3\n";
    struct Run {
        const char *name;
        std::string script;
    } runs[] = {
        {"loaded", "mouse 320 240\nwait 3\n" + save},
        {"undone", drag + "key ctrl+z\nwait 3\n" + save},
        {"dragged", drag + save},
    };
    std::string saved[3];
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(runs[i].name);
        WriteFile("script.txt", runs[i].script);
        RunResult r = RunVor("-main FD.WAD -e", "edit 1 1\nquit\n", "VOR_VIDEO=headless VOR_EVENTS=script.txt");
        ASSERT_EQ(r.status, 0) << r.out;
        saved[i] = ReadFile("E1M1.WAD");
        ASSERT_GT(saved[i].size(), 0u);
        fs::remove("E1M1.WAD");
        fs::remove("E1M1.BAK");
    }
    EXPECT_TRUE(saved[1] == saved[0]) << "the save after the undo differs from the loaded level's save";
    EXPECT_FALSE(saved[2] == saved[0]) << "the drag changed nothing";
}

} // namespace
