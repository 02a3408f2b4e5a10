// Test play: the engine's command line from the setting, the throwaway copy of the level (fresh nodes, the
// editor's state untouched, removed afterwards), the reports of a missing or failing engine, the key and
// the menu entry of the editor, and a real run of chocolate-heretic under Xvfb.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "nodecheck.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testplay.h"
#include "testutil.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

TEST(TestPlayCommand, PlaceholdersAndWords) {
    ScratchDir dir;
    WriteFile("main.wad", "x");
    TestPlayValues v;
    v.iwad = "main.wad";
    v.files = {"a b.wad", "/tmp/x/E2M3.WAD"};
    v.level = "E2M3";
    v.skill = 4;
    v.linkdir = dir.path.string();
    struct Case {
        const char *command, *level;
        std::vector<std::string> argv;
    } cases[] = {
        {"eng -iwad {iwad} -file {files} -warp {warp} -skill {skill}",
         "E2M3",
         {"eng", "-iwad", "main.wad", "-file", "a b.wad", "/tmp/x/E2M3.WAD", "-warp", "2", "3", "-skill", "4"}},
        {"eng -warp {warp} +map MAP{map}", "MAP07", {"eng", "-warp", "07", "+map", "MAP07"}},
        {"eng x{episode}y{mission}z {skill}{skill}", "E2M3", {"eng", "x2y3z", "44"}},
        // Quotes keep blanks in a word; placeholders inside words and unknown ones.
        {"\"/opt/my engine/run\"  --iwad={iwad} \"{files}\" {nothing} {",
         "E2M3",
         {"/opt/my engine/run", "--iwad=main.wad", "a b.wad", "/tmp/x/E2M3.WAD", "{nothing}", "{"}},
        {"", "E2M3", {}},
    };
    for (const Case &c : cases) {
        v.level = c.level;
        std::vector<std::string> argv;
        std::string why;
        ASSERT_TRUE(TestPlayArguments(c.command, v, &argv, &why)) << c.command << ": " << why;
        EXPECT_EQ(argv, c.argv) << c.command;
    }
    // The IWAD under another name is a link to it, by its absolute name.
    std::vector<std::string> argv;
    std::string why;
    ASSERT_TRUE(TestPlayArguments("eng -iwad {iwad:heretic.wad}", v, &argv, &why)) << why;
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[2], dir / "heretic.wad");
    EXPECT_EQ(fs::read_symlink(argv[2]), fs::absolute(dir / "main.wad"));
    EXPECT_FALSE(TestPlayArguments("eng \"-iwad {iwad}", v, &argv, &why));
    EXPECT_EQ(why, "the test play command has an unclosed quote");
}

TEST(TestPlayCommand, DefaultEngineByGameFromThePath) {
    ScratchDir dir;
    const char *saved = getenv("PATH");
    std::string path = saved ? saved : "";
    auto engines = [&](std::initializer_list<const char *> names) {
        fs::remove_all("bin");
        fs::create_directory("bin");
        for (const char *n : names) {
            WriteFile("bin/" + std::string(n), "#!/bin/sh\n");
            chmod(("bin/" + std::string(n)).c_str(), 0755);
        }
        setenv("PATH", (dir / "bin").c_str(), 1);
    };
    struct Case {
        std::initializer_list<const char *> onpath;
        bool heretic;
        const char *program; // the first word of the command; null: none
        const char *looked;
    } cases[] = {
        {{"chocolate-heretic", "dsda-doom", "chocolate-doom"}, true, "chocolate-heretic", ""},
        {{"dsda-doom", "chocolate-doom"}, true, "dsda-doom", ""},
        {{"chocolate-doom"}, true, nullptr, "chocolate-heretic nor dsda-doom"},
        {{"chocolate-heretic", "dsda-doom", "chocolate-doom"}, false, "chocolate-doom", ""},
        {{"chocolate-heretic", "dsda-doom"}, false, "dsda-doom", ""},
        {{"chocolate-heretic"}, false, nullptr, "chocolate-doom nor dsda-doom"},
    };
    for (const Case &c : cases) {
        engines(c.onpath);
        std::string looked;
        std::string command = DefaultTestPlayCommand(c.heretic, &looked);
        if (!c.program) {
            EXPECT_EQ(command, "");
            EXPECT_EQ(looked, c.looked);
            continue;
        }
        EXPECT_EQ(command.substr(0, command.find(' ')), c.program) << command;
        // dsda-doom tells Heretic by the IWAD's file name.
        bool linked = command.find("-iwad {iwad:heretic.wad}") != std::string::npos;
        EXPECT_EQ(linked, c.heretic && std::string(c.program) == "dsda-doom") << command;
        EXPECT_NE(command.find("-file {files} -warp {warp} -skill {skill}"), std::string::npos) << command;
    }
    setenv("PATH", path.c_str(), 1);
}

