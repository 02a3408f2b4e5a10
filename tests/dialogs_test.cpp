// The property dialogs and number boxes, driven by scripted keys on the headless screen, checked in the
// level arrays afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "editobj.h"
#include "fixtures.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "memory.h"
#include "mouse.h"
#include "names.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "things.h"
#include "wads.h"

namespace {

// SideRecord takes the normal texture last, but it comes right after the sector here, so a test
// can set the wall alone and leave upper and lower at "-". In the SideDefs it ends up in tex3,
// with upper in tex1 and lower in tex2.
SideDef Side(int sector, const char *normal = "GRSTNPB", const char *upper = "-", const char *lower = "-") {
    return SideRecord(sector, upper, lower, normal);
}

// The ceiling stays at 128 with flat FLOOR03 whatever the floor is given, and the ceiling tests
// below start from that name.
Sector Sec(int floorh, const char *floort = "FLOOR03") { return SectorRecord(floorh, 128, floort, "FLOOR03"); }

// Name fields are eight bytes long and need no closing zero when full, hence strnlen. Whatever
// follows the first zero is dropped, so tests that care about the padding compare all eight bytes
// themselves.
std::string Field(const char f[8]) { return std::string(f, strnlen(f, 8)); }

struct Dialogs : ::testing::Test {
    // The level as the test describes it. Reset leaves these vectors alone, so a loop over cases
    // can call Reset and then Start to put the same starting level back before the next script.
    std::vector<Thing> things;
    std::vector<LineDef> linedefs;
    std::vector<SideDef> sidedefs;
    std::vector<Vertex> vertexes;
    std::vector<Sector> sectors;
    // Head of the selection list. It outlives Script, so a second script can edit the same objects
    // again without another Select.
    SelPtr sel = nullptr;

