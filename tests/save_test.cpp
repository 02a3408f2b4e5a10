// Level saving: the file layout, copied node lumps, rebuilt node data checked by the validator, REJECT and
// BLOCKMAP, the limits that fall back on the old node data, saves into existing patch WADs (the other
// entries kept, files that are no patch WAD refused), and saves that cannot be made or are cut short (no
// file, a full disk, a failed commit, no memory) with the earlier file left as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "nodecheck.h"
#include "nodes.h"
#include "objects.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

struct Lump {
    int32_t start, size;
    std::string name, data;
};

// The directory of a saved file, in order, with each entry's data.
std::vector<Lump> ReadWad(const std::string &path) {
    std::string f = ReadFile(path);
    std::vector<Lump> out;
    if (f.size() < 12)
        return out;
    auto s32 = [&](size_t at) {
        return (int32_t)((uint8_t)f[at] | ((uint8_t)f[at + 1] << 8) | ((uint8_t)f[at + 2] << 16) |
                         ((uint32_t)(uint8_t)f[at + 3] << 24));
    };
    int32_t n = s32(4), dir = s32(8);
    for (int32_t i = 0; i < n && dir + 16 * (size_t)(i + 1) <= f.size(); i++) {
        Lump l;
        l.start = s32(dir + 16 * i);
        l.size = s32(dir + 16 * i + 4);
        l.name = std::string(f.data() + dir + 16 * i + 8, 8);
        l.name = l.name.substr(0, l.name.find('\0'));
        if (l.start >= 0 && l.size >= 0 && (size_t)l.start + l.size <= f.size())
            l.data = f.substr(l.start, l.size);
        out.push_back(l);
    }
    return out;
}

std::map<std::string, std::string> Lumps(const std::vector<Lump> &dir) {
    std::map<std::string, std::string> m;
    for (const Lump &l : dir)
        m[l.name] = l.data;
    return m;
}

std::vector<int> Words(const std::string &data) {
    std::vector<int> w;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        w.push_back((int16_t)(uint16_t)((uint8_t)data[i] | ((uint8_t)data[i + 1] << 8)));
    return w;
}

std::vector<uint8_t> Bytes(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }

