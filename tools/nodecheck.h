// An independent check of a level's node data, sharing no code with the node builder or the WAD module: it
// reads the file itself and checks that every Seg lies on its LineDef, that the SSectors cover every side
// once, that each Node's boxes hold its children, and that sample points inside each Sector, located through
// the tree the way the game engine locates them, land in an SSector of that Sector.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nodecheck {

struct Vtx {
    int x, y;
};
struct Line {
    int v1, v2, flags, type, tag, side1, side2;
};
struct SegRec {
    int v1, v2, angle, line, flip, dist;
};
struct SubRec {
    int num, first;
};
struct NodeRec {
    int x, y, dx, dy;
    int box[2][4]; // [right, left][top, bottom, left, right] as stored
    int child[2];  // right, left
};

struct LevelData {
    std::string name;
    std::vector<Vtx> vertexes;
    std::vector<Line> lines;
    std::vector<int> sidesector; // the Sector of each SideDef
    int numsectors = 0;
    std::vector<SegRec> segs;
    std::vector<SubRec> subs;
    std::vector<NodeRec> nodes;
};

inline int S16(const uint8_t *p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }
inline int U16(const uint8_t *p) { return p[0] | (p[1] << 8); }
inline int32_t S32(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

inline bool IsMarker(const std::string &n) {
    return (n.size() == 4 && n[0] == 'E' && isdigit((unsigned char)n[1]) && n[2] == 'M' &&
            isdigit((unsigned char)n[3])) ||
           (n.size() == 5 && n.compare(0, 3, "MAP") == 0 && isdigit((unsigned char)n[3]) &&
            isdigit((unsigned char)n[4]));
}

// Every level of the WAD file at path; false with *err set when the file cannot be read as a WAD.
inline bool ReadLevels(const std::string &path, std::vector<LevelData> *out, std::string *err) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        *err = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> file;
    uint8_t buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        file.insert(file.end(), buf, buf + got);
    fclose(f);
    if (file.size() < 12 || (memcmp(file.data(), "IWAD", 4) != 0 && memcmp(file.data(), "PWAD", 4) != 0)) {
        *err = path + " is not a WAD file";
        return false;
    }
    int32_t count = S32(&file[4]), dir = S32(&file[8]);
    if (count < 0 || dir < 0 || (uint64_t)dir + 16ull * (uint64_t)count > file.size()) {
        *err = path + " has a directory outside the file";
        return false;
    }
    struct Entry {
        std::string name;
        int32_t start, size;
    };
    std::vector<Entry> entries;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *e = &file[dir + 16 * i];
        char name[9] = {0};
        memcpy(name, e + 8, 8);
        Entry en{name, S32(e), S32(e + 4)};
        if (en.size < 0 || en.start < 0 || (uint64_t)en.start + (uint64_t)en.size > file.size()) {
            *err = path + ": entry " + en.name + " lies outside the file";
            return false;
        }
        entries.push_back(en);
    }
    for (size_t i = 0; i < entries.size(); i++) {
        if (!IsMarker(entries[i].name))
            continue;
        LevelData lv;
        lv.name = entries[i].name;
        for (size_t j = i + 1; j < entries.size() && !IsMarker(entries[j].name); j++) {
            const Entry &e = entries[j];
            const uint8_t *p = file.data() + e.start;
            if (e.name == "VERTEXES")
                for (int32_t k = 0; k + 4 <= e.size; k += 4)
                    lv.vertexes.push_back({S16(p + k), S16(p + k + 2)});
            else if (e.name == "LINEDEFS")
                for (int32_t k = 0; k + 14 <= e.size; k += 14)
                    lv.lines.push_back({U16(p + k), U16(p + k + 2), S16(p + k + 4), S16(p + k + 6), S16(p + k + 8),
                                        S16(p + k + 10), S16(p + k + 12)});
            else if (e.name == "SIDEDEFS")
                for (int32_t k = 0; k + 30 <= e.size; k += 30)
                    lv.sidesector.push_back(S16(p + k + 28));
            else if (e.name == "SECTORS")
                lv.numsectors = e.size / 26;
            else if (e.name == "SEGS")
                for (int32_t k = 0; k + 12 <= e.size; k += 12)
                    lv.segs.push_back(
                        {U16(p + k), U16(p + k + 2), U16(p + k + 4), U16(p + k + 6), S16(p + k + 8), U16(p + k + 10)});
            else if (e.name == "SSECTORS")
                for (int32_t k = 0; k + 4 <= e.size; k += 4)
                    lv.subs.push_back({U16(p + k), U16(p + k + 2)});
            else if (e.name == "NODES")
                for (int32_t k = 0; k + 28 <= e.size; k += 28) {
                    NodeRec n;
                    n.x = S16(p + k);
                    n.y = S16(p + k + 2);
                    n.dx = S16(p + k + 4);
                    n.dy = S16(p + k + 6);
                    for (int b = 0; b < 2; b++)
                        for (int c = 0; c < 4; c++)
                            n.box[b][c] = S16(p + k + 8 + 8 * b + 2 * c);
                    n.child[0] = U16(p + k + 24);
                    n.child[1] = U16(p + k + 26);
                    lv.nodes.push_back(n);
                }
        }
        out->push_back(std::move(lv));
    }
    return true;
}

