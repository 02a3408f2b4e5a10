// The core on its own: with no user interface linked, its questions get the text-mode answers, a save
// with map changes rebuilds the nodes without asking anyone, installed hooks receive what the core asks
// while their screen is up, and the fatal exit runs the registered steps in their fixed order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fatal.h"
#include "host.h"
#include "levels.h"
#include "nodes.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

// Every hook back to the text-mode answer when the test ends.
struct HostTest : ::testing::Test {
    HostHooks saved = Host;
    HostTest() {
        ProgErrorThrows = true;
        Host = HostHooks{};
        Expert = FALSE;
    }
    ~HostTest() override { Host = saved; }
};

TEST_F(HostTest, TextModeAnswersWithNoHostInstalled) {
    EXPECT_FALSE(ScreenIsUp());
    EXPECT_TRUE(Confirm(-1, -1, "Do it?", nullptr)) << "no one to ask: the answer Expert gives";
    EXPECT_EQ(ChooseFromMenu(-1, -1, "Pick", "One", "Two", nullptr), 0);
    int value = 7;
    EXPECT_FALSE(AskNumber("Enter a number:", 0, 10, &value));
    testing::internal::CaptureStdout();
    Notify(-1, -1, "Nothing to do.", "Really.");
    Notify(-1, -1, "Alone.", nullptr);
    DisplayMessage(-1, -1, "Reading %s...", "E1M1");
    ProgressBox(0, "Rebuilding");
    ProgressMeter(0, 0.5f);
    ShowProgress(ObjSSector);
    Beep();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Nothing to do. Really.]\n[Alone.]\n");
}

// A key typed ahead answers a text-mode question as the drawn question would.
TEST_F(HostTest, TextModeQuestionTakesAKeyTypedAhead) {
    static std::vector<int> keys;
    Host.textKey = [] {
        if (keys.empty())
            return -1;
        int k = keys.front();
        keys.erase(keys.begin());
        return k;
    };
    struct Case {
        int key;
        Bool answer;
    } cases[] = {{0x1559, TRUE}, {0x1579, TRUE}, {0x316E, FALSE}, {0x011B, FALSE}, {-1, TRUE}};
    for (const Case &c : cases) {
        keys = {c.key};
        EXPECT_EQ(Confirm(-1, -1, "Sure?", nullptr), c.answer) << std::hex << c.key;
    }
}

// The dialogs reach the installed hooks only while the host says its screen is up; tones always do.
TEST_F(HostTest, DialogsGoToTheHostWhileItsScreenIsUp) {
    static std::vector<std::string> seen;
    static Bool up;
    seen.clear();
    up = FALSE;
    Host.screenUp = [] { return up; };
    Host.tone = [](int f, int ms) { seen.push_back("tone " + std::to_string(f) + " " + std::to_string(ms)); };
    Host.confirm = [](int, int, const char *a, const char *) {
        seen.push_back(std::string("confirm ") + a);
        return FALSE;
    };
    Host.notify = [](int, int, const char *a, const char *) { seen.push_back(std::string("notify ") + a); };
    Host.message = [](int, int, const char *t) { seen.push_back(std::string("message ") + t); };
    Host.choose = [](int, int, const char *title, int n, const char *const *items) {
        seen.push_back(std::string("choose ") + title + " " + items[n - 1]);
        return n;
    };
    Host.number = [](const char *p, int, int maxv, int *v) {
        seen.push_back(std::string("number ") + p);
        *v = maxv;
        return TRUE;
    };
    Host.nodeProgress = [](int t) { seen.push_back("nodes " + std::to_string(t)); };

    testing::internal::CaptureStdout();
    EXPECT_TRUE(Confirm(-1, -1, "hidden", nullptr));
    Notify(-1, -1, "hidden", nullptr);
    Beep();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "[hidden]\n");
    EXPECT_EQ(seen, std::vector<std::string>{"tone 640 100"});

    seen.clear();
    up = TRUE;
    EXPECT_FALSE(Confirm(-1, -1, "shown", nullptr));
    Notify(-1, -1, "shown", nullptr);
    DisplayMessage(-1, -1, "Saving %d", 3);
    EXPECT_EQ(ChooseFromMenu(0, 0, "Menu", "a", "b", nullptr), 2);
    int v = 0;
    EXPECT_TRUE(AskNumber("Offset:", 0, 64, &v));
    EXPECT_EQ(v, 64);
    ShowProgress(ObjSideDef);
    ShowProgress(ObjThing); // not a counter of the builder
    Quieter = TRUE;
    Beep();
    Quieter = FALSE;
    Expert = TRUE;
    EXPECT_TRUE(AskUnlessExpert("never asked", nullptr));
    Expert = FALSE;
    EXPECT_EQ(seen, (std::vector<std::string>{"confirm shown", "notify shown", "message Saving 3", "choose Menu b",
                                              "number Offset:", "nodes 3"}));
}

