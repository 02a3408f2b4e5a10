// Faults of the behaviour as first written down, each reproduced where it used to fail: a patch level the
// main WAD lacks, names longer than their fields, a rebuild of a level without Vertices, a chooser with
// nothing to choose, the information panel of a SideDef without a Sector and a short flat at the end of
// its file. (The other mended faults are pinned down by the tests of their modules.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit.h"
#include "editobj.h"
#include "fixtures.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "menus.h"
#include "mouse.h"
#include "objects.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "testutil.h"
#include "textures.h"
#include "wads.h"

namespace {

struct Mended : ::testing::Test {
    ScratchDir dir;
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        ProgErrorThrows = true;
        setenv("VOR_VIDEO", "headless", 1);
        unsetenv("VOR_EVENTS");
        unsetenv("VOR_MOUSE");
        PlatReset();
        ResetGfx();
        ResetMouse();
        ResetLevels();
        CloseWadFiles();
        ResetObjects();
        ResetSwap();
        ResetFiles();
        ResetOptions();
        SetHeapLimit(0);
        Expert = FALSE;
        Quiet = TRUE;
    }
    void OpenFixture() {
        ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
        OpenMainWad("MAIN.WAD");
    }
    // The headless 16-colour screen, with script as its input.
    static void OpenScreen(const char *script) {
        PlatSetEventScript(script);
        VideoMode = 0;
        InitGfx();
    }
};

// The file that supplies each of the count entries after the one named marker.
std::vector<std::string> SuppliersAfter(const char *marker, int count) {
    std::vector<std::string> files;
    MDirPtr m = FindMasterDir(MasterDir, marker);
    for (int i = 0; m && i <= count; i++, m = m->next)
        files.push_back(std::string(m->wadfile->filename) + ":" + std::string(m->dir.name, strnlen(m->dir.name, 8)));
    return files;
}

