// Recovery files of a real level, from each way the program can end with unsaved work: a fatal error while
// editing, SIGTERM while editing, and SIGTERM in the middle of the node build of a save. Each file is
// opened again, saved with F2, checked by the independent node and level checks, and played in
// chocolate-doom: a recovery file must never carry node data that does not fit its Vertices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "levelcheck.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "nodecheck.h"
#include "nodes.h"
#include "platform/files.h"
#include "recovery.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

const char *const Engine = "/usr/games/chocolate-doom";

bool HaveEngine() { return fs::exists(Engine) && std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }

// Two Things inserted in Things mode; then a Vertex inserted in Vertices mode (geometry).
const char *const ThingEdit = "mouse 400 180\nwait 3\nkey Ins\nwait 3\nmouse 300 300\nwait 3\nkey Ins\nwait 3\n";
const char *const GeometryEdit = "key v\nwait 3\nmouse 420 120\nwait 3\nkey Ins\nwait 3\nkey t\nwait 3\n";

std::string Env(const std::string &script) {
    WriteFile("script.txt", script);
    return "VOR_VIDEO=headless VOR_EVENTS=script.txt TMPDIR=" + fs::current_path().string() + "/tmp";
}

// Starts vor on level E1M4 of freedoom1 with the script; after the script has written ready.png, sends sig.
// Answers the wait status.
int EditAndSignal(const std::string &script, int sig) {
    WriteFile("script.txt", script + "snap ready.png\nwait 100000000\n");
    WriteFile("input.txt", "edit 1 4\nquit\n");
    fs::remove("ready.png");
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int in = open("input.txt", O_RDONLY), out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        setenv("VOR_VIDEO", "headless", 1);
        setenv("VOR_EVENTS", "script.txt", 1);
        setenv("TMPDIR", (fs::current_path() / "tmp").c_str(), 1);
        execl(VOR_BINARY, VOR_BINARY, "-main", FreedoomWad(), "-autosave", "0", (char *)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 3000 && !fs::exists("ready.png"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// In a child process: E1M4 with one Vertex moved is saved with a node rebuild, and SIGTERM comes as soon
// as the builder has added its first split Vertex. Answers the wait status; *vertexes is
// the level's own Vertex count.
int SignalDuringNodeBuild(int *vertexes) {
    ProgErrorThrows = true;
    ResetLevels();
    InitSwap();
    OpenMainWad(FreedoomWad());
    ReadLevelData(1, 4);
    *vertexes = NumVertexes;
    ResetLevels();
    CloseWadFiles();
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        ProgErrorThrows = false;
        InitSwap();
        OpenMainWad(FreedoomWad());
        ReadLevelData(1, 4);
        ObjectsNeeded(ObjVertex, 0);
        Vertexes[0].x = (int16_t)(Vertexes[0].x + 16);
        ObjectsNeeded(0);
        MadeChanges = MadeMapChanges = TRUE;
        Expert = TRUE;
        InstallRecoverySignals();
        // The builder reports each split Vertex it adds to the host; the first report sends the signal, so
        // it always comes in the middle of the build, however fast the build is.
        Host = HostHooks{};
        Host.screenUp = [] { return (Bool)TRUE; };
        Host.nodeProgress = [](int objtype) {
            if (objtype == ObjVertex && SavedNumVertexes > 0 && NumVertexes > SavedNumVertexes)
                raise(SIGTERM);
        };
        SaveLevelData("BUILT.WAD");
        // The build ended before the signal came: the test cannot show what it should.
        _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Plays demo over the IWAD with file added; the engine's output goes to log. Ended once the timing line is
// seen (two minutes at most), with the X server.
std::string DemoRun(const std::string &log, const std::string &demo, const std::string &file) {
    std::string args =
        std::string("-iwad ") + FreedoomWad() + " -file " + file + " -timedemo " + demo + " -nosound -nomusic";
    return "( H=$(mktemp -d); HOME=$H setsid xvfb-run -a " + std::string(Engine) + " " + args + " > " + log +
           " 2>&1 & P=$!; for i in $(seq 1 1200); do grep -q gametics " + log +
           " && break; kill -0 $P 2>/dev/null || break; sleep 0.1; done; kill -- -$P 2>/dev/null; wait $P 2>/dev/null;"
           " rm -rf $H ) &\n";
}

TEST(RecoveryPlay, EachPathReopensSavesAndPlays) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "needs " << FreedoomWad();
    ScratchDir scratch;
    fs::create_directory("tmp");
    struct Path {
        const char *name, *file;
        size_t things; // Things the reopened level has beyond the original's
    };
    std::vector<Path> paths = {{"fatal error while editing Things", "FATAL.WAD", 2},
                               {"SIGTERM while editing the geometry", "TERM.WAD", 2},
                               {"SIGTERM during a node build", "BUILD.WAD", 0}};

    // A fatal error: the script ends in the editor.
    RunResult fatal =
        RunVor(std::string("-main ") + FreedoomWad() + " -autosave 0", "edit 1 4\nquit\n", Env(ThingEdit));
    EXPECT_EQ(fatal.status, 5);
    EXPECT_NE(fatal.out.find("were saved in \"E1M4.RC1\"."), std::string::npos) << fatal.out;
    ASSERT_TRUE(fs::exists("E1M4.RC1"));
    fs::rename("E1M4.RC1", "FATAL.WAD");

    int status = EditAndSignal(std::string(ThingEdit) + GeometryEdit, SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << ReadFile("output.txt");
    ASSERT_TRUE(fs::exists("E1M4.RC1")) << ReadFile("output.txt");
    fs::rename("E1M4.RC1", "TERM.WAD");

    int vertexes = 0;
    status = SignalDuringNodeBuild(&vertexes);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    ASSERT_TRUE(fs::exists("E1M4.RC1"));
    EXPECT_FALSE(fs::exists("BUILT.WAD"));
    fs::rename("E1M4.RC1", "BUILD.WAD");
    {
        // Only the level's own Vertices, and no node data that would name the builder's.
        auto lumps = WadLumps("BUILD.WAD");
        EXPECT_EQ(lumps["VERTEXES"].size(), (size_t)vertexes * 4);
        EXPECT_EQ(lumps["SEGS"].size(), 0u);
        EXPECT_EQ(lumps["SSECTORS"].size(), 0u);
        EXPECT_EQ(lumps["NODES"].size(), 0u);
    }

    // The original level, for the counts.
    ProgErrorThrows = true;
    ResetLevels();
    InitSwap();
    OpenMainWad(FreedoomWad());
    ReadLevelData(1, 4);
    const int things = NumThings;
    ResetLevels();
    CloseWadFiles();

    std::string runs;
    for (const Path &p : paths) {
        SCOPED_TRACE(p.name);
        // Opened again as the manual says, and saved with F2 under a new (DOS-sized) name.
        std::string out = std::string("S") + p.file;
        RunResult r = RunVor(std::string("-main ") + FreedoomWad() + " -e -autosave 0 -file " + p.file,
                             "edit 1 4\nquit\n", Env("key F2\ntext " + out + "\nkey Enter\nwait 3\nkey Esc\n"));
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(fs::exists(out)) << r.out;

        std::vector<nodecheck::LevelData> lv;
        std::string err;
        ASSERT_TRUE(nodecheck::ReadLevels(out, &lv, &err)) << err;
        ASSERT_EQ(lv.size(), 1u);
        nodecheck::Report report = nodecheck::Check(lv[0]);
        EXPECT_EQ(report.faults, 0) << (report.messages.empty() ? "" : report.messages[0]);

        ResetLevels();
        InitSwap();
        OpenMainWad(FreedoomWad());
        OpenPatchWad(out.c_str());
        ReadLevelData(1, 4);
        EXPECT_EQ(CheckLevelInvariant(), "");
        EXPECT_EQ(NumThings, things + (int)p.things);
        EXPECT_FALSE(LevelRenumbered);
        ResetLevels();
        CloseWadFiles();
        runs += DemoRun(std::string(p.file) + ".log", "demo1", out);
    }
    if (!HaveEngine())
        GTEST_SKIP() << "the saved levels were checked; playing them needs chocolate-doom and xvfb-run";
    WriteFile("runs.sh", runs + "wait\n");
    ASSERT_EQ(std::system("bash runs.sh"), 0);
    static const std::regex timed("timed ([0-9]+) gametics");
    for (const Path &p : paths) {
        std::string log = ReadFile(std::string(p.file) + ".log");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(log, m, timed)) << p.name << ":\n" << log;
        EXPECT_NE(log.find("adding S" + std::string(p.file)), std::string::npos) << log;
        EXPECT_EQ(log.find("Error"), std::string::npos) << p.name << ":\n" << log;
    }
}

} // namespace
