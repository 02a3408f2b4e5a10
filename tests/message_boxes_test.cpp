// The question, notice and message boxes with long and hostile texts, and the file name box of the
// save keys with long names, on the headless 640x480 screen.
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "edit.h"
#include "gfx.h"
#include "levels.h"
#include "memory.h"
#include "menus.h"
#include "screen.h"
#include "testutil.h"
#include "wads.h"

namespace {

struct BoxScreen : ::testing::Test {
    BoxScreen() {
        UseHeadlessScreen();
        CloseScreen();
    }
    ~BoxScreen() override {
        Level = nullptr;
        CloseScreen();
    }
    void Open(const std::string &script) {
        CloseScreen();
        OpenScreen(script);
    }
};

// The corners of what is not black: the one box a test drew on the cleared screen.
struct Rect {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
};
Rect Drawn() {
    Rect r;
    for (int y = 0; y <= ScrMaxY; y++)
        for (int x = 0; x <= ScrMaxX; x++)
            if (Pixel(x, y) != 0) {
                r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
            }
    return r;
}

// How many pixels the glyphs of text have, drawn piece by piece on a cleared screen.
int GlyphPixels(const std::string &text) {
    int n = 0;
    for (size_t at = 0; at < text.size(); at += 64) {
        ClearScreen();
        PlatSetColor(15);
        PlatOutText(0, 0, text.substr(at, 64).c_str());
        n += CountColour(0, 0, ScrMaxX, 7, 15);
    }
    ClearScreen();
    return n;
}

// Pixels of colour within r on the screen as it is, less those of an empty panel of the same corners:
// what the texts in that colour drew.
int TextPixels(const Rect &r, int colour) {
    int with = CountColour(r.x0, r.y0, r.x1, r.y1, colour);
    std::vector<uint8_t> saved(PlatFramebuffer(), PlatFramebuffer() + PlatScreenWidth() * PlatScreenHeight());
    ClearScreen();
    DrawScreenBox3D(r.x0, r.y0, r.x1, r.y1);
    int bare = CountColour(r.x0, r.y0, r.x1, r.y1, colour);
    std::copy(saved.begin(), saved.end(), PlatFramebuffer());
    return with - bare;
}

std::string Path(size_t len) {
    std::string p;
    while (p.size() < len)
        p += "LEVELS/";
    p.resize(len - 4);
    return p + ".WAD";
}

TEST_F(BoxScreen, EveryTextPixelOfTheLongestMessagesIsOnTheScreen) {
    const std::string rebuild =
        "The node data of this level cannot be rebuilt: its BLOCKMAP offsets would pass 65535 words.";
    const std::string path = Path(300);
    const std::string rename = "could not rename \"" + path + "\" to \"" + path.substr(0, 296) + ".BAK\"";
    const std::string saving = "Saving data to \"" + path + "\"...";
    const struct {
        const char *what;
        std::function<void()> show;
        std::string white, yellow, black; // the texts of each colour
    } cases[] = {
        {"question that cannot rebuild",
         [&] { Confirm(-1, -1, rebuild.c_str(), "Save the level with its old node data instead?"); },
         rebuild + "Save the level with its old node data instead?", "Press Y to confirm, or any other key to cancel",
         ""},
        {"question low on the screen", [&] { Confirm(-1, 470, rebuild.c_str(), rebuild.c_str()); }, rebuild + rebuild,
         "Press Y to confirm, or any other key to cancel", ""},
        {"question at the right edge", [&] { Confirm(600, -1, "Do you want to rebuild the NODES?", nullptr); },
         "Do you want to rebuild the NODES?", "Press Y to confirm, or any other key to cancel", ""},
        {"notice with two paths", [&] { Notify(-1, -1, rename.c_str(), "No space left on device"); },
         rename + "No space left on device", "Press any key to continue...", ""},
        {"message with a path", [&] { DisplayMessage(-1, -1, "Saving data to \"%s\"...", path.c_str()); }, "", "",
         saving},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open("key n");
        int white = GlyphPixels(c.white), yellow = GlyphPixels(c.yellow), black = GlyphPixels(c.black);
        c.show();
        Rect r = Drawn();
        ASSERT_GE(r.x0, 0);
        // The panel's shadow edges are on the screen, and within them every glyph pixel of every text.
        EXPECT_LE(r.x1, ScrMaxX);
        EXPECT_LE(r.y1, ScrMaxY);
        EXPECT_EQ(Pixel(r.x1, r.y1), 8);
        EXPECT_EQ(TextPixels(r, 15), white);
        EXPECT_EQ(CountColour(r.x0, r.y0, r.x1, r.y1, 14), yellow);
        EXPECT_EQ(TextPixels(r, 0), black);
    }
}

TEST_F(BoxScreen, AnEndlessMessageStaysOnTheScreenAndEndsInDots) {
    const std::string path = Path(PATH_MAX - 1);
    Open("key n");
    ClearScreen();
    DisplayMessage(-1, -1, "Saving data to \"%s\"...", path.c_str());
    Rect r = Drawn();
    EXPECT_GE(r.y0, 0);
    EXPECT_EQ(Pixel(r.x1, r.y1), 8);
    EXPECT_LE(r.y1, ScrMaxY);
    // The last line kept ends in "..." just above the bottom edge: lines are 10 pixels apart, from 17 down.
    int lastline = r.y0 + 17 + 10 * ((r.y1 - r.y0 - 30) / 10 - 1);
    EXPECT_TRUE(TextShown(r.x0 + 20 + 8 * 71, lastline, "...", 0));
}

TEST_F(BoxScreen, ControlBytesInABoxShowEscaped) {
    Open("key n");
    ClearScreen();
    Notify(-1, -1, "\x1b[2J\x07", nullptr);
    // "\x1B[2J\x07" is 11 characters: the notice keeps its width of 30.
    int x0 = (ScrMaxX - 30 * 8 - 22) / 2, y0 = (ScrMaxY - 43) / 2;
    EXPECT_TRUE(TextShown(x0 + 10, y0 + 8, "\\x1B[2J\\x07", 15));
}

// ---- The save keys' file name box ------------------------------------------------------------------------

struct SaveName : BoxScreen {
    WadFileInfo file{};
    MasterDirectory level{};
    std::string offered;
    void Offer(const std::string &name) {
        offered = name;
        file.filename = offered.c_str();
        level.wadfile = &file;
        Level = &level;
    }
};

TEST_F(SaveName, TheLevelsOwnLongFileNameIsOfferedWhole) {
    const std::string name = Path(200);
    Offer(name);
    Open("key Enter\nkey Esc");
    char *got = GetWadFileName(1, 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), name);
    FreeMemory(got);
}

TEST_F(SaveName, APathUpToTheSystemLimitCanBeTypedAndItsEndIsShown) {
    Offer("E1M1.WAD");
    // Typed in script lines of 1000 characters; one character more than the limit is refused.
    const std::string name = Path(PATH_MAX - 1);
    std::string script;
    for (size_t at = 0; at < name.size(); at += 1000)
        script += "text " + name.substr(at, 1000) + "\n";
    Open(script + "key x\nkey Enter\nkey Esc");
    int x0 = (ScrMaxX - 226) / 2, y0 = (ScrMaxY - 50) / 2;
    // The box stays as it was drawn before Enter: the field ends with the name's last 19 characters.
    char *got = GetWadFileName(1, 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), name);
    EXPECT_TRUE(TextShown(x0 + 21, y0 + 31, name.substr(name.size() - 19), 15));
    FreeMemory(got);
}

} // namespace
