// Recovery of unsaved work: a fatal error or a signal in the middle of editing writes the level to a new
// patch WAD beside its file, and that file reopens as the level the user had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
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
    ResetRecovery();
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
const char *const ThingEdit = "mouse 400 180\nwait 3\nkey Ins\nwait 3\nmouse 300 300\nwait 3\nkey Ins\nwait 3\n";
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
        struct rlimit nocore = {0, 0};
        setrlimit(RLIMIT_CORE, &nocore);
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
    // Sent from outside, a fault signal is handled as any other.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGSEGV, SIGABRT}) {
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

// The level of the main WAD loaded with a change made, as the editor holds it when the program must end.
void EditedMainLevel() {
    OpenMainWad("MAIN.WAD");
    ReadLevelData(1, 1);
    ObjectsNeeded(ObjThing, 0);
    Things[0].angle = 180;
    ObjectsNeeded(0);
    MadeChanges = TRUE;
}

// A real fault of the program's own: the handler writes the file and the fault then takes its course (the
// default action, or a sanitizer's report).
TEST_F(Recovery, AFaultOfTheProgramSavesTheLevelFirst) {
    struct Case {
        const char *name;
        void (*fault)();
        int sig;
    } cases[] = {
        // A page that may not be touched (a null pointer would be caught by the sanitizer before the write).
        {"write to a forbidden page",
         [] {
             void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *(volatile int *)page = 1;
         },
         SIGSEGV},
        {"abort", [] { abort(); }, SIGABRT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("E1M1.RC1");
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit nocore = {0, 0};
            setrlimit(RLIMIT_CORE, &nocore);
            ProgErrorThrows = false;
            EditedMainLevel();
            InstallRecoverySignals();
            c.fault();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == c.sig : WEXITSTATUS(status) != 0) << status;
        ASSERT_TRUE(fs::exists("E1M1.RC1"));
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("E1M1.RC1");
        ReadLevelData(1, 1);
        ObjectsNeeded(ObjThing, 0);
        EXPECT_EQ(Things[0].angle, 180);
        ResetAll();
    }
}

// An array that cannot be had (its swap file removed by a cleaner of /tmp) is left out and named; every
// other one is written.
TEST_F(Recovery, WhatCannotBeHadIsLeftOutAndNamed) {
    setenv("TMPDIR", (fs::current_path() / "tmp").c_str(), 1);
    EditedMainLevel();
    LevelObjects held;
    ObjectsNeeded(ObjThing, ObjSideDef, ObjVertex, 0);
    held.things.assign((const char *)Things, (size_t)NumThings * sizeof(Thing));
    held.sidedefs.assign((const char *)SideDefs, (size_t)NumSideDefs * sizeof(SideDef));
    held.vertexes.assign((const char *)Vertexes, (size_t)NumVertexes * sizeof(Vertex));
    FreeSomeMemory();
    ASSERT_EQ(LineDefs, nullptr);
    ASSERT_NE(SwapFileOf(LineDefsH), nullptr);
    fs::remove(SwapFileOf(LineDefsH));
    fs::remove(SwapFileOf(SectorsH));
    std::string name = WriteRecoveryFile();
    EXPECT_EQ(name, "E1M1.RC1");
    EXPECT_EQ(std::string(RecoveryNotice(name.c_str())),
              "The unsaved changes to E1M1 were saved in \"E1M1.RC1\". It lacks the LineDefs and the Sectors, "
              "whose swap files could not be read.");
    ResetAll();
    auto lumps = WadLumps("E1M1.RC1");
    EXPECT_EQ(lumps["THINGS"], held.things);
    EXPECT_EQ(lumps["SIDEDEFS"], held.sidedefs);
    EXPECT_EQ(lumps["VERTEXES"], held.vertexes);
    EXPECT_EQ(lumps["LINEDEFS"], "");
    EXPECT_EQ(lumps["SECTORS"], "");
    unsetenv("TMPDIR");
}