// A save with map changes asks whether to rebuild the nodes. With no screen it must not stop there: the
// text-mode answer rebuilds, so the old node lumps are replaced by a build of the level.
TEST_F(HostTest, CoreAloneSavesALevelThroughTheRebuildQuestion) {
    ScratchDir scratch;
    setenv("TMPDIR", scratch.path.c_str(), 1);
    ResetLevels();
    ResetNodes();
    InitSwap();
    Quieter = TRUE;
    LevelBuilder lb;
    int a = lb.Sector(0, 128);
    int v[4] = {lb.Vertex(0, 0), lb.Vertex(0, 256), lb.Vertex(256, 256), lb.Vertex(256, 0)};
    for (int i = 0; i < 4; i++)
        lb.LineDef(v[i], v[(i + 1) % 4], lb.SideDef(a));
    lb.Thing(64, 64, 90, 1);
    WadBuilder wad("IWAD");
    wad.Add("E1M1");
    wad.Add("THINGS", lb.things);
    wad.Add("LINEDEFS", lb.linedefs);
    wad.Add("SIDEDEFS", lb.sidedefs);
    wad.Add("VERTEXES", lb.vertexes);
    for (const char *name : {"SEGS", "SSECTORS", "NODES"})
        wad.Add(name, std::vector<uint8_t>{'o', 'l', 'd', '!'});
    wad.Add("SECTORS", lb.sectors);
    wad.Add("REJECT", std::vector<uint8_t>{'o'});
    wad.Add("BLOCKMAP", std::vector<uint8_t>{'o', 'l', 'd', '!'});
    ASSERT_TRUE(wad.Write("MAIN.WAD"));
    OpenMainWad("MAIN.WAD");
    ReadLevelData(1, 1);
    MadeChanges = MadeMapChanges = TRUE;

    ASSERT_TRUE(SaveLevelData("OUT.WAD"));
    EXPECT_FALSE(MadeMapChanges) << "the nodes were rebuilt";
    std::string out = ReadFile("OUT.WAD");
    // Four one-sided walls of a square: four Segs of 12 bytes in one SSector, no Node.
    EXPECT_NE(out.find("SEGS"), std::string::npos);
    EXPECT_EQ(out.find("old!"), std::string::npos) << "an old node lump was copied";
    ResetNodes();
    ResetLevels();
    CloseWadFiles();
    Quieter = FALSE;
    unsetenv("TMPDIR");
}

// The fatal exit, for real, in a child process: two beeps, the screen left, the rescue step, the message
// and the rescue's notice, then the release steps by their order whatever the order they registered in,
// and status 5. Each step writes to standard output, which the child sends to standard error.
TEST(FatalExit, RunsTheRegisteredStepsInTheirOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto die = [] {
        dup2(2, 1);
        ProgErrorThrows = false;
        Quieter = FALSE;
        Host = HostHooks{};
        Host.tone = [](int f, int) { printf("tone %d\n", f); };
        Host.leaveScreen = [] { printf("leave\n"); };
        OnFatalRelease(ReleaseWadFiles + 5, [] { printf("release late\n"); });
        OnFatalRelease(ReleaseSwap - 5, [] { printf("release early\n"); });
        OnFatalRescue([] {
            printf("rescue\n");
            return "work saved in X.RC1";
        });
        ProgError("boom %d", 42);
    };
    EXPECT_EXIT(die(), ::testing::ExitedWithCode(5),
                "tone 640\ntone 640\nleave\nrescue\n\nProgram Error: \\*\\*\\* boom 42 \\*\\*\\*\nwork saved in "
                "X.RC1\nrelease early\n(.*\n)?release late\n");
}

} // namespace
