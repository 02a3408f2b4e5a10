// Menus and input boxes, answered by scripted keys and mouse actions on the headless screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gfx.h"
#include "main.h"
#include "menus.h"
#include "mouse.h"
#include "platform/platform.h"
#include "screen.h"
#include "testutil.h"

namespace {

const int Enter = 0x1C0D, Esc = 0x011B, Tab = 0x0F09, ShiftTab = 0x0F00, Up = 0x4800, Down = 0x5000, Left = 0x4B00,
          Right = 0x4D00;

// A fresh headless 640x480 16-colour screen per test, with the input script given to Open().
struct MenuScreen : ::testing::Test {
    MenuScreen() {
        UseHeadlessScreen();
        CloseScreen();
    }
    ~MenuScreen() override { CloseScreen(); }
    // Opens the screen with a new script (one action per line).
    void Open(const std::string &script, bool mouse = false) {
        CloseScreen();
        OpenScreen(script);
        if (mouse) {
            CheckMouseDriver();
            ASSERT_TRUE(UseMouse);
            ShowMousePointer();
        }
    }
};

// ---- Menus ----------------------------------------------------------------------------------------------

const char *const twelve[] = {"One",   "Two",   "Three", "Four", "Five",   "Six",
                              "Seven", "Eight", "Nine",  "Ten",  "Eleven", "Twelve"};

int TwelveMenu(int x0, int y0) {
    return DisplayMenu(x0, y0, "Twelve items", twelve[0], twelve[1], twelve[2], twelve[3], twelve[4], twelve[5],
                       twelve[6], twelve[7], twelve[8], twelve[9], twelve[10], twelve[11], nullptr);
}

TEST_F(MenuScreen, NumberedMenuKeys) {
    const struct {
        const char *script;
        int expected;
    } cases[] = {
        {"key b", 11},
        {"key B", 11},
        {"key 7", 7},
        {"key Enter", 1},
        {"key Down\nkey Down\nkey Enter", 3},
        {"key Up\nkey Enter", 12},           // from the first line to the last
        {"key End\nkey Down\nkey Enter", 1}, // and back
        {"key End\nkey Home\nkey Enter", 1},
        {"key Down\nkey Down\nkey PgDn\nkey Enter", 8},
        {"key PgDn\nkey PgDn\nkey PgDn\nkey Enter", 12}, // stops at the last line
        {"key End\nkey PgUp\nkey PgUp\nkey PgUp\nkey Enter", 1},
        {"key d\nkey 0\nkey x\nkey Down\nkey Enter", 2}, // no thirteenth item: beeps, the line stays
        {"key Down\nkey Esc", 0},
    };
    for (const auto &c : cases) {
        Open(c.script);
        EXPECT_EQ(TwelveMenu(-1, -1), c.expected) << c.script;
    }
}

TEST_F(MenuScreen, NumberedMenuShowsDigitsThenLetters) {
    Open("key Esc");
    EXPECT_EQ(TwelveMenu(100, 50), 0);
    // With a title the items start 16 pixels lower; line n is at y0 + 16 + n * 10 + 8.
    const struct {
        int line;
        const char *mark;
    } marks[] = {{0, "1"}, {8, "9"}, {9, "A"}, {11, "C"}};
    for (const auto &m : marks) {
        int y = 50 + 16 + m.line * 10 + 8;
        EXPECT_TRUE(TextShown(110, y, m.mark, 15)) << "line " << m.line;
        std::string text = std::string("- ") + twelve[m.line];
        // The first line is the current one, white; the others black.
        EXPECT_TRUE(TextShown(126, y, text.c_str(), m.line == 0 ? 15 : 0)) << "line " << m.line;
    }
    EXPECT_TRUE(TextShown(110, 58, "Twelve items", 14));
    ExpectGolden("menu_numbered");
}

int SaveMenu(int x0, int y0) {
    return PullDownMenu(x0, y0, "Save", 101, 'S', 1, "Save As", 102, 'A', 6, "Print", 103, 'P', 1, "Quit", 104, 'Q', 1,
                        nullptr);
}

TEST_F(MenuScreen, PullDownMenuKeys) {
    const struct {
        const char *script;
        int expected;
    } cases[] = {
        {"key q", 104},
        {"key Q", 104},
        {"key a", 102},            // choice keys, upper-cased
        {"key x\nkey Enter", 101}, // no such key: beeps, highlight kept
        {"key 2", 102},            // digits choose by position first
        {"key Down\nkey Down\nkey Enter", 103},
        {"key Up\nkey Enter", 104},
        {"key Esc", 0},
    };
    for (const auto &c : cases) {
        Open(c.script);
        EXPECT_EQ(SaveMenu(10, 20), c.expected) << c.script;
    }
}

TEST_F(MenuScreen, PullDownMenuHighlightAndGreyItems) {
    Open("key Esc");
    PullDownMenu(10, 20, "Save", 101, 'S', 1, "Save As", 102, 'A', 6, "Greyed", 103, 'G', -1, nullptr);
    // No title: line n at y0 + n * 10 + 8. The current line is white, its highlight white too.
    EXPECT_TRUE(TextShown(20, 28, "Save", 15));
    // Other lines are black with the highlighted character in white at x0 + position * 8 + 2.
    EXPECT_TRUE(TextShown(20, 38, "Save ", 0));
    EXPECT_TRUE(TextShown(10 + 6 * 8 + 2, 38, "A", 15));
    EXPECT_TRUE(TextShown(20, 48, "Greyed", 8));
    ExpectGolden("menu_pulldown");
}

TEST_F(MenuScreen, PullDownMenuRejectsZeroArguments) {
    Open("");
    const char *msg = "BUG: PullDownMenu() called with invalid arguments";
    for (int bad = 0; bad < 3; bad++) {
        try {
            PullDownMenu(10, 10, "Good", 1, 'G', 1, "Bad", bad == 0 ? 0 : 2, bad == 1 ? 0 : 'B', bad == 2 ? 0 : 1,
                         nullptr);
            ADD_FAILURE() << "no error for argument " << bad;
        } catch (const ProgErrorExit &e) {
            EXPECT_EQ(e.message, msg);
        }
    }
}

TEST_F(MenuScreen, PullDownMenuAtTheRightEdgeFits) {
    Open("key Esc");
    SaveMenu(ScrMaxX, 20);
    // The widest text is "Save As" (7): the panel is 7 * 8 + 19 wide and ends on the last column.
    int x0 = ScrMaxX - 7 * 8 - 19;
    EXPECT_EQ(Pixel(ScrMaxX, 30), 8); // the dark right edge
    EXPECT_EQ(Pixel(x0, 30), 15);     // the white left edge
    EXPECT_EQ(Pixel(x0 + 5, 20), 15); // the top edge
    EXPECT_EQ(Pixel(x0 - 1, 30), 0);  // nothing drawn left of it
    EXPECT_TRUE(TextShown(x0 + 10, 28, "Save", 15));
}

TEST_F(MenuScreen, MenuMouse) {
    // The menu at (100, 100) with a title: line n lies at PointerY from 124 + n * 10 to 133 + n * 10.
    const struct {
        const char *script;
        int expected;
    } cases[] = {
        {"mouse 120 148\ndown left\nwait 2\nup left", 3},                        // press and release on line 3
        {"mouse 120 148\ndown left\nwait 2\nmouse 120 128\nwait 2\nup left", 1}, // dragged to line 1
        {"mouse 120 148\ndown right", 0},                                        // the right button cancels
        {"mouse 20 148\ndown left\nwait 2\nup left", 1},  // left of the menu: the line stays the first
        {"mouse 120 110\ndown left\nwait 2\nup left", 0}, // above the items: no item chosen
        {"mouse 120 148\ndown left\nwait 2\ndown right", 0},
        {"mouse 120 148\nwait 2\nkey Enter", 1}, // moving without a button does nothing
    };
    for (const auto &c : cases) {
        // The last action takes effect at one poll; the trailing wait lets the menu read the mouse after it.
        Open(std::string(c.script) + "\nwait 2", true);
        try {
            EXPECT_EQ(TwelveMenu(100, 100), c.expected) << c.script;
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << c.script << ": " << e.message;
        }
    }
}

// ---- Integer input --------------------------------------------------------------------------------------

TEST_F(MenuScreen, InputIntegerKeys) {
    const struct {
        int start, minv, maxv;
        const char *script;
        int value, key;
    } cases[] = {
        {300, 0, 255, "key Enter\nkey 2\nkey Enter", 2, Enter},            // invalid: Enter beeps; "2" replaces it
        {300, 0, 255, "key 2\nkey Backspace\nkey -\nkey Enter", 0, Enter}, // "-0" is 0
        {0, -32767, 32767, "text 3274\nkey 9\nkey Enter", 32749, Enter},
        {0, -32767, 32767, "text 32749\nkey 1\nkey Enter", 32749, Enter}, // a further digit beeps
        {0, -32767, 32767, "text 3275\nkey 9\nkey Enter", 3275, Enter},
        {5, 0, 10, "text 77\nkey Esc", -32767, Esc},
        {300, 0, 255, "key Tab", 300, Tab}, // moving to another field ends even when invalid
        {300, 0, 255, "key shift+Tab", 300, ShiftTab},
        {7, 0, 10, "key Up", 7, Up},
        {7, 0, 10, "key Down", 7, Down},
        {7, 0, 10, "key Left", 7, Left},
        {7, 0, 10, "key Right", 7, Right},
        {0, -10, 10, "key -\nkey 5\nkey Enter", -5, Enter},
        {-15, -20, 20, "key Backspace\nkey Enter", -1, Enter}, // editing keeps the start value
        {-5, -20, 20, "key Backspace\nkey Backspace\nkey Backspace\nkey 3\nkey Enter", 3, Enter},
        {42, 0, 100, "key Backspace\nkey 7\nkey Enter", 7, Enter}, // the first printable key clears
        {42, 0, 100, "key x\nkey Enter", 0, Enter},
    };
    for (const auto &c : cases) {
        Open(c.script);
        int v = c.start;
        int key = InputInteger(50, 60, &v, c.minv, c.maxv);
        EXPECT_EQ(v, c.value) << c.script;
        EXPECT_EQ(key, c.key) << c.script;
    }
}

TEST_F(MenuScreen, InputIntegerShowsInvalidValuesGrey) {
    // The field keeps what was drawn before the last key: the value and its colour.
    const struct {
        const char *script;
        const char *shown;
        int colour;
    } cases[] = {
        {"key Tab", "300", 7},
        {"key 2\nkey Tab", "2", 15},
        {"key 2\nkey Backspace\nkey -\nkey Tab", "-0", 15},
        {"key -\nkey 4\nkey Tab", "-4", 7},
    };
    for (const auto &c : cases) {
        Open(c.script);
        int v = 300;
        InputInteger(50, 60, &v, 0, 255);
        EXPECT_TRUE(TextShown(53, 63, c.shown, c.colour)) << c.script;
        EXPECT_EQ(Pixel(50, 60), 8) << "the sunken frame";
        EXPECT_EQ(Pixel(111, 73), 15) << "the sunken frame";
    }
}

TEST_F(MenuScreen, InputIntegerValue) {
    const struct {
        int minv, maxv, defv;
        const char *script;
        int expected;
    } cases[] = {
        {0, 255, 10, "key Enter", 10},
        {0, 255, 10, "text 42\nkey Enter", 42},
        {0, 255, 10, "text 12\nkey Esc", -32767},
        // 999 cannot be confirmed; Tab ends the field, which opens again, and Backspace fixes the value.
        {0, 255, 10, "text 999\nkey Enter\nkey Tab\nkey Backspace\nkey Enter", 99},
    };
    for (const auto &c : cases) {
        Open(c.script);
        EXPECT_EQ(InputIntegerValue(-1, -1, c.minv, c.maxv, c.defv), c.expected) << c.script;
    }
    Open("text 42\nkey Enter");
    InputIntegerValue(-1, -1, -512, 1024, 0);
    const char *prompt = "Enter a decimal number between -512 and 1024:";
    int len = (int)strlen(prompt);
    int x0 = (ScrMaxX - len * 8 - 25) / 2, y0 = (ScrMaxY - 55) / 2;
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 8, prompt, 15));
    EXPECT_TRUE(TextShown(x0 + 13, y0 + 31, "42", 15));
    EXPECT_EQ(Pixel(x0 + len * 8 + 25, y0 + 55), 8);
    ExpectGolden("input_integer_value");
}

