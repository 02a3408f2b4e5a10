// Node builder: partition line choice, Seg splitting, SSectors, Nodes and the progress display.
#include "nodes.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "gfx.h"
#include "main.h"
#include "memory.h"
#include "mouse.h"

int NumSegs = 0;
SEPtr Segs = nullptr, LastSeg = nullptr;
int NumSSectors = 0;
SSPtr SSectors = nullptr, LastSSector = nullptr;
int NumNodes = 0;
NPtr Nodes = nullptr;
int SavedNumVertexes = 0;
int NodeLinesRechosen = 0;
Bool PlainNodeSearch = FALSE;

namespace {

// The line chosen by the previous search.
SEPtr lastnodeline = nullptr;

// The search works on a packed copy of the list's end points, so its inner loop reads contiguous memory
// and never follows the links. Reused from search to search.
struct SegPoints {
    int x1, y1, x2, y2;
};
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

// The crossing point of two lines given by start and 16-bit direction each; the four end points of the two
// Segs decide whether the point is usable. Every product is exact in double precision (below 2^53), so
// the only rounding is the final division.
Bool Intersect(int *x, int *y, int x1, int y1, int dx1, int dy1, int x2, int y2, int dx2, int dy2) {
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
    SEPtr piece = NewSeg(v, seg->end, seg->angle, seg->linedef, seg->flip,
                         (uint16_t)(seg->dist + ComputeDist(x - sx, y - sy)));
    seg->end = (int16_t)v;
    ShowProgress(ObjVertex);
    return piece;
}

void FreeSegList(SEPtr list) {
    while (list) {
        SEPtr next = list->next;
        FreeMemory(list);
        list = next;
    }
}

void FreeNodeTree(NPtr node) {
    if (!node)
        return;
    FreeNodeTree(node->node1);
    FreeNodeTree(node->node2);
    FreeMemory(node);
}

} // namespace

