// The game at the prompt and in the editor: MAPxx levels by number or name at edit and create, the map
// chooser of F3, recovery names, the game setting in VOR.INI and on the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "games.h"
#include "levels.h"
#include "main.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

const char *const Freedoom2 = "/usr/share/games/doom/freedoom2.wad";
const std::string Headless = "VOR_VIDEO=headless VOR_EVENTS=events.txt HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent";

// Zoomed out, in the screen's top left corner, away from every Thing (Ins over a Thing copies it).
const char *const EmptyCorner = "key -\nkey -\nkey -\nwait 2\nkey t\nwait 2\nmouse 20 40\nwait 3\n";
// Inserts a Thing there and saves under the offered name.
const std::string InsertAndSave =
    std::string(EmptyCorner) + "key Ins\nwait 3\nkey F2\nwait 2\nkey Enter\nwait 5\nkey q\n";

// The Thing types of level in file over iwad, read as game; empty when the level is not there.
std::vector<int> SavedThings(const char *iwad, const std::string &file, const char *game, const char *level) {
    std::vector<int> types;
    ProgErrorThrows = true;
    InitSwap();
    OpenMainWad(iwad);
    SelectGame(game);
    OpenPatchWad(file.c_str());
    int e = 0, m = 0;
    MDirPtr dir = FindMasterDir(MasterDir, level);
    if (ParseLevelName(level, &e, &m) && dir && dir->wadfile != WadFileList) {
        ReadLevelData(e, m);
        ObjectsNeeded(ObjThing, 0);
        for (int n = 0; n < NumThings; n++)
            types.push_back(Things[n].type);
        ForgetLevelData();
    }
    CloseWadFiles();
    ResetGame();
    ProgErrorThrows = false;
    return types;
}

int IwadThings(const char *iwad, const char *game, const char *level) {
    ProgErrorThrows = true;
    InitSwap();
    OpenMainWad(iwad);
    SelectGame(game);
    int e = 0, m = 0;
    EXPECT_TRUE(ParseLevelName(level, &e, &m));
    ReadLevelData(e, m);
    int n = NumThings;
    ForgetLevelData();
    CloseWadFiles();
    ResetGame();
    ProgErrorThrows = false;
    return n;
}

// edit 12 and edit MAP12 open MAP12 of freedoom2; the save offers MAP12.WAD and writes MAP12 with the new
// Thing. Numbers outside the game's maps are refused.
TEST(GamesPrompt, MapLevelsOpenEditAndSave) {
    if (!std::filesystem::exists(Freedoom2))
        GTEST_SKIP() << "needs freedoom2.wad";
    int before = IwadThings(Freedoom2, "doom2", "MAP12");
    for (const char *command : {"edit 12", "edit map12", "e MAP12"}) {
        SCOPED_TRACE(command);
        ScratchDir dir;
        WriteFile("events.txt", InsertAndSave);
        RunResult r = RunVor(std::string("-w ") + Freedoom2 + " -e", std::string(command) + "\nquit\n", Headless);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ((int)SavedThings(Freedoom2, "MAP12.WAD", "doom2", "MAP12").size(), before + 1) << r.out;
    }
    // The saved map read back as a patch: its lumps replace MAP12's (and not the first level's), so a
    // second edit adds to the first.
    ScratchDir dir;
    WriteFile("events.txt", InsertAndSave);
    RunVor(std::string("-w ") + Freedoom2 + " -e", "edit 12\nquit\n", Headless);
    RunResult r = RunVor(std::string("-w ") + Freedoom2 + " -file MAP12.WAD -e", "edit 12\nquit\n", Headless);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[Updating level MAP12]"), std::string::npos) << r.out;
    EXPECT_EQ((int)SavedThings(Freedoom2, "MAP12.WAD", "doom2", "MAP12").size(), before + 2) << r.out;
    struct Case {
        const char *command, *answer;
    } refused[] = {
        {"edit 33", "[Invalid game map number (33).]"},
        {"edit 0", "[Invalid game map number (0).]"},
        {"create MAP40", "[Invalid game map number (MAP40).]"},
    };
    for (const Case &c : refused) {
        ScratchDir scratch;
        RunResult run = RunVor(std::string("-w ") + Freedoom2, std::string(c.command) + "\nquit\n", Headless);
        EXPECT_NE(run.out.find(c.answer), std::string::npos) << c.command << "\n" << run.out;
    }
}

