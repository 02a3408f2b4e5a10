// Injected faults in the real program: a disk that fills up (a file size limit, so writes really come up
// short), an output file that cannot be created, a sync, close or rename into place that fails. Whatever
// fails, every earlier file stays as it was, no temporary file is left, and the program says what went wrong,
// naming the file and the reason. Also the editor under a heap budget so small that the level arrays live on
// disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "platform/files.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

// Runs vor in the current directory with args, input on standard input and the environment variables
// env ("NAME=value" each); with fsize > 0 no file may grow beyond fsize bytes. The program itself must turn
// SIGXFSZ off so that writes past the limit fail with EFBIG: the child keeps the default action, which would
// kill it. Output goes through a pipe, which the limit does not touch.
RunResult RunFaulty(const std::vector<std::string> &args, const std::string &input, const std::vector<std::string> &env,
                    long fsize = 0) {
    WriteFile(".input", input);
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int in = open(".input", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        if (fsize > 0) {
            signal(SIGXFSZ, SIG_DFL);
            struct rlimit rl = {(rlim_t)fsize, (rlim_t)fsize};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::vector<char *> argv{(char *)VOR_BINARY};
        for (const std::string &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(VOR_BINARY, argv.data());
        _exit(127);
    }
    close(out[1]);
    RunResult r;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        r.out.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    fs::remove(".input");
    return r;
}

// Every file of the directory (not the temporary ones) with its contents.
std::map<std::string, std::string> Files(const std::string &dir = ".") {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().filename().string()] = ReadFile(e.path().string());
    return files;
}

// The names of the files that differ between two listings, or that only one has.
std::vector<std::string> Changed(const std::map<std::string, std::string> &a,
                                 const std::map<std::string, std::string> &b) {
    std::vector<std::string> names;
    for (const auto &[name, data] : a)
        if (!b.count(name) || b.at(name) != data)
            names.push_back(name);
    for (const auto &[name, data] : b)
        if (!a.count(name))
            names.push_back(name);
    return names;
}

bool HasTemporaryFiles(const std::string &dir = ".") {
    for (const auto &e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.find(".vor-") != std::string::npos || name.rfind("{VOR}", 0) == 0)
            return true;
    }
    return false;
}

struct Faults : ::testing::Test {
    ScratchDir dir;
    void SetUp() override {
        ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
        WriteFile("RAW.BIN", std::string(20000, 'r'));
        fs::create_directory("tmp");
    }
};

const std::vector<std::string> TwoPatches = {"-main", "MAIN.WAD", "-file", "E1M1.WAD", "E4M1.WAD"};

