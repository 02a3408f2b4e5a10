// Graphics layer: conversions, geometry helpers, colours, modes and the drawing primitives on the
// headless framebuffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "mouse.h"
#include "platform/platform.h"
#include "screen.h"
#include "testutil.h"
#include "wadbuilder.h"
#include "wads.h"

namespace {

struct ConversionCase {
    int orig;
    float scale;
    int in;
    int expected;
};

TEST(GfxConversion, MapToScreenTruncatesTowardsZeroAndWraps) {
    ResetGfx();
    ScrCenterX = 319;
    ScrCenterY = 239;
    const ConversionCase cases[] = {
        {100, 1.0f, 100, 319},        // the origin is at the centre
        {100, 0.5f, 100, 319},        //   at every scale
        {100, 0.5f, 103, 320},        // trunc(1.5)
        {100, 0.5f, 97, 318},         // trunc(-1.5) is -1, not -2
        {100, 2.0f, 90, 299},         // magnification
        {-30000, 1.0f, 30000, -5217}, // the difference 60000 wraps to -5536
        {0, 4.0f, 10000, -25217},     // the sum 40319 wraps
    };
    for (const ConversionCase &c : cases) {
        OrigX = c.orig;
        Scale = c.scale;
        EXPECT_EQ(MapToScreenX(c.in), c.expected) << "orig " << c.orig << " scale " << c.scale << " x " << c.in;
    }
    // y grows upwards on the map and downwards on the screen.
    OrigY = 50;
    Scale = 0.5f;
    EXPECT_EQ(MapToScreenY(53), 238);
    EXPECT_EQ(MapToScreenY(47), 240);
    EXPECT_EQ(MapToScreenY(50), 239);
}

TEST(GfxConversion, ScreenToMapTruncatesTowardsZero) {
    ResetGfx();
    ScrCenterX = 319;
    ScrCenterY = 239;
    const ConversionCase cases[] = {
        {100, 0.5f, 319, 100},       {100, 3.0f, 319, 100}, // the centre is the origin at every scale
        {100, 0.5f, 320, 102},                              // 1 / 0.5
        {100, 2.0f, 322, 101},                              // trunc(1.5)
        {100, 2.0f, 316, 99},                               // trunc(-1.5)
        {32000, 0.25f, 639, -32256},                        // 32000 + 1280 wraps
    };
    for (const ConversionCase &c : cases) {
        OrigX = c.orig;
        Scale = c.scale;
        EXPECT_EQ(ScreenToMapX(c.in), c.expected) << "orig " << c.orig << " scale " << c.scale << " sx " << c.in;
    }
    OrigY = 50;
    Scale = 2.0f;
    EXPECT_EQ(ScreenToMapY(236), 51);
    EXPECT_EQ(ScreenToMapY(242), 49);
}

TEST(GfxGeometry, ComputeAngle) {
    const struct {
        int dx, dy;
        unsigned expected;
    } cases[] = {
        {1, 0, 0},       {1, 1, 8192}, {0, 1, 16384},     {-1, 0, 32768},
        {0, -1, 49153}, // -16383.5 truncates towards zero to -16383
        {-1, -1, 40961}, {0, 0, 0},    {1000, -1, 65527}, {-32768, 1, 32768},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComputeAngle(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

TEST(GfxGeometry, ComputeDist) {
    const struct {
        int dx, dy;
        unsigned expected;
    } cases[] = {
        {3, 4, 5},
        {1, 1, 1},
        {1, 2, 2},
        {-3, -4, 5},
        {0, 0, 0},
        {30000, 30000, 42426},
        {50000, 50000, 5175}, // 70711 as an unsigned 16-bit number
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComputeDist(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

TEST(GfxGeometry, PolygonVertexPositions) {
    const struct {
        int cx, cy, sides, radius;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        // 63.99... and -63.99... truncate towards zero; x and y use different full turns.
        {0, 0, 4, 64, {{64, 0}, {0, 63}, {-63, 0}, {0, -63}}},
        {10, 20, 3, 100, {{110, 20}, {-39, 106}, {-40, -66}}},
    };
    for (const auto &c : cases) {
        for (int n = 0; n < c.sides; n++) {
            int x = 0, y = 0;
            PolygonVertexPosition(c.cx, c.cy, c.sides, c.radius, n, &x, &y);
            EXPECT_EQ(std::make_pair(x, y), c.expected[n]) << c.sides << " sides, vertex " << n;
        }
    }
}

TEST(GfxGeometry, InsertPolygonVerticesAppendsInOrder) {
    ResetLevels();
    MadeMapChanges = 0;
    InsertPolygonVertices(100, 200, 5, 80);
    ASSERT_EQ(NumVertexes, 5);
    for (int n = 0; n < 5; n++) {
        int x, y;
        PolygonVertexPosition(100, 200, 5, 80, n, &x, &y);
        // New Vertices are snapped down to the 8-unit grid by the insertion.
        EXPECT_EQ(Vertexes[n].x, x & ~7) << n;
        EXPECT_EQ(Vertexes[n].y, y & ~7) << n;
    }
    EXPECT_TRUE(MadeMapChanges);
    ResetLevels();
}

TEST(GfxGeometry, RotateAndScaleCoords) {
    const double pi = 3.14159265358979323846;
    const struct {
        int x, y;
        double angle, scale;
        int ex, ey;
    } cases[] = {
        {10, 0, pi / 2, 1.0, 0, 10}, {10, 0, pi, 1.0, -9, 0}, // -10 + 0.5 truncates to -9
        {-7, 0, 0.0, 1.0, -6, 0}, // even without rotation a negative coordinate moves towards zero
        {3, 4, 0.0, 2.0, 6, 8},      {0, 0, 1.0, 3.0, 0, 0},  {100, 100, -pi / 4, 0.5, 71, 0},
    };
    for (const auto &c : cases) {
        int x = c.x, y = c.y;
        RotateAndScaleCoords(&x, &y, c.angle, c.scale);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_EQ(y, c.ey) << c.x << "," << c.y << " by " << c.angle;
    }
}

TEST(GfxColours, TranslationOnlyInPaletteModes) {
    ResetGfx();
    const int palette[16] = {0, 198, 217, 202, 152, 174, 124, 26, 14, 204, 224, 206, 247, 176, 144, 255};
    for (int mode : {0, 2, -1, -3}) {
        GfxMode = mode;
        for (int c = 0; c < 16; c++)
            EXPECT_EQ(TranslateToDoomColor(c), mode < 0 ? palette[c] : c) << "mode " << mode << " colour " << c;
        EXPECT_EQ(TranslateToDoomColor(20), 20);
        EXPECT_EQ(TranslateToDoomColor(-1), -1);
    }
    GfxMode = 0;
}

// ---- On the headless screen -------------------------------------------------------------------------------

struct GfxScreen : ::testing::Test {
    GfxScreen() {
        UseHeadlessScreen();
        CloseScreen();
        savedDriver = BGIDriver;
    }
    ~GfxScreen() override {
        CloseScreen();
        BGIDriver = savedDriver;
        VideoMode = 2;
    }
    // Enters graphics mode as the editor does, with the given options, after a fresh start.
    void Open(int videomode = 0, const char *driver = "VESA") {
        CloseScreen();
        VideoMode = videomode;
        BGIDriver = driver;
        InitGfx();
    }
    std::vector<uint8_t> Screen() const {
        return std::vector<uint8_t>(PlatFramebuffer(), PlatFramebuffer() + PlatScreenWidth() * PlatScreenHeight());
    }
    const char *savedDriver = nullptr;
};

TEST_F(GfxScreen, GoldenPrimitives) {
    for (int mode : {0, 2}) {
        // The hash holds colour indexes; the game palette only makes the reviewed PNG look right.
        bool palette = mode == 2 && HaveFreedoom();
        if (palette)
            OpenMainWad(FreedoomWad());
        Open(mode);
        if (palette)
            CloseWadFiles();
        DrawScreenBox3D(20, 20, 300, 200);
        DrawScreenText(30, 30, "Raised panel %d", mode);
        DrawScreenBoxHollow(30, 50, 150, 64);
        DrawScreenText(33, 53, "FIELD");
        DrawScreenBox3D(160, 50, 175, 64);
        DrawScreenMeter(30, 80, 290, 95, 0.3f);
        SetColor(13);
        DrawScreenBox(30, 110, 60, 130);
        SetColor(11);
        Scale = 0.5f;
        DrawMapLine(-200, -200, 300, -100);
        DrawMapCircle(100, -200, 60);
        DrawMapVector(-300, -300, -100, -250);
        for (unsigned a = 0; a < 65536; a += 8192)
            DrawMapArrow(400, -300, a);
        PointerX = 500;
        PointerY = 100;
        DrawPointer(0);
        Scale = 0.0625f;
        PointerX = 450;
        PointerY = 380;
        DrawPointer(1);
        ExpectGolden(mode == 0 ? "primitives16" : "primitives256");
    }
}

TEST_F(GfxScreen, ModesByDriverAndVideoMode) {
    const struct {
        int videomode;
        const char *driver;
        int gfxmode, width, height;
    } cases[] = {
        {0, "VESA", 2, 640, 480},                               // no external driver asked for
        {-1, "VESA", 2, 640, 480},   {2, "VESA", -2, 640, 480}, // the default options
        {3, "vesa", -3, 800, 600},                              // driver file names are not case-sensitive
        {4, "VESA", -4, 1024, 768},  {5, "VESA", -5, 1280, 1024},
        {7, "VESA", -7, 1920, 1080}, {3, "SVGA", 2, 640, 480}, // an unknown driver: the 16-colour mode
        {99, "VESA", 2, 640, 480},                             // a mode the driver lacks: the same
        {1, "VGA256", 2, 640, 480},
    };
    for (const auto &c : cases) {
        Open(c.videomode, c.driver);
        EXPECT_EQ(GfxMode, c.gfxmode) << c.driver << " " << c.videomode;
        EXPECT_EQ(ScrMaxX, c.width - 1) << c.driver << " " << c.videomode;
        EXPECT_EQ(ScrMaxY, c.height - 1) << c.driver << " " << c.videomode;
        EXPECT_EQ(ScrCenterX, (c.width - 1) / 2);
        EXPECT_EQ(ScrCenterY, (c.height - 1) / 2);
        EXPECT_EQ(PlatScreenWidth(), c.width);
    }
}

TEST_F(GfxScreen, UIZoomGivesLargerPixelsButNeverLessThan640x480) {
    const struct {
        int videomode, zoom, width, height;
    } cases[] = {
        {7, 1, 1920, 1080}, {7, 2, 960, 540}, {7, 3, 640, 480},                    // 640x360 would cut the dialogs
        {7, 4, 640, 480},   {7, 9, 640, 480}, {5, 2, 640, 512}, {4, 0, 1024, 768}, // out of range: clamped
        {2, 4, 640, 480},   {0, 2, 640, 480},
    };
    for (const auto &c : cases) {
        UIZoom = c.zoom;
        Open(c.videomode);
        EXPECT_EQ(PlatScreenWidth(), c.width) << c.videomode << " x" << c.zoom;
        EXPECT_EQ(PlatScreenHeight(), c.height) << c.videomode << " x" << c.zoom;
        EXPECT_EQ(ScrMaxX, c.width - 1) << c.videomode << " x" << c.zoom;
    }
    UIZoom = 1;
}

TEST_F(GfxScreen, TheFirstModeIsKeptForTheRun) {
    Open(3);
    ASSERT_EQ(GfxMode, -3);
    TermGfx();
    EXPECT_EQ(GfxMode, 0);
    EXPECT_FALSE(PlatScreenIsOpen());
    TermGfx(); // nothing to do in text mode
    EXPECT_EQ(GfxMode, 0);
    VideoMode = 0;
    InitGfx();
    EXPECT_EQ(GfxMode, -3);
    EXPECT_EQ(ScrMaxX, 799);

    Open(99); // the fallback found by the first call is kept too
    TermGfx();
    VideoMode = 4;
    InitGfx();
    EXPECT_EQ(GfxMode, 2);
    EXPECT_EQ(ScrMaxX, 639);
}

TEST_F(GfxScreen, NoScreenAtAllIsAGraphicsError) {
    // A window back end that cannot open: the external mode fails silently, then the 16-colour mode fails.
    // SDL's offscreen and dummy drivers (what it falls back to with no display, as over ssh) open windows
    // that nobody sees, and the program would wait for keys for ever: they count as no screen.
    const char *display = getenv("DISPLAY");
    std::string saved = display != nullptr ? display : "";
    unsetenv("VOR_VIDEO");
    unsetenv("DISPLAY");
    for (const char *driver : {"vor-no-such-video-driver", "offscreen", "dummy"}) {
        CloseScreen();
        setenv("SDL_VIDEODRIVER", driver, 1);
        VideoMode = 3;
        try {
            InitGfx();
            ADD_FAILURE() << "graphics mode entered without a screen, SDL driver " << driver;
        } catch (const ProgErrorExit &e) {
            EXPECT_EQ(e.message, "graphics error: cannot open a 640x480 screen in 16 colours") << driver;
        }
        EXPECT_EQ(GfxMode, 0) << driver;
    }
    unsetenv("SDL_VIDEODRIVER");
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
    setenv("VOR_VIDEO", "headless", 1);
}

TEST_F(GfxScreen, PictureModeSwitches) {
    CloseScreen();
    EXPECT_FALSE(SwitchToVGA256()); // text mode
    EXPECT_FALSE(SwitchToVGA16());
    EXPECT_EQ(GfxMode, 0);

    Open(3);
    EXPECT_FALSE(SwitchToVGA256()); // a 256-colour editor mode is left alone
    EXPECT_FALSE(SwitchToVGA16());
    EXPECT_EQ(GfxMode, -3);
    EXPECT_EQ(ScrMaxX, 799);

    Open(0);
    CheckMouseDriver();
    ASSERT_TRUE(UseMouse);
    ShowMousePointer();
    EXPECT_FALSE(SwitchToVGA16());
    EXPECT_TRUE(SwitchToVGA256());
    EXPECT_EQ(GfxMode, -1);
    EXPECT_EQ(ScrMaxX, 639);
    EXPECT_EQ(ScrMaxY, 479);
    EXPECT_TRUE(MousePointerShown());
    SetColor(7);
    EXPECT_EQ(PlatGetColor(), 26);
    EXPECT_FALSE(SwitchToVGA256()); // already there
    EXPECT_TRUE(SwitchToVGA16());
    EXPECT_EQ(GfxMode, 2);
    EXPECT_TRUE(MousePointerShown());
    SetColor(7);
    EXPECT_EQ(PlatGetColor(), 7);
    EXPECT_FALSE(SwitchToVGA16());
    EXPECT_TRUE(SwitchToVGA256()); // and again
    EXPECT_TRUE(SwitchToVGA16());
}

TEST_F(GfxScreen, ColoursAreTranslatedInPaletteModes) {
    Open(2);
    SetColor(7);
    EXPECT_EQ(PlatGetColor(), 26);
    SetColor(20);
    EXPECT_EQ(PlatGetColor(), 20);
    DrawScreenBox3D(10, 10, 40, 40);
    EXPECT_EQ(Pixel(20, 20), 26);  // light grey
    EXPECT_EQ(Pixel(10, 10), 255); // white
    EXPECT_EQ(Pixel(40, 40), 14);  // dark grey
    EXPECT_EQ(PlatGetColor(), 0);
    EXPECT_EQ(PlatGetBkColor(), 0);

    Open(0);
    SetColor(7);
    EXPECT_EQ(PlatGetColor(), 7);
    SetColor(20);
    EXPECT_EQ(PlatGetColor(), 20);
}

TEST_F(GfxScreen, SetDoomPaletteLoadsOnePaletteOfPlaypal) {
    ScratchDir dir;
    std::vector<uint8_t> playpal(14 * 768);
    for (size_t i = 0; i < playpal.size(); i++)
        playpal[i] = (uint8_t)(i * 7 + i / 768 * 31);
    playpal[2 * 768] = 255; // the brightest component of palette 2
    ASSERT_TRUE(WadBuilder("IWAD").Add("THINGS").Add("PLAYPAL", playpal).Write(dir / "pal.wad"));
    OpenMainWad((dir / "pal.wad").c_str());

    // Entering a palette mode loads palette 0; 8-bit components keep their top 6 bits.
    Open(2);
    const uint8_t *pal = PlatPalette();
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(pal[i] >> 2, playpal[i] >> 2) << "palette 0 component " << i;
    SetDoomPalette(2);
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(pal[i] >> 2, playpal[2 * 768 + i] >> 2) << "palette 2 component " << i;
    EXPECT_EQ(pal[0], 255);
    for (int bad : {14, -1, 100}) {
        SetDoomPalette(bad);
        EXPECT_EQ(pal[0], 255) << bad;
        EXPECT_EQ(pal[767] >> 2, playpal[2 * 768 + 767] >> 2) << bad;
    }
    CloseWadFiles();

    // Without PLAYPAL the palette stays as it was.
    SetDoomPalette(0);
    EXPECT_EQ(pal[0], 255);

    // A short PLAYPAL gives the palettes it holds and no more.
    std::vector<uint8_t> one(768 + 100, 200);
    ASSERT_TRUE(WadBuilder("IWAD").Add("THINGS").Add("PLAYPAL", one).Write(dir / "short.wad"));
    OpenMainWad((dir / "short.wad").c_str());
    SetDoomPalette(1);
    EXPECT_EQ(pal[0], 255);
    SetDoomPalette(0);
    EXPECT_EQ(pal[0] >> 2, 200 >> 2);
    EXPECT_EQ(pal[767] >> 2, 200 >> 2);
    CloseWadFiles();
}

TEST_F(GfxScreen, ForeignPalettesGetTheNearestEntriesForPlainlyWrongColours) {
    // A palette that holds the sixteen standard colours at their fixed entries keeps them; where a fixed
    // entry holds a plainly different colour (pink instead of light grey), the nearest entry is used.
    static const int fixed[16] = {0, 198, 217, 202, 152, 174, 124, 26, 14, 204, 224, 206, 247, 176, 144, 255};
    static const uint8_t standard[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                            {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                            {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                            {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    ScratchDir dir;
    for (bool foreign : {false, true}) {
        std::vector<uint8_t> playpal(14 * 768, 0);
        for (int i = 0; i < 256; i++) { // a dull brown everywhere else
            playpal[3 * i] = 120;
            playpal[3 * i + 1] = 60;
            playpal[3 * i + 2] = 20;
        }
        for (int c = 0; c < 16; c++)
            for (int k = 0; k < 3; k++)
                playpal[3 * fixed[c] + k] = standard[c][k];
        if (foreign) {
            playpal[3 * 26] = 191, playpal[3 * 26 + 1] = 91, playpal[3 * 26 + 2] = 91; // pink at light grey
            playpal[3 * 100] = 172, playpal[3 * 100 + 1] = 172, playpal[3 * 100 + 2] = 172;
        }
        ASSERT_TRUE(WadBuilder("IWAD").Add("THINGS").Add("PLAYPAL", playpal).Write(dir / "pal.wad"));
        OpenMainWad((dir / "pal.wad").c_str());
        Open(2);
        for (int c = 0; c < 16; c++)
            EXPECT_EQ(TranslateToDoomColor(c), foreign && c == 7 ? 100 : fixed[c]) << c;
        CloseWadFiles();
    }
    if (HaveFreedoom()) {
        OpenMainWad(FreedoomWad());
        Open(2);
        const uint8_t *pal = PlatPalette();
        int grey = TranslateToDoomColor(7), white = TranslateToDoomColor(15);
        EXPECT_NE(grey, 26);
        EXPECT_LT(std::abs(pal[3 * grey] - pal[3 * grey + 1]) + std::abs(pal[3 * grey] - pal[3 * grey + 2]), 30);
        EXPECT_GT(pal[3 * white] + pal[3 * white + 1] + pal[3 * white + 2], 3 * 220);
        CloseWadFiles();
    }
}

TEST_F(GfxScreen, Box3DEdgesAreDoubleOnlyOnLargeBoxes) {
    Open(0);
    const struct {
        int x0, y0, x1, y1;
        bool doubled;
    } cases[] = {
        {100, 100, 120, 120, false}, // 20 by 20
        {200, 100, 221, 121, true},  // 21 by 21
        {300, 100, 340, 120, false}, // wide but only 20 high
        {400, 100, 420, 150, false}, // high but only 20 wide
    };
    for (const auto &c : cases) {
        DrawScreenBox3D(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(Pixel(c.x0, c.y0 + 5), 15) << c.x0;
        EXPECT_EQ(Pixel(c.x0 + 5, c.y0), 15) << c.x0;
        EXPECT_EQ(Pixel(c.x1, c.y0 + 5), 8) << c.x0;
        EXPECT_EQ(Pixel(c.x0 + 5, c.y1), 8) << c.x0;
        EXPECT_EQ(Pixel(c.x0 + 1, c.y0 + 5), c.doubled ? 15 : 7) << c.x0;
        EXPECT_EQ(Pixel(c.x0 + 5, c.y0 + 1), c.doubled ? 15 : 7) << c.x0;
        EXPECT_EQ(Pixel(c.x1 - 1, c.y0 + 5), c.doubled ? 8 : 7) << c.x0;
        EXPECT_EQ(Pixel(c.x0 + 5, c.y1 - 1), c.doubled ? 8 : 7) << c.x0;
        EXPECT_EQ(Pixel(c.x0 + 2, c.y0 + 2), 7) << c.x0;
        EXPECT_EQ(PlatGetColor(), 0) << "text on a panel is black";
    }
    DrawScreenBoxHollow(100, 200, 130, 230);
    EXPECT_EQ(Pixel(110, 210), 0);
    EXPECT_EQ(Pixel(100, 210), 8);
    EXPECT_EQ(Pixel(101, 210), 8);
    EXPECT_EQ(Pixel(130, 210), 15);
    EXPECT_EQ(Pixel(129, 210), 15);
    EXPECT_EQ(Pixel(110, 230), 15);
    EXPECT_EQ(PlatGetColor(), 15) << "text in a field is white";
}

TEST_F(GfxScreen, MeterIsClampedAndDrawsNoFrame) {
    Open(0);
    const struct {
        float value;
        int greenColumns;
    } cases[] = {{-0.5f, 1}, {0.0f, 1}, {0.5f, 50}, {1.0f, 99}, {1.7f, 99}};
    for (const auto &c : cases) {
        SetColor(4);
        DrawScreenBox(0, 290, 200, 320); // a red background shows what the meter leaves alone
        DrawScreenMeter(10, 300, 110, 310, c.value);
        EXPECT_EQ(CountColour(11, 301, 109, 309, 10), c.greenColumns * 9) << c.value;
        EXPECT_EQ(CountColour(11, 301, 109, 309, 0), (99 - c.greenColumns) * 9) << c.value;
        EXPECT_EQ(CountColour(10, 300, 110, 300, 4), 101) << "no frame at " << c.value;
        EXPECT_EQ(CountColour(10, 300, 10, 310, 4), 11) << "no frame at " << c.value;
    }
}

TEST_F(GfxScreen, TextCursorFollowsTheLastText) {
    Open(0);
    SetColor(15);
    DrawScreenText(147, 110, "first");
    DrawScreenText(-1, -1, "second");
    DrawScreenText(-1, -1, "third %d", 3);
    DrawScreenText(-1, -1, "fourth");
    EXPECT_TRUE(TextShown(147, 110, "first", 15));
    EXPECT_TRUE(TextShown(147, 120, "second", 15));
    EXPECT_TRUE(TextShown(147, 130, "third 3", 15));
    EXPECT_TRUE(TextShown(147, 140, "fourth", 15));
    DrawScreenText(-1, 300, "column kept");
    EXPECT_TRUE(TextShown(147, 300, "column kept", 15));
    DrawScreenText(20, -1, "line kept");
    EXPECT_TRUE(TextShown(20, 310, "line kept", 15));
    // The cursor survives a mode change.
    TermGfx();
    InitGfx();
    DrawScreenText(-1, -1, "after");
    EXPECT_TRUE(TextShown(20, 320, "after", 15));
}

TEST_F(GfxScreen, TextIsCutAt119Characters) {
    Open(5); // 1280 pixels: room for 160 characters
    SetColor(15);
    std::string longer(200, 'W');
    DrawScreenText(0, 0, "%s", longer.c_str());
    EXPECT_GT(CountColour(118 * 8, 0, 118 * 8 + 7, 7, 255), 0); // white in the game palette
    EXPECT_EQ(CountColour(119 * 8, 0, 119 * 8 + 7, 7, 255), 0);
}

TEST_F(GfxScreen, PointerAndRulersEraseThemselves) {
    Open(0);
    SetColor(2);
    DrawScreenBox(300, 200, 340, 280); // a background under part of the pointer
    PointerX = 320;
    PointerY = 240;
    std::vector<uint8_t> before = Screen();
    DrawPointer(0);
    EXPECT_EQ(Pixel(305, 227), 14 ^ 2);
    EXPECT_EQ(Pixel(335, 253), 14 ^ 2);
    EXPECT_EQ(Pixel(305, 253), 14 ^ 2);
    EXPECT_EQ(Pixel(335, 227), 14 ^ 2);
    DrawPointer(0);
    EXPECT_TRUE(Screen() == before);

    Scale = 0.25f; // circles of 128, 64, 32 and 16 pixels, cross lines of 256
    DrawPointer(1);
    EXPECT_EQ(Pixel(320 + 256, 240), 5);
    EXPECT_EQ(Pixel(320 - 256, 240), 5);
    EXPECT_EQ(Pixel(320, 240 - 200), 5);
    EXPECT_EQ(Pixel(320 + 257, 240), 0);
    EXPECT_GT(CountColour(0, 0, 639, 479, 5), 4 * 256);
    DrawPointer(1);
    EXPECT_TRUE(Screen() == before);

    // The write mode is copy again afterwards: a line drawn twice stays.
    SetColor(9);
    DrawScreenLine(10, 10, 20, 10);
    DrawScreenLine(10, 10, 20, 10);
    EXPECT_EQ(Pixel(15, 10), 9);
}

TEST_F(GfxScreen, MapVectorsAndArrows) {
    Open(0); // centre (319, 239)
    SetColor(15);
    const struct {
        float scale;
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> lit;
    } cases[] = {
        // (0,0)-(100,0): the end at (419,239), barbs from (403,231) and (403,247).
        {1.0f, 0, 0, 100, 0, {{319, 239}, {350, 239}, {419, 239}, {403, 231}, {403, 247}, {411, 235}}},
        // At half scale the head is half as large: barbs from (361,235) and (361,243).
        {0.5f, 0, 0, 100, 0, {{369, 239}, {361, 235}, {361, 243}}},
        // Upwards on the map is upwards on the screen.
        {1.0f, 0, 0, 0, 100, {{319, 139}, {311, 155}, {327, 155}}},
    };
    for (const auto &c : cases) {
        ClearScreen();
        Scale = c.scale;
        DrawMapVector(c.x0, c.y0, c.x1, c.y1);
        for (const auto &p : c.lit)
            EXPECT_EQ(Pixel(p.first, p.second), 15) << p.first << "," << p.second << " at scale " << c.scale;
        EXPECT_EQ(Pixel(c.lit[0].first + 3, c.lit[0].second + 3), 0);
    }
    ClearScreen();
    Scale = 1.0f;
    DrawMapVector(5, 5, 5, 5); // no length: everything collapses onto the point
    EXPECT_EQ(CountColour(0, 0, 639, 479, 15), 1);
    EXPECT_EQ(Pixel(324, 234), 15);

    // Arrows are 50 units long; 16384 points north, and the angle is taken as unsigned 16-bit.
    for (unsigned angle : {16384u, 16384u + 65536u}) {
        ClearScreen();
        DrawMapArrow(0, 0, angle);
        EXPECT_EQ(Pixel(319, 189), 15);
        EXPECT_EQ(Pixel(311, 205), 15);
        EXPECT_EQ(Pixel(327, 205), 15);
        EXPECT_EQ(Pixel(319, 188), 0);
        EXPECT_EQ(CountColour(300, 0, 639, 479, 15) + CountColour(0, 0, 299, 479, 15),
                  CountColour(305, 189, 333, 239, 15))
            << "nothing drawn outside the arrow";
    }
    ClearScreen();
    DrawMapArrow(0, 0, (unsigned)-16384); // south
    EXPECT_EQ(Pixel(319, 289), 15);
    EXPECT_EQ(Pixel(319, 290), 0);
}

TEST_F(GfxScreen, MapLinesAndCircles) {
    Open(0);
    SetColor(12);
    OrigX = 1000;
    OrigY = -1000;
    Scale = 0.5f;
    DrawMapLine(1000, -1000, 1200, -800); // (319,239) to (419,139)
    EXPECT_EQ(Pixel(319, 239), 12);
    EXPECT_EQ(Pixel(419, 139), 12);
    EXPECT_EQ(Pixel(369, 189), 12);
    DrawMapCircle(1000, -1000, 101); // radius trunc(50.5)
    EXPECT_EQ(Pixel(369, 239), 12);
    EXPECT_EQ(Pixel(269, 239), 12);
    EXPECT_EQ(Pixel(319, 289), 12);
    EXPECT_EQ(Pixel(370, 239), 0);
    EXPECT_EQ(Pixel(319, 290), 0);
}

} // namespace