// A fake engine that writes its arguments one per line in brackets, copies the level's file it is given
// (the one in the temporary folder), prints two lines and ends with $FAKE_STATUS.
const char *const FakeEngine =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"$FAKE_LOG\"\n"
    "for a in \"$@\"; do case \"$a\" in *vorplay.*/E*.WAD) cp \"$a\" \"$FAKE_COPY\";; esac; done\n"
    "echo 'first line of output'\n"
    "echo 'R_TextureNumForName: XYZ not found' >&2\n"
    "exit ${FAKE_STATUS:-0}\n";

// The editor's state while a level of the fixture is loaded on the headless screen, with a patch WAD whose
// name has a blank, the temporary folder under a name with a blank too.
struct TestPlay : ::testing::Test {
    ScratchDir dir;
    std::string tmp;
    void SetUp() override {
        UseHeadlessScreen();
        CloseScreen();
        ResetLevels();
        InitSwap();
        Quiet = Quieter = TRUE;
        Expert = FALSE;
        ASSERT_TRUE(fixtures::MainWad().Write(dir / "MAIN.WAD"));
        ASSERT_TRUE(fixtures::LevelPatch().Write(dir / "my level.wad"));
        WriteFile("fake engine", FakeEngine);
        chmod("fake engine", 0755);
        tmp = dir / "tmp dir";
        fs::create_directory(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("FAKE_LOG", (dir / "argv.txt").c_str(), 1);
        setenv("FAKE_COPY", (dir / "played.wad").c_str(), 1);
        logfile = fopen((dir / "VOR.LOG").c_str(), "w");
        Debug = TRUE;
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("my level.wad");
        ReadLevelData(1, 1);
    }
    void TearDown() override {
        ForgetLevelData();
        CloseScreen();
        CloseWadFiles();
        ResetLevels();
        TestPlayCommand = nullptr;
        fclose(logfile);
        logfile = nullptr;
        Debug = FALSE;
        unsetenv("TMPDIR");
        unsetenv("FAKE_STATUS");
    }
    // The script's keys answer the message boxes. Returns the lines that the boxes showed (the debug log
    // has each of them).
    std::vector<std::string> Play(const std::string &command, const std::string &script) {
        TestPlayCommand = command.empty() ? nullptr : command.c_str();
        OpenScreen(script);
        long from = ftell(logfile);
        TestPlayLevel();
        TestPlayCommand = nullptr;
        fflush(logfile);
        std::string log = ReadFile(dir / "VOR.LOG").substr((size_t)from);
        std::vector<std::string> shown;
        const std::string mark = "test play: ";
        for (size_t at = 0; (at = log.find(mark, at)) != std::string::npos;) {
            size_t end = log.find('\n', at);
            shown.push_back(log.substr(at + mark.size(), end - at - mark.size()));
            at = end;
        }
        return shown;
    }
};

TEST_F(TestPlay, FakeEngineGetsTheCopyAndTheEditorKeepsItsState) {
    // An edit that moves a Vertex: the copy must carry it, with nodes built for it.
    ObjectsNeeded(ObjVertex, 0);
    Vertexes[0].x += 16;
    int movedx = Vertexes[0].x;
    MadeChanges = MadeMapChanges = TRUE;
    MDirPtr level = Level;
    WadPtr from = Level->wadfile;
    int files = 0;
    for (WadPtr w = WadFileList; w; w = w->next)
        files++;

    std::string fake = dir / "fake engine";
    EXPECT_EQ(Play("\"" + fake + "\" -iwad {iwad} -file {files} -warp {warp} -skill {skill}", ""),
              std::vector<std::string>{});

    std::string argv = ReadFile("argv.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        argv, m,
        std::regex("\\[-iwad\\]\n\\[MAIN.WAD\\]\n\\[-file\\]\n\\[my level.wad\\]\n\\[(.*/vorplay\\.[^/]*)/"
                   "E1M1.WAD\\]\n\\[-warp\\]\n\\[1\\]\n\\[1\\]\n\\[-skill\\]\n\\[3\\]\n")))
        << argv;
    EXPECT_EQ(fs::path(m[1].str()).parent_path(), fs::path(tmp));
    EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary copy was left behind";

