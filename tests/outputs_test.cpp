// Where the prompt's output files go when the name is not a plain file: listings to standard output, a
// link's target, never a device, a FIFO or one of the program's own streams. The debug log and the
// editor's snapshots never go through a link planted at their name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// Drives the real program through RunVor with typed prompt commands, then judges it by its exit
// status, its captured output and what is left on disk. SetUp puts the fixture WADs into a scratch
// directory before each test. The tests then use relative names, so they depend on that directory
// being the current one. Several compare the whole directory listing with the expected set, so a
// stray output or leftover temporary file fails them too.
struct Outputs : ::testing::Test {
    ScratchDir dir;
    void SetUp() override { ASSERT_TRUE(fixtures::WriteAll(dir.path.string())); }
};

// Blanks the WAD search variables and points the home directories at a missing path, so WADs or
// settings on the machine running the tests cannot change the result.
const std::string Env = "DOOMWADDIR= DOOMWADPATH= XDG_DATA_HOME=/nonexistent HOME=/nonexistent";

// Bare names of one directory level; a set, because directory_iterator promises no order.
std::set<std::string> Names(const std::string &d = ".") {
    std::set<std::string> s;
    for (const auto &e : fs::directory_iterator(d))
        s.insert(e.path().filename().string());
    return s;
}

const std::set<std::string> Fixtures = {"MAIN.WAD", "E1M1.WAD", "E4M1.WAD"};

TEST_F(Outputs, ListingsGoToStandardOutputByName) {
    // Standard output is a file here (the test reads it afterwards): /dev/stdout must not replace it. The
    // prompt takes its words in capitals; the names are matched ignoring case.
    const struct {
        std::string command, says, first;
    } cases[] = {
        {"master -", "Outputting master directory to \"-\".\n", "The Master Directory"},
        {"master /dev/stdout", "Outputting master directory to \"/DEV/STDOUT\".\n", "The Master Directory"},
        {"list MAIN.WAD -", "Outputting directory of \"MAIN.WAD\" to \"-\".\n", "WAD File Directory"},
        {"dump PLAYPAL /dev/stdout", "Outputting directory entry data to \"/DEV/STDOUT\".\n",
         "Contents of entry PLAYPAL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        RunResult r = RunVor("-w MAIN.WAD", c.command + "\nquit\n", Env);
        EXPECT_EQ(r.status, 0) << r.out;
        // Offsets into the captured output: the announcement, the listing's heading, its end line
        // and the farewell must come in that order. Had /dev/stdout been reopened and truncated,
        // the earlier text would be lost or overwritten.
        size_t says = r.out.find(c.says), first = r.out.find(c.first), end = r.out.find("\nEnd of file.\n"),
               bye = r.out.find("Goodbye...");
        ASSERT_NE(says, std::string::npos) << r.out;
        ASSERT_NE(first, std::string::npos) << r.out;
        ASSERT_NE(end, std::string::npos) << r.out;
        EXPECT_TRUE(says < first && first < end && end < bye) << r.out;
        // No file called "-" may appear either.
        EXPECT_EQ(Names(), Fixtures);
    }
}

TEST_F(Outputs, WadAndRawOutputsRefuseWhatIsNoFile) {
    // The name is in capitals because the prompt capitalises what is typed. Nothing reads this
    // FIFO, so a plain open for writing would block instead of failing.
    ASSERT_EQ(mkfifo("PIPE", 0644), 0);
    const struct {
        std::string command, message;
    } cases[] = {
        {"save PLAYPAL PIPE", "error opening output file \"PIPE\": \"PIPE\": is a FIFO, not a regular file"},
        {"xtract PLAYPAL /dev/stdout",
         "error opening output file \"/DEV/STDOUT\": \"/DEV/STDOUT\": stands for an open stream, not a file"},
        {"build PIPE", "unable to open file \"PIPE\": \"PIPE\": is a FIFO, not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // Typed at the prompt, the refusal is reported and the prompt goes on.
        RunResult r = RunVor("-w MAIN.WAD", c.command + "\nquit\n", Env);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("[" + c.message + "]\n"), std::string::npos) << r.out;
        // symlink_status examines the entry itself, so a regular file renamed over the FIFO would
        // show here.
        EXPECT_EQ(fs::symlink_status("PIPE").type(), fs::file_type::fifo);
        std::set<std::string> expected = Fixtures;
        expected.insert("PIPE");
        EXPECT_EQ(Names(), expected);
    }
}

TEST_F(Outputs, AnOutputLinkIsWrittenThroughAndKept) {
    fs::create_directory("keep");
    WriteFile("keep/Real.raw", "earlier");
    // The mixed-case target can only be reached through the link, since a typed name would be
    // capitalised.
    fs::create_symlink("keep/Real.raw", "LINK.RAW");
    RunResult r = RunVor("-w MAIN.WAD", "xtract PLAYPAL LINK.RAW\nquit\n", Env);
    ASSERT_EQ(r.status, 0) << r.out;
    // Replacing the name by a rename would leave a regular file here and the old bytes in the
    // target.
    EXPECT_TRUE(fs::is_symlink("LINK.RAW"));
    std::vector<uint8_t> playpal = fixtures::Playpal();
    EXPECT_EQ(ReadFile("keep/Real.raw"), std::string(playpal.begin(), playpal.end()));
    EXPECT_EQ(Names("keep"), (std::set<std::string>{"Real.raw"}));
}

TEST_F(Outputs, ThePlantedLogLinkIsRefused) {
    WriteFile("victim.txt", "keep");
    fs::create_symlink("victim.txt", "VOR.LOG");
    RunResult r = RunVor("-d -w MAIN.WAD", "quit\n", Env);
    EXPECT_EQ(r.status, 0) << r.out;
    // The expected text runs on into the WAD loading line, which shows that the program continues
    // without its log.
    EXPECT_NE(r.out.find("Warning: Could not open log file \"VOR.LOG\": \"VOR.LOG\": is a symbolic link, which "
                         "is not followed\nLoading main WAD file"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile("victim.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink("VOR.LOG"));
}

TEST_F(Outputs, ASnapshotNeverFollowsALink) {
    WriteFile("victim.png", "keep");
    fs::create_symlink("victim.png", "shot.png");
    WriteFile("script.txt", "wait 3\nsnap plain.png\nsnap shot.png\nkey Esc\n");
    RunResult r = RunVor("-w MAIN.WAD", "edit 1 2\nquit\n", Env + " VOR_VIDEO=headless VOR_EVENTS=script.txt");
    EXPECT_NE(r.out.find("Program Error: *** input script line 3: cannot write the snapshot \"shot.png\" ***"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile("victim.png"), "keep");
    EXPECT_TRUE(fs::is_symlink("shot.png"));
    // The eight-byte PNG signature holds no zero byte, so comparing with a C string covers it
    // whole.
    EXPECT_EQ(ReadFile("plain.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

} // namespace
