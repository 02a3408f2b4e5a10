// Levels made through the real editor with a game's defaults play in that game's engines: a room with a
// player start, created at the prompt on each IWAD (MAPxx on Doom II), saved, read back and run with -warp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "games.h"
#include "levels.h"
#include "main.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

struct PlayCase {
    const char *wad, *create, *level, *warp;
    const char *floor, *ceiling, *wall;
    std::vector<std::string> engines;
};

// The room: F9 puts a rectangle of the default size under the pointer, Ins a Thing there, whose type
// becomes Player 1 Start through the Thing menus; F2 saves under the offered name.
const char *const RoomScript = "mouse 320 240\nwait 3\nkey F9\nwait 2\nkey 1\nwait 2\nkey Enter\nkey Enter\nwait 3\n"
                               "key t\nwait 2\nmouse 320 240\nwait 3\nkey Ins\nwait 3\nkey Enter\nwait 2\nkey 1\n"
                               "wait 2\nkey 1\nwait 2\nkey 1\nwait 2\nkey F2\nwait 2\nkey Enter\nwait 5\nkey q\n";

bool HaveXvfb() {
    return std::system("command -v xvfb-run > /dev/null 2>&1") == 0;
}

// Runs engine on the level for a few seconds; the log, empty when the engine lives that long without error.
std::string Play(const std::string &engine, const std::string &iwad, const std::string &file, const char *warp) {
    std::string log = std::filesystem::path(engine).filename().string() + ".log";
    std::string cmd = "H=$(mktemp -d); HOME=$H SDL_AUDIODRIVER=dummy timeout -s KILL 8 xvfb-run -a " + engine +
                      " -iwad " + iwad + " -file " + file + " -warp " + warp + " -nosound -nomusic" +
                      (engine.find("chocolate") != std::string::npos ? " -nogui" : "") + " > " + log +
                      " 2>&1; echo \"status $?\" >> " + log + "; rm -rf $H";
    std::system(cmd.c_str());
    std::string text = ReadFile(log);
    // Killed after the seconds given: the level loaded and ran.
    bool ran = text.find("status 137") != std::string::npos;
    return ran && text.find("Error") == std::string::npos ? "" : text;
}

TEST(GamesPlay, RoomMadeInTheEditorPlays) {
    if (!HaveXvfb())
        GTEST_SKIP() << "needs xvfb-run";
    PlayCase cases[] = {
        {"/usr/share/games/doom/freedoom1.wad", "create 1 1", "E1M1", "1 1", "FLOOR4_8", "CEIL3_5", "STARTAN3",
         {"/usr/games/chocolate-doom", "/usr/games/dsda-doom"}},
        {"/usr/share/games/doom/freedoom2.wad", "create 1", "MAP01", "1", "FLOOR4_8", "CEIL3_5", "STARTAN3",
         {"/usr/games/chocolate-doom", "/usr/games/dsda-doom"}},
        {"/work/shared/iwads/blasphem.wad", "create 1 1", "E1M1", "1 1", "FLOOR03", "FLOOR03", "GRSTNPB",
         {"/usr/games/chocolate-heretic"}},
    };
    int played = 0;
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(c.wad);
        if (!std::filesystem::exists(c.wad))
            continue;
        ScratchDir dir;
        WriteFile("events.txt", RoomScript);
        RunResult r = RunVor(std::string("-w ") + c.wad + " -e", std::string(c.create) + "\nquit\n",
                             "VOR_VIDEO=headless VOR_EVENTS=events.txt");
        ASSERT_EQ(r.status, 0) << r.out;
        std::string file = std::string(c.level) + ".WAD";
        ASSERT_TRUE(std::filesystem::exists(file)) << r.out;

        // What was saved: the game's default textures, one Sector, the player start.
        ProgErrorThrows = true;
        InitSwap();
        OpenMainWad(c.wad);
        OpenPatchWad(file.c_str());
        SelectGame(DetectGame());
        int e = 0, m = 0;
        ASSERT_TRUE(ParseLevelName(c.level, &e, &m));
        ReadLevelData(e, m);
        ObjectsNeeded(ObjThing, ObjSector, ObjSideDef, 0);
        ASSERT_EQ(NumSectors, 1);
        EXPECT_EQ(std::string(Sectors[0].floort, strnlen(Sectors[0].floort, 8)), c.floor);
        EXPECT_EQ(std::string(Sectors[0].ceilt, strnlen(Sectors[0].ceilt, 8)), c.ceiling);
        ASSERT_GT(NumSideDefs, 0);
        EXPECT_EQ(std::string(SideDefs[0].tex3, strnlen(SideDefs[0].tex3, 8)), c.wall);
        ASSERT_EQ(NumThings, 1);
        EXPECT_EQ(Things[0].type, 1);
        ForgetLevelData();
        CloseWadFiles();
        ResetGame();
        ProgErrorThrows = false;

        for (const std::string &engine : c.engines) {
            if (!std::filesystem::exists(engine))
                continue;
            std::string iwad = c.wad;
            // dsda-doom tells the game by the IWAD's file name.
            if (engine.find("dsda") != std::string::npos) {
                std::string link = std::string(dir / "") + std::filesystem::path(c.wad).filename().string();
                std::filesystem::create_symlink(c.wad, link);
                iwad = link;
            }
            EXPECT_EQ(Play(engine, iwad, dir / file, c.warp), "") << engine;
            played++;
        }
    }
    if (played == 0)
        GTEST_SKIP() << "no engine or IWAD";
}

} // namespace