const char *const Order[11] = {"E1M1",     "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                               "SSECTORS", "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP"};

struct SaveTest : ::testing::Test {
    ScratchDir scratch;
    SaveTest() {
        ProgErrorThrows = true;
        setenv("TMPDIR", scratch.path.c_str(), 1);
        ResetLevels();
        ResetNodes();
        InitSwap();
        Expert = TRUE;
        Quieter = TRUE; // the six beeps of a level that needs no Node
        SplitFactor = 8;
    }
    ~SaveTest() override {
        ResetNodes();
        ResetLevels();
        CloseWadFiles();
        Expert = FALSE;
        Quieter = FALSE;
        unsetenv("TMPDIR");
    }
    // Writes lb as E1M1 of a main WAD, with old node lumps whose bytes are easy to tell apart, and loads it.
    void Load(const LevelBuilder &lb) {
        WadBuilder wad("IWAD");
        wad.Add("E1M1");
        wad.Add("THINGS", lb.things);
        wad.Add("LINEDEFS", lb.linedefs);
        wad.Add("SIDEDEFS", lb.sidedefs);
        wad.Add("VERTEXES", lb.vertexes);
        wad.Add("SEGS", Bytes("old segs...."));
        wad.Add("SSECTORS", Bytes("oldS"));
        wad.Add("NODES", Bytes("old nodes, 28 bytes, really"));
        wad.Add("SECTORS", lb.sectors);
        wad.Add("REJECT", Bytes("r"));
        wad.Add("BLOCKMAP", Bytes("old blockmap"));
        ASSERT_TRUE(wad.Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadLevelData(1, 1);
    }
    // A level of one one-sided LineDef between the two points (and a Sector for it).
    void LoadOneLine(int x0, int y0, int x1, int y1) {
        LevelBuilder lb;
        int s = lb.Sector(0, 128);
        int a = lb.Vertex(x0, y0), b = lb.Vertex(x1, y1);
        lb.LineDef(a, b, lb.SideDef(s));
        Load(lb);
    }
    // Two square rooms joined by an opening: a few Nodes and two-sided LineDefs.
    static LevelBuilder TwoRooms() {
        LevelBuilder lb;
        int a = lb.Sector(0, 128), b = lb.Sector(16, 112), c = lb.Sector(0, 128);
        int v[8] = {lb.Vertex(0, 0),    lb.Vertex(0, 256),   lb.Vertex(256, 256), lb.Vertex(256, 0),
                    lb.Vertex(256, 96), lb.Vertex(256, 160), lb.Vertex(512, 160), lb.Vertex(512, 96)};
        lb.LineDef(v[0], v[1], lb.SideDef(a));
        lb.LineDef(v[1], v[2], lb.SideDef(a));
        lb.LineDef(v[2], v[5], lb.SideDef(a));
        lb.LineDef(v[5], v[4], lb.SideDef(a), lb.SideDef(b), 4);
        lb.LineDef(v[4], v[3], lb.SideDef(a));
        lb.LineDef(v[3], v[0], lb.SideDef(a));
        lb.LineDef(v[5], v[6], lb.SideDef(b));
        lb.LineDef(v[6], v[7], lb.SideDef(b), lb.SideDef(c), 4);
        lb.LineDef(v[7], v[4], lb.SideDef(b));
        int w[2] = {lb.Vertex(700, 96), lb.Vertex(700, 160)};
        lb.LineDef(v[6], w[1], lb.SideDef(c));
        lb.LineDef(w[1], w[0], lb.SideDef(c));
        lb.LineDef(w[0], v[7], lb.SideDef(c));
        lb.Thing(64, 64, 90, 1);
        return lb;
    }
    std::string Output(const std::string &name) { return ReadFile(name); }
};

TEST_F(SaveTest, PropertiesOnlyCopiesTheSixLumpsAndWritesTheRest) {
    Load(TwoRooms());
    Expert = FALSE; // no question may be asked: the geometry did not change
    Things[0].type = 3004;
    Sectors[1].light = 99;
    MadeChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    std::vector<Lump> dir = ReadWad("OUT.WAD");
    ASSERT_EQ(dir.size(), 11u);
    int32_t at = 12;
    for (int i = 0; i < 11; i++) {
        EXPECT_EQ(dir[i].name, Order[i]);
        EXPECT_EQ(dir[i].start, i == 0 ? 12 : at) << Order[i];
        at += i == 0 ? 0 : dir[i].size;
    }
    EXPECT_EQ(dir[0].size, 0);
    std::string file = Output("OUT.WAD");
    EXPECT_EQ(file.substr(0, 4), "PWAD");
    EXPECT_EQ(file.size(), (size_t)at + 11 * 16) << "the directory follows the last lump";
    auto out = Lumps(dir), in = Lumps(ReadWad("MAIN.WAD"));
    for (const char *name : {"VERTEXES", "SEGS", "SSECTORS", "NODES", "REJECT", "BLOCKMAP"})
        EXPECT_EQ(out[name], in[name]) << name;
    EXPECT_EQ(out["LINEDEFS"], in["LINEDEFS"]);
    EXPECT_EQ(out["SIDEDEFS"], in["SIDEDEFS"]);
    EXPECT_EQ(Words(out["THINGS"])[3], 3004);
    EXPECT_EQ(Words(out["SECTORS"])[13 + 10], 99) << "Sector 1's light";
    EXPECT_FALSE(MadeChanges);
    MDirPtr m = FindMasterDir(MasterDir, "E1M1");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->wadfile->filename, "OUT.WAD") << "the master directory names the saved file";
}

TEST_F(SaveTest, RebuildWritesNodeDataThatValidates) {
    Load(TwoRooms());
    const int vertexes = NumVertexes;
    MadeChanges = MadeMapChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    EXPECT_FALSE(MadeChanges);
    EXPECT_FALSE(MadeMapChanges);
    EXPECT_EQ(NumVertexes, vertexes) << "split points dropped again";
    EXPECT_EQ(NumSegs + NumSSectors + NumNodes, 0);
    EXPECT_EQ(Segs, nullptr);
    EXPECT_EQ(Nodes, nullptr);
    auto out = Lumps(ReadWad("OUT.WAD"));
    EXPECT_TRUE(out["REJECT"] == std::string(2, '\0')) << "3 Sectors: 9 bits in 2 bytes";
    EXPECT_NE(out["NODES"].size(), 0u);
    EXPECT_EQ(out["NODES"].size() % 28, 0u);
    std::vector<nodecheck::LevelData> lv;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels("OUT.WAD", &lv, &err)) << err;
    ASSERT_EQ(lv.size(), 1u);
    nodecheck::Report r = nodecheck::Check(lv[0]);
    EXPECT_EQ(r.faults, 0) << (r.messages.empty() ? "" : r.messages[0]);
    EXPECT_GT(r.points, 100);
    EXPECT_EQ(r.landed, r.points);
    // The Segs of the second side run from end to start, with the side's own angle.
    bool sawFlipped = false;
    for (const auto &g : lv[0].segs)
        if (g.flip == 1 && g.line == 3) {
            sawFlipped = true;
            EXPECT_EQ(g.angle, 16384) << "LineDef 3 runs south, its second side north";
        }
    EXPECT_TRUE(sawFlipped);
    // Reading the level back from the new file gives the level as it was.
    ForgetLevelData();
    ReadLevelData(1, 1);
    EXPECT_EQ(NumVertexes, vertexes);
    EXPECT_EQ(NumLineDefs, 12);
}

TEST_F(SaveTest, RejectSizeIsOneBitPerPairOfSectors) {
    for (int sectors : {3, 10}) {
        ResetLevels();
        CloseWadFiles();
        LevelBuilder lb = TwoRooms();
        for (int i = 3; i < sectors; i++)
            lb.Sector(0, 64);
        Load(lb);
        MadeMapChanges = TRUE;
        ASSERT_TRUE(SaveLevelData("OUT.WAD"));
        std::string reject = Lumps(ReadWad("OUT.WAD"))["REJECT"];
        EXPECT_EQ(reject.size(), sectors == 3 ? 2u : 13u);
        EXPECT_EQ(reject.find_first_not_of('\0'), std::string::npos);
    }
}