TEST_F(Faults, PromptOutputsKeepEveryEarlierFile) {
    struct Case {
        const char *command, *target;
        const char *fault; // a VOR_FAULT value or a file size limit
        const char *message, *reason;
    };
    const char *full = "File too large";
    // The injected rename fault hands rename() a name it must refuse.
    const char *renamed = "No such file or directory";
    const Case cases[] = {
        {"build OUT.WAD", "OUT.WAD", "4096", "error writing to file: \"OUT.WAD\": ", full},
        {"build OUT.WAD", "OUT.WAD", "rename", "error writing to file: \"OUT.WAD\": ", renamed},
        {"group OUT.WAD", "OUT.WAD", "1024", "error writing to file: \"OUT.WAD\": ", full},
        {"group OUT.WAD", "OUT.WAD", "rename", "error writing to file: \"OUT.WAD\": ", renamed},
        {"save FLOOR03 OUT.WAD", "OUT.WAD", "1024", "error writing to file: \"OUT.WAD\": ", full},
        {"save PLAYPAL OUT.WAD", "OUT.WAD", "rename", "error writing to file \"OUT.WAD\": \"OUT.WAD\": ", renamed},
        {"insert RAW.BIN NEWPIC", "NEWPIC.WAD", "4096", "error writing to file: \"NEWPIC.WAD\": ", full},
        {"insert RAW.BIN NEWPIC", "NEWPIC.WAD", "rename",
         "error writing to file \"NEWPIC.WAD\": \"NEWPIC.WAD\": ", renamed},
        {"xtract FLOOR03 OUT.RAW", "OUT.RAW", "1024", "error writing to file: \"OUT.RAW\": ", full},
        {"xtract PLAYPAL OUT.RAW", "OUT.RAW", "rename", "error writing to file \"OUT.RAW\": \"OUT.RAW\": ", renamed},
        {"master OUT.TXT", "OUT.TXT", "rename", "error writing to file \"OUT.TXT\": \"OUT.TXT\": ", renamed},
        // The temporary file's data not synced, its close failing: the commit stops before the rename.
        {"build OUT.WAD", "OUT.WAD", "fsync", "error writing to file: \"OUT.WAD\": ", "Bad file descriptor"},
        {"save PLAYPAL OUT.WAD", "OUT.WAD", "close",
         "error writing to file \"OUT.WAD\": \"OUT.WAD\": ", "Bad file descriptor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " / " + c.fault);
        WriteFile(c.target, "EARLIER");
        std::map<std::string, std::string> before = Files();
        std::vector<std::string> env;
        long fsize = 0;
        if (isdigit((unsigned char)c.fault[0]))
            fsize = atol(c.fault);
        else
            env.push_back(std::string("VOR_FAULT=") + c.fault);
        RunResult r = RunFaulty(TwoPatches, std::string(c.command) + "\nquit\n", env, fsize);
        EXPECT_EQ(r.status, 5) << r.out;
        std::string message = std::string("Program Error: *** ") + c.message + c.reason + " ***\n";
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
        EXPECT_EQ(Changed(Files(), before), std::vector<std::string>{});
        EXPECT_FALSE(HasTemporaryFiles());
        // Without the fault the same command replaces the file: the fault is what kept it.
        RunResult ok = RunFaulty(TwoPatches, std::string(c.command) + "\nquit\n", {});
        EXPECT_EQ(ok.status, 0) << ok.out;
        EXPECT_NE(ReadFile(c.target), "EARLIER") << ok.out;
        fs::remove(c.target);
    }
}

TEST_F(Faults, ABuildOntoAFullDiskStopsAtTheFirstFailedWrite) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    WriteFile("OUT.WAD", "EARLIER");
    RunResult r = RunFaulty({"-main", FreedoomWad()}, "build OUT.WAD\nquit\n", {}, 4096);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("Program Error: *** error writing to file: \"OUT.WAD\": File too large ***\n"),
              std::string::npos)
        << r.out;
    // The progress line after each entry copied shows how far the build went: no further than what its
    // write buffer holds before the first write, against the 26 MB of the whole WAD.
    long last = -1;
    for (size_t at = r.out.find("Size: "); at != std::string::npos; at = r.out.find("Size: ", at + 1))
        last = atol(r.out.c_str() + at + 6);
    EXPECT_GE(last, 0) << r.out;
    EXPECT_LT(last, 2048) << r.out;
    EXPECT_EQ(ReadFile("OUT.WAD"), "EARLIER");
    EXPECT_FALSE(HasTemporaryFiles());
}

// A Vertex inserted in an empty spot, then F2 with the proposed name: the geometry changed, so with -e the
// save rebuilds the nodes.
const std::string VertexEdit = "key v\nwait 3\nmouse 420 120\nwait 3\nkey Ins\nwait 3\nkey F2\nwait 3\n"
                               "key Enter\nwait 3\n";

