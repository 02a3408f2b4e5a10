// Names from files on the editor's screens: texture and level names with control bytes and bytes above
// 126 must show as \xHH in the information panels, the name chooser, the property menus and the check
// boxes, never as the font's glyphs for those bytes. On the headless 640x480 screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editobj.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "memory.h"
#include "menus.h"
#include "objects.h"
#include "screen.h"
#include "swapmem.h"
#include "wads.h"

namespace {

struct ScreenNames : ::testing::Test {
    std::vector<Thing> things;
    std::vector<LineDef> linedefs;
    std::vector<SideDef> sidedefs;
    std::vector<Vertex> vertexes;
    std::vector<Sector> sectors;
    SelPtr sel = nullptr;

    ScreenNames() {
        UseHeadlessScreen();
        Quiet = Quieter = TRUE;
        Reset();
    }
    ~ScreenNames() override {
        Reset();
        InfoShown = TRUE;
    }
    void Reset() {
        ForgetSelection(&sel);
        ForgetLevelData();
        CloseScreen();
        MadeChanges = MadeMapChanges = FALSE;
    }
    // One LineDef with a first SideDef of these textures facing Sector 0 of these flats.
    void Start(const char *upper, const char *lower, const char *normal, const char *floort, const char *ceilt,
               const std::string &script) {
        sectors = {SectorRecord(0, 128, floort, ceilt)};
        sidedefs = {SideRecord(0, upper, lower, normal)};
        vertexes = {{0, 0}, {0, 100}};
        linedefs = {{0, 1, 1, 0, 0, 0, -1}};
        PutArray(Things, NumThings, things);
        PutArray(LineDefs, NumLineDefs, linedefs);
        PutArray(SideDefs, NumSideDefs, sidedefs);
        PutArray(Vertexes, NumVertexes, vertexes);
        PutArray(Sectors, NumSectors, sectors);
        MapMinX = MapMinY = -1000;
        MapMaxX = MapMaxY = 1000;
        OpenScreen(script);
    }
};

// What a name field of n characters shows at x: the whole text, or after the bold "<" (a glyph wide) the
// last n - 1 characters.
void ExpectField(int x, int y, const std::string &text, int n, int colour) {
    SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
    if ((int)text.size() <= n)
        EXPECT_TRUE(TextShown(x, y, text, colour)) << text;
    else
        EXPECT_TRUE(TextShown(x + 8, y, text.substr(text.size() - (size_t)(n - 1)), colour)) << text;
}

TEST_F(ScreenNames, InformationPanelsShowTextureNamesEscaped) {
    const struct {
        const char *name;  // the 8-byte field, cut there
        const char *shown; // what the panel shows
    } cases[] = {
        {"GRSTNPB", "GRSTNPB"},
        {"\x1b[2J", "\\x1B[2J"},
        {"A\x07\x7f\xe9", "A\\x07\\x7F\\xE9"}, // longer than the field: its end is shown
        {"\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b", "\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B"},
    };
    for (const auto &c : cases) {
        Reset();
        InfoShown = FALSE;
        Start(c.name, c.name, c.name, c.name, c.name, "");
        int y0 = ScrMaxY - 80;
        DisplayObjectInfo(ObjLineDef, 0);
        // The first SideDef's box at x 220; the upper and lower names are grey on a one-sided wall.
        ExpectField(353, y0 + 20, c.shown, 9, 0);
        ExpectField(353, y0 + 30, c.shown, 9, 8);
        ExpectField(353, y0 + 40, c.shown, 9, 8);
        DisplayObjectInfo(ObjSector, 0);
        y0 = ScrMaxY - 90;
        ExpectField(141, y0 + 40, c.shown, 9, 0);
        ExpectField(141, y0 + 50, c.shown, 9, 0);
    }
}

TEST_F(ScreenNames, TheNameChooserListsAndShowsNamesEscaped) {
    char a[] = "A\x1b[2J", b[] = "B\x07", c[] = "PLAIN";
    const char *const list[] = {a, b, c};
    OpenScreen("key Esc");
    char name[16] = "B\x07";
    InputNameFromList(-1, -1, "Pick:", 3, list, name);
    EXPECT_EQ(name[0], '\0');
    // The list is as wide as its longest shown name, "A\x1B[2J" of 8 characters.
    int boxw = 8 * 8 + 110, x0 = (ScrMaxX - boxw) / 2, y0 = (ScrMaxY - 85) / 2;
    EXPECT_TRUE(TextShown(x0 + 110, y0 + 30, "B\\x07", 0));
    EXPECT_TRUE(TextShown(x0 + 110, y0 + 40, "PLAIN", 0));
    EXPECT_TRUE(TextShown(x0 + 13, y0 + 31, "B\\x07", 15));
    // The list's background reaches past the longest shown name.
    EXPECT_EQ(Pixel(x0 + 110 + 8 * 8 - 1, y0 + 30 + 9), 7);
}

TEST_F(ScreenNames, PropertyMenuShowsTheCurrentTexturesEscaped) {
    Start("-", "-", "\x1b]2;X\x07", "\x1b[8m", "FLOOR03", "key Esc");
    SelectObject(&sel, 0);
    EditObjectsInfo(0, 30, ObjSector, sel);
    EXPECT_TRUE(TextShown(26, 74, "- Change Floor texture    (Current: \\x1B[8m)", 0));
    EXPECT_TRUE(TextShown(26, 84, "- Change Ceiling texture  (Current: FLOOR03)", 0));
    CloseScreen();
    // The first SideDef's menu, item 2 of the LineDef's.
    OpenScreen("key 2\nkey Esc\nkey Esc");
    EditObjectsInfo(0, 30, ObjLineDef, sel);
    EXPECT_TRUE(TextShown(68, 108, "- Change Normal Texture   (Current: \\x1B]2;X\\x07)", 15));
}

TEST_F(ScreenNames, TheTextureCheckNamesTheBadNameEscaped) {
    char none[] = "-", wall[] = "GRSTNPB", flat[] = "FLOOR03";
    char *walls[] = {none, wall}, *flats[] = {flat};
    WTexture = walls;
    NumWTexture = 2;
    FTexture = flats;
    NumFTexture = 1;
    Start("-", "-", "\x1b[8m", "FLOOR03", "FLOOR03", "key Esc");
    Debug = FALSE;
    CheckTextureNames();
    WTexture = FTexture = nullptr;
    NumWTexture = NumFTexture = 0;
    const std::string line = "The name \"\\x1B[8m\" is not a wall texture";
    int w = (int)line.size(), x0 = (ScrMaxX - 22 - 8 * w) / 2, y0 = (ScrMaxY - 73) / 2;
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 28, line, 15));
}

} // namespace
