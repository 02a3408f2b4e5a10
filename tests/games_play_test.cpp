// Levels made through the real editor with a game's defaults play in that game's engines: a room with a
// door, a lift and a player start, created at the prompt on each IWAD (MAPxx on Doom II), saved, read back,
// run with -warp, and a demo recorded on it played back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "games.h"
#include "levels.h"
#include "main.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

struct PlayCase {
    const char *wad, *link, *game, *create, *level, *warp;
    const char *floor, *ceiling, *wall, *door, *track, *lift;
    std::vector<std::string> engines;
};

// The level, on a new level's first view (map point (0, 0) at pixel (319, 239), 8 map units a pixel): F9
// puts a 1024 x 512 room under the pointer; three splits of its north and south walls (LineDefs marked with
// M, F8, "Split LineDefs and Sector") cut it at x = 0, -256 and 256 into four Sectors. A Thing inserted in
// the west one becomes Player 1 Start through the Thing menus; the second from the west becomes a door, the
// east one, raised to 64, a lift (F8 in Sectors mode). F2 saves under the offered name.
std::string LevelScript() {
    std::string s = "mouse 319 239\nwait 3\nkey F9\nwait 2\nkey 1\nwait 2\ntext 1024\nkey Enter\ntext 512\n"
                    "key Enter\nwait 3\n";
    // Leaving LineDefs mode and coming back forgets the marks of the split before.
    for (const char *x : {"281", "281", "356"})
        s += std::string("key t\nwait 2\nkey l\nwait 2\nmouse ") + x + " 207\nwait 3\nkey m\nwait 2\nmouse " + x +
             " 271\nwait 3\nkey m\nwait 2\nkey F8\nwait 2\nkey 4\nwait 3\n";
    s += "key t\nwait 2\nmouse 271 239\nwait 3\nkey Ins\nwait 3\nkey Enter\nwait 2\nkey 1\nwait 2\nkey "
         "1\nwait 2\n"
         "key 1\nwait 2\n";
    s += "key s\nwait 2\nmouse 303 239\nwait 3\nkey F8\nwait 2\nkey 3\nwait 3\n";
    s += "mouse 367 239\nwait 3\nkey Enter\nwait 2\nkey 1\nwait 2\ntext 64\nkey Enter\nwait 3\n";
    s += "mouse 367 239\nwait 3\nkey F8\nwait 2\nkey 4\nwait 3\n";
    s += "key F2\nwait 2\nkey Enter\nwait 5\nkey q\n";
    return s;
}

bool HaveXvfb() { return std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }

// Runs a shell line with a fresh home directory under Xvfb, killed after seconds; its output.
std::string RunEngine(const std::string &line, int seconds, const std::string &log) {
    std::string cmd = "H=$(mktemp -d); HOME=$H SDL_AUDIODRIVER=dummy timeout -s KILL " + std::to_string(seconds) +
                      " xvfb-run -a " + line + " > " + log + " 2>&1; echo \"status $?\" >> " + log + "; rm -rf $H";
    std::system(cmd.c_str());
    return ReadFile(log);
}

std::string Args(const std::string &engine, const std::string &iwad, const std::string &file) {
    return engine + " -iwad " + iwad + " -file " + file + " -nosound -nomusic" +
           (engine.find("chocolate") != std::string::npos ? " -nogui" : "");
}

// Runs engine on the level for a few seconds; the log, empty when the engine lives that long without error.
std::string Play(const std::string &engine, const std::string &iwad, const std::string &file, const char *warp) {
    std::string text = RunEngine(Args(engine, iwad, file) + " -warp " + warp, 8,
                                 std::filesystem::path(engine).filename().string() + ".log");
    // Killed after the seconds given: the level loaded and ran.
    bool ran = text.find("status 137") != std::string::npos;
    return ran && text.find("Error") == std::string::npos ? "" : text;
}

// Records demo.lmp on the level with a chocolate engine: the recording ends when the smallest demo buffer
// (-maxdemo 1, some 250 tics) is full. The log, empty when the demo was written.
std::string Record(const std::string &engine, const std::string &iwad, const std::string &file, const char *warp) {
    std::remove("demo.lmp");
    std::string text =
        RunEngine(Args(engine, iwad, file) + " -warp " + warp + " -record demo -maxdemo 1", 60, "record.log");
    return std::filesystem::exists("demo.lmp") && std::filesystem::file_size("demo.lmp") > 13 ? "" : text;
}

// Plays demo.lmp back on the level as fast as the engine can: the tics it reports, or -1.
long Playback(const std::string &engine, const std::string &iwad, const std::string &file) {
    bool dsda = engine.find("dsda") != std::string::npos;
    std::string text =
        RunEngine(Args(engine, iwad, file) + (dsda ? " -fastdemo demo.lmp" : " -timedemo demo"), 120, "playback.log");
    std::smatch m;
    static const std::regex timed("[Tt]imed ([0-9]+) gametics");
    return std::regex_search(text, m, timed) ? std::stol(m[1]) : -1;
}

