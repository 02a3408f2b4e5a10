// The vector kernel of the node builder's line search. This file alone is compiled for AVX2 and POPCNT;
// the builder calls into it only where the processor has both. It uses no library templates, whose
// copies the linker could share with files compiled for any processor.
#include "nodes_search.h"

#ifdef VOR_VECTOR_SEARCH
#include <immintrin.h>

namespace nodesearch {
namespace {

inline int SumLanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return _mm_cvtsi128_si32(s);
}

// For each mask of eight lanes, the numbers of its set lanes in ascending order, then zeros: adding a
// group's first index and storing all eight appends the chosen indices with no branch per lane.
struct LeftPackTable {
    alignas(32) int32_t lanes[256][8];
    constexpr LeftPackTable() : lanes() {
        for (int m = 0; m < 256; m++) {
            int n = 0;
            for (int k = 0; k < 8; k++)
                if (m & (1 << k))
                    lanes[m][n++] = k;
        }
    }
};
constexpr LeftPackTable LeftPack;

// The lanes of a group of eight entries, of which `size` are in use, that hold real entries.
inline unsigned LaneMask(int group, int size) {
    int n = size - 8 * group;
    return n >= 8 ? 0xffu : (1u << n) - 1;
}

} // namespace

// A box that lies wholly on one side of the line has every end point under it strictly on that side: all
// its Segs count there and none is cut, so they are counted without being looked at. The line's side
// product is linear over the box, so the box's extremes are at the two corners picked by the signs of the
// direction. The tree is walked from the top, level by level, only into the boxes the line passes
// through, and at the bottom those Segs are tested one by one, eight at a time. The counts so far bound
// the final cost from below (see FindNodeLine), so the candidate is dropped as soon as that bound reaches
// the limit, after each level and after each group of Segs.
int VectorCost(const PackedView &packed, int i, int limit, int factor) {
    const int n = packed.size;
    const int px = packed.points[i].x1, py = packed.points[i].y1;
    const int pdx = packed.points[i].x2 - px, pdy = packed.points[i].y2 - py;
    const int diagonal = (pdx != 0 && pdy != 0) ? 1 : 0;
    int splits = diagonal;
    if ((n + 1) / 2 + factor * splits >= limit)
        return Rejected;
    int right = 0, left = 0;
    auto hopeless = [&] {
        int big = right > left ? right : left, low = (n + splits - diagonal + 1) / 2;
        return (big > low ? big : low) + factor * splits >= limit;
    };
    // Most lines of a level run along an axis. For those, the Segs whose least value lies in a band
    // above the line's band lie wholly beyond it, and those whose greatest value lies in a band below
    // lie wholly before it: each count is a floor for its side's final count.
    if (packed.banded && (pdx == 0) != (pdy == 0)) {
        int beyond, before;
        if (pdx == 0) {
            int b = (px - packed.minx) >> packed.xshift;
            beyond = n - packed.xmin[b + 1];
            before = packed.xmax[b];
        } else {
            int b = (py - packed.miny) >> packed.yshift;
            beyond = n - packed.ymin[b + 1];
            before = packed.ymax[b];
        }
        // Right is greater x for a line running to greater y, and less y for one running to greater x.
        bool beyondIsRight = pdx == 0 ? pdy > 0 : pdx < 0;
        right = beyondIsRight ? beyond : before;
        left = beyondIsRight ? before : beyond;
        bool drop = hopeless();
        right = left = 0;
        if (drop)
            return Rejected;
    }

    // A copy of its own for the rest: the kernel's stores may alias anything, and would make the fields be
    // read again.
    const PackedView P = packed;
    const __m256i zero = _mm256_setzero_si256();
    {
        const __m256i vpx = _mm256_set1_epi32(px), vpy = _mm256_set1_epi32(py);
        const __m256i vpdx = _mm256_set1_epi32(pdx), vpdy = _mm256_set1_epi32(pdy);
        int32_t *work = P.work, *next = P.next;
        // A short list has no boxes: every group of it is tested.
        int nwork = 1;
        work[0] = 0;
        if (P.depth == 0) {
            nwork = (n + 7) / 8;
            for (int g = 1; g < nwork; g++)
                work[g] = g;
        }
        for (int L = P.depth - 1; L >= 0; L--) {
            const BoxView &lv = P.levels[L];
            const int32_t *xlo = pdy > 0 ? lv.x0 : lv.x1;
            const int32_t *xhi = pdy > 0 ? lv.x1 : lv.x0;
            const int32_t *ylo = pdx > 0 ? lv.y1 : lv.y0;
            const int32_t *yhi = pdx > 0 ? lv.y0 : lv.y1;
            __m256i accr = zero, accl = zero;
            int nnext = 0;
            for (int w = 0; w < nwork; w++) {
                const int k = 8 * work[w];
                __m256i lo = _mm256_sub_epi32(
                    _mm256_mullo_epi32(vpdy, _mm256_sub_epi32(_mm256_loadu_si256((const __m256i *)(xlo + k)), vpx)),
                    _mm256_mullo_epi32(vpdx, _mm256_sub_epi32(_mm256_loadu_si256((const __m256i *)(ylo + k)), vpy)));
                __m256i hi = _mm256_sub_epi32(
                    _mm256_mullo_epi32(vpdy, _mm256_sub_epi32(_mm256_loadu_si256((const __m256i *)(xhi + k)), vpx)),
                    _mm256_mullo_epi32(vpdx, _mm256_sub_epi32(_mm256_loadu_si256((const __m256i *)(yhi + k)), vpy)));
                __m256i r = _mm256_cmpgt_epi32(lo, zero), l = _mm256_cmpgt_epi32(zero, hi);
                __m256i count = _mm256_loadu_si256((const __m256i *)(lv.count + k));
                // Padding boxes count no Segs, so only the lanes in use need masking where the tree goes on.
                accr = _mm256_add_epi32(accr, _mm256_and_si256(r, count));
                accl = _mm256_add_epi32(accl, _mm256_and_si256(l, count));
                unsigned m = ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(r, l))) &
                             LaneMask(work[w], lv.size);
                _mm256_storeu_si256(
                    (__m256i *)(next + nnext),
                    _mm256_add_epi32(_mm256_load_si256((const __m256i *)LeftPack.lanes[m]), _mm256_set1_epi32(k)));
                nnext += __builtin_popcount(m);
            }
            right += SumLanes(accr);
            left += SumLanes(accl);
            if (hopeless())
                return Rejected;
            int32_t *done = work;
            work = next;
            next = done;
            nwork = nnext;
        }

        // The groups of eight Segs under the boxes the line passes through, Seg by Seg.
        const double len2 = (double)pdx * pdx + (double)pdy * pdy;
        const double far = 12.0 * std::sqrt(len2);
        const __m256i base = _mm256_set1_epi32((int)Pack(px, py));
        // One multiply-add gives pdy * (qx - px) - pdx * (qy - py) from the packed differences.
        const __m256i mult = _mm256_set1_epi32((int)Pack(pdy, -pdx));
        const __m256i codep = _mm256_set1_epi32(DirectionCode(pdx, pdy));
        for (int w = 0; w < nwork; w++) {
            const int j = 8 * work[w];
            const unsigned valid = LaneMask(work[w], n);
            __m256i a = _mm256_loadu_si256((const __m256i *)(P.p1 + j));
            __m256i b = _mm256_loadu_si256((const __m256i *)(P.p2 + j));
            __m256i v1 = _mm256_madd_epi16(_mm256_sub_epi16(a, base), mult);
            __m256i v2 = _mm256_madd_epi16(_mm256_sub_epi16(b, base), mult);
            __m256i sp = _mm256_cmpgt_epi32(v1, zero), sn = _mm256_cmpgt_epi32(zero, v1);
            __m256i ep = _mm256_cmpgt_epi32(v2, zero), en = _mm256_cmpgt_epi32(zero, v2);
            __m256i sz = _mm256_cmpeq_epi32(v1, zero), ez = _mm256_cmpeq_epi32(v2, zero);
            __m256i same = _mm256_cmpeq_epi32(_mm256_loadu_si256((const __m256i *)(P.code + j)), codep);
            __m256i cross = _mm256_or_si256(_mm256_and_si256(sp, en), _mm256_and_si256(sn, ep));
            __m256i goesright =
                _mm256_or_si256(sp, _mm256_and_si256(sz, _mm256_or_si256(ep, _mm256_and_si256(ez, same))));
            unsigned cm = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(cross)) & valid;
            unsigned rm = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(goesright)) & valid & ~cm;
            right += __builtin_popcount(rm);
            left += __builtin_popcount(valid & ~(rm | cm));
            if (cm) {
                alignas(32) int t1[8], t2[8];
                _mm256_store_si256((__m256i *)t1, v1);
                _mm256_store_si256((__m256i *)t2, v2);
                for (; cm; cm &= cm - 1) {
                    int k = __builtin_ctz(cm);
                    // A crossing point too near an end is no cut: the Seg goes to the side of its start.
                    if (Usable(P.points[P.order[j + k]], t1[k], t2[k], px, py, pdx, pdy, far, len2)) {
                        splits++;
                        right++;
                        left++;
                    } else if (t1[k] > 0) {
                        right++;
                    } else {
                        left++;
                    }
                }
            }
            if (hopeless())
                return Rejected;
        }
    }
    if (right == 0 || left == 0)
        return Rejected;
    return (right > left ? right : left) + factor * splits;
}

} // namespace nodesearch
#endif
