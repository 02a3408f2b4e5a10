// End to end: the real vor program handed hostile names and endless or odd inputs — entry and file names
// with terminal control sequences, entry names that are paths, /dev/zero, FIFOs, directories, over-long
// and NUL-holding lines — and file names mistyped at the prompt.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "fixtures.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Drives the built program as a child process, the way a user at a shell would, and judges it by
// exit status, printed text and the files it leaves. Each test prepares files in the fixture's
// directory, passes a whole prompt session to RunWithin as standard input, then searches the
// captured output with Has or ControlByte. Names lists a directory, so comparing two listings
// shows files that should not have appeared. These settings point the search variables at nothing,
// so WADs or settings of the machine's user cannot change a result.
const std::string CleanEnv = "DOOMWADDIR= DOOMWADPATH= XDG_DATA_HOME=/nonexistent HOME=/nonexistent";

// RunVor with a time limit: a run that hangs is killed (status 137) instead of hanging the test.
RunResult RunWithin(int seconds, const std::string &args, const std::string &input, const std::string &env = "") {
    // Input goes through a file rather than the command line, so it can hold NUL bytes, escape
    // sequences and megabytes of text without shell quoting.
    WriteFile(".vor_stdin", input);
    // setsid puts the run in a session of its own, without a controlling terminal, and -w makes it
    // wait and pass on the exit status. The caller's env comes after CleanEnv, so a variable named
    // in both takes the caller's value.
    std::string cmd = "setsid -w env SDL_AUDIODRIVER=dummy " + CleanEnv + " " + env + " timeout -s KILL " +
                      std::to_string(seconds) + " " + VOR_BINARY + " " + args + " < .vor_stdin > .vor_stdout 2>&1";
    RunResult r;
    int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code. Anything but a normal exit becomes -1,
    // which matches no status a test expects.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadFile(".vor_stdout");
    // Both helper files must be gone before returning, because tests compare Names() from before
    // and after a run and would count them as files the program made.
    std::remove(".vor_stdin");
    std::remove(".vor_stdout");
    return r;
}

bool Has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

// The first byte that could drive a terminal: a control byte other than the line end, or -1.
int ControlByte(const std::string &s) {
    // The unsigned type matters: with a signed char, bytes from 128 up would be negative and pass
    // for control bytes below 32. A tab does count as one here.
    for (unsigned char c : s)
        if ((c < 32 && c != '\n' && c != '\r') || c == 127)
            return c;
    return -1;
}

// Gives each test a working MAIN.WAD to start the program with and RAW.BIN as a harmless source
// for insert commands.
struct Hostile : ::testing::Test {
    ScratchDir dir;
    void SetUp() override {
        ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
        WriteFile("RAW.BIN", "raw data");
    }
    // Lists one level only. A subdirectory appears by name, and its contents need a call of their
    // own.
    std::set<std::string> Names(const std::string &d = ".") {
        std::set<std::string> s;
        for (const auto &e : fs::directory_iterator(d))
            s.insert(e.path().filename().string());
        return s;
    }
};

