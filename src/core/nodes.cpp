// Node builder: partition line choice, Seg splitting, SSectors and Nodes; progress goes to the host.
#include "nodes.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fatal.h"
#include "geometry.h"
#include "host.h"
#include "memory.h"
#include "nodes_search.h"
#if defined(VOR_VECTOR_SEARCH) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define VOR_HAVE_PLATFORM_X86 1
#endif
#include "swapmem.h"

int SplitFactor = 8;
int NumSegs = 0;
SEPtr Segs = nullptr, LastSeg = nullptr;
int NumSSectors = 0;
SSPtr SSectors = nullptr, LastSSector = nullptr;
int NumNodes = 0;
NPtr Nodes = nullptr;
int SavedNumVertexes = 0;
int NodeLinesRechosen = 0;
Bool PlainNodeSearch = FALSE;
int NodeBuildHelpers = 0;
int NodeBuildHelpersStarted = 0;
const char *NodeBuildOverLimit = nullptr;

using namespace nodesearch;

namespace {

// Vertex, Seg and SSector numbers are signed 16-bit in the lumps (an SSector child in 15 bits), so none
// may reach 32768. Every SSector holds a Seg of its own and there is one Node fewer than SSectors, so the
// Seg limit bounds both of them.
constexpr int MaxNumbered = 32767;

// The Segs made since the build started: every one ends in the final list, so this is its length to be.
int SegsMade = 0;

// Stops the build for good; the first limit met is the one reported.
void StopAtLimit(const char *why) {
    if (!NodeBuildOverLimit)
        NodeBuildOverLimit = why;
}

// The line chosen by the previous search.
SEPtr lastnodeline = nullptr;

// Records of one kind handed out from blocks of the memory functions: a build makes tens of thousands of
// Nodes, SSectors and split Segs, and a block of their own would cost each more than the record itself.
// A released record is reused; the blocks go back when the build is forgotten.
template <class T, int PerBlock> struct Store {
    static_assert(sizeof(T) * PerBlock < 65536, "a block of the near family");
    // The blocks grow from a few records to PerBlock, so that a small level takes little memory.
    struct Block {
        T *records;
        int size;
    };
    std::vector<Block> blocks;
    int used = 0;      // records handed out from the last block
    T *free = nullptr; // released records, linked through their first bytes
    T *New() {
        if (free) {
            T *t = free;
            free = *(T **)t;
            return t;
        }
        if (blocks.empty() || used == blocks.back().size) {
            int size = blocks.empty() ? 16 : std::min(2 * blocks.back().size, PerBlock);
            blocks.push_back({(T *)GetMemory((uint32_t)(sizeof(T) * size)), size});
            used = 0;
        }
        return &blocks.back().records[used++];
    }
    void Release(T *t) {
        *(T **)t = free;
        free = t;
    }
    bool Holds(const void *p) const {
        for (const Block &b : blocks)
            if (p >= (const void *)b.records && p < (const void *)(b.records + b.size))
                return true;
        return false;
    }
    void Clear() {
        for (const Block &b : blocks)
            FreeMemory(b.records);
        blocks.clear();
        blocks.shrink_to_fit();
        used = 0;
        free = nullptr;
    }
};
Store<Node, 1024> NodeStore;
Store<SSector, 2048> SSectorStore;
// The Segs of NewBuildSeg and the pieces of cut Segs; the Segs of NewSeg are blocks of their own, which
// their makers may release.
Store<Seg, 2048> SegStore;

// The search works on a packed copy of the list's end points, so its inner loop reads contiguous memory
// and never follows the links. Reused from search to search.
std::vector<SegPoints> Points;
std::vector<SEPtr> Order;

// Differences inside the side products and the crossing computation are 16-bit values: the map is
// limited to 32767 units in each direction, so inside that limit they never wrap.
inline int Diff16(int a, int b) { return (int16_t)(uint16_t)(a - b); }

// 1 right, -1 left, 0 on the line of (px, py) + t (pdx, pdy).
inline int SideOf(int px, int py, int pdx, int pdy, int qx, int qy) {
    int64_t a = (int64_t)pdy * Diff16(qx, px);
    int64_t b = (int64_t)pdx * Diff16(qy, py);
    return (a > b) - (a < b);
}

// A Seg on the partition line runs the same way as the partition when its x grows exactly when the
// partition's dx is positive and its y exactly when the partition's dy is positive.
inline bool SameWay(int sdx, int sdy, int pdx, int pdy) { return ((sdx > 0) == (pdx > 0)) && ((sdy > 0) == (pdy > 0)); }

// The right-hand rule of both the search and the split: s right; s on the line and e right; both on the
// line and running the partition's way.
inline bool GoesRight(int s, int e, int sdx, int sdy, int pdx, int pdy) {
    return s > 0 || (s == 0 && e > 0) || (s == 0 && e == 0 && SameWay(sdx, sdy, pdx, pdy));
}

// The split points are appended exactly where they fall; the map bounds and the change flags stay as
// they are (the saver recomputes the bounds and drops these Vertices again after writing).
int AppendVertex(int x, int y) {
    Vertexes = (VPtr)ResizeFarMemory(Vertexes, (uint32_t)(NumVertexes + 1) * sizeof(Vertex));
    Vertexes[NumVertexes].x = (int16_t)x;
    Vertexes[NumVertexes].y = (int16_t)y;
    return NumVertexes++;
}

// Cuts seg at (x, y): seg now ends there and the returned new Seg runs from there to seg's old end.
SEPtr CutSeg(SEPtr seg, int x, int y) {
    int sx = Vertexes[seg->start].x, sy = Vertexes[seg->start].y;
    int v = AppendVertex(x, y);
    SegsMade++;
    SEPtr piece = SegStore.New();
    *piece = Seg{nullptr,
                 (int16_t)v,
                 seg->end,
                 seg->angle,
                 seg->linedef,
                 seg->flip,
                 (uint16_t)(seg->dist + ComputeDist(x - sx, y - sy))};
    seg->end = (int16_t)v;
    ShowProgress(ObjVertex);
    return piece;
}

void FreeSegList(SEPtr list) {
    while (list) {
        SEPtr next = list->next;
        if (!SegStore.Holds(list))
            FreeMemory(list);
        list = next;
    }
}

} // namespace