TEST_F(SaveTest, BlockmapOriginAndSize) {
    struct Case {
        int minx, maxx, xorig, columns;
    } cases[] = {{-1000, -900, -1064, 3}, {-1001, -900, -1064, 3}, {0, 1000, -64, 9}, {0, 100, -64, 2}};
    for (const Case &c : cases) {
        ResetLevels();
        CloseWadFiles();
        LoadOneLine(c.minx, 0, c.maxx, 50);
        MadeMapChanges = TRUE;
        ASSERT_TRUE(SaveLevelData("OUT.WAD"));
        std::vector<int> w = Words(Lumps(ReadWad("OUT.WAD"))["BLOCKMAP"]);
        ASSERT_GE(w.size(), 4u);
        EXPECT_EQ(w[0], c.xorig) << c.minx;
        EXPECT_EQ(w[1], -64) << c.minx;
        EXPECT_EQ(w[2], c.columns) << c.minx << ".." << c.maxx;
        EXPECT_EQ(w[3], 2);
    }
}

// One LineDef from (0, 100) to (100, 0) in a 2 by 2 grid from (-64, -64): it passes three of the four
// blocks of its box, and the fourth keeps the empty list.
TEST_F(SaveTest, BlockmapListsEveryBlockALineDefTouches) {
    LoadOneLine(0, 100, 100, 0);
    MadeMapChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    std::vector<int> w = Words(Lumps(ReadWad("OUT.WAD"))["BLOCKMAP"]);
    std::vector<int> expected = {-64, -64, 2, 2, 8, 11, 14, 17, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1};
    EXPECT_EQ(w, expected);
}

TEST_F(SaveTest, BlockmapListsAreInLineDefOrderAndMatchTheFullScan) {
    Load(TwoRooms());
    MadeMapChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    std::vector<int> w = Words(Lumps(ReadWad("OUT.WAD"))["BLOCKMAP"]);
    ASSERT_GE(w.size(), 4u);
    int xorig = w[0], yorig = w[1], cols = w[2], rows = w[3];
    ASSERT_EQ(w[4], 4 + cols * rows);
    // Every block against every LineDef, as the block lists are defined.
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            std::vector<int> list;
            for (int n = 0; n < NumLineDefs; n++)
                if (IsLineDefInside(n, xorig + 128 * c, yorig + 128 * r, xorig + 128 * c + 127, yorig + 128 * r + 127))
                    list.push_back(n);
            size_t at = (size_t)w[4 + r * cols + c];
            ASSERT_LT(at + list.size() + 1, w.size() + 1);
            EXPECT_EQ(w[at], 0);
            for (size_t i = 0; i < list.size(); i++)
                EXPECT_EQ(w[at + 1 + i], list[i]) << "block " << c << "," << r;
            EXPECT_EQ(w[at + 1 + list.size()], -1) << "block " << c << "," << r;
        }
}

TEST_F(SaveTest, LevelWithNoVerticesStillSaves) {
    LevelBuilder lb;
    lb.Sector(0, 64);
    lb.Thing(0, 0, 0, 1);
    Load(lb);
    MadeMapChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    auto out = Lumps(ReadWad("OUT.WAD"));
    EXPECT_EQ(Words(out["BLOCKMAP"]), (std::vector<int>{-64, -64, 2, 2, 8, 10, 12, 14, 0, -1, 0, -1, 0, -1, 0, -1}));
    EXPECT_EQ(out["REJECT"], std::string(1, '\0'));
    EXPECT_EQ(out["SEGS"], "");
    EXPECT_EQ(out["NODES"], "");
}

// What the lumps cannot hold is never written: the level is saved with its old node data instead and the
// geometry stays marked as changed, so a later save can try again.
TEST_F(SaveTest, UnrepresentableNodeDataFallsBackOnTheOldLumps) {
    struct Case {
        const char *what;
        int x0, y0, x1, y1;
        const char *message;
    } cases[] = {
        {"more than 32767 units apart", -20000, 0, 20000, 100, "more than 32767 units apart"},
        {"a BLOCKMAP past 65535 words", -16000, -16000, 16000, 16000, "65535 words"},
    };
    for (const Case &c : cases) {
        ResetLevels();
        CloseWadFiles();
        LoadOneLine(c.x0, c.y0, c.x1, c.y1);
        MadeChanges = MadeMapChanges = TRUE;
        testing::internal::CaptureStdout();
        Bool ok = SaveLevelData("OUT.WAD");
        std::string said = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << c.what;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_NE(said.find("old node data"), std::string::npos) << said;
        EXPECT_TRUE(MadeMapChanges) << c.what;
        EXPECT_FALSE(MadeChanges) << c.what;
        EXPECT_EQ(NumVertexes, 2);
        auto out = Lumps(ReadWad("OUT.WAD")), in = Lumps(ReadWad("MAIN.WAD"));
        for (const char *name : {"SEGS", "SSECTORS", "NODES", "REJECT", "BLOCKMAP"})
            EXPECT_EQ(out[name], in[name]) << c.what << ": " << name;
        EXPECT_EQ(Words(out["VERTEXES"]), (std::vector<int>{c.x0, c.y0, c.x1, c.y1}));
    }
}