struct Report {
    int faults = 0;
    std::vector<std::string> messages; // the first few faults
    long points = 0, landed = 0;       // sample points located, and those that landed in their Sector
    double Share() const { return points ? (double)landed / (double)points : 1.0; }
};

inline void Fault(Report *r, const std::string &msg) {
    if (r->messages.size() < 12)
        r->messages.push_back(msg);
    r->faults++;
}

// The Sector an SSector belongs to for the engine: that of the side of its first Seg; -1 when undefined.
inline int SubSector(const LevelData &lv, int sub) {
    const SubRec &s = lv.subs[sub];
    if (s.num <= 0 || s.first < 0 || s.first >= (int)lv.segs.size())
        return -1;
    const SegRec &g = lv.segs[s.first];
    if (g.line < 0 || g.line >= (int)lv.lines.size())
        return -1;
    int side = g.flip ? lv.lines[g.line].side2 : lv.lines[g.line].side1;
    if (side < 0 || side >= (int)lv.sidesector.size())
        return -1;
    return lv.sidesector[side];
}

// The engine's side test in 16.16 fixed point: 0 for the right (front) side, 1 for the left.
inline int PointOnSide(int64_t x, int64_t y, const NodeRec &n) {
    int64_t nx = (int64_t)n.x * 65536, ny = (int64_t)n.y * 65536;
    if (n.dx == 0)
        return x <= nx ? n.dy > 0 : n.dy < 0;
    if (n.dy == 0)
        return y <= ny ? n.dx < 0 : n.dx > 0;
    int64_t dx = x - nx, dy = y - ny;
    int64_t left = ((int64_t)n.dy * dx) >> 16;
    int64_t right = (dy * (int64_t)n.dx) >> 16;
    return right < left ? 0 : 1;
}

// The SSector holding the fixed-point point, walking from the root (the last Node), or -1.
inline int Locate(const LevelData &lv, int64_t x, int64_t y) {
    if (lv.nodes.empty())
        return lv.subs.empty() ? -1 : 0;
    int n = (int)lv.nodes.size() - 1;
    for (int steps = 0; steps <= (int)lv.nodes.size(); steps++) {
        int c = lv.nodes[n].child[PointOnSide(x, y, lv.nodes[n])];
        if (c & 0x8000) {
            c &= 0x7fff;
            return c < (int)lv.subs.size() ? c : -1;
        }
        if (c >= (int)lv.nodes.size())
            return -1;
        n = c;
    }
    return -1;
}

