// End to end: the real vor program at its prompt, with commands on standard input, against small generated
// WADs and freedoom1.wad. Outputs and written files are compared byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <regex>
#include <set>

#include "fixtures.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

const std::string Prompt = "\n[? for help]> \n";
const std::string NoConfig = "Warning: Configuration file not found (VOR.INI)\n";
// Keeps the main WAD search away from whatever the machine running the tests has in its own directories.
const std::string CleanEnv = "DOOMWADDIR= DOOMWADPATH= XDG_DATA_HOME=/nonexistent HOME=/nonexistent";

std::string Expected(const std::string &name) {
    std::string path = std::string(VOR_SOURCE_DIR) + "/tests/expected/" + name;
    EXPECT_TRUE(fs::exists(path)) << path;
    return ReadFile(path);
}

std::string Banner() { return Expected("banner.txt"); }

// The output from the first prompt on.
std::string Session(const std::string &out) {
    size_t at = out.find("\n[? for help]> ");
    return at == std::string::npos ? "" : out.substr(at);
}

// The transcript of a session: each command's prompt and answer, then quit.
std::string Transcript(const std::vector<std::string> &answers) {
    std::string s;
    for (const std::string &a : answers)
        s += Prompt + a;
    return s + Prompt + "Goodbye...\n";
}

std::string Bytes(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

std::string Le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = (char)((uint32_t)v >> (8 * i));
    return s;
}

std::string Name8(const std::string &n) {
    std::string s = n.substr(0, 8);
    s.resize(8, '\0');
    return s;
}

std::string OneEntryPatch(const std::string &name, const std::string &data) {
    return "PWAD" + Le32(1) + Le32(12) + Le32(28) + Le32((int32_t)data.size()) + Name8(name) + data;
}

std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// A WAD file read independently of the program, for the expected listings and files.
struct Wad {
    std::string bytes;
    struct Entry {
        int32_t start, size;
        std::string name;
    };
    std::vector<Entry> dir;
    static int32_t Get32(const std::string &b, size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= (uint32_t)(uint8_t)b[at + i] << (8 * i);
        return (int32_t)v;
    }
    explicit Wad(const std::string &path) : bytes(ReadFile(path)) {
        int32_t n = Get32(bytes, 4), at = Get32(bytes, 8);
        for (int32_t i = 0; i < n; i++) {
            size_t e = (size_t)at + 16 * (size_t)i;
            std::string name = bytes.substr(e + 8, 8);
            name = name.substr(0, name.find('\0'));
            dir.push_back({Get32(bytes, e), Get32(bytes, e + 4), name});
        }
    }
    std::string Data(const Entry &e) const { return bytes.substr((size_t)e.start, (size_t)e.size); }
    const Entry &First(const std::string &name) const {
        for (const Entry &e : dir)
            if (e.name == name)
                return e;
        static Entry none{0, 0, ""};
        ADD_FAILURE() << name << " not in the WAD";
        return none;
    }
};

struct PromptTest : ::testing::Test {
    ScratchDir dir;
    void SetUp() override {
        ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
        ASSERT_TRUE(fixtures::LevelPatch().Write("E1M1.WAD"));
        ASSERT_TRUE(fixtures::NewLevelPatch().Write("E4M1.WAD"));
    }
    std::set<std::string> Names() {
        std::set<std::string> s;
        for (const auto &e : fs::directory_iterator(dir.path))
            s.insert(e.path().filename().string());
        return s;
    }
};

TEST_F(PromptTest, StartUpTranscriptAndQuit) {
    RunResult r = RunVor("-w main.wad -file e1m1.wad", "quit\n", CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner() + NoConfig + "Main WAD file: main.wad.\n" + "Patch WAD file: e1m1.wad.\n" +
                         "\nLoading main WAD file: main.wad...\n" + "Loading patch WAD file: E1M1.WAD...\n" +
                         "   [Updating level E1M1]\n" + Prompt + "Goodbye...\n");
    // The end of the input ends the program as quit does.
    r = RunVor("-w MAIN.WAD", "wads", CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Session(r.out), Transcript({"MAIN.WAD              IWAD  (Main wad file)\n"}));
}

