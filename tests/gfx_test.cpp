// Graphics layer: conversions, geometry helpers, colours, modes and the drawing primitives on the
// headless framebuffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx.h"
#include "main.h"
#include "mouse.h"
#include "platform/platform.h"

namespace {

struct ConversionCase {
    int orig;
    float scale;
    int in;
    int expected;
};

TEST(GfxConversion, MapToScreenTruncatesTowardsZeroAndWraps)
{
    ResetGfx();
    ScrCenterX = 319;
    ScrCenterY = 239;
    const ConversionCase cases[] = {
        {100, 1.0f, 100, 319},      // the origin is at the centre
        {100, 0.5f, 100, 319},      //   at every scale
        {100, 0.5f, 103, 320},      // trunc(1.5)
        {100, 0.5f, 97, 318},       // trunc(-1.5) is -1, not -2
        {100, 2.0f, 90, 299},       // magnification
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

TEST(GfxConversion, ScreenToMapTruncatesTowardsZero)
{
    ResetGfx();
    ScrCenterX = 319;
    ScrCenterY = 239;
    const ConversionCase cases[] = {
        {100, 0.5f, 319, 100}, {100, 3.0f, 319, 100}, // the centre is the origin at every scale
        {100, 0.5f, 320, 102},                        // 1 / 0.5
        {100, 2.0f, 322, 101},                        // trunc(1.5)
        {100, 2.0f, 316, 99},                         // trunc(-1.5)
        {32000, 0.25f, 639, -32256},                  // 32000 + 1280 wraps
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

TEST(GfxGeometry, ComputeAngle)
{
    const struct {
        int dx, dy;
        unsigned expected;
    } cases[] = {
        {1, 0, 0},      {1, 1, 8192},  {0, 1, 16384},  {-1, 0, 32768},
        {0, -1, 49153}, // -16383.5 truncates towards zero to -16383
        {-1, -1, 40961}, {0, 0, 0},    {1000, -1, 65527}, {-32768, 1, 32768},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComputeAngle(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

TEST(GfxGeometry, ComputeDist)
{
    const struct {
        int dx, dy;
        unsigned expected;
    } cases[] = {
        {3, 4, 5}, {1, 1, 1}, {1, 2, 2}, {-3, -4, 5}, {0, 0, 0}, {30000, 30000, 42426},
        {50000, 50000, 5175}, // 70711 as an unsigned 16-bit number
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComputeDist(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

TEST(GfxGeometry, PolygonVertexPositions)
{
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

TEST(GfxGeometry, RotateAndScaleCoords)
{
    const double pi = 3.14159265358979323846;
    const struct {
        int x, y;
        double angle, scale;
        int ex, ey;
    } cases[] = {
        {10, 0, pi / 2, 1.0, 0, 10},
        {10, 0, pi, 1.0, -9, 0},     // -10 + 0.5 truncates to -9
        {-7, 0, 0.0, 1.0, -6, 0},    // even without rotation a negative coordinate moves towards zero
        {3, 4, 0.0, 2.0, 6, 8},
        {0, 0, 1.0, 3.0, 0, 0},
        {100, 100, -pi / 4, 0.5, 71, 0},
    };
    for (const auto &c : cases) {
        int x = c.x, y = c.y;
        RotateAndScaleCoords(&x, &y, c.angle, c.scale);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_EQ(y, c.ey) << c.x << "," << c.y << " by " << c.angle;
    }
}

TEST(GfxColours, TranslationOnlyInPaletteModes)
{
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

} // namespace
