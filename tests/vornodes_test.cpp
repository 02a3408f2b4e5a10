// The command-line node builder: the lumps it writes against the editor's own save, the entries it copies,
// the same file for any number of jobs, in-place writing with a backup, levels it must leave as they were,
// and its command line.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "levels.h"
#include "main.h"
#include "testutil.h"
#include "wads.h"

namespace {

struct WadEntry {
    std::string name, data;
};

// The entries of a WAD file image in directory order (empty when the image is no WAD).
std::vector<WadEntry> Entries(const std::string &image) {
    auto get32 = [&](size_t at) {
        return (int32_t)((uint8_t)image[at] | (uint8_t)image[at + 1] << 8 | (uint8_t)image[at + 2] << 16 |
                         (uint32_t)(uint8_t)image[at + 3] << 24);
    };
    std::vector<WadEntry> out;
    if (image.size() < 12)
        return out;
    int32_t n = get32(4), dir = get32(8);
    for (int32_t i = 0; i < n && (size_t)dir + 16 * (i + 1) <= image.size(); i++) {
        size_t at = (size_t)dir + 16 * i;
        int32_t start = get32(at), size = get32(at + 4);
        std::string name = image.substr(at + 8, 8);
        name.resize(strnlen(name.c_str(), 8));
        out.push_back({name, size > 0 ? image.substr(start, size) : ""});
    }
    return out;
}

RunResult RunVornodes(const std::string &args) {
    std::string cmd = std::string(VORNODES_BINARY) + " " + args + " > .out 2>&1";
    RunResult r;
    int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadFile(".out");
    std::remove(".out");
    return r;
}

// The index of the marker of level name in entries, or -1.
int LevelAt(const std::vector<WadEntry> &entries, const std::string &name) {
    for (size_t i = 0; i < entries.size(); i++)
        if (entries[i].name == name)
            return (int)i;
    return -1;
}

struct VornodesTest : ::testing::Test {
    ScratchDir scratch;
};

// Every freedoom1 level comes out as the editor's save writes it after a geometry change, lump for lump;
// every other entry is copied in its place; one job and many give the same file.
TEST_F(VornodesTest, FreedoomLevelsMatchTheEditorsSaveForAnyJobCount) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    RunResult one = RunVornodes(std::string(FreedoomWad()) + " -o ONE.WAD -j 1");
    ASSERT_EQ(one.status, 0) << one.out;
    RunResult many = RunVornodes(std::string(FreedoomWad()) + " -o MANY.WAD -j 7 -q");
    ASSERT_EQ(many.status, 0) << many.out;
    EXPECT_EQ(many.out, "");
    RunResult all = RunVornodes(std::string(FreedoomWad()) + " -o ALL.WAD");
    ASSERT_EQ(all.status, 0) << all.out;
    // The two largest levels alone with eight jobs: each takes helper processes for parts of its tree.
    RunResult two = RunVornodes(std::string(FreedoomWad()) + " -o TWO.WAD -l E1M5,E2M5 -j 8 -q");
    ASSERT_EQ(two.status, 0) << two.out;
    const std::string image = ReadFile("ONE.WAD");
    EXPECT_TRUE(image == ReadFile("MANY.WAD"));
    EXPECT_TRUE(image == ReadFile("ALL.WAD"));
    EXPECT_NE(one.out.find("(36 of 36 levels"), std::string::npos) << one.out;
    {
        const std::vector<WadEntry> a = Entries(image), b = Entries(ReadFile("TWO.WAD"));
        for (const char *name : {"E1M5", "E2M5"}) {
            int at = LevelAt(a, name);
            ASSERT_GE(at, 0);
            ASSERT_EQ(LevelAt(b, name), at);
            for (int k = 0; k <= 10; k++)
                EXPECT_TRUE(a[at + k].name == b[at + k].name && a[at + k].data == b[at + k].data)
                    << name << " " << a[at + k].name;
        }
    }

