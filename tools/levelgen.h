// Generated levels of a given size for benchmarks and tests: a square grid of rooms, each its own Sector,
// with two-sided borders between neighbours and one-sided outer walls, then rows of boxes (closed rooms of
// four one-sided walls, each its own Sector) north of it up to the wanted LineDef count, Things, and tags on
// Sectors and LineDefs. Every level it makes is closed: the Sector checks find nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vor.h"

namespace levelgen {

enum class Tagging {
    None,
    Realistic, // every tenth Sector has a tag of its own, carried by its LineDefs with it on the right
    Heavy,     // every room is tagged (two rooms a tag), and every fourth LineDef carries a room's tag
};

struct Level {
    std::vector<Thing> things;
    std::vector<Vertex> vertexes;
    std::vector<LineDef> linedefs;
    std::vector<SideDef> sidedefs;
    std::vector<Sector> sectors;
};

namespace detail {
inline void Name8(char *field, const char *name) {
    memset(field, 0, 8);
    for (int i = 0; i < 8 && name[i]; i++)
        field[i] = name[i];
}
} // namespace detail

// A level of about `linedefs` LineDefs (exactly that many when it is a multiple of 4 above the room grid;
// at most 32767) with every kind within the 16-bit limit of 32767. The room grid is as large as the
// SideDef limit allows (a border has two SideDefs); boxes make up the rest, four LineDefs each.
inline Level MakeGrid(int linedefs, Tagging tagging = Tagging::Realistic) {
    const int maxobjects = 32767;
    auto gridlines = [](int n) { return 2 * n * n + 2 * n; };
    int n = 1;
    // SideDefs: 4 per room (borders count twice, the outer walls once) plus 4 per box.
    while (gridlines(n + 1) <= linedefs && 4 * (n + 1) * (n + 1) + (linedefs - gridlines(n + 1)) <= maxobjects)
        n++;
    int boxes = (linedefs - gridlines(n)) / 4;
    if (boxes < 0)
        boxes = 0;
    const int room = 256, box = 64, pitch = 96;
    int perrow = 1;
    while (perrow * perrow < boxes)
        perrow++;

    Level lv;
    auto vertex = [&](int x, int y) {
        lv.vertexes.push_back({(int16_t)x, (int16_t)y});
        return (int)lv.vertexes.size() - 1;
    };
    auto sidedef = [&](int sector, bool wall) {
        SideDef s{};
        detail::Name8(s.tex1, "-");
        detail::Name8(s.tex2, "-");
        detail::Name8(s.tex3, wall ? "GRSTNPB" : "-");
        s.sector = (int16_t)sector;
        lv.sidedefs.push_back(s);
        return (int)lv.sidedefs.size() - 1;
    };
    auto line = [&](int a, int b, int sd1, int sd2) {
        lv.linedefs.push_back({(int16_t)a, (int16_t)b, (int16_t)(sd2 >= 0 ? 4 : 1), 0, 0, (int16_t)sd1, (int16_t)sd2});
    };
    const int x0 = -(n * room) / 2, y0 = -(n * room) / 2;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++)
            vertex(x0 + i * room, y0 + j * room);
    auto corner = [&](int i, int j) { return j * (n + 1) + i; };
    auto sectorof = [&](int i, int j) { return (i < 0 || j < 0 || i >= n || j >= n) ? -1 : j * n + i; };
    for (int s = 0; s < n * n; s++) {
        Sector sec{};
        sec.floorh = (int16_t)(8 * (s % 5));
        sec.ceilh = (int16_t)(128 + 8 * (s % 3));
        detail::Name8(sec.floort, "FLOOR03");
        detail::Name8(sec.ceilt, "FLAT1");
        sec.light = 160;
        lv.sectors.push_back(sec);
    }
    // Horizontal edges run east: the room above (north) is on the left, the one below on the right.
    for (int j = 0; j <= n; j++)
        for (int i = 0; i < n; i++) {
            int below = sectorof(i, j - 1), above = sectorof(i, j);
            int a = corner(i, j), b = corner(i + 1, j);
            if (below >= 0 && above >= 0)
                line(a, b, sidedef(below, false), sidedef(above, false));
            else if (below >= 0)
                line(a, b, sidedef(below, true), -1);
            else
                line(b, a, sidedef(above, true), -1);
        }
    // Vertical edges run north: the room to the east is on the right.
    for (int i = 0; i <= n; i++)
        for (int j = 0; j < n; j++) {
            int west = sectorof(i - 1, j), east = sectorof(i, j);
            int a = corner(i, j), b = corner(i, j + 1);
            if (west >= 0 && east >= 0)
                line(a, b, sidedef(east, false), sidedef(west, false));
            else if (east >= 0)
                line(a, b, sidedef(east, true), -1);
            else
                line(b, a, sidedef(west, true), -1);
        }
    // The boxes: closed rooms of four one-sided walls, clockwise so that the box is on the right of each,
    // in rows north of the grid.
    const int by0 = y0 + n * room + 128;
    for (int b = 0; b < boxes; b++) {
        int bx = -(perrow * pitch) / 2 + (b % perrow) * pitch, by = by0 + (b / perrow) * pitch;
        Sector sec = lv.sectors[(size_t)(b % (n * n))];
        lv.sectors.push_back(sec);
        int s = (int)lv.sectors.size() - 1;
        int a = vertex(bx, by), c = vertex(bx, by + box), d = vertex(bx + box, by + box), e = vertex(bx + box, by);
        line(a, c, sidedef(s, true), -1);
        line(c, d, sidedef(s, true), -1);
        line(d, e, sidedef(s, true), -1);
        line(e, a, sidedef(s, true), -1);
    }
    // Tags and specials.
    int rooms = (int)lv.sectors.size();
    if (tagging == Tagging::Realistic) {
        for (int s = 0; s < rooms; s += 10)
            lv.sectors[s].tag = (int16_t)(1 + s / 10);
        for (LineDef &ld : lv.linedefs) {
            int s = lv.sidedefs[ld.sidedef1].sector;
            if (s % 10 == 0 && lv.sectors[s].tag > 0 && ld.tag == 0) {
                ld.tag = lv.sectors[s].tag;
                ld.type = 1;
                lv.sectors[s].special = 0;
            }
        }
    } else if (tagging == Tagging::Heavy) {
        for (int s = 0; s < rooms; s++)
            lv.sectors[s].tag = (int16_t)(1 + s / 2);
        for (size_t l = 0; l < lv.linedefs.size(); l += 4) {
            LineDef &ld = lv.linedefs[l];
            ld.tag = lv.sectors[lv.sidedefs[ld.sidedef1].sector].tag;
            ld.type = 62;
        }
    }
    // One Thing per eight LineDefs, in the rooms and boxes in turn.
    int things = (int)lv.linedefs.size() / 8;
    for (int t = 0; t < things; t++) {
        int r = t % rooms, k = t / rooms;
        int tx, ty;
        if (r < n * n) {
            tx = x0 + (r % n) * room + 40 + 16 * (k % 8);
            ty = y0 + (r / n) * room + 40 + 16 * (k / 8 % 8);
        } else {
            int b = r - n * n;
            tx = -(perrow * pitch) / 2 + (b % perrow) * pitch + 16 + 8 * (k % 4);
            ty = by0 + (b / perrow) * pitch + 16 + 8 * (k / 4 % 4);
        }
        lv.things.push_back({(int16_t)tx, (int16_t)ty, (int16_t)(90 * (t % 4)), (int16_t)(t % 7 ? 2001 : 1), 7});
    }
    return lv;
}

} // namespace levelgen
