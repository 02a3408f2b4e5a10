// Recovery of unsaved work: a fatal error or a signal in the middle of editing writes the level to a new
// patch WAD beside its file, and that file reopens as the level the user had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "platform/files.h"
#include "recovery.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

// The five object arrays of a level as ReadLevelData gives them.
struct LevelObjects {
    std::string things, linedefs, sidedefs, vertexes, sectors;
    bool operator==(const LevelObjects &) const = default;
};

void ResetAll() {
    ProgErrorThrows = true;
    ResetLevels();
    CloseWadFiles();
    ResetSwap();
    ResetFiles();
    SetHeapLimit(0);
}

// Level E1M1 of main with patch (if any) layered over it.
LevelObjects LoadLevel(const char *mainwad, const char *patch) {
    ResetAll();
    OpenMainWad(mainwad);
    if (patch)
        OpenPatchWad(patch);
    ReadLevelData(1, 1);
    ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
    LevelObjects o;
    o.things.assign((const char *)Things, (size_t)NumThings * sizeof(Thing));
    o.linedefs.assign((const char *)LineDefs, (size_t)NumLineDefs * sizeof(LineDef));
    o.sidedefs.assign((const char *)SideDefs, (size_t)NumSideDefs * sizeof(SideDef));
    o.vertexes.assign((const char *)Vertexes, (size_t)NumVertexes * sizeof(Vertex));
    o.sectors.assign((const char *)Sectors, (size_t)NumSectors * sizeof(Sector));
    ResetAll();
    return o;
}

std::string Headless(const std::string &script) {
    WriteFile("script.txt", script);
    return "VOR_VIDEO=headless VOR_EVENTS=script.txt TMPDIR=" + fs::current_path().string() + "/tmp";
}

bool NoSwapFilesLeft() {
    for (const auto &e : fs::directory_iterator("tmp"))
        if (e.path().filename().string().rfind("{VOR}", 0) == 0)
            return false;
    return true;
}

struct Recovery : ::testing::Test {
    ScratchDir dir;
    void SetUp() override {
        ResetAll();
        ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
        fs::create_directory("tmp");
    }
    void TearDown() override { ResetAll(); }
};

// Two Things in Things mode; a Vertex in an empty spot in Vertices mode (geometry, so the save rebuilds).
const char *const ThingEdit =
    "mouse 400 180\nwait 3\nkey Ins\nwait 3\nmouse 300 300\nwait 3\nkey Ins\nwait 3\n";
const char *const VertexEdit = "key v\nwait 3\nmouse 420 120\nwait 3\nkey Ins\nwait 3\nkey t\nwait 3\n"
                               "mouse 300 300\nwait 3\nkey Ins\nwait 3\n";

TEST_F(Recovery, AFatalErrorWhileEditingLosesNothing) {
    for (const char *edit : {ThingEdit, VertexEdit}) {
        SCOPED_TRACE(edit);
        for (const char *f : {"E1M1.RC1", "E1M1.WAD"})
            fs::remove(f);
        // The script ends in the middle of editing: "input script ended" is fatal.
        RunResult cut = RunVor("-main MAIN.WAD", "edit 1 1\nquit\n", Headless(edit));
        EXPECT_EQ(cut.status, 5);
        EXPECT_NE(cut.out.find("Program Error: *** input script ended ***\n"
                               "The unsaved changes to E1M1 were saved in \"E1M1.RC1\".\n"),
                  std::string::npos)
            << cut.out;
        ASSERT_TRUE(fs::exists("E1M1.RC1"));
        EXPECT_TRUE(NoSwapFilesLeft());
        // The same edits saved the ordinary way, for comparison.
        RunResult saved = RunVor("-main MAIN.WAD -e", "edit 1 1\nquit\n",
                                 Headless(std::string(edit) + "key q\nwait 3\nkey Enter\nwait 3\n"));
        ASSERT_EQ(saved.status, 0) << saved.out;
        LevelObjects original = LoadLevel("MAIN.WAD", nullptr);
        LevelObjects rescued = LoadLevel("MAIN.WAD", "E1M1.RC1");
        EXPECT_FALSE(rescued == original);
        EXPECT_TRUE(rescued == LoadLevel("MAIN.WAD", "E1M1.WAD"));
    }
}

TEST_F(Recovery, NothingIsWrittenWithoutUnsavedChanges) {
    RunResult r = RunVor("-main MAIN.WAD", "edit 1 1\nquit\n", Headless("mouse 300 300\nwait 3\n"));
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("Program Error: *** input script ended ***\n"), std::string::npos);
    EXPECT_EQ(r.out.find("unsaved changes"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists("E1M1.RC1"));
}

