// The platform screen: opening and closing, the framebuffer and palette, presenting, PNG snapshots, sound
// and delays, and the reset for tests.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/platimpl.h"

// The one screen state, read by drawing, presenting and snapshots alike. While no screen is open
// its size is 0 and the framebuffer empty, but palette and drawing settings keep their last values
// until the next open or PlatReset.
PlatScreenState PlatScr;

// The sixteen standard VGA colours.
static const uint8_t vgaColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

static bool HeadlessWanted() {
    const char *v = getenv("VOR_VIDEO");
    return v != nullptr && strcmp(v, "headless") == 0;
}

// Back to the state of a freshly opened screen: colours, styles, viewport.
static void ResetDrawingState() {
    PlatScr.colour = 15;
    PlatScr.bkcolour = 0;
    PlatScr.fillcolour = 15;
    PlatScr.writemode = PLAT_COPY_PUT;
    PlatScr.linestyle = PLAT_SOLID_LINE;
    PlatScr.pattern = 0xFFFF;
    PlatScr.thickness = PLAT_NORM_WIDTH;
    PlatScr.vpLeft = 0;
    PlatScr.vpTop = 0;
    // The viewport's edges are inclusive, so a width of 640 gives 639. Width and height must
    // therefore be set before this function runs.
    PlatScr.vpRight = PlatScr.width - 1;
    PlatScr.vpBottom = PlatScr.height - 1;
    PlatScr.vpClip = true;
}

bool PlatOpenScreen(int width, int height, int colours) {
    // The upper limits keep the framebuffer to at most 8192 x 8192 = 67108864 bytes.
    if (width < 1 || height < 1 || width > 8192 || height > 8192 || (colours != 16 && colours != 256))
        return false;
    // The back end is chosen only when no screen is open; a mode change keeps the current one even
    // if VOR_VIDEO has changed since.
    if (!PlatScr.open)
        PlatScr.headless = HeadlessWanted();
    // Tried before the size, palette and framebuffer are replaced, so a refusal leaves those as
    // they were.
    if (!PlatScr.headless && !WinOpen(width, height))
        return false;
    PlatScr.open = true;
    PlatScr.width = width;
    PlatScr.height = height;
    PlatScr.colours = colours;
    // The cast makes the product size_t. Every pixel starts as colour 0, also when only the mode
    // changes.
    PlatScr.fb.assign((size_t)width * height, 0);
    memset(PlatScr.palette, 0, sizeof PlatScr.palette);
    // Fills the first 48 bytes, entries 0 to 15, in both modes; with 256 colours the other 240
    // stay black until PlatSetPalette loads them.
    memcpy(PlatScr.palette, vgaColours, sizeof vgaColours);
    ResetDrawingState();
    PlatMouseLimits(0, 0, width - 1, height - 1);
    if (!PlatScr.headless)
        WinPresent(WIN_SHOW_ALWAYS);
    return true;
}

void PlatSetWindowZoom(int zoom) { PlatScr.zoom = zoom < 1 ? 1 : zoom > 4 ? 4 : zoom; }

void PlatCloseScreen() {
    if (!PlatScr.open)
        return;
    // Stops a tone still sounding, since nothing else here would end it; the audio device itself
    // is closed by PlatReset.
    AudioTone(0);
    if (!PlatScr.headless)
        WinClose();
    PlatScr.open = false;
    PlatScr.width = PlatScr.height = 0;
    PlatScr.fb.clear();
    // clear alone keeps the capacity; this asks for the memory back.
    PlatScr.fb.shrink_to_fit();
}

bool PlatScreenIsOpen() { return PlatScr.open; }
int PlatScreenWidth() { return PlatScr.width; }
int PlatScreenHeight() { return PlatScr.height; }
// Opening a screen or changing its mode may move the buffer, so fetch the pointer again
// afterwards.
uint8_t *PlatFramebuffer() { return PlatScr.fb.empty() ? nullptr : PlatScr.fb.data(); }

void PlatSetPalette(int first, int count, const uint8_t *rgb) {
    if (rgb == nullptr || first < 0 || count <= 0 || first >= 256)
        return;
    // Cuts the run at the palette's end: first 250 with count 20 loads 6 entries. Subtracting
    // avoids the overflow that first + count could have.
    if (count > 256 - first)
        count = 256 - first;
    memcpy(PlatScr.palette + 3 * first, rgb, 3 * (size_t)count);
}

const uint8_t *PlatPalette() { return PlatScr.palette; }

void PlatPresent() {
    if (PlatScr.open && !PlatScr.headless)
        WinPresent(WIN_SHOW_CHANGED);
}

bool PlatSavePNG(const char *filename) {
    if (!PlatScr.open || filename == nullptr)
        return false;
    // Written whole or not at all, and never through a link planted at the name.
    // The owner lives outside the setjmp below, so a longjmp from libpng skips no destructor.
    AtomicOutput out;
    if (!out.OpenNoFollow(filename, "wb"))
        return false;
    FILE *fp = out.fp();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures, as info is also null when png is; the destroy call accepts a null png.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by jumping back here with a nonzero value, so a failure in any call
    // below ends in this branch, without Commit.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, PlatScr.width, PlatScr.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    for (int i = 0; i < 256; i++) {
        pal[i].red = PlatScr.palette[3 * i];
        pal[i].green = PlatScr.palette[3 * i + 1];
        pal[i].blue = PlatScr.palette[3 * i + 2];
    }
    png_set_PLTE(png, info, pal, 256);
    png_write_info(png, info);
    // The framebuffer has one byte per pixel and no padding between rows, which is just what an
    // 8-bit palette row needs.
    for (int y = 0; y < PlatScr.height; y++)
        png_write_row(png, PlatScr.fb.data() + (size_t)y * PlatScr.width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.Commit();
}

// ---- Speaker and time -------------------------------------------------------------------------------------
static long long virtualMs = 0;

// Headless time is virtual, so a tone there would have no length: it is never sounded.
static bool TimeIsVirtual() { return PlatScr.open ? PlatScr.headless : HeadlessWanted(); }

void PlatSound(int freq) {
    // A frequency of 0 or less is ignored and does not stop a sounding tone; PlatNoSound does
    // that.
    if (freq > 0 && !TimeIsVirtual())
        AudioTone(freq);
}

void PlatNoSound() { AudioTone(0); }

void PlatDelay(int msec) {
    if (msec <= 0)
        return;
    if (PlatScr.open && !PlatScr.headless) {
        WinPresent(WIN_SHOW_CHANGED); // what was drawn before the pause is what the pause is for
        WinDelay(msec);
    } else if (TimeIsVirtual()) {
        // Nothing sleeps here: the counter moves on, so scripted runs see time pass through
        // PlatTicks.
        virtualMs += msec;
    } else {
        // Real time without a window. tv_nsec must stay below one second, hence the split: 1500 ms
        // becomes 1 s and 500000000 ns.
        struct timespec ts = {msec / 1000, (msec % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
}

long long PlatVirtualTime() { return virtualMs; }

bool PlatTimeIsVirtual() { return TimeIsVirtual(); }

long long PlatTicks() {
    if (TimeIsVirtual())
        return virtualMs;
    struct timespec ts;
    // The monotonic clock does not jump when the system time is set, so differences between two
    // calls stay meaningful.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void PlatReset() {
    // Must come before PlatScr is replaced: closing looks at open and headless to decide whether
    // there is a window to close.
    PlatCloseScreen();
    AudioClose();
    PlatScr = PlatScreenState();
    virtualMs = 0;
    PlatResetInput();
}
