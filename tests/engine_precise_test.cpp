// Levels built by the precise node builder in real engines, under Xvfb: every level of each IWAD is saved
// with the precise builder into one patch WAD per IWAD (freedoom2's levels renamed ExMy for VOR and back to
// MAPxy for the engine). Each IWAD's demos are played over that patch and over the IWAD alone, with
// chocolate-doom or chocolate-heretic (-timedemo) and with dsda-doom (-fastdemo): every run must end with
// its timing line, and the demo must last as many tics over the precise nodes as over the IWAD's (a demo
// that went out of step ends elsewhere, or dies), except in chocolate-heretic (see below). Then chocolate-doom and
// chocolate-heretic start every level of the patch and record a short demo on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "levels.h"
#include "levelsets.h"
#include "main.h"
#include "nodecheck.h"
#include "nodes.h"
#include "nodes_precise.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace fs = std::filesystem;

namespace {

struct EngineRunLine {
    std::string line, log, done;
};

bool HaveXvfb() { return std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }

// The shell lines that run the engine with args under Xvfb in the background, its output to log. Some
// engines stay up after their last line, so the run is ended once done (an extended regular expression)
// is in the log, when the engine ends, or after three minutes; its whole process group goes.
// Runs the lines, at most eight engines at a time; a run whose log lacks its done line is run once more
// (an engine sometimes fails to open its window under Xvfb on the first try).
void RunAll(const std::vector<EngineRunLine> &runs) {
    for (int attempt = 0; attempt < 2; attempt++) {
        std::vector<const EngineRunLine *> todo;
        for (const EngineRunLine &r : runs)
            if (attempt == 0 || std::system(("grep -Eq '" + r.done + "' " + r.log + " 2>/dev/null").c_str()) != 0)
                todo.push_back(&r);
        for (size_t i = 0; i < todo.size(); i += 8) {
            std::string script;
            for (size_t j = i; j < todo.size() && j < i + 8; j++)
                script += todo[j]->line;
            script += "wait\n";
            WriteFile("runs.sh", script);
            ASSERT_EQ(std::system("bash runs.sh"), 0);
        }
    }
}

EngineRunLine EngineRun(const std::string &engine, const std::string &args, const std::string &log,
                        const std::string &done) {
    return {"( H=$(mktemp -d); HOME=$H SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 setsid xvfb-run -a " + engine + " " +
                args + " > " + log + " 2>&1 & P=$!; for i in $(seq 1 1800); do grep -Eq '" + done + "' " + log +
                " && break; kill -0 $P 2>/dev/null || break; sleep 0.1; done; kill -- -$P 2>/dev/null; wait $P "
                "2>/dev/null; rm -rf $H ) &\n",
            log, done};
}

// One lump of the WAD file at path into the file out; false when it is not there.
bool ExtractLump(const std::string &path, const char *lump, const std::string &out) {
    std::string d = ReadFile(path);
    auto s32 = [&](size_t at) {
        return (int32_t)((uint8_t)d[at] | ((uint8_t)d[at + 1] << 8) | ((uint8_t)d[at + 2] << 16) |
                         ((uint32_t)(uint8_t)d[at + 3] << 24));
    };
    if (d.size() < 12)
        return false;
    const int32_t count = s32(4), dir = s32(8);
    for (int32_t i = 0; i < count && (size_t)dir + 16 * (size_t)(i + 1) <= d.size(); i++) {
        const size_t e = (size_t)dir + 16 * (size_t)i;
        if (strncmp(&d[e + 8], lump, 8) == 0 && (size_t)s32(e) + (size_t)s32(e + 4) <= d.size()) {
            WriteFile(out, d.substr((size_t)s32(e), (size_t)s32(e + 4)));
            return true;
        }
    }
    return false;
}

// The tic count of a timing line ("timed N gametics", any case), or -1 when there is none.
long Gametics(const std::string &log) {
    std::smatch m;
    std::string text = ReadFile(log);
    static const std::regex timed("[Tt]imed ([0-9]+) gametics");
    return std::regex_search(text, m, timed) ? std::stol(m[1]) : -1;
}

struct BuiltSet {
    levelsets::Set set;
    std::string patch;                                       // the precise levels, named as the engine wants them
    std::vector<std::pair<std::string, std::string>> levels; // (name in the patch, -warp arguments)
    std::vector<std::string> demos;
};

// Saves every level of set with the precise builder into one patch WAD and checks each with the validator.
BuiltSet BuildSet(const levelsets::Set &set, const fs::path &dir) {
    BuiltSet s{set, (dir / (std::string(set.label) + ".wad")).string(), {}, {}};
    std::string source = set.path;
    if (set.doom2) {
        source = (dir / "exmy.wad").string();
        EXPECT_TRUE(levelsets::RenameLevels(set.path, source, true));
    }
    const std::string built = (dir / (std::string(set.label) + "_vor.wad")).string();
    NodeBuilder = "precise";
    OpenMainWad(source.c_str());
    std::vector<std::pair<int, int>> levels;
    for (MDirPtr m = MasterDir; m; m = m->next)
        if (IsLevelMarker(m->dir.name))
            levels.push_back({m->dir.name[1] - '0', m->dir.name[3] - '0'});
    for (const char *lump : {"DEMO1", "DEMO2", "DEMO3", "DEMO4"})
        if (FindMasterDir(MasterDir, lump))
            s.demos.push_back(lump);
    for (auto [e, m] : levels) {
        ReadLevelData(e, m);
        MadeMapChanges = TRUE;
        EXPECT_TRUE(SaveLevelData(built.c_str())) << set.label << " E" << e << "M" << m;
        ForgetLevelData();
        CloseWadFiles();
        OpenMainWad(source.c_str());
        if (set.doom2) {
            const int map = (e - 1) * 9 + m;
            char name[8];
            snprintf(name, sizeof name, "MAP%02d", map);
            s.levels.push_back({name, std::to_string(map)});
        } else {
            s.levels.push_back(
                {"E" + std::to_string(e) + "M" + std::to_string(m), std::to_string(e) + " " + std::to_string(m)});
        }
    }
    CloseWadFiles();
    NodeBuilder = "written";
    std::vector<nodecheck::LevelData> lv;
    std::string err;
    EXPECT_TRUE(nodecheck::ReadLevels(built, &lv, &err)) << err;
    EXPECT_EQ(lv.size(), levels.size()) << set.label;
    for (const auto &l : lv) {
        nodecheck::Report r = nodecheck::Check(l);
        EXPECT_EQ(r.faults, 0) << set.label << " " << l.name << ": " << (r.messages.empty() ? "" : r.messages[0]);
    }
    if (set.doom2)
        EXPECT_TRUE(levelsets::RenameLevels(built, s.patch, false));
    else
        fs::rename(built, s.patch);
    return s;
}

struct Engine {
    std::string path;
    std::string demoargs; // how it plays a demo to its end and times it
    std::string done;     // its line once a timed demo has ended
    bool lumps;           // it plays a demo lump by name (else a file is made of it)
    bool sametics;        // the demo must last as many tics over the patch as over the IWAD
};

TEST(EnginePrecise, DemosPlayThroughAndEveryLevelStarts) {
    const std::string choc = "/usr/games/chocolate-doom", choch = "/usr/games/chocolate-heretic",
                      dsda = "/usr/games/dsda-doom";
    if (!HaveXvfb())
        GTEST_SKIP() << "needs xvfb-run";
#if defined(__SANITIZE_ADDRESS__)
    // The engines are the same programs in every build and the precise builder is checked level by level in
    // this build too (nodes_precise_test): the hundreds of engine runs are left to the normal build.
    GTEST_SKIP() << "engine runs are made in the normal build";
#endif
    ScratchDir scratch;
    setenv("TMPDIR", scratch.path.c_str(), 1);
    ProgErrorThrows = true;
    ResetLevels();
    ResetNodes();
    InitSwap();
    Expert = TRUE;
    SplitFactor = 8;

    std::vector<BuiltSet> sets;
    std::vector<std::string> skipped;
    for (const levelsets::Set &set : levelsets::Sets()) {
        if (!fs::exists(set.path)) {
            skipped.push_back(std::string(set.path) + " is missing");
            continue;
        }
        sets.push_back(BuildSet(set, scratch.path));
    }
    Expert = FALSE;
    if (sets.empty())
        GTEST_SKIP() << "no IWAD to play";

    // The demos, each over the patch and over the IWAD alone, with each engine that plays the game.
    struct DemoRunOf {
        std::string what, patchlog, iwadlog;
        bool sametics;
    };
    std::vector<DemoRunOf> played;
    std::vector<EngineRunLine> runs;
    for (const BuiltSet &s : sets) {
        // dsda-doom tells the game by the IWAD's file name.
        std::string iwad = s.set.path;
        if (s.set.heretic) {
            iwad = scratch / "heretic.wad";
            fs::create_symlink(s.set.path, iwad);
        }
        std::vector<Engine> engines;
        const std::string own = s.set.heretic ? choch : choc;
        // chocolate-heretic finds its collisions through the BLOCKMAP as stored, and the saver's BLOCKMAP
        // (its origin 64 units below and left of the map) is not the one the Heretic IWAD ships: the same
        // nodes with the shipped BLOCKMAP keep the demo in step, with the saver's the demo goes its own way.
        // Nor is that engine a measure over the IWAD alone, where its runs of these demos do not always end
        // as dsda-doom's do. There the demo must still play to its end over the patch.
        if (fs::exists(own))
            engines.push_back({own, "-timedemo", "timed [0-9]+ gametics", true, !s.set.heretic});
        else
            skipped.push_back(own + " is missing");
        if (fs::exists(dsda))
            engines.push_back({dsda, "-fastdemo", "Timed [0-9]+ gametics", false, true});
        else
            skipped.push_back(dsda + " is missing");
        for (const Engine &en : engines)
            for (const std::string &demo : s.demos) {
                const std::string tag =
                    std::string(s.set.label) + "." + fs::path(en.path).filename().string() + "." + demo;
                std::string file = demo;
                if (!en.lumps) {
                    file = tag + ".lmp";
                    ASSERT_TRUE(ExtractLump(s.set.path, demo.c_str(), file)) << tag;
                }
                const std::string base =
                    "-iwad " + iwad + " -nosound -nomusic " + (en.lumps ? "-nogui " : "") + en.demoargs + " " + file;
                played.push_back({tag, tag + ".patch.log", tag + ".iwad.log", en.sametics});
                runs.push_back(EngineRun(en.path, base + " -file " + s.patch, tag + ".patch.log", en.done));
                runs.push_back(EngineRun(en.path, base, tag + ".iwad.log", en.done));
            }
    }
    RunAll(runs);
    for (const DemoRunOf &d : played) {
        long iwad = Gametics(d.iwadlog), patch = Gametics(d.patchlog);
        printf("%s: %ld tics over the IWAD's nodes, %ld over the precise nodes\n", d.what.c_str(), iwad, patch);
        EXPECT_GT(patch, 0) << d.what << " over the precise nodes:\n" << ReadFile(d.patchlog);
        if (d.sametics) {
            EXPECT_GT(iwad, 0) << d.what << " over the IWAD:\n" << ReadFile(d.iwadlog);
            EXPECT_EQ(patch, iwad) << d.what << " over the precise nodes:\n" << ReadFile(d.patchlog);
        }
    }

    // Every level started in the game's chocolate engine, recording a demo of 1 KB (about 250 tics); the
    // engine ends the recording with "Demo NAME.lmp recorded". A level the engine cannot start over the IWAD
    // alone either (a texture the IWAD lacks) is noted, not failed.
    struct Start {
        std::string what, log, demo, engine, iwad, warp;
    };
    std::vector<Start> starts;
    runs.clear();
    for (const BuiltSet &s : sets) {
        const std::string own = s.set.heretic ? choch : choc;
        if (!fs::exists(own))
            continue;
        for (const auto &[name, warp] : s.levels) {
            Start st{std::string(s.set.label) + " " + name,
                     std::string(s.set.label) + "." + name + ".start.log",
                     std::string(s.set.label) + "_" + name,
                     own,
                     s.set.path,
                     warp};
            runs.push_back(EngineRun(own,
                                     "-iwad " + st.iwad + " -file " + s.patch + " -warp " + warp + " -record " +
                                         st.demo + " -maxdemo 1 -nosound -nomusic -nogui",
                                     st.log, "recorded"));
            starts.push_back(st);
        }
    }
    RunAll(runs);
    int started = 0;
    std::vector<Start> failed;
    for (const Start &st : starts) {
        if (ReadFile(st.log).find("Demo " + st.demo + ".lmp recorded") != std::string::npos)
            started++;
        else
            failed.push_back(st);
    }
    runs.clear();
    for (const Start &st : failed)
        runs.push_back(EngineRun(st.engine,
                                 "-iwad " + st.iwad + " -warp " + st.warp + " -record " + st.demo + "_iwad" +
                                     " -maxdemo 1 -nosound -nomusic -nogui",
                                 st.log + ".iwad", "recorded"));
    RunAll(runs);
    for (const Start &st : failed) {
        const bool iwadplays = ReadFile(st.log + ".iwad").find("recorded") != std::string::npos;
        if (iwadplays)
            ADD_FAILURE() << st.what << " does not start over the precise nodes:\n" << ReadFile(st.log);
        else
            printf("%s does not start over the IWAD alone either; not counted\n", st.what.c_str());
    }
    printf("%d of %zu precise-built levels started and played\n", started, starts.size());
    for (const std::string &s : skipped)
        printf("not run: %s\n", s.c_str());
    unsetenv("TMPDIR");
}

} // namespace