TEST_F(SaveTest, DecliningTheRebuildCopiesTheOldNodeData) {
    Load(TwoRooms());
    Expert = FALSE;
    Vertexes[0].x = -8;
    MadeChanges = MadeMapChanges = TRUE;
    PlatSetEventScript("text n\n");
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    PlatSetEventScript(nullptr);
    EXPECT_TRUE(MadeMapChanges);
    EXPECT_FALSE(MadeChanges);
    auto out = Lumps(ReadWad("OUT.WAD")), in = Lumps(ReadWad("MAIN.WAD"));
    for (const char *name : {"SEGS", "SSECTORS", "NODES", "REJECT", "BLOCKMAP"})
        EXPECT_EQ(out[name], in[name]) << name;
    EXPECT_EQ(Words(out["VERTEXES"])[0], -8) << "the Vertices are written from memory";
}

// A file that cannot be made cancels that save: the user is told, nothing else changes.
TEST_F(SaveTest, UnwritableFileCancelsTheSaveAndKeepsTheEdits) {
    Load(TwoRooms());
    MadeChanges = MadeMapChanges = TRUE;
    const int vertexes = NumVertexes;
    testing::internal::CaptureStdout();
    Bool ok = SaveLevelData("NO_SUCH_DIR/OUT.WAD");
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(said.find("Unable to open file \"NO_SUCH_DIR/OUT.WAD\""), std::string::npos) << said;
    EXPECT_TRUE(MadeChanges);
    EXPECT_TRUE(MadeMapChanges);
    EXPECT_EQ(NumVertexes, vertexes);
    MDirPtr m = FindMasterDir(MasterDir, "E1M1");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->wadfile->filename, "MAIN.WAD");
    EXPECT_FALSE(std::filesystem::exists("NO_SUCH_DIR"));
}

// Real data: the six lumps of freedoom1 E1M5 copy unchanged, and a rebuild writes its REJECT of
// 1037 x 1037 bits, rounded up to 134422 bytes: more than a 16-bit size can count.
TEST_F(SaveTest, FreedoomCopiesAndLargeReject) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    OpenMainWad(FreedoomWad());
    ReadLevelData(1, 5);
    ASSERT_EQ(NumSectors, 1037);
    Sectors[0].light = 200;
    MadeChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("COPY.WAD"));
    std::vector<Lump> src;
    {
        std::vector<Lump> all = ReadWad(FreedoomWad());
        for (size_t i = 0; i < all.size(); i++)
            if (all[i].name == "E1M5")
                src.assign(all.begin() + (long)i, all.begin() + (long)i + 11);
    }
    ASSERT_EQ(src.size(), 11u);
    auto out = Lumps(ReadWad("COPY.WAD")), in = Lumps(src);
    for (const char *name : {"VERTEXES", "SEGS", "SSECTORS", "NODES", "REJECT", "BLOCKMAP"})
        EXPECT_TRUE(out[name] == in[name]) << name;
    MadeMapChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("BUILT.WAD"));
    std::vector<Lump> dir = ReadWad("BUILT.WAD");
    ASSERT_EQ(dir.size(), 11u);
    EXPECT_EQ(dir[9].name, "REJECT");
    EXPECT_EQ(dir[9].size, 134422);
    EXPECT_TRUE(dir[9].data == std::string(134422, '\0'));
}

} // namespace

namespace {

// A save may not replace a file that an open WAD still reads from (the main WAD here): it is refused and
// both the file and the edits stay.
TEST_F(SaveTest, OpenWadFileIsNeverReplaced) {
    Load(TwoRooms());
    MadeChanges = TRUE;
    std::string before = ReadFile("MAIN.WAD");
    testing::internal::CaptureStdout();
    Bool ok = SaveLevelData("main.wad");
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(said.find("is opened and cannot be overwritten"), std::string::npos) << said;
    EXPECT_TRUE(ReadFile("MAIN.WAD") == before);
    EXPECT_TRUE(MadeChanges);
}

} // namespace

namespace {

// In graphics mode (on the headless screen) the rebuild draws its three progress boxes; each meter ends
// full (light green, colour 10, through the palette in a 256-colour mode) and the counts are drawn beside it.
TEST_F(SaveTest, GraphicsModeDrawsTheProgressMeters) {
    setenv("VOR_VIDEO", "headless", 1);
    PlatReset();
    ResetGfx();
    Load(TwoRooms());
    InitGfx();
    ASSERT_NE(GfxMode, 0);
    MadeMapChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    for (int y : {38, 118, 198}) {
        EXPECT_EQ(PlatGetPixel(230, y), TranslateToDoomColor(10)) << "meter at y " << y;
        EXPECT_EQ(PlatGetPixel(ScrMaxX - 12, y), TranslateToDoomColor(10)) << "meter at y " << y;
    }
    EXPECT_NE(PlatGetPixel(5, 5), 0) << "the Vertex count box";
    TermGfx();
    ResetGfx();
    PlatReset();
    unsetenv("VOR_VIDEO");
}

} // namespace

