// The platform layer headless: drawing primitives pixel by pixel, clipping and exclusive-or, the font, PNG
// output, key codes and the input script; the speaker at the prompt and headless.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "font8x8.h"
#include "main.h"
#include "platform/platform.h"
#include "platform/platimpl.h"
#include "testutil.h"

namespace {

// Each test starts and ends with a platform reset, so no screen, script or drawing state passes
// from one test to the next. The environment is set before PlatReset because the reset makes the
// platform take up those settings again. ProgErrorThrows turns a fatal error into a ProgErrorExit
// exception that a test can catch, where otherwise it would end the whole test run.
struct PlatformTest : ::testing::Test {
    PlatformTest() {
        setenv("VOR_VIDEO", "headless", 1);
        unsetenv("VOR_EVENTS");
        ProgErrorThrows = true;
        PlatReset();
    }
    ~PlatformTest() override { PlatReset(); }

    // Opens a small 256-colour screen cleared to 0 with drawing colour 1.
    void Open(int w, int h) {
        // ASSERT_TRUE returns from the enclosing function on failure and needs that function to
        // return void.
        ASSERT_TRUE(PlatOpenScreen(w, h, 256));
        PlatSetColor(1);
    }
};

// The screen as text, one string per row: '.' for 0, digits and letters for other colour indexes.
std::vector<std::string> Picture() {
    // The framebuffer holds one byte per pixel, row after row with no padding, so pixel (x, y) is
    // at y * width + x. Index 7 prints as '7', 10 as 'a' and 15 as 'f'; the letters reach 'z' at
    // 35, so pictures are meant for small indexes.
    std::vector<std::string> rows;
    const uint8_t *fb = PlatFramebuffer();
    for (int y = 0; y < PlatScreenHeight(); y++) {
        std::string row;
        for (int x = 0; x < PlatScreenWidth(); x++) {
            int c = fb[y * PlatScreenWidth() + x];
            row += c == 0 ? '.' : c < 10 ? char('0' + c) : char('a' + c - 10);
        }
        rows.push_back(row);
    }
    return rows;
}

// Comparing one multi-line string, not a vector, makes googletest print the two pictures as rows
// with a line by line difference.
std::string Joined(const std::vector<std::string> &rows) {
    std::string s;
    for (const std::string &r : rows)
        s += r + "\n";
    return s;
}

// A macro and not a function, so that a failure is reported at the line of the calling test; it is
// variadic because the rows are separated by commas.
#define EXPECT_PICTURE(...) EXPECT_EQ(Joined(Picture()), Joined(std::vector<std::string>{__VA_ARGS__}))

// Returns a copy, so a frame saved before further drawing keeps its old pixels and can be compared
// with the later screen.
std::vector<uint8_t> Frame() {
    return std::vector<uint8_t>(PlatFramebuffer(), PlatFramebuffer() + PlatScreenWidth() * PlatScreenHeight());
}

// ---- Lines ------------------------------------------------------------------------------------------------

TEST_F(PlatformTest, LinesSetTheNearestPixelOfEveryColumnOrRow) {
    // The cases cover a horizontal line, a vertical one drawn upward, a diagonal, shallow slopes
    // in both directions and a single point. In the reversed line from (7,3) to (0,0) the rounding
    // runs from the start: x = 6 is 3/7 of a row up and stays in row 3, x = 5 is 6/7 up and moves
    // to row 2.
    struct Case {
        int x1, y1, x2, y2;
        std::vector<std::string> picture;
    } cases[] = {
        {1, 1, 6, 1, {"........", ".111111.", "........", "........"}},
        {6, 3, 6, 0, {"......1.", "......1.", "......1.", "......1."}},
        {0, 0, 3, 3, {"1.......", ".1......", "..1.....", "...1...."}},
        // Slope 2/7: y = round(2i/7), ties away from the start.
        {0, 0, 7, 2, {"11......", "..1111..", "......11", "........"}},
        {7, 3, 0, 0, {"11......", "..11....", "....11..", "......11"}},
        {3, 2, 3, 2, {"........", "........", "...1....", "........"}},
    };
    for (const Case &c : cases) {
        Open(8, 4);
        PlatLine(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(Joined(Picture()), Joined(c.picture)) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

TEST_F(PlatformTest, LineStylesRepeatTheirPatternFromTheStartPoint) {
    // The dotted style repeats every 4 pixels (2 on, 2 off) and the dashed one every 8 (5 on, 3
    // off). The user pattern is 16 bits long: 0x8001 has both end bits set, so pixels 0 and 15 are
    // lit, and pixel 16 starts the next copy.
    struct Case {
        int style;
        unsigned pattern;
        std::string row;
    } cases[] = {
        {PLAT_SOLID_LINE, 0, "11111111111111111111"},
        {PLAT_DOTTED_LINE, 0, "11..11..11..11..11.."},
        {PLAT_DASHED_LINE, 0, "11111...11111...1111"},
        {PLAT_USERBIT_LINE, 0x8001, "1..............11..."},
    };
    for (const Case &c : cases) {
        Open(20, 1);
        // The pattern argument counts for the user style alone: the named styles get 0 here and
        // must still draw their own pattern.
        PlatSetLineStyle(c.style, c.pattern, PLAT_NORM_WIDTH);
        PlatLine(0, 0, 19, 0);
        EXPECT_EQ(Picture()[0], c.row) << "style " << c.style;
    }
}

TEST_F(PlatformTest, ThickLinesAreThreeLinesAcrossTheMinorAxis) {
    // The extra lines lie one pixel to each side: y = 2 fills rows 1 to 3, and x = 2 fills columns
    // 1 to 3. The ends are not lengthened.
    Open(8, 5);
    PlatSetLineStyle(PLAT_SOLID_LINE, 0, PLAT_THICK_WIDTH);
    PlatLine(1, 2, 6, 2);
    EXPECT_PICTURE("........", ".111111.", ".111111.", ".111111.", "........");
    Open(5, 6);
    PlatSetLineStyle(PLAT_SOLID_LINE, 0, PLAT_THICK_WIDTH);
    PlatLine(2, 1, 2, 4);
    EXPECT_PICTURE(".....", ".111.", ".111.", ".111.", ".111.", ".....");
}

// A clipped line must keep the pixels of the unclipped one: compare with the same line drawn unclipped and
// masked to the clip rectangle, for many random lines crossing the rectangle's edges.
TEST_F(PlatformTest, ClippedLinesKeepTheirUnclippedPixels) {
    // The fixed seed repeats the same lines on each run with the same library. Coordinates from
    // -20 to 120 go beyond the 100 by 80 screen as well as the clip rectangle, so the screen's own
    // edges are tested too.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-20, 120);
    const int l = 30, t = 20, r = 69, b = 59;
    for (int n = 0; n < 400; n++) {
        int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        // Dashed lines show an error that solid ones hide: when the clipped line starts at the
        // rectangle's edge, its pattern must already have advanced by the pixels that were
        // skipped.
        int style = n % 2 ? PLAT_DASHED_LINE : PLAT_SOLID_LINE;
        Open(100, 80);
        PlatSetViewport(0, 0, 99, 79, false);
        PlatSetLineStyle(style, 0, PLAT_NORM_WIDTH);
        PlatLine(x1, y1, x2, y2);
        std::vector<uint8_t> want = Frame();
        // Blanks what lies outside the rectangle, whose edges l, t, r and b are themselves inside,
        // to give the frame that the clipped drawing must match.
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 100; x++)
                if (x < l || x > r || y < t || y > b)
                    want[y * 100 + x] = 0;
        Open(100, 80);
        PlatSetViewport(l, t, r, b, true);
        PlatSetLineStyle(style, 0, PLAT_NORM_WIDTH);
        // A viewport moves the origin to its top left corner, so the end points are shifted by (l,
        // t) to land on the same screen pixels as in the first drawing.
        PlatLine(x1 - l, y1 - t, x2 - l, y2 - t);
        ASSERT_EQ(Frame(), want) << x1 << "," << y1 << " - " << x2 << "," << y2;
    }
}

TEST_F(PlatformTest, FarLinesAreClippedToOnePixelPerColumn) {
    Open(64, 48);
    // At x = 0 the line has risen 30000 / 30 = 1000 rows from y = -1000 and so enters at row 0; at
    // x = 63 it is in row 2.
    PlatLine(-30000, -1000, 30000, 1000); // slope 1/30, crosses the whole screen through its top rows
    int count = 0;
    for (uint8_t p : Frame())
        count += p != 0;
    EXPECT_EQ(count, 64);
    // The pixel at x sits where the whole line puts it: y = round((x + 30000) / 30) - 1000.
    for (int x = 0; x < 64; x += 9) {
        // Adding half the divisor before the integer division rounds to nearest. For x = 18 this
        // is (60036 + 30) / 60 = 1001, giving row 1.
        int y = (2 * (x + 30000) + 30) / 60 - 1000;
        EXPECT_EQ(PlatGetPixel(x, y), 1) << x;
    }
}

// ---- Exclusive-or -----------------------------------------------------------------------------------------

TEST_F(PlatformTest, ExclusiveOrDrawingTwiceRestoresTheScreen) {
    Open(120, 90);
    // A filled bar and text go down first, so the restore is checked over non-zero pixels as well
    // as over an empty background.
    PlatSetFillColor(6);
    PlatBar(10, 10, 80, 60);
    PlatOutText(20, 20, "XOR");
    std::vector<uint8_t> before = Frame();
    uint8_t image[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto drawAll = [&] {
        PlatSetWriteMode(PLAT_XOR_PUT);
        PlatSetColor(14);
        PlatLine(-500, 3, 700, 85);
        PlatSetLineStyle(PLAT_CENTER_LINE, 0, PLAT_THICK_WIDTH);
        PlatLine(5, 80, 110, 2);
        // Going back to the solid thin style also matters for the next call of drawAll: its first
        // line sets no style, and both passes must draw the same pixels to cancel.
        PlatSetLineStyle(PLAT_SOLID_LINE, 0, PLAT_NORM_WIDTH);
        PlatCircle(60, 45, 30);
        // This circle surrounds the screen: the farthest corner, (0, 0), is about 128 pixels from
        // its centre and the radius is 200. It must leave no pixel behind.
        PlatCircle(100, 80, 200);
        // The 4 by 3 image hangs over the bottom right corner of the 120 by 90 screen, so 3 of its
        // columns and 2 of its rows are visible.
        PlatPutImage(117, 88, 4, 3, image);
    };
    drawAll();
    // Without this check a drawAll that drew nothing would pass the test.
    EXPECT_NE(Frame(), before);
    drawAll();
    EXPECT_EQ(Frame(), before);
    PlatSetWriteMode(PLAT_COPY_PUT);
}

TEST_F(PlatformTest, CirclesSetEachPixelOnceSoExclusiveOrLeavesNoHoles) {
    // A circle built from mirrored arcs can reach the same pixel twice where the arcs meet. In
    // copy mode that does not show, but in exclusive-or mode the second write turns the pixel back
    // to 0, so the two frames would differ.
    for (int radius : {1, 2, 5, 13, 40}) {
        Open(100, 100);
        PlatCircle(50, 50, radius);
        std::vector<uint8_t> copied = Frame();
        Open(100, 100);
        PlatSetWriteMode(PLAT_XOR_PUT);
        PlatCircle(50, 50, radius);
        EXPECT_EQ(Frame(), copied) << "radius " << radius;
    }
    Open(7, 7);
    // A radius of r spans 2r + 1 pixels, 7 for radius 3, and radius 0 is a single pixel. The write
    // mode left by the loop has no effect on the result: over zeros, setting a pixel once gives
    // colour 1 in either mode.
    PlatCircle(3, 3, 3);
    EXPECT_PICTURE("..111..", ".1...1.", "1.....1", "1.....1", "1.....1", ".1...1.", "..111..");
    Open(3, 3);
    PlatCircle(1, 1, 0);
    EXPECT_PICTURE("...", ".1.", "...");
}

TEST_F(PlatformTest, HugeCirclesShowOnlyTheArcThatCrossesTheScreen) {
    Open(64, 48);
    PlatCircle(32, 24, 100000); // all around the screen
    for (uint8_t p : Frame())
        ASSERT_EQ(p, 0);
    // Across the 32 columns on either side of the centre the arc drops by about 32 * 32 / 200000,
    // or 0.005 of a pixel, so it stays in row 24 over the full width.
    PlatCircle(32, 100024, 100000); // its top touches row 24, flat across the screen
    std::vector<std::string> pic = Picture();
    for (int y = 0; y < 48; y++)
        EXPECT_EQ(pic[y], std::string(64, y == 24 ? '1' : '.')) << y;
}

// ---- Bars, pixels, images, viewport -----------------------------------------------------------------------

TEST_F(PlatformTest, BarsFillEdgesIncludedInAnyCornerOrderAndAlwaysCopy) {
    Open(6, 4);
    PlatSetFillColor(3);
    // If bars obeyed the exclusive-or mode, the second of the two equal bars would erase the
    // first. The corners (4,2) and (1,1) are given in reverse and still fill columns 1 to 4 of
    // rows 1 and 2.
    PlatSetWriteMode(PLAT_XOR_PUT);
    PlatBar(4, 2, 1, 1);
    PlatBar(4, 2, 1, 1);
    EXPECT_PICTURE("......", ".3333.", ".3333.", "......");
}

TEST_F(PlatformTest, ViewportMovesTheOriginAndClipsOnlyWhenAsked) {
    Open(8, 6);
    // Coordinates now count from screen pixel (2, 1), for reading as well as for drawing. The
    // oversized bar is cut to columns 2 to 5 and rows 1 to 3, and the pixel at (-1, 0) is dropped.
    PlatSetViewport(2, 1, 5, 3, true);
    PlatSetFillColor(2);
    PlatBar(-5, -5, 50, 50);
    PlatPutPixel(0, 0, 7);
    PlatPutPixel(-1, 0, 7);
    EXPECT_EQ(PlatGetPixel(0, 0), 7);
    EXPECT_EQ(PlatGetPixel(-2, -1), 0);
    // The origin is the same but clipping is off, so (-1, 0) now reaches screen pixel (1, 1).
    PlatSetViewport(2, 1, 5, 3, false);
    PlatPutPixel(-1, 0, 9);
    EXPECT_PICTURE("........", ".97222..", "..2222..", "..2222..", "........", "........");
    PlatSetBkColor(4);
    // Clearing the viewport fills its rectangle alone even with clipping off: the 9 just outside
    // it survives.
    PlatClearViewport();
    EXPECT_PICTURE("........", ".94444..", "..4444..", "..4444..", "........", "........");
    PlatClearDevice();
    EXPECT_PICTURE("44444444", "44444444", "44444444", "44444444", "44444444", "44444444");
    PlatSetFillColor(1);
    // With the old origin this bar would cover (1, 0) to (2, 1) on the screen and leave pixel (0,
    // 0) at 4, so reading 1 there proves that PlatClearDevice reset the viewport.
    PlatBar(-1, -1, 0, 0); // the viewport is the whole screen again
    EXPECT_EQ(PlatGetPixel(0, 0), 1);
}

TEST_F(PlatformTest, ImagesAreClippedOnEveryEdge) {
    // The pixels are stored row by row. Placed at (-1, -2) the image loses its first column and
    // first two rows, so the screen's corner shows the second pixel of the last row, 8, followed
    // by 9.
    const uint8_t img[3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        int x, y;
        std::vector<std::string> picture;
    } cases[] = {
        {1, 1, {".....", ".123.", ".456.", ".789."}},
        {-1, -2, {"89...", ".....", ".....", "....."}},
        {3, 2, {".....", ".....", "...12", "...45"}},
    };
    for (const Case &c : cases) {
        Open(5, 4);
        PlatPutImage(c.x, c.y, 3, 3, img);
        EXPECT_EQ(Joined(Picture()), Joined(c.picture)) << c.x << "," << c.y;
    }
    Open(5, 4);
    // The viewport cuts the image as the screen edge does: only its first two columns and rows
    // fit.
    PlatSetViewport(1, 1, 2, 2, true);
    PlatPutImage(0, 0, 3, 3, img);
    EXPECT_PICTURE(".....", ".12..", ".45..", ".....");
}

// ---- Text and font ----------------------------------------------------------------------------------------

TEST_F(PlatformTest, FontHoldsThePcCharacterSet) {
    // Counts the non-empty rows of a character. The table is indexed by character code and then by
    // row from the top, with one byte for the 8 pixels of a row.
    auto rowsSet = [](int c) {
        int n = 0;
        for (int r = 0; r < 8; r++)
            n += Cp437Font8x8[c][r] != 0;
        return n;
    };
    for (int r = 0; r < 8; r++) {
        EXPECT_EQ(Cp437Font8x8[0xDB][r], 0xFF) << "full block";
        EXPECT_EQ(Cp437Font8x8[0x20][r], 0) << "space";
        // Equal rows let the line join with the same character above and below it.
        EXPECT_EQ(Cp437Font8x8[0xB3][r], Cp437Font8x8[0xB3][0]) << "vertical box line";
    }
    EXPECT_EQ(rowsSet(0xC4), 1) << "horizontal box line";
    EXPECT_EQ(Cp437Font8x8[0xDF][0], 0xFF) << "upper half block";
    EXPECT_EQ(Cp437Font8x8[0xDF][7], 0) << "upper half block";
    for (int c = 1; c < 256; c++) {
        if (c != 0x20 && c != 0xFF) { // 255 is the no-break space
            EXPECT_GT(rowsSet(c), 0) << "character " << c;
        }
    }
    // Guards against a table that holds the same shape for different characters, which the checks
    // above for non-empty rows would accept.
    EXPECT_NE(memcmp(Cp437Font8x8[(int)'A'], Cp437Font8x8[(int)'B'], 8), 0);
}

TEST_F(PlatformTest, TextIsTransparentEightPixelsPerCharacterAndClipped) {
    Open(20, 10);
    PlatSetFillColor(2);
    PlatBar(0, 0, 19, 9);
    PlatSetColor(15);
    PlatSetViewport(0, 0, 11, 9, true);
    // Two full blocks cover x = 1 to 16 and y = 1 to 8. The viewport ends at x = 11, so 11 of the
    // 16 columns remain, drawn in colour 15, which Picture shows as 'f'.
    PlatOutText(1, 1, "\xDB\xDB");
    std::vector<std::string> p = Picture();
    EXPECT_EQ(p[0], "22222222222222222222");
    for (int r = 1; r < 9; r++)
        EXPECT_EQ(p[r], "2fffffffffff22222222") << r;
    PlatOutText(1, 1, " "); // a blank draws nothing: the background stays
    EXPECT_EQ(Picture(), p);
}

// ---- Screen and PNG ---------------------------------------------------------------------------------------

TEST_F(PlatformTest, SixteenColourScreenHasTheStandardColoursAndReopensInPlace) {
    ASSERT_TRUE(PlatOpenScreen(640, 480, 16));
    // The palette has three bytes per colour in the order red, green, blue, so the green of colour
    // 6 is at 3 * 6 + 1.
    const uint8_t *pal = PlatPalette();
    EXPECT_EQ(pal[3 * 14 + 0], 0xFF);
    EXPECT_EQ(pal[3 * 14 + 1], 0xFF);
    EXPECT_EQ(pal[3 * 14 + 2], 0x55);
    EXPECT_EQ(pal[3 * 6 + 1], 0x55) << "brown, not dark yellow";
    // Opens the second screen without closing the first; the new size must replace the old one.
    ASSERT_TRUE(PlatOpenScreen(1024, 768, 256));
    EXPECT_TRUE(PlatScreenIsOpen());
    EXPECT_EQ(PlatScreenWidth(), 1024);
    EXPECT_EQ(PlatScreenHeight(), 768);
    EXPECT_FALSE(PlatOpenScreen(640, 480, 2));
    PlatCloseScreen();
    EXPECT_FALSE(PlatScreenIsOpen());
    EXPECT_EQ(PlatFramebuffer(), nullptr);
}

TEST_F(PlatformTest, AScreenshotThatCannotBeWrittenWholeLeavesTheEarlierFile) {
    // A file size limit stands in for a full disk: libpng's writes fail part way through the picture.
    ScratchDir dir;
    { std::ofstream("shot.png") << "earlier"; }
    Open(640, 480);
    // One random byte per pixel makes about 300,000 bytes of picture data against a limit of 4096,
    // so the write fails well before the end.
    std::mt19937 rng(7);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            PlatPutPixel(x, y, (int)(rng() & 255)); // noise does not compress below the limit
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. Once ignored,
    // the write fails with an error instead, and that is what PlatSavePNG has to handle.
    auto oldsig = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays, so the old value can be put back
    // without special rights.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = PlatSavePNG("shot.png");
    // The limit and the signal handler are restored before the result is checked, because the
    // limit holds for the whole process and would also hit files written by the test program
    // itself.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    EXPECT_FALSE(saved);
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"shot.png"}) << "no temporary file is left beside it";
    std::ifstream in("shot.png");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "earlier");
}

TEST_F(PlatformTest, SavedPngHoldsTheIndexesAndTheCurrentPalette) {
    ScratchDir dir;
    Open(5, 3);
    uint8_t pal[3 * 2] = {10, 20, 30, 200, 100, 50};
    // Sets two colours starting at index 7: index 7 becomes (10, 20, 30) and index 8 becomes (200,
    // 100, 50). Index 0 keeps its black.
    PlatSetPalette(7, 2, pal);
    PlatPutPixel(4, 2, 8);
    PlatPutPixel(0, 0, 7);
    ASSERT_TRUE(PlatSavePNG("out.png"));
    EXPECT_FALSE(PlatSavePNG("no/such/dir/out.png"));

    // libpng's simplified reader wants a zeroed structure with the version filled in. The format
    // is chosen between the two read calls, and libpng then converts the palette picture to three
    // bytes per pixel.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, "out.png"));
    EXPECT_EQ(image.width, 5u);
    EXPECT_EQ(image.height, 3u);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // A row is 5 pixels wide, so pixel (4, 2) starts at byte (2 * 5 + 4) * 3 = 42.
    auto at = [&](int x, int y) {
        return std::vector<int>{rgb[(y * 5 + x) * 3], rgb[(y * 5 + x) * 3 + 1], rgb[(y * 5 + x) * 3 + 2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(at(4, 2), (std::vector<int>{200, 100, 50}));
    EXPECT_EQ(at(1, 0), (std::vector<int>{0, 0, 0}));
}

// A scene of every primitive against a golden PNG, which VOR_UPDATE_GOLDEN=1 rewrites (look at it first).
TEST_F(PlatformTest, SceneMatchesTheGoldenImage) {
    ScratchDir dir;
    ASSERT_TRUE(PlatOpenScreen(160, 120, 16));
    PlatSetBkColor(1);
    PlatClearDevice();
    PlatSetFillColor(7);
    PlatBar(4, 4, 155, 20);
    PlatSetColor(0);
    PlatOutText(8, 8, "VOR \x01\xFB\xC9\xCD\xBB 123");
    int style = PLAT_SOLID_LINE;
    // Five lines, at y = 28, 34, 40, 46 and 52, step through five consecutive style values from
    // PLAT_SOLID_LINE on, in colours 10 to 14.
    for (int y = 28; y <= 52; y += 6, style++) {
        PlatSetColor(10 + (y - 28) / 6);
        PlatSetLineStyle(style, 0xF0F0, PLAT_NORM_WIDTH);
        PlatLine(4, y, 90, y + 4);
    }
    PlatSetLineStyle(PLAT_SOLID_LINE, 0, PLAT_THICK_WIDTH);
    PlatSetColor(14);
    PlatLine(100, 30, 150, 60);
    PlatSetLineStyle(PLAT_SOLID_LINE, 0, PLAT_NORM_WIDTH);
    PlatSetColor(12);
    PlatCircle(40, 90, 25);
    PlatCircle(40, 90, 3);
    PlatSetViewport(80, 70, 150, 110, true);
    PlatSetColor(15);
    // With the viewport's origin the centre is at (115, 90) on the screen, so the circle spans
    // rows 60 to 120 and is cut at the top and the bottom by the viewport's rows 70 to 110.
    PlatCircle(35, 20, 30);
    PlatSetWriteMode(PLAT_XOR_PUT);
    PlatSetColor(9);
    PlatLine(-100, 0, 200, 40);
    PlatSetWriteMode(PLAT_COPY_PUT);
    ASSERT_TRUE(PlatSavePNG("scene.png"));
    std::string golden = std::string(VOR_SOURCE_DIR) + "/tests/golden/platform_scene.png";
    // The rewrite comes before the comparison, so in such a run the new picture is compared with
    // itself.
    if (getenv("VOR_UPDATE_GOLDEN") != nullptr)
        WriteFile(golden, ReadFile("scene.png"));
    png_image a = {}, b = {};
    a.version = b.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&a, "scene.png"));
    ASSERT_TRUE(png_image_begin_read_from_file(&b, golden.c_str())) << "missing " << golden;
    a.format = b.format = PNG_FORMAT_RGB;
    // Decoded pixels are compared, not file bytes, so the same picture compressed differently
    // still matches.
    std::vector<uint8_t> pa(PNG_IMAGE_SIZE(a)), pb(PNG_IMAGE_SIZE(b));
    ASSERT_TRUE(png_image_finish_read(&a, nullptr, pa.data(), 0, nullptr));
    ASSERT_TRUE(png_image_finish_read(&b, nullptr, pb.data(), 0, nullptr));
    EXPECT_EQ(pa, pb);
}

// ---- Key codes --------------------------------------------------------------------------------------------

TEST_F(PlatformTest, ScriptKeyNamesGiveBiosKeyCodes) {
    // The high byte is the keyboard scan code and the low byte the character: 'a' is scan code
    // 0x1E with 0x61. Keys without a character, and Alt combinations, have a low byte of 0. In
    // "alt++" the last plus is the key itself, and with Ctrl and Alt together Alt decides the
    // code.
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"a", 0x1E61},          {"shift+3", 0x0423},   {"A", 0x1E41},         {"shift+a", 0x1E41},   {"3", 0x0433},
        {"#", 0x0423},          {"+", 0x0D2B},         {"/", 0x352F},         {"Enter", 0x1C0D},     {"esc", 0x011B},
        {"Tab", 0x0F09},        {"shift+Tab", 0x0F00}, {"Backspace", 0x0E08}, {"Space", 0x3920},     {"F1", 0x3B00},
        {"F10", 0x4400},        {"shift+F1", 0x5400},  {"Up", 0x4800},        {"Down", 0x5000},      {"Left", 0x4B00},
        {"Right", 0x4D00},      {"PgUp", 0x4900},      {"PgDn", 0x5100},      {"Home", 0x4700},      {"End", 0x4F00},
        {"Ins", 0x5200},        {"Del", 0x5300},       {"alt+f", 0x2100},     {"alt+e", 0x1200},     {"alt+s", 0x1F00},
        {"alt+m", 0x3200},      {"alt+i", 0x1700},     {"alt+o", 0x1800},     {"alt+c", 0x2E00},     {"alt+h", 0x2300},
        {"alt+v", 0x2F00},      {"alt+1", 0x7800},     {"ctrl+a", 0x1E01},    {"ctrl+Left", 0x7300}, {"alt++", 0x8300},
        {"ctrl+alt+x", 0x2D00},
    };
    std::string script;
    for (const Case &c : cases)
        script += std::string("key ") + c.name + "\n";
    // The whole list runs as one script, read back in order, so a key line that queued no key or
    // two would also shift the codes after it.
    PlatSetEventScript(script.c_str());
    for (const Case &c : cases)
        EXPECT_EQ(PlatReadKey(), c.code) << c.name;
}