// ---- Name chooser ---------------------------------------------------------------------------------------

struct HookCall {
    std::string name;
    int x1, y1, x2, y2;
};
std::vector<HookCall> hookCalls;

void RecordHook(int x1, int y1, int x2, int y2, const char *name) { hookCalls.push_back({name, x1, y1, x2, y2}); }

const char *const threeNames[] = {"ASH", "BRICK", "CRATE"};

std::string Choose(const char *const *list, int size, const char *start, int listdisp = 5) {
    char name[16] = "";
    snprintf(name, sizeof name, "%s", start);
    hookCalls.clear();
    InputNameFromListWithFunc(40, 50, "Pick a name:", size, list, listdisp, name, 64, 64, RecordHook);
    return name;
}

TEST_F(MenuScreen, NameChooserKeys) {
    const char *const twelveNames[] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "B0", "B1"};
    const struct {
        const char *const *list;
        int size;
        const char *start, *script, *expected;
    } cases[] = {
        {threeNames, 3, "", "text BRI\nkey Tab\nkey Enter", "BRICK"},
        {threeNames, 3, "", "text brick\nkey Enter", "BRICK"},
        {threeNames, 3, "", "text CRATEX\nkey Enter", "CRATE"},  // a sixth character is refused
        {threeNames, 3, "", "text ZZZ\nkey Enter\nkey Esc", ""}, // no such name: Enter beeps
        {threeNames, 3, "", "key Down\nkey Down\nkey Enter", "CRATE"},
        {threeNames, 3, "", "key End\nkey Up\nkey Enter", "BRICK"},
        {threeNames, 3, "", "key End\nkey Down\nkey Enter", "CRATE"}, // no entry after the last
        {threeNames, 3, "", "key Home\nkey Up\nkey Enter", "ASH"},
        {threeNames, 3, "BRICK", "key Enter", "BRICK"},
        {threeNames, 3, "BRICK", "key Backspace\nkey Enter\nkey Tab\nkey Enter", "BRICK"},
        {threeNames, 3, "BRICK", "key c\nkey Tab\nkey Enter", "CRATE"}, // the first printable key clears
        {threeNames, 3, "BRICK", "key Esc", ""},
        {twelveNames, 12, "", "key PgDn\nkey Enter", "A5"},
        {twelveNames, 12, "", "key PgDn\nkey PgDn\nkey PgDn\nkey Enter", "B0"}, // not from beyond size - listdisp
        {twelveNames, 12, "A3", "key PgUp\nkey Enter", "A0"},
        {twelveNames, 12, "A9", "key PgUp\nkey Enter", "A4"},
        {twelveNames, 12, "", "key End\nkey Enter", "B1"},
    };
    for (const auto &c : cases) {
        Open(c.script);
        EXPECT_EQ(Choose(c.list, c.size, c.start), c.expected) << c.start << " / " << c.script;
    }
}