// Changes given up when leaving the editor are not unsaved work of the next level: a fatal error while
// that one loads writes nothing.
TEST_F(Recovery, ChangesGivenUpAreNotRecovered) {
    WadBuilder w = fixtures::MainWad();
    LevelBuilder broken = fixtures::Room(0, 0);
    broken.LineDef(0, 99, 0);
    WadBuilder patch("PWAD");
    broken.AddTo(patch, "E1M2");
    ASSERT_TRUE(patch.Write("BROKEN.WAD"));
    RunResult r = RunVor("-main MAIN.WAD -file BROKEN.WAD", "edit 1 1\nedit 1 2\nquit\n",
                         Headless(std::string(ThingEdit) + "key Esc\nwait 3\nkey y\nwait 3\n"));
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("Program Error: ***"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("unsaved changes"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists("E1M2.RC1"));
}

TEST_F(Recovery, NoFileIsEverReplaced) {
    WriteFile("E1M1.RC1", "first");
    WriteFile("e1m1.rc2", "second");
    RunResult r = RunVor("-main MAIN.WAD", "edit 1 1\nquit\n", Headless(ThingEdit));
    EXPECT_NE(r.out.find("were saved in \"E1M1.RC3\""), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile("E1M1.RC1"), "first");
    EXPECT_EQ(ReadFile("e1m1.rc2"), "second");
    EXPECT_EQ(LoadLevel("MAIN.WAD", "E1M1.RC3").things.size(), (2 + 2) * sizeof(Thing));
}

// Starts vor with the script, waits for the editor to have made its changes (the script's snap), then
// sends sig; answers the wait status.
int RunAndSignal(const std::string &script, int sig) {
    WriteFile("script.txt", script);
    WriteFile("input.txt", "edit 1 1\nquit\n");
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
        execl(VOR_BINARY, VOR_BINARY, "-main", "MAIN.WAD", (char *)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 1000 && !fs::exists("edited.png"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(Recovery, TerminatingSignalsSaveTheLevelFirst) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        // The long wait lets an autosave run; a newer one would be announced at the next start.
        for (const char *f : {"E1M1.RC1", "E1M1.AUTO", "edited.png"})
            fs::remove(f);
        int status = RunAndSignal(std::string(ThingEdit) + "snap edited.png\nwait 100000000\n", sig);
        ASSERT_TRUE(WIFSIGNALED(status)) << ReadFile("output.txt");
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_NE(ReadFile("output.txt").find("The unsaved changes to E1M1 were saved in \"E1M1.RC1\"."),
                  std::string::npos)
            << ReadFile("output.txt");
        EXPECT_EQ(LoadLevel("MAIN.WAD", "E1M1.RC1").things.size(), (2 + 2) * sizeof(Thing));
        EXPECT_TRUE(NoSwapFilesLeft());
    }
}

// In-process: arrays out on disk are read from their swap files; the file goes beside the level's WAD,
// or into the current directory when that directory is gone.
TEST_F(Recovery, ArraysOnDiskAndAMissingDirectory) {
    // A level of a patch WAD is recovered beside that file, or here when its directory is gone; a level of
    // the main WAD (often in a system directory) is recovered here, where its save would go.
    setenv("TMPDIR", (fs::current_path() / "tmp").c_str(), 1);
    struct Case {
        const char *mainwad, *patch;
        bool gone;
        const char *expected;
    } cases[] = {
        {"MAIN.WAD", "sub/LEVEL.WAD", false, "sub/E1M1.RC1"},
        {"MAIN.WAD", "sub/LEVEL.WAD", true, "E1M1.RC1"},
        {"sub/MAIN.WAD", nullptr, false, "E1M1.RC2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        fs::create_directory("sub");
        fs::copy_file("MAIN.WAD", "sub/MAIN.WAD", fs::copy_options::overwrite_existing);
        if (c.patch) {
            ASSERT_TRUE(fixtures::LevelPatch().Write(c.patch));
        }
        LevelObjects before = LoadLevel(c.mainwad, c.patch);
        OpenMainWad(c.mainwad);
        if (c.patch) {
            OpenPatchWad(c.patch);
        }
        ReadLevelData(1, 1);
        MadeChanges = TRUE;
        FreeSomeMemory();
        ASSERT_EQ(Things, nullptr);
        if (c.gone)
            fs::remove_all("sub");
        std::string name = WriteRecoveryFile();
        EXPECT_EQ(name, c.expected);
        ResetAll();
        fs::copy_file("MAIN.WAD", "sub2.wad", fs::copy_options::overwrite_existing);
        EXPECT_TRUE(LoadLevel("sub2.wad", name.c_str()) == before);
    }
    unsetenv("TMPDIR");
}

} // namespace