// F3 asks for a map number among the MAPxx levels and saves the level under the one typed.
TEST(GamesPrompt, SaveAsAsksForAMapNumber) {
    if (!std::filesystem::exists(Freedoom2))
        GTEST_SKIP() << "needs freedoom2.wad";
    ScratchDir dir;
    WriteFile("events.txt", std::string(EmptyCorner) +
                                "key Ins\nwait 3\nkey F3\nwait 2\nkey Enter\n"
                                "wait 3\nkey Backspace\nkey Backspace\nkey Backspace\nkey Backspace\n"
                                "key Backspace\ntext MAP13\nkey Enter\nwait 5\nkey q\n");
    RunResult r = RunVor(std::string("-w ") + Freedoom2 + " -e", "edit 12\nquit\n", Headless);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(SavedThings(Freedoom2, "MAP12.WAD", "doom2", "MAP12").empty()) << "saved under the old name";
    EXPECT_EQ((int)SavedThings(Freedoom2, "MAP12.WAD", "doom2", "MAP13").size(),
              IwadThings(Freedoom2, "doom2", "MAP12") + 1);
}

// Unsaved work on a map is kept under the map's name.
TEST(GamesPrompt, RecoveryFileHasTheMapName) {
    if (!std::filesystem::exists(Freedoom2))
        GTEST_SKIP() << "needs freedoom2.wad";
    ScratchDir dir;
    WriteFile("events.txt", std::string(EmptyCorner) + "key Ins\nwait 3\n");
    RunResult r = RunVor(std::string("-w ") + Freedoom2 + " -e", "edit 12\nquit\n", Headless);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("The unsaved changes to MAP12 were saved in \"MAP12.RC1\"."), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists("MAP12.RC1"));
}

// The game setting wins over the main WAD's lumps, from VOR.INI and from the command line (which wins over
// the file); what shows it from outside is the type of the first Thing inserted on a new level, and the
// level's default floor. An unknown game is fatal.
TEST(GamesPrompt, GameSettingOverridesTheChoice) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "needs freedoom1.wad";
    struct Case {
        const char *ini, *args;
        int type;
        const char *floor;
    } cases[] = {
        {nullptr, "", 3004, "FLOOR4_8"},
        {"game = heretic\n", "", 66, "FLOOR03"},
        {"game = heretic\n", " -game doom", 3004, "FLOOR4_8"},
        {nullptr, " -game HERETIC", 66, "FLOOR03"},
        // A default the user gives is kept whatever the game.
        {"floortexture = NUKAGE1\n", "", 3004, "NUKAGE1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ini ? c.ini : "") + c.args);
        ScratchDir dir;
        if (c.ini)
            WriteFile("VOR.INI", c.ini);
        // A room, a Thing in it; the saves ask about the missing player start, answered yes.
        WriteFile("events.txt", "mouse 319 239\nwait 3\nkey F9\nwait 2\nkey 1\nwait 2\nkey Enter\nkey Enter\nwait 3\n"
                                "key t\nwait 2\nmouse 319 239\nwait 3\nkey Ins\nwait 3\nkey F2\nwait 2\nkey y\nwait 2\n"
                                "key Enter\nwait 5\nkey q\nwait 2\nkey y\n");
        RunResult r = RunVor(std::string("-w ") + FreedoomWad() + " -e" + c.args, "create 1 1\nquit\n", Headless);
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<int> things = SavedThings(FreedoomWad(), "E1M1.WAD", "doom", "E1M1");
        ASSERT_EQ(things.size(), 1u) << r.out;
        EXPECT_EQ(things[0], c.type);
        EXPECT_NE(ReadFile("E1M1.WAD").find(c.floor), std::string::npos);
    }
    ScratchDir dir;
    RunResult r = RunVor(std::string("-w ") + FreedoomWad() + " -game quake", "quit\n", Headless);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("unknown game \"quake\": no file quake.txt in "), std::string::npos) << r.out;
}

} // namespace