TEST_F(PromptTest, HelpAndArgumentMessages) {
    WriteFile("RAW.BIN", "raw");
    const std::vector<std::pair<std::string, std::string>> table = {
        {"?", Expected("help.txt")},
        {"", "[Please enter a command or ? for help.]\n"},
        {"     ", "[Please enter a command or ? for help.]\n"},
        {"F", "[Unknown command \"F\"!]\n"},
        {"assemble", "[Unknown command \"ASSEMBLE\"!]\n"},
        {"w\tx", "[Unknown command \"W\\x09X\"!]\n"}, // a word, shown with its tab escaped
        {"  wads   extra words", "MAIN.WAD              IWAD  (Main wad file)\n"
                                 "E1M1.WAD              PWAD  (Patch wad file for episode 1 level 1)\n"},
        {"edit 5", "[Invalid game episode number (5).]\n"},
        {"edit 0 1", "[Invalid game episode number (0).]\n"},
        {"e x", "[Invalid game episode number (X).]\n"},
        {"e 4 2", "[Invalid game level number (2).]\n"},
        {"c 1 0", "[Invalid game level number (0).]\n"},
        {"c 2 10", "[Invalid game level number (10).]\n"},
        {"c 2 99999999999999999999", "[Invalid game level number (99999999999999999999).]\n"},
        {"b", "[Wad file name argument missing.]\n"},
        {"build main.wad", "[File \"MAIN.WAD\" is opened and cannot be overwritten.]\n"},
        {"b ./E1M1.WAD", "[File \"./E1M1.WAD\" is opened and cannot be overwritten.]\n"},
        {"g GRP.WAD", "[You need at least two open wad files if you want to group them.]\n"},
        {"g", "[You need at least two open wad files if you want to group them.]\n"},
        {"l", "[Wad file name argument missing.]\n"},
        {"l NOPE.WAD", "[Wad file \"NOPE.WAD\" is not open.]\n"},
        {"l main.wad e1m1.wad", "[File \"E1M1.WAD\" is opened and cannot be overwritten.]\n"},
        {"m main.wad", "[File \"MAIN.WAD\" is opened and cannot be overwritten.]\n"},
        {"d", "[Object name argument missing.]\n"},
        {"d things main.wad", "[File \"MAIN.WAD\" is opened and cannot be overwritten.]\n"},
        {"r", "[Wad file name argument missing.]\n"},
        {"s", "[Object name argument missing.]\n"},
        {"s ABCDEFGHI X.WAD", "[Invalid object name.]\n"},
        {"s A.B X.WAD", "[Invalid object name.]\n"},
        {"s THINGS", "[Wad file name argument missing.]\n"},
        {"s things e1m1.wad", "[This Wad file is already in use.  You may not overwrite it.]\n"},
        {"i", "[Raw file name argument missing.]\n"},
        {"i RAW.BIN", "[Object name argument missing.]\n"},
        {"i RAW.BIN A.B", "[Invalid object name.]\n"},
        {"i raw.bin e1m1", "[This Wad file is already in use (E1M1.WAD).  You may not overwrite it.]\n"},
        {"x", "[Object name argument missing.]\n"},
        {"extract TOOLONGNAME R.BIN", "[Invalid object name.]\n"},
        {"xtract THINGS", "[Raw file name argument missing.]\n"},
        {"x THINGS main.wad", "[You may not overwrite an opened Wad file with raw data.]\n"},
        {"s NOSUCH NEW.WAD", "[Entry not in master directory]\n"},
        {"x NOSUCH NEW.BIN", "[Entry not in master directory]\n"},
    };
    std::string input, answers;
    std::vector<std::string> expected;
    for (const auto &row : table) {
        input += row.first + "\n";
        expected.push_back(row.second);
    }
    std::string main_before = ReadFile("MAIN.WAD"), patch_before = ReadFile("E1M1.WAD");
    RunResult r = RunVor("-w MAIN.WAD -file E1M1.WAD", input + "q\n", CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Session(r.out), Transcript(expected));
    // Refused commands write nothing: the open WADs are intact and no file was added.
    EXPECT_EQ(ReadFile("MAIN.WAD"), main_before);
    EXPECT_EQ(ReadFile("E1M1.WAD"), patch_before);
    EXPECT_EQ(Names(), (std::set<std::string>{"MAIN.WAD", "E1M1.WAD", "E4M1.WAD", "RAW.BIN"}));
}

TEST_F(PromptTest, WadsAndReadName) {
    WadBuilder pic("PWAD");
    pic.Add("MYPIC", fixtures::Picture(4, 4, 1));
    ASSERT_TRUE(pic.Write("MyPatch.wad"));
    RunResult r = RunVor("-w MAIN.WAD -file E1M1.WAD", "read mypatch.wad\nwads\nread NOSUCH.WAD\nR MYPATCH.WAD\nw\nq\n",
                         CleanEnv);
    EXPECT_EQ(r.status, 0);
    const std::string wads = "MAIN.WAD              IWAD  (Main wad file)\n"
                             "E1M1.WAD              PWAD  (Patch wad file for episode 1 level 1)\n"
                             "MYPATCH.WAD           PWAD  (Patch wad file for MYPIC)\n";
    EXPECT_EQ(Session(r.out),
              Transcript({"Loading patch WAD file: MYPATCH.WAD...\n   [Adding new entry MYPIC]\n", wads,
                          "Warning: patch WAD file \"NOSUCH.WAD\" doesn't exist.  Ignored.\n",
                          "Loading patch WAD file: MYPATCH.WAD...\n   [Updating entry MYPIC]\n", wads}));
}

