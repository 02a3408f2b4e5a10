// The timed autosave: while the editor holds unsaved changes, the level is written to LEVEL.AUTO every
// "autosave" minutes (the headless script's time is virtual, so a long wait lets minutes pass), never in
// the middle of a drag; a clean save or leaving the editor removes it; a newer autosave is announced at the
// prompt and by the editor's first message.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "platform/files.h"
#include "recovery.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

// Two Things inserted; the pointer stays on the second one.
const char *const ThingEdit = "mouse 400 180\nwait 3\nkey Ins\nwait 3\nmouse 300 300\nwait 3\nkey Ins\nwait 3\n";
// Polls enough for more than a minute of the editor's idle time, far less than five.
const char *const AMinute = "wait 30000\n";

std::string Env(const std::string &script) {
    WriteFile("script.txt", script);
    return "VOR_VIDEO=headless VOR_EVENTS=script.txt TMPDIR=" + fs::current_path().string() + "/tmp";
}

// Things in the level E1M1 of the patch file over MAIN.WAD, or -1 when it cannot be read.
int ThingsIn(const std::string &patch) {
    auto lumps = WadLumps(patch);
    if (lumps.count("THINGS") == 0 || lumps.size() != 11)
        return -1;
    return (int)(lumps["THINGS"].size() / sizeof(Thing));
}

struct Autosave : ::testing::Test {
    ScratchDir dir;
    int things = 0; // of the fixture's E1M1
    void SetUp() override {
        ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
        fs::create_directory("tmp");
        WriteFile("orig.wad", ReadFile("MAIN.WAD"));
        auto lumps = WadLumps("MAIN.WAD");
        things = (int)(lumps["THINGS"].size() / sizeof(Thing));
    }
};