    Dialogs() {
        UseHeadlessScreen();
        Quiet = Quieter = TRUE;
        Reset();
    }
    ~Dialogs() override { Reset(); }
    // Run before and after each test, because the level, the selection, the open WAD files and the
    // change flags are global and would otherwise leak into the next one. It also closes the WAD
    // files, so a test that needs texture names must open its WAD after the last Reset.
    void Reset() {
        ForgetSelection(&sel);
        ForgetLevelData();
        ResetLevels();
        CloseWadFiles();
        ResetSwap();
        CloseScreen();
        MadeChanges = MadeMapChanges = FALSE;
    }
    // Puts the level into the level globals, opens the screen and loads the keys.
    void Start(const std::string &script) {
        PutArray(Things, NumThings, things);
        PutArray(LineDefs, NumLineDefs, linedefs);
        PutArray(SideDefs, NumSideDefs, sidedefs);
        PutArray(Vertexes, NumVertexes, vertexes);
        PutArray(Sectors, NumSectors, sectors);
        // The bounds are set by hand rather than worked out from the objects. The Thing position
        // box takes its limits from them, so 1000 is the last value it accepts; the Vertex box
        // goes further out.
        MapMinX = MapMinY = -1000;
        MapMaxX = MapMaxY = 1000;
        Script(script);
    }
    // Replaces the keys and the screen but not the level or the selection, so a test can carry on
    // from the result of its previous script.
    void Script(const std::string &script) {
        ResetGfx();
        PlatReset();
        OpenScreen(script);
    }
    // Selects the objects; the last one given becomes the head, the first object of the dialogs.
    void Select(std::vector<int> nums) {
        ForgetSelection(&sel);
        for (int n : nums)
            SelectObject(&sel, n);
    }
    void Edit(int objtype) {
        try {
            // The corner (0, 30) fixes the place of each dialog, and the pixel positions in the
            // tests below are counted from it.
            EditObjectsInfo(0, 30, objtype, sel);
        } catch (const ProgErrorExit &e) {
            // A fatal program error becomes an ordinary test failure. The check for unused keys is
            // skipped then, as leftover lines would say nothing new.
            ADD_FAILURE() << "ended with: " << e.message;
            return;
        }
        // This is also what proves a refusal: in a script such as "text 1001, Enter, Esc" the Esc
        // is used up only if the box stayed open after the Enter.
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << "the dialog ended before its keys were used";
    }
};

// ---- Things ---------------------------------------------------------------------------------------------

struct ThingDialogs : Dialogs {
    // Things stand at (100, 0), (150, -20) and (200, -40), all of type 3001 with angle 0 and flags
    // 7, so a shift of the selection can be told from a plain overwrite.
    ThingDialogs() {
        for (int i = 0; i < 3; i++)
            things.push_back({(int16_t)(100 + 50 * i), (int16_t)(-20 * i), 0, 3001, 7});
    }
};

TEST_F(ThingDialogs, PositionMovesTheWholeSelection) {
    Start("key 4\ntext 160\nkey Enter");
    Select({2, 1, 0}); // Thing 0, at x = 100, is the first
    Edit(ObjThing);
    EXPECT_EQ(Things[0].xpos, 160);
    // The number typed is the new place of the first Thing; the others move by the same distance.
    // Going from 100 to 160 is +60, so 150 becomes 210 and 200 becomes 260.
    EXPECT_EQ(Things[1].xpos, 210);
    EXPECT_EQ(Things[2].xpos, 260);
    EXPECT_EQ(Things[2].ypos, -40);
    EXPECT_TRUE(MadeChanges);
    EXPECT_FALSE(MadeMapChanges);

    // Y: outside the map's bounds is refused, Esc leaves every Thing where it was.
    MadeChanges = FALSE;
    // 1001 is one past MapMaxY. The box stays open after the refusal, so Esc is needed to get out.
    Script("key 5\ntext 1001\nkey Enter\nkey Esc");
    Edit(ObjThing);
    EXPECT_EQ(Things[0].ypos, 0);
    EXPECT_EQ(Things[2].ypos, -40);
    EXPECT_FALSE(MadeChanges);
}

TEST_F(ThingDialogs, FlagsKeepTheOptionBitsAndToggleEachThingOnItsOwn) {
    // The low three bits are replaced and 0x18 is kept: key 5 on 0x1A keeps 0x18 and puts in 0x05,
    // which gives 0x1D. Keys 8 and 9 flip one bit in each Thing separately, while a number typed
    // under key A replaces the whole value in both.
    const struct {
        int when0, when1; // of the first Thing and of the other
        const char *keys;
        int want0, want1;
    } cases[] = {
        {0x1A, 0x01, "key 5", 0x1D, 0x05}, // Easy and Hard: Deaf and Multi stay, bit 0x02 goes
        {0x27, 0x0F, "key 1", 0x01, 0x09}, // bits above 0x10 are cleared
        {0x08, 0x03, "key 8", 0x00, 0x0B}, // Deaf toggled in each: the two swap
        {0x10, 0x00, "key 9", 0x00, 0x10}, // Multi-player only
        {0x01, 0x02, "key A\ntext 31\nkey Enter", 0x1F, 0x1F},
        {0x01, 0x02, "key A\ntext 0\nkey Enter\nkey Backspace\ntext 32\nkey Enter\nkey Esc", 0x01, 0x02},
        {0x01, 0x02, "key Esc", 0x01, 0x02},
    };
    for (const auto &c : cases) {
        Reset();
        things[0].when = (int16_t)c.when0;
        things[1].when = (int16_t)c.when1;
        Start(std::string("key 3\n") + c.keys);
        Select({1, 0});
        Edit(ObjThing);
        EXPECT_EQ(Things[0].when, c.want0) << c.keys;
        EXPECT_EQ(Things[1].when, c.want1) << c.keys;
        EXPECT_EQ(Things[2].when, 7) << "not selected";
    }
}

TEST_F(ThingDialogs, TypeAndAngleGoIntoEverySelectedThing) {
    // The first key picks type or angle, the next ones walk through the submenus. Items after the
    // ninth are chosen by letter, with A as 10, so C is the twelfth. Rows that end in Esc must
    // leave the starting 3001 and 0.
    const struct {
        const char *keys;
        int type, angle;
    } cases[] = {
        {"key 1\nkey 2\nkey 1", 66, 0},   // Enemy: the first of the list
        {"key 1\nkey 1\nkey 5", 11, 0},   // Player: the deathmatch start
        {"key 1\nkey 7\nkey C", 1209, 0}, // Sounds: the twelfth
        {"key 1\nkey 8\ntext 2035\nkey Enter", 2035, 0},
        {"key 1\nkey 8\ntext 10000\nkey Enter\nkey Esc", 3001, 0},
        {"key 1\nkey 2\nkey Esc", 3001, 0}, // the list left: nothing
        {"key 1\nkey Esc", 3001, 0},        // the category menu left: a beep, nothing
        {"key 2\nkey 4", 3001, 315},        // SouthEast
        {"key 2\nkey 8", 3001, 135},
    };
    for (const auto &c : cases) {
        Reset();
        Start(c.keys);
        // Thing 1 is left out on purpose: it lies between the two selected ones and must keep its
        // values.
        Select({2, 0});
        Edit(ObjThing);
        EXPECT_EQ(Things[0].type, c.type) << c.keys;
        EXPECT_EQ(Things[2].type, c.type) << c.keys;
        EXPECT_EQ(Things[0].angle, c.angle) << c.keys;
        EXPECT_EQ(Things[1].type, 3001);
        EXPECT_EQ(Things[1].angle, 0);
        // The change flag must be set exactly when the row expects something other than the
        // starting type and angle, so a cancelled dialog may not mark the level as changed.
        EXPECT_EQ((bool)MadeChanges, c.type != 3001 || c.angle != 0) << c.keys;
    }
}

TEST_F(ThingDialogs, ThingMenuShowsTheFirstThing) {
    // Thing 1 differs from Thing 0 in each value shown, and it is selected last, so the texts
    // prove which of the two the menu read.
    things[1] = {0, 0, 90, 2035, 0x1F};
    Start("key Esc");
    Select({0, 1});
    Edit(ObjThing);
    // Title at (10, 38), items numbered from (26, 54) with the current one in white.
    EXPECT_TRUE(TextShown(10, 38, "Edit Thing #1", 14));
    // The names come from the program's own lookup functions, so this checks the layout and the
    // chosen object rather than the wording of the names.
    std::string type = std::string("- Change Type          (Current: ") + GetThingName(2035) + ")";
    EXPECT_TRUE(TextShown(26, 54, type, 15));
    std::string angle = std::string("- Change Angle         (Current: ") + GetAngleName(90) + ")";
    EXPECT_TRUE(TextShown(26, 64, angle, 0));
    std::string flags = std::string("- Change Flags         (Current: ") + GetWhenName(0x1F) + ")";
    EXPECT_TRUE(TextShown(26, 74, flags, 0));
    EXPECT_TRUE(TextShown(26, 84, "- Change X position    (Current: 0)", 0));
}

// ---- Vertices -------------------------------------------------------------------------------------------

TEST_F(Dialogs, VertexPositionOffersRoomBeyondASmallMap) {
    vertexes = {{10, 20}, {30, 40}, {50, 60}};
    Start("key 1\ntext -5000\nkey Enter");
    Select({1, 0});
    Edit(ObjVertex);
    // -5000 lies well outside the bounds of -1000 to 1000 and is still accepted. Vertex 0 moves
    // from 10 by -5010, and the same shift takes Vertex 1 from 30 to -4980.
    EXPECT_EQ(Vertexes[0].x, -5000);
    EXPECT_EQ(Vertexes[1].x, -4980);
    EXPECT_EQ(Vertexes[2].x, 50);
    EXPECT_TRUE(MadeChanges);
    // Moving a Vertex counts as a change of the map's geometry, which moving a Thing does not.
    EXPECT_TRUE(MadeMapChanges);

    MadeChanges = MadeMapChanges = FALSE;
    // 10001 is refused and stays in the box; Backspace cuts it to 1000, which is accepted. The
    // shift is 980, so Vertex 1 goes from 40 to 1020.
    Script("key 2\ntext 10001\nkey Enter\nkey Backspace\nkey Enter");
    Edit(ObjVertex);
    EXPECT_EQ(Vertexes[0].y, 1000);
    EXPECT_EQ(Vertexes[1].y, 1020);
    EXPECT_TRUE(MadeMapChanges);
}

// ---- Sectors --------------------------------------------------------------------------------------------

TEST_F(Dialogs, SectorValuesGoIntoEverySelectedSector) {
    // Key 6 opens a further menu with two lists and a typed number. The flowing list begins at
    // special 20, so its item 32, letter W, is 51; the second list begins at 0, so its item 17,
    // letter H, is 16. For the light, 256 is refused and Backspace leaves 25.
    const struct {
        const char *keys;
        int floorh, special, light, tag;
    } cases[] = {
        {"key 1\ntext -16385\nkey Enter\nkey Esc", 0, 0, 160, 0}, // refused, then left
        {"key 1\ntext -16384\nkey Enter", -16384, 0, 160, 0},
        {"key 6\nkey 1\nkey 1", 0, 20, 160, 0}, // flowing: item 1
        {"key 6\nkey 1\nkey W", 0, 51, 160, 0}, // flowing: item 32
        {"key 6\nkey 1\nkey Esc", 0, 0, 160, 0},
        {"key 6\nkey 2\nkey 1", 0, 0, 160, 0},
        {"key 6\nkey 2\nkey H", 0, 16, 160, 0}, // item 17
        {"key 6\nkey 3\ntext 999\nkey Enter", 0, 999, 160, 0},
        {"key 5\ntext 256\nkey Enter\nkey Backspace\nkey Enter", 0, 0, 25, 0},
        {"key 7\ntext 42\nkey Enter", 0, 0, 160, 42},
    };
    for (const auto &c : cases) {
        Reset();
        sectors = {Sec(0), Sec(0), Sec(0)};
        // The specials are set here so that the expected zeros do not hang on the record's
        // defaults, and Sector 1 gets a value that shows if the edit strays to it.
        sectors[0].special = sectors[2].special = 0;
        sectors[1].special = 7; // not selected
        Start(c.keys);
        Select({2, 0});
        Edit(ObjSector);
        for (int s : {0, 2}) {
            EXPECT_EQ(Sectors[s].floorh, c.floorh) << c.keys;
            EXPECT_EQ(Sectors[s].special, c.special) << c.keys;
            EXPECT_EQ(Sectors[s].light, c.light) << c.keys;
            EXPECT_EQ(Sectors[s].tag, c.tag) << c.keys;
        }
        EXPECT_EQ(Sectors[1].special, 7);
        // Heights, light, special and tag are no change of geometry.
        EXPECT_FALSE(MadeMapChanges);
    }
}

TEST_F(Dialogs, SectorTexturesComeFromTheFloorChooser) {
    ScratchDir dir;
    ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
    OpenMainWad("MAIN.WAD");
    // The chooser needs this list, and Start does not load it. Calling Reset after this point
    // would close the WAD again.
    ReadFTextureNames();
    sectors = {Sec(0, "FLOOR03"), Sec(0, "FLTWAWA1"), Sec(0, "FLOOR03")};
    // The chooser starts at the first Sector's name (FLTWAWA1 is the last of the list): Up picks FLOOR04.
    Start("key 3\nwait 50\nkey Up\nwait 50\nkey Enter");
    Select({0, 1});
    Edit(ObjSector);
    EXPECT_EQ(Field(Sectors[0].floort), "FLOOR04");
    EXPECT_EQ(Field(Sectors[1].floort), "FLOOR04");
    EXPECT_EQ(Field(Sectors[2].floort), "FLOOR03");
    // The name has seven letters, so the eighth byte has to be a zero. Field would stop at the
    // first zero and could not show what comes after it.
    EXPECT_EQ(std::string(Sectors[0].floort, 8), std::string("FLOOR04\0", 8)); // padded with zero bytes
    EXPECT_TRUE(MadeChanges);
    EXPECT_EQ(GfxMode, 2);

    MadeChanges = FALSE;
    // Down moves on to FLOOR04 and Esc must drop that choice. The script after this one is the
    // same but for Enter, which shows that the key did move the choice.
    Script("key 4\nwait 50\nkey Down\nwait 50\nkey Esc");
    Edit(ObjSector);
    EXPECT_EQ(Field(Sectors[1].ceilt), "FLOOR03");
    EXPECT_FALSE(MadeChanges);

    Script("key 4\nwait 50\nkey Down\nwait 50\nkey Enter");
    Edit(ObjSector);
    EXPECT_EQ(Field(Sectors[0].ceilt), "FLOOR04");
    EXPECT_EQ(Field(Sectors[1].ceilt), "FLOOR04");
}

// ---- Number boxes ---------------------------------------------------------------------------------------

TEST_F(Dialogs, ObjectNumberBox) {
    // Four Things make 0 to 3 the valid numbers. There are no Vertices, so in the last row no
    // number at all is valid and the box returns -32767 on Esc.
    things = {{0, 0, 0, 1, 7}, {0, 0, 0, 1, 7}, {0, 0, 0, 1, 7}, {0, 0, 0, 1, 7}};
    const struct {
        int objtype;
        const char *keys;
        int want;
    } cases[] = {
        {ObjThing, "text 3\nkey Enter", 3},
        {ObjThing, "text 4\nkey Enter\nkey Tab\nkey Backspace\ntext 2\nkey Enter", 2}, // 4 refused, Tab beeps
        {ObjThing, "key Enter", 1},                                                    // the starting value
        {ObjVertex, "key Enter\ntext 0\nkey Enter\nkey Esc", -32767},                  // none: only Esc leaves
    };
    for (const auto &c : cases) {
        Reset();
        Start(c.keys);
        EXPECT_EQ(InputObjectNumber(-1, -1, c.objtype, 1), c.want) << c.keys;
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << c.keys;
    }
    Reset();
    Start("key Esc");
    InputObjectNumber(-1, -1, ObjThing, 1);
    const char *prompt = "Enter a Thing number between 0 and 3:";
    // The box is 8 pixels wide per character of the prompt plus 25, and 55 high. A corner of -1,
    // -1 centres it, with the text 10 to the right of its corner and 8 below.
    int w = 25 + 8 * (int)strlen(prompt);
    EXPECT_TRUE(TextShown((ScrMaxX - w) / 2 + 10, (ScrMaxY - 55) / 2 + 8, prompt, 15));
}

TEST_F(Dialogs, NumberPairs) {
    vertexes = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    // Enter in the first field moves to the second, and Enter there confirms. Esc writes -32767
    // into the field it was pressed in and leaves the other as it was, so after Tab and Esc the
    // result is 1 and -32767.
    const struct {
        const char *keys;
        Bool ok;
        int v1, v2;
    } cases[] = {
        {"key Enter\nkey Enter", TRUE, 1, 2},
        {"text 3\nkey Right\ntext 0\nkey Enter", TRUE, 3, 0},
        {"key Tab\ntext 3\nkey Shift+Tab\ntext 0\nkey Enter\nkey Enter", TRUE, 0, 3},
        {"key Tab\nkey Esc", FALSE, 1, -32767},
        {"key Up\nkey Esc", FALSE, -32767, 2}, // Up beeps and the field goes on
    };
    for (const auto &c : cases) {
        Reset();
        Start(c.keys);
        // The two variables are both the starting values and the results, so they are set again
        // for each row.
        int v1 = 1, v2 = 2;
        EXPECT_EQ(Input2VertexNumbers(-1, -1, "Choose the two vertices for the new LineDef", &v1, &v2), c.ok) << c.keys;
        EXPECT_EQ(v1, c.v1) << c.keys;
        EXPECT_EQ(v2, c.v2) << c.keys;
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << c.keys;
    }
}

TEST_F(Dialogs, NumberPairWithAnInvalidFirstValueCannotBeConfirmed) {
    // 50 is out of range (0-10); Tab leaves it; Enter in the valid second field beeps until it is fixed.
    Start("text 50\nkey Tab\ntext 3\nkey Enter\nkey Enter\nkey Tab\ntext 5\nkey Enter\nkey Enter");
    int v1 = 0, v2 = 0;
    EXPECT_TRUE(Input2Numbers(-1, -1, "Number of sides", "Radius", 10, 20, &v1, &v2));
    // The second Tab leads back to the first field, where 5 replaces the bad 50. The next Enter
    // moves on to the second field, which still holds 3, and the last one confirms both.
    EXPECT_EQ(v1, 5);
    EXPECT_EQ(v2, 3);
    EXPECT_EQ(PlatScriptLinesLeft(), 0);

    Script("text 50\nkey Tab\nkey Esc");
    v1 = v2 = 0;
    // A fixed corner of (100, 100) is used so that the positions of the labels and of the typed
    // value can be given as plain numbers.
    EXPECT_FALSE(Input2Numbers(100, 100, "Number of sides", "Radius", 10, 20, &v1, &v2));
    // The labels, and the out-of-range first value in grey.
    EXPECT_TRUE(TextShown(110, 126, "Number of sides", 0));
    EXPECT_TRUE(TextShown(280, 158, "(0-20)", 0));
    EXPECT_TRUE(TextShown(114, 141, "50", 8));
}

// ---- LineDefs and SideDefs ------------------------------------------------------------------------------

struct LineDefDialogs : Dialogs {
    // Two Sectors allow two-sided LineDefs and a valid Sector number other than 0. The Vertices
    // stand in a row 64 units apart, and the default texture is the one expected on a newly made
    // first side.
    LineDefDialogs() {
        sectors = {Sec(0), Sec(8)};
        for (int i = 0; i < 6; i++)
            vertexes.push_back({(int16_t)(64 * i), 0});
        DefaultWallTexture = "GRSTNPB";
    }
    // Appends a LineDef and returns its number, with -1 for a missing side. Sides come before
    // flags here, unlike in the record itself.
    int L(int v1, int v2, int s1, int s2, int flags) {
        linedefs.push_back({(int16_t)v1, (int16_t)v2, (int16_t)flags, 0, 0, (int16_t)s1, (int16_t)s2});
        return (int)linedefs.size() - 1;
    }
    int S(const SideDef &s) {
        sidedefs.push_back(s);
        return (int)sidedefs.size() - 1;
    }
    // A two-sided LineDef whose first side (in Sector 0) is numbered before its second (in Sector 1).
    int L2(int v1, int v2, int flags) {
        // Two statements rather than two calls among the arguments of L: C++ leaves the order of
        // arguments open, and the tests rely on the first side having the lower number.
        int s1 = S(Side(0));
        int s2 = S(Side(1));
        return L(v1, v2, s1, s2, flags);
    }
};

TEST_F(LineDefDialogs, AddingASecondSideMakesATwoSidedWall) {
    L(0, 1, S(Side(0)), -1, 0x0001); // one-sided, impassible
    L(1, 2, -1, -1, 0x0041);         // no side at all
    // This takes SideDefs 1 and 2 after the 0 used above, so the sides the dialog adds are
    // numbered 3 and 4.
    L2(2, 3, 0x0005);
    Start("key 3");
    Select({2, 1, 0}); // the one-sided LineDef first: item 3 reads "Add a 2nd SideDef"
    Edit(ObjLineDef);
    ASSERT_EQ(NumSideDefs, 5);
    // The second side clears the impassible bit 0x01 and sets the two-sided bit 0x04. The wall
    // textures on both sides become "-", since the opening would otherwise be covered.
    EXPECT_EQ(LineDefs[0].flags, 0x0004);
    EXPECT_EQ(LineDefs[0].sidedef2, 3);
    EXPECT_EQ(std::string(SideDefs[0].tex3, 8), std::string("-\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(std::string(SideDefs[3].tex3, 8), std::string("-\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(Field(SideDefs[3].tex1), "-");
    EXPECT_EQ(SideDefs[3].sector, 1); // the last Sector
    // No side at all: a first side, flags alone.
    EXPECT_EQ(LineDefs[1].sidedef1, 4);
    EXPECT_EQ(LineDefs[1].sidedef2, -1);
    EXPECT_EQ(LineDefs[1].flags, 0x0041);
    EXPECT_EQ(Field(SideDefs[4].tex3), "GRSTNPB");
    // Both sides already: left alone.
    EXPECT_EQ(LineDefs[2].sidedef1, 1);
    EXPECT_EQ(LineDefs[2].sidedef2, 2);
    EXPECT_EQ(Field(SideDefs[1].tex3), "GRSTNPB");
    EXPECT_EQ(LineDefs[2].flags, 0x0005);
    EXPECT_TRUE(MadeChanges);
    EXPECT_TRUE(MadeMapChanges);
}

TEST_F(LineDefDialogs, AddingAFirstSideSkipsLineDefsThatHaveOne) {
    L(0, 1, -1, -1, 1);
    L(1, 2, S(Side(0)), -1, 1);
    Start("key 2");
    Select({1, 0});
    Edit(ObjLineDef);
    EXPECT_EQ(NumSideDefs, 2);
    // SideDef 0 already belongs to LineDef 1, so the new side is number 1. LineDef 1 is selected
    // as well but keeps the side it has.
    EXPECT_EQ(LineDefs[0].sidedef1, 1);
    EXPECT_EQ(LineDefs[1].sidedef1, 0);
}

TEST_F(LineDefDialogs, SecondSideChoiceFallsBackToTheFirstSide) {
    int two = L2(0, 1, 4);
    int one = L(1, 2, S(Side(0)), -1, 1);
    L(2, 3, S(Side(0)), -1, 1); // not selected
    Start("key 3\nkey 4\ntext 12\nkey Enter");
    Select({one, two}); // the two-sided LineDef is the first
    Edit(ObjLineDef);
    // The sides are 0 and 1 for the two-sided LineDef, 2 for the one-sided one and 3 for the
    // LineDef not selected. The offset goes to 1 and, for want of a second side, to 2; no SideDef
    // is added.
    EXPECT_EQ(SideDefs[LineDefs[two].sidedef2].xoff, 12);
    EXPECT_EQ(SideDefs[LineDefs[two].sidedef1].xoff, 0);
    EXPECT_EQ(SideDefs[LineDefs[one].sidedef1].xoff, 12);
    EXPECT_EQ(SideDefs[3].xoff, 0);
    EXPECT_EQ(NumSideDefs, 4);
    EXPECT_TRUE(MadeChanges);
    EXPECT_FALSE(MadeMapChanges);
}

TEST_F(LineDefDialogs, SideDefValues) {
    L2(0, 1, 4);
    L(1, 2, S(Side(0)), -1, 1);
    const struct {
        const char *keys;
        int xoff, yoff, sector;
    } cases[] = {
        {"key 2\nkey 5\ntext -255\nkey Enter", 0, -255, 0},
        {"key 2\nkey 5\ntext 256\nkey Enter\nkey Esc", 0, 0, 0},
        {"key 2\nkey 6\ntext 1\nkey Enter", 0, 0, 1},
        {"key 2\nkey 6\ntext 2\nkey Enter\nkey Esc", 0, 0, 0}, // no Sector 2
        {"key 2\nkey 4\nkey Esc", 0, 0, 0},
    };
    for (const auto &c : cases) {
        Reset();
        Start(c.keys);
        Select({1, 0});
        Edit(ObjLineDef);
        // SideDefs 0 and 2 are the first sides of the two LineDefs. SideDef 1 is the second side
        // of LineDef 0 and must keep its Sector.
        for (int sd : {0, 2}) {
            EXPECT_EQ(SideDefs[sd].xoff, c.xoff) << c.keys;
            EXPECT_EQ(SideDefs[sd].yoff, c.yoff) << c.keys;
            EXPECT_EQ(SideDefs[sd].sector, c.sector) << c.keys;
        }
        EXPECT_EQ(SideDefs[1].sector, 1);
        EXPECT_FALSE(MadeMapChanges);
    }
}

TEST_F(LineDefDialogs, SideDefTexturesComeFromTheWallChooser) {
    ScratchDir dir;
    ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
    OpenMainWad("MAIN.WAD");
    ReadWTextureNames();
    L(0, 1, S(Side(0, "GRSTNPB")), -1, 1);
    L(1, 2, S(Side(0, "GRSTNPB")), -1, 1);
    // The names are "-", GRSTNPB, SANDSQ2, WOODWL: Down from GRSTNPB picks SANDSQ2.
    Start("key 2\nkey 1\nwait 50\nkey Down\nwait 50\nkey Enter");
    Select({1, 0});
    Edit(ObjLineDef);
    EXPECT_EQ(Field(SideDefs[0].tex3), "SANDSQ2");
    EXPECT_EQ(Field(SideDefs[1].tex3), "SANDSQ2");
    EXPECT_EQ(Field(SideDefs[0].tex1), "-");

    // End goes to the last name, WOODWL. Esc must leave the upper texture at "-", and the next
    // script takes the same name with Enter for the lower one.
    Script("key 2\nkey 2\nwait 50\nkey End\nwait 50\nkey Esc"); // cancelled
    Edit(ObjLineDef);
    EXPECT_EQ(Field(SideDefs[0].tex1), "-");
    Script("key 2\nkey 3\nwait 50\nkey End\nwait 50\nkey Enter");
    Edit(ObjLineDef);
    EXPECT_EQ(Field(SideDefs[0].tex2), "WOODWL");
    EXPECT_EQ(Field(SideDefs[1].tex2), "WOODWL");
}

TEST_F(LineDefDialogs, LineDefValues) {
    L2(0, 1, 0x0001);
    L(1, 2, S(Side(0)), -1, 0x0004);
    L(2, 3, S(Side(0)), -1, 0x0010); // not selected
    // A flag key flips its bit in each LineDef separately: key 1 turns 0x0001 into 0 and 0x0004
    // into 0x0005. A typed number replaces the whole value, with 511, nine bits, as the highest
    // accepted. In start and sidedef1 a 0 stands for "unchanged".
    const struct {
        const char *keys;
        int flags0, flags1, type, tag, start, sidedef1;
        bool mapchange;
    } cases[] = {
        {"key 1\nkey 1\nkey 1", 0x0000, 0x0005, 0, 0, 0, 0, false}, // Impassible swaps
        {"key 1\nkey 1\nkey 9", 0x0101, 0x0104, 0, 0, 0, 0, false},
        {"key 1\nkey 1\nkey A\ntext 511\nkey Enter", 511, 511, 0, 0, 0, 0, false},
        {"key 1\nkey 1\nkey A\ntext 512\nkey Enter\nkey Esc", 1, 4, 0, 0, 0, 0, false},
        {"key 1\nkey 2\nkey 1", 1, 4, 0, 0, 0, 0, false}, // Normal: type 0, no list
        {"key 1\nkey 2\nkey 3\nkey 2", 1, 4, 41, 0, 0, 0, false},
        {"key 1\nkey 2\nkey 7\nkey L", 1, 4, 101, 0, 0, 0, false}, // Special, item 21
        {"key 1\nkey 2\nkey 8\ntext 256\nkey Enter\nkey Backspace\nkey Enter", 1, 4, 25, 0, 0, 0, false},
        {"key 1\nkey 2\nkey 2\nkey Esc", 1, 4, 0, 0, 0, 0, false},
        {"key 1\nkey 3\ntext 255\nkey Enter", 1, 4, 0, 255, 0, 0, false},
        {"key 1\nkey 4\ntext 5\nkey Enter", 1, 4, 0, 0, 5, 0, true},
        {"key 1\nkey 4\ntext -1\nkey Enter\nkey Esc", 1, 4, 0, 0, 0, 0, false}, // -1 refused for a Vertex
        {"key 1\nkey 6\ntext -1\nkey Enter", 1, 4, 0, 0, 0, -1, true},          // first side removed
        {"key 1\nkey 6\ntext 5\nkey Enter\nkey Esc", 1, 4, 0, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        Reset();
        Start(c.keys);
        Select({1, 0});
        Edit(ObjLineDef);
        EXPECT_EQ(LineDefs[0].flags, c.flags0) << c.keys;
        EXPECT_EQ(LineDefs[1].flags, c.flags1) << c.keys;
        for (int l : {0, 1}) {
            EXPECT_EQ(LineDefs[l].type, c.type) << c.keys;
            EXPECT_EQ(LineDefs[l].tag, c.tag) << c.keys;
            // Unchanged, LineDef 0 starts at Vertex 0 and LineDef 1 at Vertex 1; a start of 5 is
            // expected in both.
            EXPECT_EQ(LineDefs[l].start, l == 0 || c.start ? c.start : 1) << c.keys;
            // The first sides are SideDefs 0 and 2 unless the row removes them, which must leave
            // -1 in both LineDefs.
            EXPECT_EQ(LineDefs[l].sidedef1, c.sidedef1 < 0 ? -1 : l == 0 ? 0 : 2) << c.keys;
        }
        EXPECT_EQ(LineDefs[2].flags, 0x0010);
        EXPECT_EQ((bool)MadeMapChanges, c.mapchange) << c.keys;
    }
}

TEST_F(LineDefDialogs, FlagLinesMarkTheFirstLineDefsBits) {
    L(0, 1, S(Side(0)), -1, 0x0005);
    Start("wait 1");
    // Item n stands for bit n - 1. The flags 0x0005 have the first and third bits set, so items 1
    // and 3 carry the mark and the others two blanks, which keeps the names in line.
    EXPECT_STREQ(GetTaggedLineDefFlag(0, 1), "\x04 Impassible");
    EXPECT_STREQ(GetTaggedLineDefFlag(0, 2), "  Monsters cannot cross this line");
    EXPECT_STREQ(GetTaggedLineDefFlag(0, 3), "\x04 Two-sided (may be transparent)");
    EXPECT_STREQ(GetTaggedLineDefFlag(0, 9), "  Already on the map at startup");
}

TEST_F(LineDefDialogs, TypeListsPadTheNamesAndShowTheNumbers) {
    L(0, 1, S(Side(0)), -1, 1);
    Start("key 1\nkey 2\nkey 3\nkey Esc");
    Select({0});
    Edit(ObjLineDef);
    // The Ceilings list has no title; its items start at (0 + 126, 30 + 132).
    const int types[] = {43, 41, 72, 44, 40};
    size_t w = 0;
    for (int t : types)
        w = std::max(w, strlen(GetLineDefTypeLongName(t)));
    for (int i = 0; i < 5; i++) {
        std::string name = GetLineDefTypeLongName(types[i]);
        char num[8];
        snprintf(num, sizeof num, "[%3d]", types[i]);
        // Each name is filled up with blanks to the longest in the list and the number takes three
        // places, so the brackets stand in one column.
        std::string item = "- " + name + std::string(w - name.size(), ' ') + " " + num;
        // Without a title the first item sits 8 below the menu's corner instead of 24, at y 170,
        // and the others follow 10 apart. The first one is current and so drawn in white.
        EXPECT_TRUE(TextShown(126 + 26, 162 + 8 + 10 * i, item, i == 0 ? 15 : 0)) << item;
    }
}

TEST_F(LineDefDialogs, CrossReferenceBoxWarnsInRed) {
    L(0, 1, S(Side(0)), -1, 1);
    Start("key Esc");
    // With one SideDef in the level the range is 0 to 0. TRUE allows -1 as "none" and adds the
    // second line of the prompt.
    EXPECT_EQ(InputObjectXRef(20, 20, ObjSideDef, TRUE, 0), -32767);
    EXPECT_TRUE(TextShown(30, 28, "Enter a SideDef number between 0 and 0,", 15));
    EXPECT_TRUE(TextShown(30, 38, "or -1 for none:", 15));
    EXPECT_TRUE(TextShown(30, 80, "Warning: modifying the cross-references", 4));
    EXPECT_TRUE(TextShown(30, 90, "between some objects may crash the game.", 4));

    Script("text -1\nkey Enter\nkey Tab\ntext 0\nkey Enter");
    // With FALSE there is no "none", so the -1 is refused and the box goes on until the 0.
    EXPECT_EQ(InputObjectXRef(-1, -1, ObjVertex, FALSE, 1), 0);
    EXPECT_EQ(PlatScriptLinesLeft(), 0);
}

// The item texts are allocated one by one; when an allocation swaps the arrays out, the first object's
// values are read again from wherever its array came back, not from the block that was released.
TEST_F(LineDefDialogs, MenusReadTheFirstObjectAfterTheirItemsSwapTheArraysOut) {
    // The first objects have values that are easy to tell from zeros or from another object's, so
    // a read from the wrong block shows in the menu text.
    things = {{0, 0, 90, 2035, 0x1F}, {0, 0, 0, 1, 7}};
    L(0, 1, S(Side(1, "SANDSQ2", "WOODWL", "GRSTNPB")), -1, 0x0005);
    for (int i = 0; i < 300; i++) // room that the swapping frees
        vertexes.push_back({(int16_t)i, 0});
    const struct {
        int objtype;
        const char *keys;
        int x, y; // the menu's second item
        std::string text;
    } cases[] = {
        {ObjThing, "key Esc", 26, 64, std::string("- Change Angle         (Current: ") + GetAngleName(90) + ")"},
        {ObjSector, "key Esc", 26, 64, "- Change Ceiling height   (Current: 128)"},
        {ObjLineDef, "key 1\nkey Esc", 68, 98, "- Change Type             (Current: 0)"},
        {ObjLineDef, "key 2\nkey Esc", 68, 118, "- Change Upper texture    (Current: WOODWL)"},
    };
    for (const auto &c : cases) {
        Reset();
        Start(c.keys);
        Select({c.objtype == ObjSector ? 1 : 0});
        // Set after Start and Select, because what they allocate has to be part of the amount
        // held; from here on a new allocation finds no room left.
        SetHeapLimit(HeapHeld()); // the first item text does not fit until the arrays go out
        Edit(c.objtype);
        // The limit is global, so it is lifted before anything else allocates.
        SetHeapLimit(0);
        EXPECT_TRUE(TextShown(c.x, c.y, c.text, 0)) << c.text;
    }
}

TEST_F(Dialogs, OtherObjectTypesAndEmptySelectionsShowNothing) {
    things = {{0, 0, 0, 1, 7}};
    Start("wait 1");
    EditObjectsInfo(0, 30, ObjThing, nullptr);
    Select({0});
    EditObjectsInfo(0, 30, ObjSideDef, sel);
    EditObjectsInfo(0, 30, ObjSeg, sel);
    // The one line of the script must still be there, as a dialog waiting for input would have
    // taken it.
    EXPECT_EQ(PlatScriptLinesLeft(), 1);
    for (int y = 0; y <= ScrMaxY; y += 3)
        for (int x = 0; x <= ScrMaxX; x += 3)
            ASSERT_EQ(Pixel(x, y), 0);
}

// ---- The real program -----------------------------------------------------------------------------------

// The data of the first entry named name in a WAD file, or empty.
std::string LumpOf(const std::string &path, const char *name) {
    // A WAD begins with a four-byte tag, the number of entries at 4 and the directory's offset at
    // 8. Each directory entry is 16 bytes: the data's offset, its size and an eight-byte name.
    std::string data = ReadFile(path);
    auto get32 = [&data](size_t at) {
        // The bytes go through uint8_t because char may be signed, and a byte of 0x80 or more
        // would then spill ones into the higher bits.
        return (int32_t)((uint8_t)data[at] | (uint8_t)data[at + 1] << 8 | (uint8_t)data[at + 2] << 16 |
                         (uint32_t)(uint8_t)data[at + 3] << 24);
    };
    if (data.size() < 12)
        return "";
    int32_t count = get32(4), dir = get32(8);
    for (int32_t i = 0; i < count && (size_t)dir + 16 * (i + 1) <= data.size(); i++) {
        size_t e = (size_t)dir + 16 * i;
        // At most eight characters are compared, since a name that fills its field has no closing
        // zero.
        if (strncmp(data.c_str() + e + 8, name, 8) == 0) {
            size_t start = (size_t)get32(e), size = (size_t)get32(e + 4);
            // An entry that points past the end of the file counts as not found, so a damaged save
            // shows up as a wrong size in the caller.
            return start + size <= data.size() ? data.substr(start, size) : "";
        }
    }
    return "";
}

// There is no bounds check, so callers make sure of the lump's size first.
int16_t Get16(const std::string &s, size_t at) { return (int16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }

TEST(DialogsProgram, EditsThroughEachDialogAreSaved) {
    ScratchDir dir;
    ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
    // In each mode: jump to object 0, Enter on it, one change. Then quit, saving under E1M1.WAD.
    std::string jump = "key j\ntext 0\nkey Enter\nwait 3\nkey Enter\n";
    // The keys s, l and v switch modes between the edits, so each jump to object 0 finds an object
    // of another kind. The last Enter accepts the file name offered on quitting.
    std::string script = "wait 3\n" + jump +
                         "key 4\ntext 300\nkey Enter\nwait 3\n" // Thing 0: x 300
                         "key s\nwait 3\n" +
                         jump +
                         "key 5\ntext 200\nkey Enter\nwait 3\n" // Sector 0: light
                         "key l\nwait 3\n" +
                         jump +
                         "key 1\nkey 1\nkey 5\nwait 3\n" // LineDef 0: bit 0x10
                         "key l\nwait 3\n" +
                         jump +
                         "key 2\nkey 4\ntext 7\nkey Enter\nwait 3\n" // its side
                         "key v\nwait 3\n" +
                         jump +
                         "key 2\ntext 8\nkey Enter\nwait 3\n" // Vertex 0: y 8
                         "key q\nkey Enter\n";
    WriteFile("events.txt", script);
    RunResult r = RunVor("-w MAIN.WAD -e", "edit 1 1\nquit\n", "VOR_VIDEO=headless VOR_EVENTS=events.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string things = LumpOf("E1M1.WAD", "THINGS"), sectors = LumpOf("E1M1.WAD", "SECTORS"),
                linedefs = LumpOf("E1M1.WAD", "LINEDEFS"), sidedefs = LumpOf("E1M1.WAD", "SIDEDEFS"),
                vertexes = LumpOf("E1M1.WAD", "VERTEXES");
    // Two Things of 10 bytes. The sizes are asserted before the reads below, and they also show
    // that no object was added or lost: one Sector of 26, four LineDefs of 14, four SideDefs of 30
    // and four Vertices of 4.
    ASSERT_EQ(things.size(), 20u) << r.out;
    EXPECT_EQ(Get16(things, 0), 300);
    EXPECT_EQ(Get16(things, 10), 128); // the other Thing stays
    ASSERT_EQ(sectors.size(), 26u);
    // The light follows two heights of 2 bytes and two names of 8, so it stands at 20.
    EXPECT_EQ(Get16(sectors, 20), 200);
    ASSERT_EQ(linedefs.size(), 56u);
    // Bit 0x10 was flipped on top of the 0x01 already there. The next LineDef, 14 bytes on, keeps
    // its plain 0x01.
    EXPECT_EQ(Get16(linedefs, 4), 0x11);
    EXPECT_EQ(Get16(linedefs, 14 + 4), 0x01);
    ASSERT_EQ(sidedefs.size(), 120u);
    // The side is looked up through LineDef 0 as saved, whose first side number stands at byte 10;
    // the x offset is the first field of a SideDef.
    EXPECT_EQ(Get16(sidedefs, Get16(linedefs, 10) * 30), 7);
    ASSERT_EQ(vertexes.size(), 16u);
    EXPECT_EQ(Get16(vertexes, 2), 8);
}

} // namespace