TEST_F(PromptTest, GroupWritesThePatchEntriesInMasterOrder) {
    RunResult r = RunVor("-w MAIN.WAD -file E1M1.WAD E4M1.WAD", "group grp.wad\nq\n", CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Session(r.out).rfind(Prompt + "Building a compound Patch Wad file \"GRP.WAD\".\n", 0), 0u);
    // PLAYPAL leads the master directory and comes from E4M1.WAD; then the replaced E1M1, then what
    // E4M1.WAD added at the end. Nothing that still comes from the main WAD.
    WadBuilder want("PWAD");
    want.Add("PLAYPAL", fixtures::Playpal(1));
    fixtures::Room(1024, 1024, 32, 160).AddTo(want, "E1M1");
    fixtures::Room(-512, -512, 0, 96).AddTo(want, "E4M1");
    want.Add("MYPIC", fixtures::Picture(8, 8, 200));
    EXPECT_EQ(ReadFile("GRP.WAD"), Bytes(want.Bytes()));
}

TEST_F(PromptTest, EntryTransfer) {
    WriteFile("raw.bin", std::string("\x01\x02\x03\x00\xff", 5));
    WriteFile("EMPTY.BIN", "");
    RunResult r = RunVor("-w MAIN.WAD -file E1M1.WAD",
                         "save things t.wad\ninsert RAW.BIN MYPIC\ni empty.bin nothing\nxtract E1M1 RAW2.BIN\n"
                         "x linedefs lines.lmp\nq\n",
                         CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Session(r.out), Transcript({"Saving directory entry data to \"T.WAD\".\n",
                                          "Including new object MYPIC in \"MYPIC.WAD\".\n",
                                          "Including new object NOTHING in \"NOTHING.WAD\".\n",
                                          "Saving directory entry data to \"RAW2.BIN\".\n",
                                          "Saving directory entry data to \"LINES.LMP\".\n"}));
    // THINGS and LINEDEFS of E1M1 come from the patch now.
    Wad patch("E1M1.WAD");
    EXPECT_EQ(ReadFile("T.WAD"), OneEntryPatch("THINGS", patch.Data(patch.First("THINGS"))));
    EXPECT_EQ(ReadFile("MYPIC.WAD"), OneEntryPatch("MYPIC", std::string("\x01\x02\x03\x00\xff", 5)));
    EXPECT_EQ(ReadFile("NOTHING.WAD"), OneEntryPatch("NOTHING", ""));
    EXPECT_EQ(ReadFile("NOTHING.WAD").size(), 28u);
    EXPECT_EQ(ReadFile("RAW2.BIN"), "");
    EXPECT_TRUE(fs::exists("RAW2.BIN"));
    EXPECT_EQ(ReadFile("LINES.LMP"), patch.Data(patch.First("LINEDEFS")));
}

TEST_F(PromptTest, MissingEntryLeavesExistingFilesAlone) {
    WriteFile("NOTES.TXT", "my notes");
    WriteFile("OLD.WAD", "old wad");
    WriteFile("DUMP.TXT", "my dump");
    RunResult r =
        RunVor("-w MAIN.WAD", "xtract NOSUCH NOTES.TXT\nsave NOSUCH OLD.WAD\ndump NOSUCH DUMP.TXT\nq\n", CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Session(r.out),
              Transcript({"[Entry not in master directory]\n", "[Entry not in master directory]\n",
                          "Outputting directory entry data to \"DUMP.TXT\".\n[Entry not in master directory]\n"}));
    EXPECT_EQ(ReadFile("NOTES.TXT"), "my notes");
    EXPECT_EQ(ReadFile("OLD.WAD"), "old wad");
    EXPECT_EQ(ReadFile("DUMP.TXT"), "my dump");
    EXPECT_EQ(Names(), (std::set<std::string>{"MAIN.WAD", "E1M1.WAD", "E4M1.WAD", "NOTES.TXT", "OLD.WAD", "DUMP.TXT"}));
}

TEST_F(PromptTest, OutputFileOfAnyCaseIsReplacedNotDoubled) {
    WriteFile("out.txt", "stale");
    WriteFile("t.wad", "stale");
    RunResult r = RunVor("-w MAIN.WAD", "master OUT.TXT\nsave PNAMES T.WAD\nq\n", CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"MAIN.WAD", "E1M1.WAD", "E4M1.WAD", "out.txt", "t.wad"}));
    EXPECT_EQ(ReadFile("out.txt").rfind(Banner() + "The Master Directory\n", 0), 0u);
    Wad main("MAIN.WAD");
    EXPECT_EQ(ReadFile("t.wad"), OneEntryPatch("PNAMES", main.Data(main.First("PNAMES"))));
}