namespace {

// Under a tight heap budget the level arrays go out to disk and come back at other addresses while the
// Segs are allocated (3000 Things make the room the build lives in once they are out): the saved level
// must be the same bytes as without a budget.
TEST_F(SaveTest, RebuildUnderATightHeapBudgetGivesTheSameFile) {
    LevelBuilder lb = TwoRooms();
    for (int i = 0; i < 3000; i++)
        lb.Thing(8 + i % 200, 8 + i / 200, 0, 2014);
    Load(lb);
    MadeMapChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("FREE.WAD"));
    ForgetLevelData();
    CloseWadFiles();
    OpenMainWad("MAIN.WAD");
    ReadLevelData(1, 1);
    SetHeapLimit(HeapHeld() + 50);
    MadeMapChanges = TRUE;
    Bool ok = FALSE;
    try {
        ok = SaveLevelData("TIGHT.WAD");
    } catch (const ProgErrorExit &e) {
        SetHeapLimit(0);
        FAIL() << e.message;
    }
    bool swapped = strcmp(ThingsH, "...") != 0;
    SetHeapLimit(0);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(swapped) << "the budget must have sent the Things out to disk";
    EXPECT_TRUE(ReadFile("TIGHT.WAD") == ReadFile("FREE.WAD"));
}

} // namespace

