// The precise node builder: LineDef lines as partitions, split points on the LineDefs' exact lines.
#include "nodes_precise.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry.h"
#include "memory.h"
#include "nodes.h"
#include "swapmem.h"

const char *NodeBuilder = "written";

Bool NodeBuilderKnown(const char *name) {
    return name && (!strcasecmp(name, "written") || !strcasecmp(name, "precise"));
}

Bool PreciseNodesSelected() { return NodeBuilder && !strcasecmp(NodeBuilder, "precise"); }

namespace {

// Vertex and Seg numbers are signed 16-bit in the lumps, an SSector child 15 bits.
constexpr int MaxNumbered = 32767;

// The cost of a partition line: each cut Seg costs as much as this many Segs of imbalance between the two
// sides, and a diagonal line pays a little more than an axis-parallel one (its side test in the engine is
// the general one, and its cuts are never on whole units).
constexpr int SplitCost = 8;
constexpr int DiagonalCost = 4;
// Above this many distinct lines in a list only this many, spread evenly over it, are tried; short lists
// try every line, so a list is made an SSector only when truly no line divides it.
constexpr int MaxCandidates = 40;

// A side product at most this far from 0 means the point is on the line. Products of whole-unit points
// are whole numbers, so this separates them exactly; a split point's product carries only the rounding of
// one division.
constexpr double OnLine = 1e-3;

struct LineInfo {
    int ax, ay, bx, by; // the LineDef's ends
    int dx, dy;         // b - a
    double len;
    uint16_t angle, backangle;
    int sector[2]; // the Sector each side faces, or -1
    int carrier;   // the same number for all LineDefs on one infinite line
};

// A piece of one side of a LineDef: the part from ta to tb of the LineDef's own parameter (0 at its start,
// 1 at its end, ta < tb whichever side it is), its Vertices at those two ends (va at ta, vb at tb), and
// the exact points of those ends on the LineDef's line.
struct Piece {
    int line, flip;
    double ta, tb;
    int va, vb;
    double x0, y0, x1, y1;
};

struct Part {
    double px, py, dx, dy;
    int line;
};

// The ends of the pieces of one list, side by side for the cost's loop.
struct Gathered {
    std::vector<double> x0, y0, x1, y1;
    // The box around the ends of each block of Block pieces: most partitions pass clear of most blocks.
    std::vector<double> minx, maxx, miny, maxy;
};

// Pieces are counted in blocks of this many.
constexpr long Block = 16;

// A tree entry: a Node (line >= 0) with its two children, or an SSector's list of pieces.
struct TreeEntry {
    int line = -1;
    int right = -1, left = -1;
    std::vector<int> pieces;
};

struct Build {
    std::vector<LineInfo> lines;
    std::vector<Piece> pieces;
    std::vector<Vertex> vertexes;         // the level's and the split points
    std::unordered_map<uint32_t, int> at; // a Vertex number for each point in use
    std::vector<TreeEntry> tree;
    std::vector<int> stamp;        // per line: the last list in which it was found
    std::vector<int> carrierstamp; // per infinite line: the last list in which it was tried
    int stampnow = 0;
    int segs = 0; // pieces made so far, each a Seg of the result
    Gathered gathered;
    std::vector<int> candidates; // the lines of the list being divided
    std::vector<char> tried;
    const char *over = nullptr;
};

inline uint32_t Key(int x, int y) { return (uint32_t)(uint16_t)x | ((uint32_t)(uint16_t)y << 16); }

int VertexAt(Build &b, int x, int y) {
    auto [it, fresh] = b.at.try_emplace(Key(x, y), (int)b.vertexes.size());
    if (fresh)
        b.vertexes.push_back({(int16_t)x, (int16_t)y});
    return it->second;
}

// How a piece lies against a partition line.
enum Placing { Right, Left, Cut };
struct CutAt {
    double t;   // the LineDef parameter of the exact crossing
    int vx, vy; // the whole-unit point that stands for it
};

// Distance along line l's direction from its start to (x, y), in map units.
inline double Along(const LineInfo &l, double x, double y) { return ((x - l.ax) * l.dx + (y - l.ay) * l.dy) / l.len; }

// The whole-unit point for the exact point (ex, ey) of line l: of the four corners of its unit square, the
// one nearest the line (then nearest the point). The corners' distances from any line differ by steps
// that add up to at most one unit across the square, so the one chosen is never more than half a unit
// off the line.
void RoundOnLine(const LineInfo &l, double ex, double ey, int *vx, int *vy) {
    const double fx = std::floor(ex), fy = std::floor(ey);
    double bestd = 1e300, beste = 1e300;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            const double x = fx + i, y = fy + j;
            const double d = std::fabs((x - l.ax) * l.dy - (y - l.ay) * l.dx) / l.len;
            const double e = (x - ex) * (x - ex) + (y - ey) * (y - ey);
            if (d < bestd - 1e-9 || (d < bestd + 1e-9 && e < beste)) {
                bestd = d;
                beste = e;
                *vx = (int)x;
                *vy = (int)y;
            }
        }
}

