// Game definitions: the Heretic tables as the editor has always shown them, the definition files and
// their reader, the choice of the game from the main WAD, and the Thing names of every freedoom level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "games.h"
#include "gametables.h"
#include "levels.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

// Checks the game tables by comparing what the process-wide current game answers with values
// written here. A test reads a definition with Read, makes it current with SetGame, and then asks
// look-ups such as GetThingName, ValidLevel and GameLevelName, whose answers depend on that game.
// Tests that need an IWAD open it after InitSwap and close it before the next one. The GamesTest
// fixture resets the options around each test and turns fatal errors into ProgErrorExit
// exceptions, which Read and the tests of bad input catch.
const std::string ExpectedHeretic = std::string(VOR_SOURCE_DIR) + "/tests/expected/heretic_tables.txt";

// Today's menus of the Thing, LineDef and Sector editors, in their order.
gametables::Menus HereticMenus() {
    gametables::Menus m;
    // Written out by hand instead of taken from CurrentGame(), so that the comparison has a source
    // of its own. The order of menus and types is part of what is compared.
    m.things = {
        {"Player", "Select Start Position Type", {1, 2, 3, 4, 11}},
        {"Enemy", "Select Enemy", {66, 5, 68, 69, 45, 46, 64, 65, 90, 70, 92, 15, 2035, 43, 7, 9, 6}},
        {"Weapon", "Select Weapon", {2005, 2001, 53, 2004, 2003, 2002, 10, 12, 18, 19, 54, 55, 20, 21, 16, 13, 22, 23}},
        {"Bonus", "Select Bonus", {81, 82, 83, 84, 85, 86, 8, 34, 30, 35, 33, 75, 32, 31, 36, 80, 73, 79}},
        {"Obsticle/Decoration",
         "Select Obsticle/Decoration",
         {44, 27, 28, 29, 76, 94, 96, 95, 39, 40, 37, 38, 47, 87, 50, 51, 48, 49}},
        {"Teleporters", "Select Teleport Things", {14, 56, 74, 52}},
        {"Sounds", "Select Sounds", {42, 41, 1200, 1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209}},
    };
    // Type 101 stands in two of these menus, under Floors (raise) and under Special. It is not a
    // slip to be tidied away: the expected text holds the menus as they are written here.
    m.linedefs = {
        {"Normal", "", {0}},
        {"Doors...", "", {1,  26,  27,  28, 63, 29, 90, 4,  31, 32, 34, 33,
                          61, 100, 103, 50, 86, 2,  46, 42, 75, 3,  76, 16}},
        {"Ceilings...", "", {43, 41, 72, 44, 40}},
        {"Floors (raise)...", "", {69, 18, 20, 22, 95, 47, 5,   14, 30, 93, 59, 66,
                                   67, 15, 92, 58, 96, 64, 101, 91, 24, 65, 94, 56}},
        {"Floors (lower)...", "", {45, 60, 102, 82, 83, 19, 38, 70, 71, 98, 36, 23, 84, 68, 37, 9, 21}},
        {"Lifts & Moving things...", "", {62, 88, 10, 77, 6, 73, 74, 57, 87, 53, 89, 54, 7, 8}},
        {"Special...", "", {48, 99, 85, 78, 11, 52, 51, 97, 39, 81, 13, 79, 35, 80, 12, 104, 17, 105, 106, 107, 101}},
    };
    // Both ranges include their ends: 20 to 51 gives 32 flowing types, 0 to 16 gives 17 others.
    // Types 17 to 19 are in neither menu.
    std::vector<int> flowing, other;
    for (int t = 20; t <= 51; t++)
        flowing.push_back(t);
    for (int t = 0; t <= 16; t++)
        other.push_back(t);
    m.sectors = {
        {"Choose a Flowing Type", "Choose a flowing type behavior", flowing},
        {"Choose Another Special Type", "Choose another special behavior", other},
    };
    return m;
}

// The menus of the current game.
gametables::Menus GameMenus() {
    gametables::Menus m;
    // Follows whichever game was set last, so a caller must call SetGame first to see the menus of
    // a definition file.
    const Game &g = CurrentGame();
    for (const GameMenu &x : g.thingmenus)
        m.things.push_back({x.label, x.title, x.types});
    for (const GameMenu &x : g.linedefmenus)
        m.linedefs.push_back({x.label, x.title, x.types});
    for (const GameMenu &x : g.sectormenus)
        m.sectors.push_back({x.label, x.title, x.types});
    return m;
}

