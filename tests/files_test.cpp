// Case-insensitive file names, the main WAD search and atomic output files.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <set>

#include "platform/files.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

struct FilesTest : ::testing::Test {
    ScratchDir dir;
    void SetUp() override { ResetFiles(); }
    void TearDown() override { ResetFiles(); }
};

// Every name in the directory, hidden ones included: a left-over temporary file shows here.
std::set<std::string> Names(const std::string &d = ".") {
    std::set<std::string> s;
    for (const auto &e : fs::directory_iterator(d))
        s.insert(e.path().filename().string());
    return s;
}

TEST_F(FilesTest, ResolvesEveryComponentIgnoringCase) {
    fs::create_directories("Maps/Old");
    WriteFile("mylevel.wad", "a");
    WriteFile("Maps/Old/Sub.Wad", "b");
    WriteFile("EXACT.WAD", "c");
    WriteFile("exact.wad", "d");
    const struct {
        const char *name, *path;
    } cases[] = {
        {"MYLEVEL.WAD", "mylevel.wad"},
        {"mylevel.wad", "mylevel.wad"},
        {"MAPS\\OLD\\SUB.WAD", "Maps/Old/Sub.Wad"},
        {"maps/old/SUB.wad", "Maps/Old/Sub.Wad"},
        {"MAPS\\NEW.WAD", "Maps/NEW.WAD"}, // a new file in an existing directory
        {"NOSUCH\\A.WAD", "NOSUCH/A.WAD"}, // nothing to match: kept as written
        {"exact.wad", "exact.wad"},        // the name as written wins when it exists
        {"Exact.Wad", "EXACT.WAD"},        // otherwise the same match every time
        {".\\MYLEVEL.WAD", "./mylevel.wad"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolvePath(c.name), c.path);
        EXPECT_EQ(ResolveWritePath(c.name), c.path);
    }
    std::string abs = dir.path.string() + "/MAPS/OLD/SUB.WAD";
    EXPECT_EQ(ResolvePath(abs.c_str()), dir.path.string() + "/Maps/Old/Sub.Wad");
}

TEST_F(FilesTest, OpeningRemovingAndRenamingFindTheExistingFile) {
    WriteFile("mylevel.wad", "old");
    FILE *f = VorOpen("MYLEVEL.WAD", "wb");
    ASSERT_TRUE(f);
    fputs("new", f);
    fclose(f);
    EXPECT_EQ(Names(), (std::set<std::string>{"mylevel.wad"}));
    EXPECT_EQ(ReadFile("mylevel.wad"), "new");
    EXPECT_TRUE(VorExists("MyLevel.WAD"));
    EXPECT_FALSE(VorExists("OTHER.WAD"));
    EXPECT_EQ(VorRename("MYLEVEL.WAD", "MYLEVEL.BAK"), 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"MYLEVEL.BAK"}));
    EXPECT_EQ(VorRemove("mylevel.bak"), 0);
    EXPECT_TRUE(Names().empty());
}

TEST_F(FilesTest, AliasServesReadsOnlyAndOnlyWhileNothingIsHere) {
    fs::create_directories("elsewhere");
    WriteFile("elsewhere/Found.wad", "x");
    std::string found = dir.path.string() + "/elsewhere/Found.wad";
    SetFileAlias("found.wad", found);
    EXPECT_EQ(ResolvePath("FOUND.WAD"), found);
    EXPECT_TRUE(VorExists("FOUND.WAD"));
    // Writing never goes through the alias: the searched file is not touched.
    EXPECT_EQ(ResolveWritePath("FOUND.WAD"), "FOUND.WAD");
    FILE *f = VorOpen("FOUND.WAD", "wb");
    ASSERT_TRUE(f);
    fclose(f);
    EXPECT_EQ(ReadFile("elsewhere/Found.wad"), "x");
    // Now a file of that name is here, and it is the one meant.
    EXPECT_EQ(ResolvePath("found.wad"), "FOUND.WAD");
}

struct EnvGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset;
    void Set(const char *name, const std::string &value) {
        if (const char *old = getenv(name))
            saved.push_back({name, old});
        else
            unset.push_back(name);
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        for (auto &s : saved)
            setenv(s.first.c_str(), s.second.c_str(), 1);
        for (auto &u : unset)
            unsetenv(u.c_str());
    }
};

