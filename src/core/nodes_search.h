// The node builder's line search, shared between its portable part and the vector kernel, which is
// compiled in a file of its own for a processor with AVX2 and called only where the processor has it.
//
// Everything with code in this header has internal linkage: each file that includes it gets a copy
// compiled for its own instruction set. An inline function of external linkage would be merged by the
// linker into one copy, which might be the AVX2 one, and then run on a processor without AVX2.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "vor.h"

#if defined(__x86_64__) || defined(__i386__)
#define VOR_VECTOR_SEARCH 1
#endif

namespace nodesearch {

constexpr int Rejected = INT_MIN;

// The search works on a packed copy of the list's end points, so its inner loop reads contiguous memory
// and never follows the links.
struct SegPoints {
    int x1, y1, x2, y2;
};

// One level of the tree of boxes over the packed Segs (see PackedList in the node builder).
struct BoxView {
    const int32_t *x0, *x1, *y0, *y1;
    const int32_t *count; // the Segs under each box
    int size;             // boxes in use; the arrays are padded to a multiple of eight
};

// What the vector kernel reads of the packed list, as plain pointers into the builder's arrays.
struct PackedView {
    const SegPoints *points; // the list in list order
    int size;                // Segs in use; the Seg arrays are padded to a multiple of eight
    const uint32_t *p1, *p2; // each end point as two 16-bit coordinates, in packed order
    const int32_t *code;     // the signs of each Seg's direction
    const int32_t *order;    // order[j]: the list index of packed Seg j
    const BoxView *levels;   // levels[0] holds the boxes of eight Segs
    int depth;               // levels in use; the top one has at most eight boxes
    int32_t *work, *next;    // room for the groups of eight still to test, eight entries to spare
    bool banded;
    int minx, miny, xshift, yshift;
    const int32_t *xmin, *xmax, *ymin, *ymax;
};

namespace {

// The crossing point of two lines given by start and 16-bit direction each; the four end points of the two
// Segs decide whether the point is usable. Every product is exact in double precision (below 2^53), so
// the only rounding is the final division.
[[maybe_unused]] Bool Intersect(int *x, int *y, int x1, int y1, int dx1, int dy1, int x2, int y2, int dx2, int dy2) {
    int64_t d = (int64_t)dy1 * dx2 - (int64_t)dx1 * dy2;
    if (d == 0)
        return FALSE;
    int64_t c1 = (int64_t)dx1 * y1 - (int64_t)dy1 * x1;
    int64_t c2 = (int64_t)dx2 * y2 - (int64_t)dy2 * x2;
    double fx = (double)(dx1 * c2 - dx2 * c1) / (double)d;
    double fy = (double)(dy1 * c2 - dy2 * c1) / (double)d;
    // Nearly parallel lines meet far away; such a point wraps to 16 bits like any other.
    double tx = std::trunc(fx), ty = std::trunc(fy);
    int ix = std::fabs(tx) < 9.0e18 ? (int16_t)(uint16_t)(int64_t)tx : 0;
    int iy = std::fabs(ty) < 9.0e18 ? (int16_t)(uint16_t)(int64_t)ty : 0;
    *x = ix;
    *y = iy;
    const int ends[4][2] = {{x1, y1}, {x1 + dx1, y1 + dy1}, {x2, y2}, {x2 + dx2, y2 + dy2}};
    for (const auto &p : ends)
        if (std::abs(ix - p[0]) <= 7 && std::abs(iy - p[1]) <= 7)
            return FALSE;
    return TRUE;
}

inline uint32_t Pack(int x, int y) { return (uint32_t)(uint16_t)x | ((uint32_t)(uint16_t)y << 16); }

inline int DirectionCode(int dx, int dy) { return (dx > 0 ? 1 : 0) | (dy > 0 ? 2 : 0); }

// Whether the crossing of candidate line (px, py) + (pdx, pdy) with Seg q is usable. v1 and v2 are the
// side products of q's ends (their distances from the line times its length L). The point is near an end
// (within 7 units in x and in y) only if it is within 8 times the square root of 2, under 12 units, of that
// end. It lies on q, so q's ends are farther when both stand over 12 units from the line; it lies on the
// line, at (v1 w2 - v2 w1) / (v1 - v2) / L from the candidate's start, w1 and w2 being the products of q's
// ends with the direction, so the candidate's ends are farther when that is over 12 units from both 0
// and L. Otherwise, and near those margins, the full computation decides.
inline bool Usable(const SegPoints &q, int v1, int v2, int px, int py, int pdx, int pdy, double far, double len2) {
    if (std::fabs((double)v1) > far && std::fabs((double)v2) > far) {
        double w1 = (double)(q.x1 - px) * pdx + (double)(q.y1 - py) * pdy;
        double w2 = (double)(q.x2 - px) * pdx + (double)(q.y2 - py) * pdy;
        // The distance along, times L and times v1 - v2 (never 0: the ends lie on either side).
        double along = (double)v1 * w2 - (double)v2 * w1, scale = std::fabs((double)v1 - (double)v2);
        double d = (double)v1 - (double)v2;
        if (std::fabs(along) > far * scale && std::fabs(along - len2 * d) > far * scale)
            return true;
    }
    int ix, iy;
    return Intersect(&ix, &iy, px, py, pdx, pdy, q.x1, q.y1, q.x2 - q.x1, q.y2 - q.y1);
}

} // namespace

#ifdef VOR_VECTOR_SEARCH
// The cost of candidate i (an index into the list) as the plain search counts it, or Rejected as soon as
// it cannot come below limit. Only for lists whose coordinates differ by at most 32767, where no side
// product overflows 32 bits, and only on a processor with AVX2 and POPCNT.
int VectorCost(const PackedView &packed, int i, int limit, int factor);
#endif

} // namespace nodesearch