    const std::vector<WadEntry> in = Entries(ReadFile(FreedoomWad())), out = Entries(image);
    ASSERT_EQ(out.size(), in.size());
    // The largest level alone in a file of its own is built in the program itself (with and without helper
    // processes), and beside a large entry by a worker: the same lumps as among the other levels.
    {
        const int at = LevelAt(in, "E1M5");
        ASSERT_GE(at, 0);
        for (bool large : {false, true}) {
            WadBuilder w("PWAD");
            for (int k = 0; k <= 10; k++)
                w.Add(in[at + k].name, std::vector<uint8_t>(in[at + k].data.begin(), in[at + k].data.end()));
            if (large)
                w.Add("BIG", std::vector<uint8_t>(300 << 10, 9));
            const std::vector<uint8_t> b = w.Bytes();
            WriteFile("ALONE.WAD", std::string(b.begin(), b.end()));
            for (const char *jobs : {"1", "8"}) {
                RunResult r = RunVornodes(std::string("ALONE.WAD -o ALONE.OUT -q -j ") + jobs);
                ASSERT_EQ(r.status, 0) << r.out;
                const std::vector<WadEntry> alone = Entries(ReadFile("ALONE.OUT"));
                ASSERT_EQ(alone.size(), large ? 12u : 11u);
                for (int k = 0; k <= 10; k++)
                    EXPECT_TRUE(alone[k].name == out[at + k].name && alone[k].data == out[at + k].data)
                        << (large ? "beside a large entry, " : "alone, ") << jobs << " jobs: " << alone[k].name;
                if (large) {
                    EXPECT_TRUE(alone[11].name == "BIG" && alone[11].data == std::string(300 << 10, 9));
                }
            }
        }
    }
    std::vector<bool> level(in.size(), false);
    Expert = TRUE;
    setenv("TMPDIR", scratch.path.c_str(), 1);
    OpenMainWad(FreedoomWad());
    int levels = 0;
    for (size_t i = 0; i < in.size(); i++) {
        if (!IsLevelMarker(in[i].name.c_str()))
            continue;
        levels++;
        const std::string name = in[i].name;
        ReadLevelData(name[1] - '0', name[3] - '0');
        MadeMapChanges = TRUE;
        std::remove("F2.WAD"); // the save would add the level to the previous one's file
        ASSERT_TRUE(SaveLevelData("F2.WAD")) << name;
        ForgetLevelData();
        CloseWadFiles();
        OpenMainWad(FreedoomWad());
        const std::vector<WadEntry> saved = Entries(ReadFile("F2.WAD"));
        ASSERT_EQ(saved.size(), 11u);
        for (size_t k = 0; k < 11; k++) {
            level[i + k] = true;
            EXPECT_EQ(out[i + k].name, saved[k].name) << name;
            EXPECT_TRUE(out[i + k].data == saved[k].data) << name << " " << saved[k].name;
        }
        // The node lumps are new; the nodes of the old build were made by another builder.
        EXPECT_FALSE(out[i + 7].data == in[i + 7].data) << name;
    }
    CloseWadFiles();
    Expert = FALSE;
    unsetenv("TMPDIR");
    EXPECT_EQ(levels, 36);
    for (size_t i = 0; i < in.size(); i++)
        if (!level[i]) {
            EXPECT_EQ(out[i].name, in[i].name);
            EXPECT_TRUE(out[i].data == in[i].data) << in[i].name;
        }
}

