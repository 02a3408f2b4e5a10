// Staircases of a Sector strip and along a drawn path.
#include "stairs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "bytes.h"
#include "games.h"
#include "objects.h"
#include "swapmem.h"
#include "vor.h"

namespace {

// The functions below call this again after helpers such as GetCurObject, SectorAtIgnoring,
// FindFreeTag and DeleteObjects, so that all four arrays are at hand before they are read or
// written again, whatever the helper asked for.
void NeedAll() { ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0); }

// Answers -1 for a missing side as well as for a number out of range, so callers skip one-sided
// LineDefs with a plain test for a negative Sector.
int SideSector(int sd) { return sd >= 0 && sd < NumSideDefs ? SideDefs[sd].sector : -1; }

bool IsNoTexture(const char field[8]) { return field[0] == '-' && field[1] == '\0'; }

// Both arguments go through as long, so a format must use %ld for each of them; a format with one
// %ld just ignores b. Output is cut at 159 characters.
std::string Text(const char *fmt, long a, long b = 0) {
    char buf[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(buf, sizeof buf, fmt, a, b);
#pragma GCC diagnostic pop
    return buf;
}

// Only text is turned to lower case, so word must be given in lower case or it is never found.
bool Contains(const std::string &text, const char *word) {
    std::string lower = text;
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    return lower.find(word) != std::string::npos;
}

// Turns LineDef ld round: its ends and its sides change places, so each side stays where it is.
void FlipLineDef(int ld) {
    LineDef &l = LineDefs[ld];
    std::swap(l.start, l.end);
    std::swap(l.sidedef1, l.sidedef2);
}

// The square of the distance from (px, py) to the segment from a to b.
double SegmentDistance2(double px, double py, const Vertex &a, const Vertex &b) {
    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    // Clamping t keeps the nearest point on the segment: from (0, 0) to (10, 0) with the point
    // (13, 4), t is 1.3, becomes 1, and the result is 9 + 16 = 25. A segment without length takes
    // t = 0, the distance to a.
    double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    double x = a.x + t * dx - px, y = a.y + t * dy - py;
    return x * x + y * y;
}

// Coordinates are 64 bits wide because Cross multiplies differences of up to 65535; one such
// product is already about 4.3 billion, too much for a 32-bit int.
struct IPoint {
    int64_t x, y;
    bool operator==(const IPoint &o) const { return x == o.x && y == o.y; }
};

// Positive when c lies left of the direction from a to b (y pointing up), negative on the right, 0
// on the line. With a (0, 0), b (4, 0) and c (0, 3) it is 4 * 3 - 0 = 12.
int64_t Cross(const IPoint &a, const IPoint &b, const IPoint &c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
int Sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
bool OnSegment(const IPoint &a, const IPoint &b, const IPoint &p) {
    return Cross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}
// True when the closed segments ab and cd have any point in common.
bool SegmentsTouch(const IPoint &a, const IPoint &b, const IPoint &c, const IPoint &d) {
    // Strictly opposite signs on both segments mean a proper crossing. Any other contact,
    // collinear overlap included, puts an end of one segment on the other, which the four
    // OnSegment tests find.
    int d1 = Sign(Cross(c, d, a)), d2 = Sign(Cross(c, d, b)), d3 = Sign(Cross(a, b, c)), d4 = Sign(Cross(a, b, d));
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    return OnSegment(c, d, a) || OnSegment(c, d, b) || OnSegment(a, b, c) || OnSegment(a, b, d);
}
// True when p lies strictly inside the simple polygon (a point on its edges is not).
bool InsidePolygon(const std::vector<IPoint> &poly, const IPoint &p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const IPoint &a = poly[i], &b = poly[j];
        if (OnSegment(a, b, p))
            return false;
        // Even-odd count of the edges that cross the horizontal to the right of p. Testing one end
        // with > and the other with its opposite counts a corner at exactly p's height once and
        // skips horizontal edges. The comparison below turns round for a falling edge, because
        // multiplying by a negative height reverses the inequality.
        if ((a.y > p.y) != (b.y > p.y)) {
            // Where the edge crosses the horizontal through p, compared without division.
            int64_t lhs = (p.x - a.x) * (b.y - a.y), rhs = (b.x - a.x) * (p.y - a.y);
            if (b.y - a.y > 0 ? lhs < rhs : lhs > rhs)
                in = !in;
        }
    }
    return in;
}

} // namespace