TEST_F(MenuScreen, NameChooserWithAnEmptyListCancelsAtOnce) {
    Open(""); // any read of input would end the script
    char name[9] = "BRICK";
    hookCalls.clear();
    EXPECT_NO_THROW(InputNameFromListWithFunc(-1, -1, "Pick:", 0, nullptr, 5, name, 64, 64, RecordHook));
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(MenuScreen, NameChooserShowsListFieldAndPreview) {
    Open("text BRI\nkey Tab\nkey Enter");
    EXPECT_EQ(Choose(threeNames, 3, "", 2), "BRICK");
    // Box at (40, 50): the list part is max(5, 12 - 12) * 8 + 110 = 150 wide; preview 64 x 64 at
    // (40 + 153, 61) to (256, 124).
    ASSERT_EQ(hookCalls.size(), 5u); // one pass per key read: "", B, BR, BRI, then BRICK when Enter comes
    const char *names[] = {"", "B", "BR", "BRI", "BRICK"};
    for (size_t i = 0; i < hookCalls.size(); i++) {
        EXPECT_EQ(hookCalls[i].name, names[i]);
        EXPECT_EQ(hookCalls[i].x1, 193);
        EXPECT_EQ(hookCalls[i].y1, 61);
        EXPECT_EQ(hookCalls[i].x2, 256);
        EXPECT_EQ(hookCalls[i].y2, 124);
    }
    // The last pass: the valid name in white, the list from BRICK on (two lines shown).
    EXPECT_TRUE(TextShown(53, 81, "BRICK", 15));
    EXPECT_TRUE(TextShown(150, 80, "BRICK", 0));
    EXPECT_TRUE(TextShown(150, 90, "CRATE", 0));
    // The preview is black inside, framed dark grey above and left, white below and right.
    EXPECT_EQ(Pixel(200, 70), 0);
    EXPECT_EQ(Pixel(192, 70), 8);
    EXPECT_EQ(Pixel(257, 70), 15);
    EXPECT_EQ(Pixel(200, 125), 15);
    ExpectGolden("name_chooser");
}

TEST_F(MenuScreen, NameChooserShowsPartialNamesGrey) {
    Open("text BRI\nkey Esc");
    EXPECT_EQ(Choose(threeNames, 3, "", 2), "");
    EXPECT_TRUE(TextShown(53, 81, "BRI", 7));
    EXPECT_TRUE(TextShown(150, 80, "BRICK", 0));
}

TEST_F(MenuScreen, InputNameFromListHasNoPreview) {
    Open("text ash\nkey Enter");
    char name[8] = "";
    InputNameFromList(-1, -1, "Choose a texture:", 3, threeNames, name);
    EXPECT_STREQ(name, "ASH");
    // max(5, 17 - 12) * 8 + 110 = 150 wide, 85 high, centred.
    int x0 = (ScrMaxX - 150) / 2, y0 = (ScrMaxY - 85) / 2;
    EXPECT_EQ(Pixel(x0, y0), 15);
    EXPECT_EQ(Pixel(x0 + 150, y0 + 85), 8);
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 8, "Choose a texture:", 15));
    EXPECT_TRUE(TextShown(x0 + 110, y0 + 30, "ASH", 0));
    EXPECT_TRUE(TextShown(x0 + 110, y0 + 70, "     ", 0)); // only three entries to show
}