// A small WAD of three levels: E1M1 and E2M1 ordinary rooms, E1M2 one whose Vertices lie more than 32767
// units apart (its node data cannot be stored) and E1M3 one whose LineDef names a Vertex it lacks.
std::string ThreeRoomsAndTwoBadLevels() {
    WadBuilder w("PWAD");
    w.Add("PLAYPAL", fixtures::Playpal(1));
    fixtures::Room(0, 0).AddTo(w, "E1M1");
    LevelBuilder wide = fixtures::Room(-30000, 0);
    int s = wide.Sector(0, 128);
    wide.Room(30000, 0, 256, s);
    wide.AddTo(w, "E1M2");
    LevelBuilder broken = fixtures::Room(0, 0);
    broken.LineDef(0, 99, broken.SideDef(0));
    broken.AddTo(w, "E1M3");
    fixtures::Room(64, 64).AddTo(w, "E2M1");
    w.Add("ENDOOM", std::vector<uint8_t>(100, 7));
    std::vector<uint8_t> b = w.Bytes();
    return std::string(b.begin(), b.end());
}

// Levels the builder cannot rebuild are reported and kept entry for entry; the others are rebuilt; the
// status says that some level was kept.
TEST_F(VornodesTest, LevelsThatCannotBeRebuiltAreKeptAndReported) {
    const std::string original = ThreeRoomsAndTwoBadLevels();
    WriteFile("LEVELS.WAD", original);
    RunResult r = RunVornodes("LEVELS.WAD -o OUT.WAD");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("E1M2 in \"LEVELS.WAD\" is left as it was: its Vertices lie more than 32767 units apart."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("E1M3 in \"LEVELS.WAD\" is left as it was: LineDef #4 of level E1M3 in \"LEVELS.WAD\" names "
                         "Vertex #99, which does not exist"),
              std::string::npos)
        << r.out;
    const std::vector<WadEntry> in = Entries(original), out = Entries(ReadFile("OUT.WAD"));
    ASSERT_EQ(out.size(), in.size());
    for (const char *kept : {"E1M2", "E1M3"}) {
        int at = LevelAt(in, kept);
        ASSERT_GE(at, 0);
        for (int k = 0; k < 11; k++) {
            EXPECT_EQ(out[at + k].name, in[at + k].name);
            EXPECT_TRUE(out[at + k].data == in[at + k].data) << kept << " " << in[at + k].name;
        }
    }
    for (const char *built : {"E1M1", "E2M1"}) {
        int at = LevelAt(out, built);
        ASSERT_GE(at, 0);
        EXPECT_EQ(out[at + 5].name, "SEGS");
        EXPECT_EQ(out[at + 5].data.size(), 4u * 12) << built; // four walls, one Seg each
        EXPECT_EQ(out[at + 6].data.size(), 4u) << built;      // one SSector
        EXPECT_EQ(out[at + 9].data.size(), 1u) << built;      // one Sector: one bit of REJECT
        EXPECT_FALSE(out[at + 10].data.empty()) << built;
    }
    EXPECT_TRUE(out.back().data == in.back().data);

    // Each of the two alone is built in the program itself, and kept and reported the same way.
    const struct {
        const char *level, *why;
    } alone[] = {{"E1M2", "its Vertices lie more than 32767 units apart."},
                 {"E1M3", "LineDef #4 of level E1M3 in \"LEVELS.WAD\" names Vertex #99, which does not exist"}};
    for (const auto &c : alone) {
        std::remove("OUT.WAD");
        RunResult one = RunVornodes(std::string("LEVELS.WAD -o OUT.WAD -l ") + c.level);
        EXPECT_EQ(one.status, 1) << one.out;
        EXPECT_NE(one.out.find(std::string(c.level) + " in \"LEVELS.WAD\" is left as it was: " + c.why),
                  std::string::npos)
            << one.out;
        const std::vector<WadEntry> kept = Entries(ReadFile("OUT.WAD"));
        ASSERT_EQ(kept.size(), in.size()) << c.level;
        for (size_t i = 0; i < in.size(); i++)
            EXPECT_TRUE(kept[i].name == in[i].name && kept[i].data == in[i].data) << c.level << " " << in[i].name;
    }
}