TEST_F(PromptTest, Assemble) {
    RunResult r = RunVor("-w MAIN.WAD", "a\nq\n", CleanEnv + " VOR_VIDEO=headless");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Session(r.out), Transcript({"\n\nProcessing hidden quake files in HERETIC.EXE" + std::string(25, '.') +
                                          "\n... Yea right... that would be nice, wouldn't it?\n\n\n"}));
}

TEST_F(PromptTest, EditChecksPassOnToTheEditor) {
    // Accepted numbers reach the editor, which answers for a level that no open file holds.
    RunResult r = RunVor("-w MAIN.WAD", "e 4 1\nc 4 2\nq\n", CleanEnv + " VOR_VIDEO=headless");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Session(r.out), Transcript({"Reading wall texture names\nReading floor/ceiling texture "
                                          "names\nSwitching to graphics mode...\n"
                                          "[Level E4M1 is not in the open WAD files.]\n",
                                          "[Invalid game level number (2).]\n"}));
}

TEST_F(PromptTest, UsageEndsWithStatusZero) {
    for (const char *arg : {"-?", "-HELP", "-h"}) {
        SCOPED_TRACE(arg);
        RunResult r = RunVor(std::string("-d ") + arg + " -w", "q\n", CleanEnv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, Banner() + NoConfig + "Debug mode ON.\n" + Expected("usage.txt"));
    }
}

TEST_F(PromptTest, GnuHelpAndVersionEndWithStatusZero) {
    struct Case {
        const char *args, *out;
    } cases[] = {
        {"--version", "VOR V-1.0b, Heretic Map Editor\n"},
        {"-w MAIN.WAD --version -d", "VOR V-1.0b, Heretic Map Editor\n"},
        {"--help", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = RunVor(c.args, "q\n", CleanEnv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  c.out ? std::string(c.out)
                        : Expected("usage.txt") + "   --help    Shows this text.\n   --version Shows the version.\n");
    }
    // Nothing else of the command line is read: no log is opened for -d.
    EXPECT_FALSE(fs::exists("VOR.LOG"));
}

TEST_F(PromptTest, ConfigurationFileIsLookedForHereThenInTheUserConfigFolder) {
    fs::create_directories("xdg/vor");
    fs::create_directories("home/.config/vor");
    WriteFile("xdg/vor/VOR.INI", "zoom = 5\n");
    WriteFile("home/.config/vor/VOR.INI", "zoom = 6\n");
    const std::string here = fs::current_path().string();
    const std::string xdg = " XDG_CONFIG_HOME=" + here + "/xdg HOME=" + here + "/home";
    const std::string homeonly = " XDG_CONFIG_HOME= HOME=" + here + "/home";
    auto start = [](const RunResult &r) { return r.out.substr(0, r.out.find("\nLoading")); };
    RunResult r = RunVor("-w MAIN.WAD", "q\n", CleanEnv + xdg);
    EXPECT_EQ(start(r), Banner() + "Initial zoom factor: 5.\nMain WAD file: MAIN.WAD.\n");
    r = RunVor("-w MAIN.WAD", "q\n", CleanEnv + homeonly);
    EXPECT_EQ(start(r), Banner() + "Initial zoom factor: 6.\nMain WAD file: MAIN.WAD.\n");
    // A bad line names the file where it was found.
    WriteFile("xdg/vor/VOR.INI", "nosuch = 1\n");
    r = RunVor("-w MAIN.WAD", "q\n", CleanEnv + xdg);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("Invalid option in " + here + "/xdg/vor/VOR.INI: \"nosuch\""), std::string::npos) << r.out;
    // The current folder comes first; -config names the one file read, and its absence is warned of.
    WriteFile("vor.ini", "zoom = 4\n");
    r = RunVor("-w MAIN.WAD", "q\n", CleanEnv + xdg);
    EXPECT_EQ(start(r), Banner() + "Initial zoom factor: 4.\nMain WAD file: MAIN.WAD.\n");
    r = RunVor("-config other.ini -w MAIN.WAD", "q\n", CleanEnv + xdg);
    EXPECT_EQ(start(r), Banner() + "Warning: Configuration file not found (other.ini)\nConfig file: "
                                   "other.ini.\nMain WAD file: MAIN.WAD.\n");
}

