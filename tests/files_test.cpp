// Case-insensitive file names, the main WAD search and atomic output files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <set>
#include <stdexcept>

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
    // The bits that would run a program as the file's owner or group are never carried over.
    const struct {
        mode_t before, after;
    } cases[] = {{0640, 0640}, {0600, 0600}, {0755, 0755}, {04755, 0755}, {02750, 0750}, {06777, 0777}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        WriteFile("out.txt", "old");
        ASSERT_EQ(chmod("out.txt", c.before), 0);
        AtomicFile af;
        ASSERT_TRUE(AtomicOpen(&af, "OUT.TXT", "w"));
        fputs("new contents", af.fp);
        EXPECT_EQ(ReadFile("out.txt"), "old"); // nothing visible before the commit
        ASSERT_TRUE(AtomicCommit(&af));
        EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
        EXPECT_EQ(ReadFile("out.txt"), "new contents");
        struct stat st;
        ASSERT_EQ(stat("out.txt", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
    }
}

TEST_F(FilesTest, NewFileGetsTheUsualPermissions) {
    for (mode_t mask : {022, 027, 077, 0}) {
        SCOPED_TRACE(mask);
        mode_t old = umask(mask);
        AtomicFile af;
        bool made = AtomicOpen(&af, "NEW.WAD", "wb") && AtomicCommit(&af);
        umask(old);
        ASSERT_TRUE(made);
        struct stat st;
        ASSERT_EQ(stat("NEW.WAD", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        fs::remove("NEW.WAD");
    }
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

// What stands at an output name decides what a commit may do: only a regular file, or nothing, is replaced.
// Each kind below is refused at the open, stays what it was, and the refusal names the file and the reason.
TEST_F(FilesTest, OnlyARegularFileIsReplaced) {
    fs::create_directories("ADIR/inside");
    ASSERT_EQ(mkfifo("PIPE", 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", "SOCK");
    ASSERT_EQ(bind(sock, (struct sockaddr *)&addr, sizeof addr), 0);
    const struct {
        const char *name;
        int err;
        const char *message;
        fs::file_type type;
    } cases[] = {
        {"adir", EISDIR, "\"adir\": Is a directory", fs::file_type::directory},
        {"pipe", EINVAL, "\"pipe\": is a FIFO, not a regular file", fs::file_type::fifo},
        {"SOCK", EINVAL, "\"SOCK\": is a socket, not a regular file", fs::file_type::socket},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AtomicFile af;
        errno = 0;
        EXPECT_FALSE(AtomicOpen(&af, c.name, "wb"));
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(LastFileError(), c.message);
        EXPECT_EQ(af.fp, nullptr);
    }
    close(sock);
    EXPECT_EQ(Names(), (std::set<std::string>{"ADIR", "PIPE", "SOCK"}));
    EXPECT_EQ(fs::symlink_status("ADIR").type(), fs::file_type::directory);
    EXPECT_EQ(fs::symlink_status("PIPE").type(), fs::file_type::fifo);
    EXPECT_EQ(fs::symlink_status("SOCK").type(), fs::file_type::socket);
}

TEST_F(FilesTest, ADeviceIsNeverReplaced) {
    // The null device's numbers, made here rather than touching the system's own.
    if (mknod("NULLDEV", S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << strerror(errno);
    AtomicFile af;
    EXPECT_FALSE(AtomicOpen(&af, "NULLDEV", "wb"));
    EXPECT_EQ(LastFileError(), "\"NULLDEV\": is a character device, not a regular file");
    EXPECT_EQ(fs::symlink_status("NULLDEV").type(), fs::file_type::character);
    // A listing may go to it: it is written, not replaced.
    ASSERT_TRUE(AtomicOpenStream(&af, "NULLDEV", "w"));
    EXPECT_TRUE(af.direct);
    fputs("listing", af.fp);
    EXPECT_TRUE(AtomicCommit(&af));
    EXPECT_EQ(fs::symlink_status("NULLDEV").type(), fs::file_type::character);
    EXPECT_EQ(Names(), (std::set<std::string>{"NULLDEV"}));
}

TEST_F(FilesTest, ASymbolicLinkIsFollowedAndStaysALink) {
    fs::create_directories("maps");
    WriteFile("maps/real.wad", "old");
    chmod("maps/real.wad", 0640);
    fs::create_symlink("maps/real.wad", "LINK.WAD");
    fs::create_symlink("LINK.WAD", "CHAIN.WAD");          // two hops
    fs::create_symlink("maps/fresh.wad", "DANGLING.WAD"); // a target that does not exist yet
    for (const char *name : {"CHAIN.WAD", "link.wad"}) {
        SCOPED_TRACE(name);
        AtomicFile af;
        ASSERT_TRUE(AtomicOpen(&af, name, "wb"));
        EXPECT_EQ(af.target, "maps/real.wad");
        fputs(name, af.fp);
        ASSERT_TRUE(AtomicCommit(&af));
        EXPECT_EQ(ReadFile("maps/real.wad"), name);
    }
    AtomicFile af;
    ASSERT_TRUE(AtomicOpen(&af, "DANGLING.WAD", "wb"));
    fputs("fresh", af.fp);
    ASSERT_TRUE(AtomicCommit(&af));
    EXPECT_EQ(ReadFile("maps/fresh.wad"), "fresh");
    for (const char *link : {"LINK.WAD", "CHAIN.WAD", "DANGLING.WAD"})
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    struct stat st;
    ASSERT_EQ(stat("maps/real.wad", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string>{"maps", "LINK.WAD", "CHAIN.WAD", "DANGLING.WAD"}));
    EXPECT_EQ(Names("maps"), (std::set<std::string>{"real.wad", "fresh.wad"}));
}

TEST_F(FilesTest, LinksThatLeadNowhereWritableAreRefused) {
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    fs::create_symlink("pipe", "TOPIPE");
    fs::create_symlink("LOOP2", "LOOP1");
    fs::create_symlink("LOOP1", "LOOP2");
    WriteFile("victim.txt", "keep");
    WriteFile("plain.txt", "keep too");
    fs::create_symlink("plain.txt", "NOFOLLOW");
    // A link into /proc names a stream of a process, as /dev/stdout does: what it points at (here a
    // regular file open on a descriptor) is not to be replaced.
    int fd = open("victim.txt", O_WRONLY);
    ASSERT_GE(fd, 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(fd), "STREAM");
    const struct {
        const char *name;
        bool follow;
        int err;
        const char *message;
    } cases[] = {
        {"TOPIPE", true, EINVAL, "\"pipe\": is a FIFO, not a regular file"},
        {"LOOP1", true, ELOOP, "\"LOOP1\": Too many levels of symbolic links"},
        {"STREAM", true, EINVAL, "\"STREAM\": stands for an open stream, not a file"},
        {"NOFOLLOW", false, ELOOP, "\"NOFOLLOW\": is a symbolic link, which is not followed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AtomicFile af;
        errno = 0;
        EXPECT_FALSE(c.follow ? AtomicOpen(&af, c.name, "wb") : AtomicOpenNoFollow(&af, c.name, "wb"));
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(LastFileError(), c.message);
    }
    close(fd);
    EXPECT_EQ(ReadFile("victim.txt"), "keep");
    EXPECT_EQ(ReadFile("plain.txt"), "keep too");
    EXPECT_EQ(Names(), (std::set<std::string>{"pipe", "TOPIPE", "LOOP1", "LOOP2", "victim.txt", "plain.txt", "NOFOLLOW",
                                              "STREAM"}));
}

// Each step of the commit can fail; the fault hook makes the real call fail, so what is tested is the
// program's check of that call. Up to the rename the old file stays; a directory that cannot be synced
// after the rename is still reported.
TEST_F(FilesTest, CommitFailsAtEachStep) {
    const struct {
        const char *fault;
        int err;
        const char *message;
        const char *left; // what the target holds afterwards
    } cases[] = {
        {"fsync", EBADF, "\"OUT.WAD\": Bad file descriptor", "old"},
        {"close", EBADF, "\"OUT.WAD\": Bad file descriptor", "old"},
        {"rename", ENOENT, "\"OUT.WAD\": No such file or directory", "old"},
        {"dirsync", EBADF, "\"OUT.WAD\": its folder could not be synced: Bad file descriptor", "new"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        WriteFile("OUT.WAD", "old");
        EnvGuard env;
        env.Set("VOR_FAULT", c.fault);
        AtomicFile af;
        ASSERT_TRUE(AtomicOpen(&af, "OUT.WAD", "wb"));
        fputs("new", af.fp);
        errno = 0;
        EXPECT_FALSE(AtomicCommit(&af));
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(LastFileError(), c.message);
        EXPECT_EQ(ReadFile("OUT.WAD"), c.left);
        EXPECT_EQ(Names(), (std::set<std::string>{"OUT.WAD"}));
    }
}

TEST_F(FilesTest, ATargetThatBecameADirectoryFailsTheRename) {
    WriteFile("OUT.WAD", "old");
    AtomicFile af;
    ASSERT_TRUE(AtomicOpen(&af, "OUT.WAD", "wb"));
    fputs("new", af.fp);
    fs::remove("OUT.WAD");
    fs::create_directory("OUT.WAD");
    WriteFile("OUT.WAD/inside", "x");
    errno = 0;
    EXPECT_FALSE(AtomicCommit(&af));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(LastFileError(), "\"OUT.WAD\": Is a directory");
    EXPECT_EQ(Names(), (std::set<std::string>{"OUT.WAD"}));
    EXPECT_EQ(Names("OUT.WAD"), (std::set<std::string>{"inside"}));
}

TEST_F(FilesTest, NamesAtTheLengthLimits) {
    // The longest name a directory entry may have, and one more.
    std::string longest(NAME_MAX, 'N');
    AtomicFile af;
    ASSERT_TRUE(AtomicOpen(&af, longest.c_str(), "wb"));
    fputs("long", af.fp);
    ASSERT_TRUE(AtomicCommit(&af));
    EXPECT_EQ(ReadFile(longest), "long");
    std::string over = longest + "N";
    errno = 0;
    EXPECT_FALSE(AtomicOpen(&af, over.c_str(), "wb"));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(LastFileError(), "\"" + over + "\": File name too long");
    EXPECT_EQ(Names(), (std::set<std::string>{longest}));
    // The longest path the system takes, ending in a short name: its temporary file has a longer name but
    // must still be made, relative to the directory.
    std::string path;
    while (path.size() + 201 < PATH_MAX - 20)
        path += std::string(200, 'd') + "/";
    fs::create_directories(path);
    path += std::string(PATH_MAX - 1 - path.size(), 'f');
    ASSERT_EQ(path.size(), (size_t)PATH_MAX - 1);
    ASSERT_TRUE(AtomicOpen(&af, path.c_str(), "wb")) << LastFileError();
    fputs("deep", af.fp);
    ASSERT_TRUE(AtomicCommit(&af)) << LastFileError();
    EXPECT_EQ(ReadFile(path), "deep");
    EXPECT_EQ(Names(path.substr(0, path.rfind('/'))).size(), 1u);
}

TEST_F(FilesTest, ListingsGoStraightToAStream) {
    AtomicFile af;
    for (const char *name : {"-", "/dev/stdout"}) {
        ASSERT_TRUE(AtomicOpenStream(&af, name, "w"));
        EXPECT_EQ(af.fp, stdout);
        EXPECT_TRUE(AtomicCommit(&af));
    }
    EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1); // flushed, not closed
    // A FIFO with a reader gets the listing; one without is refused at once, not waited on.
    ASSERT_EQ(mkfifo("PIPE", 0644), 0);
    errno = 0;
    EXPECT_FALSE(AtomicOpenStream(&af, "pipe", "w"));
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(LastFileError(), "\"pipe\": is a FIFO that nothing reads from");
    int reader = open("PIPE", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(AtomicOpenStream(&af, "pipe", "w"));
    fputs("listing", af.fp);
    EXPECT_TRUE(AtomicCommit(&af));
    char buf[16] = {};
    EXPECT_EQ(read(reader, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "listing");
    close(reader);
    // A regular file is still replaced atomically.
    WriteFile("LIST.TXT", "old");
    ASSERT_TRUE(AtomicOpenStream(&af, "LIST.TXT", "w"));
    EXPECT_FALSE(af.direct);
    fputs("new", af.fp);
    EXPECT_EQ(ReadFile("LIST.TXT"), "old");
    ASSERT_TRUE(AtomicCommit(&af));
    EXPECT_EQ(ReadFile("LIST.TXT"), "new");
    EXPECT_EQ(Names(), (std::set<std::string>{"PIPE", "LIST.TXT"}));
}

TEST_F(FilesTest, TheOwnerAbortsUnlessCommitted) {
    WriteFile("KEEP.WAD", "precious");
    {
        AtomicOutput out;
        ASSERT_TRUE(out.Open("KEEP.WAD", "wb"));
        fputs("half", out.fp());
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"KEEP.WAD"}));
    try {
        AtomicOutput out;
        ASSERT_TRUE(out.Open("KEEP.WAD", "wb"));
        fputs("half", out.fp());
        throw std::runtime_error("fatal error in the middle");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"KEEP.WAD"}));
    EXPECT_EQ(ReadFile("KEEP.WAD"), "precious");
    {
        AtomicOutput out;
        ASSERT_TRUE(out.Open("KEEP.WAD", "wb"));
        fputs("whole", out.fp());
        EXPECT_TRUE(out.Commit());
    }
    EXPECT_EQ(ReadFile("KEEP.WAD"), "whole");
    // The fatal exit aborts every pending file; an owner that goes afterwards leaves alone a file opened
    // since, even one that got the same stream.
    {
        AtomicOutput early;
        ASSERT_TRUE(early.Open("EARLY.WAD", "wb"));
        AtomicAbortAll();
        AtomicFile later;
        ASSERT_TRUE(AtomicOpen(&later, "LATER.WAD", "wb"));
        fputs("later", later.fp);
        early.Abort();
        EXPECT_TRUE(AtomicCommit(&later));
    }
    EXPECT_EQ(ReadFile("LATER.WAD"), "later");
    EXPECT_EQ(Names(), (std::set<std::string>{"KEEP.WAD", "LATER.WAD"}));
}

TEST_F(FilesTest, TheLogIsAppendedToAndNeverThroughALink) {
    WriteFile("victim.txt", "keep");
    fs::create_symlink("victim.txt", "PLANTED.LOG");
    ASSERT_EQ(mkfifo("FIFO.LOG", 0644), 0);
    const struct {
        const char *name, *message;
    } refused[] = {
        {"PLANTED.LOG", "\"PLANTED.LOG\": is a symbolic link, which is not followed"},
        {"FIFO.LOG", "\"FIFO.LOG\": is a FIFO, not a regular file"}, // refused, not waited on
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenAppendNoFollow(c.name), nullptr);
        EXPECT_EQ(LastFileError(), c.message);
    }
    EXPECT_EQ(ReadFile("victim.txt"), "keep");
    mode_t old = umask(027);
    FILE *f = OpenAppendNoFollow("NEW.LOG");
    umask(old);
    ASSERT_NE(f, nullptr);
    fputs("one\n", f);
    fclose(f);
    f = OpenAppendNoFollow("new.log");
    ASSERT_NE(f, nullptr);
    fputs("two\n", f);
    fclose(f);
    EXPECT_EQ(ReadFile("NEW.LOG"), "one\ntwo\n");
    struct stat st;
    ASSERT_EQ(stat("NEW.LOG", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