namespace {

// A patch WAD made of the given entries, each "NAME" with its bytes; level markers have none.
WadBuilder PatchOf(const std::vector<std::pair<std::string, std::string>> &entries) {
    WadBuilder w("PWAD");
    for (const auto &[name, data] : entries)
        w.Add(name, std::vector<uint8_t>(data.begin(), data.end()));
    return w;
}

// A level's marker and its ten lumps in a patch, each lump holding a text that names it.
void AddStubLevel(std::vector<std::pair<std::string, std::string>> &entries, const std::string &marker) {
    entries.push_back({marker, ""});
    for (int i = 1; i < 11; i++)
        entries.push_back({Order[i], marker + " " + Order[i]});
}

std::vector<std::string> Names(const std::vector<Lump> &dir) {
    std::vector<std::string> names;
    for (const Lump &l : dir)
        names.push_back(l.name);
    return names;
}

bool TemporaryFilesLeft() {
    for (const auto &e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().find(".vor-") != std::string::npos)
            return true;
    return false;
}

// An existing patch WAD keeps everything but the saved level, byte for byte and in its order; the level
// replaces its old copy where it stands, or goes after the last level, or at the end.
TEST_F(SaveTest, SavingIntoAPatchWadKeepsEveryOtherEntry) {
    struct Case {
        const char *what;
        std::vector<std::string> before; // "E?M?" a stub level, anything else a lump of its own name
        std::vector<std::string> after;  // "*" where the saved E1M1 stands
    } cases[] = {
        {"replaced in place", {"PLAYPAL", "E1M1", "MYLUMP", "E1M2"}, {"PLAYPAL", "*", "MYLUMP", "E1M2"}},
        {"after the last level", {"E2M1", "MYLUMP", "E1M2", "DEHACKED"}, {"E2M1", "MYLUMP", "E1M2", "*", "DEHACKED"}},
        {"at the end", {"MYLUMP", "MYPIC"}, {"MYLUMP", "MYPIC", "*"}},
        {"the last of two copies", {"E1M1", "MYLUMP", "E1M1"}, {"E1M1", "MYLUMP", "*"}},
    };
    auto isLevel = [](const std::string &e) { return e.size() == 4 && e[0] == 'E' && e[2] == 'M'; };
    auto bytesOf = [](const std::string &e) { return "the bytes of " + e + std::string(1, '\0') + "\xff"; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetLevels();
        CloseWadFiles();
        Load(TwoRooms());
        Things[0].type = 3004;
        MadeChanges = TRUE;
        std::vector<std::pair<std::string, std::string>> entries;
        for (const std::string &e : c.before) {
            if (isLevel(e))
                AddStubLevel(entries, e);
            else
                entries.push_back({e, bytesOf(e)});
        }
        ASSERT_TRUE(PatchOf(entries).Write("PLAY.WAD"));
        ASSERT_TRUE(SaveLevelData("PLAY.WAD"));
        std::vector<Lump> out = ReadWad("PLAY.WAD");
        size_t i = 0;
        for (const std::string &e : c.after) {
            ASSERT_LT(i, out.size()) << e;
            if (e == "*") {
                ASSERT_LE(i + 11, out.size());
                for (int k = 0; k < 11; k++)
                    EXPECT_EQ(out[i + k].name, Order[k]);
                EXPECT_EQ(Words(out[i + 1].data)[3], 3004) << "the edited Things";
                EXPECT_EQ(out[i + 5].data, "old segs....") << "node data copied from the level's source";
                i += 11;
            } else if (isLevel(e)) {
                ASSERT_LE(i + 11, out.size());
                EXPECT_EQ(out[i].name, e);
                for (int k = 1; k < 11; k++) {
                    EXPECT_EQ(out[i + k].name, Order[k]);
                    EXPECT_EQ(out[i + k].data, e + " " + Order[k]);
                }
                i += 11;
            } else {
                EXPECT_EQ(out[i].name, e);
                EXPECT_EQ(out[i].data, bytesOf(e));
                i++;
            }
        }
        EXPECT_EQ(i, out.size()) << "no other entry";
        // The file is opened as a patch again: the master directory has its entries.
        MDirPtr mylump = FindMasterDir(MasterDir, "MYLUMP");
        ASSERT_NE(mylump, nullptr);
        EXPECT_STREQ(mylump->wadfile->filename, "PLAY.WAD");
        EXPECT_FALSE(TemporaryFilesLeft());
    }
}

// Only a patch WAD is ever written into: anything else at that name stays as it was, and so do the edits.
TEST_F(SaveTest, AFileThatIsNotAPatchWadIsRefused) {
    std::vector<uint8_t> iwad = WadBuilder("IWAD").Add("PLAYPAL", Bytes("colours")).Bytes();
    // Opened as a patch once saved, its E1M2 would end the program.
    std::vector<uint8_t> unreadable = PatchOf({{"E1M2", ""}, {"LINEDEFS", "l"}, {"THINGS", "t"}}).Bytes();
    struct Case {
        const char *what;
        std::string bytes, message;
    } cases[] = {
        {"an IWAD", std::string(iwad.begin(), iwad.end()), "is not a patch WAD file"},
        {"a text file", "My notes on E1M1\n", "is not a patch WAD file"},
        {"a patch WAD header cut short", "PWAD\x01\0\0\0", "is not a patch WAD file"},
        {"a directory beyond the end", std::string("PWAD\x01\0\0\0\x0c\0\0\0", 12), "its directory lies outside"},
        {"an entry beyond the end",
         std::string("PWAD\x01\0\0\0\x0c\0\0\0", 12) + std::string("\x0c\0\0\0\xff\0\0\0MYLUMP\0\0", 16),
         "entry 0 lies outside"},
        {"a patch WAD with another level out of order", std::string(unreadable.begin(), unreadable.end()),
         "holds level E1M2 with its entries out of order"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetLevels();
        CloseWadFiles();
        Load(TwoRooms());
        MadeChanges = MadeMapChanges = TRUE;
        WriteFile("NOTES.WAD", c.bytes);
        testing::internal::CaptureStdout();
        Bool ok = SaveLevelData("NOTES.WAD");
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_NE(said.find("\"NOTES.WAD\""), std::string::npos) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_TRUE(ReadFile("NOTES.WAD") == c.bytes);
        EXPECT_TRUE(MadeChanges);
        EXPECT_TRUE(MadeMapChanges);
        EXPECT_STREQ(FindMasterDir(MasterDir, "E1M1")->wadfile->filename, "MAIN.WAD");
        EXPECT_FALSE(TemporaryFilesLeft());
    }
}

} // namespace

namespace {

// A disk that fills up during the save (a file size limit makes the writes really come up short): the save
// is cancelled with the file's name and the system's reason, the earlier file and the edits stay.
TEST_F(SaveTest, AFullDiskCancelsTheSaveAndKeepsTheEarlierFile) {
    LevelBuilder lb = TwoRooms();
    for (int i = 0; i < 2000; i++)
        lb.Thing(8 + i % 200, 8 + i / 200, 0, 2014);
    Load(lb);
    MadeChanges = MadeMapChanges = TRUE;
    std::vector<std::pair<std::string, std::string>> entries;
    AddStubLevel(entries, "E1M1");
    entries.push_back({"MYLUMP", "kept"});
    ASSERT_TRUE(PatchOf(entries).Write("PLAY.WAD"));
    const std::string before = ReadFile("PLAY.WAD");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096; // the 2000 Things alone take 20000 bytes
    sighandler_t oldxfsz = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    Bool ok = TRUE;
    std::string fatal;
    try {
        ok = SaveLevelData("PLAY.WAD");
    } catch (const ProgErrorExit &e) {
        fatal = e.message;
    }
    std::string said = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldxfsz);
    EXPECT_EQ(fatal, "") << "a full disk must not end the program";
    EXPECT_FALSE(ok);
    EXPECT_NE(said.find("error writing to file: \"PLAY.WAD\": " + std::string(strerror(EFBIG))), std::string::npos)
        << said;
    EXPECT_TRUE(ReadFile("PLAY.WAD") == before);
    EXPECT_TRUE(MadeChanges);
    EXPECT_TRUE(MadeMapChanges);
    EXPECT_EQ(NumVertexes, 10) << "the split points are dropped again";
    EXPECT_STREQ(FindMasterDir(MasterDir, "E1M1")->wadfile->filename, "MAIN.WAD");
    EXPECT_FALSE(TemporaryFilesLeft());
    // With room on the disk the same save goes through.
    ASSERT_TRUE(SaveLevelData("PLAY.WAD"));
    EXPECT_EQ(Names(ReadWad("PLAY.WAD")).back(), "MYLUMP");
}

// A main WAD whose level lacks SEGS: the saved level, which has all ten lumps, is opened again over that
// main WAD, in this run and in the next one, and reads back as it was saved.
TEST_F(SaveTest, ALevelSavedFromAMainWadWithoutSegsReadsBack) {
    for (Bool rebuild : {FALSE, TRUE}) {
        SCOPED_TRACE(rebuild ? "rebuilt" : "node data copied");
        ResetLevels();
        CloseWadFiles();
        LevelBuilder lb = TwoRooms();
        WadBuilder wad("IWAD");
        wad.Add("E1M1");
        wad.Add("THINGS", lb.things);
        wad.Add("LINEDEFS", lb.linedefs);
        wad.Add("SIDEDEFS", lb.sidedefs);
        wad.Add("VERTEXES", lb.vertexes);
        wad.Add("SSECTORS", Bytes("oldS"));
        wad.Add("NODES", Bytes("old nodes, 28 bytes, really"));
        wad.Add("SECTORS", lb.sectors);
        wad.Add("REJECT", Bytes("r"));
        wad.Add("BLOCKMAP", Bytes("old blockmap"));
        wad.Add("E1M2");
        TwoRooms().AddTo(wad, "E1M3");
        ASSERT_TRUE(wad.Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadLevelData(1, 1);
        Things[0].type = 3004;
        MadeChanges = TRUE;
        MadeMapChanges = rebuild;
        Bool ok = FALSE;
        try {
            ok = SaveLevelData("OUT.WAD");
        } catch (const ProgErrorExit &e) {
            FAIL() << e.message;
        }
        ASSERT_TRUE(ok);
        for (int run = 0; run < 2; run++) {
            ForgetLevelData();
            if (run == 1) {
                ResetLevels();
                CloseWadFiles();
                OpenMainWad("MAIN.WAD");
                try {
                    OpenPatchWad("OUT.WAD");
                } catch (const ProgErrorExit &e) {
                    FAIL() << e.message;
                }
            }
            ReadLevelData(1, 1);
            EXPECT_EQ(NumLineDefs, 12);
            EXPECT_EQ(NumVertexes, 10);
            EXPECT_EQ(Things[0].type, 3004);
            MDirPtr segs = FindMasterDir(FindMasterDir(MasterDir, "E1M1"), "SEGS");
            ASSERT_NE(segs, nullptr);
            EXPECT_STREQ(segs->wadfile->filename, "OUT.WAD");
            // The level after it is untouched.
            MDirPtr e1m3 = FindMasterDir(MasterDir, "E1M3");
            ASSERT_NE(e1m3, nullptr);
            EXPECT_STREQ(e1m3->next->wadfile->filename, "MAIN.WAD");
            EXPECT_EQ(FindMasterDir(MasterDir, "E1M2")->next, e1m3);
        }
    }
}

// Answering no to saving with the old node data cancels the save; yes saves with the old node data.
TEST_F(SaveTest, DecliningTheOldNodeDataCancelsTheSave) {
    setenv("VOR_VIDEO", "headless", 1);
    for (const char *answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        PlatReset();
        ResetGfx();
        ResetLevels();
        CloseWadFiles();
        LoadOneLine(-20000, 0, 20000, 100); // too wide for the node data
        InitGfx();
        ASSERT_NE(GfxMode, 0);
        WriteFile("OUT.WAD", "");
        std::filesystem::remove("OUT.WAD");
        MadeChanges = MadeMapChanges = TRUE;
        PlatSetEventScript((std::string("key ") + answer + "\n").c_str());
        Bool ok = SaveLevelData("OUT.WAD");
        EXPECT_EQ(PlatScriptLinesLeft(), 0);
        PlatSetEventScript(nullptr);
        TermGfx();
        bool yes = answer[0] == 'y';
        EXPECT_EQ(ok, yes ? TRUE : FALSE);
        EXPECT_EQ(std::filesystem::exists("OUT.WAD"), yes);
        EXPECT_EQ(MadeChanges, yes ? FALSE : TRUE);
        EXPECT_TRUE(MadeMapChanges);
        EXPECT_EQ(NumVertexes, 2);
        EXPECT_FALSE(TemporaryFilesLeft());
    }
    ResetGfx();
    PlatReset();
    unsetenv("VOR_VIDEO");
}

// Without a rebuild, a level whose loading renumbered its Vertices (an unused one stood first) is saved with
// the Vertices as they are now numbered: the old VERTEXES would shift every LineDef by one.
TEST_F(SaveTest, RenumberedVerticesAreWrittenWhenTheRebuildIsDeclined) {
    LevelBuilder lb;
    lb.Vertex(-64, -64); // used by nothing
    int s = lb.Sector(0, 128);
    lb.Room(0, 0, 512, s);
    lb.Thing(256, 256, 90, 1);
    Load(lb);
    ASSERT_TRUE(LevelRenumbered);
    Expert = FALSE;
    PlatSetEventScript("text n\n");
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    PlatSetEventScript(nullptr);
    EXPECT_EQ(Words(Lumps(ReadWad("OUT.WAD"))["VERTEXES"]), (std::vector<int>{0, 0, 0, 512, 512, 512, 512, 0}));
    // Read back, every LineDef ends where it ended.
    std::vector<std::pair<int, int>> ends;
    for (int i = 0; i < NumLineDefs; i++)
        ends.push_back({Vertexes[LineDefs[i].start].x * 1000 + Vertexes[LineDefs[i].start].y,
                        Vertexes[LineDefs[i].end].x * 1000 + Vertexes[LineDefs[i].end].y});
    ForgetLevelData();
    ReadLevelData(1, 1);
    ASSERT_EQ(NumLineDefs, (int)ends.size());
    for (int i = 0; i < NumLineDefs; i++) {
        EXPECT_EQ(Vertexes[LineDefs[i].start].x * 1000 + Vertexes[LineDefs[i].start].y, ends[i].first) << i;
        EXPECT_EQ(Vertexes[LineDefs[i].end].x * 1000 + Vertexes[LineDefs[i].end].y, ends[i].second) << i;
    }
}

// A main WAD level whose lumps stand in another order: a save without a rebuild copies each lump of the
// level by its name, none is written empty.
TEST_F(SaveTest, LumpsOutOfOrderAreEachCopied) {
    LevelBuilder lb = TwoRooms();
    WadBuilder wad("IWAD");
    wad.Add("E1M1");
    wad.Add("VERTEXES", lb.vertexes);
    wad.Add("THINGS", lb.things);
    wad.Add("BLOCKMAP", Bytes("old blockmap"));
    wad.Add("SIDEDEFS", lb.sidedefs);
    wad.Add("NODES", Bytes("old nodes, 28 bytes, really"));
    wad.Add("LINEDEFS", lb.linedefs);
    wad.Add("SSECTORS", Bytes("oldS"));
    wad.Add("REJECT", Bytes("r"));
    wad.Add("SEGS", Bytes("old segs...."));
    wad.Add("SECTORS", lb.sectors);
    ASSERT_TRUE(wad.Write("MAIN.WAD"));
    OpenMainWad("MAIN.WAD");
    ReadLevelData(1, 1);
    Sectors[0].light = 99;
    MadeChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    std::vector<Lump> dir = ReadWad("OUT.WAD");
    ASSERT_EQ(dir.size(), 11u);
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(dir[i].name, Order[i]);
    auto out = Lumps(dir), in = Lumps(ReadWad("MAIN.WAD"));
    for (const char *name : {"VERTEXES", "SEGS", "SSECTORS", "NODES", "REJECT", "BLOCKMAP", "LINEDEFS"})
        EXPECT_EQ(out[name], in[name]) << name;
    EXPECT_EQ(Words(out["SECTORS"])[10], 99);
}

} // namespace

namespace {

// Running out of memory in the middle of a save into the open patch the level came from ends the program
// (the recovery file then keeps the edits), with the patch still under its own name, unchanged.
TEST_F(SaveTest, RunningOutOfMemoryLeavesTheOpenPatchInPlace) {
    ASSERT_TRUE(WadBuilder("IWAD").Add("PLAYPAL", Bytes("colours")).Write("MAIN.WAD"));
    OpenMainWad("MAIN.WAD");
    WadBuilder patch("PWAD");
    TwoRooms().AddTo(patch, "E1M1");
    patch.Add("MYLUMP", Bytes("kept"));
    ASSERT_TRUE(patch.Write("PLAY.WAD"));
    const std::string before = ReadFile("PLAY.WAD");
    OpenPatchWad("PLAY.WAD");
    ReadLevelData(1, 1);
    MadeChanges = MadeMapChanges = TRUE;
    SetHeapLimit(1);
    std::string fatal;
    try {
        SaveLevelData("PLAY.WAD");
    } catch (const ProgErrorExit &e) {
        fatal = e.message;
    }
    SetHeapLimit(0);
    EXPECT_NE(fatal.find("out of memory"), std::string::npos) << fatal;
    EXPECT_TRUE(ReadFile("PLAY.WAD") == before);
    EXPECT_FALSE(std::filesystem::exists("PLAY.BAK"));
    EXPECT_FALSE(TemporaryFilesLeft());
}

} // namespace

namespace {

// The last steps of a save into the open patch the level came from fail. Up to the rename that puts the new
// file in place, the backup link made for the old file goes again and the patch stays under its own name
// with the edits unsaved; when only the folder cannot be synced after the rename, the level is saved, the
// old file is the backup, and the user is told.
TEST_F(SaveTest, AFailedCommitLeavesTheOpenPatchAsItWas) {
    struct Case {
        const char *fault;
        bool saved;
    } cases[] = {{"fsync", false}, {"close", false}, {"rename", false}, {"dirsync", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ResetLevels();
        CloseWadFiles();
        std::filesystem::remove("PLAY.BAK");
        ASSERT_TRUE(WadBuilder("IWAD").Add("PLAYPAL", Bytes("colours")).Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        WadBuilder patch("PWAD");
        TwoRooms().AddTo(patch, "E1M1");
        patch.Add("MYLUMP", Bytes("kept"));
        ASSERT_TRUE(patch.Write("PLAY.WAD"));
        const std::string before = ReadFile("PLAY.WAD");
        OpenPatchWad("PLAY.WAD");
        ReadLevelData(1, 1);
        MadeChanges = MadeMapChanges = TRUE;
        setenv("VOR_FAULT", c.fault, 1);
        testing::internal::CaptureStdout();
        Bool ok = SaveLevelData("PLAY.WAD");
        std::string said = testing::internal::GetCapturedStdout();
        unsetenv("VOR_FAULT");
        EXPECT_EQ(ok, c.saved ? TRUE : FALSE);
        EXPECT_NE(said.find("error writing to file: \"PLAY.WAD\": "), std::string::npos) << said;
        EXPECT_FALSE(TemporaryFilesLeft());
        EXPECT_EQ(MadeChanges, c.saved ? FALSE : TRUE);
        if (c.saved) {
            EXPECT_TRUE(ReadFile("PLAY.BAK") == before);
            EXPECT_EQ(Names(ReadWad("PLAY.WAD")).back(), "MYLUMP");
        } else {
            EXPECT_TRUE(ReadFile("PLAY.WAD") == before);
            EXPECT_FALSE(std::filesystem::exists("PLAY.BAK"));
            EXPECT_STREQ(Level->wadfile->filename, "PLAY.WAD");
        }
    }
    // Without a fault the old file becomes the backup.
    const std::string last = ReadFile("PLAY.WAD");
    ASSERT_TRUE(SaveLevelData("PLAY.WAD"));
    EXPECT_TRUE(ReadFile("PLAY.BAK") == last);
    EXPECT_FALSE(TemporaryFilesLeft());
}

} // namespace