// ---- File names -----------------------------------------------------------------------------------------

TEST_F(MenuScreen, InputFileNameValidity) {
    const struct {
        const char *typed;
        bool valid;
    } cases[] = {
        {"E1M1.WAD", true},
        {"ABCDEFGH.WAD", true},
        {"ABCDEFGHI.WAD", false}, // nine characters before the dot
        {"ABC.WADX", false},      // a four-character extension
        {"C:\\DIR12345\\FILE1234.WAD", true},
        {"C:\\DIRECTORY\\F.WAD", true},  // folders may be longer than 8 characters
        {"LEVELS/MINE/E1M1.WAD", true},  // "/" separates folders as "\\" does
        {"LEVELS/ABCDEFGHI.WAD", false}, // the file name itself keeps 8 + 3
        {"C:ABCDEFGH", true},
        {"X:", true},
        {"A.B.C", true},
        {"ABCDEFGHIJ", false},
    };
    for (const auto &c : cases) {
        Open(std::string("text ") + c.typed + "\nkey Enter\nkey Esc");
        char name[65] = "";
        InputFileName(-1, -1, "Save as:", 64, name);
        EXPECT_STREQ(name, c.valid ? c.typed : "") << c.typed;
    }
}

TEST_F(MenuScreen, InputFileNameEditing) {
    const struct {
        const char *start, *script, *expected;
        int maxlen;
    } cases[] = {
        {"", "text e1m1.wad\nkey Enter", "E1M1.WAD", 64},
        {"", "text ABCDE\nkey Enter", "ABCD", 4}, // the fifth character is refused
        {"E1M1.WAD", "key Enter", "E1M1.WAD", 64},
        {"E1M1.WAD", "key Backspace\nkey Enter", "E1M1.WA", 64},
        {"E1M1.WAD", "key x\nkey Enter", "X", 64}, // the first printable key clears
        {"E1M1.WAD", "key Up\nkey Esc", "", 64},
    };
    for (const auto &c : cases) {
        Open(c.script);
        char name[65] = "";
        snprintf(name, sizeof name, "%s", c.start);
        InputFileName(-1, -1, "Save as:", c.maxlen, name);
        EXPECT_STREQ(name, c.expected) << c.start << " / " << c.script;
    }
}