TEST_F(PromptTest, ConfigurationFileChoice) {
    WriteFile("first.ini", "zoom = 3\n");
    WriteFile("vor.ini", "zoom = 4\n");
    // The first -config decides which file is read; both are still announced by the command line.
    RunResult r = RunVor("-config FIRST.INI -config none.ini -w MAIN.WAD", "q\n", CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("\nLoading")),
              Banner() + "Initial zoom factor: 3.\nConfig file: FIRST.INI.\nConfig file: none.ini.\nMain WAD "
                         "file: MAIN.WAD.\n");
    // -config as the last argument is not taken by the first look: the default file is read, then the
    // command line stops at it.
    r = RunVor("-w MAIN.WAD -config", "q\n", CleanEnv);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, Banner() + "Initial zoom factor: 4.\nMain WAD file: MAIN.WAD.\n" +
                         "\nProgram Error: *** missing argument after \"-config\" ***\n");
}

TEST_F(PromptTest, DebugLog) {
    RunResult r = RunVor("-d -w MAIN.WAD", "q\n", CleanEnv);
    EXPECT_EQ(r.status, 0);
    std::string log = ReadFile("VOR.LOG");
    const std::string stamp = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";
    EXPECT_TRUE(std::regex_match(log, std::regex(stamp + ": Welcome to VOR!\n" + stamp + ": The end!\n\n\n"))) << log;
    // A fatal error goes to the log too, without a stamp, after what was there.
    WriteFile("JUNK.WAD", "JUNKJUNKJUNKJUNK");
    r = RunVor("-debug -w MAIN.WAD", "read JUNK.WAD\n", CleanEnv);
    EXPECT_EQ(r.status, 5);
    std::string log2 = ReadFile("VOR.LOG");
    EXPECT_EQ(log2.substr(0, log.size()), log);
    EXPECT_TRUE(std::regex_match(
        log2.substr(log.size()),
        std::regex(stamp + ": Welcome to VOR!\n\nProgram Error: \\*\\*\\* \"JUNK.WAD\" is not a valid WAD "
                           "file \\*\\*\\*\n")))
        << log2;
}

TEST_F(PromptTest, UnwritableLogIsOnlyAWarning) {
    fs::create_directory("VOR.LOG");
    RunResult r = RunVor("-d -w MAIN.WAD", "q\n", CleanEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner() + NoConfig + "Debug mode ON.\nMain WAD file: MAIN.WAD.\n" +
                         "Warning: Could not open log file \"VOR.LOG\": \"VOR.LOG\": Is a directory" +
                         "\nLoading main WAD file: MAIN.WAD...\n" + Prompt + "Goodbye...\n");
}

TEST_F(PromptTest, FatalErrorsEndWithStatusFive) {
    WriteFile("JUNK.WAD", "JUNKJUNKJUNKJUNK");
    WadBuilder big("IWAD");
    big.Add("PLAYPAL", fixtures::Playpal(1));
    std::vector<uint8_t> beyond = big.Bytes();
    WadBuilder::Set32(beyond, 4, 1000); // 1000 entries cannot fit in what follows the directory offset
    WriteFile("BEYOND.WAD", Bytes(beyond));
    const struct {
        std::string args, input, message;
    } cases[] = {
        {"-w", "", "missing argument after \"-w\""},
        {"--debug", "", "invalid argument: \"--debug\""},
        {"-d +?", "", "invalid argument: \"+?\""},
        {"MAIN.WAD", "", "options must start with '-' or '+'"},
        {"-w NOPE.WAD", "", "error opening \"NOPE.WAD\": \"NOPE.WAD\": No such file or directory"},
        {"-w E1M1.WAD", "", "\"E1M1.WAD\" is not the main WAD file"},
        {"-w MAIN.WAD -pw MAIN.WAD", "", "\"MAIN.WAD\" is not a patch WAD file"},
        {"-w JUNK.WAD", "", "\"JUNK.WAD\" is not a valid WAD file"},
        {"-w MAIN.WAD", "read JUNK.WAD\n", "\"JUNK.WAD\" is not a valid WAD file"},
        {"-w BEYOND.WAD", "",
         "\"BEYOND.WAD\": the directory (1000 entries at offset 780) goes beyond the end of the file (796 "
         "bytes)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args + " / " + c.input);
        RunResult r = RunVor(c.args, c.input, CleanEnv);
        EXPECT_EQ(r.status, 5);
        std::string tail = "\nProgram Error: *** " + c.message + " ***\n";
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    }
}

// Runs vor under a file size limit, which makes every write beyond it fail as on a full disk. Standard
// output goes through a pipe to cat, outside the limit, followed by the exit status.
RunResult RunVorLimited(int blocks, const std::string &args, const std::string &input) {
    WriteFile(".vor_stdin", input);
    std::string out = fs::temp_directory_path().string() + "/vor_limited_" + std::to_string(getpid()) + ".txt";
    std::string cmd = "setsid -w sh -c '{ (trap \"\" XFSZ; ulimit -f " + std::to_string(blocks) + "; exec env " +
                      CleanEnv + " " + VOR_BINARY + " " + args + " < .vor_stdin 2>&1); echo \"status=$?\"; } | cat > " +
                      out + "'";
    RunResult r;
    std::system(cmd.c_str());
    std::string all = ReadFile(out);
    std::remove(out.c_str());
    std::remove(".vor_stdin");
    size_t at = all.rfind("status=");
    if (at != std::string::npos) {
        r.status = atoi(all.c_str() + at + 7);
        r.out = all.substr(0, at);
    }
    return r;
}

TEST_F(PromptTest, FailedWriteKeepsTheEarlierFile) {
    WriteFile("NEW.WAD", "earlier build");
    WriteFile("DUMP.TXT", "earlier dump");
    // 8 blocks is 4 or 8 KB depending on the shell; the outputs below are far bigger.
    RunResult r = RunVorLimited(8, "-w MAIN.WAD", "build NEW.WAD\n");
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("\nProgram Error: *** error writing to file: \"NEW.WAD\": File too large ***\n"),
              std::string::npos)
        << r.out;
    r = RunVorLimited(8, "-w MAIN.WAD", "dump PLAYPAL DUMP.TXT\n");
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("\nProgram Error: *** error writing to file \"DUMP.TXT\": \"DUMP.TXT\": File too large "
                         "***\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile("NEW.WAD"), "earlier build");
    EXPECT_EQ(ReadFile("DUMP.TXT"), "earlier dump");
    EXPECT_EQ(Names(), (std::set<std::string>{"MAIN.WAD", "E1M1.WAD", "E4M1.WAD", "NEW.WAD", "DUMP.TXT"}));
}

// Reads what the program writes to the terminal until text appears (true) or it stops writing for five
// seconds or ends (false).
bool ReadUntil(int master, std::string &seen, const std::string &text) {
    while (seen.find(text) == std::string::npos) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        seen.append(buf, (size_t)n);
    }
    return true;
}