SEPtr NewSeg(int start, int end, unsigned angle, int linedef, int flip, unsigned dist) {
    SegsMade++;
    SEPtr s = (SEPtr)GetMemory(sizeof(Seg));
    s->next = nullptr;
    s->start = (int16_t)start;
    s->end = (int16_t)end;
    s->angle = (uint16_t)angle;
    s->linedef = (int16_t)linedef;
    s->flip = (int16_t)flip;
    s->dist = (uint16_t)dist;
    return s;
}

SEPtr NewBuildSeg(int start, int end, unsigned angle, int linedef, int flip, unsigned dist) {
    SegsMade++;
    SEPtr s = SegStore.New();
    *s = Seg{nullptr, (int16_t)start, (int16_t)end, (uint16_t)angle, (int16_t)linedef, (int16_t)flip, (uint16_t)dist};
    return s;
}

NPtr NewNode() {
    NPtr node = NodeStore.New();
    *node = Node{};
    return node;
}

void StartNodeBuild() {
    ForgetSegs();
    lastnodeline = nullptr;
    NodeLinesRechosen = 0;
    NodeBuildHelpersStarted = 0;
    NodeBuildOverLimit = nullptr;
    SegsMade = 0;
}

void StoreInSegList(SEPtr seg, SEPtr *seglist, SEPtr *slistend) {
    if (*seglist)
        (*slistend)->next = seg;
    else
        *seglist = seg;
    *slistend = seg;
    seg->next = nullptr;
}

Bool ComputeIntersection(int *x, int *y, SEPtr seg1, SEPtr seg2) {
    const Vertex &a = Vertexes[seg1->start], &b = Vertexes[seg1->end];
    const Vertex &c = Vertexes[seg2->start], &d = Vertexes[seg2->end];
    return Intersect(x, y, a.x, a.y, Diff16(b.x, a.x), Diff16(b.y, a.y), c.x, c.y, Diff16(d.x, c.x), Diff16(d.y, c.y));
}