TEST_F(MenuScreen, InputFileNameShowsTheTailOfALongName) {
    Open("text ABCDEFGH\\ABCDEFGH\\ABCDEFGH.WAD\nkey Enter");
    char name[65] = "";
    InputFileName(-1, -1, "Save as:", 64, name);
    EXPECT_STREQ(name, "ABCDEFGH\\ABCDEFGH\\ABCDEFGH.WAD");
    // b = 20: the box is 20 * 8 + 26 wide; the field shows "<" and then the last 19 characters.
    int x0 = (ScrMaxX - 186) / 2, y0 = (ScrMaxY - 50) / 2;
    EXPECT_EQ(Pixel(x0 + 186, y0 + 50), 8);
    EXPECT_TRUE(TextShown(x0 + 21, y0 + 31, "CDEFGH\\ABCDEFGH.WAD", 15));
    EXPECT_GT(CountColour(x0 + 11, y0 + 31, x0 + 20, y0 + 38, 15), 0);
    ExpectGolden("file_name_long");
}

// ---- Questions and notices -----------------------------------------------------------------------------

TEST_F(MenuScreen, ConfirmAnswers) {
    const struct {
        const char *script;
        Bool expected;
    } cases[] = {{"key y", 1}, {"key Y", 1}, {"key Enter", 0}, {"key n", 0}, {"key Esc", 0}, {"key alt+y", 0}};
    for (const auto &c : cases) {
        Open(c.script);
        EXPECT_EQ(Confirm(-1, -1, "Really?", nullptr), c.expected) << c.script;
    }
}