TEST_F(PlatformTest, BadScriptLinesAreFatalAndNameTheLine) {
    // The list mixes missing arguments, unknown names, words where numbers belong, values out of
    // range and extra words at the end of a line.
    const char *bad[] = {"key",       "key Foo", "key alt+", "mouse 1",  "mouse a b",     "down thumb",
                         "hold meta", "wait -1", "wait",     "snap",     "jump 3",        "scrolllock now",
                         "text",      "wheel",   "wheel 0",  "wheel up", "hold space bar"};
    for (const char *line : bad) {
        // The comment and the blank line take no part in the script but still count as lines, so
        // the bad line is number 3.
        std::string script = std::string("# comment\n\n") + line + "\n";
        try {
            // Errors must come when the script is set, before any poll. A line that is wrongly
            // accepted is recorded as a failure and the loop goes on with the rest.
            PlatSetEventScript(script.c_str());
            ADD_FAILURE() << "accepted: " << line;
        } catch (const ProgErrorExit &e) {
            EXPECT_NE(e.message.find("line 3"), std::string::npos) << e.message;
        }
    }
}

TEST_F(PlatformTest, WheelAndHeldSpaceLines) {
    ASSERT_TRUE(PlatOpenScreen(640, 480, 16));
    PlatSetEventScript("wheel 2\nwheel -3\nhold space\nhold Space\nrelease space\nkey Esc\n");
    // A mouse read or a key check takes one script line, while PlatMouseWheel and PlatSpaceHeld
    // only report the state reached so far. PlatReadKey takes a line only when no key is queued.
    // The calls below therefore have to match the script step by step.
    PlatMouseRead(nullptr, nullptr, nullptr);
    EXPECT_EQ(PlatMouseWheel(), 2);
    EXPECT_EQ(PlatMouseWheel(), 0) << "the steps are taken once";
    PlatMouseRead(nullptr, nullptr, nullptr);
    EXPECT_EQ(PlatMouseWheel(), -3);
    EXPECT_FALSE(PlatSpaceHeld());
    // This poll takes the first "hold space", which both marks the bar as held and queues one
    // Space key.
    EXPECT_TRUE(PlatKeyWaiting());
    EXPECT_TRUE(PlatSpaceHeld());
    EXPECT_EQ(PlatReadKey(), 0x3920);
    EXPECT_FALSE(PlatKeyWaiting()) << "holding it again queues no second press";
    EXPECT_TRUE(PlatSpaceHeld());
    // This poll takes the release line; the Esc line is left for PlatReadKey.
    EXPECT_FALSE(PlatKeyWaiting());
    EXPECT_FALSE(PlatSpaceHeld());
    EXPECT_EQ(PlatReadKey(), 0x011B);
}