// The level's own node data goes into the file only while its geometry is unchanged and its file is as it
// was read; otherwise the node lumps are empty, and the file loads as needing a rebuild.
TEST_F(Recovery, OldNodeDataOnlyFromAnUnchangedFile) {
    // A patch with real node data: the fixture's room saved with a rebuild.
    Expert = TRUE;
    OpenMainWad("MAIN.WAD");
    ReadLevelData(1, 1);
    MadeMapChanges = TRUE;
    ASSERT_TRUE(SaveLevelData("LEVEL.WAD"));
    ResetAll();
    Expert = FALSE;
    const std::string saved = ReadFile("LEVEL.WAD");
    ASSERT_FALSE(WadLumps("LEVEL.WAD")["SEGS"].empty());
    enum Change { None, Geometry, Shorter, SameSize };
    for (Change change : {None, Geometry, Shorter, SameSize}) {
        SCOPED_TRACE(change);
        WriteFile("LEVEL.WAD", saved);
        fs::remove("E1M1.RC1");
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("LEVEL.WAD");
        ReadLevelData(1, 1);
        AutosaveTick(0, true); // the editor's first pass notes the file as it is
        ObjectsNeeded(ObjThing, 0);
        Things[0].angle = 180;
        ObjectsNeeded(0);
        MadeChanges = TRUE;
        if (change == Geometry)
            MadeMapChanges = TRUE;
        // Another program writes over the patch in place.
        if (change == Shorter || change == SameSize) {
            FILE *f = fopen("LEVEL.WAD", change == Shorter ? "wb" : "r+b");
            ASSERT_NE(f, nullptr);
            fwrite("PWAD\0\0\0\0\0\0\0\0", 1, 12, f);
            fclose(f);
            struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
            utimensat(AT_FDCWD, "LEVEL.WAD", later, 0);
        }
        const int vertexes = NumVertexes;
        std::string name = WriteRecoveryFile();
        std::string notice = RecoveryNotice(name.c_str());
        ASSERT_EQ(name, "E1M1.RC1");
        bool kept = change == None;
        bool told = change == Shorter || change == SameSize;
        EXPECT_EQ(notice.find("Its node data was left out, as \"LEVEL.WAD\" has changed since it was read") !=
                      std::string::npos,
                  told)
            << notice;
        ResetAll();
        WriteFile("LEVEL.WAD", saved);
        auto rc = WadLumps("E1M1.RC1"), original = WadLumps("LEVEL.WAD");
        for (const char *lump : {"SEGS", "SSECTORS", "NODES", "REJECT", "BLOCKMAP"})
            EXPECT_EQ(rc[lump], kept ? original[lump] : "") << lump;
        EXPECT_EQ(rc["VERTEXES"].size(), kept ? original["VERTEXES"].size() : (size_t)vertexes * 4);
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("E1M1.RC1");
        ReadLevelData(1, 1);
        EXPECT_EQ(LevelRenumbered, !kept);
        ObjectsNeeded(ObjThing, 0);
        EXPECT_EQ(Things[0].angle, 180);
        ResetAll();
    }
}

// With E1M1.RC1 to .RC98 taken the file is .RC99; with .RC99 taken too it goes to the next folder.
TEST_F(Recovery, TheLastNumberAndThenTheNextFolder) {
    for (int n = 1; n <= 98; n++)
        WriteFile("E1M1.RC" + std::to_string(n), "taken");
    fs::create_directory("state");
    setenv("XDG_STATE_HOME", (fs::current_path() / "state").c_str(), 1);
    for (const char *expected : {"E1M1.RC99", "state/vor/E1M1.RC1"}) {
        EditedMainLevel();
        std::string name = WriteRecoveryFile();
        ResetAll();
        std::string want = expected[0] == 's' ? (fs::current_path() / expected).string() : expected;
        EXPECT_EQ(name, want);
        EXPECT_EQ(ReadFile("E1M1.RC98"), "taken");
        EXPECT_EQ(WadLumps(name).size(), 11u);
    }
    unsetenv("XDG_STATE_HOME");
}

// Runs body in a child process with a mount table of its own, where folders can be made full or
// read-only even for root. Answers the child's exit status; 77 means mounting is not allowed here.
int WithOwnMounts(const std::function<int()> &body) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                _exit(77);
            WriteFile("/proc/self/setgroups", "deny");
            WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool MakeFull(const std::string &dir) {
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0)
        return false;
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    static const char zeros[4096] = {0};
    while (write(fd, zeros, sizeof zeros) > 0) {
    }
    close(fd);
    return true;
}