TEST_F(MenuScreen, ConfirmAndNotifyLayout) {
    Open("key y");
    EXPECT_TRUE(Confirm(-1, -1, "Delete this object?", "It is used."));
    int x0 = (ScrMaxX - 46 * 8 - 22) / 2, y0 = (ScrMaxY - 53) / 2;
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 8, "Delete this object?", 15));
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 18, "It is used.", 15));
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 38, "Press Y to confirm, or any other key to cancel", 14));
    EXPECT_EQ(Pixel(x0 + 46 * 8 + 22, y0 + 53), 8);
    ExpectGolden("confirm");

    Open("key a");
    Notify(-1, -1, "Nothing to do.", nullptr);
    x0 = (ScrMaxX - 30 * 8 - 22) / 2;
    y0 = (ScrMaxY - 43) / 2;
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 8, "Nothing to do.", 15));
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 28, "Press any key to continue...", 14));
    EXPECT_EQ(Pixel(x0 + 30 * 8 + 22, y0 + 43), 8);
    ExpectGolden("notify");

    // A long prompt widens the box.
    std::string longer(60, 'W');
    Open("key n");
    EXPECT_FALSE(Confirm(-1, -1, longer.c_str(), nullptr));
    x0 = (ScrMaxX - 60 * 8 - 22) / 2;
    EXPECT_TRUE(TextShown(x0 + 10, (ScrMaxY - 43) / 2 + 8, longer.c_str(), 15));
}

TEST_F(MenuScreen, DisplayMessageDrawsWithoutWaiting) {
    Open(""); // no input may be read
    SetColor(4);
    DrawScreenBox(0, 0, 20, 20);
    DisplayMessage(-1, -1, "Reading %s data...", "E1M1");
    const char *text = "Reading E1M1 data...";
    int len = (int)strlen(text);
    int x0 = (ScrMaxX - len * 8 - 40) / 2, y0 = (ScrMaxY - 40) / 2;
    EXPECT_EQ(Pixel(5, 5), 0); // the screen was cleared
    EXPECT_TRUE(TextShown(x0 + 20, y0 + 17, text, 0));
    EXPECT_EQ(Pixel(x0, y0), 15);
    EXPECT_EQ(Pixel(x0 + len * 8 + 40, y0 + 40), 8);
    ExpectGolden("message");
}

TEST_F(MenuScreen, NotImplementedWaitsForAKey) {
    Open("key Space");
    NotImplemented();
    EXPECT_TRUE(TextShown(150, 230, "This function is not implemented... Yet!", 4));
    EXPECT_TRUE(TextShown(150, 245, "Press any key to return to the editor...", 14));
    EXPECT_EQ(Pixel(140, 220), 15);
    EXPECT_EQ(Pixel(500, 260), 8);
    ExpectGolden("not_implemented");
    Open("");
    EXPECT_THROW(NotImplemented(), ProgErrorExit);
}

TEST_F(MenuScreen, MenusHideAndRestoreTheMousePointer) {
    Open("key y\nkey 1\ntext 5\nkey Enter\nkey a", true);
    ASSERT_TRUE(MousePointerShown());
    EXPECT_TRUE(Confirm(-1, -1, "Sure?", nullptr));
    EXPECT_TRUE(MousePointerShown());
    EXPECT_EQ(TwelveMenu(-1, -1), 1);
    EXPECT_TRUE(MousePointerShown());
    EXPECT_EQ(InputIntegerValue(-1, -1, 0, 9, 0), 5);
    EXPECT_TRUE(MousePointerShown());
    Notify(-1, -1, "Done.", nullptr);
    EXPECT_TRUE(MousePointerShown());
}

} // namespace