TEST_F(Hostile, NamesFromFilesArePrintedEscapedEverywhere) {
    // Entry names that set the window title, clear the screen and hide the text; a patch whose own file
    // name clears the screen, named in the configuration file.
    WadBuilder evil("PWAD");
    // The data sizes 1, 2 and 1 fix the offsets expected below: after the 12-byte WAD header the
    // entries start at 12, 13 and 15, so the last one begins and ends at x0000000f.
    evil.Add("\x1b]2;HI\x07", {1}).Add("\x1b[2J", {2, 3}).Add("\x1b[8m", {4});
    ASSERT_TRUE(evil.Write("E\x1b[2J.WAD"));
    WriteFile("VOR.INI", "pwad = E\x1b[2J.WAD\n");
    // One session prints the hostile names through several commands; m also writes them to
    // OUT.TXT, which is checked separately.
    RunResult r = RunWithin(60, "-d -w MAIN.WAD", "wads\nmaster\nl E\x1b[2J.WAD\nm OUT.TXT\nd \x1b[2J\nq\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ControlByte(r.out), -1) << r.out;
    // Column padding is counted on the escaped text: \x1B[2J takes 7 characters, so 3 spaces fill
    // a 10-character column.
    const std::vector<std::string> shown = {
        "Patch WAD file: E\\x1B[2J.WAD.\n",
        "Loading patch WAD file: E\\x1B[2J.WAD...\n",
        "   [Adding new entry \\x1B]2;HI\\x07]\n",
        "   [Adding new entry \\x1B[8m]\n",
        "E\\x1B[2J.WAD          PWAD  (Patch wad file for \\x1B]2;HI\\x07)\n",
        "\\x1B[2J" + std::string(3, ' ') + "E\\x1B[2J.WAD",
        "Wad File: E\\x1B[2J.WAD\n",
        "\\x1B[8m" + std::string(8, ' ') + "1  x0000000f  x0000000f\n",
        "Contents of entry \\x1B[2J (size = 2 bytes):\n",
    };
    for (const std::string &s : shown)
        EXPECT_TRUE(Has(r.out, s)) << s << "\n" << r.out;
    std::string listing = ReadFile("OUT.TXT");
    EXPECT_EQ(ControlByte(listing), -1);
    EXPECT_TRUE(Has(listing, "\\x1B]2;HI\\x07  E\\x1B[2J.WAD")) << listing;

    // A fatal error naming an entry of a broken patch: escaped on the screen and in the log.
    WadBuilder bad("PWAD");
    // The directory entry claims 1000 bytes from offset 12 although no data is added, so it
    // reaches far past the end of the file and reading the patch must fail.
    bad.AddEntry("\x1b[2J", 12, 1000);
    ASSERT_TRUE(bad.Write("BAD.WAD"));
    // Without this the second run would load the first patch again from the configuration file.
    fs::remove("VOR.INI");
    r = RunWithin(60, "-d -w MAIN.WAD", "read BAD.WAD\n");
    EXPECT_EQ(r.status, 5);
    const std::string fatal = "Program Error: *** \"BAD.WAD\": directory entry 0 (\\x1B[2J, offset 12, size 1000)";
    EXPECT_TRUE(Has(r.out, fatal)) << r.out;
    EXPECT_EQ(ControlByte(r.out), -1);
    std::string log = ReadFile("VOR.LOG");
    EXPECT_TRUE(Has(log, fatal)) << log;
    EXPECT_EQ(ControlByte(log), -1);
}

TEST_F(Hostile, InsertRefusesEntryNamesThatArePathsOrHoldControlBytes) {
    fs::create_directory("SUB");
    // A file of this name may already be there from something else; it must then neither fail the
    // test nor be deleted by it.
    const bool hadTmpFile = fs::exists("/tmp/HR.WAD");
    const char *names[] = {"SUB/", "/TMP/HR", "SUB\\X", "..\\UP", "\x01X", "A\x1b", "\x7f"};
    std::string input;
    for (const char *n : names)
        input += std::string("insert RAW.BIN ") + n + "\n";
    // Taken after SUB is created, so the only difference allowed later is GOOD.WAD.
    std::set<std::string> before = Names();
    RunResult r = RunWithin(60, "-w MAIN.WAD", input + "insert RAW.BIN GOOD\nq\n");
    EXPECT_EQ(r.status, 0) << r.out;
    size_t refused = 0;
    // Stepping at by one moves the search past the start of the match just found; otherwise it
    // would find the same one forever.
    for (size_t at = 0; (at = r.out.find("[Invalid object name.]\n", at)) != std::string::npos; at++)
        refused++;
    EXPECT_EQ(refused, std::size(names)) << r.out;
    // Nothing was written anywhere but GOOD.WAD, the one valid name.
    before.insert("GOOD.WAD");
    EXPECT_EQ(Names(), before);
    // An insert names its file after the entry, as GOOD gives GOOD.WAD, so "SUB/" taken as a path
    // would leave a file in here.
    EXPECT_TRUE(Names("SUB").empty());
    if (!hadTmpFile) {
        EXPECT_FALSE(fs::exists("/tmp/HR.WAD"));
        fs::remove("/tmp/HR.WAD");
    }
}

TEST_F(Hostile, EndlessAndNonRegularInputsEndWithAMessage) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a plain open would hang until the time limit.
    ASSERT_EQ(mkfifo("FIFO.WAD", 0600), 0);
    ASSERT_EQ(mkfifo("FIFO.RAW", 0600), 0);
    fs::create_directory("DIR.WAD");
    fs::create_directory("CFGDIR");
    WriteFile("LONG.TXT", "key Esc\n" + std::string(5000, 'w') + "\n");
    // The length is given because construction from a bare literal would stop at the NUL: 8 bytes
    // for the first line, 5 for "key q", the NUL, and 5 for the rest make 19.
    WriteFile("NUL.TXT", std::string("key Esc\nkey q\0junk\n", 19));
    WriteFile("LONG.INI", "zoom = 3\nmain = " + std::string(2000, 'A') + "\n");
    // Cut at the NUL this would be a valid "zoom = 3", so its case also requires that no zoom
    // factor is reported.
    WriteFile("NUL.INI", std::string("zoom = 3\0 9\n", 12));
    // status is the exit code: 5 for a fatal error, 0 when the prompt survives and q ends it.
    // message must appear in the output and absent must not.
    const struct {
        std::string args, input, env;
        int status;
        std::string message, absent;
    } cases[] = {
        {"-w MAIN.WAD", "e 1 1\n", "VOR_VIDEO=headless VOR_EVENTS=/dev/zero", 5,
         "Program Error: *** input script \"/dev/zero\" line 1: holds a NUL byte ***", ""},
        {"-w MAIN.WAD", "e 1 1\n", "VOR_VIDEO=headless VOR_EVENTS=LONG.TXT", 5,
         "Program Error: *** input script \"LONG.TXT\" line 2: longer than 4096 characters ***", ""},
        {"-w MAIN.WAD", "e 1 1\n", "VOR_VIDEO=headless VOR_EVENTS=NUL.TXT", 5,
         "Program Error: *** input script \"NUL.TXT\" line 2: holds a NUL byte ***", ""},
        {"-config /dev/zero -w MAIN.WAD", "q\n", "", 5,
         "Program Error: *** invalid line in /dev/zero (holds a NUL byte) ***", ""},
        {"-config CFGDIR -w MAIN.WAD", "q\n", "", 5,
         "Program Error: *** error opening configuration file \"CFGDIR\": \"CFGDIR\": Is a directory ***", ""},
        // Nothing of a line over the limit is applied.
        {"-config LONG.INI -w MAIN.WAD", "q\n", "", 5,
         "Initial zoom factor: 3.\n\nProgram Error: *** invalid line in LONG.INI (longer than 1023 "
         "characters) ***",
         "Main WAD file: AAA"},
        {"-config NUL.INI -w MAIN.WAD", "q\n", "", 5,
         "Program Error: *** invalid line in NUL.INI (holds a NUL byte) ***", "Initial zoom factor"},
        {"-w FIFO.WAD", "q\n", "", 5,
         "Program Error: *** error opening \"FIFO.WAD\": \"FIFO.WAD\": not a regular file ***", ""},
        {"-w DIR.WAD", "q\n", "", 5, "Program Error: *** error opening \"DIR.WAD\": \"DIR.WAD\": Is a directory ***",
         ""},
        {"-w MAIN.WAD -file FIFO.WAD", "q\n", "", 0,
         "Warning: patch WAD file \"FIFO.WAD\" cannot be read: \"FIFO.WAD\": not a regular file.  Ignored.\n", ""},
        {"-w MAIN.WAD", "r fifo.wad\nw\nq\n", "", 0,
         "Warning: patch WAD file \"FIFO.WAD\" cannot be read: \"FIFO.WAD\": not a regular file.  Ignored.\n"
         "\n[? for help]> \nMAIN.WAD              IWAD  (Main wad file)\n",
         ""},
        {"-w MAIN.WAD -file DIR.WAD", "q\n", "", 0,
         "Warning: patch WAD file \"DIR.WAD\" cannot be read: \"DIR.WAD\": Is a directory.  Ignored.\n",
         "doesn't exist"},
        {"-w MAIN.WAD", "i fifo.raw NEWPIC\nq\n", "", 0,
         "[error opening input file \"FIFO.RAW\": \"FIFO.RAW\": not a regular file]\n", ""},
        {"-w MAIN.WAD", "i dir.wad NEWPIC\nq\n", "", 0,
         "[error opening input file \"DIR.WAD\": \"DIR.WAD\": Is a directory]\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args + " / " + c.env);
        // A hang shows up as status 137, which differs from both 0 and 5.
        RunResult r = RunWithin(20, c.args, c.input, c.env);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(Has(r.out, c.message)) << r.out;
        // An empty string is found in every output, so without this test the cases with nothing to
        // exclude would fail.
        if (!c.absent.empty()) {
            EXPECT_FALSE(Has(r.out, c.absent)) << r.out;
        }
    }
    EXPECT_FALSE(fs::exists("NEWPIC.WAD"));
}

TEST_F(Hostile, OverLongOrNulHoldingPromptLinesDoNothing) {
    // 135 characters: cut at 119, the line would name another, existing file.
    const std::string name = std::string(105, 'A') + "_IMPORTANT_NOTES.TXT";
    // "x PLAYPAL " takes 10 of the 119 characters, which leaves 109 for the name: the 105 letters
    // and "_IMP".
    const std::string cut = name.substr(0, 109);
    WriteFile(cut, "keep me");
    const std::string limit = std::string(105, 'B') + ".TXT"; // the line is exactly 119 characters
    // The second line has an explicit length of 19 to carry its NUL; cut there, it would write a
    // file called OUT. The third ends in CR LF, and the CR must neither count towards the limit
    // nor join the file name.
    RunResult r = RunWithin(60, "-w MAIN.WAD",
                            "x PLAYPAL " + name + "\n" + std::string("x PLAYPAL OUT\0.TXT\n", 19) + "x PLAYPAL " +
                                limit + "\r\nq\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "\n[? for help]> \n[Line too long (more than 119 characters); nothing done.]\n"
                           "\n[? for help]> \n[Line holds a NUL byte; nothing done.]\n"
                           "\n[? for help]> \nSaving directory entry data to \"" +
                               limit + "\".\n"))
        << r.out;
    EXPECT_EQ(ReadFile(cut), "keep me");
    // The exact set rules out a file under the full long name or under OUT, and shows that the
    // line at the limit did run.
    EXPECT_EQ(Names(), (std::set<std::string>{"MAIN.WAD", "RAW.BIN", cut, limit}));
    std::vector<uint8_t> playpal = fixtures::Playpal();
    EXPECT_EQ(ReadFile(limit), std::string(playpal.begin(), playpal.end()));

    // A line that goes on for more than a megabyte is no command: the input ends there, as at its end.
    r = RunWithin(60, "-w MAIN.WAD", std::string(2 << 20, 'W') + "\nwads\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "\n[? for help]> \nGoodbye...\n")) << r.out.substr(0, 2000);
    // The wads command after the huge line would print this text, so its absence shows that
    // nothing further was read as a command.
    EXPECT_FALSE(Has(r.out, "(Main wad file)"));
}

TEST_F(Hostile, FileTyposAtThePromptAreReportedAndThePromptGoesOn) {
    // The system's own error text closes each message. The commands are typed partly in lower
    // case, but the expected messages carry the names in upper case.
    const std::string noent = "No such file or directory]\n";
    const struct {
        std::string command, message;
    } cases[] = {
        {"i /nonexistent.lmp foo", "[error opening input file \"/NONEXISTENT.LMP\": \"/NONEXISTENT.LMP\": " + noent},
        {"m /nonexistent_dir/out.txt",
         "[error opening output file \"/NONEXISTENT_DIR/OUT.TXT\": \"/NONEXISTENT_DIR/OUT.TXT\": " + noent},
        {"l MAIN.WAD NODIR/L.TXT", "[error opening output file \"NODIR/L.TXT\": \"NODIR/L.TXT\": " + noent},
        {"d PLAYPAL NODIR/D.TXT", "[error opening output file \"NODIR/D.TXT\": \"NODIR/D.TXT\": " + noent},
        {"s PLAYPAL NODIR/P.WAD", "[error opening output file \"NODIR/P.WAD\": \"NODIR/P.WAD\": " + noent},
        {"x PLAYPAL NODIR/P.RAW", "[error opening output file \"NODIR/P.RAW\": \"NODIR/P.RAW\": " + noent},
        {"b NODIR/B.WAD", "[unable to open file \"NODIR/B.WAD\": \"NODIR/B.WAD\": " + noent},
    };
    // All the mistyped commands go into one run, so each must also leave the prompt able to take
    // the next.
    std::string input;
    for (const auto &c : cases)
        input += c.command + "\n";
    RunResult r = RunWithin(60, "-w MAIN.WAD", input + "wads\nq\n");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const auto &c : cases)
        EXPECT_TRUE(Has(r.out, c.message)) << c.command << "\n" << r.out;
    // The table lists MAIN.WAD alone and the prompt follows at once, so no failed command left
    // another WAD open.
    EXPECT_TRUE(
        Has(r.out, "[? for help]> \nMAIN.WAD              IWAD  (Main wad file)\n\n[? for help]> \nGoodbye...\n"));

    // A disk that refuses every new file: each command says why, and every earlier file stays.
    WriteFile("OUT.WAD", "EARLIER");
    WriteFile("NEWPIC.WAD", "EARLIER");
    // The listing includes the two earlier files, so the comparison after the run catches a lost
    // file as well as a leftover partial one.
    std::set<std::string> before = Names();
    r = RunWithin(60, "-w MAIN.WAD", "save PLAYPAL OUT.WAD\ninsert RAW.BIN NEWPIC\nbuild OUT.WAD\nq\n",
                  "VOR_FAULT=create");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char *m : {"[error opening output file \"OUT.WAD\": \"OUT.WAD\": No space left on device]\n",
                          "[error opening output file \"NEWPIC.WAD\": \"NEWPIC.WAD\": No space left on device]\n",
                          "[unable to open file \"OUT.WAD\": \"OUT.WAD\": No space left on device]\n"})
        EXPECT_TRUE(Has(r.out, m)) << m << "\n" << r.out;
    EXPECT_EQ(Names(), before);
    // An unchanged listing is not enough: a file emptied or overwritten before the failure would
    // keep its name, so the contents are compared too.
    EXPECT_EQ(ReadFile("OUT.WAD"), "EARLIER");
    EXPECT_EQ(ReadFile("NEWPIC.WAD"), "EARLIER");
}

} // namespace