// Without -o the file itself is rewritten, its old contents kept under the backup name; -l limits the
// levels rebuilt, and the rest are copied.
TEST_F(VornodesTest, InPlaceWithBackupAndOnlyTheNamedLevels) {
    const std::string original = ThreeRoomsAndTwoBadLevels();
    WriteFile("MY.LEVELS.WAD", original);
    RunResult r = RunVornodes("MY.LEVELS.WAD -l e2m1 -j 2");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("E2M1 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("E1M1 "), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile("MY.LEVELS.BAK") == original);
    const std::vector<WadEntry> in = Entries(original), out = Entries(ReadFile("MY.LEVELS.WAD"));
    ASSERT_EQ(out.size(), in.size());
    int e2m1 = LevelAt(in, "E2M1");
    for (size_t i = 0; i < in.size(); i++) {
        EXPECT_EQ(out[i].name, in[i].name);
        // One convex room: one SSector, no Node, no split point.
        bool rebuilt =
            (int)i > e2m1 && (int)i <= e2m1 + 10 &&
            (in[i].name == "SEGS" || in[i].name == "SSECTORS" || in[i].name == "REJECT" || in[i].name == "BLOCKMAP");
        EXPECT_EQ(out[i].data == in[i].data, !rebuilt) << i << " " << in[i].name;
    }
    // A second run backs up the first run's file.
    const std::string first = ReadFile("MY.LEVELS.WAD");
    ASSERT_EQ(RunVornodes("MY.LEVELS.WAD -l E1M1 -q").status, 0);
    EXPECT_TRUE(ReadFile("MY.LEVELS.BAK") == first);
}

// Bad command lines and unreadable input end with their status and a message, writing nothing.
TEST_F(VornodesTest, CommandLineAndInputErrors) {
    WriteFile("LEVELS.WAD", ThreeRoomsAndTwoBadLevels());
    WriteFile("JUNK.WAD", "this is not a WAD file");
    const struct {
        const char *args;
        int status;
        const char *message;
    } cases[] = {
        {"", 2, "no input file"},
        {"LEVELS.WAD -j 0", 2, "-j needs a number of jobs from 1 to 1024, not \"0\""},
        {"LEVELS.WAD -jx", 2, "not \"x\""},
        {"LEVELS.WAD -l E1M1,MAP01", 2, "\"MAP01\" is not a level name of the form ExMy"},
        {"LEVELS.WAD -l E3M3", 2, "there is no level E3M3 in \"LEVELS.WAD\""},
        {"LEVELS.WAD -x", 2, "unknown option -x"},
        {"LEVELS.WAD OTHER.WAD", 2, "only one input file"},
        {"LEVELS.WAD -o", 2, "option -o needs a value"},
        {"NOSUCH.WAD -o OUT.WAD", 3, "\"NOSUCH.WAD\""},
        {"JUNK.WAD -o OUT.WAD", 3, "\"JUNK.WAD\" is not a valid WAD file"},
        {"LEVELS.WAD -o NODIR/OUT.WAD -l E1M1", 3, "cannot create \"NODIR/OUT.WAD\""},
    };
    for (const auto &c : cases) {
        RunResult r = RunVornodes(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
        EXPECT_FALSE(std::filesystem::exists("OUT.WAD")) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists("LEVELS.BAK"));
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator("."))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << "a temporary file was left";

    RunResult help = RunVornodes("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(
        help.out.rfind(
            "Usage: vornodes IN.WAD [-o OUT.WAD] [-l E1M1,E2M3...] [-j N] [--mode written|precise] [-q] [-v]\n", 0),
        0u)
        << help.out;
    RunResult version = RunVornodes("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vornodes (VOR) 1.0b\n");
}

// The names in the current directory.
std::vector<std::string> DirectoryNames() {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    return names;
}

// A run in place that fails at the commit, or that is stopped by a signal while it writes, leaves the
// file as it was, with no backup and no temporary file beside it.
TEST_F(VornodesTest, AFailedOrInterruptedRunLeavesTheFileAsItWas) {
    WadBuilder w("PWAD");
    w.Add("PLAYPAL", fixtures::Playpal(1));
    for (int e = 1; e <= 4; e++)
        for (int m = 1; m <= 9; m++)
            fixtures::Room(64 * m, 64 * e).AddTo(w, ("E" + std::to_string(e) + "M" + std::to_string(m)).c_str());
    const std::vector<uint8_t> bytes = w.Bytes();
    const std::string original(bytes.begin(), bytes.end());

    for (const char *fault : {"fsync", "rename"}) {
        WriteFile("IN.WAD", original);
        setenv("VOR_FAULT", fault, 1);
        RunResult r = RunVornodes("IN.WAD -q");
        unsetenv("VOR_FAULT");
        EXPECT_EQ(r.status, 3) << fault << ": " << r.out;
        EXPECT_NE(r.out.find("cannot write \"IN.WAD\""), std::string::npos) << fault << ": " << r.out;
        EXPECT_TRUE(ReadFile("IN.WAD") == original) << fault;
        EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"IN.WAD"}) << fault;
    }

    // The per-level lines go to a pipe of one page that nobody reads, so the run stops in its report,
    // between making the temporary file and committing it, until the signal comes.
    WriteFile("IN.WAD", original);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(fcntl(out[0], F_SETPIPE_SZ, 4096), 4096);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(VORNODES_BINARY, "vornodes", "IN.WAD", "-v", "-j", "1", (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    int queued = 0;
    auto temporary = [] {
        for (const std::string &n : DirectoryNames())
            if (n != "IN.WAD")
                return true;
        return false;
    };
    for (int tries = 0; tries < 60000 && !(queued >= 4096 && temporary()); tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ioctl(out[0], FIONREAD, &queued);
    }
    EXPECT_GE(queued, 4096) << "the run never filled its output pipe";
    EXPECT_TRUE(temporary()) << "the run made no temporary file";
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_TRUE(ReadFile("IN.WAD") == original);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"IN.WAD"});
}