    // The editor goes on as it was: unsaved, the level read from where it was, no file more or less open.
    EXPECT_TRUE(MadeChanges);
    EXPECT_TRUE(MadeMapChanges);
    EXPECT_EQ(Level, level);
    EXPECT_EQ(Level->wadfile, from);
    int now = 0;
    for (WadPtr w = WadFileList; w; w = w->next)
        now++;
    EXPECT_EQ(now, files);
    ObjectsNeeded(ObjVertex, 0);
    EXPECT_EQ(Vertexes[0].x, movedx);

    // The engine got the edited level with freshly built, sound node data.
    std::vector<nodecheck::LevelData> lv;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels("played.wad", &lv, &err)) << err;
    ASSERT_EQ(lv.size(), 1u);
    EXPECT_EQ(nodecheck::Check(lv[0]).faults, 0);
    bool moved = false;
    for (const auto &v : lv[0].vertexes)
        moved = moved || v.x == movedx;
    EXPECT_TRUE(moved);
}

TEST_F(TestPlay, EngineFailuresAreReportedAndTheEditorGoesOn) {
    std::string fake = dir / "fake engine";
    const char *saved = getenv("PATH");
    std::string path = saved ? saved : "";
    struct Case {
        const char *what;
        std::string command, path;
        const char *status;
        std::vector<std::string> shown; // the box's lines, in its order
    } cases[] = {
        {"exit status",
         "\"" + fake + "\" {files}",
         path,
         "3",
         {fake + " ended with status 3.", "first line of output", "R_TextureNumForName: XYZ not found"}},
        {"missing engine",
         "\"" + dir / "no such engine" + "\"",
         path,
         "0",
         {"The engine could not be started.",
          "cannot run \"" + dir / "no such engine" + "\": No such file or directory"}},
        {"killed engine", "sh -c \"kill -9 $$\"", path, "0", {"sh was ended by signal 9."}},
        {"no engine on the path",
         "",
         dir / "empty",
         "0",
         {"No engine to test the level in: neither chocolate-doom nor dsda-doom is on the PATH.",
          "Name one with the setting testplay (in VOR.INI or -testplay)."}},
        {"unclosed quote",
         "\"" + fake,
         path,
         "0",
         {"The test play command cannot be used: the test play command has an unclosed quote"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setenv("FAKE_STATUS", c.status, 1);
        setenv("PATH", c.path.c_str(), 1);
        // The box takes its key; the next one is still waiting afterwards.
        std::vector<std::string> shown = Play(c.command, "key x\nkey y");
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(PlatReadKey() & 0xFF, 'y') << "the box did not take exactly one key";
        EXPECT_TRUE(fs::is_empty(tmp));
        CloseScreen();
    }
}

// Through the real program: Ctrl-T, then the File menu's entry, each run the engine once.
TEST(TestPlayEditor, KeyAndMenuEntryStartTheEngine) {
    ScratchDir dir;
    ASSERT_TRUE(fixtures::MainWad().Write(dir / "MAIN.WAD"));
    WriteFile("fake", FakeEngine);
    chmod("fake", 0755);
    WriteFile("events.txt", "key ctrl+t\nwait 2\nkey alt+f\nwait 2\nkey t\nwait 2\nkey q\n");
    RunResult r = RunVor("-w MAIN.WAD -e -testplay \"" + dir / "fake" + " -warp {warp}\"", "edit 1 1\nquit\n",
                         "VOR_VIDEO=headless VOR_EVENTS=events.txt FAKE_LOG=argv.txt FAKE_COPY=copy.wad TMPDIR=" +
                             dir.path.string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile("argv.txt"), "[-warp]\n[1]\n[1]\n[-warp]\n[1]\n[1]\n") << r.out;
    for (const auto &e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find("vorplay."), std::string::npos) << e.path();
}

} // namespace