// The default textures and heights the settings get, and the textures of the door and lift recipes.
std::string Defaults() {
    // Two sources meet here: the Default... values are global settings, while the door and lift
    // textures come straight from the current game. After SetGame the settings must be brought up
    // to date with ApplyGameDefaults before this text describes the new game.
    const Game &g = CurrentGame();
    return gametables::Format("defaults %s %s %s %s %s %d %d\ndoor %s %s\nlift %s %s\n", DefaultWallTexture,
                              DefaultUpperTexture, DefaultLowerTexture, DefaultFloorTexture, DefaultCeilingTexture,
                              DefaultFloorHeight, DefaultCeilingHeight, g.doortexture.c_str(), g.doortrack.c_str(),
                              g.lifttexture.c_str(), g.liftinside.c_str());
}

std::string GameFile(const char *name) { return std::string(VOR_SOURCE_DIR) + "/data/games/" + name + ".txt"; }

// The definition file, or a failure with the reader's message.
Game Read(const std::string &path) {
    // The catch depends on ProgErrorThrows, which the fixture sets. A failed read marks the test
    // as failed but still returns a usable game, so the caller can go on to its other checks.
    try {
        return ReadGameFile(path);
    } catch (const ProgErrorExit &e) {
        ADD_FAILURE() << e.message;
        return BuiltinGame();
    }
}

struct GamesTest : ::testing::Test {
    GamesTest() {
        ResetOptions();
        ProgErrorThrows = true;
    }
    // Runs also when a test leaves early through ASSERT or GTEST_SKIP, so no chosen game or
    // throwing mode reaches the next test.
    ~GamesTest() override {
        ResetOptions();
        ProgErrorThrows = false;
    }
};

// The built-in tables and the heretic file give every text of the written program, and the menus are
// the written menus in their order.
TEST_F(GamesTest, HereticTablesAreTheWrittenOnes) {
    std::string expected = ReadFile(ExpectedHeretic);
    ASSERT_FALSE(expected.empty());
    // The first two comparisons use the built-in game and differ only in where the menus come
    // from. If the second fails alone, the built-in menus are wrong and not the names.
    EXPECT_EQ(gametables::Dump(HereticMenus()) + Defaults(), expected) << "built-in tables, written menus";
    EXPECT_EQ(gametables::Dump(GameMenus()) + Defaults(), expected) << "built-in tables, their menus";
    SetGame(Read(GameFile("heretic")));
    ApplyGameDefaults();
    EXPECT_EQ(gametables::Dump(GameMenus()) + Defaults(), expected) << "heretic.txt";
}

} // namespace