// Takes the first type whose short name starts with W1 and contains "stair" and whose long name
// mentions 16 exactly when stepsize is 16 or more. If none agrees on the size, the first W1 stair
// type serves; -1 means the game has none at all.
int StairBuilderType(int stepsize) {
    const Game &g = CurrentGame();
    int fallback = -1;
    for (const GameTypeName &t : g.linedefs) {
        if (t.name.rfind("W1", 0) != 0 || !Contains(t.name, "stair"))
            continue;
        bool sixteen = Contains(t.longname, "16");
        if (sixteen == (stepsize >= 16))
            return t.type;
        if (fallback < 0)
            fallback = t.type;
    }
    return fallback;
}

// StairsAlongPath needs this because the points it asks about lie on the path's own LineDefs,
// which have no sides and so say nothing about the Sector there. Numbers out of range in skiplines
// are ignored.
int SectorAtIgnoring(int x, int y, const std::vector<int> &skiplines) {
    std::vector<char> skip((size_t)std::max(NumLineDefs, 0), 0);
    for (int l : skiplines)
        if (l >= 0 && l < NumLineDefs)
            skip[(size_t)l] = 1;
    return SectorAtPoint(x, y, &skip);
}

// Treats the Sectors as a graph joined by two-sided LineDefs, proves that it is a single chain,
// numbers the steps from one end and only then writes. Each refusal comes before the first change
// to the level, so a returned message means that nothing was altered; an empty string means
// success.
std::string StairsFromSectorStrip(const std::vector<int> &given, int xpos, int ypos, int rise, bool hidden) {
    NeedAll();
    std::vector<int> secs;
    for (int s : given)
        if (s >= 0 && s < NumSectors && std::find(secs.begin(), secs.end(), s) == secs.end())
            secs.push_back(s);
    if (secs.size() < 2)
        return "Stairs need a strip of two or more Sectors";
    rise = std::max(rise, 0);
    // Maps a Sector number to its place in secs, -1 for Sectors outside the strip. The sets in
    // next, ends and start all hold places in secs, not Sector numbers.
    std::vector<int> index((size_t)NumSectors, -1);
    for (size_t i = 0; i < secs.size(); i++)
        index[(size_t)secs[i]] = (int)i;
    size_t n = secs.size();
    // Sets rather than lists, so two steps that share several LineDefs still count as one
    // neighbour each.
    std::vector<std::set<int>> next(n);
    for (int l = 0; l < NumLineDefs; l++) {
        int a = SideSector(LineDefs[l].sidedef1), b = SideSector(LineDefs[l].sidedef2);
        if (a < 0 || b < 0 || a == b || index[(size_t)a] < 0 || index[(size_t)b] < 0)
            continue;
        next[(size_t)index[(size_t)a]].insert(index[(size_t)b]);
        next[(size_t)index[(size_t)b]].insert(index[(size_t)a]);
    }
    for (size_t i = 0; i < n; i++)
        if (next[i].size() > 2)
            return Text("The Sectors are not a strip: Sector #%ld touches three or more of them", secs[i]);
    std::vector<char> reached(n, 0);
    std::vector<int> queue = {0};
    reached[0] = 1;
    for (size_t q = 0; q < queue.size(); q++)
        for (int m : next[(size_t)queue[q]])
            if (!reached[(size_t)m]) {
                reached[(size_t)m] = 1;
                queue.push_back(m);
            }
    for (size_t i = 0; i < n; i++)
        if (!reached[i])
            return Text("The Sectors are not a strip: Sector #%ld shares no two-sided LineDef with the others",
                        secs[i]);
    // A connected graph of two or more Sectors with at most two neighbours each is either a chain
    // with exactly two ends or a ring with none. So once ends is not empty, ends[1] exists too.
    std::vector<int> ends;
    for (size_t i = 0; i < n; i++)
        if (next[i].size() == 1)
            ends.push_back((int)i);
    if (ends.empty())
        return "The Sectors are not a strip: they close a ring";

    // The end the point is in, else the end whose LineDefs pass nearest to it.
    int start = ends[0];
    int under = GetCurObject(ObjSector, xpos, ypos, xpos, ypos);
    NeedAll();
    if (under >= 0 && index[(size_t)under] == ends[1])
        start = ends[1];
    else if (under < 0 || index[(size_t)under] != ends[0]) {
        // Reached when the point is outside the strip or in one of its middle Sectors. Each end is
        // measured by the nearest LineDef that has a side in it; on a tie ends[0] stays the start.
        double best[2] = {INFINITY, INFINITY};
        for (int l = 0; l < NumLineDefs; l++)
            for (int sd : {LineDefs[l].sidedef1, LineDefs[l].sidedef2})
                for (int e = 0; e < 2; e++)
                    if (SideSector(sd) == secs[(size_t)ends[(size_t)e]])
                        best[e] = std::min(best[e], SegmentDistance2(xpos, ypos, Vertexes[LineDefs[l].start],
                                                                     Vertexes[LineDefs[l].end]));
        if (best[1] < best[0])
            start = ends[1];
    }
    std::vector<int> order = {secs[(size_t)start]};
    std::vector<int> step((size_t)NumSectors, -1); // the step number of each Sector of the strip
    step[(size_t)order[0]] = 0;
    // Walks the chain by always leaving through the neighbour it did not come from. The loop stops
    // once all n Sectors are in order, before it would look for a neighbour beyond the far end,
    // where to would stay -1.
    for (int cur = start, prev = -1; order.size() < n;) {
        int to = -1;
        for (int m : next[(size_t)cur])
            if (m != prev)
                to = m;
        prev = cur;
        cur = to;
        step[(size_t)secs[(size_t)cur]] = (int)order.size();
        order.push_back(secs[(size_t)cur]);
    }

    // The floors when done: in the editor for stairs, in the game once built for hidden stairs.
    int builder = rise < 12 ? 8 : 16;
    int type = -1, tag = 0;
    if (hidden && (type = StairBuilderType(builder)) < 0)
        return "This game has no walk-over stair-building LineDef type";
    long base = Sectors[order[0]].floorh;
    // Visible stairs leave the first step at its height; the game's builder raises that one too.
    // With base 0 and rise 10, visible floors are 0, 10, 20, while hidden ones use builder 8 and
    // end at 8, 16, 24. Kept as long so the ceiling test sees the true sum; what passes it fits
    // the 16-bit floor field.
    std::vector<long> floor(n);
    for (size_t k = 0; k < n; k++) {
        floor[k] = base + (long)(hidden ? (k + 1) * builder : k * rise);
        if (floor[k] > Sectors[order[k]].ceilh)
            return Text("Sector #%ld: the step would be above its ceiling (%ld)", order[k], floor[k]);
    }
    char flat[8];
    memcpy(flat, Sectors[order[0]].floort, 8);

    // Changes are only collected here and applied after the last possible refusal. A LineDef may
    // be in both flips and triggers.
    std::vector<int> flips, triggers, risers;
    if (hidden) {
        // The first step gets a new tag below, which would cut it off from LineDefs that act on it
        // through the old one. Tag 0 means no tag, so the search is then skipped.
        int oldtag = Sectors[order[0]].tag;
        for (int l = 0; l < NumLineDefs && oldtag != 0; l++)
            if (LineDefs[l].tag == oldtag)
                return Text("Sector #%ld already has tag %ld, which LineDefs use", order[0], oldtag);
        // The game's builder goes from a step to the Sector behind the first two-sided LineDef whose first
        // side is in the step and whose other Sector has the step's floor flat: only the next step may be
        // that Sector.
        for (int l = 0; l < NumLineDefs; l++) {
            int a = SideSector(LineDefs[l].sidedef1), b = SideSector(LineDefs[l].sidedef2);
            if (a < 0 || b < 0 || a == b)
                continue;
            // Two Sectors of the strip that share a LineDef are neighbours in the chain, so ka and
            // kb differ by exactly one. The LineDef is turned when its first side is in the higher
            // step, as with ka = 2 and kb = 1.
            int ka = step[(size_t)a], kb = step[(size_t)b];
            if (ka >= 0 && kb >= 0) {
                risers.push_back(l);
                if (ka > kb)
                    flips.push_back(l);
                continue;
            }
            // One side at most is in the strip here. With neither in it, inside becomes b, which
            // is not the first step, and ka is negative, so both tests below fail and the LineDef
            // is left alone.
            int inside = ka >= 0 ? a : b, outside = ka >= 0 ? b : a;
            if (ka >= 0 && memcmp(Sectors[outside].floort, flat, 8) == 0) {
                if (LineDefs[l].type != 0)
                    return Text("LineDef #%ld (type %ld) would lead the stairs out of the strip", l, LineDefs[l].type);
                flips.push_back(l);
            }
            if (inside == order[0] && LineDefs[l].type == 0)
                triggers.push_back(l);
        }
        if (triggers.empty())
            return Text("Sector #%ld has no two-sided LineDef without a type to walk onto it over", order[0]);
        tag = FindFreeTag();
        NeedAll();
    }

    for (int l : flips)
        FlipLineDef(l);
    // Hidden steps all lie level with the first and wear its flat until the game raises them; the
    // builder stops at a Sector with another flat.
    for (size_t k = 0; k < n; k++) {
        Sector &s = Sectors[order[k]];
        if (hidden) {
            s.floorh = (int16_t)base;
            memcpy(s.floort, flat, 8);
        } else
            s.floorh = (int16_t)floor[k];
    }
    if (hidden) {
        Sectors[order[0]].tag = (int16_t)tag;
        for (int l : triggers) {
            LineDefs[l].type = (int16_t)type;
            LineDefs[l].tag = (int16_t)tag;
        }
        // The builder only follows LineDefs flagged two-sided.
        for (int l : risers)
            LineDefs[l].flags = (int16_t)(LineDefs[l].flags | 4);
    }
    // Risers: every side of a step's LineDef that looks at a higher floor gets a lower texture.
    auto height = [&](int s) {
        // Uses the finished heights, so the risers of hidden stairs are textured although their
        // floors are still level now. Sectors outside the strip count with their present floor.
        return step[(size_t)s] >= 0 ? floor[(size_t)step[(size_t)s]] : (long)Sectors[s].floorh;
    };
    for (int l = 0; l < NumLineDefs; l++) {
        int a = SideSector(LineDefs[l].sidedef1), b = SideSector(LineDefs[l].sidedef2);
        if (a < 0 || b < 0 || (step[(size_t)a] < 0 && step[(size_t)b] < 0))
            continue;
        // The side in the lower Sector is the one that sees the riser. Equal floors give -1 and no
        // texture, and a texture already there is kept. This must run after the flips, which
        // exchange the sides.
        int lower = height(a) < height(b) ? LineDefs[l].sidedef1 : height(b) < height(a) ? LineDefs[l].sidedef2 : -1;
        if (lower >= 0 && IsNoTexture(SideDefs[lower].tex2))
            SetName8(SideDefs[lower].tex2, DefaultLowerTexture);
    }
    MadeChanges = TRUE;
    if (!flips.empty())
        MadeMapChanges = TRUE; // the node data refers to the LineDefs' directions
    return "";
}