SEPtr NewSeg(int start, int end, unsigned angle, int linedef, int flip, unsigned dist) {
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

void StartNodeBuild() {
    ForgetSegs();
    lastnodeline = nullptr;
    NodeLinesRechosen = 0;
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
    return Intersect(x, y, a.x, a.y, Diff16(b.x, a.x), Diff16(b.y, a.y), c.x, c.y, Diff16(d.x, c.x),
                     Diff16(d.y, c.y));
}

SEPtr FindNodeLine(SEPtr seglist) {
    Points.clear();
    Order.clear();
    for (SEPtr s = seglist; s; s = s->next) {
        const Vertex &a = Vertexes[s->start], &b = Vertexes[s->end];
        Points.push_back({a.x, a.y, b.x, b.y});
        Order.push_back(s);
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

    // The cost of candidate i, or Rejected when it is abandoned against limit or leaves one side empty. (With
    // a negative factor a cost may be below 0.)
    constexpr int Rejected = INT_MIN;
    auto cost = [&](int i, int limit, bool prune) {
        const int px = pts[i].x1, py = pts[i].y1;
        const int pdx = Diff16(pts[i].x2, px), pdy = Diff16(pts[i].y2, py);
        // A diagonal line pays for one cut it does not make: the penalty adds to the cost, not to the Segs.
        const int diagonal = (pdx != 0 && pdy != 0) ? 1 : 0;
        int splits = diagonal;
        if (prune && half + factor * splits >= limit)
            return Rejected;
        int right = 0, left = 0;
        for (int j = 0; j < n; j++) {
            if (j == i) {
                right++;
                continue;
            }
            const SegPoints &q = pts[j];
            int s = SideOf(px, py, pdx, pdy, q.x1, q.y1);
            int e = SideOf(px, py, pdx, pdy, q.x2, q.y2);
            int ix, iy;
            if (s != 0 && e != 0 && s != e &&
                Intersect(&ix, &iy, px, py, pdx, pdy, q.x1, q.y1, Diff16(q.x2, q.x1), Diff16(q.y2, q.y1))) {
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

    int bestcost = 32767;
    int best = -1, previous = -1;
    for (int i = 0; i < n; i++) {
        // The previous search's line, chosen again, would cut nothing new; the next best is taken.
        if (Order[i] == lastnodeline) {
            previous = i;
            continue;
        }
        int c = cost(i, bestcost, bounded);
        if (c != Rejected && c < bestcost) {
            bestcost = c;
            best = i;
            // Nothing can cost less than half the list without a cut.
            if (bounded && bestcost <= half)
                break;
        }
    }
    if (previous >= 0) {
        // Counted only: whether the plain search would have taken the previous line again.
        int c = cost(previous, 32767, false);
        if (c != Rejected && c < 32767 && (c < bestcost || (c == bestcost && previous < best)))
            NodeLinesRechosen++;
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

int CreateSSector(SEPtr seglist) {
    SSPtr ss = (SSPtr)GetMemory(sizeof(SSector));
    ss->next = nullptr;
    ss->first = (int16_t)NumSegs;
    if (LastSSector)
        LastSSector->next = ss;
    else
        SSectors = ss;
    LastSSector = ss;
    NumSSectors++;
    int first = NumSegs;
    for (SEPtr s = seglist; s; s = s->next) {
        if (LastSeg)
            LastSeg->next = s;
        else
            Segs = s;
        LastSeg = s;
        NumSegs++;
    }
    ss->num = (int16_t)(NumSegs - first);
    ShowProgress(ObjSSector);
    return NumSSectors - 1;
}

Bool CreateNodes(NPtr *node_r, int *ssector_r, SEPtr seglist) {
    SEPtr nodeline = FindNodeLine(seglist);
    if (!nodeline) {
        *node_r = nullptr;
        *ssector_r = CreateSSector(seglist) + 0x8000;
        return FALSE;
    }
    NPtr node = (NPtr)GetMemory(sizeof(Node));
    *node = Node{};
    const int px = Vertexes[nodeline->start].x, py = Vertexes[nodeline->start].y;
    const int pdx = Diff16(Vertexes[nodeline->end].x, px), pdy = Diff16(Vertexes[nodeline->end].y, py);
    node->x = (int16_t)px;
    node->y = (int16_t)py;
    node->dx = (int16_t)pdx;
    node->dy = (int16_t)pdy;

    SEPtr rights = nullptr, rightend = nullptr, lefts = nullptr, leftend = nullptr;
    SEPtr s = seglist;
    while (s) {
        SEPtr next = s->next;
        // Vertexes may move at every cut (and at any allocation), so the points are read afresh per Seg.
        const Vertex &a = Vertexes[s->start], &b = Vertexes[s->end];
        int sdx = Diff16(b.x, a.x), sdy = Diff16(b.y, a.y);
        int ss = SideOf(px, py, pdx, pdy, a.x, a.y);
        int se = SideOf(px, py, pdx, pdy, b.x, b.y);
        int ix, iy;
        if (GoesRight(ss, se, sdx, sdy, pdx, pdy)) {
            StoreInSegList(s, &rights, &rightend);
            if (se < 0 && ComputeIntersection(&ix, &iy, nodeline, s))
                StoreInSegList(CutSeg(s, ix, iy), &lefts, &leftend);
        } else {
            StoreInSegList(s, &lefts, &leftend);
            if (se > 0 && ComputeIntersection(&ix, &iy, nodeline, s))
                StoreInSegList(CutSeg(s, ix, iy), &rights, &rightend);
        }
        s = next;
    }
    if (!rights || !lefts)
        ProgError("could not split the Segs list (this is a BUG!)");

    int minx, maxx, miny, maxy, child;
    ComputeBoundingBox(rights, &minx, &maxx, &miny, &maxy);
    node->minx1 = (int16_t)minx;
    node->maxx1 = (int16_t)maxx;
    node->miny1 = (int16_t)miny;
    node->maxy1 = (int16_t)maxy;
    CreateNodes(&node->node1, &child, rights);
    node->child1 = (int16_t)child;
    ComputeBoundingBox(lefts, &minx, &maxx, &miny, &maxy);
    node->minx2 = (int16_t)minx;
    node->maxx2 = (int16_t)maxx;
    node->miny2 = (int16_t)miny;
    node->maxy2 = (int16_t)maxy;
    CreateNodes(&node->node2, &child, lefts);
    node->child2 = (int16_t)child;

    *node_r = node;
    *ssector_r = 0;
    return TRUE;
}

void ShowProgress(int objtype) {
    if (objtype == ObjSideDef)
        SavedNumVertexes = NumVertexes;
    if (GfxMode == 0 || (objtype != ObjVertex && objtype != ObjSideDef && objtype != ObjSSector))
        return;
    if (UseMouse)
        HideMousePointer();
    switch (objtype) {
    case ObjVertex:
        DrawScreenBox3D(0, 0, 203, 22);
        DrawScreenText(10, 8, "Number of Vertices: %d", NumVertexes);
        break;
    case ObjSideDef:
        DrawScreenBox3D(0, 30, 203, 52);
        DrawScreenText(10, 38, "Number of SideDefs: %d", NumSideDefs);
        break;
    case ObjSSector: {
        DrawScreenBox3D(0, 60, 203, 92);
        DrawScreenText(10, 68, "Number of Segs:     %d", NumSegs);
        DrawScreenText(10, 78, "Number of SSectors: %d", NumSSectors);
        // One Seg per SideDef plus one per split point: the final count, estimated.
        int expected = NumSideDefs + NumVertexes - SavedNumVertexes;
        DrawScreenMeter(225, 28, ScrMaxX - 10, 48, expected > 0 ? (float)NumSegs / (float)expected : 0.0f);
        break;
    }
    }
    if (UseMouse)
        ShowMousePointer();
}

void ForgetSegs() {
    FreeSegList(Segs);
    Segs = LastSeg = nullptr;
    NumSegs = 0;
    while (SSectors) {
        SSPtr next = SSectors->next;
        FreeMemory(SSectors);
        SSectors = next;
    }
    LastSSector = nullptr;
    NumSSectors = 0;
    FreeNodeTree(Nodes);
    Nodes = nullptr;
    NumNodes = 0;
}

void ResetNodes() {
    ForgetSegs();
    lastnodeline = nullptr;
    SavedNumVertexes = 0;
    NodeLinesRechosen = 0;
    Points.clear();
    Points.shrink_to_fit();
    Order.clear();
    Order.shrink_to_fit();
}