namespace {

// The search's working copy of the list in the form the vector kernel reads: the Segs reordered so that
// neighbours in the map are neighbours in memory, each end point as a pair of 16-bit coordinates in one
// 32-bit word, the signs of each Seg's direction, and a tree of boxes over them: a box of the first level
// holds eight Segs, one of each level above holds eight boxes of the level below. A candidate's cost is a
// sum over all Segs, so the order in which they are counted changes nothing.
struct BoxLevel {
    std::vector<int32_t> x0, x1, y0, y1;
    std::vector<int32_t> count; // the Segs under each box
    int size = 0;               // boxes in use; the arrays are padded to a multiple of eight
};
struct PackedList {
    int size = 0; // Segs in use; the Seg arrays are padded to a multiple of eight
    std::vector<uint32_t> p1, p2;
    std::vector<int32_t> code;
    std::vector<BoxLevel> levels;                // levels[0] holds the boxes of eight Segs
    int depth = 0;                               // levels in use; the top one has at most eight boxes
    std::vector<int32_t> work, next;             // the groups of eight still to test, level by level
    std::vector<int32_t> cell, cellstart, order; // the sorting by cells; order[j]: the Points index of Seg j
    // For long lists, the least and the greatest x and y of the Segs counted into bands of equal width
    // (2^shift units from minx or miny): xmin[b] Segs have their least x in a band below b, and so on.
    bool banded = false;
    int minx = 0, miny = 0, xshift = 0, yshift = 0;
    std::vector<int32_t> xmin, xmax, ymin, ymax;
    std::vector<BoxView> views; // the levels as the kernel reads them
};

// The bands serve only lines along an axis. Lists shorter than this, and lists with fewer than a quarter
// of their Segs along an axis, skip them: counting them would cost more than it saves.
constexpr int BandsFrom = 128;
// Lists shorter than BoxesFrom are searched by the kernel without boxes, those shorter than ShortFrom
// without the kernel.
constexpr int BoxesFrom = 32, ShortFrom = 4;
PackedList Packed;

// The bits of v (below 2^16) spread to the even bit positions.
inline uint64_t Spread(uint64_t v) {
    v = (v | (v << 8)) & 0x00ff00ffu;
    v = (v | (v << 4)) & 0x0f0f0f0fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

inline int RoundUp8(int n) { return (n + 7) & ~7; }

// The bands of the extents of Points (see PackedList), in each direction about half as many as there are
// Segs.
void CountBands(int minx, int maxx, int miny, int maxy) {
    const int n = (int)Points.size();
    auto shiftFor = [n](int range) {
        int s = 0;
        while ((range >> s) >= n / 2)
            s++;
        return s;
    };
    Packed.minx = minx;
    Packed.miny = miny;
    Packed.xshift = shiftFor(maxx - minx);
    Packed.yshift = shiftFor(maxy - miny);
    const int xb = ((maxx - minx) >> Packed.xshift) + 2, yb = ((maxy - miny) >> Packed.yshift) + 2;
    for (auto *v : {&Packed.xmin, &Packed.xmax})
        v->assign(xb, 0);
    for (auto *v : {&Packed.ymin, &Packed.ymax})
        v->assign(yb, 0);
    for (const SegPoints &q : Points) {
        Packed.xmin[((std::min(q.x1, q.x2) - minx) >> Packed.xshift) + 1]++;
        Packed.xmax[((std::max(q.x1, q.x2) - minx) >> Packed.xshift) + 1]++;
        Packed.ymin[((std::min(q.y1, q.y2) - miny) >> Packed.yshift) + 1]++;
        Packed.ymax[((std::max(q.y1, q.y2) - miny) >> Packed.yshift) + 1]++;
    }
    for (auto *v : {&Packed.xmin, &Packed.xmax, &Packed.ymin, &Packed.ymax})
        for (size_t b = 1; b < v->size(); b++)
            (*v)[b] += (*v)[b - 1];
}

// What the kernel reads of Packed, as plain pointers.
[[maybe_unused]] PackedView ViewOfPacked() {
    PackedView v;
    v.points = Points.data();
    v.size = Packed.size;
    v.p1 = Packed.p1.data();
    v.p2 = Packed.p2.data();
    v.code = Packed.code.data();
    v.order = Packed.order.data();
    v.levels = Packed.views.data();
    v.depth = Packed.depth;
    v.work = Packed.work.data();
    v.next = Packed.next.data();
    v.banded = Packed.banded;
    v.minx = Packed.minx;
    v.miny = Packed.miny;
    v.xshift = Packed.xshift;
    v.yshift = Packed.yshift;
    v.xmin = Packed.xmin.data();
    v.xmax = Packed.xmax.data();
    v.ymin = Packed.ymin.data();
    v.ymax = Packed.ymax.data();
    return v;
}

// Fills Packed from Points, axial of them along an axis: the Segs sorted by cells of the list's box, about
// one cell for every four Segs, the cells taken in Z order and the Segs of a cell in list order; then the
// boxes. Padding entries repeat the last real one and are never counted.
[[maybe_unused]] PackedView PackList(int minx, int maxx, int miny, int maxy, int axial) {
    const int n = (int)Points.size();
    int bits = 1;
    while (bits < 8 && (1 << (2 * bits)) < n / 4)
        bits++;
    auto shiftFor = [bits](int range) {
        int s = 0;
        while ((range >> s) >= (1 << bits))
            s++;
        return s;
    };
    const int sx = shiftFor(maxx - minx), sy = shiftFor(maxy - miny);
    const int cells = 1 << (2 * bits);
    std::vector<int32_t> &start = Packed.cellstart;
    start.assign(cells + 1, 0);
    Packed.cell.resize(n);
    for (int j = 0; j < n; j++) {
        const SegPoints &q = Points[j];
        int cx = ((q.x1 + q.x2) / 2 - minx) >> sx, cy = ((q.y1 + q.y2) / 2 - miny) >> sy;
        Packed.cell[j] = (int32_t)(Spread((uint64_t)cx) | (Spread((uint64_t)cy) << 1));
        start[Packed.cell[j] + 1]++;
    }
    for (int c = 0; c < cells; c++)
        start[c + 1] += start[c];
    Packed.order.resize(n);
    for (int j = 0; j < n; j++)
        Packed.order[start[Packed.cell[j]]++] = j;
    const int padded = RoundUp8(n);
    Packed.size = n;
    Packed.p1.resize(padded);
    Packed.p2.resize(padded);
    Packed.code.resize(padded);
    for (int j = 0; j < padded; j++) {
        const SegPoints &q = Points[Packed.order[j < n ? j : n - 1]];
        Packed.p1[j] = Pack(q.x1, q.y1);
        Packed.p2[j] = Pack(q.x2, q.y2);
        Packed.code[j] = DirectionCode(q.x2 - q.x1, q.y2 - q.y1);
    }
    Packed.depth = 0;
    int below = n; // entries of the level below
    do {
        if ((int)Packed.levels.size() <= Packed.depth)
            Packed.levels.emplace_back();
        BoxLevel &lv = Packed.levels[Packed.depth];
        lv.size = (below + 7) / 8;
        const int cap = RoundUp8(lv.size);
        for (auto *v : {&lv.x0, &lv.x1, &lv.y0, &lv.y1, &lv.count})
            v->resize(cap);
        for (int k = 0; k < cap; k++) {
            int b = k < lv.size ? k : lv.size - 1;
            int bx0 = 32767, bx1 = -32768, by0 = 32767, by1 = -32768, count = 0;
            for (int j = 8 * b; j < 8 * b + 8 && j < below; j++) {
                if (Packed.depth == 0) {
                    const uint32_t a = Packed.p1[j], c = Packed.p2[j];
                    const int x1 = (int16_t)(a & 0xffff), y1 = (int16_t)(a >> 16);
                    const int x2 = (int16_t)(c & 0xffff), y2 = (int16_t)(c >> 16);
                    bx0 = std::min({bx0, x1, x2});
                    bx1 = std::max({bx1, x1, x2});
                    by0 = std::min({by0, y1, y2});
                    by1 = std::max({by1, y1, y2});
                    count++;
                } else {
                    const BoxLevel &lo = Packed.levels[Packed.depth - 1];
                    bx0 = std::min(bx0, lo.x0[j]);
                    bx1 = std::max(bx1, lo.x1[j]);
                    by0 = std::min(by0, lo.y0[j]);
                    by1 = std::max(by1, lo.y1[j]);
                    count += lo.count[j];
                }
            }
            lv.x0[k] = bx0;
            lv.x1[k] = bx1;
            lv.y0[k] = by0;
            lv.y1[k] = by1;
            lv.count[k] = k < lv.size ? count : 0;
        }
        below = lv.size;
        Packed.depth++;
    } while (below > 8);
    // Room for the eight entries a packed store writes past the last one kept.
    Packed.work.resize(padded / 8 + 9);
    Packed.next.resize(padded / 8 + 9);
    Packed.banded = n >= BandsFrom && 4 * axial >= n;
    if (Packed.banded)
        CountBands(minx, maxx, miny, maxy);
    Packed.views.resize(Packed.depth);
    for (int L = 0; L < Packed.depth; L++) {
        const BoxLevel &lv = Packed.levels[L];
        Packed.views[L] = {lv.x0.data(), lv.x1.data(), lv.y0.data(), lv.y1.data(), lv.count.data(), lv.size};
    }
    return ViewOfPacked();
}

#ifdef VOR_VECTOR_SEARCH
// Whether the processor (and the system) lets the vector kernel run. The C library has found out at start;
// asking it spares the processor questions that are slow under a virtual machine.
bool ProcessorHasAvx2() {
#if VOR_HAVE_PLATFORM_X86
    return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
}
#endif

// Fills Packed from Points for a short list: the Segs in list order with no boxes and no bands, so the
// kernel tests every group.
[[maybe_unused]] PackedView PackShortList() {
    const int n = (int)Points.size();
    const int padded = RoundUp8(n);
    Packed.size = n;
    Packed.p1.resize(padded);
    Packed.p2.resize(padded);
    Packed.code.resize(padded);
    Packed.order.resize(padded);
    for (int j = 0; j < padded; j++) {
        const int k = j < n ? j : n - 1;
        const SegPoints &q = Points[k];
        Packed.p1[j] = Pack(q.x1, q.y1);
        Packed.p2[j] = Pack(q.x2, q.y2);
        Packed.code[j] = DirectionCode(q.x2 - q.x1, q.y2 - q.y1);
        Packed.order[j] = k;
    }
    Packed.depth = 0;
    Packed.banded = false;
    Packed.work.resize(padded / 8 + 9);
    Packed.next.resize(padded / 8 + 9);
    return ViewOfPacked();
}
} // namespace

SEPtr FindNodeLine(SEPtr seglist) {
    Points.clear();
    Order.clear();
    int minx = 32767, maxx = -32768, miny = 32767, maxy = -32768;
    bool pointlike = false; // some Seg has no length
    int axial = 0;          // Segs along an axis
    for (SEPtr s = seglist; s; s = s->next) {
        const Vertex &a = Vertexes[s->start], &b = Vertexes[s->end];
        Points.push_back({a.x, a.y, b.x, b.y});
        Order.push_back(s);
        pointlike |= a.x == b.x && a.y == b.y;
        axial += (a.x == b.x) != (a.y == b.y);
        minx = std::min({minx, (int)a.x, (int)b.x});
        maxx = std::max({maxx, (int)a.x, (int)b.x});
        miny = std::min({miny, (int)a.y, (int)b.y});
        maxy = std::max({maxy, (int)a.y, (int)b.y});
    }
    const int n = (int)Points.size();
    const int factor = SplitFactor;
    const SegPoints *pts = Points.data();

    // With a factor of 0 or more the partial cost never falls, so a candidate can be dropped as soon as
    // its cost can no longer come below the best: at least the larger side so far, and at least half of
    // all Segs plus the cuts so far (the two sides together hold every Seg and both halves of each cut).
    // A candidate that cannot beat the best would never have replaced it, so the choice is the one the
    // plain search makes, Seg for Seg. A negative factor gets the plain search.
    const bool bounded = factor >= 0 && !PlainNodeSearch;
    const int half = (n + 1) / 2;

    // Within 32767 units each way every side product fits 32 bits, and the shortcut of the vector search
    // decides whether a crossing is usable without computing it.
    const bool compact = bounded && maxx - minx <= 32767 && maxy - miny <= 32767;

    // The cost of candidate i, or Rejected when it is abandoned against limit or leaves one side empty. (With
    // a negative factor a cost may be below 0.)
    auto cost = [&](int i, int limit, bool prune) {
        const int px = pts[i].x1, py = pts[i].y1;
        const int pdx = Diff16(pts[i].x2, px), pdy = Diff16(pts[i].y2, py);
        // A diagonal line pays for one cut it does not make: the penalty adds to the cost, not to the Segs.
        const int diagonal = (pdx != 0 && pdy != 0) ? 1 : 0;
        int splits = diagonal;
        if (prune && half + factor * splits >= limit)
            return Rejected;
        // The margin of the crossing test, worked out at the first crossing: most lines cross nothing.
        const double len2 = (double)pdx * pdx + (double)pdy * pdy;
        double far = -1.0;
        int right = 0, left = 0;
        for (int j = 0; j < n; j++) {
            if (j == i) {
                right++;
                continue;
            }
            const SegPoints &q = pts[j];
            const int64_t v1 = (int64_t)pdy * Diff16(q.x1, px) - (int64_t)pdx * Diff16(q.y1, py);
            const int64_t v2 = (int64_t)pdy * Diff16(q.x2, px) - (int64_t)pdx * Diff16(q.y2, py);
            int s = (v1 > 0) - (v1 < 0);
            int e = (v2 > 0) - (v2 < 0);
            int ix, iy;
            if (s != 0 && e != 0 && s != e && compact && far < 0)
                far = 12.0 * std::sqrt(len2);
            if (s != 0 && e != 0 && s != e &&
                (compact ? Usable(q, (int)v1, (int)v2, px, py, pdx, pdy, far, len2)
                         : Intersect(&ix, &iy, px, py, pdx, pdy, q.x1, q.y1, Diff16(q.x2, q.x1), Diff16(q.y2, q.y1)))) {
                splits++;
                right++;
                left++;
            } else if (GoesRight(s, e, Diff16(q.x2, q.x1), Diff16(q.y2, q.y1), pdx, pdy)) {
                right++;
            } else {
                left++;
            }
            int big = right > left ? right : left;
            if (prune) {
                int low = (n + splits - diagonal + 1) / 2;
                if ((big > low ? big : low) + factor * splits >= limit)
                    return Rejected;
            } else if (big + factor * splits > limit) {
                return Rejected;
            }
        }
        if (right == 0 || left == 0)
            return Rejected;
        return (right > left ? right : left) + factor * splits;
    };

    bool vector = false;
#ifdef VOR_VECTOR_SEARCH
    static const bool haveAvx2 = ProcessorHasAvx2();
    vector = bounded && haveAvx2 && n >= ShortFrom && maxx - minx <= 32767 && maxy - miny <= 32767;
    PackedView view{};
    if (vector)
        view = n >= BoxesFrom ? PackList(minx, maxx, miny, maxy, axial) : PackShortList();
#endif
    auto candidate = [&](int i, int limit) {
#ifdef VOR_VECTOR_SEARCH
        if (vector)
            return VectorCost(view, i, limit, factor);
#endif
        return cost(i, limit, bounded);
    };

    // Candidates are taken in list order, each against the best so far; equal costs keep the earlier line.
    // A long list first tries a few lines spread over it, so that a good best prunes the rest early; a line
    // before the best so far is then still taken at an equal cost, which gives the plain search's choice.
    int bestcost = 32767;
    int best = -1, previous = -1;
    std::vector<char> tried;
    auto consider = [&](int i) {
        int limit = bounded && best >= 0 && i < best ? bestcost + 1 : bestcost;
        int c = candidate(i, limit);
        if (c != Rejected && (c < bestcost || (c == bestcost && i < best))) {
            bestcost = c;
            best = i;
        }
    };
    if (bounded && n >= 64) {
        tried.assign(n, 0);
        const int samples = 16;
        for (int t = 0; t < samples; t++) {
            int i = (int)((long)t * n / samples);
            if (Order[i] == lastnodeline || tried[i])
                continue;
            tried[i] = 1;
            consider(i);
        }
    }
    // The second side of a two-sided wall follows its first side in the list (the Segs are made so and every
    // split keeps their order). Its side tests are the first side's negated, so it leaves every Seg on the
    // other side of the first side's choice, cuts the same Segs at the same points, and costs the same: it
    // can never win against the earlier one. A Seg without length breaks the symmetry (it lies on both
    // lines and may run neither way), so then every candidate is tried.
    const bool twins = bounded && !pointlike && maxx - minx <= 32767 && maxy - miny <= 32767;
    for (int i = 0; i < n; i++) {
        // The previous search's line, chosen again, would cut nothing new; the next best is taken.
        if (Order[i] == lastnodeline) {
            previous = i;
            continue;
        }
        // Nothing costs less than half the list without a cut, and nothing after the best ties with it.
        if (bounded && best >= 0 && i > best && bestcost <= half)
            break;
        if (!tried.empty() && tried[i])
            continue;
        if (twins && i > 0 && Order[i - 1] != lastnodeline && pts[i].x1 == pts[i - 1].x2 &&
            pts[i].y1 == pts[i - 1].y2 && pts[i].x2 == pts[i - 1].x1 && pts[i].y2 == pts[i - 1].y1)
            continue;
        consider(i);
    }
    if (previous >= 0) {
        // Counted only: whether the plain search would have taken the previous line again.
        // Bounded, the question is only whether it would have beaten the best, which the pruned count
        // answers as well as the full one.
        if (bounded) {
            int limit = best >= 0 && previous < best ? bestcost + 1 : bestcost;
            if (candidate(previous, limit) != Rejected)
                NodeLinesRechosen++;
        } else {
            int c = cost(previous, 32767, false);
            if (c != Rejected && c < 32767 && (c < bestcost || (c == bestcost && previous < best)))
                NodeLinesRechosen++;
        }
    }
    lastnodeline = best >= 0 ? Order[best] : nullptr;
    return lastnodeline;
}

void ComputeBoundingBox(SEPtr seglist, int *minx, int *maxx, int *miny, int *maxy) {
    int x0 = 32767, x1 = -32767, y0 = 32767, y1 = -32767;
    for (SEPtr s = seglist; s; s = s->next) {
        for (int v : {s->start, s->end}) {
            int x = Vertexes[v].x, y = Vertexes[v].y;
            if (x < x0)
                x0 = x;
            if (x > x1)
                x1 = x;
            if (y < y0)
                y0 = y;
            if (y > y1)
                y1 = y;
        }
    }
    *minx = x0;
    *maxx = x1;
    *miny = y0;
    *maxy = y1;
}

namespace {

// A new SSector at the end of the final list, its Segs to come next.
SSPtr AppendSSector() {
    SSPtr ss = SSectorStore.New();
    ss->next = nullptr;
    ss->first = (int16_t)NumSegs;
    ss->num = 0;
    if (LastSSector)
        LastSSector->next = ss;
    else
        SSectors = ss;
    LastSSector = ss;
    NumSSectors++;
    return ss;
}

// Seg s at the end of the final list.
void AppendSeg(SEPtr s) {
    if (LastSeg)
        LastSeg->next = s;
    else
        Segs = s;
    LastSeg = s;
    NumSegs++;
}

} // namespace

int CreateSSector(SEPtr seglist) {
    SSPtr ss = AppendSSector();
    int first = NumSegs;
    for (SEPtr s = seglist; s; s = s->next)
        AppendSeg(s);
    ss->num = (int16_t)(NumSegs - first);
    ShowProgress(ObjSSector);
    return NumSSectors - 1;
}

namespace {

// The search's working copies have the size of the longest list searched, the whole level's; they are
// given back once the tree is complete, before the saver needs memory for the lumps.
int BuildDepth = 0;
// The helpers the build may still start below the Node being divided (see StartHelper).
int HelpersLeft = 0;

Bool DivideList(NPtr *node_r, int *ssector_r, SEPtr seglist);

// Helpers whose results are taken and that may still be ending; they are waited for when the build is
// complete.
std::vector<pid_t> Ending;

void WaitForEnding() {
    for (pid_t pid : Ending)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    Ending.clear();
}

void ReleaseSearch() {
    std::vector<SegPoints>().swap(Points);
    std::vector<SEPtr>().swap(Order);
    Packed = PackedList{};
}

} // namespace

Bool CreateNodes(NPtr *node_r, int *ssector_r, SEPtr seglist) {
    if (BuildDepth == 0)
        HelpersLeft = NodeBuildHelpers;
    BuildDepth++;
    Bool divided = DivideList(node_r, ssector_r, seglist);
    if (--BuildDepth == 0) {
        ReleaseSearch();
        WaitForEnding();
    }
    return divided;
}

namespace {

// ---- Subtrees built by helper processes ------------------------------------------------------------------
//
// A helper is a copy of this process (fork) that builds the left subtree of a Node while this process
// builds the right one, and hands its part of the results back as numbers, which are then appended as if
// the left subtree had been built here after the right one. That gives the same tree, Seg for Seg:
// - the search sees only the Segs' points and their order, which are the same in both processes;
// - the line of the previous search, the one thing a search takes over from the one before it, is none
//   when a left subtree starts, because every build of a right subtree ends on an SSector, whose search
//   found no line;
// - what depends on the order of building, the numbers of the split Vertices, of the final Segs and of
//   the SSectors, is shifted by what the right subtree made;
// - the limits are met at the same point: when the two together stay below them, no check on the way
//   could have stopped the build; otherwise the left subtree is built here again, as it would have been.
// A helper that fails in any way (no process, a fatal error, a signal) costs only time: the left subtree is
// then built here.

// Lists shorter than this on either side are built here: a process costs more than it saves on them.
constexpr int HelpFrom = 1000;

struct Helper {
    pid_t pid = -1;
    int fd = -1;            // the memory file of its results
    int done[2] = {-1, -1}; // a pipe: one byte once the results are complete
    SEPtr lefts = nullptr;
    int budget = 0; // HelpersLeft before the helper was started
    int vertexes = 0, segs = 0, ssectors = 0, made = 0;
};

int ListLength(SEPtr list, int enough) {
    int n = 0;
    for (; list && n < enough; list = list->next)
        n++;
    return n;
}

// Whether every level array is in memory: one out on disk would be read back, and its file removed, by
// both processes.
bool AllResident() {
    for (const char *h : {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH})
        if (strcmp(h, "...") != 0)
            return false;
    return true;
}

// The left subtree's Nodes as the helper sends them, in preorder: the fields, then which children are
// Nodes.
void PutTree(std::vector<int32_t> &out, NPtr node) {
    for (int v : {node->x, node->y, node->dx, node->dy, node->miny1, node->maxy1, node->minx1, node->maxx1, node->miny2,
                  node->maxy2, node->minx2, node->maxx2, node->child1, node->child2})
        out.push_back(v);
    out.push_back((node->node1 ? 1 : 0) | (node->node2 ? 2 : 0));
    if (node->node1)
        PutTree(out, node->node1);
    if (node->node2)
        PutTree(out, node->node2);
}

// The helper: builds the left subtree and sends status 0, the Segs made, the lines passed over again, the
// new Vertices, the SSectors with their Segs, the subtree's own number and its Nodes; or only status 1.
[[noreturn]] void RunHelper(const Helper &h) {
    std::vector<int32_t> out;
    out.push_back(1);
    close(h.done[0]);
    // Test hook: VOR_FAULT=helper makes every helper die before it sends anything, as if killed.
    if (const char *f = getenv("VOR_FAULT"); f && strcmp(f, "helper") == 0)
        raise(SIGKILL);
    try {
        // The search's working copies start afresh here: left shared, every page of them would be copied
        // at its first write, in this process and in the other.
        ReleaseSearch();
        lastnodeline = nullptr;
        // Only the left subtree's own SSectors are sent, so the final lists start empty here.
        Segs = LastSeg = nullptr;
        SSectors = LastSSector = nullptr;
        const int rechosen = NodeLinesRechosen, started = NodeBuildHelpersStarted;
        NPtr node = nullptr;
        int child = 0;
        DivideList(&node, &child, h.lefts);
        if (!NodeBuildOverLimit && AllResident()) {
            out[0] = 0;
            out.push_back(SegsMade - h.made);
            out.push_back(NodeLinesRechosen - rechosen);
            out.push_back(NodeBuildHelpersStarted - started);
            // Room for all of it at once: the vector need not grow, copying what it holds, page by page.
            out.reserve(out.size() + 3 + 2 * (size_t)(NumVertexes - h.vertexes) + (size_t)(NumSSectors - h.ssectors) +
                        6 * (size_t)(NumSegs - h.segs) + 15 * (size_t)(NumSSectors - h.ssectors));
            out.push_back(NumVertexes - h.vertexes);
            for (int v = h.vertexes; v < NumVertexes; v++) {
                out.push_back(Vertexes[v].x);
                out.push_back(Vertexes[v].y);
            }
            out.push_back(NumSSectors - h.ssectors);
            SEPtr s = Segs;
            for (SSPtr ss = SSectors; ss; ss = ss->next) {
                out.push_back(ss->num);
                for (int k = 0; k < ss->num; k++, s = s->next)
                    for (int v :
                         {(int)s->start, (int)s->end, (int)s->angle, (int)s->linedef, (int)s->flip, (int)s->dist})
                        out.push_back(v);
            }
            out.push_back(child);
            if (node)
                PutTree(out, node);
        }
    } catch (...) {
        out.resize(1);
        out[0] = 1;
    }
    // Any array this process put out on disk goes with it.
    ResetSwap();
    const char *p = (const char *)out.data();
    size_t left = out.size() * sizeof(int32_t);
    while (left > 0) {
        ssize_t w = write(h.fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            _exit(1);
        p += w;
        left -= (size_t)w;
    }
    // The results are complete: the parent takes them now, while this process ends.
    const char byte = 0;
    while (write(h.done[1], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
}

// A new process starts on its parent's processor, and another idle processor takes it over only at its
// next balancing, which can come after the whole subtree would have been built. So the helper is sent to
// another processor at once; there it takes back the processors it may use, for helpers of its own.
void StartElsewhere(pid_t helper, const cpu_set_t &allowed) {
    const int here = sched_getcpu();
    if (here < 0 || !CPU_ISSET(here, &allowed))
        return;
    cpu_set_t elsewhere = allowed;
    CPU_CLR(here, &elsewhere);
    sched_setaffinity(helper, sizeof elsewhere, &elsewhere);
}

// Starts a helper for lefts when both lists are long and a helper is to spare; else returns one that was
// never started.
Helper StartHelper(SEPtr rights, SEPtr lefts) {
    Helper h;
    // Only where fatal errors come back as exceptions: the helper must not run the program's way out.
    if (HelpersLeft <= 0 || !ProgErrorThrows || NodeBuildOverLimit || ScreenIsUp() || !AllResident() ||
        ListLength(rights, HelpFrom) < HelpFrom || ListLength(lefts, HelpFrom) < HelpFrom)
        return h;
    h.fd = memfd_create("vor-subtree", MFD_CLOEXEC);
    if (h.fd < 0)
        return h;
    if (pipe2(h.done, O_CLOEXEC) != 0) {
        close(h.fd);
        h.fd = -1;
        return h;
    }
    h.lefts = lefts;
    h.budget = HelpersLeft;
    h.vertexes = NumVertexes;
    h.segs = NumSegs;
    h.ssectors = NumSSectors;
    h.made = SegsMade;
    // The helpers below this Node: half of them go with the left subtree, the rest stay with the right.
    const int below = HelpersLeft - 1;
    cpu_set_t allowed;
    const bool spread = sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1;
    fflush(nullptr);
    h.pid = fork();
    if (h.pid == 0) {
        if (spread)
            sched_setaffinity(0, sizeof allowed, &allowed);
        HelpersLeft = below / 2;
        RunHelper(h);
    }
    if (h.pid > 0 && spread)
        StartElsewhere(h.pid, allowed);
    close(h.done[1]);
    h.done[1] = -1;
    if (h.pid < 0) {
        close(h.fd);
        close(h.done[0]);
        h.fd = h.done[0] = -1;
        return h;
    }
    HelpersLeft = below - below / 2;
    NodeBuildHelpersStarted++;
    return h;
}

// Takes the helper's left subtree into this build: true when it is in *node_r and *ssector_r, false when
// the left subtree is still to build here.
bool FinishHelper(Helper &h, NPtr *node_r, int *ssector_r) {
    if (h.pid < 0)
        return false;
    // The byte comes once the results are complete; a helper that failed on its way ends without it. The
    // helper is waited for only then, so that its exit goes on beside the rest of the build.
    char byte;
    ssize_t r;
    while ((r = read(h.done[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    close(h.done[0]);
    h.done[0] = -1;
    if (waitpid(h.pid, nullptr, WNOHANG) == 0)
        Ending.push_back(h.pid);
    HelpersLeft = h.budget;
    std::vector<int32_t> in;
    struct stat st;
    bool ok = r == 1 && fstat(h.fd, &st) == 0 && st.st_size >= 4 && st.st_size % 4 == 0;
    if (ok) {
        in.resize((size_t)st.st_size / 4);
        ok = pread(h.fd, in.data(), (size_t)st.st_size, 0) == st.st_size && in[0] == 0;
    }
    close(h.fd);
    h.fd = -1;
    if (!ok || NodeBuildOverLimit)
        return false;
    size_t at = 1;
    const int made = in[at++], rechosen = in[at++], started = in[at++], vertexes = in[at + 0];
    // Both subtrees together within the limits: no check on the way would have stopped the build.
    if (NumVertexes + vertexes >= MaxNumbered || SegsMade + made >= MaxNumbered)
        return false;
    at++;
    const int shift = NumVertexes - h.vertexes;
    for (int v = 0; v < vertexes; v++, at += 2)
        AppendVertex(in[at], in[at + 1]);
    auto vertex = [&](int v) { return v >= h.vertexes ? v + shift : v; };
    const int ssectors = in[at++];
    const int ssshift = NumSSectors - h.ssectors;
    for (int k = 0; k < ssectors; k++) {
        const int num = in[at++];
        AppendSSector()->num = (int16_t)num;
        for (int j = 0; j < num; j++, at += 6) {
            SEPtr s = SegStore.New();
            *s = Seg{nullptr,
                     (int16_t)vertex(in[at]),
                     (int16_t)vertex(in[at + 1]),
                     (uint16_t)in[at + 2],
                     (int16_t)in[at + 3],
                     (int16_t)in[at + 4],
                     (uint16_t)in[at + 5]};
            AppendSeg(s);
        }
    }
    // An SSector child is 0x8000 plus the SSector's number, which moves up by the SSectors made since.
    auto childNumber = [&](int c) { return (c & 0x8000) ? 0x8000 + (c & 0x7fff) + ssshift : c; };
    *ssector_r = childNumber(in[at++]);
    // The Nodes in preorder, each followed by its children.
    auto getTree = [&](auto &self) -> NPtr {
        NPtr node = NodeStore.New();
        *node = Node{};
        int16_t *f[] = {&node->x,     &node->y,     &node->dx,    &node->dy,    &node->miny1, &node->maxy1,
                        &node->minx1, &node->maxx1, &node->miny2, &node->maxy2, &node->minx2, &node->maxx2};
        for (int16_t *p : f)
            *p = (int16_t)in[at++];
        node->child1 = (int16_t)childNumber((uint16_t)in[at++]);
        node->child2 = (int16_t)childNumber((uint16_t)in[at++]);
        const int has = in[at++];
        if (has & 1)
            node->node1 = self(self);
        if (has & 2)
            node->node2 = self(self);
        return node;
    };
    *node_r = at < in.size() ? getTree(getTree) : nullptr;
    SegsMade += made;
    NodeLinesRechosen += rechosen;
    NodeBuildHelpersStarted += started;
    lastnodeline = nullptr;
    FreeSegList(h.lefts);
    return true;
}

Bool DivideList(NPtr *node_r, int *ssector_r, SEPtr seglist) {
    if (SegsMade > MaxNumbered)
        StopAtLimit("it would need more than 32767 Segs.");
    SEPtr nodeline = NodeBuildOverLimit ? nullptr : FindNodeLine(seglist);
    if (NodeBuildOverLimit) {
        FreeSegList(seglist);
        *node_r = nullptr;
        *ssector_r = 0x8000;
        return FALSE;
    }
    if (!nodeline) {
        *node_r = nullptr;
        *ssector_r = CreateSSector(seglist) + 0x8000;
        return FALSE;
    }
    NPtr node = NodeStore.New();
    *node = Node{};
    const int px = Vertexes[nodeline->start].x, py = Vertexes[nodeline->start].y;
    const int pdx = Diff16(Vertexes[nodeline->end].x, px), pdy = Diff16(Vertexes[nodeline->end].y, py);
    node->x = (int16_t)px;
    node->y = (int16_t)py;
    node->dx = (int16_t)pdx;
    node->dy = (int16_t)pdy;

    SEPtr rights = nullptr, rightend = nullptr, lefts = nullptr, leftend = nullptr;
    // A cut makes one Vertex and one Seg. Past a limit the Vertex number would wrap to a negative one
    // that every later step reads through, so the build stops before it and the rest of the list is
    // only sorted (uncut) to be released.
    auto cut = [](SEPtr seg, int x, int y) -> SEPtr {
        if (NumVertexes >= MaxNumbered)
            StopAtLimit("it would need more than 32767 Vertices.");
        else if (SegsMade >= MaxNumbered)
            StopAtLimit("it would need more than 32767 Segs.");
        return NodeBuildOverLimit ? nullptr : CutSeg(seg, x, y);
    };
    SEPtr s = seglist;
    while (s) {
        SEPtr next = s->next;
        // Vertexes may move at every cut (and at any allocation), so the points are read afresh per Seg.
        const Vertex &a = Vertexes[s->start], &b = Vertexes[s->end];
        int sdx = Diff16(b.x, a.x), sdy = Diff16(b.y, a.y);
        int ss = SideOf(px, py, pdx, pdy, a.x, a.y);
        int se = SideOf(px, py, pdx, pdy, b.x, b.y);
        int ix, iy;
        SEPtr piece;
        if (GoesRight(ss, se, sdx, sdy, pdx, pdy)) {
            StoreInSegList(s, &rights, &rightend);
            if (se < 0 && ComputeIntersection(&ix, &iy, nodeline, s) && (piece = cut(s, ix, iy)))
                StoreInSegList(piece, &lefts, &leftend);
        } else {
            StoreInSegList(s, &lefts, &leftend);
            if (se > 0 && ComputeIntersection(&ix, &iy, nodeline, s) && (piece = cut(s, ix, iy)))
                StoreInSegList(piece, &rights, &rightend);
        }
        s = next;
    }
    if ((!rights || !lefts) && !NodeBuildOverLimit)
        ProgError("could not split the Segs list (this is a BUG!)");

    int minx, maxx, miny, maxy, child;
    ComputeBoundingBox(rights, &minx, &maxx, &miny, &maxy);
    node->minx1 = (int16_t)minx;
    node->maxx1 = (int16_t)maxx;
    node->miny1 = (int16_t)miny;
    node->maxy1 = (int16_t)maxy;
    ComputeBoundingBox(lefts, &minx, &maxx, &miny, &maxy);
    node->minx2 = (int16_t)minx;
    node->maxx2 = (int16_t)maxx;
    node->miny2 = (int16_t)miny;
    node->maxy2 = (int16_t)maxy;
    Helper helper = StartHelper(rights, lefts);
    DivideList(&node->node1, &child, rights);
    node->child1 = (int16_t)child;
    if (!FinishHelper(helper, &node->node2, &child))
        DivideList(&node->node2, &child, lefts);
    node->child2 = (int16_t)child;

    *node_r = node;
    *ssector_r = 0;
    return TRUE;
}

} // namespace

void ShowProgress(int objtype) {
    if (objtype == ObjSideDef)
        SavedNumVertexes = NumVertexes;
    if (objtype != ObjVertex && objtype != ObjSideDef && objtype != ObjSSector)
        return;
    if (Host.nodeProgress && ScreenIsUp())
        Host.nodeProgress(objtype);
}

void FreeNode(NPtr node) { NodeStore.Release(node); }

void ForgetSegs() {
    FreeSegList(Segs);
    Segs = LastSeg = nullptr;
    NumSegs = 0;
    SegStore.Clear();
    SSectors = LastSSector = nullptr;
    NumSSectors = 0;
    SSectorStore.Clear();
    Nodes = nullptr;
    NumNodes = 0;
    NodeStore.Clear();
}

void ResetNodes() {
    ForgetSegs();
    NodeBuildOverLimit = nullptr;
    SegsMade = 0;
    BuildDepth = 0;
    WaitForEnding();
    lastnodeline = nullptr;
    SavedNumVertexes = 0;
    NodeLinesRechosen = 0;
    NodeBuildHelpersStarted = 0;
    HelpersLeft = 0;
    ReleaseSearch();
}