namespace {

const char *const Freedoom2 = "/usr/share/games/doom/freedoom2.wad";
const char *const Blasphemer = "/work/shared/iwads/blasphem.wad";

// The game chosen for each IWAD, by its lumps alone.
TEST_F(GamesTest, GameIsChosenFromTheMainWad) {
    struct Case {
        const char *wad, *game;
    } cases[] = {{FreedoomWad(), "doom"}, {Freedoom2, "doom2"}, {Blasphemer, "heretic"}};
    for (const Case &c : cases) {
        if (!std::filesystem::exists(c.wad)) {
            // A missing IWAD fails this test, where the tests below skip; the loop still tries the
            // others.
            ADD_FAILURE() << "missing " << c.wad;
            continue;
        }
        InitSwap();
        OpenMainWad(c.wad);
        // Catching here lets CloseWadFiles run after an error too, so the next IWAD starts with
        // none open.
        try {
            EXPECT_EQ(DetectGame(), c.game) << c.wad;
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << e.message;
        }
        CloseWadFiles();
    }
}

// Every Thing of every level of freedoom1 as Doom and of freedoom2 as Doom II has a name, and the levels
// are the game's: 36 ExMy levels, 32 MAPxx maps.
TEST_F(GamesTest, EveryFreedoomThingHasAName) {
    struct Case {
        const char *wad, *game;
        int levels;
    } cases[] = {{FreedoomWad(), "doom", 36}, {Freedoom2, "doom2", 32}};
    for (const Case &c : cases) {
        if (!std::filesystem::exists(c.wad))
            GTEST_SKIP() << "needs " << c.wad;
        InitSwap();
        OpenMainWad(c.wad);
        // Must come before the loops: the level names, the valid range and the Thing names all
        // follow the current game.
        SetGame(Read(GameFile(c.game)));
        int levels = 0;
        // A set, so that a type found on many levels is reported once.
        std::set<int> unnamed;
        // Wide enough for both ways of naming levels. ValidLevel drops the pairs the game does not
        // have, FindMasterDir those the IWAD lacks; with doom2, the pair (1, 12) is looked up as
        // MAP12.
        for (int e = 1; e <= 9; e++)
            for (int m = 1; m <= 99; m++) {
                if (!ValidLevel(e, m) || !FindMasterDir(MasterDir, GameLevelName(e, m).c_str()))
                    continue;
                levels++;
                ReadLevelData(e, m);
                ObjectsNeeded(ObjThing, 0);
                for (int n = 0; n < NumThings; n++)
                    if (std::string(GetThingName(Things[n].type)).rfind("<UNKNOWN", 0) == 0)
                        unnamed.insert(Things[n].type);
                ForgetLevelData();
            }
        // Without this count, a loop that found no level would leave the set empty and pass.
        EXPECT_EQ(levels, c.levels) << c.game;
        EXPECT_TRUE(unnamed.empty()) << c.game << ": " << ::testing::PrintToString(unnamed);
        CloseWadFiles();
        ResetGame();
    }
}

// The definitions keep the limits of the screens that show them, and every menu type has a name.
TEST_F(GamesTest, DefinitionsFitTheEditor) {
    for (const char *name : {"heretic", "doom", "doom2"}) {
        Game g = Read(GameFile(name));
        SetGame(g);
        EXPECT_EQ(g.name, name);
        // An unknown Thing's name carries its number, as in "<UNKNOWN 0064>", so only the first 8
        // characters are compared. The LineDef and Sector texts are fixed and are compared whole.
        for (const GameMenu &m : g.thingmenus)
            for (int t : m.types)
                EXPECT_NE(std::string(GetThingName(t)).substr(0, 8), "<UNKNOWN") << name << " " << t;
        for (const GameMenu &m : g.linedefmenus)
            for (int t : m.types)
                EXPECT_STRNE(GetLineDefTypeName(t), "?? UNKNOWN") << name << " " << t;
        for (const GameMenu &m : g.sectormenus)
            for (int t : m.types)
                EXPECT_STRNE(GetSectorTypeName(t), "DO NOT USE!") << name << " " << t;
        // Leaves room for one entry besides the definition's own menus: 19 menus pass, 20 fail.
        EXPECT_LE(g.thingmenus.size() + 1, 20u) << name;
    }
    Game doom2 = Read(GameFile("doom2"));
    SetGame(doom2);
    EXPECT_TRUE(doom2.mapnames);
    EXPECT_EQ(doom2.title, "Doom II");
    EXPECT_STREQ(GetThingName(3001), "Imp") << "doom2 has doom's Things";
    EXPECT_STREQ(GetThingName(64), "Arch-Vile");
    EXPECT_EQ(GameLevelName(1, 12), "MAP12");
    int e = 0, m = 0;
    EXPECT_TRUE(ParseLevelName("MAP07", &e, &m));
    // Checks both numbers at once: MAP07 gives episode 1 and map 7, so 1 * 100 + 7 = 107.
    EXPECT_EQ(e * 100 + m, 107);
    EXPECT_FALSE(ParseLevelName("E1M1", &e, &m));
    EXPECT_TRUE(ValidLevel(1, 32));
    EXPECT_FALSE(ValidLevel(1, 33));
    Game doom = Read(GameFile("doom"));
    SetGame(doom);
    EXPECT_EQ(GameLevelName(4, 9), "E4M9");
    EXPECT_TRUE(ValidLevel(4, 9));
    EXPECT_STREQ(GetThingName(2035), "Barrel");
    // Type 64 was named under doom2 just above, so this also shows that SetGame replaces the
    // earlier names and does not add to them.
    EXPECT_STREQ(GetThingName(64), "<UNKNOWN 0064>") << "Doom has no Arch-Vile";
}

// A malformed definition names the file, the line and the reason.
TEST_F(GamesTest, MalformedDefinitionsNameFileAndLine) {
    // The files are written by bare name but read through dir, so the test relies on ScratchDir
    // being the current directory.
    ScratchDir dir;
    const std::string head = "game x \"X\"\ndefault walltexture A\ndefault uppertexture A\ndefault lowertexture A\n"
                             "default floortexture A\ndefault ceiltexture A\ndoor A B\nlift A B\n";
    struct Case {
        std::string body, message;
    } cases[] = {
        {"frobnicate 1\n", "line 9: unknown keyword \"frobnicate\""},
        {"thing 5 1 1 20 -\n", "line 9: expected: thing TYPE COLOUR COLOUR2 RADIUS SPRITE \"Name\", or thing TYPE"},
        {"thing 5 16 1 20 - \"A\"\n", "line 9: the colour 16 is not between 0 and 15"},
        {"thing x 1 1 20 - \"A\"\n", "line 9: the Thing type \"x\" is not a number"},
        {"thing 5 1 1 20 - \"A\n", "line 9: a quoted text has no closing quote"},
        {"\nlinedef 7 \"12345678901234567\" \"long\"\n",
         "line 10: the short name \"12345678901234567\" is longer than 16"},
        {"menu things \"A\" \"B\"\nthing 9\n", "line 10: Thing type 9 is not defined yet"},
        {"levels MAPxx 100\n", "line 9: the number of maps 100 is not between 1 and 99"},
        {"include nosuchgame\n", "line 9: no definition \"nosuchgame\" to include"},
        {"default walltexture TOOLONGNAME\n", "line 9: a texture name \"TOOLONGNAME\" is longer than 8"},
    };
    for (const Case &c : cases) {
        WriteFile("bad.txt", head + c.body);
        try {
            ReadGameFile(dir / "bad.txt");
            // Reached only when the reader did not throw.
            ADD_FAILURE() << "accepted: " << c.body;
        } catch (const ProgErrorExit &e) {
            EXPECT_NE(e.message.find("game definition \"" + (dir / "bad.txt") + "\", " + c.message), std::string::npos)
                << e.message;
        }
    }
    // The one line is valid by itself, so only a check of the definition as a whole can refuse it.
    WriteFile("short.txt", "game x \"X\"\n");
    try {
        ReadGameFile(dir / "short.txt");
        ADD_FAILURE() << "a definition without textures was accepted";
    } catch (const ProgErrorExit &e) {
        EXPECT_NE(e.message.find("must all be given"), std::string::npos) << e.message;
    }
}

} // namespace