// A large file that the output takes the place of (the old output, or in place the old backup) is
// replaced like any other: the new file and the backup are right, nothing else is left beside them, and
// the report is printed once.
TEST_F(VornodesTest, LargeFilesThatTheOutputReplaces) {
    WadBuilder w("PWAD");
    fixtures::Room(0, 0).AddTo(w, "E1M1");
    w.Add("BIGLUMP", std::vector<uint8_t>(3 << 20, 5));
    const std::vector<uint8_t> bytes = w.Bytes();
    const std::string original(bytes.begin(), bytes.end());
    WriteFile("IN.WAD", original);
    ASSERT_EQ(RunVornodes("IN.WAD -o FRESH.WAD -q").status, 0);
    const std::string rebuilt = ReadFile("FRESH.WAD");
    ASSERT_GT(rebuilt.size(), (size_t)(3 << 20));
    std::remove("FRESH.WAD");

    WriteFile("OUT.WAD", std::string(2 << 20, 'x'));
    RunResult r = RunVornodes("IN.WAD -o OUT.WAD");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ReadFile("OUT.WAD") == rebuilt);
    EXPECT_EQ(r.out.find("total"), r.out.rfind("total")) << r.out;
    EXPECT_EQ(DirectoryNames().size(), 2u);

    WriteFile("IN.BAK", std::string(2 << 20, 'y'));
    r = RunVornodes("IN.WAD");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ReadFile("IN.WAD") == rebuilt);
    EXPECT_TRUE(ReadFile("IN.BAK") == original);
    const std::string written = "IN.WAD written; the old file is IN.BAK\n";
    EXPECT_EQ(r.out.find(written), r.out.size() - written.size()) << r.out;
    EXPECT_EQ(r.out.find("total"), r.out.rfind("total")) << r.out;
    std::vector<std::string> names = DirectoryNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IN.BAK", "IN.WAD", "OUT.WAD"}));
}

} // namespace
