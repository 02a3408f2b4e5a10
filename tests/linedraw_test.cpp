// The line drawer against a plain stepping reference: random lines in every style, width and write mode,
// many of them crossing or wholly outside the screen or the viewport, must set the very same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "main.h"
#include "platform/platform.h"

namespace {

struct ClipRect {
    int l, t, r, b;
};

// Coordinates beyond this are not drawn.
const long long coordLimit = 1LL << 28;

struct Pen {
    uint8_t *fb;
    int width;
    uint8_t colour;
    bool xorMode;
    unsigned pattern;
};

long long FloorDiv(long long a, long long b) // b > 0
{
    long long q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

long long CeilDiv(long long a, long long b) // b > 0
{
    return -FloorDiv(-a, b);
}

// One line one pixel wide in screen coordinates. Pixel i (0 at the start point) lies at major-axis offset i
// and minor-axis offset floor((2 i dm + DM) / 2 DM): the nearest pixel, ties away from the start. The
// closed form lets a clipped line start at its first visible pixel with the very pixels and pattern phase
// it would have unclipped, so a line drawn twice in exclusive-or mode always erases itself.
void RawLine(long long x1, long long y1, long long x2, long long y2, const ClipRect &c, const Pen &pen) {
    if (llabs(x1) > coordLimit || llabs(y1) > coordLimit || llabs(x2) > coordLimit || llabs(y2) > coordLimit)
        return;
    long long dx = x2 - x1, dy = y2 - y1;
    int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    dx = llabs(dx);
    dy = llabs(dy);
    const bool xmajor = dx >= dy;
    const long long DM = xmajor ? dx : dy, dm = xmajor ? dy : dx;
    const long long u1 = xmajor ? x1 : y1, v1 = xmajor ? y1 : x1;
    const int su = xmajor ? sx : sy, sv = xmajor ? sy : sx;
    const long long ulo = xmajor ? c.l : c.t, uhi = xmajor ? c.r : c.b;
    const long long vlo = xmajor ? c.t : c.l, vhi = xmajor ? c.b : c.r;
    const int width = pen.width;
    uint8_t *fb = pen.fb;
    const uint8_t colour = pen.colour;
    const bool xorMode = pen.xorMode;
    const unsigned pattern = pen.pattern & 0xFFFF;

    long long i0 = 0, i1 = DM;
    if (su > 0) {
        i0 = std::max(i0, ulo - u1);
        i1 = std::min(i1, uhi - u1);
    } else {
        i0 = std::max(i0, u1 - uhi);
        i1 = std::min(i1, u1 - ulo);
    }
    const long long qlo = sv > 0 ? vlo - v1 : v1 - vhi;
    const long long qhi = sv > 0 ? vhi - v1 : v1 - vlo;
    if (DM == 0 || dm == 0) {
        if (qlo > 0 || qhi < 0)
            return;
    } else {
        i0 = std::max(i0, CeilDiv(2 * DM * qlo - DM, 2 * dm));
        i1 = std::min(i1, CeilDiv(2 * DM * (qhi + 1) - DM, 2 * dm) - 1);
    }
    if (i0 > i1)
        return;

    const long long twoDM = 2 * DM > 0 ? 2 * DM : 1, twodm = 2 * dm;
    const long long num = 2 * i0 * dm + DM;
    const long long q = FloorDiv(num, twoDM);
    long long r = num - q * twoDM;
    const long long u = u1 + su * i0, v = v1 + sv * q;
    long long off = xmajor ? v * width + u : u * width + v;
    const long long ustep = xmajor ? su : (long long)su * width;
    const long long vstep = xmajor ? (long long)sv * width : sv;

    if (pattern == 0xFFFF) {
        if (xorMode)
            for (long long i = i0; i <= i1; i++) {
                fb[off] ^= colour;
                off += ustep;
                r += twodm;
                if (r >= twoDM) {
                    r -= twoDM;
                    off += vstep;
                }
            }
        else
            for (long long i = i0; i <= i1; i++) {
                fb[off] = colour;
                off += ustep;
                r += twodm;
                if (r >= twoDM) {
                    r -= twoDM;
                    off += vstep;
                }
            }
        return;
    }
    for (long long i = i0; i <= i1; i++) {
        if (pattern & (0x8000u >> (i & 15))) {
            if (xorMode)
                fb[off] ^= colour;
            else
                fb[off] = colour;
        }
        off += ustep;
        r += twodm;
        if (r >= twoDM) {
            r -= twoDM;
            off += vstep;
        }
    }
}

// A whole line as the drawer is asked for it: viewport origin, clip area, three strokes when thick.
void ReferenceLine(int x1, int y1, int x2, int y2, const ClipRect &c, int vpl, int vpt, bool thick, const Pen &pen) {
    long long ax = (long long)x1 + vpl, ay = (long long)y1 + vpt;
    long long bx = (long long)x2 + vpl, by = (long long)y2 + vpt;
    RawLine(ax, ay, bx, by, c, pen);
    if (thick) {
        bool xmajor = llabs(bx - ax) >= llabs(by - ay);
        int ox = xmajor ? 0 : 1, oy = xmajor ? 1 : 0;
        RawLine(ax - ox, ay - oy, bx - ox, by - oy, c, pen);
        RawLine(ax + ox, ay + oy, bx + ox, by + oy, c, pen);
    }
}

// A random pen: style, width, write mode and viewport, set on the screen and returned for the reference.
struct RandomPen {
    ClipRect clip;
    int vpl, vpt;
    bool thick;
    Pen pen;
    std::string text;
};

RandomPen PickPen(std::mt19937 &rng, std::vector<uint8_t> &ref, int W, int H) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int styles[] = {PLAT_SOLID_LINE, PLAT_DOTTED_LINE, PLAT_CENTER_LINE, PLAT_DASHED_LINE, PLAT_USERBIT_LINE};
    const unsigned patterns[] = {0xFFFF, 0xCCCC, 0xF8E4, 0xF8F8};
    // Solid lines half the time: the shortcuts are for them.
    const int style = pick(0, 1) ? PLAT_SOLID_LINE : styles[pick(0, 4)];
    const unsigned user = (unsigned)pick(0, 0xFFFF);
    const bool thick = pick(0, 2) == 0, xorMode = pick(0, 1) == 1, vpclip = pick(0, 1) == 1;
    const int vpl = pick(-5, 30), vpt = pick(-5, 20), vpr = pick(40, W + 5), vpb = pick(30, H + 5);
    const uint8_t colour = (uint8_t)pick(1, 255);
    PlatSetColor(colour);
    PlatSetLineStyle(style, user, thick ? PLAT_THICK_WIDTH : PLAT_NORM_WIDTH);
    PlatSetWriteMode(xorMode ? PLAT_XOR_PUT : PLAT_COPY_PUT);
    PlatSetViewport(vpl, vpt, vpr, vpb, vpclip);
    ClipRect c = {0, 0, W - 1, H - 1};
    if (vpclip)
        c = {std::max(0, vpl), std::max(0, vpt), std::min(W - 1, vpr), std::min(H - 1, vpb)};
    const Pen pen = {ref.data(), W, colour, xorMode, style == PLAT_USERBIT_LINE ? user : patterns[style]};
    std::string text = "style " + std::to_string(style) + " pattern " + std::to_string(user) + (thick ? " thick" : "") +
                       (xorMode ? " xor" : "") + " viewport " + std::to_string(vpl) + "," + std::to_string(vpt) + "," +
                       std::to_string(vpr) + "," + std::to_string(vpb) + (vpclip ? " clipped" : "");
    return {c, vpl, vpt, thick, pen, text};
}

// Runs of lines (a line with the point at its end, as an arrowhead folds to, and boxes down to a point) drawn
// in one call set the pixels of each line drawn by itself.
TEST(LineDrawTest, LineListsAndBoxesMatchTheLinesOneByOne) {
    setenv("VOR_VIDEO", "headless", 1);
    unsetenv("VOR_EVENTS");
    ProgErrorThrows = true;
    PlatReset();
    const int W = 97, H = 61;
    ASSERT_TRUE(PlatOpenScreen(W, H, 256));
    std::vector<uint8_t> ref(W * H, 0);
    std::mt19937 rng(777);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int mismatches = 0;
    for (int n = 0; n < 20000 && mismatches == 0; n++) {
        const RandomPen rp = PickPen(rng, ref, W, H);
        std::vector<PlatSegment> lines;
        std::string what;
        if (pick(0, 1)) {
            // A box a few pixels across at most, anywhere on the screen or just off it.
            int x0 = pick(-8, W + 8), y0 = pick(-8, H + 8);
            int x1 = x0 + pick(-2, 2), y1 = y0 + pick(-2, 2);
            PlatBoxLines(x0, y0, x1, y1);
            lines = {{x0, y0, x0, y1}, {x0, y1, x1, y1}, {x1, y1, x1, y0}, {x1, y0, x0, y0}};
            what = "box";
        } else {
            int count = pick(1, 4);
            for (int k = 0; k < count; k++) {
                int x1 = pick(-20, W + 20), y1 = pick(-20, H + 20);
                int x2 = x1 + pick(-6, 6) * pick(0, 8), y2 = y1 + pick(-6, 6) * pick(0, 8);
                lines.push_back({x1, y1, x2, y2});
                // The end point again, once or twice.
                for (int p = pick(0, 2); p > 0; p--)
                    lines.push_back({x2, y2, x2, y2});
            }
            PlatLines(lines.data(), (int)lines.size());
            what = "list";
        }
        for (const PlatSegment &l : lines)
            ReferenceLine(l.x1, l.y1, l.x2, l.y2, rp.clip, rp.vpl, rp.vpt, rp.thick, rp.pen);
        const uint8_t *fb = PlatFramebuffer();
        for (int i = 0; i < W * H; i++)
            if (fb[i] != ref[i])
                mismatches++;
        std::string segs;
        for (const PlatSegment &l : lines)
            segs += " (" + std::to_string(l.x1) + "," + std::to_string(l.y1) + ")-(" + std::to_string(l.x2) + "," +
                    std::to_string(l.y2) + ")";
        EXPECT_EQ(mismatches, 0) << what << " " << n << ":" << segs << " " << rp.text;
        if (n % 64 == 63) {
            PlatClearDevice();
            std::fill(ref.begin(), ref.end(), 0);
        }
    }
    PlatReset();
}

TEST(LineDrawTest, RandomLinesMatchThePlainStepper) {
    setenv("VOR_VIDEO", "headless", 1);
    unsetenv("VOR_EVENTS");
    ProgErrorThrows = true;
    PlatReset();
    const int W = 97, H = 61;
    ASSERT_TRUE(PlatOpenScreen(W, H, 256));
    std::vector<uint8_t> ref(W * H, 0);
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int styles[] = {PLAT_SOLID_LINE, PLAT_DOTTED_LINE, PLAT_CENTER_LINE, PLAT_DASHED_LINE, PLAT_USERBIT_LINE};
    const unsigned patterns[] = {0xFFFF, 0xCCCC, 0xF8E4, 0xF8F8};
    int mismatches = 0;
    for (int n = 0; n < 40000 && mismatches == 0; n++) {
        // Mostly near the screen; some far out, some huge, some single points and straight runs.
        auto coord = [&](int span) {
            switch (pick(0, 9)) {
            case 0: return pick(-100000, 100000);
            case 1: return pick(-(1 << 29), 1 << 29);
            default: return pick(-span / 2, span + span / 2);
            }
        };
        int x1 = coord(W), y1 = coord(H), x2 = coord(W), y2 = coord(H);
        switch (pick(0, 5)) {
        case 0: y2 = y1; break;
        case 1: x2 = x1; break;
        case 2: x2 = x1 + (y2 - y1); break;
        case 3: x2 = x1, y2 = y1; break;
        }
        const int style = styles[pick(0, 4)];
        const unsigned user = (unsigned)pick(0, 0xFFFF);
        const bool thick = pick(0, 2) == 0, xorMode = pick(0, 1) == 1, vpclip = pick(0, 1) == 1;
        const int vpl = pick(-5, 30), vpt = pick(-5, 20), vpr = pick(40, W + 5), vpb = pick(30, H + 5);
        const uint8_t colour = (uint8_t)pick(1, 255);

        PlatSetColor(colour);
        PlatSetLineStyle(style, user, thick ? PLAT_THICK_WIDTH : PLAT_NORM_WIDTH);
        PlatSetWriteMode(xorMode ? PLAT_XOR_PUT : PLAT_COPY_PUT);
        PlatSetViewport(vpl, vpt, vpr, vpb, vpclip);
        PlatLine(x1, y1, x2, y2);

        ClipRect c = {0, 0, W - 1, H - 1};
        if (vpclip)
            c = {std::max(0, vpl), std::max(0, vpt), std::min(W - 1, vpr), std::min(H - 1, vpb)};
        const Pen pen = {ref.data(), W, colour, xorMode, style == PLAT_USERBIT_LINE ? user : patterns[style]};
        ReferenceLine(x1, y1, x2, y2, c, vpl, vpt, thick, pen);

        const uint8_t *fb = PlatFramebuffer();
        for (int i = 0; i < W * H; i++)
            if (fb[i] != ref[i])
                mismatches++;
        EXPECT_EQ(mismatches, 0) << "line " << n << ": (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") style "
                                 << style << " pattern " << user << (thick ? " thick" : "") << (xorMode ? " xor" : "")
                                 << " viewport " << vpl << "," << vpt << "," << vpr << "," << vpb
                                 << (vpclip ? " clipped" : "");
        // Start afresh now and then so the screen does not fill up and hide differences.
        if (n % 64 == 63) {
            PlatClearDevice();
            std::fill(ref.begin(), ref.end(), 0);
        }
    }
    PlatReset();
}

} // namespace