bool MakeReadOnly(const std::string &dir) {
    return mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// When the folder beside the level cannot take the file (full, read-only), it goes to the current
// directory, then the state folder, then $TMPDIR, and the notice names it and says why the first did not
// take it. The folder is found the way the level's file was, whatever the case it was named in.
TEST_F(Recovery, FoldersThatCannotTakeTheFile) {
    const fs::path top = fs::current_path();
    for (const char *d : {"work", "work/sub", "state", "home", "tmp2"})
        fs::create_directory(top / d);
    fs::copy_file("MAIN.WAD", top / "work/MAIN.WAD");
    ASSERT_TRUE(fixtures::LevelPatch().Write((top / "work/sub/level.wad").string()));
    struct Case {
        const char *name;
        const char *full, *readonly; // folders under top, blank-separated
        bool xdg;                    // $XDG_STATE_HOME set (else $HOME)
        const char *expected;        // under top; "" when nothing could be written
        const char *why;
    } cases[] = {
        {"folder named in another case", "", "", true, "work/sub/E1M1.RC1", nullptr},
        {"full folder", "work/sub", "", true, "work/E1M1.RC1",
         "The folder \"sub/\" could not take them (No space left on device)."},
        {"read-only folders", "", "work/sub work", true, "state/vor/E1M1.RC1",
         "The folder \"sub/\" could not take them (Read-only file system)."},
        {"no state folder", "", "work/sub work", false, "home/.local/state/vor/E1M1.RC1", nullptr},
        {"only the temporary folder", "work/sub", "work state", true, "tmp2/E1M1.RC1", nullptr},
        {"nowhere", "", "work/sub work state tmp2", true, "",
         "The unsaved changes to E1M1 could not be saved. The folder \"sub/\" could not take them "
         "(Read-only file system)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::current_path(top / "work");
        int status = WithOwnMounts([&]() -> int {
            setenv("TMPDIR", (top / "tmp2").c_str(), 1);
            setenv("HOME", (top / "home").c_str(), 1);
            if (c.xdg)
                setenv("XDG_STATE_HOME", (top / "state").c_str(), 1);
            else
                unsetenv("XDG_STATE_HOME");
            ProgErrorThrows = false;
            OpenMainWad("MAIN.WAD");
            // As the prompt passes it on: in upper case.
            OpenPatchWad("SUB/LEVEL.WAD");
            ReadLevelData(1, 1);
            MadeChanges = TRUE;
            std::istringstream full(c.full), readonly(c.readonly);
            for (std::string d; full >> d;)
                if (!MakeFull((top / d).string()))
                    return 77;
            for (std::string d; readonly >> d;)
                if (!MakeReadOnly((top / d).string()))
                    return 77;
            // Inside a folder mounted over, only a fresh look finds the mount.
            if (chdir((top / "work").c_str()) != 0)
                return 2;
            const char *name = WriteRecoveryFile();
            WriteFile((top / "result.txt").string(), std::string(name ? name : "(none)") + "\n" + RecoveryNotice(name));
            return 0;
        });
        fs::current_path(top);
        if (status == 77)
            GTEST_SKIP() << "folders cannot be mounted full or read-only here";
        ASSERT_EQ(status, 0);
        std::string result = ReadFile("result.txt");
        std::string name = result.substr(0, result.find('\n')), notice = result.substr(result.find('\n') + 1);
        std::string expected = c.expected;
        if (expected.empty()) {
            EXPECT_EQ(name, "(none)");
        } else {
            fs::path want = top / expected;
            fs::path got = name[0] == '/' ? fs::path(name) : top / "work" / name;
            EXPECT_EQ(fs::weakly_canonical(got), fs::weakly_canonical(want)) << notice;
            EXPECT_NE(notice.find("were saved in \"" + name + "\"."), std::string::npos) << notice;
            EXPECT_EQ(WadLumps(want.string()).size(), 11u);
            fs::remove(want);
        }
        if (c.why) {
            EXPECT_NE(notice.find(c.why), std::string::npos) << notice;
        }
        // No temporary file stays behind anywhere.
        for (const char *d : {"work", "work/sub", "state/vor", "tmp2"}) {
            if (!fs::exists(top / d))
                continue;
            for (const auto &e : fs::directory_iterator(top / d))
                EXPECT_EQ(e.path().filename().string().find(".recovery"), std::string::npos) << e.path();
        }
    }
}

} // namespace
