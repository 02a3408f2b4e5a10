// Saving into a patch WAD that VOR has open: the file stays under its own name until the new one is complete,
// whatever stops the save on the way (an F3 that cannot go on, a signal in the middle), and two levels saved
// in turn into one patch WAD both play in a game engine, with the lump between them kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "edit.h"
#include "fixtures.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "mouse.h"
#include "nodecheck.h"
#include "nodes.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

bool TemporaryFilesLeft() {
    for (const auto &e : fs::directory_iterator("."))
        if (e.path().filename().string().find(".vor-") != std::string::npos)
            return true;
    return false;
}

// PLAY.WAD: E1M1 (a room at 1024, 1024), MYLUMP and E1M2.
WadBuilder PlayWad() {
    WadBuilder w("PWAD");
    fixtures::Room(1024, 1024).AddTo(w, "E1M1");
    w.Add("MYLUMP", {'k', 'e', 'p', 't', 0, 0xff});
    fixtures::Room(2048, 0).AddTo(w, "E1M2");
    return w;
}

struct PatchSave : ::testing::Test {
    ScratchDir dir;
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    static void ResetAll() {
        UseHeadlessScreen();
        PlatReset();
        ResetGfx();
        ResetMouse();
        ResetLevels();
        ResetNodes();
        CloseWadFiles();
        ResetEdit();
        ResetObjects();
        SetHeapLimit(0);
        Expert = FALSE;
        Quiet = TRUE;
        Quieter = TRUE;
        MainWad = "MAIN.WAD";
    }
};

// F3 onto a level whose directory entries end early cannot go on after the file name was chosen: the open
// patch of that name must still be there, untouched, with no backup made.
TEST_F(PatchSave, F3ThatCannotGoOnLeavesTheOpenPatchInPlace) {
    WadBuilder main = fixtures::MainWad();
    main.Add("E3M1");
    main.Add("THINGS");
    ASSERT_TRUE(main.Write("MAIN.WAD"));
    ASSERT_TRUE(PlayWad().Write("PLAY.WAD"));
    const std::string before = ReadFile("PLAY.WAD");
    OpenMainWad("MAIN.WAD");
    OpenPatchWad("PLAY.WAD");
    ReadWTextureNames();
    ReadFTextureNames();
    InitGfx();
    CheckMouseDriver();
    ReadLevelData(1, 1);
    Expert = TRUE;
    // A Vertex inserted; F3, the proposed file name, the level E3M1; the notice is dismissed; Esc and "y"
    // leave without saving.
    PlatSetEventScript("key v\nwait 3\nmouse 420 120\nwait 3\nkey Ins\nwait 3\nkey F3\nwait 3\nkey Enter\nwait 3\n"
                       "text E3M1\nkey Enter\nwait 3\nkey Space\nwait 3\nkey Esc\nwait 3\nkey y\n");
    try {
        EditorLoop(1, 1);
    } catch (const ProgErrorExit &e) {
        ADD_FAILURE() << "editor ended with: " << e.message;
    }
    EXPECT_EQ(PlatScriptLinesLeft(), 0);
    EXPECT_TRUE(MadeChanges);
    EXPECT_TRUE(ReadFile("PLAY.WAD") == before);
    EXPECT_FALSE(fs::exists("PLAY.BAK"));
    EXPECT_STREQ(Level->wadfile->filename, "PLAY.WAD");
}

