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

const std::string ExpectedHeretic = std::string(VOR_SOURCE_DIR) + "/tests/expected/heretic_tables.txt";

// Today's menus of the Thing, LineDef and Sector editors, in their order.
gametables::Menus HereticMenus() {
    gametables::Menus m;
    m.things = {
        {"Player", "Select Start Position Type", {1, 2, 3, 4, 11}},
        {"Enemy", "Select Enemy", {66, 5, 68, 69, 45, 46, 64, 65, 90, 70, 92, 15, 2035, 43, 7, 9, 6}},
        {"Weapon", "Select Weapon", {2005, 2001, 53, 2004, 2003, 2002, 10, 12, 18, 19, 54, 55, 20, 21, 16, 13, 22, 23}},
        {"Bonus", "Select Bonus", {81, 82, 83, 84, 85, 86, 8, 34, 30, 35, 33, 75, 32, 31, 36, 80, 73, 79}},
        {"Obsticle/Decoration", "Select Obsticle/Decoration",
         {44, 27, 28, 29, 76, 94, 96, 95, 39, 40, 37, 38, 47, 87, 50, 51, 48, 49}},
        {"Teleporters", "Select Teleport Things", {14, 56, 74, 52}},
        {"Sounds", "Select Sounds", {42, 41, 1200, 1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209}},
    };
    m.linedefs = {
        {"Normal", "", {0}},
        {"Doors...", "", {1, 26, 27, 28, 63, 29, 90, 4, 31, 32, 34, 33, 61, 100, 103, 50, 86, 2, 46, 42, 75, 3, 76, 16}},
        {"Ceilings...", "", {43, 41, 72, 44, 40}},
        {"Floors (raise)...", "",
         {69, 18, 20, 22, 95, 47, 5, 14, 30, 93, 59, 66, 67, 15, 92, 58, 96, 64, 101, 91, 24, 65, 94, 56}},
        {"Floors (lower)...", "", {45, 60, 102, 82, 83, 19, 38, 70, 71, 98, 36, 23, 84, 68, 37, 9, 21}},
        {"Lifts & Moving things...", "", {62, 88, 10, 77, 6, 73, 74, 57, 87, 53, 89, 54, 7, 8}},
        {"Special...", "",
         {48, 99, 85, 78, 11, 52, 51, 97, 39, 81, 13, 79, 35, 80, 12, 104, 17, 105, 106, 107, 101}},
    };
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
    const Game &g = CurrentGame();
    return gametables::Format("defaults %s %s %s %s %s %d %d\ndoor %s %s\nlift %s %s\n", DefaultWallTexture,
                              DefaultUpperTexture, DefaultLowerTexture, DefaultFloorTexture, DefaultCeilingTexture,
                              DefaultFloorHeight, DefaultCeilingHeight, g.doortexture.c_str(), g.doortrack.c_str(),
                              g.lifttexture.c_str(), g.liftinside.c_str());
}

std::string GameFile(const char *name) {
    return std::string(VOR_SOURCE_DIR) + "/data/games/" + name + ".txt";
}

// The definition file, or a failure with the reader's message.
Game Read(const std::string &path) {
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
    EXPECT_EQ(gametables::Dump(HereticMenus()) + Defaults(), expected) << "built-in tables, written menus";
    EXPECT_EQ(gametables::Dump(GameMenus()) + Defaults(), expected) << "built-in tables, their menus";
    SetGame(Read(GameFile("heretic")));
    ApplyGameDefaults();
    EXPECT_EQ(gametables::Dump(GameMenus()) + Defaults(), expected) << "heretic.txt";
}

} // namespace