// Checks that the LineDefs form one open chain, lays a band of the given width around it, cuts it
// into steps of equal length and tests the outline against itself and the level. Only then is the
// path replaced by new Sectors and LineDefs. All refusals come before the first change.
std::string StairsAlongPath(const std::vector<int> &given, int xpos, int ypos, int steps, int rise, int width,
                            bool hidden, int *firstline) {
    NeedAll();
    std::vector<int> path;
    for (int l : given)
        if (l >= 0 && l < NumLineDefs && std::find(path.begin(), path.end(), l) == path.end())
            path.push_back(l);
    if (path.empty())
        return "Select the LineDefs of a path for the stairs";
    std::map<int, std::vector<int>> at; // Vertex -> the path's LineDefs that end there
    for (int l : path) {
        const LineDef &ld = LineDefs[l];
        if (ld.sidedef1 >= 0 || ld.sidedef2 >= 0)
            return Text("LineDef #%ld has sides: draw the path with new LineDefs between marked Vertices", l);
        if (ld.start == ld.end)
            return Text("LineDef #%ld has no length", l);
        at[ld.start].push_back(l);
        at[ld.end].push_back(l);
    }
    int end = -1;
    for (const auto &[v, lines] : at) {
        if (lines.size() > 2)
            return Text("The LineDefs are not one open path: Vertex #%ld joins three or more of them", v);
        if (lines.size() == 1 && end < 0)
            end = v;
    }
    if (end < 0)
        return "The LineDefs are not one open path: they close a ring";
    // Follows the path by LineDef, not by Vertex, leaving each Vertex over the line it did not
    // arrive on, until a Vertex has no other.
    std::vector<int> chain = {end};
    for (int cur = end, prevline = -1;;) {
        int line = -1;
        for (int l : at[cur])
            if (l != prevline)
                line = l;
        if (line < 0)
            break;
        cur = LineDefs[line].start == cur ? LineDefs[line].end : LineDefs[line].start;
        chain.push_back(cur);
        prevline = line;
    }
    // A chain of p LineDefs has p + 1 Vertices. With three LineDefs of which one lies apart, the
    // walk may find only three Vertices instead of four.
    if (chain.size() != path.size() + 1)
        return "The LineDefs are not one open path: they are in pieces";
    // From the end nearest to the point.
    auto dist2 = [&](int v) {
        double dx = Vertexes[v].x - xpos, dy = Vertexes[v].y - ypos;
        return dx * dx + dy * dy;
    };
    if (dist2(chain.back()) < dist2(chain.front()))
        std::reverse(chain.begin(), chain.end());
    struct DPoint {
        double x, y;
    };
    // Vertices at the same place as the one before are dropped, so no segment has length 0 and the
    // divisions by len below are defined.
    std::vector<DPoint> pts;
    for (int v : chain) {
        DPoint p{(double)Vertexes[v].x, (double)Vertexes[v].y};
        if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y)
            pts.push_back(p);
    }
    if (pts.size() < 2)
        return "The path has no length";

    int sector = -1;
    for (size_t i = 0; i + 1 < pts.size(); i++) {
        int s = SectorAtIgnoring((int)std::lround((pts[i].x + pts[i + 1].x) / 2),
                                 (int)std::lround((pts[i].y + pts[i + 1].y) / 2), path);
        if (s < 0 || (sector >= 0 && s != sector))
            return "The path must lie inside one Sector";
        sector = s;
    }
    NeedAll();
    steps = std::max(steps, 1);
    rise = std::max(rise, 0);
    width = std::max(width, 8);
    size_t m = pts.size() - 1; // segments
    // Distance from the start to each point: for (0, 0), (64, 0), (64, 64) it holds 0, 64, 128.
    std::vector<double> along = {0};
    std::vector<DPoint> dir, normal; // unit direction and left normal of each segment
    for (size_t i = 0; i < m; i++) {
        double dx = pts[i + 1].x - pts[i].x, dy = pts[i + 1].y - pts[i].y, len = std::hypot(dx, dy);
        along.push_back(along.back() + len);
        dir.push_back({dx / len, dy / len});
        normal.push_back({-dy / len, dx / len});
    }
    // A dot product below -0.5 is a turn of more than 120 degrees. The limit also keeps corner()
    // from dividing by almost nothing: its point lies at most twice half away from the path.
    for (size_t i = 1; i < m; i++)
        if (dir[i - 1].x * dir[i].x + dir[i - 1].y * dir[i].y < -0.5)
            return Text("The path turns too sharply at (%ld, %ld)", std::lround(pts[i].x), std::lround(pts[i].y));
    double total = along.back(), depth = total / steps;
    if (depth < 8)
        return Text("The path is too short for %ld steps (%ld units)", steps, std::lround(total));
    double half = width / 2.0;
    // The point beside the path at distance along it, on the left (side 1) or the right (side -1); at a
    // corner, on the bisector, as far out as both neighbouring edges are.
    auto offset = [&](size_t seg, double s, int side) {
        DPoint n = normal[seg];
        double t = s - along[seg];
        DPoint p{pts[seg].x + dir[seg].x * t, pts[seg].y + dir[seg].y * t};
        return DPoint{p.x + side * n.x * half, p.y + side * n.y * half};
    };
    auto corner = [&](size_t i, int side) {
        DPoint a = normal[i - 1], b = normal[i];
        double bx = a.x + b.x, by = a.y + b.y, len = std::hypot(bx, by);
        bx /= len;
        by /= len;
        // Lengthens the bisector until it meets both offset edges. In a right-angled turn with
        // half 32 the divisor is about 0.707 and scale about 45.25, which is 32 units out from
        // each segment.
        double scale = half / (bx * a.x + by * a.y);
        return DPoint{pts[i].x + side * bx * scale, pts[i].y + side * by * scale};
    };
    auto boundary = [&](int k, int side) {
        // Edge k runs from 0, the front of the first step, to steps, the back of the last. The
        // last one takes total itself so rounding in k * depth cannot miss the path's end. An edge
        // that falls on a corner uses the bisector.
        double s = k == steps ? total : k * depth;
        size_t seg = 0;
        while (seg + 1 < m && along[seg + 1] <= s)
            seg++;
        if (seg > 0 && std::fabs(s - along[seg]) < 1e-6)
            return corner(seg, side);
        return offset(seg, s, side);
    };
    // Each step's two side chains, from its front edge to its back edge.
    std::vector<IPoint> verts;
    std::map<std::pair<int64_t, int64_t>, int> vertexat;
    bool outside = false;
    // Rounds to whole map units and gives equal points the same number, which is how neighbouring
    // steps come to share their Vertices. Points beyond 16-bit coordinates only set outside, which
    // is tested once all steps are laid out.
    auto vertex = [&](DPoint p) {
        IPoint q{std::lround(p.x), std::lround(p.y)};
        if (q.x < -32768 || q.x > 32767 || q.y < -32768 || q.y > 32767)
            outside = true;
        auto [it, added] = vertexat.emplace(std::pair{q.x, q.y}, (int)verts.size());
        if (added)
            verts.push_back(q);
        return it->second;
    };
    std::vector<std::vector<int>> left((size_t)steps), right((size_t)steps);
    for (int k = 0; k < steps; k++) {
        double s0 = k * depth, s1 = k + 1 == steps ? total : (k + 1) * depth;
        for (int side : {1, -1}) {
            std::vector<int> &c = side == 1 ? left[(size_t)k] : right[(size_t)k];
            auto add = [&](int v) {
                if (c.empty() || c.back() != v)
                    c.push_back(v);
            };
            add(vertex(boundary(k, side)));
            // Corners strictly within the step become extra points on both of its sides; those at
            // its edges already come from boundary().
            for (size_t i = 1; i < m; i++)
                if (along[i] > s0 + 1e-6 && along[i] < s1 - 1e-6)
                    add(vertex(corner(i, side)));
            add(vertex(boundary(k + 1, side)));
        }
    }
    if (outside)
        return "The stairs would leave the map";
    struct NewLine {
        int a, b, front, back; // Vertices; Sectors: -1 the surrounding one, else the step
    };
    std::vector<NewLine> lines;
    // This entry edge must stay first in lines, as the hidden stairs' trigger goes on entry 0
    // below. Each LineDef has its front on the right of its direction, so the outline runs
    // counter-clockwise: up the right side, back down the left.
    lines.push_back({left[0].front(), right[0].front(), -1, 0});
    for (int k = 0; k < steps; k++) {
        const std::vector<int> &r = right[(size_t)k], &l = left[(size_t)k];
        for (size_t i = 0; i + 1 < r.size(); i++)
            lines.push_back({r[i], r[i + 1], -1, k});
        for (size_t i = l.size() - 1; i > 0; i--)
            lines.push_back({l[i], l[i - 1], -1, k});
        if (k > 0)
            lines.push_back({l.front(), r.front(), k - 1, k});
    }
    lines.push_back({right.back().back(), left.back().back(), -1, steps - 1});

    // The shape must be as drawn: each step turns the right way round and no two of its LineDefs meet
    // except at a shared end, where they do not fold back onto each other.
    const char *twisted = "The path turns too sharply for steps that wide";
    for (int k = 0; k < steps; k++) {
        std::vector<IPoint> poly;
        for (int v : right[(size_t)k])
            poly.push_back(verts[(size_t)v]);
        for (size_t i = left[(size_t)k].size(); i-- > 0;)
            poly.push_back(verts[(size_t)left[(size_t)k][i]]);
        // Twice the signed area, positive for a counter-clockwise outline. A step that is 32 long
        // and 64 wide gives 4096; one folded over by a tight turn can come out zero or negative.
        int64_t area = 0;
        for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
            area += poly[j].x * poly[i].y - poly[i].x * poly[j].y;
        if (area <= 0)
            return twisted;
    }
    for (size_t i = 0; i < lines.size(); i++)
        for (size_t j = i + 1; j < lines.size(); j++) {
            const NewLine &p = lines[i], &q = lines[j];
            IPoint a = verts[(size_t)p.a], b = verts[(size_t)p.b], c = verts[(size_t)q.a], d = verts[(size_t)q.b];
            // LineDefs with a common Vertex always touch there, so SegmentsTouch cannot judge
            // them. They are refused only if both ends are common, or if they leave the shared
            // Vertex in the same direction and so overlap; a straight continuation has a negative
            // dot product and passes.
            int shared = p.a == q.a || p.a == q.b ? p.a : p.b == q.a || p.b == q.b ? p.b : -1;
            if (shared < 0) {
                if (SegmentsTouch(a, b, c, d))
                    return twisted;
                continue;
            }
            if ((p.a == q.a || p.a == q.b) && (p.b == q.a || p.b == q.b))
                return twisted;
            IPoint o = verts[(size_t)shared], u = shared == p.a ? b : a, w = shared == q.a ? d : c;
            if (Cross(o, u, w) == 0 && (u.x - o.x) * (w.x - o.x) + (u.y - o.y) * (w.y - o.y) > 0)
                return twisted;
        }

    // The level around: every corner in the Sector, no LineDef of the level touched, no Vertex enclosed.
    for (const IPoint &v : verts)
        if (SectorAtIgnoring((int)v.x, (int)v.y, path) != sector)
            return Text("The stairs do not fit in Sector #%ld", sector);
    NeedAll();
    std::vector<char> onpath((size_t)NumLineDefs, 0);
    for (int l : path)
        onpath[(size_t)l] = 1;
    for (int l = 0; l < NumLineDefs; l++) {
        if (onpath[(size_t)l])
            continue;
        IPoint c{Vertexes[LineDefs[l].start].x, Vertexes[LineDefs[l].start].y};
        IPoint d{Vertexes[LineDefs[l].end].x, Vertexes[LineDefs[l].end].y};
        for (const NewLine &nl : lines)
            if (SegmentsTouch(verts[(size_t)nl.a], verts[(size_t)nl.b], c, d))
                return Text("The stairs would cross LineDef #%ld", l);
        // A LineDef wholly inside a step crosses none of the new ones, so the touch test misses
        // it; its ends are therefore tested against each step's outline.
        for (int k = 0; k < steps; k++) {
            std::vector<IPoint> poly;
            for (int v : right[(size_t)k])
                poly.push_back(verts[(size_t)v]);
            for (size_t i = left[(size_t)k].size(); i-- > 0;)
                poly.push_back(verts[(size_t)left[(size_t)k][i]]);
            if (InsidePolygon(poly, c) || InsidePolygon(poly, d))
                return Text("The stairs would enclose LineDef #%ld", l);
        }
    }
    Sector base = Sectors[sector];
    int builder = rise < 12 ? 8 : 16;
    // Unlike a Sector strip, the first step here already stands one rise above the floor: four
    // steps of 8 from floor 0 end at 32.
    long top = base.floorh + (long)steps * (hidden ? builder : rise);
    if (top > base.ceilh)
        return Text("The top step would be above the ceiling (%ld)", top);
    int type = -1;
    if (hidden && (type = StairBuilderType(builder)) < 0)
        return "This game has no walk-over stair-building LineDef type";
    // Room is asked for before the path is deleted, so a lack of it leaves the drawing as it was.
    // The answer is then empty as well, with *firstline not written, so an empty string alone does
    // not prove that stairs were built.
    ObjectsToAdd need;
    need.vertexes = (int)verts.size();
    need.linedefs = (int)lines.size();
    need.sidedefs = 2 * need.linedefs;
    need.sectors = steps;
    if (!RoomForObjects(need))
        return "";

    // The path goes, with the Vertices that nothing else uses.
    std::set<int> pathverts(chain.begin(), chain.end());
    SelPtr list = nullptr;
    for (int l : path)
        SelectObject(&list, l);
    DeleteObjects(ObjLineDef, &list);
    NeedAll();
    // Vertices still used by the LineDefs that remain are taken off the list, so level geometry
    // that met the path keeps its ends.
    for (int l = 0; l < NumLineDefs; l++) {
        pathverts.erase(LineDefs[l].start);
        pathverts.erase(LineDefs[l].end);
    }
    for (int v : pathverts)
        SelectObject(&list, v);
    DeleteObjects(ObjVertex, &list);
    int tag = hidden ? FindFreeTag() : 0;

    // Read after the deletions, which lower the counts. New objects are taken to be added at the
    // end, so Vertex i of verts becomes firstv + i and step k becomes Sector firsts + k.
    int firstv = NumVertexes, firsts = NumSectors;
    if (firstline)
        *firstline = NumLineDefs;
    for (const IPoint &v : verts)
        InsertObject(ObjVertex, -2, (int)v.x, (int)v.y);
    for (int k = 0; k < steps; k++) {
        InsertObject(ObjSector, sector, 0, 0);
        ObjectsNeeded(ObjSector, 0);
        Sector &s = Sectors[NumSectors - 1];
        s.floorh = (int16_t)(hidden ? base.floorh : base.floorh + (k + 1) * rise);
        s.special = 0;
        s.tag = (int16_t)(hidden && k == 0 ? tag : 0);
    }
    // Each LineDef's first side is in the lower Sector, which sees the riser and carries the lower texture;
    // the outline's first sides face the surrounding Sector, so the game's builder never leaves the steps.
    for (size_t i = 0; i < lines.size(); i++) {
        const NewLine &nl = lines[i];
        InsertObject(ObjLineDef, -1, 0, 0);
        // Kept now because the SideDefs are added before the LineDef is filled in. The references
        // to array elements are taken only after the insertion and ObjectsNeeded, never held
        // across them.
        int ld = NumLineDefs - 1;
        for (int side = 0; side < 2; side++) {
            InsertObject(ObjSideDef, -1, 0, 0);
            ObjectsNeeded(ObjSideDef, 0);
            SideDef &sd = SideDefs[NumSideDefs - 1];
            int s = side == 0 ? nl.front : nl.back;
            sd.sector = (int16_t)(s < 0 ? sector : firsts + s);
            SetName8(sd.tex1, "-");
            SetName8(sd.tex2, side == 0 ? DefaultLowerTexture : "-");
            SetName8(sd.tex3, "-");
        }
        ObjectsNeeded(ObjLineDef, 0);
        LineDef &l = LineDefs[ld];
        l.start = (int16_t)(firstv + nl.a);
        l.end = (int16_t)(firstv + nl.b);
        l.flags = 4; // two-sided
        l.sidedef1 = (int16_t)(NumSideDefs - 2);
        l.sidedef2 = (int16_t)(NumSideDefs - 1);
        if (hidden && i == 0) {
            l.type = (int16_t)type;
            l.tag = (int16_t)tag;
        }
    }
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
    return "";
}