namespace {

// Every sprite a definition names for a Thing type has pictures in its game's IWAD, so the sprite chooser
// opens at a picture.
TEST_F(GamesTest, SpriteNamesArePicturesOfTheIwad) {
    struct Case {
        const char *wad, *game;
    } cases[] = {{FreedoomWad(), "doom"}, {Freedoom2, "doom2"}};
    for (const Case &c : cases) {
        if (!std::filesystem::exists(c.wad))
            GTEST_SKIP() << "needs " << c.wad;
        InitSwap();
        OpenMainWad(c.wad);
        std::set<std::string> prefixes;
        MDirPtr m = FindMasterDir(MasterDir, "S_START");
        // Stops the test here, since the loop below starts by following m.
        ASSERT_NE(m, nullptr);
        // Starts behind the S_START marker and ends at S_END or at the end of the directory. A
        // lump name can fill all 8 bytes with no closing zero, hence strncmp with a length. The
        // first four characters name the sprite: TROOA1 gives TROO.
        for (m = m->next; m && strncmp(m->dir.name, "S_END", 8) != 0; m = m->next)
            prefixes.insert(std::string(m->dir.name, 4));
        // The prefixes are copies, so they outlive the directory freed here.
        CloseWadFiles();
        Game g = Read(GameFile(c.game));
        int named = 0;
        for (const GameThing &t : g.things)
            if (!t.sprite.empty()) {
                named++;
                EXPECT_TRUE(prefixes.count(t.sprite)) << c.game << ": " << t.type << " " << t.sprite;
            }
        // Guards against a definition that names few sprites, or none, and would pass the loop
        // almost unchecked.
        EXPECT_GT(named, 90) << c.game;
    }
}

} // namespace