// The pause is printed before the key read turns echo off; a key typed in between would be echoed by the
// terminal itself, so the test waits for the switch as a person's reaction time always does.
bool WaitForNoEcho(const char *slave) {
    int fd = open(slave, O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    bool off = false;
    for (int i = 0; i < 500 && !off; i++) {
        struct termios t;
        off = tcgetattr(fd, &t) == 0 && !(t.c_lflag & ECHO);
        if (!off)
            usleep(10000);
    }
    close(fd);
    return off;
}

TEST_F(PromptTest, PauseReadsOneKeyFromTheTerminalWithoutEcho) {
    // The commands come from a file; the terminal only answers the listing's pause. Q ends the listing
    // after its first screenful, and the next command is still the file's.
    WriteFile("cmds.txt", "master\nwads\nquit\n");
    int master = -1;
    char slave[256] = "";
    pid_t pid = forkpty(&master, slave, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int in = open("cmds.txt", O_RDONLY);
        dup2(in, 0);
        execl(VOR_BINARY, VOR_BINARY, "-w", "MAIN.WAD", (char *)nullptr);
        _exit(127);
    }
    std::string seen;
    const std::string pause = "[Q to abort, any other key to continue]";
    bool paused = ReadUntil(master, seen, pause) && WaitForNoEcho(slave);
    if (paused) {
        EXPECT_EQ(write(master, "q", 1), 1);
    }
    bool ended = ReadUntil(master, seen, "Goodbye...");
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(paused) << seen;
    ASSERT_TRUE(ended) << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The terminal turns each line end into CR LF. No echo of the key between the pause and its erasure,
    // and nothing of the listing after it.
    EXPECT_NE(seen.find(pause + "\r" + std::string(39, ' ') + "\r\r\n[? for help]> \r\n" +
                        "MAIN.WAD              IWAD  (Main wad file)\r\n"),
              std::string::npos)
        << seen;
    size_t first = seen.find("NAME____");
    ASSERT_NE(first, std::string::npos);
    std::string listing = seen.substr(first, seen.find(pause) - first);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 21); // the title line and 20 entries
}