inline double DistToSegment(double px, double py, const Vtx &a, const Vtx &b) {
    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

inline Report Check(const LevelData &lv) {
    Report r;
    char msg[200];
    const int nv = (int)lv.vertexes.size(), nl = (int)lv.lines.size(), ns = (int)lv.segs.size();
    auto sideSector = [&](int line, int flip) {
        int sd = flip ? lv.lines[line].side2 : lv.lines[line].side1;
        return sd >= 0 && sd < (int)lv.sidesector.size() ? lv.sidesector[sd] : -1;
    };

    // Segs on their LineDefs, running the LineDef's way for the first side and against it for the second.
    std::vector<std::vector<std::pair<double, double>>> pieces(2 * (size_t)nl);
    for (int i = 0; i < ns; i++) {
        const SegRec &g = lv.segs[i];
        if (g.v1 >= nv || g.v2 >= nv || g.line >= nl || (g.flip != 0 && g.flip != 1)) {
            snprintf(msg, sizeof msg, "Seg %d names a Vertex, LineDef or side that does not exist", i);
            Fault(&r, msg);
            continue;
        }
        const Line &l = lv.lines[g.line];
        if (l.v1 >= nv || l.v2 >= nv) {
            snprintf(msg, sizeof msg, "LineDef %d names a Vertex that does not exist", g.line);
            Fault(&r, msg);
            continue;
        }
        if ((g.flip ? l.side2 : l.side1) < 0) {
            snprintf(msg, sizeof msg, "Seg %d lies on side %d of LineDef %d, which has no SideDef", i, g.flip, g.line);
            Fault(&r, msg);
        }
        const Vtx &a = lv.vertexes[l.v1], &b = lv.vertexes[l.v2];
        const Vtx &sa = lv.vertexes[g.flip ? l.v2 : l.v1];
        double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        if (len == 0)
            continue;
        // Split points are whole units, truncated towards zero, and a piece cut again is cut along its own
        // slightly moved line: a Seg end may stand a few units off its LineDef.
        double t[2];
        int k = 0;
        for (int v : {g.v1, g.v2}) {
            const Vtx &p = lv.vertexes[v];
            double off = std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
            double along = ((p.x - sa.x) * (g.flip ? -dx : dx) + (p.y - sa.y) * (g.flip ? -dy : dy)) / len;
            if (off > 3.0 || along < -3.0 || along > len + 3.0) {
                snprintf(msg, sizeof msg, "Seg %d: Vertex %d (%d, %d) is not on LineDef %d", i, v, p.x, p.y, g.line);
                Fault(&r, msg);
            }
            t[k++] = along;
        }
        const Vtx &p1 = lv.vertexes[g.v1], &p2 = lv.vertexes[g.v2];
        if (p1.x == p2.x && p1.y == p2.y) {
            snprintf(msg, sizeof msg, "Seg %d on LineDef %d has no length", i, g.line);
            Fault(&r, msg);
        } else if (t[1] <= t[0]) {
            snprintf(msg, sizeof msg, "Seg %d runs against side %d of LineDef %d", i, g.flip, g.line);
            Fault(&r, msg);
        }
        if (std::fabs(g.dist - t[0]) > 3.0) {
            snprintf(msg, sizeof msg, "Seg %d: dist %d, but it starts %.1f from its side's start", i, g.dist, t[0]);
            Fault(&r, msg);
        }
        pieces[2 * (size_t)g.line + g.flip].push_back({t[0], t[1]});
    }

    // Every side with a SideDef covered once, end to end, with neither gap nor overlap.
    for (int n = 0; n < nl; n++) {
        const Line &l = lv.lines[n];
        if (l.v1 >= nv || l.v2 >= nv)
            continue;
        double dx = lv.vertexes[l.v2].x - lv.vertexes[l.v1].x, dy = lv.vertexes[l.v2].y - lv.vertexes[l.v1].y;
        double len = std::sqrt(dx * dx + dy * dy);
        for (int flip = 0; flip < 2; flip++) {
            auto &p = pieces[2 * (size_t)n + flip];
            bool has = (flip ? l.side2 : l.side1) >= 0;
            if (!has || len == 0)
                continue;
            std::sort(p.begin(), p.end());
            double at = 0;
            bool ok = !p.empty();
            for (auto &q : p) {
                if (std::fabs(q.first - at) > 1.5)
                    ok = false;
                at = q.second;
            }
            if (!ok || std::fabs(at - len) > 1.5) {
                snprintf(msg, sizeof msg, "side %d of LineDef %d is not covered once by its Segs (%zu Segs)", flip, n,
                         p.size());
                Fault(&r, msg);
            }
        }
    }

    // SSectors: consecutive runs of Segs that together hold every Seg once.
    int next = 0;
    for (size_t i = 0; i < lv.subs.size(); i++) {
        if (lv.subs[i].first != next || lv.subs[i].num <= 0) {
            snprintf(msg, sizeof msg, "SSector %zu holds Segs %d..%d, expected to start at %d", i, lv.subs[i].first,
                     lv.subs[i].first + lv.subs[i].num - 1, next);
            Fault(&r, msg);
        }
        next = lv.subs[i].first + lv.subs[i].num;
    }
    if (next != ns) {
        snprintf(msg, sizeof msg, "the SSectors hold %d Segs of %d", next, ns);
        Fault(&r, msg);
    }

    // The tree: each Node and SSector reached once from the root, each box holding what lies under it.
    const int nn = (int)lv.nodes.size();
    std::vector<int> nodeSeen(nn, 0), subSeen(lv.subs.size(), 0);
    struct Box {
        int minx = 32767, maxx = -32768, miny = 32767, maxy = -32768;
        void Add(int x, int y) {
            minx = std::min(minx, x);
            maxx = std::max(maxx, x);
            miny = std::min(miny, y);
            maxy = std::max(maxy, y);
        }
        void Add(const Box &b) {
            if (b.minx <= b.maxx) {
                Add(b.minx, b.miny);
                Add(b.maxx, b.maxy);
            }
        }
    };
    std::vector<Box> nodeBox(nn);
    std::vector<int> depthOf(nn, 0);
    // Children before parents: walk the tree iteratively in post-order from the root.
    if (nn > 0) {
        std::vector<std::pair<int, int>> stack{{nn - 1, 0}};
        nodeSeen[nn - 1] = 1;
        while (!stack.empty()) {
            auto &[n, stage] = stack.back();
            if (stage < 2) {
                int c = lv.nodes[n].child[stage++];
                if (!(c & 0x8000)) {
                    if (c >= nn || nodeSeen[c]++) {
                        snprintf(msg, sizeof msg, "Node %d names Node %d, which is missing or reached twice", n, c);
                        Fault(&r, msg);
                        continue;
                    }
                    stack.push_back({c, 0});
                }
                continue;
            }
            const NodeRec &nd = lv.nodes[n];
            for (int side = 0; side < 2; side++) {
                Box inside;
                int c = nd.child[side];
                if (c & 0x8000) {
                    int s = c & 0x7fff;
                    if (s >= (int)lv.subs.size() || subSeen[s]++) {
                        snprintf(msg, sizeof msg, "Node %d names SSector %d, which is missing or reached twice", n, s);
                        Fault(&r, msg);
                        continue;
                    }
                    for (int g = lv.subs[s].first; g < lv.subs[s].first + lv.subs[s].num && g < ns; g++)
                        for (int v : {lv.segs[g].v1, lv.segs[g].v2})
                            if (v < nv)
                                inside.Add(lv.vertexes[v].x, lv.vertexes[v].y);
                } else if (c < nn) {
                    inside = nodeBox[c];
                }
                const int *b = nd.box[side]; // top, bottom, left, right
                if (inside.minx <= inside.maxx &&
                    (inside.maxy > b[0] || inside.miny < b[1] || inside.minx < b[2] || inside.maxx > b[3])) {
                    snprintf(msg, sizeof msg, "Node %d: the %s box does not hold its child", n,
                             side ? "left" : "right");
                    Fault(&r, msg);
                }
                nodeBox[n].Add(inside);
            }
            stack.pop_back();
        }
    }
    for (int i = 0; i < nn; i++)
        if (!nodeSeen[i]) {
            snprintf(msg, sizeof msg, "Node %d is not in the tree", i);
            Fault(&r, msg);
            break;
        }
    for (size_t i = 0; i < lv.subs.size(); i++)
        if (!subSeen[i] && !(nn == 0 && i == 0)) {
            snprintf(msg, sizeof msg, "SSector %zu is not in the tree", i);
            Fault(&r, msg);
            break;
        }

    // Sample points: a grid over each Sector's box, kept where an even-odd count of the Sector's boundary
    // (LineDefs with that Sector on exactly one side) says inside and at least two units from that boundary.
    std::vector<std::vector<int>> boundary(lv.numsectors);
    for (int n = 0; n < nl; n++) {
        const Line &l = lv.lines[n];
        if (l.v1 >= nv || l.v2 >= nv)
            continue;
        int s1 = sideSector(n, 0), s2 = sideSector(n, 1);
        if (s1 == s2)
            continue;
        for (int s : {s1, s2})
            if (s >= 0 && s < lv.numsectors)
                boundary[s].push_back(n);
    }
    for (int s = 0; s < lv.numsectors; s++) {
        if (boundary[s].empty())
            continue;
        Box box;
        for (int n : boundary[s]) {
            box.Add(lv.vertexes[lv.lines[n].v1].x, lv.vertexes[lv.lines[n].v1].y);
            box.Add(lv.vertexes[lv.lines[n].v2].x, lv.vertexes[lv.lines[n].v2].y);
        }
        const int grid = 12;
        for (int gy = 0; gy < grid; gy++)
            for (int gx = 0; gx < grid; gx++) {
                double px = box.minx + (box.maxx - box.minx) * (gx + 0.5) / grid + 0.25;
                double py = box.miny + (box.maxy - box.miny) * (gy + 0.5) / grid + 0.25;
                bool in = false, nearLine = false;
                for (int n : boundary[s]) {
                    const Vtx &a = lv.vertexes[lv.lines[n].v1], &b = lv.vertexes[lv.lines[n].v2];
                    if ((a.y > py) != (b.y > py) && px < a.x + (b.x - a.x) * (py - a.y) / (double)(b.y - a.y))
                        in = !in;
                    if (DistToSegment(px, py, a, b) < 2.0)
                        nearLine = true;
                }
                if (!in || nearLine)
                    continue;
                r.points++;
                int sub = Locate(lv, (int64_t)std::floor(px * 65536.0), (int64_t)std::floor(py * 65536.0));
                if (sub >= 0 && SubSector(lv, sub) == s)
                    r.landed++;
            }
    }
    return r;
}

// The depth of the tree: Nodes on the longest path from the root to an SSector.
inline int TreeDepth(const LevelData &lv) {
    const int nn = (int)lv.nodes.size();
    if (nn == 0)
        return 0;
    std::vector<int> depth(nn, -1);
    int best = 0;
    std::vector<std::pair<int, int>> stack{{nn - 1, 1}};
    int guard = 0;
    while (!stack.empty() && guard++ < 4 * nn + 4) {
        auto [n, d] = stack.back();
        stack.pop_back();
        best = std::max(best, d);
        for (int c : lv.nodes[n].child)
            if (!(c & 0x8000) && c < nn)
                stack.push_back({c, d + 1});
    }
    return best;
}

// The engine's view of the walls: sample points 4 units in front of every side longer than 24 units (12
// units from each end, and every 32 units between), each located through the tree as the engine locates
// it. A point lands right when its SSector belongs to the Sector that side faces. Adds to *points and
// *landed.
inline void WallSideCheck(const LevelData &lv, long *points, long *landed) {
    const int nv = (int)lv.vertexes.size();
    for (const Line &l : lv.lines) {
        if (l.v1 >= nv || l.v2 >= nv)
            continue;
        const Vtx &a = lv.vertexes[l.v1], &b = lv.vertexes[l.v2];
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        if (len <= 24)
            continue;
        for (int flip = 0; flip < 2; flip++) {
            const int sd = flip ? l.side2 : l.side1;
            if (sd < 0 || sd >= (int)lv.sidesector.size())
                continue;
            // The first side faces right of the LineDef's direction, the second left.
            const double nx = (flip ? -dy : dy) / len, ny = (flip ? dx : -dx) / len;
            std::vector<double> at{12.0};
            for (double u = 44.0; u < len - 12.0; u += 32.0)
                at.push_back(u);
            at.push_back(len - 12.0);
            for (double u : at) {
                const double px = a.x + dx * u / len + 4.0 * nx, py = a.y + dy * u / len + 4.0 * ny;
                (*points)++;
                int sub = Locate(lv, (int64_t)std::floor(px * 65536.0), (int64_t)std::floor(py * 65536.0));
                if (sub >= 0 && SubSector(lv, sub) == lv.sidesector[sd])
                    (*landed)++;
            }
        }
    }
}

// The greatest distance of a Seg's Vertex from its LineDef (the segment between the LineDef's ends), over
// every Seg that names existing objects.
inline double GreatestSegDistance(const LevelData &lv) {
    const int nv = (int)lv.vertexes.size(), nl = (int)lv.lines.size();
    double worst = 0;
    for (const SegRec &g : lv.segs) {
        if (g.v1 >= nv || g.v2 >= nv || g.line >= nl)
            continue;
        const Line &l = lv.lines[g.line];
        if (l.v1 >= nv || l.v2 >= nv)
            continue;
        for (int v : {g.v1, g.v2})
            worst = std::max(worst,
                             DistToSegment(lv.vertexes[v].x, lv.vertexes[v].y, lv.vertexes[l.v1], lv.vertexes[l.v2]));
    }
    return worst;
}

} // namespace nodecheck