TEST_F(Faults, LevelSavesThatCannotCreateOrRenameKeepTheEdits) {
    for (const char *fault : {"create", "rename"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(WadBuilder("PWAD").Add("EARLIER", {1, 2, 3}).Write("E1M2.WAD"));
        WriteFile("script.txt", VertexEdit + "key Enter\nwait 3\n");
        std::map<std::string, std::string> before = Files();
        // The save is refused with a notice (the Enter dismisses it) and the editor goes on; the script
        // then runs out, so the recovery file shows that the changes were still unsaved.
        RunResult r = RunFaulty({"-main", "MAIN.WAD", "-e"}, "edit 1 2\nquit\n",
                                {"VOR_VIDEO=headless", "VOR_EVENTS=script.txt", std::string("VOR_FAULT=") + fault});
        EXPECT_EQ(r.status, 5);
        EXPECT_NE(r.out.find("Program Error: *** input script ended ***\n"
                             "The unsaved changes to E1M2 were saved in \"E1M2.RC1\"."),
                  std::string::npos)
            << r.out;
        std::map<std::string, std::string> after = Files();
        after.erase("E1M2.RC1");
        after.erase("script.txt");
        before.erase("script.txt");
        EXPECT_EQ(Changed(after, before), std::vector<std::string>{});
        EXPECT_FALSE(HasTemporaryFiles());
        fs::remove("E1M2.RC1");
    }
}

TEST_F(Faults, ALevelSaveOnAFullDiskEndsWithTheEarlierFileIntact) {
    ASSERT_TRUE(WadBuilder("PWAD").Add("EARLIER", {1, 2, 3}).Write("E1M2.WAD"));
    WriteFile("script.txt", VertexEdit);
    std::map<std::string, std::string> before = Files();
    // So small a limit that the recovery file cannot be written either: no part of it is left.
    RunResult r = RunFaulty({"-main", "MAIN.WAD", "-e"}, "edit 1 2\nquit\n",
                            {"VOR_VIDEO=headless", "VOR_EVENTS=script.txt"}, 100);
    EXPECT_EQ(r.status, 5);
    // The failed save is cancelled and the editor goes on until its script ends.
    EXPECT_NE(r.out.find("Program Error: *** input script ended ***\n"
                         "The unsaved changes to E1M2 could not be saved."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Changed(Files(), before), std::vector<std::string>{});
    EXPECT_FALSE(HasTemporaryFiles());
}

// ---- Memory pressure --------------------------------------------------------------------------------------

// Bytes the memory layer holds with freedoom1's E1M1 and both texture name lists loaded, in this process
// (the program holds a little more: its screen, its streams).
uint64_t HeldWithLevelLoaded(const char *wad) {
    ProgErrorThrows = true;
    ResetLevels();
    CloseWadFiles();
    ResetMemory();
    OpenMainWad(wad);
    ReadWTextureNames();
    ReadFTextureNames();
    ReadLevelData(1, 1);
    uint64_t held = HeapHeld();
    ResetLevels();
    CloseWadFiles();
    return held;
}

// Counts the swap files created in a directory while it is watched.
struct SwapWatch {
    int fd;
    explicit SwapWatch(const std::string &dir) : fd(inotify_init1(IN_NONBLOCK)) {
        inotify_add_watch(fd, dir.c_str(), IN_CREATE);
    }
    ~SwapWatch() { close(fd); }
    int Created() {
        int count = 0;
        alignas(inotify_event) char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            for (char *p = buf; p < buf + n; p += sizeof(inotify_event) + ((inotify_event *)p)->len)
                if (((inotify_event *)p)->len && strncmp(((inotify_event *)p)->name, "{VOR}", 5) == 0)
                    count++;
        return count;
    }
};

TEST_F(Faults, EditingAndSavingWithTheArraysOnDiskGivesTheSameFile) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    fs::copy_file(FreedoomWad(), "FD.WAD");
    // Things inserted, a Vertex inserted and dragged, then F2: the nodes are rebuilt on the way out.
    WriteFile("script.txt", "mouse 400 180\nwait 3\nkey Ins\nwait 3\nmouse 200 300\nwait 3\nkey Ins\nwait 3\n"
                            "key v\nwait 3\nmouse 420 120\nwait 3\nkey Ins\nwait 3\ndown left\nwait 3\n"
                            "mouse 440 160\nwait 5\nup left\nwait 3\nkey F2\nwait 3\nkey Enter\nwait 3\n"
                            "key Esc\nwait 3\n");
    std::string tmp = (dir.path / "tmp").string();
    std::vector<std::string> env = {"VOR_VIDEO=headless", "VOR_EVENTS=script.txt", "TMPDIR=" + tmp};
    SwapWatch unconstrained(tmp);
    RunResult free = RunFaulty({"-main", "FD.WAD", "-e"}, "edit 1 1\nquit\n", env);
    ASSERT_EQ(free.status, 0) << free.out;
    ASSERT_EQ(unconstrained.Created(), 0);
    std::string expected = ReadFile("E1M1.WAD");
    ASSERT_GT(expected.size(), 0u);
    fs::remove("E1M1.WAD");
    // The smallest budget, in steps of 8 KB, that the editor can work in: too small ones end with the
    // out-of-memory message. Each attempt, good or not, leaves no swap file behind.
    uint64_t whole = HeldWithLevelLoaded("FD.WAD");
    bool ran = false;
    for (uint64_t budget = whole - 65536; budget < whole + 262144 && !ran; budget += 8192) {
        SCOPED_TRACE(budget);
        std::vector<std::string> tight = env;
        tight.push_back("VOR_HEAP_LIMIT=" + std::to_string(budget));
        SwapWatch watch(tmp);
        RunResult r = RunFaulty({"-main", "FD.WAD", "-e"}, "edit 1 1\nquit\n", tight);
        EXPECT_FALSE(HasTemporaryFiles(tmp));
        if (r.status != 0) {
            EXPECT_NE(r.out.find("Program Error: *** out of memory"), std::string::npos) << r.out;
            fs::remove("E1M1.RC1");
            continue;
        }
        ran = true;
        EXPECT_GT(watch.Created(), 0) << "the level arrays never went out to disk";
        EXPECT_EQ(ReadFile("E1M1.WAD"), expected);
    }
    EXPECT_TRUE(ran);
}

} // namespace