// ---- The script drives the input, one line per poll -------------------------------------------------------

TEST_F(PlatformTest, EachScriptLineTakesEffectAtOnePoll) {
    ScratchDir dir;
    ASSERT_TRUE(PlatOpenScreen(640, 480, 16));
    PlatSetEventScript("mouse 100 200\n"
                       "down left\n"
                       "  # a comment takes no poll\n"
                       "key alt+f\n"
                       "wait 2\n"
                       "up left\n"
                       "text a #\n"
                       "hold shift\n"
                       "scrolllock\n"
                       "release shift\n"
                       "mouse 9999 -5\n"
                       "snap shot.png\n"
                       "key Esc\n");
    int x, y, b;
    PlatMouseRead(&x, &y, &b);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(b, 0);
    PlatMouseRead(nullptr, nullptr, &b);
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(PlatKeyWaiting());
    EXPECT_EQ(PlatShiftState(), 0x08) << "Alt held while its key line is the last one taken";
    // "wait 2" uses up two polls, this one and the next, so the button stays down until the third
    // poll takes "up left".
    PlatMouseRead(nullptr, nullptr, &b);
    EXPECT_EQ(PlatShiftState(), 0) << "the wait's first poll lets Alt go";
    EXPECT_EQ(b, 1);
    PlatMouseRead(nullptr, nullptr, &b);
    EXPECT_EQ(b, 1) << "still waiting";
    PlatMouseRead(nullptr, nullptr, &b);
    EXPECT_EQ(b, 0);
    // Alt+F has been queued since its own poll, so this read takes no script line. The next read
    // finds the queue empty and takes the text line, which queues 'a', a space and '#' together.
    EXPECT_EQ(PlatReadKey(), 0x2100);
    EXPECT_EQ(PlatReadKey(), 0x1E61);
    EXPECT_EQ(PlatReadKey(), 0x3920);
    EXPECT_EQ(PlatReadKey(), 0x0423);
    EXPECT_FALSE(PlatKeyWaiting()); // hold shift
    // The state uses the BIOS shift bits: 0x02 for the left Shift key, 0x08 for Alt and 0x10 for
    // Scroll Lock. Scroll Lock stays on after Shift is released.
    EXPECT_EQ(PlatShiftState(), 0x02);
    EXPECT_FALSE(PlatKeyWaiting()); // scrolllock
    EXPECT_EQ(PlatShiftState(), 0x12);
    EXPECT_FALSE(PlatKeyWaiting()); // release shift
    EXPECT_EQ(PlatShiftState(), 0x10);
    // Setting the limits takes no script line. The following move to (9999, -5) is then pulled to
    // the nearest allowed position, (600, 20).
    PlatMouseLimits(10, 20, 600, 400);
    PlatMouseRead(&x, &y, nullptr);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 20);
    EXPECT_FALSE(std::filesystem::exists("shot.png"));
    // The snap line gives no key, so this one read polls twice: first for the picture, then for
    // Esc.
    EXPECT_EQ(PlatReadKey(), 0x011B) << "the snap line takes a poll of its own";
    EXPECT_TRUE(std::filesystem::exists("shot.png"));
    EXPECT_EQ(PlatScriptLinesLeft(), 0);
    try {
        PlatKeyWaiting();
        FAIL() << "no error when the script ended";
    } catch (const ProgErrorExit &e) {
        EXPECT_EQ(e.message, "input script ended");
    }
}

