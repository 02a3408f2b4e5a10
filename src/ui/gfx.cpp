// Graphics layer over the platform framebuffer.
#include "gfx.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "fatal.h"
#include "memory.h"
#include "mouse.h"
#include "platform/platform.h"
#include "wads.h"

int GfxMode = 0;
int VideoMode = 2;
int UIZoom = 1;
const char *BGIDriver = "VESA";
int ScrMaxX = 0, ScrMaxY = 0;
int ScrCenterX = 0, ScrCenterY = 0;
int PointerX = 0, PointerY = 0;
int OrigX = 0, OrigY = 0;
float Scale = 1.0f;

// Screen drivers. The standard VGA driver has one mode used here, 640x480 in 16 colours. The external
// drivers stand for the loadable 256-colour driver files: "VESA" (the default BGIDriver) selects its
// resolution by VideoMode number, "VGA256" is the picture viewer's mode. Any other name is a driver file
// that cannot be found, so InitGfx falls back to the 16-colour mode.
//
//   VESA mode  resolution        VGA256 mode  resolution
//   0          320 x 200         0            640 x 480
//   1          640 x 400
//   2          640 x 480 (default VideoMode)
//   3          800 x 600
//   4          1024 x 768
//   5          1280 x 1024
//   6          1600 x 1200
//   7          1920 x 1080
struct ScreenSize {
    int width, height;
};

struct ScreenDriver {
    const char *name;
    int colours;
    const ScreenSize *modes;
    int nummodes;
};

static const ScreenSize vgaModes[] = {{640, 480}};
static const ScreenSize vesaModes[] = {{320, 200},  {640, 400},   {640, 480},   {800, 600},
                                       {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1080}};
static const ScreenSize vga256Modes[] = {{640, 480}};

static const ScreenDriver screenDrivers[] = {
    {"VGA", 16, vgaModes, 1},
    {"VESA", 256, vesaModes, (int)(sizeof vesaModes / sizeof vesaModes[0])},
    {"VGA256", 256, vga256Modes, 1},
};

enum { DriverVGA = 0, VGAHighMode = 0, DriverNone = -1, DriverFailed = -2 };

static Bool firsttime = 1;
static int gdriver = 0, gmode = 0; // the editor's driver and mode, from the first InitGfx
static int picdriver = DriverNone; // the picture driver: not installed, its number, or failed
static int lastX = 0, lastY = 0;   // the text cursor of DrawScreenText
static char gfxError[80] = "";     // the text for the last failed mode change

static const int doomColours[16] = {0, 198, 217, 202, 152, 174, 124, 26, 14, 204, 224, 206, 247, 176, 144, 255};
// The palette entries in use for the sixteen colours: Heretic's fixed entries, except where the loaded
// palette holds a plainly different colour there (another game's palette), which gets its nearest entry.
static int colourIndex[16] = {0, 198, 217, 202, 152, 174, 124, 26, 14, 204, 224, 206, 247, 176, 144, 255};

// What Heretic's palette holds at the fixed entries. It has no cyan and no magenta, so some of these are
// far from the standard colours and must not count as another game's palette.
static const uint8_t hereticRGB[16][3] = {{0, 0, 0},       {107, 110, 180}, {74, 112, 32},  {161, 162, 219},
                                          {154, 1, 1},     {164, 86, 76},   {178, 114, 50}, {192, 192, 192},
                                          {101, 101, 101}, {184, 185, 232}, {144, 190, 92}, {208, 208, 246},
                                          {243, 16, 1},    {202, 117, 105}, {255, 253, 11}, {255, 255, 255}};