// The prompt in a terminal: the real program on a pseudo-terminal, sent what the keys send. Each string
// is typed at the next prompt; returns what the terminal showed, or "" when a prompt or the end did not
// come.
std::string TypeAtPrompts(const std::vector<std::string> &lines, int *status) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return "";
    if (pid == 0) {
        setenv("TERM", "vt100", 1);
        setenv("XDG_STATE_HOME", (fs::current_path() / "state").c_str(), 1);
        setenv("HOME", "/nonexistent", 1);
        setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
        execl(VOR_BINARY, VOR_BINARY, "-w", "MAIN.WAD", (char *)nullptr);
        _exit(127);
    }
    std::string seen;
    bool ok = true;
    for (const std::string &l : lines) {
        std::string rest;
        ok = ok && ReadUntil(master, rest, "[? for help]> ");
        seen += rest;
        if (ok)
            ok = write(master, l.data(), l.size()) == (ssize_t)l.size();
    }
    std::string tail;
    ok = ok && ReadUntil(master, tail, "Goodbye...");
    seen += tail;
    waitpid(pid, status, 0);
    close(master);
    return ok ? seen : "";
}

size_t Count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

TEST_F(PromptTest, LineEditingInATerminal) {
    const std::string wadsLine = "MAIN.WAD              IWAD  (Main wad file)";
    const std::string patchLine = "E1M1.WAD              PWAD  (Patch wad file for episode 1 level 1)";
    int status = 0;
    // Tab completes a command name and a file name; Up brings back the line before; Ctrl-U clears the
    // line, Ctrl-A and Ctrl-E go to its start and end, Ctrl-K cuts from the cursor (Right is the arrow).
    std::string seen = TypeAtPrompts(
        {"wa\t\r", "\x1b[A\r", "r E1\t\r", "w\r", "junk\x15uit\x01q\x05 zzz\x01\x1b[C\x1b[C\x1b[C\x1b[C\x0b\r"},
        &status);
    ASSERT_FALSE(seen.empty()) << "the session did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Count(seen, wadsLine), 3u) << seen;
    EXPECT_EQ(Count(seen, patchLine), 1u) << seen;
    EXPECT_EQ(seen.find("Unknown command"), std::string::npos) << seen;
    // The lines are kept for the next run: Up there gives the last one, quit.
    std::string history = ReadFile("state/vor/history");
    EXPECT_NE(history.find("quit"), std::string::npos) << history;
    seen = TypeAtPrompts({"\x1b[A\r"}, &status);
    ASSERT_FALSE(seen.empty()) << "Up did not bring back quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PromptTest, InterruptAtThePauseRestoresTheTerminal) {
    int master = -1;
    char slave[256] = "";
    pid_t pid = forkpty(&master, slave, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("XDG_STATE_HOME", (fs::current_path() / "state").c_str(), 1); // the history stays here
        execl(VOR_BINARY, VOR_BINARY, "-w", "MAIN.WAD", (char *)nullptr);
        _exit(127);
    }
    std::string seen;
    bool prompted = ReadUntil(master, seen, "[? for help]> ");
    if (prompted) {
        EXPECT_EQ(write(master, "m\n", 2), 2);
    }
    bool paused =
        prompted && ReadUntil(master, seen, "[Q to abort, any other key to continue]") && WaitForNoEcho(slave);
    if (paused) {
        EXPECT_EQ(write(master, "\x03", 1), 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The terminal's own settings, as the shell finds them when the program has gone.
    struct termios t;
    int fd = open(slave, O_RDWR | O_NOCTTY);
    bool got = fd >= 0 && tcgetattr(fd, &t) == 0;
    if (fd >= 0)
        close(fd);
    close(master);
    ASSERT_TRUE(paused) << seen;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    ASSERT_TRUE(got);
    EXPECT_TRUE((t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG));
}

// ---- freedoom1.wad ------------------------------------------------------------------------------------

struct FreedoomTest : ::testing::Test {
    ScratchDir dir;
    void SetUp() override {
        if (!HaveFreedoom())
            GTEST_SKIP() << "freedoom1.wad is not installed";
    }
};

std::string MasterListing(const Wad &w, const std::string &filename, bool paged) {
    std::string s = "The Master Directory\n====================\n\nNAME____  FILE________________  SIZE__  START____\n";
    int lines = 3;
    for (const Wad::Entry &e : w.dir) {
        s += Format("%-8s  %-20s  %6ld  x%08lx\n", e.name.c_str(), filename.c_str(), (long)e.size,
                    (unsigned long)e.start);
        if (!paged)
            continue;
        if (lines > 21) {
            lines = 0;
            s += "[Q to abort, any other key to continue]\r" + std::string(39, ' ') + "\r";
        } else {
            lines++;
        }
    }
    return s;
}

std::string FileListing(const Wad &w, const std::string &filename) {
    std::string s = "WAD File Directory\n==================\n\nWad File: " + filename +
                    "\n\nNAME____  SIZE__  START____  END______\n";
    for (const Wad::Entry &e : w.dir)
        s += Format("%-8s  %6ld  x%08lx  x%08lx\n", e.name.c_str(), (long)e.size, (unsigned long)e.start,
                    (unsigned long)(e.start + e.size - 1));
    return s;
}

// The characters a DOS screen shows for the bytes 128 to 255, one after the other.
const char *const Cp437High = "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                              "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// The UTF-8 form of byte c in the dump's character column.
std::string DumpChar(unsigned char c) {
    if (c < 32)
        return " ";
    if (c < 128)
        return std::string(1, (char)c);
    const char *p = Cp437High;
    for (int i = 128; i < c; i++)
        do
            p++;
        while (((unsigned char)*p & 0xC0) == 0x80);
    const char *q = p + 1;
    while (((unsigned char)*q & 0xC0) == 0x80)
        q++;
    return std::string(p, q);
}

std::string HexDump(const Wad &w, const Wad::Entry &e) {
    std::string s = Format("Contents of entry %s (size = %ld bytes):\n", e.name.c_str(), (long)e.size);
    for (int32_t off = 0; off < e.size; off += 16) {
        std::string bytes = w.bytes.substr((size_t)(e.start + off), 16);
        s += Format("%04X: ", (unsigned)off);
        for (unsigned char c : bytes)
            s += Format(" %02X", c);
        s += "   ";
        for (unsigned char c : bytes)
            s += DumpChar(c);
        s += "\n";
    }
    return s;
}

// The main WAD the build command makes: the data of every entry back to back after the header, then the
// directory with the new offsets (0 stays 0).
std::string BuiltMainWad(const Wad &w) {
    std::string data, dir;
    int32_t pos = 12;
    for (const Wad::Entry &e : w.dir) {
        data += w.Data(e);
        dir += Le32(e.start == 0 ? 0 : pos) + Le32(e.size) + Name8(e.name);
        pos += e.size;
    }
    return "IWAD" + Le32((int32_t)w.dir.size()) + Le32(pos) + data + dir;
}

TEST_F(FreedoomTest, FoundWhereTheEnginesLookAndListed) {
    RunResult r =
        RunVor("-w freedoom1.wad", "master OUT.TXT\nlist FREEDOOM1.WAD LIST.TXT\nmaster\nwads\nq\n", CleanEnv);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    Wad fd(FreedoomWad());
    ASSERT_EQ(fd.dir.size(), 3081u);
    // The listing on standard output pauses every screenful; with no terminal it goes on at once and the
    // commands after it are still read.
    EXPECT_EQ(Session(r.out),
              Transcript({"Outputting master directory to \"OUT.TXT\".\n",
                          "Outputting directory of \"freedoom1.wad\" to \"LIST.TXT\".\n",
                          MasterListing(fd, "freedoom1.wad", true), "freedoom1.wad         IWAD  (Main wad file)\n"}));
    EXPECT_EQ(ReadFile("OUT.TXT"), Banner() + MasterListing(fd, "freedoom1.wad", false) + "\nEnd of file.\n");
    EXPECT_EQ(ReadFile("LIST.TXT"), Banner() + FileListing(fd, "freedoom1.wad") + "\nEnd of file.\n");
}

TEST_F(FreedoomTest, DumpSaveExtractInsertBuild) {
    std::string cp = "cp " + std::string(FreedoomWad()) + " FREEDOOM1.WAD";
    ASSERT_EQ(std::system(cp.c_str()), 0);
    RunResult r = RunVor("-w FREEDOOM1.WAD",
                         "dump PLAYPAL DUMP.TXT\nsave THINGS T.WAD\nxtract E1M1 RAW.BIN\nx THINGS THINGS.LMP\n"
                         "insert THINGS.LMP MYPIC\nbuild NEW.WAD\nq\n",
                         CleanEnv);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    Wad fd("FREEDOOM1.WAD");
    EXPECT_EQ(ReadFile("DUMP.TXT"), Banner() + HexDump(fd, fd.First("PLAYPAL")) + "\nEnd of file.\n");
    std::string things = fd.Data(fd.First("THINGS"));
    EXPECT_EQ(ReadFile("T.WAD"), OneEntryPatch("THINGS", things));
    EXPECT_TRUE(fs::exists("RAW.BIN"));
    EXPECT_EQ(ReadFile("RAW.BIN"), ""); // the level marker has no data
    EXPECT_EQ(ReadFile("THINGS.LMP"), things);
    EXPECT_EQ(ReadFile("MYPIC.WAD"), OneEntryPatch("MYPIC", things));
    EXPECT_TRUE(ReadFile("NEW.WAD") == BuiltMainWad(fd)) << "NEW.WAD differs from the expected build";
    std::string session = Session(r.out);
    EXPECT_NE(session.find(Prompt + "Building a new Main Wad file \"NEW.WAD\" (size approx 10000K)\n"),
              std::string::npos);
}

} // namespace