TEST_F(Autosave, WrittenEveryIntervalWhileChangesAreUnsaved) {
    struct Case {
        const char *name, *args, *ini, *script;
        int added; // Things the autosave holds beyond the level's; -1: no autosave
    } cases[] = {
        {"every minute", "-autosave 1", "", AMinute, 2},
        {"set in VOR.INI", "", "autosave = 1\n", AMinute, 2},
        {"every five minutes, by default", "", "", AMinute, -1},
        {"off", "-autosave 0", "", "wait 300000\n", -1},
        // Replaced by the next one, which holds the later change.
        {"replaced", "-autosave 1", "", "wait 30000\nkey Ins\nwait 3\nwait 30000\n", 3},
        // Not during a drag (D starts and stops one), but once it is over.
        {"during a drag", "-autosave 1", "", "key d\nwait 30000\n", -1},
        {"after a drag", "-autosave 1", "", "key d\nwait 3\nkey d\nwait 30000\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *f : {"E1M1.AUTO", "E1M1.RC1", "VOR.INI"})
            fs::remove(f);
        if (*c.ini)
            WriteFile("VOR.INI", c.ini);
        // The script ends in the editor: the program stops as after a crash, and the autosave stays.
        RunResult r =
            RunVor(std::string("-main MAIN.WAD ") + c.args, "edit 1 1\nquit\n", Env(std::string(ThingEdit) + c.script));
        EXPECT_EQ(r.status, 5) << r.out;
        ASSERT_TRUE(fs::exists("E1M1.RC1")) << r.out;
        if (c.added < 0) {
            EXPECT_FALSE(fs::exists("E1M1.AUTO"));
        } else {
            EXPECT_EQ(ThingsIn("E1M1.AUTO"), things + c.added);
            // The autosave is the recovery file's format: the same level.
            EXPECT_EQ(WadLumps("E1M1.AUTO")["THINGS"], WadLumps("E1M1.RC1")["THINGS"]);
        }
        for (const auto &e : fs::directory_iterator("."))
            EXPECT_EQ(e.path().filename().string().find("autosave"), std::string::npos) << e.path();
    }
}

TEST_F(Autosave, ACleanSaveOrLeavingRemovesIt) {
    struct Case {
        const char *name, *end;
    } cases[] = {
        {"saved with F2", "key F2\ntext OUT.WAD\nkey Enter\nwait 3\nkey Esc\n"},
        {"changes given up", "key Esc\nkey y\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("VOR.LOG");
        RunResult r = RunVor("-main MAIN.WAD -e -d -autosave 1", "edit 1 1\nquit\n",
                             Env(std::string(ThingEdit) + AMinute + c.end));
        EXPECT_EQ(r.status, 0) << r.out;
        // It was written, and is gone.
        EXPECT_NE(ReadFile("VOR.LOG").find("Autosaved E1M1 to \"E1M1.AUTO\""), std::string::npos)
            << ReadFile("VOR.LOG");
        EXPECT_FALSE(fs::exists("E1M1.AUTO"));
    }
}

// The palette indexes of an 8-bit palette PNG written by the headless screen's snap.
std::vector<uint8_t> SnapPixels(const std::string &path, int *w, int *h) {
    std::vector<uint8_t> px;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return px;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return {};
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    *w = (int)png_get_image_width(png, info);
    *h = (int)png_get_image_height(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < *h; y++)
        px.insert(px.end(), rows[y], rows[y] + *w);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return px;
}

TEST_F(Autosave, ANewerOneIsAnnouncedAtThePromptAndInTheEditor) {
    ASSERT_TRUE(fixtures::LevelPatch().Write("E1M1.AUTO"));
    auto now = fs::file_time_type::clock::now();
    for (bool newer : {true, false}) {
        SCOPED_TRACE(newer ? "newer" : "older");
        fs::last_write_time("MAIN.WAD", now - std::chrono::hours(newer ? 2 : 0));
        fs::last_write_time("E1M1.AUTO", now - std::chrono::hours(1));
        fs::remove("first.png");
        // The editor's first message waits for a key; without it, Esc leaves the editor at once.
        RunResult r = RunVor("-main MAIN.WAD -v 0", "edit 1 1\nquit\n",
                             Env(newer ? "wait 3\nsnap first.png\nkey x\nwait 3\nkey Esc\n" : "key Esc\n"));
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string line =
            "[E1M1 has an autosave newer than \"MAIN.WAD\": \"E1M1.AUTO\". Read it to go on from there.]";
        EXPECT_EQ(r.out.find(line) != std::string::npos, newer) << r.out;
        if (!newer)
            continue;
        int w = 0, h = 0;
        std::vector<uint8_t> px = SnapPixels("first.png", &w, &h);
        ASSERT_EQ(w * h, 640 * 480);
        UseHeadlessScreen();
        OpenScreen("");
        memcpy(PlatFramebuffer(), px.data(), px.size());
        const std::string line1 = "This level has an autosave newer than its file:",
                          line2 = "\"E1M1.AUTO\" (read it at the prompt to go on from there).";
        // The message box is centred on its longer line.
        int x0 = (ScrMaxX - (int)line2.size() * 8 - 22) / 2, y0 = (ScrMaxY - 53) / 2;
        EXPECT_TRUE(TextShown(x0 + 10, y0 + 8, line1, 15));
        EXPECT_TRUE(TextShown(x0 + 10, y0 + 18, line2, 15));
        CloseScreen();
        ProgErrorThrows = false;
    }
}

// The time one autosave holds up the editor on a large level, arrays in memory and out on disk: at most a
// frame (1/60 s). The sync and the rename that follow run beside the editor; their time is shown too.
TEST_F(Autosave, HoldsTheEditorUpLessThanAFrameOnALargeLevel) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "needs " << FreedoomWad();
    ProgErrorThrows = true;
    setenv("TMPDIR", (fs::current_path() / "tmp").c_str(), 1);
    ResetLevels();
    InitSwap();
    ResetRecovery();
    OpenMainWad(FreedoomWad());
    ReadLevelData(1, 5);
    MadeChanges = MadeMapChanges = TRUE;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (bool ondisk : {false, true}) {
        if (ondisk)
            FreeSomeMemory();
        std::vector<double> editor, commit;
        for (int i = 0; i < 7; i++) {
            AutosaveTick(0, false);
            auto t0 = Clock::now();
            const char *name = AutosaveTick(AutosaveMinutes * 60000LL, false);
            auto t1 = Clock::now();
            FinishAutosave();
            auto t2 = Clock::now();
            ASSERT_NE(name, nullptr);
            editor.push_back(ms(t0, t1));
            commit.push_back(ms(t1, t2));
        }
        std::sort(editor.begin(), editor.end());
        std::sort(commit.begin(), commit.end());
        printf("autosave of freedoom1 E1M5 (%s): editor held %.2f ms median (%.2f to %.2f) over 7; "
               "sync and rename beside it %.2f ms median (%.2f to %.2f)\n",
               ondisk ? "arrays on disk" : "in memory", editor[3], editor[0], editor[6], commit[3], commit[0],
               commit[6]);
        // The median: a single run can meet a stall of a busy machine.
        EXPECT_LT(editor[3], 1000.0 / 60);
    }
    EXPECT_EQ(WadLumps("E1M5.AUTO").size(), 11u);
    RemoveAutosave();
    EXPECT_FALSE(fs::exists("E1M5.AUTO"));
    ResetLevels();
    CloseWadFiles();
    ResetRecovery();
    unsetenv("TMPDIR");
}

} // namespace