// Where piece p lies against the partition. A crossing becomes a cut only when its whole-unit point lies at
// least half a unit along the LineDef from both Vertices of the piece; otherwise the piece goes whole to
// the side that holds the larger part of it, so no Seg is ever without length or turned round.
Placing Place(const Build &b, const Piece &p, const Part &q, CutAt *cut) {
    const double s0 = q.dy * (p.x0 - q.px) - q.dx * (p.y0 - q.py);
    const double s1 = q.dy * (p.x1 - q.px) - q.dx * (p.y1 - q.py);
    const bool z0 = std::fabs(s0) <= OnLine, z1 = std::fabs(s1) <= OnLine;
    if (z0 && z1) {
        // On the partition line: the side it faces is the side of its direction.
        const LineInfo &l = b.lines[p.line];
        const double dot = (double)l.dx * q.dx + (double)l.dy * q.dy;
        return (dot > 0) == (p.flip == 0) ? Right : Left;
    }
    if ((s0 >= 0 || z0) && (s1 >= 0 || z1))
        return Right;
    if ((s0 <= 0 || z0) && (s1 <= 0 || z1))
        return Left;
    const LineInfo &l = b.lines[p.line];
    const double f = s0 / (s0 - s1);
    const double t = p.ta + f * (p.tb - p.ta);
    int vx = 0, vy = 0;
    RoundOnLine(l, l.ax + t * l.dx, l.ay + t * l.dy, &vx, &vy);
    const Vertex &a = b.vertexes[p.va], &e = b.vertexes[p.vb];
    const double u = Along(l, vx, vy);
    if (u - Along(l, a.x, a.y) >= 0.5 && Along(l, e.x, e.y) - u >= 0.5) {
        cut->t = t;
        cut->vx = vx;
        cut->vy = vy;
        return Cut;
    }
    // The larger part: the one from ta to the crossing when f > 1/2.
    return (f > 0.5 ? s0 > 0 : s1 > 0) ? Right : Left;
}

Part PartOf(const Build &b, int line) {
    const LineInfo &l = b.lines[line];
    return {(double)l.ax, (double)l.ay, (double)l.dx, (double)l.dy, line};
}

// The ends of the pieces of list, gathered once for all the lines tried on it.
void Gather(Build &b, const std::vector<int> &list) {
    Gathered &g = b.gathered;
    const size_t n = list.size(), blocks = (n + Block - 1) / Block;
    g.x0.resize(n);
    g.y0.resize(n);
    g.x1.resize(n);
    g.y1.resize(n);
    g.minx.assign(blocks, 1e9);
    g.maxx.assign(blocks, -1e9);
    g.miny.assign(blocks, 1e9);
    g.maxy.assign(blocks, -1e9);
    for (size_t k = 0; k < n; k++) {
        const Piece &p = b.pieces[list[k]];
        g.x0[k] = p.x0;
        g.y0[k] = p.y0;
        g.x1[k] = p.x1;
        g.y1[k] = p.y1;
        const size_t c = k / Block;
        g.minx[c] = std::min({g.minx[c], p.x0, p.x1});
        g.maxx[c] = std::max({g.maxx[c], p.x0, p.x1});
        g.miny[c] = std::min({g.miny[c], p.y0, p.y1});
        g.maxy[c] = std::max({g.maxy[c], p.y0, p.y1});
    }
}