// W1: a level the main WAD lacks comes with its own ten entries; E1M1 keeps those of the main WAD.
TEST_F(Mended, APatchLevelTheMainWadLacksLeavesE1M1Alone) {
    OpenFixture();
    std::vector<std::string> e1m1 = SuppliersAfter("E1M1", 10);
    OpenPatchWad("E4M1.WAD");
    EXPECT_EQ(SuppliersAfter("E1M1", 10), e1m1);
    std::vector<std::string> e4m1 = SuppliersAfter("E4M1", 10);
    ASSERT_EQ(e4m1.size(), 11u);
    const char *lumps[] = {"E4M1",     "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                           "SSECTORS", "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP"};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(e4m1[i], std::string("E4M1.WAD:") + lumps[i]);
    ReadLevelData(4, 1);
    EXPECT_EQ(NumLineDefs, 4);
}

// W5: names of any length go into 8-byte fields cut and zero-padded, and into bounded buffers.
TEST_F(Mended, NamesAreCutToTheirFieldsAndPaddedWithZeros) {
    OpenFixture();
    ReadLevelData(1, 1);
    const std::string longname(300, 'W');
    struct Case {
        const char *name;
        const char field[8];
    } cases[] = {{longname.c_str(), {'W', 'W', 'W', 'W', 'W', 'W', 'W', 'W'}},
                 {"AB", {'A', 'B', 0, 0, 0, 0, 0, 0}},
                 {"", {0, 0, 0, 0, 0, 0, 0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DefaultWallTexture = c.name;
        InsertObject(ObjSideDef, -1, 0, 0);
        ObjectsNeeded(ObjSideDef, 0);
        EXPECT_EQ(memcmp(SideDefs[NumSideDefs - 1].tex3, c.field, 8), 0);
    }
    // A backup name made from a very long file name stays within its buffer and is terminated.
    char out[80];
    memset(out, 'x', sizeof out);
    std::string name = std::string(200, 'N') + ".WAD";
    BackupFileName(name.c_str(), out, sizeof out);
    EXPECT_LT(strnlen(out, sizeof out), sizeof out);
}

// S4: rebuilding a level with no Vertices (a new level saved at once) gives a BLOCKMAP with a positive
// number of columns and rows, not negative ones from the empty bounds.
TEST_F(Mended, RebuildingALevelWithoutVertices) {
    OpenFixture();
    ReadLevelData(1, 1);
    ForgetLevelData();
    MadeMapChanges = TRUE;
    Expert = TRUE;
    ASSERT_TRUE(SaveLevelData("NEW.WAD"));
    MDirPtr bm = FindMasterDir(MasterDir, "E1M1");
    for (int i = 0; bm && i < 10; i++)
        bm = bm->next;
    ASSERT_NE(bm, nullptr);
    ASSERT_EQ(std::string(bm->dir.name, 8), std::string("BLOCKMAP", 8));
    std::string wad = ReadFile("NEW.WAD");
    ASSERT_GE(bm->dir.size, 8);
    const uint8_t *p = (const uint8_t *)wad.data() + bm->dir.start;
    int columns = (int16_t)(p[4] | p[5] << 8), rows = (int16_t)(p[6] | p[7] << 8);
    EXPECT_GT(columns, 0);
    EXPECT_GT(rows, 0);
    EXPECT_GE(bm->dir.size, 8 + 2 * columns * rows);
}

// E5: a chooser with an empty list answers an empty name at once, reading no key.
TEST_F(Mended, AChooserWithAnEmptyListCancelsAtOnce) {
    OpenFixture();
    OpenScreen("key Enter\n");
    char name[16] = "START";
    InputNameFromList(-1, -1, "Choose", 0, nullptr, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(PlatScriptLinesLeft(), 1);
}

// E6: the panels of a LineDef whose SideDef has no Sector and of that SideDef never read Sectors[-1]
// (the sanitizer build sees any read before the array).
TEST_F(Mended, InformationPanelWithASideDefWithoutASector) {
    OpenFixture();
    ReadLevelData(1, 1);
    ReadWTextureNames();
    ReadFTextureNames();
    OpenScreen("wait 100000\n");
    ObjectsNeeded(ObjSideDef, 0);
    SideDefs[0].sector = -1;
    ObjectsNeeded(0);
    std::vector<uint8_t> before(PlatFramebuffer(), PlatFramebuffer() + (ScrMaxX + 1) * (ScrMaxY + 1));
    DisplayObjectInfo(ObjLineDef, 0);
    std::vector<uint8_t> after(PlatFramebuffer(), PlatFramebuffer() + (ScrMaxX + 1) * (ScrMaxY + 1));
    EXPECT_NE(after, before);
    DisplayObjectInfo(ObjSideDef, 0);
}

// P2: a flat shorter than 4096 bytes that ends just before the directory at the end of its file: the
// preview reads only the entry's own bytes and draws them (one row and 36 pixels), with no read error.
TEST_F(Mended, AShortFlatAtTheEndOfItsFile) {
    std::vector<uint8_t> flat(100);
    for (size_t i = 0; i < flat.size(); i++)
        flat[i] = (uint8_t)(i + 1);
    WadBuilder w("IWAD");
    w.Add("F_START").Add("SHORTFL", flat).Add("F_END");
    ASSERT_TRUE(w.Write("MAIN.WAD"));
    OpenMainWad("MAIN.WAD");
    OpenScreen("wait 100000\n");
    ClearScreen();
    DisplayFloorTexture(10, 10, 100, 100, "SHORTFL");
    auto pixel = [](int x, int y) { return (int)PlatFramebuffer()[y * (ScrMaxX + 1) + x]; };
    for (int x = 0; x < 64; x++)
        EXPECT_EQ(pixel(10 + x, 10), x + 1) << x;
    for (int x = 0; x < 64; x++)
        EXPECT_EQ(pixel(10 + x, 11), x < 36 ? 65 + x : 0) << x;
    EXPECT_EQ(pixel(10, 12), 0);
}

} // namespace