TEST_F(PlatformTest, QueuedKeysOutliveTheScriptButNotForEver) {
    ASSERT_TRUE(PlatOpenScreen(640, 480, 16));
    PlatSetEventScript("key x\n");
    EXPECT_TRUE(PlatKeyWaiting());
    int x;
    PlatMouseRead(&x, nullptr, nullptr); // the script has ended, but a key is still queued
    EXPECT_TRUE(PlatKeyWaiting());
    EXPECT_EQ(PlatReadKey(), 0x2D78);
    // With both the script and the queue empty no key can ever come, so the read fails instead of
    // waiting.
    EXPECT_THROW(PlatReadKey(), ProgErrorExit);
    PlatSetEventScript("key x\n");
    EXPECT_THROW(for (;;) PlatMouseRead(&x, nullptr, nullptr), ProgErrorExit)
        << "a program that never reads its queued key is stopped";
}

TEST_F(PlatformTest, ScriptFileComesFromTheEnvironmentAndDelaysAreVirtual) {
    ScratchDir dir;
    WriteFile("events.txt", "key q\n");
    setenv("VOR_EVENTS", (dir.path / "events.txt").c_str(), 1);
    // The fixture's reset ran before VOR_EVENTS was set; a second one is needed to make the
    // platform look at it again.
    PlatReset();
    ASSERT_TRUE(PlatOpenScreen(640, 480, 16));
    PlatSound(440);
    PlatDelay(60000);
    PlatNoSound();
    // The delay adds its 60000 ms to the virtual clock, and switching the tone on and off adds
    // nothing.
    EXPECT_EQ(PlatVirtualTime(), 60000);
    EXPECT_EQ(PlatReadKey(), 0x1071);
    setenv("VOR_EVENTS", (dir.path / "missing.txt").c_str(), 1);
    PlatReset();
    // The reset itself accepts the missing file; the error comes at the call that needs input.
    EXPECT_THROW(PlatKeyWaiting(), ProgErrorExit);
    unsetenv("VOR_EVENTS");
}