// How piece p crosses or touches the partition, for the cost only. A crossing well inside the piece is a cut
// whatever its rounding: the whole-unit point stands at most a diagonal of the unit square from the exact
// crossing, and so does each Vertex of the piece from its exact end, so a crossing more than
// 0.5 + 2 * sqrt(2) units along from both exact ends is always cut. Place decides the rest.
Placing PlaceForCost(const Build &b, const Piece &p, const Part &q) {
    const double s0 = q.dy * (p.x0 - q.px) - q.dx * (p.y0 - q.py);
    const double s1 = q.dy * (p.x1 - q.px) - q.dx * (p.y1 - q.py);
    if ((s0 > OnLine && s1 < -OnLine) || (s0 < -OnLine && s1 > OnLine)) {
        const double f = s0 / (s0 - s1);
        const double along = (p.tb - p.ta) * b.lines[p.line].len;
        if (f * along >= 3.5 && (1 - f) * along >= 3.5)
            return Cut;
    }
    CutAt cut;
    return Place(b, p, q, &cut);
}

// For the m pieces (at most 32) whose ends are given: bit k of *rights set when piece k lies clearly right
// of the partition (one end more than OnLine right of it, the other not more than OnLine left), bit k of
// *lefts when it lies clearly left. The same sums as Place's, two pieces at a time where the processor has
// the registers for it.
void SideBits(const double *x0, const double *y0, const double *x1, const double *y1, long m, const Part &q,
              unsigned *rights, unsigned *lefts) {
    unsigned r = 0, l = 0;
    long k = 0;
#if defined(__SSE2__)
    const __m128d dy = _mm_set1_pd(q.dy), dx = _mm_set1_pd(q.dx), px = _mm_set1_pd(q.px), py = _mm_set1_pd(q.py);
    const __m128d on = _mm_set1_pd(OnLine), off = _mm_set1_pd(-OnLine);
    for (; k + 1 < m; k += 2) {
        const __m128d s0 = _mm_sub_pd(_mm_mul_pd(dy, _mm_sub_pd(_mm_loadu_pd(x0 + k), px)),
                                      _mm_mul_pd(dx, _mm_sub_pd(_mm_loadu_pd(y0 + k), py)));
        const __m128d s1 = _mm_sub_pd(_mm_mul_pd(dy, _mm_sub_pd(_mm_loadu_pd(x1 + k), px)),
                                      _mm_mul_pd(dx, _mm_sub_pd(_mm_loadu_pd(y1 + k), py)));
        const __m128d isr = _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(s0, on), _mm_cmpge_pd(s1, off)),
                                      _mm_and_pd(_mm_cmpgt_pd(s1, on), _mm_cmpge_pd(s0, off)));
        const __m128d isl = _mm_or_pd(_mm_and_pd(_mm_cmplt_pd(s0, off), _mm_cmple_pd(s1, on)),
                                      _mm_and_pd(_mm_cmplt_pd(s1, off), _mm_cmple_pd(s0, on)));
        r |= (unsigned)_mm_movemask_pd(isr) << k;
        l |= (unsigned)_mm_movemask_pd(isl) << k;
    }
#endif
    for (; k < m; k++) {
        const double s0 = q.dy * (x0[k] - q.px) - q.dx * (y0[k] - q.py);
        const double s1 = q.dy * (x1[k] - q.px) - q.dx * (y1[k] - q.py);
        if ((s0 > OnLine && s1 >= -OnLine) || (s1 > OnLine && s0 >= -OnLine))
            r |= 1u << k;
        else if ((s0 < -OnLine && s1 <= OnLine) || (s1 < -OnLine && s0 <= OnLine))
            l |= 1u << k;
    }
    *rights = r;
    *lefts = l;
}

