// The drawing primitives: every pixel of the framebuffer is written here. Coordinates are relative to the
// viewport; drawing is clipped to the viewport when its clip flag is set, and always to the screen.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "font8x8.h"
#include "platform/platform.h"
#include "platform/platimpl.h"

namespace {

struct ClipRect {
    int l, t, r, b;
};

inline ClipRect CurrentClip() {
    ClipRect c = {0, 0, PlatScr.width - 1, PlatScr.height - 1};
    if (PlatScr.vpClip) {
        c.l = std::max(c.l, PlatScr.vpLeft);
        c.t = std::max(c.t, PlatScr.vpTop);
        c.r = std::min(c.r, PlatScr.vpRight);
        c.b = std::min(c.b, PlatScr.vpBottom);
    }
    return c;
}

// Coordinates beyond this are not drawn: it keeps the clipping arithmetic inside 64 bits.
const long long coordLimit = 1LL << 28;

long long FloorDiv(long long a, long long b) // b > 0
{
    long long q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

long long CeilDiv(long long a, long long b) // b > 0
{
    return -FloorDiv(-a, b);
}

// A row or a column (or a single point), already known to touch the clip area. Pixel i lies i steps from
// the start point, so the pattern phase counts from there even where the start is clipped away.
void StraightLine(long long x1, long long y1, long long x2, long long y2, const ClipRect &c) {
    const bool row = y1 == y2;
    const long long a = row ? x1 : y1, b = row ? x2 : y2;
    const long long lo = std::max<long long>(std::min(a, b), row ? c.l : c.t);
    const long long hi = std::min<long long>(std::max(a, b), row ? c.r : c.b);
    const int width = PlatScr.width;
    const uint8_t colour = (uint8_t)PlatScr.colour;
    const bool xorMode = PlatScr.writemode == PLAT_XOR_PUT;
    const unsigned pattern = PlatScr.pattern & 0xFFFF;
    const ptrdiff_t step = row ? 1 : width;
    uint8_t *p = PlatScr.fb.data() + (row ? y1 * width + lo : lo * width + x1);
    const long long count = hi - lo + 1;
    if (pattern == 0xFFFF) {
        if (row && !xorMode)
            memset(p, colour, (size_t)count);
        else if (xorMode)
            for (long long i = 0; i < count; i++, p += step)
                *p ^= colour;
        else
            for (long long i = 0; i < count; i++, p += step)
                *p = colour;
        return;
    }
    // Walking from lo upwards: the pixel's index from the start point counts up or down with it.
    const bool up = b >= a;
    long long i = up ? lo - a : a - lo;
    for (long long k = 0; k < count; k++, p += step, i += up ? 1 : -1)
        if (pattern & (0x8000u >> (i & 15))) {
            if (xorMode)
                *p ^= colour;
            else
                *p = colour;
        }
}

// One line one pixel wide in screen coordinates. Pixel i (0 at the start point) lies at major-axis offset i
// and minor-axis offset floor((2 i dm + DM) / 2 DM): the nearest pixel, ties away from the start. The
// closed form lets a clipped line start at its first visible pixel with the very pixels and pattern phase
// it would have unclipped, so a line drawn twice in exclusive-or mode always erases itself.
void RawLine(long long x1, long long y1, long long x2, long long y2, const ClipRect &c) {
    // |a| > coordLimit in one unsigned compare.
    auto far = [](long long a) { return (unsigned long long)(a + coordLimit) > (unsigned long long)(2 * coordLimit); };
    if (far(x1) | far(y1) | far(x2) | far(y2))
        return;
    if (std::max(x1, x2) < c.l || std::min(x1, x2) > c.r || std::max(y1, y2) < c.t || std::min(y1, y2) > c.b)
        return;
    if (x1 == x2 || y1 == y2) {
        StraightLine(x1, y1, x2, y2, c);
        return;
    }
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
    const int width = PlatScr.width;
    const uint8_t colour = (uint8_t)PlatScr.colour;
    const bool xorMode = PlatScr.writemode == PLAT_XOR_PUT;
    const unsigned pattern = PlatScr.pattern & 0xFFFF;

    long long i0 = 0, i1 = DM;
    const bool inside =
        std::min(x1, x2) >= c.l && std::max(x1, x2) <= c.r && std::min(y1, y2) >= c.t && std::max(y1, y2) <= c.b;
    if (inside) {
        // Wholly inside the clip area: every pixel is drawn.
    } else if (su > 0) {
        i0 = std::max(i0, ulo - u1);
        i1 = std::min(i1, uhi - u1);
    } else {
        i0 = std::max(i0, u1 - uhi);
        i1 = std::min(i1, u1 - ulo);
    }
    if (!inside) {
        const long long qlo = sv > 0 ? vlo - v1 : v1 - vhi;
        const long long qhi = sv > 0 ? vhi - v1 : v1 - vlo;
        if (DM == 0 || dm == 0) {
            if (qlo > 0 || qhi < 0)
                return;
        } else {
            i0 = std::max(i0, CeilDiv(2 * DM * qlo - DM, 2 * dm));
            i1 = std::min(i1, CeilDiv(2 * DM * (qhi + 1) - DM, 2 * dm) - 1);
        }
    }
    if (i0 > i1)
        return;

    uint8_t *const fb = PlatScr.fb.data();
    const long long twoDM = 2 * DM > 0 ? 2 * DM : 1, twodm = 2 * dm;
    // A line that starts on screen (the usual case) starts at its first pixel: no division needed.
    const long long q = i0 == 0 ? 0 : FloorDiv(2 * i0 * dm + DM, twoDM);
    const long long r0 = 2 * i0 * dm + DM - q * twoDM;
    const long long u = u1 + su * i0, v = v1 + sv * q;
    uint8_t *p = fb + (xmajor ? v * width + u : u * width + v);
    const ptrdiff_t ustep = xmajor ? su : (ptrdiff_t)su * width;
    const ptrdiff_t vstep = xmajor ? (ptrdiff_t)sv * width : sv;
    const long long count = i1 - i0 + 1;

    if (pattern == 0xFFFF) {
        if (twoDM <= 0x7FFFFFFF) {
            // The error term fits 32 bits on any screen-sized line: the cheaper loop.
            int r = (int)r0;
            const int step = (int)twodm, wrap = (int)twoDM;
            if (xorMode)
                for (long long i = 0; i < count; i++) {
                    *p ^= colour;
                    p += ustep;
                    r += step;
                    if (r >= wrap) {
                        r -= wrap;
                        p += vstep;
                    }
                }
            else
                for (long long i = 0; i < count; i++) {
                    *p = colour;
                    p += ustep;
                    r += step;
                    if (r >= wrap) {
                        r -= wrap;
                        p += vstep;
                    }
                }
            return;
        }
    }
    long long r = r0;
    for (long long i = i0; i <= i1; i++) {
        if (pattern & (0x8000u >> (i & 15))) {
            if (xorMode)
                *p ^= colour;
            else
                *p = colour;
        }
        p += ustep;
        r += twodm;
        if (r >= twoDM) {
            r -= twoDM;
            p += vstep;
        }
    }
}

// Walks a line wholly inside the clip area from its first pixel: count pixels, each ustep on from the last
// plus vstep whenever the error term r (rising by step) reaches wrap; put(p, i) writes pixel i at p.
template <class Put>
inline void Walk(uint8_t *p, long long count, ptrdiff_t ustep, ptrdiff_t vstep, int r, int step, int wrap, Put put) {
    for (long long i = 0; i < count; i++) {
        put(p, i);
        p += ustep;
        r += step;
        if (r >= wrap) {
            r -= wrap;
            p += vstep;
        }
    }
}

// What a line is drawn with: read once for a run of lines.
struct Pen {
    uint8_t *fb;
    int width;
    uint8_t colour;
    bool xorMode, thick;
    unsigned pattern;
    ClipRect clip;
    ptrdiff_t vpLeft, vpTop;
};

inline Pen CurrentPen() {
    return {PlatScr.fb.data(),
            PlatScr.width,
            (uint8_t)PlatScr.colour,
            PlatScr.writemode == PLAT_XOR_PUT,
            PlatScr.thickness == PLAT_THICK_WIDTH,
            PlatScr.pattern & 0xFFFF,
            CurrentClip(),
            PlatScr.vpLeft,
            PlatScr.vpTop};
}

// A line one or three pixels wide (side by side across its minor axis, side pixels off away) whose pixels all
// lie inside the clip area: the pixels RawLine gives for each stroke, written in one walk. The strokes of a
// thick line never share a pixel (each has one pixel per step of the major axis, at three different places
// across it), so writing them together leaves what three walks would, in exclusive-or mode too.
__attribute__((always_inline)) inline void InsideLine(long long x1, long long y1, long long x2, long long y2,
                                                      ptrdiff_t side, const Pen &pen) {
    long long dx = x2 - x1, dy = y2 - y1;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    dx = llabs(dx);
    dy = llabs(dy);
    const bool xmajor = dx >= dy;
    const long long DM = xmajor ? dx : dy, dm = xmajor ? dy : dx;
    const int width = pen.width;
    const uint8_t colour = pen.colour;
    const bool xorMode = pen.xorMode;
    const unsigned pattern = pen.pattern;
    uint8_t *p = pen.fb + y1 * width + x1;
    const ptrdiff_t ustep = xmajor ? sx : (ptrdiff_t)sy * width;
    const ptrdiff_t vstep = xmajor ? (ptrdiff_t)sy * width : sx;
    const long long count = DM + 1;
    // Pixel 0 is the start point: the error term starts at DM (for a point, 0 with a wrap of 1).
    const int r = (int)DM, step = (int)(2 * dm), wrap = DM > 0 ? (int)(2 * DM) : 1;
    if (pattern == 0xFFFF) {
        if (dm == 0 && xmajor && !xorMode) {
            uint8_t *row = sx > 0 ? p : p - DM;
            memset(row, colour, (size_t)count);
            if (side != 0) {
                memset(row - side, colour, (size_t)count);
                memset(row + side, colour, (size_t)count);
            }
        } else if (xorMode && side != 0)
            Walk(p, count, ustep, vstep, r, step, wrap, [colour, side](uint8_t *q, long long) {
                q[-side] ^= colour;
                q[0] ^= colour;
                q[side] ^= colour;
            });
        else if (xorMode)
            Walk(p, count, ustep, vstep, r, step, wrap, [colour](uint8_t *q, long long) { *q ^= colour; });
        else if (side != 0)
            Walk(p, count, ustep, vstep, r, step, wrap, [colour, side](uint8_t *q, long long) {
                q[-side] = colour;
                q[0] = colour;
                q[side] = colour;
            });
        else
            Walk(p, count, ustep, vstep, r, step, wrap, [colour](uint8_t *q, long long) { *q = colour; });
        return;
    }
    Walk(p, count, ustep, vstep, r, step, wrap, [=](uint8_t *q, long long i) {
        if (pattern & (0x8000u >> (i & 15))) {
            if (xorMode) {
                q[0] ^= colour;
                if (side != 0) {
                    q[-side] ^= colour;
                    q[side] ^= colour;
                }
            } else {
                q[0] = colour;
                if (side != 0) {
                    q[-side] = colour;
                    q[side] = colour;
                }
            }
        }
    });
}

// A line in viewport coordinates, thick or not: three one-pixel lines side by side across its minor axis.
__attribute__((always_inline)) inline void AnyLine(int x1, int y1, int x2, int y2, const Pen &pen) {
    const long long ax = x1 + pen.vpLeft, ay = y1 + pen.vpTop, bx = x2 + pen.vpLeft, by = y2 + pen.vpTop;
    const ClipRect &c = pen.clip;
    const long long xlo = std::min(ax, bx), xhi = std::max(ax, bx), ylo = std::min(ay, by), yhi = std::max(ay, by);
    // Most lines of a large level miss a zoomed-in screen: none of the three strokes reaches the clip area.
    if (xhi + 1 < c.l || xlo - 1 > c.r || yhi + 1 < c.t || ylo - 1 > c.b)
        return;
    const bool xmajor = xhi - xlo >= yhi - ylo;
    const int ox = pen.thick && !xmajor ? 1 : 0, oy = pen.thick && xmajor ? 1 : 0;
    if (xlo - ox >= c.l && xhi + ox <= c.r && ylo - oy >= c.t && yhi + oy <= c.b) {
        InsideLine(ax, ay, bx, by, pen.thick ? (xmajor ? pen.width : 1) : 0, pen);
        return;
    }
    RawLine(ax, ay, bx, by, c);
    if (pen.thick) {
        RawLine(ax - ox, ay - oy, bx - ox, by - oy, c);
        RawLine(ax + ox, ay + oy, bx + ox, by + oy, c);
    }
}

inline void Plot(int x, int y, const ClipRect &c) {
    if (x < c.l || x > c.r || y < c.t || y > c.b)
        return;
    uint8_t &p = PlatScr.fb[(size_t)y * PlatScr.width + x];
    if (PlatScr.writemode == PLAT_XOR_PUT)
        p ^= (uint8_t)PlatScr.colour;
    else
        p = (uint8_t)PlatScr.colour;
}

} // namespace

void PlatSetColor(int colour) { PlatScr.colour = colour & 0xFF; }
int PlatGetColor() { return PlatScr.colour; }
void PlatSetBkColor(int colour) { PlatScr.bkcolour = colour & 0xFF; }
int PlatGetBkColor() { return PlatScr.bkcolour; }
void PlatSetFillColor(int colour) { PlatScr.fillcolour = colour & 0xFF; }

void PlatSetLineStyle(int style, unsigned pattern, int thickness) {
    static const unsigned patterns[] = {0xFFFF, 0xCCCC, 0xF8E4, 0xF8F8};
    PlatScr.linestyle = style;
    if (style >= PLAT_SOLID_LINE && style <= PLAT_DASHED_LINE)
        PlatScr.pattern = patterns[style];
    else if (style == PLAT_USERBIT_LINE)
        PlatScr.pattern = pattern & 0xFFFF;
    else {
        PlatScr.linestyle = PLAT_SOLID_LINE;
        PlatScr.pattern = 0xFFFF;
    }
    PlatScr.thickness = thickness == PLAT_THICK_WIDTH ? PLAT_THICK_WIDTH : PLAT_NORM_WIDTH;
}

void PlatSetWriteMode(int mode) { PlatScr.writemode = mode == PLAT_XOR_PUT ? PLAT_XOR_PUT : PLAT_COPY_PUT; }
int PlatGetWriteMode() { return PlatScr.writemode; }

void PlatSetViewport(int left, int top, int right, int bottom, bool clip) {
    PlatScr.vpLeft = left;
    PlatScr.vpTop = top;
    PlatScr.vpRight = right;
    PlatScr.vpBottom = bottom;
    PlatScr.vpClip = clip;
}

void PlatClearDevice() {
    if (!PlatScr.fb.empty())
        memset(PlatScr.fb.data(), PlatScr.bkcolour, PlatScr.fb.size());
    PlatScr.vpLeft = 0;
    PlatScr.vpTop = 0;
    PlatScr.vpRight = PlatScr.width - 1;
    PlatScr.vpBottom = PlatScr.height - 1;
    PlatScr.vpClip = true;
}

void PlatClearViewport() {
    int l = std::max(0, PlatScr.vpLeft), t = std::max(0, PlatScr.vpTop);
    int r = std::min(PlatScr.width - 1, PlatScr.vpRight), b = std::min(PlatScr.height - 1, PlatScr.vpBottom);
    for (int y = t; y <= b; y++)
        if (l <= r)
            memset(&PlatScr.fb[(size_t)y * PlatScr.width + l], PlatScr.bkcolour, r - l + 1);
}

void PlatLine(int x1, int y1, int x2, int y2) {
    if (PlatScr.fb.empty())
        return;
    AnyLine(x1, y1, x2, y2, CurrentPen());
}

void PlatLines(const PlatSegment *lines, int count) {
    if (PlatScr.fb.empty())
        return;
    const Pen pen = CurrentPen();
    for (int n = 0; n < count; n++) {
        const PlatSegment &l = lines[n];
        // A point at the end of the line before adds nothing in solid copy mode: that line's last pixel is
        // the point, drawn or clipped away alike, and when thick its strokes lie across x as the point's do.
        if (n > 0 && l.x1 == l.x2 && l.y1 == l.y2 && l.x1 == lines[n - 1].x2 && l.y1 == lines[n - 1].y2 &&
            !pen.xorMode && pen.pattern == 0xFFFF &&
            (!pen.thick || abs(lines[n - 1].x2 - lines[n - 1].x1) >= abs(lines[n - 1].y2 - lines[n - 1].y1)))
            continue;
        AnyLine(l.x1, l.y1, l.x2, l.y2, pen);
    }
}

void PlatBoxLines(int x0, int y0, int x1, int y1) {
    if (PlatScr.fb.empty())
        return;
    // Solid and thin in exclusive-or mode, every pixel of a box one pixel wide and high at most (or a point) is
    // a corner, met by two sides (or four): the box leaves the screen as it was.
    const int w = abs(x1 - x0), h = abs(y1 - y0);
    if (w == h && w <= 1 && PlatScr.writemode == PLAT_XOR_PUT && (PlatScr.pattern & 0xFFFF) == 0xFFFF &&
        PlatScr.thickness != PLAT_THICK_WIDTH)
        return;
    const PlatSegment lines[] = {{x0, y0, x0, y1}, {x0, y1, x1, y1}, {x1, y1, x1, y0}, {x1, y0, x0, y0}};
    PlatLines(lines, 4);
}

// Midpoint circle; every pixel is set exactly once, so an exclusive-or circle has no holes.
void PlatCircle(int x, int y, int radius) {
    if (PlatScr.fb.empty() || radius < 0 || radius > coordLimit)
        return;
    const ClipRect c = CurrentClip();
    const long long cx = (long long)x + PlatScr.vpLeft, cy = (long long)y + PlatScr.vpTop;
    if (cx + radius < c.l || cx - radius > c.r || cy + radius < c.t || cy - radius > c.b)
        return;
    if (llabs(cx) > coordLimit || llabs(cy) > coordLimit)
        return;
    // A circle around the whole clip area (every corner well inside) shows nothing; skip its long walk.
    long long far = 0;
    for (long long corner :
         {(c.l - cx) * (c.l - cx) + (c.t - cy) * (c.t - cy), (c.r - cx) * (c.r - cx) + (c.t - cy) * (c.t - cy),
          (c.l - cx) * (c.l - cx) + (c.b - cy) * (c.b - cy), (c.r - cx) * (c.r - cx) + (c.b - cy) * (c.b - cy)})
        far = std::max(far, corner);
    if (radius > 2 && far < (long long)(radius - 2) * (radius - 2))
        return;
    auto put = [&](long long px, long long py) {
        if (px >= c.l && px <= c.r && py >= c.t && py <= c.b)
            Plot((int)px, (int)py, c);
    };
    if (radius == 0) {
        put(cx, cy);
        return;
    }
    long long px = 0, py = radius, d = 1 - radius;
    while (px <= py) {
        if (px == 0) {
            put(cx, cy + py);
            put(cx, cy - py);
            put(cx + py, cy);
            put(cx - py, cy);
        } else if (px == py) {
            put(cx + px, cy + py);
            put(cx - px, cy + py);
            put(cx + px, cy - py);
            put(cx - px, cy - py);
        } else {
            put(cx + px, cy + py);
            put(cx - px, cy + py);
            put(cx + px, cy - py);
            put(cx - px, cy - py);
            put(cx + py, cy + px);
            put(cx - py, cy + px);
            put(cx + py, cy - px);
            put(cx - py, cy - px);
        }
        px++;
        if (d < 0) {
            d += 2 * px + 1;
        } else {
            py--;
            d += 2 * (px - py) + 1;
        }
    }
}

void PlatBar(int left, int top, int right, int bottom) {
    if (PlatScr.fb.empty())
        return;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const ClipRect c = CurrentClip();
    long long l = std::max<long long>(c.l, (long long)left + PlatScr.vpLeft);
    long long r = std::min<long long>(c.r, (long long)right + PlatScr.vpLeft);
    long long t = std::max<long long>(c.t, (long long)top + PlatScr.vpTop);
    long long b = std::min<long long>(c.b, (long long)bottom + PlatScr.vpTop);
    for (long long y = t; y <= b && l <= r; y++)
        memset(&PlatScr.fb[(size_t)y * PlatScr.width + l], PlatScr.fillcolour, (size_t)(r - l + 1));
}

void PlatPutPixel(int x, int y, int colour) {
    if (PlatScr.fb.empty())
        return;
    const ClipRect c = CurrentClip();
    long long px = (long long)x + PlatScr.vpLeft, py = (long long)y + PlatScr.vpTop;
    if (px >= c.l && px <= c.r && py >= c.t && py <= c.b)
        PlatScr.fb[(size_t)py * PlatScr.width + px] = (uint8_t)colour;
}

int PlatGetPixel(int x, int y) {
    long long px = (long long)x + PlatScr.vpLeft, py = (long long)y + PlatScr.vpTop;
    if (PlatScr.fb.empty() || px < 0 || py < 0 || px >= PlatScr.width || py >= PlatScr.height)
        return 0;
    return PlatScr.fb[(size_t)py * PlatScr.width + px];
}

void PlatPutImage(int x, int y, int width, int height, const uint8_t *pixels) {
    if (PlatScr.fb.empty() || pixels == nullptr || width <= 0 || height <= 0)
        return;
    const ClipRect c = CurrentClip();
    const long long ox = (long long)x + PlatScr.vpLeft, oy = (long long)y + PlatScr.vpTop;
    const long long l = std::max<long long>(c.l, ox), r = std::min<long long>(c.r, ox + width - 1);
    const long long t = std::max<long long>(c.t, oy), b = std::min<long long>(c.b, oy + height - 1);
    const bool xorMode = PlatScr.writemode == PLAT_XOR_PUT;
    for (long long py = t; py <= b && l <= r; py++) {
        const uint8_t *src = pixels + (size_t)(py - oy) * width + (l - ox);
        uint8_t *dst = &PlatScr.fb[(size_t)py * PlatScr.width + l];
        if (xorMode)
            for (long long i = 0; i <= r - l; i++)
                dst[i] ^= src[i];
        else
            memcpy(dst, src, (size_t)(r - l + 1));
    }
}

void PlatOutText(int x, int y, const char *text) {
    if (PlatScr.fb.empty() || text == nullptr)
        return;
    const ClipRect c = CurrentClip();
    const long long oy = (long long)y + PlatScr.vpTop;
    long long ox = (long long)x + PlatScr.vpLeft;
    const uint8_t colour = (uint8_t)PlatScr.colour;
    for (const unsigned char *s = (const unsigned char *)text; *s != 0 && ox <= c.r; s++, ox += 8) {
        if (ox + 7 < c.l || oy + 7 < c.t || oy > c.b)
            continue;
        const uint8_t *glyph = Cp437Font8x8[*s];
        for (int row = 0; row < 8; row++) {
            long long py = oy + row;
            if (py < c.t || py > c.b || glyph[row] == 0)
                continue;
            uint8_t *line = &PlatScr.fb[(size_t)py * PlatScr.width];
            for (int col = 0; col < 8; col++) {
                long long px = ox + col;
                if ((glyph[row] & (0x80 >> col)) && px >= c.l && px <= c.r)
                    line[px] = colour;
            }
        }
    }
}