// The sixteen standard colours as they look.
static const uint8_t standardRGB[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                           {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                           {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                           {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

static int ColourDistance2(const uint8_t *a, const uint8_t *b) {
    int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// Chooses the entries for the sixteen colours in the 256-colour palette rgb (768 bytes).
static void MatchStandardColours(const uint8_t *rgb) {
    // Further than this from the colour it stands for, a fixed entry belongs to some other palette.
    const int tooFar = 100 * 100;
    // Heretic's own colours there are kept only when they are nearly what Heretic has.
    const int notHeretic = 40 * 40;
    for (int c = 0; c < 16; c++) {
        colourIndex[c] = doomColours[c];
        if (ColourDistance2(rgb + 3 * doomColours[c], standardRGB[c]) <= tooFar ||
            ColourDistance2(rgb + 3 * doomColours[c], hereticRGB[c]) <= notHeretic)
            continue;
        int best = doomColours[c], bestd = ColourDistance2(rgb + 3 * best, standardRGB[c]);
        for (int i = 0; i < 256; i++) {
            int d = ColourDistance2(rgb + 3 * i, standardRGB[c]);
            if (d < bestd) {
                best = i;
                bestd = d;
            }
        }
        colourIndex[c] = best;
    }
}

// The driver number for a driver file name (case-insensitive, as DOS file names), or DriverNone.
static int InstallUserDriver(const char *name) {
    if (name == nullptr)
        return DriverNone;
    for (int d = 1; d < (int)(sizeof screenDrivers / sizeof screenDrivers[0]); d++)
        if (strcasecmp(screenDrivers[d].name, name) == 0)
            return d;
    return DriverNone;
}

// Opens the screen for a driver and mode; on failure keeps a text for the error and returns false.
static bool InitGraph(int driver, int mode) {
    const ScreenDriver &drv = screenDrivers[driver];
    if (mode < 0 || mode >= drv.nummodes) {
        snprintf(gfxError, sizeof gfxError, "invalid mode %d for the %s driver", mode, drv.name);
        return false;
    }
    // Zoomed, a mode's pixels are fewer and larger, but never fewer than the 640x480 the screens are laid
    // out for (nor than the mode has).
    int zoom = UIZoom < 1 ? 1 : UIZoom > 4 ? 4 : UIZoom;
    int width = std::max(drv.modes[mode].width / zoom, std::min(drv.modes[mode].width, 640));
    int height = std::max(drv.modes[mode].height / zoom, std::min(drv.modes[mode].height, 480));
    PlatSetWindowZoom(zoom);
    if (!PlatOpenScreen(width, height, drv.colours)) {
        snprintf(gfxError, sizeof gfxError, "cannot open a %dx%d screen in %d colours", width, height, drv.colours);
        return false;
    }
    PlatSetWriteMode(PLAT_COPY_PUT);
    PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_NORM_WIDTH);
    return true;
}

static void ReadScreenSize() {
    ScrMaxX = PlatScreenWidth() - 1;
    ScrMaxY = PlatScreenHeight() - 1;
    ScrCenterX = ScrMaxX / 2;
    ScrCenterY = ScrMaxY / 2;
}

void InitGfx() {
    printf("Switching to graphics mode...\n");
    fflush(stdout);
    if (firsttime) {
        bool ok = false;
        if (VideoMode > 0) {
            int drv = InstallUserDriver(BGIDriver != nullptr ? BGIDriver : "VESA");
            if (drv != DriverNone) {
                gdriver = drv;
                gmode = VideoMode;
                ok = InitGraph(gdriver, gmode);
            }
        }
        if (!ok) {
            gdriver = DriverVGA;
            gmode = VGAHighMode;
        }
    }
    if (gdriver == DriverVGA || !firsttime) {
        if (!InitGraph(gdriver, gmode))
            ProgError("graphics error: %s", gfxError);
    }
    if (gdriver == DriverVGA) {
        GfxMode = 2;
    } else {
        GfxMode = -gmode;
        SetDoomPalette(0);
    }
    PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_NORM_WIDTH);
    PlatSetBkColor(TranslateToDoomColor(0));
    firsttime = 0;
    ReadScreenSize();
}

void TermGfx() {
    if (GfxMode != 0) {
        PlatCloseScreen();
        GfxMode = 0;
    }
}

Bool SwitchToVGA256() {
    if (GfxMode <= 0 || picdriver == DriverFailed)
        return 0;
    if (picdriver == DriverNone)
        picdriver = InstallUserDriver("VGA256");
    if (UseMouse)
        HideMousePointer();
    if (picdriver == DriverNone || !InitGraph(picdriver, 0)) {
        picdriver = DriverFailed;
        if (!InitGraph(DriverVGA, VGAHighMode))
            ProgError("graphics error: %s", gfxError);
        if (UseMouse)
            ShowMousePointer();
        ReadScreenSize();
        return 0;
    }
    if (UseMouse)
        ShowMousePointer();
    GfxMode = -1;
    SetDoomPalette(0);
    ReadScreenSize();
    return 1;
}

Bool SwitchToVGA16() {
    if (GfxMode != -1)
        return 0;
    if (UseMouse)
        HideMousePointer();
    if (!InitGraph(DriverVGA, VGAHighMode))
        ProgError("graphics error: %s", gfxError);
    if (UseMouse)
        ShowMousePointer();
    GfxMode = 2;
    ReadScreenSize();
    return 1;
}

void ClearScreen() { PlatClearDevice(); }

int TranslateToDoomColor(int color) {
    if (GfxMode < 0 && color >= 0 && color < 16)
        return colourIndex[color];
    return color;
}

void SetColor(int color) { PlatSetColor(TranslateToDoomColor(color)); }

void SetDoomPalette(int playpalnum) {
    if (playpalnum < 0 || playpalnum > 13)
        return;
    MDirPtr dir = FindMasterDir(MasterDir, "PLAYPAL");
    // A lump too short for the palette asked for (a broken patch) is treated like a missing one rather
    // than read past its end.
    if (dir == nullptr || dir->dir.size < 768 * (playpalnum + 1))
        return;
    uint8_t *dac = (uint8_t *)GetFarMemory(768);
    BasicWadSeek(dir->wadfile, dir->dir.start);
    for (int n = 0; n <= playpalnum; n++)
        BasicWadRead(dir->wadfile, dac, 768);
    // The colour registers hold 6 bits per component; the platform wants 8, so the 6-bit value is
    // widened again (the two low bits of the lump are lost, as on the real display).
    uint8_t rgb[768];
    for (int i = 0; i < 768; i++) {
        int v = dac[i] / 4;
        rgb[i] = (uint8_t)((v * 255 + 31) / 63);
    }
    PlatSetPalette(0, 256, rgb);
    MatchStandardColours(rgb);
    FreeFarMemory(dac);
}

// Truncation towards zero into int, saturating instead of overflowing on absurd scales. Double gives the
// truncation of the exact value: a 16-bit number times a float needs 40 bits, and a quotient of a 16-bit
// number by a float (m * 2^k, m below 2^24) is an integer or at least 1/m > 2^-24 away from one, while
// double's rounding error stays below that for every scale above 2^-14.
static inline int TruncToInt(double v) {
    // The usual case in one test; the edges (and not-a-number) below.
    if (fabs(v) < 2147483647.0)
        return (int)v;
    if (!(v < 2147483647.0))
        return v != v ? 0 : 2147483647;
    if (!(v > -2147483648.0))
        return -2147483647 - 1;
    return (int)v;
}

// The conversions inline, for the drawing functions below that make many.
static inline int ToScreenX(int x) {
    int16_t d = (int16_t)(x - OrigX);
    return (int16_t)((long long)ScrCenterX + TruncToInt((double)d * Scale));
}

static inline int ToScreenY(int y) {
    int16_t d = (int16_t)(OrigY - y);
    return (int16_t)((long long)ScrCenterY + TruncToInt((double)d * Scale));
}

int MapToScreenX(int x) { return ToScreenX(x); }

int MapToScreenY(int y) { return ToScreenY(y); }

int ScreenToMapX(int sx) {
    int16_t d = (int16_t)(sx - ScrCenterX);
    return (int16_t)((long long)OrigX + TruncToInt((double)d / Scale));
}

int ScreenToMapY(int sy) {
    int16_t d = (int16_t)(ScrCenterY - sy);
    return (int16_t)((long long)OrigY + TruncToInt((double)d / Scale));
}

void DrawMapLine(int mapXstart, int mapYstart, int mapXend, int mapYend) {
    PlatLine(ToScreenX(mapXstart), ToScreenY(mapYstart), ToScreenX(mapXend), ToScreenY(mapYend));
}

// Both ends beyond the same edge of the whole screen by more than margin pixels.
static inline bool ScreenLineOff(int x0, int y0, int x1, int y1, int m) {
    return (x0 < -m && x1 < -m) || (x0 > ScrMaxX + m && x1 > ScrMaxX + m) || (y0 < -m && y1 < -m) ||
           (y0 > ScrMaxY + m && y1 > ScrMaxY + m);
}

// Thick lines reach one pixel aside; an arrowhead reaches 24 * Scale pixels from the end.
static inline int OffScreenMargin(int mapMargin) { return 2 + TruncToInt((24.0 + mapMargin) * Scale); }

Bool MapLineOffScreen(int mapXstart, int mapYstart, int mapXend, int mapYend, int mapMargin) {
    return ScreenLineOff(ToScreenX(mapXstart), ToScreenY(mapYstart), ToScreenX(mapXend), ToScreenY(mapYend),
                         OffScreenMargin(mapMargin));
}

static inline void ScreenLineOnScreen(int x0, int y0, int x1, int y1) {
    if (!ScreenLineOff(x0, y0, x1, y1, OffScreenMargin(0)))
        PlatLine(x0, y0, x1, y1);
}

// DrawMapVector from its screen points.
static void DrawScreenVector(int sx0, int sy0, int sx1, int sy1) {
    int ox = 0, oy = 0;
    // The offsets are at most 8 * Scale pixels (dx / r is at most 1), so below this scale they truncate to 0.
    if (!(fabs((double)Scale) * 8.0 < 0.99)) {
        double dx = sx0 - sx1, dy = sy0 - sy1;
        double r = sqrt(dx * dx + dy * dy);
        if (r >= 1.0) {
            ox = TruncToInt(dx * 8.0 / r * Scale);
            oy = TruncToInt(dy * 8.0 / r * Scale);
        }
    }
    if (ox == 0 && oy == 0) {
        // Both sides of the arrowhead are the end point: in exclusive-or mode they cancel, else one is enough.
        const PlatSegment lines[] = {{sx0, sy0, sx1, sy1}, {sx1, sy1, sx1, sy1}};
        PlatLines(lines, PlatGetWriteMode() == PLAT_XOR_PUT ? 1 : 2);
        return;
    }
    int bx = sx1 + 2 * ox, by = sy1 + 2 * oy;
    const PlatSegment lines[] = {{sx0, sy0, sx1, sy1}, {bx - oy, by + ox, sx1, sy1}, {bx + oy, by - ox, sx1, sy1}};
    PlatLines(lines, 3);
}

static inline void ScreenVectorOnScreen(int x0, int y0, int x1, int y1) {
    if (!ScreenLineOff(x0, y0, x1, y1, OffScreenMargin(0)))
        DrawScreenVector(x0, y0, x1, y1);
}

void DrawMapLineOnScreen(int mapXstart, int mapYstart, int mapXend, int mapYend) {
    ScreenLineOnScreen(ToScreenX(mapXstart), ToScreenY(mapYstart), ToScreenX(mapXend), ToScreenY(mapYend));
}

void DrawMapVectorOnScreen(int mapXstart, int mapYstart, int mapXend, int mapYend) {
    ScreenVectorOnScreen(ToScreenX(mapXstart), ToScreenY(mapYstart), ToScreenX(mapXend), ToScreenY(mapYend));
}

void VerticesOnScreen(std::vector<ScreenPoint> &points) {
    points.resize((size_t)(NumVertexes > 0 ? NumVertexes : 0));
    for (int n = 0; n < NumVertexes; n++)
        points[(size_t)n] = {ToScreenX(Vertexes[n].x), ToScreenY(Vertexes[n].y)};
}

void DrawMapLineOnScreen(ScreenPoint start, ScreenPoint end) { ScreenLineOnScreen(start.x, start.y, end.x, end.y); }

void DrawMapVectorOnScreen(ScreenPoint start, ScreenPoint end) { ScreenVectorOnScreen(start.x, start.y, end.x, end.y); }

void DrawMapBoxOnScreen(int x0, int y0, int x1, int y1) {
    const int sx0 = ToScreenX(x0), sy0 = ToScreenY(y0), sx1 = ToScreenX(x1), sy1 = ToScreenY(y1);
    if (ScreenLineOff(sx0, sy0, sx1, sy1, OffScreenMargin(0)))
        return;
    PlatBoxLines(sx0, sy0, sx1, sy1);
}

void DrawMapCrossOnScreen(int x, int y, int r) {
    const int sx0 = ToScreenX(x - r), sy0 = ToScreenY(y - r), sx1 = ToScreenX(x + r), sy1 = ToScreenY(y + r);
    if (ScreenLineOff(sx0, sy0, sx1, sy1, OffScreenMargin(0)))
        return;
    const PlatSegment lines[] = {{sx0, sy0, sx1, sy1}, {sx1, sy0, sx0, sy1}};
    PlatLines(lines, 2);
}

void DrawMapCircle(int mapXcenter, int mapYcenter, int mapRadius) {
    PlatCircle(ToScreenX(mapXcenter), ToScreenY(mapYcenter), TruncToInt((double)mapRadius * Scale));
}

void DrawMapVector(int mapXstart, int mapYstart, int mapXend, int mapYend) {
    DrawScreenVector(ToScreenX(mapXstart), ToScreenY(mapYstart), ToScreenX(mapXend), ToScreenY(mapYend));
}

void DrawMapArrow(int mapXstart, int mapYstart, unsigned angle) {
    double a = (double)(angle & 0xFFFF) / 10430.37835;
    int mapXend = mapXstart + TruncToInt(cos(a) * 50.0);
    int mapYend = mapYstart + TruncToInt(sin(a) * 50.0);
    DrawMapVector(mapXstart, mapYstart, mapXend, mapYend);
}

void DrawScreenLine(int Xstart, int Ystart, int Xend, int Yend) { PlatLine(Xstart, Ystart, Xend, Yend); }

void DrawScreenBox(int Xstart, int Ystart, int Xend, int Yend) {
    PlatSetFillColor(PlatGetColor());
    PlatBar(Xstart, Ystart, Xend, Yend);
}

// The two bevelled panels differ only in their colours: light is the top and left edges, dark the bottom
// and right ones, and the inner lines swap them.
static void DrawBevel(int Xstart, int Ystart, int Xend, int Yend, int inside, int light, int dark) {
    SetColor(inside);
    DrawScreenBox(Xstart + 1, Ystart + 1, Xend - 1, Yend - 1);
    SetColor(dark);
    PlatLine(Xstart, Yend, Xend, Yend);
    PlatLine(Xend, Ystart, Xend, Yend);
    if (Xend - Xstart > 20 && Yend - Ystart > 20) {
        PlatLine(Xstart + 1, Yend - 1, Xend - 1, Yend - 1);
        PlatLine(Xend - 1, Ystart + 1, Xend - 1, Yend - 1);
        SetColor(light);
        PlatLine(Xstart + 1, Ystart + 1, Xstart + 1, Yend - 1);
        PlatLine(Xstart + 1, Ystart + 1, Xend - 1, Ystart + 1);
    }
    SetColor(light);
    PlatLine(Xstart, Ystart, Xend, Ystart);
    PlatLine(Xstart, Ystart, Xstart, Yend);
}

void DrawScreenBox3D(int Xstart, int Ystart, int Xend, int Yend) {
    DrawBevel(Xstart, Ystart, Xend, Yend, 7, 15, 8);
    SetColor(0);
}

void DrawScreenBoxHollow(int Xstart, int Ystart, int Xend, int Yend) {
    DrawBevel(Xstart, Ystart, Xend, Yend, 0, 8, 15);
    SetColor(15);
}

void DrawScreenMeter(int Xstart, int Ystart, int Xend, int Yend, float value) {
    if (value < 0.0f)
        value = 0.0f;
    if (value > 1.0f)
        value = 1.0f;
    int p = Xstart + 1 + TruncToInt((double)(Xend - Xstart - 2) * value);
    SetColor(0);
    DrawScreenBox(p, Ystart + 1, Xend - 1, Yend - 1);
    SetColor(10);
    DrawScreenBox(Xstart + 1, Ystart + 1, p, Yend - 1);
}

void DrawScreenText(int Xstart, int Ystart, const char *msg, ...) {
    char temp[120];
    va_list args;
    va_start(args, msg);
    vsnprintf(temp, sizeof temp, msg, args);
    va_end(args);
    int x = Xstart < 0 ? lastX : Xstart;
    int y = Ystart < 0 ? lastY : Ystart;
    PlatOutText(x, y, temp);
    lastX = x;
    lastY = y + 10;
}

void DrawPointer(Bool rulers) {
    PlatSetWriteMode(PLAT_XOR_PUT);
    if (!rulers) {
        SetColor(14);
        PlatLine(PointerX - 15, PointerY - 13, PointerX + 15, PointerY + 13);
        PlatLine(PointerX - 15, PointerY + 13, PointerX + 15, PointerY - 13);
    } else {
        SetColor(5);
        int r = TruncToInt(512.0 * Scale);
        PlatCircle(PointerX, PointerY, r);
        PlatCircle(PointerX, PointerY, r >> 1);
        PlatCircle(PointerX, PointerY, r >> 2);
        PlatCircle(PointerX, PointerY, r >> 3);
        int l = TruncToInt(1024.0 * Scale);
        PlatLine(PointerX - l, PointerY, PointerX + l, PointerY);
        PlatLine(PointerX, PointerY - l, PointerX, PointerY + l);
    }
    PlatSetWriteMode(PLAT_COPY_PUT);
}

void ResetGfx() {
    if (PlatScreenIsOpen())
        PlatCloseScreen();
    GfxMode = 0;
    ScrMaxX = ScrMaxY = ScrCenterX = ScrCenterY = 0;
    PointerX = PointerY = 0;
    OrigX = OrigY = 0;
    Scale = 1.0f;
    firsttime = 1;
    gdriver = gmode = 0;
    picdriver = DriverNone;
    lastX = lastY = 0;
    gfxError[0] = '\0';
    for (int c = 0; c < 16; c++)
        colourIndex[c] = doomColours[c];
}