// The set bits of x.
inline int Bits(unsigned x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return (int)((((x + (x >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24);
}

// The cost of dividing list (its ends in g) by line, or -1 when it leaves a side empty or cannot beat best
// (best < 0: no bound).
long Cost(const Build &b, const std::vector<int> &list, const Gathered &g, int line, long best) {
    const Part q = PartOf(b, line);
    const LineInfo &l = b.lines[line];
    long right = 0, left = 0, splits = 0;
    const long extra = (l.dx != 0 && l.dy != 0) ? DiagonalCost : 0;
    const long n = (long)list.size();
    // Blocks of pieces: most lie clearly on one side, counted without a branch; Place decides the rest (on
    // the line, or crossing it). The lowest cost the Segs still to come allow never falls as more are
    // counted, so testing it once a block rejects the same lines as testing it after every Seg.
    auto decide = [&](long k) {
        switch (PlaceForCost(b, b.pieces[list[k]], q)) {
        case Right: right++; break;
        case Left: left++; break;
        case Cut:
            right++;
            left++;
            splits++;
            break;
        }
    };
    const double *x0 = g.x0.data(), *y0 = g.y0.data(), *x1 = g.x1.data(), *y1 = g.y1.data();
    for (long k0 = 0; k0 < n; k0 += Block) {
        const long m = std::min(Block, n - k0);
        // A block whose box lies a unit or more on one side lies there whole: each end's side product is
        // at least the least of the box corners' less its rounding, far below a unit.
        const long c = k0 / Block;
        const double sa = q.dy * (g.minx[c] - q.px), sb = q.dy * (g.maxx[c] - q.px);
        const double ta = q.dx * (g.miny[c] - q.py), tb = q.dx * (g.maxy[c] - q.py);
        const double lo = std::min(sa, sb) - std::max(ta, tb), hi = std::max(sa, sb) - std::min(ta, tb);
        if (lo >= 1.0) {
            right += m;
        } else if (hi <= -1.0) {
            left += m;
        } else {
            // One bit a piece of the block for each clear side, then the pieces with neither bit decided one
            // by one.
            unsigned rights, lefts;
            SideBits(x0 + k0, y0 + k0, x1 + k0, y1 + k0, m, q, &rights, &lefts);
            right += Bits(rights);
            left += Bits(lefts);
            for (unsigned open = ~(rights | lefts) & ((1u << m) - 1); open; open &= open - 1)
                decide(k0 + __builtin_ctz(open));
        }
        if (best >= 0) {
            const long rest = n - k0 - m;
            const long lowest = SplitCost * splits + extra + std::max(0L, std::labs(right - left) - rest);
            if (lowest >= best)
                return -1;
        }
    }
    if (right == 0 || left == 0)
        return -1;
    return SplitCost * splits + extra + std::labs(right - left);
}

// The line that divides list best, or -1 when none divides it (the list is then an SSector).
int ChooseLine(Build &b, const std::vector<int> &list) {
    b.stampnow++;
    std::vector<int> &lines = b.candidates;
    lines.clear();
    for (int i : list) {
        const int line = b.pieces[i].line;
        if (b.stamp[line] != b.stampnow) {
            b.stamp[line] = b.stampnow;
            lines.push_back(line);
        }
    }
    Gather(b, list);
    long best = -1;
    int bestline = -1;
    // LineDefs on one infinite line divide a list alike (their directions only swap the sides), so only the
    // first of them is tried.
    auto tryLine = [&](int line) {
        const int carrier = b.lines[line].carrier;
        if (b.carrierstamp[carrier] == b.stampnow)
            return;
        b.carrierstamp[carrier] = b.stampnow;
        long c = Cost(b, list, b.gathered, line, best);
        if (c >= 0 && (best < 0 || c < best)) {
            best = c;
            bestline = line;
        }
    };
    const int nl = (int)lines.size();
    if (nl > MaxCandidates) {
        // An even spread over the list; the lines not tried are tried only when none of these divides it.
        std::vector<char> &tried = b.tried;
        tried.assign(nl, 0);
        for (int k = 0; k < MaxCandidates; k++) {
            int i = (int)((long)k * nl / MaxCandidates);
            tried[i] = 1;
            tryLine(lines[i]);
        }
        if (bestline >= 0)
            return bestline;
        for (int i = 0; i < nl; i++)
            if (!tried[i])
                tryLine(lines[i]);
        return bestline;
    }
    for (int line : lines)
        tryLine(line);
    return bestline;
}

// A new piece from p's ta (or tb) to the cut; the exact point of the cut is kept for later partitions.
Piece Cutting(const Build &b, const Piece &p, const CutAt &cut, int v, bool first) {
    const LineInfo &l = b.lines[p.line];
    Piece r = p;
    const double cx = l.ax + cut.t * l.dx, cy = l.ay + cut.t * l.dy;
    if (first) {
        r.tb = cut.t;
        r.vb = v;
        r.x1 = cx;
        r.y1 = cy;
    } else {
        r.ta = cut.t;
        r.va = v;
        r.x0 = cx;
        r.y0 = cy;
    }
    return r;
}

// For a list that no line divides whose sides face more than one Sector (an unclosed Sector, a SideDef
// naming the wrong one): the engine would give the whole SSector the Sector of its first Seg. Instead a
// one-sided wall of the Sector with the fewest Segs there (then the least length) is put behind its own
// line, alone with the void behind it, so that the space in front of it goes to the other Sectors. Returns that line
// with the list parted into *rights and *lefts and *alone naming the side that holds the pieces put behind it, or -1
// when the list faces one Sector.
int Shove(const Build &b, const std::vector<int> &list, std::vector<int> *rights, std::vector<int> *lefts,
          bool *aloneright) {
    struct Count {
        int sector, segs;
        double length;
    };
    std::vector<Count> counts;
    for (int i : list) {
        const Piece &p = b.pieces[i];
        const LineInfo &l = b.lines[p.line];
        const int sector = l.sector[p.flip];
        auto it = std::find_if(counts.begin(), counts.end(), [&](const Count &c) { return c.sector == sector; });
        if (it == counts.end())
            counts.push_back({sector, 1, (p.tb - p.ta) * l.len});
        else {
            it->segs++;
            it->length += (p.tb - p.ta) * l.len;
        }
    }
    if (counts.size() < 2)
        return -1;
    const Count fewest = *std::min_element(counts.begin(), counts.end(), [](const Count &x, const Count &y) {
        return x.segs < y.segs || (x.segs == y.segs && x.length < y.length);
    });
    // Only a wall with nothing behind it: behind a two-sided one lies the Sector of its other side.
    int line = -1;
    for (int i : list) {
        const LineInfo &l = b.lines[b.pieces[i].line];
        if (l.sector[b.pieces[i].flip] == fewest.sector && l.sector[1 - b.pieces[i].flip] < 0) {
            line = b.pieces[i].line;
            break;
        }
    }
    if (line < 0)
        return -1;
    // Every piece lies on one side of the line (nothing divides the list); the pieces on the line that face
    // that same side are the ones put behind it.
    const Part q = PartOf(b, line);
    CutAt cut;
    std::vector<int> alone, rest;
    Placing side = Right;
    for (int i : list) {
        const Piece &p = b.pieces[i];
        const Placing at = Place(b, p, q, &cut);
        const double s0 = q.dy * (p.x0 - q.px) - q.dx * (p.y0 - q.py);
        const double s1 = q.dy * (p.x1 - q.px) - q.dx * (p.y1 - q.py);
        side = at;
        (std::fabs(s0) <= OnLine && std::fabs(s1) <= OnLine && p.line == line ? alone : rest).push_back(i);
    }
    if (rest.empty() || alone.empty())
        return -1;
    *aloneright = side == Left;
    *rights = std::move(*aloneright ? alone : rest);
    *lefts = std::move(*aloneright ? rest : alone);
    return line;
}

// Builds the subtree for list and returns its tree entry. A list whose pieces were put behind a line alone
// is not parted again.
int Divide(Build &b, std::vector<int> &list, bool mayshove = true) {
    int line = b.over ? -1 : ChooseLine(b, list);
    const int me = (int)b.tree.size();
    b.tree.emplace_back();
    std::vector<int> rights, lefts;
    bool shoved = false, aloneright = false;
    if (line < 0 && mayshove && !b.over) {
        line = Shove(b, list, &rights, &lefts, &aloneright);
        shoved = line >= 0;
    }
    if (line < 0) {
        b.tree[me].pieces = std::move(list);
        return me;
    }
    const Part q = PartOf(b, line);
    CutAt cut;
    if (!shoved) {
        rights.reserve(list.size());
        lefts.reserve(list.size());
    }
    // (A list whose pieces were put behind a line is parted already.)
    for (int i : shoved ? std::span<const int>() : std::span<const int>(list)) {
        switch (Place(b, b.pieces[i], q, &cut)) {
        case Right: rights.push_back(i); break;
        case Left: lefts.push_back(i); break;
        case Cut: {
            if (b.segs >= MaxNumbered) {
                b.over = "it would need more than 32767 Segs.";
                rights.push_back(i);
                break;
            }
            const int v = VertexAt(b, cut.vx, cut.vy);
            if ((int)b.vertexes.size() > MaxNumbered) {
                b.over = "it would need more than 32767 Vertices.";
                rights.push_back(i);
                break;
            }
            const Piece p = b.pieces[i];
            const Piece before = Cutting(b, p, cut, v, true), after = Cutting(b, p, cut, v, false);
            // The piece before the crossing lies on the side of p's start (at ta).
            const double s0 = q.dy * (p.x0 - q.px) - q.dx * (p.y0 - q.py);
            b.pieces[i] = before;
            b.pieces.push_back(after);
            b.segs++;
            const int j = (int)b.pieces.size() - 1;
            (s0 > 0 ? rights : lefts).push_back(i);
            (s0 > 0 ? lefts : rights).push_back(j);
            break;
        }
        }
    }
    list.clear();
    list.shrink_to_fit();
    b.tree[me].line = line;
    const int r = Divide(b, rights, !(shoved && aloneright));
    const int l = Divide(b, lefts, !(shoved && !aloneright));
    b.tree[me].right = r;
    b.tree[me].left = l;
    return me;
}

struct Box {
    int minx = 32767, maxx = -32767, miny = 32767, maxy = -32767;
    void Add(int x, int y) {
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
    }
    void Add(const Box &o) {
        minx = std::min(minx, o.minx);
        maxx = std::max(maxx, o.maxx);
        miny = std::min(miny, o.miny);
        maxy = std::max(maxy, o.maxy);
    }
};

// The Seg's distance from the start of its side of the LineDef: along the LineDef from its start for the
// first side, from its end for the second.
unsigned Offset(const Build &b, const Piece &p) {
    const LineInfo &l = b.lines[p.line];
    const Vertex &s = b.vertexes[p.flip ? p.vb : p.va];
    const double u = Along(l, s.x, s.y);
    const double d = std::lround(p.flip ? l.len - u : u);
    return (unsigned)std::clamp(d, 0.0, 65535.0);
}

// Makes the Segs, SSectors and Nodes of the tree under entry e, right subtree first as the written builder
// does; *child gets 0 for a Node (returned) or 0x8000 + the SSector number, *box the extent of everything
// under it.
NPtr Emit(const Build &b, int e, int *child, Box *box) {
    const TreeEntry &t = b.tree[e];
    if (t.line < 0) {
        SEPtr list = nullptr, tail = nullptr;
        for (int i : t.pieces) {
            const Piece &p = b.pieces[i];
            const LineInfo &l = b.lines[p.line];
            const int start = p.flip ? p.vb : p.va, end = p.flip ? p.va : p.vb;
            StoreInSegList(NewBuildSeg(start, end, p.flip ? l.backangle : l.angle, p.line, p.flip, Offset(b, p)), &list,
                           &tail);
            for (int v : {start, end})
                box->Add(b.vertexes[v].x, b.vertexes[v].y);
        }
        *child = 0x8000 + CreateSSector(list);
        return nullptr;
    }
    NPtr node = NewNode();
    const LineInfo &l = b.lines[t.line];
    // The engine puts a point exactly on a sloped partition on its left. Along a wall with nothing behind it
    // that is the void, so such a Node runs the other way, from the LineDef's end: its left is then the
    // wall's own Sector.
    const bool flip = l.dx != 0 && l.dy != 0 && l.sector[0] >= 0 && l.sector[1] < 0;
    node->x = (int16_t)(flip ? l.bx : l.ax);
    node->y = (int16_t)(flip ? l.by : l.ay);
    node->dx = (int16_t)(flip ? -l.dx : l.dx);
    node->dy = (int16_t)(flip ? -l.dy : l.dy);
    int cr, cl;
    Box rb, lb;
    NPtr nr = Emit(b, t.right, &cr, &rb);
    NPtr nl = Emit(b, t.left, &cl, &lb);
    if (flip) {
        std::swap(nr, nl);
        std::swap(cr, cl);
        std::swap(rb, lb);
    }
    node->node1 = nr;
    node->child1 = (int16_t)cr;
    node->node2 = nl;
    node->child2 = (int16_t)cl;
    node->minx1 = (int16_t)rb.minx;
    node->maxx1 = (int16_t)rb.maxx;
    node->miny1 = (int16_t)rb.miny;
    node->maxy1 = (int16_t)rb.maxy;
    node->minx2 = (int16_t)lb.minx;
    node->maxx2 = (int16_t)lb.maxx;
    node->miny2 = (int16_t)lb.miny;
    node->maxy2 = (int16_t)lb.maxy;
    box->Add(rb);
    box->Add(lb);
    *child = 0;
    return node;
}

} // namespace

Bool BuildPreciseNodes() {
    Build b;
    ObjectsNeeded(ObjLineDef, ObjVertex, ObjSideDef, 0);
    b.vertexes.assign(Vertexes, Vertexes + NumVertexes);
    const int oldvertexes = NumVertexes;
    b.at.reserve((size_t)NumVertexes * 2);
    // Split points that fall on a Vertex of the level share its number; the level's own Vertices keep
    // theirs even when two stand at one point.
    for (int i = NumVertexes - 1; i >= 0; i--)
        b.at[Key(Vertexes[i].x, Vertexes[i].y)] = i;
    b.lines.resize(NumLineDefs);
    // Each LineDef's infinite line: its direction in lowest terms, pointing right or up, and where it meets
    // the axis across it.
    std::map<std::tuple<int, int, int64_t>, int> carriers;
    auto carrierOf = [&](const LineInfo &l) {
        int ux = l.dx, uy = l.dy;
        const int g = std::gcd(std::abs(ux), std::abs(uy));
        ux /= g;
        uy /= g;
        if (ux < 0 || (ux == 0 && uy < 0)) {
            ux = -ux;
            uy = -uy;
        }
        const int64_t c = (int64_t)uy * l.ax - (int64_t)ux * l.ay;
        return carriers.try_emplace({ux, uy, c}, (int)carriers.size()).first->second;
    };
    std::vector<int> list;
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef &ld = LineDefs[n];
        const Vertex &a = Vertexes[ld.start], &e = Vertexes[ld.end];
        LineInfo &l = b.lines[n];
        l = {a.x, a.y, e.x, e.y, e.x - a.x, e.y - a.y, 0, 0, 0, {-1, -1}, -1};
        for (int flip = 0; flip < 2; flip++) {
            const int sd = flip ? ld.sidedef2 : ld.sidedef1;
            if (sd >= 0 && sd < NumSideDefs)
                l.sector[flip] = SideDefs[sd].sector;
        }
        l.len = std::sqrt((double)l.dx * l.dx + (double)l.dy * l.dy);
        l.angle = ComputeAngle(l.dx, l.dy);
        l.backangle = ComputeAngle(-l.dx, -l.dy);
        // A LineDef without length has no side to draw or to divide by.
        if (l.len == 0) {
            l.carrier = -1;
            continue;
        }
        l.carrier = carrierOf(l);
        for (int flip = 0; flip < 2; flip++) {
            if ((flip ? ld.sidedef2 : ld.sidedef1) < 0)
                continue;
            list.push_back((int)b.pieces.size());
            b.pieces.push_back(
                {n, flip, 0.0, 1.0, ld.start, ld.end, (double)a.x, (double)a.y, (double)e.x, (double)e.y});
        }
    }
    b.stamp.assign(NumLineDefs, 0);
    b.carrierstamp.assign(carriers.size(), 0);
    b.segs = (int)b.pieces.size();
    if (list.empty())
        return FALSE;
    if (b.segs > MaxNumbered) {
        NodeBuildOverLimit = "it would need more than 32767 Segs.";
        return FALSE;
    }
    const int root = Divide(b, list);
    if (b.over) {
        NodeBuildOverLimit = b.over;
        return FALSE;
    }
    // The split points join the level's Vertices (the saver drops them again after writing).
    const int added = (int)b.vertexes.size() - oldvertexes;
    if (added > 0) {
        ObjectsNeeded(ObjVertex, 0);
        Vertexes = (VPtr)ResizeFarMemory(Vertexes, (uint32_t)b.vertexes.size() * sizeof(Vertex));
        std::copy(b.vertexes.begin() + oldvertexes, b.vertexes.end(), Vertexes + oldvertexes);
        NumVertexes = (int)b.vertexes.size();
    }
    ShowProgress(ObjVertex);
    int child;
    Box box;
    Nodes = Emit(b, root, &child, &box);
    return Nodes != nullptr;
}