// ---- Speaker ----------------------------------------------------------------------------------------------

// Sound at the text prompt: no screen open and, unless a test asks for it, no headless back end.
struct SoundTest : ::testing::Test {
    SoundTest() {
        unsetenv("VOR_VIDEO");
        unsetenv("VOR_EVENTS");
        ProgErrorThrows = true;
        // These are globals of the program and keep their values between tests in one process.
        Quiet = Quieter = 0;
        PlatReset();
    }
    ~SoundTest() override {
        unsetenv("SDL_AUDIODRIVER");
        PlatReset();
    }
};

// The steady clock cannot jump when the system time is set, so the difference is real elapsed
// time.
double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The frequency of the square wave produced between two readings of the device's counters.
double ToneHz(const AudioStats &from, const AudioStats &to) {
    // A square wave has two edges per cycle, so half the edges divided by the seconds played,
    // samples / rate, is the frequency. At 48000 samples per second, 4800 samples with 128 edges
    // give 64 / 0.1 = 640 Hz. Without samples the result is 0, which avoids a division by zero.
    long long samples = to.toneSamples - from.toneSamples;
    return samples <= 0 ? 0 : (to.edges - from.edges) / 2.0 * to.rate / samples;
}

TEST_F(SoundTest, HeadlessTonesTakeOnlyVirtualTimeAndNeverOpenTheDevice) {
    setenv("VOR_VIDEO", "headless", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto t0 = std::chrono::steady_clock::now();
    Beep();
    Beep();
    PlaySound(440, 30);
    ASSERT_TRUE(PlatOpenScreen(640, 480, 16));
    PlaySound(50, 10);
    // Two beeps of 100 ms, then 30 and 10 ms: opening the screen in between does not restart the
    // virtual clock.
    EXPECT_EQ(PlatVirtualTime(), 240);
    EXPECT_LT(MsSince(t0), 200) << "the waits took real time";
    EXPECT_EQ(AudioStatus().probes, 0);
}

TEST_F(SoundTest, DeviceOpensWithoutAWindowAndEachToneLastsItsWait) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto t0 = std::chrono::steady_clock::now();
    Beep();
    double ms = MsSince(t0);
    EXPECT_GE(ms, 100);
    EXPECT_LT(ms, 600) << "opening the device added a noticeable delay";
    AudioStats beep = AudioStatus();
    ASSERT_TRUE(beep.open);
    EXPECT_FALSE(PlatScreenIsOpen());
    // The empty AudioStats stands for counters at zero, so this measures the beep from its start.
    EXPECT_NEAR(ToneHz(AudioStats(), beep), 640, 640 * 0.02);
    // The device is fed in blocks of a few milliseconds, and a loaded machine runs its thread late: the
    // tone's length is only roughly its wait.
    EXPECT_GT(beep.toneSamples, beep.rate / 20);
    EXPECT_LT(beep.toneSamples, beep.rate / 2);

    // Silence after the tone: the wave stops with the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(AudioStatus().toneSamples, beep.toneSamples);

    t0 = std::chrono::steady_clock::now();
    PlaySound(440, 50);
    EXPECT_GE(MsSince(t0), 50);
    AudioStats click = AudioStatus();
    EXPECT_EQ(click.probes, 1) << "the device was looked for again";
    EXPECT_GT(click.toneSamples, beep.toneSamples);
    // Subtracting the beep's counters leaves the second tone alone. The tolerance is wider because
    // 50 ms at 440 Hz has only about 44 edges, and a single edge more or less already shifts the
    // result by over 2 percent.
    EXPECT_NEAR(ToneHz(beep, click), 440, 440 * 0.03);
}