// Runs vor with args and the environment entries added; standard input from input, the output to out.
pid_t StartVor(const std::vector<std::string> &args, const std::string &input, const std::vector<std::string> &env) {
    WriteFile(".input", input);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int in = open(".input", O_RDONLY);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> argv{(char *)VOR_BINARY};
        for (const std::string &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(VOR_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

// A signal while the save is under way (here while it asks whether to rebuild the nodes, after the file
// name was given): the program ends with the open patch still under its own name, as it was.
TEST_F(PatchSave, ASignalDuringTheSaveLeavesTheOpenPatchInPlace) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    ASSERT_TRUE(PlayWad().Write("PLAY.WAD"));
    const std::string before = ReadFile("PLAY.WAD");
    // A Vertex inserted (the geometry changed, so the save asks about the rebuild); F2, "n" to the missing
    // player 2 start, the proposed name; then the question waits.
    WriteFile("script.txt", "key v\nwait 3\nmouse 420 120\nwait 3\nkey Ins\nwait 3\nkey F2\nwait 3\nkey n\nwait 3\n"
                            "key Enter\nwait 3\nwait 1000000000\n");
    pid_t pid = StartVor({"-main", "MAIN.WAD", "-file", "PLAY.WAD", "-d"}, "edit 1 1\nquit\n",
                         {"VOR_VIDEO=headless", "VOR_EVENTS=script.txt", "TMPDIR=" + dir.path.string()});
    ASSERT_GT(pid, 0);
    bool saving = false;
    for (int i = 0; i < 3000 && !saving; i++) {
        saving = ReadFile("VOR.LOG").find(": Saving data to \"PLAY.WAD\"") != std::string::npos;
        if (!saving)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(saving) << "the save never started:\n" << ReadFile("out.txt");
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the signal must end the program:\n"
                                                                << ReadFile("out.txt");
    EXPECT_TRUE(ReadFile("PLAY.WAD") == before) << ReadFile("out.txt");
    EXPECT_FALSE(fs::exists("PLAY.BAK"));
    EXPECT_FALSE(TemporaryFilesLeft());
}

// ---- Two levels of freedoom1 saved in turn into one patch WAD, then played ---------------------------------

const char *const Engine = "/usr/games/chocolate-doom";

bool HaveEngine() { return fs::exists(Engine) && std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }

// The entries of a WAD file in order, each with its bytes.
std::vector<std::pair<std::string, std::string>> Entries(const std::string &path) {
    std::string f = ReadFile(path);
    std::vector<std::pair<std::string, std::string>> out;
    auto s32 = [&](size_t at) {
        return (int32_t)((uint8_t)f[at] | ((uint8_t)f[at + 1] << 8) | ((uint8_t)f[at + 2] << 16) |
                         ((uint32_t)(uint8_t)f[at + 3] << 24));
    };
    if (f.size() < 12)
        return out;
    int32_t n = s32(4), d = s32(8);
    for (int32_t i = 0; i < n && (size_t)d + 16 * (size_t)(i + 1) <= f.size(); i++) {
        size_t e = (size_t)d + 16 * (size_t)i;
        std::string name(f.data() + e + 8, strnlen(f.data() + e + 8, 8));
        int32_t start = s32(e), size = s32(e + 4);
        out.push_back({name, size > 0 && (size_t)start + size <= f.size() ? f.substr(start, size) : ""});
    }
    return out;
}

// The shell lines that play level E1M{mission} with the patch under Xvfb, in the background, recording the
// player's demo "demo" into a buffer of 1 KB: the engine ends the recording with "Demo demo.lmp recorded"
// once about 250 tics have been played. The run is stopped then (the engine stays up after that line),
// when the engine ends, or after a minute; its output goes to log.
std::string PlayRun(const std::string &patch, int mission, const std::string &demo, const std::string &log) {
    return "( H=$(mktemp -d); HOME=$H setsid xvfb-run -a " + std::string(Engine) + " -iwad " + FreedoomWad() +
           " -file " + patch + " -warp 1 " + std::to_string(mission) + " -record " + demo +
           " -maxdemo 1 -nosound -nomusic > " + log + " 2>&1 & P=$!; for i in $(seq 1 600); do grep -q recorded " +
           log +
           " && break; kill -0 $P 2>/dev/null || break; sleep 0.1; done; kill -- -$P 2>/dev/null;"
           " wait $P 2>/dev/null; rm -rf $H ) &\n";
}

// A run counts when the engine loaded the patch and, after setting up, said nothing but that the demo was
// recorded: a level it cannot play ends the run early with the engine's complaint instead.
bool Played(const std::string &patch, const std::string &demo, const std::string &log) {
    std::string text = ReadFile(log);
    const std::string setup = "I_Init: Setting up machine state.\n";
    size_t at = text.find(setup);
    if (text.find("adding " + patch) == std::string::npos || at == std::string::npos)
        return false;
    std::string rest = text.substr(at + setup.size());
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' '))
        rest.pop_back();
    return rest == "Demo " + demo + ".lmp recorded";
}

TEST_F(PatchSave, TwoFreedoomLevelsSavedInTurnIntoOnePatchBothPlay) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    // PLAY.WAD starts as the user's project: freedoom1's E1M1, MYLUMP, freedoom1's E1M2, as they are.
    std::vector<std::pair<std::string, std::string>> iwad = Entries(FreedoomWad());
    WadBuilder play("PWAD");
    for (const char *level : {"E1M1", "MYLUMP", "E1M2"}) {
        if (strcmp(level, "MYLUMP") == 0) {
            play.Add("MYLUMP", {'m', 'y', 0, 1, 2, 0xfe, 0xff});
            continue;
        }
        size_t at = 0;
        while (at < iwad.size() && iwad[at].first != level)
            at++;
        ASSERT_LT(at + 10, iwad.size()) << level;
        for (size_t k = at; k < at + 11; k++)
            play.Add(iwad[k].first, std::vector<uint8_t>(iwad[k].second.begin(), iwad[k].second.end()));
    }
    ASSERT_TRUE(play.Write("PLAY.WAD"));
    const std::string mylump = Entries("PLAY.WAD")[11].second;

    setenv("TMPDIR", dir.path.c_str(), 1);
    InitSwap();
    Expert = TRUE;
    SplitFactor = 8;
    OpenMainWad(FreedoomWad());
    OpenPatchWad("PLAY.WAD");
    // Each level is edited (a Thing moved, so the save is VOR's own) and saved with rebuilt nodes into the
    // patch it was read from, one after the other in one run of the program.
    for (int mission : {1, 2}) {
        SCOPED_TRACE(mission);
        ReadLevelData(1, mission);
        ASSERT_STREQ(Level->wadfile->filename, "PLAY.WAD");
        Things[0].xpos += 8;
        MadeChanges = MadeMapChanges = TRUE;
        ASSERT_TRUE(SaveLevelData("PLAY.WAD"));
        ForgetLevelData();
    }
    CloseWadFiles();
    Expert = FALSE;
    unsetenv("TMPDIR");

    std::vector<std::pair<std::string, std::string>> out = Entries("PLAY.WAD");
    ASSERT_EQ(out.size(), 23u);
    EXPECT_EQ(out[0].first, "E1M1");
    EXPECT_EQ(out[11].first, "MYLUMP");
    EXPECT_TRUE(out[11].second == mylump) << "the lump between the levels, byte for byte";
    EXPECT_EQ(out[12].first, "E1M2");
    // Both levels are VOR's: the moved Things, and node data that validates.
    std::vector<nodecheck::LevelData> lv;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels("PLAY.WAD", &lv, &err)) << err;
    ASSERT_EQ(lv.size(), 2u);
    for (const nodecheck::LevelData &l : lv)
        EXPECT_EQ(nodecheck::Check(l).faults, 0);
    for (int mission : {1, 2}) {
        size_t things = mission == 1 ? 1 : 13;
        std::string moved = out[things].second, original;
        for (size_t k = 0; k + 1 < iwad.size(); k++)
            if (iwad[k].first == "E1M" + std::to_string(mission))
                original = iwad[k + 1].second;
        ASSERT_GE(moved.size(), 2u);
        EXPECT_EQ((int16_t)((uint8_t)moved[0] | (uint8_t)moved[1] << 8),
                  (int16_t)((uint8_t)original[0] | (uint8_t)original[1] << 8) + 8);
    }

    if (!HaveEngine())
        GTEST_SKIP() << "the saved file is checked; playing it needs chocolate-doom and xvfb-run";
    WriteFile("play.sh",
              PlayRun("PLAY.WAD", 1, "play1", "play1.log") + PlayRun("PLAY.WAD", 2, "play2", "play2.log") + "wait\n");
    ASSERT_EQ(std::system("bash play.sh"), 0);
    for (int mission : {1, 2}) {
        std::string n = std::to_string(mission);
        EXPECT_TRUE(Played("PLAY.WAD", "play" + n, "play" + n + ".log")) << "E1M" << n << ":\n"
                                                                         << ReadFile("play" + n + ".log");
    }
}

} // namespace
