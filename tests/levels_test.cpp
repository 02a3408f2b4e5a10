// Level loading, its reference checks, the texture name lists, and loading under a small memory budget.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "levels.h"
#include "main.h"
#include "memory.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace fs = std::filesystem;

namespace {

struct LevelsTest : ::testing::Test {
    ScratchDir scratch;
    LevelsTest() {
        ProgErrorThrows = true;
        setenv("TMPDIR", scratch.path.c_str(), 1);
        ResetLevels();
        ResetMemory();
        SetHeapLimit(0);
        InitSwap();
    }
    ~LevelsTest() override {
        ResetLevels();
        CloseWadFiles();
        SetHeapLimit(0);
        unsetenv("TMPDIR");
    }
    // Writes wad as the main WAD and opens it.
    void Open(WadBuilder wad) {
        wad.type = "IWAD";
        ASSERT_TRUE(wad.Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
    }
};

std::string LoadError(int episode, int mission) {
    try {
        ReadLevelData(episode, mission);
    } catch (const ProgErrorExit &e) {
        return e.message;
    }
    return "(loaded)";
}

TEST_F(LevelsTest, LoadsEveryRecordAndDropsTrailingSegVertices) {
    LevelBuilder lb;
    int s0 = lb.Sector(0, 128, "FLAT1", "CEIL5_1", 144, 9, 3);
    lb.Room(-64, 32, 256, s0);
    lb.Vertex(5000, -5000); // only a Seg would use these two
    lb.Vertex(-5000, 5000);
    // Node data of some kind: without any the level would load as needing a rebuild.
    lb.segs.assign(12, 0);
    lb.ssectors.assign(4, 0);
    lb.Thing(10, 20, 90, 1, 7);
    lb.Thing(-30, 40, 270, 2004, 0x17);
    LevelBuilder other; // a level in front with different data: lumps are found from the marker on
    other.Room(0, 0, 64, other.Sector(8, 16));
    WadBuilder wad;
    other.AddTo(wad, "E1M1");
    lb.AddTo(wad, "E1M2");
    Open(wad);

    ReadLevelData(1, 2);
    EXPECT_STREQ(std::string(Level->dir.name, 4).c_str(), "E1M2");
    ASSERT_EQ(NumThings, 2);
    EXPECT_EQ(Things[1].xpos, -30);
    EXPECT_EQ(Things[1].angle, 270);
    EXPECT_EQ(Things[1].type, 2004);
    EXPECT_EQ(Things[1].when, 0x17);
    ASSERT_EQ(NumLineDefs, 4);
    EXPECT_EQ(LineDefs[2].start, 2);
    EXPECT_EQ(LineDefs[2].end, 3);
    EXPECT_EQ(LineDefs[2].sidedef1, 2);
    EXPECT_EQ(LineDefs[2].sidedef2, -1);
    EXPECT_EQ(LineDefs[2].flags, 1);
    ASSERT_EQ(NumSideDefs, 4);
    EXPECT_EQ(std::string(SideDefs[3].tex3, 8), std::string("GRSTNPB\0", 8));
    EXPECT_EQ(std::string(SideDefs[3].tex1, 8), std::string("-\0\0\0\0\0\0\0", 8));
    ASSERT_EQ(NumVertexes, 4);
    EXPECT_EQ(Vertexes[2].x, 192);
    EXPECT_EQ(Vertexes[2].y, 288);
    EXPECT_EQ(MapMinX, -64);
    EXPECT_EQ(MapMinY, 32);
    EXPECT_EQ(MapMaxX, 192);
    EXPECT_EQ(MapMaxY, 288);
    EXPECT_FALSE(LevelRenumbered);
    ASSERT_EQ(NumSectors, 1);
    EXPECT_EQ(Sectors[0].ceilh, 128);
    EXPECT_EQ(std::string(Sectors[0].floort, 8), std::string("FLAT1\0\0\0", 8));
    EXPECT_EQ(std::string(Sectors[0].ceilt, 8), "CEIL5_1" + std::string(1, '\0'));
    EXPECT_EQ(Sectors[0].light, 144);
    EXPECT_EQ(Sectors[0].special, 9);
    EXPECT_EQ(Sectors[0].tag, 3);

    ForgetLevelData();
    EXPECT_EQ(NumLineDefs + NumVertexes + NumThings + NumSideDefs + NumSectors, 0);
    EXPECT_EQ(LineDefs, nullptr);
    EXPECT_EQ(Vertexes, nullptr);
}

// An unused Vertex before used ones shifts every later number down; each LineDef keeps its coordinates,
// and the renumbering is reported so the editor can insist on rebuilding the nodes.
TEST_F(LevelsTest, UnusedVertexBeforeUsedOnesRenumbers) {
    LevelBuilder lb;
    int s = lb.Sector(0, 100);
    lb.Vertex(1, 1); // unused
    int a = lb.Vertex(0, 0), b = lb.Vertex(0, 64);
    lb.Vertex(2, 2); // unused
    int c = lb.Vertex(64, 64);
    lb.LineDef(a, b, lb.SideDef(s));
    lb.LineDef(b, c, lb.SideDef(s));
    lb.LineDef(c, a, lb.SideDef(s));
    WadBuilder wad;
    lb.AddTo(wad, "E2M3");
    Open(wad);
    ReadLevelData(2, 3);
    ASSERT_EQ(NumVertexes, 3);
    struct {
        int x1, y1, x2, y2;
    } want[] = {{0, 0, 0, 64}, {0, 64, 64, 64}, {64, 64, 0, 0}};
    for (int i = 0; i < 3; i++) {
        const LineDef &ld = LineDefs[i];
        EXPECT_EQ(Vertexes[ld.start].x, want[i].x1) << i;
        EXPECT_EQ(Vertexes[ld.start].y, want[i].y1) << i;
        EXPECT_EQ(Vertexes[ld.end].x, want[i].x2) << i;
        EXPECT_EQ(Vertexes[ld.end].y, want[i].y2) << i;
    }
    EXPECT_EQ(LineDefs[0].start, 0);
    EXPECT_EQ(LineDefs[1].end, 2);
    EXPECT_TRUE(LevelRenumbered);
}

// Missing lumps count as empty (never taken from the next level); partial trailing records are ignored;
// without LineDefs there are no Vertices and the map bounds stay as they were.
TEST_F(LevelsTest, MissingLumpsAndPartialRecords) {
    LevelBuilder lb;
    lb.Thing(1, 2, 3, 4, 5);
    lb.Thing(6, 7, 8, 9, 10);
    lb.things.resize(lb.things.size() + 7); // a partial third Thing
    lb.Vertex(100, 100);
    lb.Sector(0, 8);
    lb.sectors.push_back(0xff);
    LevelBuilder next; // the next level's LINEDEFS and SIDEDEFS are not this level's
    next.Room(0, 0, 64, next.Sector(0, 64));
    WadBuilder wad;
    wad.Add("E1M1").Add("THINGS", lb.things).Add("VERTEXES", lb.vertexes).Add("SECTORS", lb.sectors);
    next.AddTo(wad, "E1M2");
    Open(wad);
    MapMinX = 11;
    MapMaxX = 22;
    MapMinY = 33;
    MapMaxY = 44;
    ReadLevelData(1, 1);
    EXPECT_EQ(NumThings, 2);
    EXPECT_EQ(Things[1].when, 10);
    EXPECT_EQ(NumLineDefs, 0);
    EXPECT_EQ(LineDefs, nullptr);
    EXPECT_EQ(NumSideDefs, 0);
    EXPECT_EQ(NumVertexes, 0);
    EXPECT_EQ(Vertexes, nullptr);
    EXPECT_EQ(NumSectors, 1);
    EXPECT_EQ(MapMinX, 11);
    EXPECT_EQ(MapMaxX, 22);
    EXPECT_EQ(MapMinY, 33);
    EXPECT_EQ(MapMaxY, 44);
    EXPECT_FALSE(LevelRenumbered);
}

TEST_F(LevelsTest, MissingLevelIsFatal) {
    WadBuilder wad;
    LevelBuilder().AddTo(wad, "E1M1");
    Open(wad);
    EXPECT_EQ(LoadError(1, 2), "level data not found");
    EXPECT_EQ(LoadError(1, 1), "(loaded)");
}

// Each broken reference is refused with the file and the object named; -1 stays allowed for either side of
// a LineDef and for a SideDef's Sector.
TEST_F(LevelsTest, ReferencesToMissingObjectsAreRefused) {
    struct Case {
        const char *what;
        int v1, v2, side1, side2, sector;
        const char *message;
    } cases[] = {
        {"fine", 0, 1, 0, -1, 0, "(loaded)"},
        {"no sides at all", 0, 1, -1, -1, 0, "(loaded)"},
        {"side without a sector", 0, 1, 0, -1, -1, "(loaded)"},
        {"end past the lump", 0, 3, 0, -1, 0,
         "LineDef #1 of level E1M1 in \"MAIN.WAD\" names Vertex #3, which does not exist"},
        {"negative start", -1, 1, 0, -1, 0,
         "LineDef #1 of level E1M1 in \"MAIN.WAD\" names Vertex #-1, which does not exist"},
        {"right side past the lump", 0, 1, 2, -1, 0,
         "LineDef #1 of level E1M1 in \"MAIN.WAD\" names SideDef #2, which does not exist"},
        {"left side below -1", 0, 1, 0, -2, 0,
         "LineDef #1 of level E1M1 in \"MAIN.WAD\" names SideDef #-2, which does not exist"},
        {"sector past the lump", 0, 1, 0, -1, 1,
         "SideDef #1 of level E1M1 in \"MAIN.WAD\" names Sector #1, which does not exist"},
        {"sector below -1", 0, 1, 0, -1, -7,
         "SideDef #1 of level E1M1 in \"MAIN.WAD\" names Sector #-7, which does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetLevels();
        CloseWadFiles();
        LevelBuilder lb;
        int s = lb.Sector(0, 64);
        int a = lb.Vertex(0, 0), b = lb.Vertex(64, 0);
        lb.Vertex(64, 64);
        lb.LineDef(a, b, lb.SideDef(s)); // a sound one first
        lb.SideDef(c.sector);
        lb.LineDef(c.v1, c.v2, c.side1, c.side2);
        WadBuilder wad;
        lb.AddTo(wad, "E1M1");
        Open(wad);
        EXPECT_EQ(LoadError(1, 1), c.message);
    }
}

// The file named is the one that supplies the broken lump, here a patch over the main WAD.
TEST_F(LevelsTest, ErrorNamesThePatchThatSuppliesTheLevel) {
    WadBuilder main;
    LevelBuilder good;
    good.Room(0, 0, 64, good.Sector(0, 64));
    good.AddTo(main, "E1M1");
    Open(main);
    LevelBuilder bad;
    bad.Vertex(0, 0);
    bad.LineDef(0, 9, -1);
    WadBuilder patch;
    bad.AddTo(patch, "E1M1");
    ASSERT_TRUE(patch.Write("BROKEN.WAD"));
    OpenPatchWad("BROKEN.WAD");
    EXPECT_EQ(LoadError(1, 1), "LineDef #0 of level E1M1 in \"BROKEN.WAD\" names Vertex #9, which does not exist");
}

std::vector<uint8_t> TextureLump(const std::vector<std::string> &names) {
    std::vector<uint8_t> v;
    WadBuilder::Put32(v, (int32_t)names.size());
    int32_t at = 4 + 4 * (int32_t)names.size();
    for (size_t i = 0; i < names.size(); i++)
        WadBuilder::Put32(v, at + 22 * (int32_t)i);
    for (const std::string &n : names) {
        std::string field = n;
        field.resize(8, '\0');
        v.insert(v.end(), field.begin(), field.end());
        for (int i = 0; i < 14; i++)
            v.push_back(0x5a); // rest of the record: flags, size, patches
    }
    return v;
}

std::vector<std::string> List(char **names, int n) { return std::vector<std::string>(names, names + n); }

TEST_F(LevelsTest, WallAndFloorNameListsAreSortedByteWise) {
    WadBuilder wad;
    std::vector<uint8_t> t2 = TextureLump({"BIGWALL8", "aaa"});
    t2[4 + 8 + 22 + 3] = 0; // "aaa" has garbage after its terminator
    t2[4 + 8 + 22 + 5] = 'Z';
    wad.Add("TEXTURE1", TextureLump({"STONE", "ABC", "1DIGIT"})).Add("TEXTURE2", t2);
    wad.Add("F_START").Add("F1_START").Add("FLOOR4_8").Add("FLAT1").Add("F1_END");
    wad.Add("F2_START").Add("CEIL1").Add("F2_END").Add("F_END");
    Open(wad);
    ReadWTextureNames();
    EXPECT_EQ(List(WTexture, NumWTexture),
              (std::vector<std::string>{"-", "1DIGIT", "ABC", "BIGWALL8", "STONE", "aaa"}));
    ReadFTextureNames();
    EXPECT_EQ(List(FTexture, NumFTexture), (std::vector<std::string>{"CEIL1", "FLAT1", "FLOOR4_8"}));
    ForgetWTextureNames();
    ForgetFTextureNames();
    EXPECT_EQ(NumWTexture, 0);
    EXPECT_EQ(WTexture, nullptr);
    EXPECT_EQ(NumFTexture, 0);
}

TEST_F(LevelsTest, WithoutSecondHalvesTheListsHoldTheFirst) {
    WadBuilder wad;
    wad.Add("TEXTURE1", TextureLump({"W2", "W1"})).Add("F1_START").Add("FLAT9").Add("F1_END");
    Open(wad);
    ReadWTextureNames();
    EXPECT_EQ(List(WTexture, NumWTexture), (std::vector<std::string>{"-", "W1", "W2"}));
    ReadFTextureNames();
    EXPECT_EQ(List(FTexture, NumFTexture), (std::vector<std::string>{"FLAT9"}));
}

std::string WallError() {
    try {
        ReadWTextureNames();
    } catch (const ProgErrorExit &e) {
        return e.message;
    }
    return "(read)";
}

TEST_F(LevelsTest, TextureCountsAndOffsetsAreCheckedAgainstTheLump) {
    std::vector<uint8_t> good = TextureLump({"ONE", "TWO"});
    std::vector<uint8_t> toomany = good;
    WadBuilder::Set32(toomany, 0, 14); // 56 bytes hold the count and at most 13 offsets
    std::vector<uint8_t> huge = good;
    WadBuilder::Set32(huge, 0, 0x40000000);
    std::vector<uint8_t> negative = good;
    WadBuilder::Set32(negative, 0, -1);
    std::vector<uint8_t> badoffset = good;
    WadBuilder::Set32(badoffset, 8, (int32_t)good.size() - 7); // name would end one byte past the lump
    std::vector<uint8_t> negoffset = good;
    WadBuilder::Set32(negoffset, 4, -4);
    struct Case {
        std::vector<uint8_t> lump;
        std::string message;
    } cases[] = {
        {good, "(read)"},
        {{1, 0}, "TEXTURE1 in \"MAIN.WAD\" is too short to hold its texture count (2 bytes)"},
        {huge, "TEXTURE1 in \"MAIN.WAD\" claims 1073741824 textures, more than its 56 bytes can hold"},
        {negative, "TEXTURE1 in \"MAIN.WAD\" claims -1 textures, more than its 56 bytes can hold"},
        {toomany, "TEXTURE1 in \"MAIN.WAD\" claims 14 textures, more than its 56 bytes can hold"},
        {badoffset, "texture #1 of TEXTURE1 in \"MAIN.WAD\" lies outside the entry (offset 49 of 56 bytes)"},
        {negoffset, "texture #0 of TEXTURE1 in \"MAIN.WAD\" lies outside the entry (offset -4 of 56 bytes)"},
    };
    for (const Case &c : cases) {
        ResetLevels();
        CloseWadFiles();
        WadBuilder wad;
        wad.Add("TEXTURE1", c.lump);
        Open(wad);
        EXPECT_EQ(WallError(), c.message);
    }
}

// freedoom1's E1M1 loaded under a budget too small for all its arrays at once: arrays go out to disk while
// it loads, and every array read back equals the one loaded with plenty of memory.
TEST_F(LevelsTest, LoadingUnderASmallBudgetSwapsAndKeepsTheData) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    OpenMainWad(FreedoomWad());
    ReadLevelData(1, 1);
    ASSERT_GT(NumSideDefs, 1000);
    std::string things((char *)Things, NumThings * sizeof(Thing));
    std::string linedefs((char *)LineDefs, NumLineDefs * sizeof(LineDef));
    std::string sidedefs((char *)SideDefs, NumSideDefs * sizeof(SideDef));
    std::string vertexes((char *)Vertexes, NumVertexes * sizeof(Vertex));
    std::string sectors((char *)Sectors, NumSectors * sizeof(Sector));
    int bounds[] = {MapMinX, MapMinY, MapMaxX, MapMaxY};
    ForgetLevelData();

    // Room for the largest array (SideDefs, 40960 bytes held) with the Vertex table, not for everything.
    SetHeapLimit(HeapHeld() + 45056);
    ReadLevelData(1, 1);
    int out = 0;
    for (const char *h : {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH})
        out += strcmp(h, "...") != 0;
    EXPECT_GT(out, 0);
    int files = 0;
    for (const auto &e : fs::directory_iterator(scratch.path))
        files += e.path().filename().string().rfind("{VOR}", 0) == 0;
    EXPECT_EQ(files, out);

    ObjectsNeeded(ObjThing, 0);
    EXPECT_EQ(std::string((char *)Things, NumThings * sizeof(Thing)), things);
    ObjectsNeeded(ObjLineDef, 0);
    EXPECT_EQ(std::string((char *)LineDefs, NumLineDefs * sizeof(LineDef)), linedefs);
    ObjectsNeeded(ObjSideDef, 0);
    EXPECT_EQ(std::string((char *)SideDefs, NumSideDefs * sizeof(SideDef)), sidedefs);
    ObjectsNeeded(ObjVertex, 0);
    EXPECT_EQ(std::string((char *)Vertexes, NumVertexes * sizeof(Vertex)), vertexes);
    ObjectsNeeded(ObjSector, 0);
    EXPECT_EQ(std::string((char *)Sectors, NumSectors * sizeof(Sector)), sectors);
    int after[] = {MapMinX, MapMinY, MapMaxX, MapMaxY};
    EXPECT_TRUE(std::equal(bounds, bounds + 4, after));

    ForgetLevelData();
    files = 0;
    for (const auto &e : fs::directory_iterator(scratch.path))
        files += e.path().filename().string().rfind("{VOR}", 0) == 0;
    EXPECT_EQ(files, 0);
}

} // namespace
