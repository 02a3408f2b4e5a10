// Saved levels in a real engine: each demo map of freedoom1 is saved with rebuilt node data, then the
// IWAD's demo of that map is played with -timedemo in chocolate-doom under Xvfb, once over the saved file
// and once over the IWAD alone. Every run must end with the timing line and no engine error, and the
// demo must last as many tics over VOR's nodes as over the IWAD's (a demo that went out of step would end
// elsewhere, or die).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "levels.h"
#include "main.h"
#include "nodecheck.h"
#include "nodes.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

const char *const Engine = "/usr/games/chocolate-doom";

bool HaveEngine() {
    return std::filesystem::exists(Engine) && std::system("command -v xvfb-run > /dev/null 2>&1") == 0;
}

// The shell lines that play demo over the IWAD (and the file, when given) and write the engine's output to
// log. The engine stays up after its timing line, so the run is ended once that line (or the engine's end)
// is seen, two minutes at most; its whole process group goes, the X server with it.
std::string DemoRun(const std::string &log, const std::string &demo, const std::string &file) {
    std::string args = std::string("-iwad ") + FreedoomWad() + (file.empty() ? "" : " -file " + file) + " -timedemo " +
                       demo + " -nosound -nomusic";
    return "( H=$(mktemp -d); HOME=$H setsid xvfb-run -a " + std::string(Engine) + " " + args + " > " + log +
           " 2>&1 & P=$!; for i in $(seq 1 1200); do grep -q gametics " + log +
           " && break; kill -0 $P 2>/dev/null || break; sleep 0.1; done; kill -- -$P 2>/dev/null; wait $P 2>/dev/null;"
           " rm -rf $H ) &\n";
}

// The tic count of the timing line, or -1 when there is none.
long Gametics(const std::string &log) {
    std::smatch m;
    std::string text = ReadFile(log);
    static const std::regex timed("timed ([0-9]+) gametics");
    return std::regex_search(text, m, timed) ? std::stol(m[1]) : -1;
}

TEST(Engine, DemosPlayThroughOnRebuiltNodes) {
    if (!HaveFreedoom() || !HaveEngine())
        GTEST_SKIP() << "needs freedoom1.wad, chocolate-doom and xvfb-run";
    ScratchDir scratch;
    setenv("TMPDIR", scratch.path.c_str(), 1);
    ProgErrorThrows = true;
    ResetLevels();
    ResetNodes();
    InitSwap();
    Expert = TRUE;
    SplitFactor = 8;
    OpenMainWad(FreedoomWad());

    struct Demo {
        std::string lump, level, file;
    };
    std::vector<Demo> demos;
    for (const char *lump : {"DEMO1", "DEMO2", "DEMO3", "DEMO4"}) {
        MDirPtr m = FindMasterDir(MasterDir, lump);
        ASSERT_NE(m, nullptr) << lump;
        uint8_t head[4];
        BasicWadSeek(m->wadfile, m->dir.start);
        BasicWadRead(m->wadfile, head, 4);
        int episode = head[2], mission = head[3];
        Demo d{lump, "E" + std::to_string(episode) + "M" + std::to_string(mission), ""};
        d.file = d.level + ".WAD";
        ReadLevelData(episode, mission);
        MadeMapChanges = TRUE;
        ASSERT_TRUE(SaveLevelData(d.file.c_str())) << d.level;
        ForgetLevelData();
        CloseWadFiles();
        OpenMainWad(FreedoomWad());
        std::vector<nodecheck::LevelData> lv;
        std::string err;
        ASSERT_TRUE(nodecheck::ReadLevels(d.file, &lv, &err)) << err;
        ASSERT_EQ(lv.size(), 1u);
        EXPECT_EQ(nodecheck::Check(lv[0]).faults, 0) << d.level;
        demos.push_back(d);
    }
    CloseWadFiles();
    Expert = FALSE;

    std::string script;
    for (const Demo &d : demos) {
        script += DemoRun(d.lump + ".iwad.log", d.lump, "");
        script += DemoRun(d.lump + ".vor.log", d.lump, d.file);
    }
    script += "wait\n";
    WriteFile("runs.sh", script);
    ASSERT_EQ(std::system("bash runs.sh"), 0);

    for (const Demo &d : demos) {
        std::string log = ReadFile(d.lump + ".vor.log");
        EXPECT_NE(log.find("adding " + d.file), std::string::npos) << d.lump << " did not load the saved file:\n"
                                                                   << log;
        long iwad = Gametics(d.lump + ".iwad.log"), vor = Gametics(d.lump + ".vor.log");
        printf("%s on %s: %ld tics over the IWAD's nodes, %ld over VOR's\n", d.lump.c_str(), d.level.c_str(), iwad,
               vor);
        EXPECT_GT(iwad, 0) << d.lump << " over the IWAD:\n" << ReadFile(d.lump + ".iwad.log");
        EXPECT_EQ(vor, iwad) << d.lump << " on " << d.level << " with VOR's nodes:\n" << log;
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    }
    unsetenv("TMPDIR");
}

} // namespace