TEST(GamesPlay, LevelMadeInTheEditorPlays) {
    if (!HaveXvfb())
        GTEST_SKIP() << "needs xvfb-run";
    PlayCase cases[] = {
        {"/usr/share/games/doom/freedoom1.wad",
         "freedoom1.wad",
         "doom",
         "create 1 1",
         "E1M1",
         "1 1",
         "FLOOR4_8",
         "CEIL3_5",
         "STARTAN3",
         "DOOR3",
         "DOORTRAK",
         "PLAT1",
         {"/usr/games/chocolate-doom", "/usr/games/dsda-doom"}},
        {"/usr/share/games/doom/freedoom2.wad",
         "freedoom2.wad",
         "doom2",
         "create 1",
         "MAP01",
         "1",
         "FLOOR4_8",
         "CEIL3_5",
         "STARTAN3",
         "DOOR3",
         "DOORTRAK",
         "PLAT1",
         {"/usr/games/chocolate-doom", "/usr/games/dsda-doom"}},
        // This run takes a user's copy of the game that names another lift face, and so also shows that such
        // a copy is found and used.
        {"/work/shared/iwads/blasphem.wad",
         "heretic.wad",
         "liftfix",
         "create 1 1",
         "E1M1",
         "1 1",
         "FLOOR03",
         "FLOOR03",
         "GRSTNPB",
         "DOORSTON",
         "METL2",
         "METL1",
         {"/usr/games/chocolate-heretic", "/usr/games/dsda-doom"}},
    };
    int played = 0;
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(c.wad);
        if (!std::filesystem::exists(c.wad))
            continue;
        ScratchDir dir;
        WriteFile("events.txt", LevelScript());
        std::filesystem::create_directories("config/vor/games");
        WriteFile("config/vor/games/liftfix.txt", "include heretic\ngame liftfix \"Heretic\"\nlift METL1 SKULLSB1\n");
        // The Doom games are chosen from the IWAD; the other by the setting.
        std::string args =
            std::string("-w ") + c.wad + " -e" + (std::string(c.game) == "liftfix" ? " -game liftfix" : "");
        RunResult r = RunVor(args, std::string(c.create) + "\nquit\n",
                             "VOR_VIDEO=headless VOR_EVENTS=events.txt XDG_CONFIG_HOME=" + dir / "config");
        ASSERT_EQ(r.status, 0) << r.out;
        std::string file = std::string(c.level) + ".WAD";
        ASSERT_TRUE(std::filesystem::exists(file)) << r.out;

        // What was saved: the game's default textures, one Sector, the player start.
        ProgErrorThrows = true;
        InitSwap();
        OpenMainWad(c.wad);
        OpenPatchWad(file.c_str());
        SelectGame(std::string(c.game) == "liftfix" ? "heretic" : c.game);
        int e = 0, m = 0;
        ASSERT_TRUE(ParseLevelName(c.level, &e, &m));
        ReadLevelData(e, m);
        ObjectsNeeded(ObjThing, ObjLineDef, ObjSector, ObjSideDef, 0);
        auto name = [](const char *field) { return std::string(field, strnlen(field, 8)); };
        ASSERT_EQ(NumSectors, 4);
        EXPECT_EQ(name(Sectors[0].floort), c.floor);
        EXPECT_EQ(name(Sectors[0].ceilt), c.ceiling);
        ASSERT_GT(NumSideDefs, 0);
        EXPECT_EQ(name(SideDefs[0].tex3), c.wall);
        ASSERT_EQ(NumThings, 1);
        EXPECT_EQ(Things[0].type, 1);
        // The door's two sides open it (type 1) and show the game's door above, its two walls the game's
        // door track; the lift's side towards its neighbour lowers it (type 62) and shows the lift's face.
        int doors = 0, tracks = 0, lifts = 0;
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            if (ld.sidedef1 < 0)
                continue;
            const SideDef &sd = SideDefs[ld.sidedef1];
            doors += ld.type == 1 && name(sd.tex1) == c.door;
            tracks += ld.sidedef2 < 0 && name(sd.tex3) == c.track;
            lifts += ld.type == 62 && ld.tag > 0 && name(sd.tex2) == c.lift;
        }
        EXPECT_EQ(doors, 2);
        EXPECT_EQ(tracks, 2);
        EXPECT_EQ(lifts, 1);
        ForgetLevelData();
        CloseWadFiles();
        ResetGame();
        ProgErrorThrows = false;

        std::vector<std::string> engines;
        for (const std::string &engine : c.engines) {
            if (std::filesystem::exists(engine))
                engines.push_back(engine);
        }
        // dsda-doom tells the game by the IWAD's file name.
        auto iwadFor = [&](const std::string &engine) {
            if (engine.find("dsda") == std::string::npos)
                return std::string(c.wad);
            std::string link = dir / c.link;
            if (!std::filesystem::exists(link))
                std::filesystem::create_symlink(c.wad, link);
            return link;
        };
        for (const std::string &engine : engines) {
            // An engine that cannot open its window under Xvfb at the first try gets a second one; a level
            // it cannot load fails both.
            std::string log = Play(engine, iwadFor(engine), dir / file, c.warp);
            if (!log.empty())
                log = Play(engine, iwadFor(engine), dir / file, c.warp);
            EXPECT_EQ(log, "") << engine;
            played++;
        }
        // A demo recorded on the level plays back to its end in every engine, equally long.
        if (engines.empty() || engines[0].find("chocolate") == std::string::npos)
            continue;
        std::string log = Record(engines[0], c.wad, dir / file, c.warp);
        if (!log.empty())
            log = Record(engines[0], c.wad, dir / file, c.warp);
        ASSERT_EQ(log, "") << engines[0];
        long first = -1;
        for (const std::string &engine : engines) {
            long tics = Playback(engine, iwadFor(engine), dir / file);
            if (tics < 0)
                tics = Playback(engine, iwadFor(engine), dir / file);
            printf("%s: demo on %s of %s: %ld tics\n", engine.c_str(), c.level, c.wad, tics);
            EXPECT_GT(tics, 0) << engine << "\n" << ReadFile("playback.log");
            if (first < 0)
                first = tics;
            EXPECT_EQ(tics, first) << engine;
        }
    }
    if (played == 0)
        GTEST_SKIP() << "no engine or IWAD";
}

} // namespace