TEST_F(FilesTest, MainWadSearchOrder) {
    std::string root = dir.path.string();
    for (const char *d : {"waddir", "path1", "path2", "xdg/games/doom", "home/.local/share/games/doom"})
        fs::create_directories(root + "/" + d);
    WriteFile("path2/Game.WAD", "2");
    WriteFile("home/.local/share/games/doom/game.wad", "h");
    EnvGuard env;
    env.Set("DOOMWADDIR", root + "/waddir");
    env.Set("DOOMWADPATH", root + "/nosuch:" + root + "/path1:" + root + "/path2");
    env.Set("XDG_DATA_HOME", root + "/xdg");
    env.Set("HOME", root + "/home");
    EXPECT_EQ(FindMainWadFile("GAME.WAD"), root + "/path2/Game.WAD");
    WriteFile("waddir/GAME.WAD", "1");
    EXPECT_EQ(FindMainWadFile("game.wad"), root + "/waddir/GAME.WAD");
    WriteFile("game.wad", "here");
    EXPECT_EQ(FindMainWadFile("GAME.WAD"), "game.wad");
    // A directory part means exactly that file; nothing is searched.
    EXPECT_EQ(FindMainWadFile("sub\\GAME.WAD"), "sub/GAME.WAD");
    EXPECT_EQ(FindMainWadFile("NOWHERE.WAD"), "");
    // XDG_DATA_HOME, when set, is used instead of the home default.
    WriteFile("xdg/games/doom/OTHER.WAD", "x");
    WriteFile("home/.local/share/games/doom/other.wad", "h");
    EXPECT_EQ(FindMainWadFile("other.wad"), root + "/xdg/games/doom/OTHER.WAD");
    env.Set("XDG_DATA_HOME", "");
    EXPECT_EQ(FindMainWadFile("OTHER.WAD"), root + "/home/.local/share/games/doom/other.wad");
}

TEST_F(FilesTest, CommitReplacesTheFileOfAnyCaseKeepingItsPermissions) {
    WriteFile("out.txt", "old");
    chmod("out.txt", 0640);
    AtomicFile af;
    ASSERT_TRUE(AtomicOpen(&af, "OUT.TXT", "w"));
    fputs("new contents", af.fp);
    EXPECT_EQ(ReadFile("out.txt"), "old"); // nothing visible before the commit
    ASSERT_TRUE(AtomicCommit(&af));
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
    EXPECT_EQ(ReadFile("out.txt"), "new contents");
    struct stat st;
    ASSERT_EQ(stat("out.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FilesTest, NewFileGetsTheUsualPermissions) {
    mode_t old = umask(022);
    AtomicFile af;
    ASSERT_TRUE(AtomicOpen(&af, "NEW.WAD", "wb"));
    ASSERT_TRUE(AtomicCommit(&af));
    umask(old);
    struct stat st;
    ASSERT_EQ(stat("NEW.WAD", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FilesTest, AbortLeavesTheOldFileAndNoTemporary) {
    WriteFile("KEEP.WAD", "precious");
    AtomicFile a, b;
    ASSERT_TRUE(AtomicOpen(&a, "KEEP.WAD", "wb"));
    ASSERT_TRUE(AtomicOpen(&b, "OTHER.WAD", "wb"));
    fputs("half", a.fp);
    fputs("half", b.fp);
    fflush(a.fp);
    EXPECT_EQ(Names().size(), 3u); // the temporary files live beside their targets
    AtomicAbort(&a);
    EXPECT_EQ(Names(), (std::set<std::string>{"KEEP.WAD", b.temp.substr(b.temp.rfind('/') + 1)}));
    // What the fatal exit does: every file still pending goes.
    AtomicAbortAll();
    EXPECT_EQ(Names(), (std::set<std::string>{"KEEP.WAD"}));
    EXPECT_EQ(ReadFile("KEEP.WAD"), "precious");
}

TEST_F(FilesTest, WriteFailureLeavesTheOldFileAndNoTemporary) {
    // A file size limit stands in for a full disk: writes beyond it fail with EFBIG.
    WriteFile("FULL.WAD", "earlier");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldsig = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    AtomicFile af;
    bool opened = AtomicOpen(&af, "FULL.WAD", "wb");
    std::string block(100000, 'x');
    if (opened)
        fwrite(block.data(), 1, block.size(), af.fp);
    bool committed = opened && AtomicCommit(&af);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(committed);
    EXPECT_EQ(Names(), (std::set<std::string>{"FULL.WAD"}));
    EXPECT_EQ(ReadFile("FULL.WAD"), "earlier");
}

TEST_F(FilesTest, CannotCreateIsReportedAtOpen) {
    fs::create_directories("ADIR");
    AtomicFile af;
    EXPECT_FALSE(AtomicOpen(&af, "NOSUCH/OUT.TXT", "w"));
    EXPECT_FALSE(AtomicOpen(&af, "adir", "w")); // a directory is not replaced by a file
    EXPECT_TRUE(fs::is_directory("ADIR"));
    fs::permissions("ADIR", fs::perms::owner_read | fs::perms::owner_exec);
    if (access("ADIR", W_OK) != 0) { // root may write anyway
        EXPECT_FALSE(AtomicOpen(&af, "ADIR/OUT.TXT", "w"));
    }
    fs::permissions("ADIR", fs::perms::owner_all);
    EXPECT_EQ(Names(), (std::set<std::string>{"ADIR"}));
    EXPECT_TRUE(Names("ADIR").empty());
}

} // namespace