TEST_F(SoundTest, NoDeviceKeepsTheWaitsAndIsLookedForOnce) {
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    auto t0 = std::chrono::steady_clock::now();
    Beep();
    Beep();
    PlaySound(440, 30);
    double ms = MsSince(t0);
    // Without a device the three waits, 100 + 100 + 30 ms, still pass in real time, and the failed
    // search is not repeated for the second and third tone.
    EXPECT_GE(ms, 230);
    EXPECT_LT(ms, 800);
    AudioStats s = AudioStatus();
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.probes, 1);
    EXPECT_EQ(s.toneSamples, 0);
}

// A fatal error at the prompt beeps twice before the message. Whatever the sound device (none, a missing
// sound card behind ALSA, the dummy one), the program writes exactly what it writes headless, and the two
// beeps keep their time.
TEST(SoundAtThePrompt, FatalErrorBeepsWriteNothingOfTheSoundSystem) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    ScratchDir dir;
    const std::string args = std::string("-w ") + FreedoomWad();
    // The file lacks a WAD signature, so reading it brings the fatal error. It is named in lower
    // case at the prompt, while the message shows the upper case name.
    WriteFile("JUNK.WAD", "JUNKJUNKJUNKJUNK");
    const std::string input = "read junk.wad\n";
    // This run gives the reference output. The last argument has the form env(1) takes: -u removes
    // a variable and NAME=value sets one.
    RunResult headless = RunVor(args, input, "-u SDL_AUDIODRIVER VOR_VIDEO=headless");
    ASSERT_EQ(headless.status, 5) << headless.out;
    ASSERT_NE(headless.out.find("\nProgram Error: *** \"JUNK.WAD\" is not a valid WAD file ***\n"), std::string::npos)
        << headless.out;
    // VOR_VIDEO is removed in each run, so a headless setting inherited from the caller cannot
    // hide the sound system. Anything SDL or a sound library printed would show up as a difference
    // from the reference.
    for (const char *env : {"-u VOR_VIDEO -u SDL_AUDIODRIVER", "-u VOR_VIDEO SDL_AUDIODRIVER=alsa",
                            "-u VOR_VIDEO SDL_AUDIODRIVER=dummy", "-u VOR_VIDEO SDL_AUDIODRIVER=pulseaudio"}) {
        auto t0 = std::chrono::steady_clock::now();
        RunResult r = RunVor(args, input, env);
        double ms = MsSince(t0);
        EXPECT_EQ(r.status, 5) << env;
        EXPECT_EQ(r.out, headless.out) << env;
        // Two beeps of 100 ms each are the least time the program can take.
        EXPECT_GE(ms, 200) << env;
    }
}

} // namespace
