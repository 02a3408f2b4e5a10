// The option readers (configuration file and command line), the log's time stamp and the banner.
#include <regex>

#include "main.h"
#include "memory.h"
#include "nodes_precise.h"
#include "platform/files.h"
#include "testutil.h"
#include "undo.h"

namespace {

// Both texts are kept because a run can print and then fail: "debug = on" followed by an unknown
// option gives "Debug mode ON.\n" in out and the error in fatal.
struct Outcome {
    std::string out;   // what the reader printed
    std::string fatal; // the ProgError message, or "" when it returned
};

// The settings are globals, so they are reset before and after the test body; nothing a case sets
// can reach the next test, even when an ASSERT ends the body early.
struct OptionsTest : ::testing::Test {
    ScratchDir dir;
    void SetUp() override {
        // Capture depends on this: a fatal error has to arrive as a ProgErrorExit exception to be
        // turned into text.
        ProgErrorThrows = true;
        ResetOptions();
        ResetFiles();
    }
    void TearDown() override { ResetOptions(); }

    // Runs the callable with stdout redirected. The catch lies between the start and the end of
    // the capture, so a fatal error still reaches GetCapturedStdout; gtest allows one stdout
    // capture at a time, and one left open would break the next call.
    template <typename F> Outcome Capture(F run) {
        Outcome o;
        testing::internal::CaptureStdout();
        try {
            run();
        } catch (const ProgErrorExit &e) {
            o.fatal = e.message;
        }
        // The capture works on the file descriptor, so text still held in stdio's buffer has to be
        // pushed out before it is read back.
        fflush(stdout);
        o.out = testing::internal::GetCapturedStdout();
        return o;
    }
    // Does not reset the options, so a test can run Args afterwards on top of what the file set.
    // The file name matters too: the reader repeats it in its messages, and the expected texts
    // contain "VOR.INI".
    Outcome Config(const std::string &text) {
        WriteFile("VOR.INI", text);
        return Capture([] { ParseConfigFileOptions("VOR.INI"); });
    }
    Outcome Args(std::vector<std::string> args) {
        // The parser keeps pointers into the arguments, as it may with the real argument vector.
        static std::vector<std::string> keep;
        // This destroys the strings of the previous call, and settings such as MainWad may still
        // point into them. Read the settings before calling Args again, and reset the options in
        // between, as the loops below do.
        keep = std::move(args);
        static std::vector<char *> argv;
        argv.clear();
        // The pointers are taken from keep, after the move, and not from the parameter: args dies
        // when this function returns, while keep stays until the next call.
        for (std::string &a : keep)
            argv.push_back(a.data());
        // There is no program name in front: argv[0] is already the first option, so {"-d"} alone
        // switches debug on.
        return Capture([] { ParseCommandLineOptions((int)argv.size(), argv.data()); });
    }
};

// PatchWads is a list ended by a null pointer, and may itself be null when no patch was named;
// both the null list and an empty one give an empty vector.
std::vector<std::string> Patches() {
    std::vector<std::string> v;
    for (const char **p = PatchWads; p && *p; p++)
        v.push_back(*p);
    return v;
}

// The settings a case looks at, as one comparable line.
std::string State() {
    // The brackets round the wall texture make a trailing blank visible, as in "wall=[STONE ]".
    // The patches come last with a comma after each name, so an empty list ends the line at
    // "patches=".
    std::string s = "debug=" + std::to_string(Debug) + " quiet=" + std::to_string(Quiet) +
                    " zoom=" + std::to_string(InitialScale) + " main=" + MainWad + " wall=[" + DefaultWallTexture +
                    "]" + " patches=";
    for (const std::string &p : Patches())
        s += p + ",";
    return s;
}

// Has to agree with what ResetOptions sets and with the layout State builds. Cases that fail on
// their first option expect exactly this line.
const std::string Defaults = "debug=0 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches=";

// The state is the one after the run, fatal or not, so it includes settings made by lines that
// came before the failing one.
struct ConfigCase {
    const char *text;
    const char *out;
    const char *fatal;
    std::string state;
};

TEST_F(OptionsTest, ConfigurationFileLines) {
    // Some rules these cases fix: '#' starts a comment only in the first column, since after a
    // blank it becomes part of the option name; the file knows "debug" but not the short "d";
    // blanks separate the names after "file", yet stay inside the values of "main" and
    // "walltexture"; a number stops at the first character that is not a digit, so "12abc" is 12
    // and "abc" is 0.
    const ConfigCase cases[] = {
        {"  debug =  on\n", "Debug mode ON.\n", "", "debug=1 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {"DEBUG=ON\n", "Debug mode ON.\n", "", "debug=1 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {"debug=yes\nDebug = False\n", "Debug mode ON.\nDebug mode OFF.\n", "", Defaults},
        {"quiet\t=\t1\n", "Quiet mode ON.\n", "", "debug=0 quiet=1 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {"#debug = on\n\nx\n", "", "invalid line in VOR.INI (ends prematurely)", Defaults},
        {"# only a comment\n", "", "", Defaults},
        {" #debug = on\n", "", "Invalid option in VOR.INI: \"#debug\"", Defaults},
        {" # = on\n", "", "Invalid option in VOR.INI: \"#\"", Defaults},
        {"zoom\n", "", "invalid line in VOR.INI (ends prematurely)", Defaults},
        {"   \t \n", "", "invalid line in VOR.INI (ends prematurely)", Defaults},
        {"zoom 4\n", "", "invalid line in VOR.INI (no '=')", Defaults},
        {"zoom = 4\n", "Initial zoom factor: 4.\n", "",
         "debug=0 quiet=0 zoom=4 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {"zoom=12abc\r\n", "Initial zoom factor: 12.\n", "",
         "debug=0 quiet=0 zoom=12 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        // A file written on DOS: its empty lines are empty there too, not lines that end prematurely.
        {"debug = on\r\n\r\nzoom = 4\r\n", "Debug mode ON.\nInitial zoom factor: 4.\n", "",
         "debug=1 quiet=0 zoom=4 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {"x\r\n", "", "invalid line in VOR.INI (ends prematurely)", Defaults},
        {"zoom = abc\n", "Initial zoom factor: 0.\n", "",
         "debug=0 quiet=0 zoom=0 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        // Kept in 16 bits: 70000 - 65536 and -40000 + 65536.
        {"zoom = 70000\n", "Initial zoom factor: 4464.\n", "",
         "debug=0 quiet=0 zoom=4464 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {"zoom = -40000\n", "Initial zoom factor: 25536.\n", "",
         "debug=0 quiet=0 zoom=25536 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {"zoom = -5", "Initial zoom factor: -5.\n", "",
         "debug=0 quiet=0 zoom=-5 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {"file = a.wad  b.wad   c.wad\n", "Patch WAD file: a.wad.\nPatch WAD file: b.wad.\nPatch WAD file: c.wad.\n",
         "", "debug=0 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches=a.wad,b.wad,c.wad,"},
        {"pwad = one.wad\nfile = two.wad\npwad=three.wad\n",
         "Patch WAD file: one.wad.\nPatch WAD file: two.wad.\nPatch WAD file: three.wad.\n", "",
         "debug=0 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches=one.wad,two.wad,three.wad,"},
        {"walltexture = STONE \n", "Default wall texture: STONE .\n", "",
         "debug=0 quiet=0 zoom=8 main=HERETIC.WAD wall=[STONE ] patches="},
        {"main=my level.wad\n", "Main WAD file: my level.wad.\n", "",
         "debug=0 quiet=0 zoom=8 main=my level.wad wall=[GRSTNPB] patches="},
        {"debug = maybe\n", "", "invalid value for option debug: \"maybe\"", Defaults},
        {"debug =\n", "", "invalid value for option debug: \"\"", Defaults},
        {"d = on\n", "", "Invalid option in VOR.INI: \"d\"", Defaults},
        {"debug = on\nnosuch = 1\n", "Debug mode ON.\n", "Invalid option in VOR.INI: \"nosuch\"",
         "debug=1 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches="},
    };
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Without the reset a case would start from the settings of the one before; the patch list
        // would even grow, since new names are appended to it.
        ResetOptions();
        Outcome o = Config(c.text);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.fatal, c.fatal);
        EXPECT_EQ(State(), c.state);
    }
}

TEST_F(OptionsTest, MissingConfigurationFileKeepsDefaults) {
    Outcome o = Capture([] { ParseConfigFileOptions("NOSUCH.INI"); });
    EXPECT_EQ(o.out, "Warning: Configuration file not found (NOSUCH.INI)\n");
    EXPECT_EQ(State(), Defaults);
}

TEST_F(OptionsTest, ConfigurationFileNameIgnoresCase) {
    // Writes the file itself because Config would create it in capitals. On a file system that
    // tells case apart, opening the exact name "VOR.INI" fails, so the message below shows that
    // "vor.ini" was found by a search that ignores case.
    Outcome o = [&] {
        WriteFile("vor.ini", "expert = on\n");
        return Capture([] { ParseConfigFileOptions("VOR.INI"); });
    }();
    EXPECT_EQ(o.out, "Expert mode ON.\n");
    EXPECT_EQ(Expert, 1);
}

TEST_F(OptionsTest, LongValuesAreNotCut) {
    // A value far longer than any message buffer of the old program: copied whole, printed whole.
    std::string name(900, 'T');
    Outcome o = Config("walltexture = " + name + "\n");
    EXPECT_EQ(o.out, "Default wall texture: " + name + ".\n");
    // The option holds all 900 characters; cutting to the eight bytes of a texture field happens
    // later, when a SideDef receives the name.
    EXPECT_EQ(std::string(DefaultWallTexture), name);
}

struct ArgsCase {
    std::vector<std::string> args;
    const char *out;
    const char *fatal;
    std::string state;
};

TEST_F(OptionsTest, CommandLineArguments) {
    // Some rules these cases fix: '+' switches a boolean off but means the same as '-' before an
    // option with a value; "-main" takes the next argument whatever it looks like, even "-d";
    // "-file" collects names up to the next option, so "-file -d" adds none without an error,
    // while "-file" as the last argument is fatal.
    const ArgsCase cases[] = {
        {{"-d"}, "Debug mode ON.\n", "", "debug=1 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {{"-DEBUG", "+q"},
         "Debug mode ON.\nQuiet mode OFF.\n",
         "",
         "debug=1 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {{"-w"}, "", "missing argument after \"-w\"", Defaults},
        {{"+w", "X.WAD"}, "Main WAD file: X.WAD.\n", "", "debug=0 quiet=0 zoom=8 main=X.WAD wall=[GRSTNPB] patches="},
        {{"-main", "-d"}, "Main WAD file: -d.\n", "", "debug=0 quiet=0 zoom=8 main=-d wall=[GRSTNPB] patches="},
        {{"-file", "A.WAD", "B.WAD", "-d"},
         "Patch WAD file: A.WAD.\nPatch WAD file: B.WAD.\nDebug mode ON.\n",
         "",
         "debug=1 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches=A.WAD,B.WAD,"},
        {{"-file", "-d"}, "Debug mode ON.\n", "", "debug=1 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {{"-file"}, "", "missing argument after \"-file\"", Defaults},
        {{"-pw", "A.WAD", "+pwad", "B.WAD", "-file", "C.WAD"},
         "Patch WAD file: A.WAD.\nPatch WAD file: B.WAD.\nPatch WAD file: C.WAD.\n",
         "",
         "debug=0 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches=A.WAD,B.WAD,C.WAD,"},
        {{"-z", "abc"},
         "Initial zoom factor: 0.\n",
         "",
         "debug=0 quiet=0 zoom=0 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {{"-ZOOM", "-3"},
         "Initial zoom factor: -3.\n",
         "",
         "debug=0 quiet=0 zoom=-3 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {{"--debug"}, "", "invalid argument: \"--debug\"", Defaults},
        {{"+?"}, "", "invalid argument: \"+?\"", Defaults},
        {{"-"}, "", "invalid argument: \"-\"", Defaults},
        {{"debug"}, "", "options must start with '-' or '+'", Defaults},
        {{"-d", "X.WAD"},
         "Debug mode ON.\n",
         "options must start with '-' or '+'",
         "debug=1 quiet=0 zoom=8 main=HERETIC.WAD wall=[GRSTNPB] patches="},
        {{"-config"}, "", "missing argument after \"-config\"", Defaults},
    };
    for (const ArgsCase &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        // Must come before Args, which replaces the strings that settings from the previous case
        // may point into.
        ResetOptions();
        Outcome o = Args(c.args);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.fatal, c.fatal);
        EXPECT_EQ(State(), c.state);
    }
}

TEST_F(OptionsTest, CommandLineComesAfterTheFileAndWins) {
    // No reset follows, so the command line works on what the file left: zoom goes from 3 to 5 and
    // "+qq" switches off the "quieter" that the file switched on.
    Config("zoom = 3\nfile = FROMFILE.WAD\nquieter = on\n");
    Outcome o = Args({"-z", "5", "-pw", "FROMARGS.WAD", "+qq"});
    EXPECT_EQ(o.fatal, "");
    EXPECT_EQ(InitialScale, 5);
    EXPECT_EQ(Quieter, 0);
    // Patch names add up where single values are replaced: the file's name stays and comes first.
    EXPECT_EQ(Patches(), (std::vector<std::string>{"FROMFILE.WAD", "FROMARGS.WAD"}));
}

TEST_F(OptionsTest, EveryOptionIsReachableByBothNames) {
    // Each table entry answers to its long name in the file and to both names on the command line, and
    // writes its own variable: a typo in the table would send a setting to the wrong place.
    for (const OptDesc *o = options; o->opt_type != OPT_END; o++) {
        SCOPED_TRACE(o->long_name);
        std::vector<std::string> names = {std::string("-") + o->long_name};
        // The short name may be null; such an entry is tried by its long name alone.
        if (o->short_name)
            names.push_back(std::string("-") + o->short_name);
        for (const std::string &n : names) {
            ResetOptions();
            std::vector<std::string> args = {n};
            // The node builder setting takes only the builders' names.
            const std::string value = o->data_ptr == (void *)&NodeBuilder ? "precise" : "77";
            // A boolean takes no argument: a "77" after it would be read as the next option and
            // rejected for its missing sign. The other types fail with "missing argument" when
            // nothing follows.
            if (o->opt_type != OPT_BOOLEAN)
                args.push_back(value);
            Outcome out = Args(args);
            EXPECT_EQ(out.fatal, "");
            // Reads the variable through the entry's own data_ptr, with the cast its type calls
            // for. As the options were just reset, a value found there came from this one run.
            switch (o->opt_type) {
            case OPT_BOOLEAN:
                EXPECT_EQ(*(Bool *)o->data_ptr, 1);
                EXPECT_EQ(out.out, std::string(o->msg_if_true) + ".\n");
                break;
            case OPT_INTEGER:
            case OPT_LONGINT:
                EXPECT_EQ(*(int *)o->data_ptr, 77);
                EXPECT_EQ(out.out, std::string(o->msg_if_true) + ": 77.\n");
                break;
            case OPT_STRING: EXPECT_STREQ(*(const char **)o->data_ptr, value.c_str()); break;
            // The remaining type is the patch list, read through PatchWads instead of data_ptr.
            // Exactly one "77" also shows that the reset emptied the list between the two names.
            default: EXPECT_EQ(Patches(), std::vector<std::string>{"77"});
            }
        }
    }
}

TEST_F(OptionsTest, UndoMemoryHoldsBudgetsBeyondSixteenBits) {
    // The history's budget is a size in KB: values past 32767 are read and printed as given, in the file
    // and on the command line, and only the limits of int stop them.
    const struct {
        // The text as typed, beside the number expected from it: 99999999999 does not fit an int
        // and stops at 2147483647, the largest one, instead of wrapping.
        const char *value;
        int kb;
    } cases[] = {
        {"32768", 32768}, {"65536", 65536}, {"1048576", 1048576}, {"99999999999", 2147483647}, {"0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::string printed = std::string("Undo memory (KB): ") + std::to_string(c.kb) + ".\n";
        ResetOptions();
        Outcome o = Args({"-undomemory", c.value});
        EXPECT_EQ(o.fatal, "");
        EXPECT_EQ(o.out, printed);
        EXPECT_EQ(UndoMemory, c.kb);
        // Needed because both readers are given the same value: without it the checks on
        // UndoMemory below would pass on what the command line left behind.
        ResetOptions();
        o = Config(std::string("undomemory = ") + c.value + "\n");
        EXPECT_EQ(o.fatal, "");
        EXPECT_EQ(o.out, printed);
        EXPECT_EQ(UndoMemory, c.kb);
    }
    // The 16-bit settings keep their wrap.
    ResetOptions();
    // 65539 - 65536 = 3.
    Args({"-z", "65539"});
    EXPECT_EQ(InitialScale, 3);
}

TEST(LogMessage, StampOnlyBeforeColonMessages) {
    ScratchDir dir;
    ResetOptions();
    Debug = 1;
    logfile = fopen("VOR.LOG", "w");
    ASSERT_TRUE(logfile);
    LogMessage(": Welcome to VOR!\n");
    LogMessage("  detail %d\n", 42);
    // The log file stays open here, so the missing third message is due to the Debug flag alone.
    Debug = 0;
    LogMessage(": not written\n");
    // Comes before the read because text written through a FILE may sit in its buffer until the
    // file is flushed or closed.
    ResetOptions();
    std::string log = ReadFile("VOR.LOG");
    // The day may be padded with a blank, and the seconds may reach 60 for a leap second.
    // regex_match has to cover the whole text, so the ": not written" line would make it fail.
    std::regex form("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}: Welcome to "
                    "VOR!\n  detail 42\n");
    EXPECT_TRUE(std::regex_match(log, form)) << log;
    // "Www Mmm dd hh" takes 3+1+3+1+2+1+2 = 13 characters, which puts the first colon at index 13;
    // ":mm:ss yyyy" adds 11 and makes 24.
    EXPECT_EQ(log.find(':'), 13u); // the first colon is the time's: the stamp is exactly 24 characters
    EXPECT_EQ(log.substr(24, 2), ": ");
}

TEST(LogMessage, NamesAreEscapedLineEndsAndTabsKeptNothingCut) {
    ScratchDir dir;
    ResetOptions();
    Debug = 1;
    logfile = fopen("VOR.LOG", "w");
    ASSERT_TRUE(logfile);
    const std::string path(5000, 'P');
    // The control characters come from the argument and are expected as visible text, "\x1B" and
    // "\x07" with capital hex digits; the tab and line end of the format go through unchanged.
    LogMessage("\t%s\n", "Saving \x1b]2;owned\x07 E1M1");
    LogMessage("Saving data to \"%s\"...\n", path.c_str());
    ResetOptions();
    EXPECT_EQ(ReadFile("VOR.LOG"), "\tSaving \\x1B]2;owned\\x07 E1M1\nSaving data to \"" + path + "\"...\n");
}

TEST(LogMessage, NothingWithoutDebug) {
    ScratchDir dir;
    ResetOptions();
    // An open log file is not enough: Debug is 0 after the reset, so the file stays empty.
    logfile = fopen("VOR.LOG", "w");
    LogMessage(": Welcome to VOR!\n");
    ResetOptions();
    EXPECT_EQ(ReadFile("VOR.LOG"), "");
}

// The number of characters (code points) of a UTF-8 line.
size_t Characters(const std::string &s) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: E2 95 90 is three bytes
    // but one character, counted at E2.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            n++;
    return n;
}

TEST(Credits, FramedBoxOf15LinesOf54Characters) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    Credits(f);
    // Must come before buf and len are used: open_memstream sets them when the stream is flushed
    // or closed. The buffer then belongs to the caller, hence the free after the copy.
    fclose(f);
    std::string text(buf, len);
    free(buf);
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        lines.push_back(line);
    // An ASSERT, since the checks below index lines up to 14.
    ASSERT_EQ(lines.size(), 15u);
    // getline gives the same 15 lines with or without a final line end, so that is checked
    // separately.
    ASSERT_EQ(text.back(), '\n');
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(Characters(lines[i]), 54u);
        // The bars are single ASCII bytes, so front and back can be compared directly even on
        // lines with multi-byte characters.
        if (i > 0 && i < 14) {
            EXPECT_EQ(lines[i].front(), '|');
            EXPECT_EQ(lines[i].back(), '|');
        }
    }
    EXPECT_EQ(lines[0], "/" + std::string(52, '-') + "\\");
    EXPECT_EQ(lines[14], "\\" + std::string(52, '-') + "/");
    EXPECT_EQ(lines[4], "|" + std::string(52, ' ') + "|");
    // The large letters: 12 blanks after the bar, then box-drawing characters (U+2500..U+257F, whose UTF-8
    // form begins E2 94 or E2 95) on each of lines 2 to 4; the version on line 4.
    size_t first = std::string::npos;
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(lines[i].substr(0, 13), "|" + std::string(12, ' '));
        EXPECT_NE(lines[i].find("\xE2\x95"), std::string::npos);
        // Starts at 1 to skip the bar and keeps the leftmost column of the three lines. The
        // letters need not all begin there, but at least one line has to, at byte 13.
        first = std::min(first, lines[i].find_first_not_of(' ', 1));
    }
    EXPECT_EQ(first, 13u);
    EXPECT_NE(lines[3].find("V-1.0b"), std::string::npos);
    // Nothing but ASCII and box-drawing characters.
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 0x80) {
            ASSERT_EQ(c, 0xE2) << "at byte " << i;
            ASSERT_TRUE((unsigned char)text[i + 1] == 0x94 || (unsigned char)text[i + 1] == 0x95);
            // Together with the loop's own step this passes the three bytes of one character, so
            // its continuation bytes are not tested as if they began another.
            i += 2;
        }
    }
}

} // namespace
