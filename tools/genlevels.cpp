// genlevels: level files for the node builder's benchmarks.
//   genlevels pillars OUT.WAD COUNT[,COUNT...] [SEED]
//       one level per COUNT (E1M1, E1M2, ...): a square hall holding COUNT small square pillars, each turned
//       by a random angle, one pillar to every 128 x 128 units whatever the count (the node search's worst
//       case: no line runs along an axis, and every line passes many pillars).
//   genlevels grid OUT.WAD LINEDEFS[,LINEDEFS...] [SEED]
//       one level per size: a grid of square rooms, one Sector each, joined by two-sided walls, with a
//       few pillars in every room (one of them turned), a Thing in every room and tagged doors between some rooms;
//       about the given number of LineDefs (the most is 32767).
//   genlevels rename IN.WAD OUT.WAD
//       a copy of IN.WAD with its levels MAP01 to MAP32 named E1M1 to E1M9, E2M1 ... E4M5.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "wadbuilder.h"

namespace {

std::vector<int> Counts(const char *list) {
    std::vector<int> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ','))
        out.push_back(atoi(item.c_str()));
    return out;
}

std::string LevelName(int i) {
    char name[24];
    snprintf(name, sizeof name, "E%dM%d", 1 + i / 9, 1 + i % 9);
    return name;
}

// A square of half-diagonal r around (cx, cy), turned by a random angle or (square) along the axes, its
// walls facing out into sector.
void Pillar(LevelBuilder &lb, std::mt19937 &rng, int cx, int cy, int r, int sector, bool square = false) {
    std::uniform_real_distribution<double> turn(0.0, M_PI / 2);
    double a = square ? M_PI / 4 : turn(rng);
    int v[4];
    for (int k = 0; k < 4; k++) {
        double t = a + k * M_PI / 2;
        v[k] = lb.Vertex(cx + (int)std::lround(r * std::cos(t)), cy + (int)std::lround(r * std::sin(t)));
    }
    // The corners run counter-clockwise, so each wall from a corner to the next has the hall on its right.
    for (int k = 0; k < 4; k++)
        lb.LineDef(v[k], v[(k + 1) % 4], lb.SideDef(sector));
}

void Pillars(WadBuilder &w, int index, int count, std::mt19937 &rng) {
    LevelBuilder lb;
    const int cell = 128;
    int side = (int)std::ceil(std::sqrt((double)count));
    int hall = lb.Sector(0, 128);
    lb.Room(0, 0, side * cell, hall);
    lb.Thing(cell / 2, cell / 2, 0, 1);
    std::uniform_int_distribution<int> jitter(-24, 24), size(12, 32);
    for (int i = 0; i < count; i++) {
        int cx = (i % side) * cell + cell / 2 + jitter(rng), cy = (i / side) * cell + cell / 2 + jitter(rng);
        if (i == 0)
            cx += 40, cy += 40; // clear of the player start
        Pillar(lb, rng, cx, cy, size(rng), hall);
    }
    lb.AddTo(w, LevelName(index).c_str());
}

void Grid(WadBuilder &w, int index, int linedefs, std::mt19937 &rng) {
    LevelBuilder lb;
    const int cell = 256;
    // Each room adds about two walls of its own (the rest are shared) and four for each of its pillars.
    const int pillars = 3;
    int rooms = std::max(1, linedefs / (2 + 4 * pillars));
    int n = std::max(1, (int)std::lround(std::sqrt((double)rooms)));
    std::vector<int> sector(n * n), vertex((n + 1) * (n + 1));
    for (int i = 0; i < n * n; i++)
        sector[i] = lb.Sector(8 * (int)(rng() % 4), 128 + 8 * (int)(rng() % 4), "FLOOR03", "FLOOR03",
                              128 + 16 * (int)(rng() % 8), 0, (int)(rng() % 16 == 0 ? 1 + rng() % 200 : 0));
    for (int y = 0; y <= n; y++)
        for (int x = 0; x <= n; x++)
            vertex[y * (n + 1) + x] = lb.Vertex(x * cell, y * cell);
    auto V = [&](int x, int y) { return vertex[y * (n + 1) + x]; };
    for (int y = 0; y <= n; y++)
        for (int x = 0; x <= n; x++) {
            // The wall along x from (x, y) to (x + 1, y): room (x, y) above it, room (x, y - 1) below.
            if (x < n) {
                int above = y < n ? sector[y * n + x] : -1, below = y > 0 ? sector[(y - 1) * n + x] : -1;
                if (above >= 0 && below >= 0) {
                    bool door = rng() % 8 == 0;
                    lb.LineDef(V(x, y), V(x + 1, y), lb.SideDef(below, "-", "-", "-"), lb.SideDef(above, "-", "-", "-"),
                               4, door ? 1 : 0, door ? (int)(rng() % 200) : 0);
                } else if (above >= 0) {
                    lb.LineDef(V(x + 1, y), V(x, y), lb.SideDef(above));
                } else {
                    lb.LineDef(V(x, y), V(x + 1, y), lb.SideDef(below));
                }
            }
            // The wall along y from (x, y) to (x, y + 1): room (x - 1, y) left of it, room (x, y) right.
            if (y < n) {
                int right = x < n ? sector[y * n + x] : -1, left = x > 0 ? sector[y * n + x - 1] : -1;
                if (left >= 0 && right >= 0)
                    lb.LineDef(V(x, y + 1), V(x, y), lb.SideDef(left, "-", "-", "-"), lb.SideDef(right, "-", "-", "-"),
                               4);
                else if (right >= 0)
                    lb.LineDef(V(x, y), V(x, y + 1), lb.SideDef(right));
                else
                    lb.LineDef(V(x, y + 1), V(x, y), lb.SideDef(left));
            }
        }
    std::uniform_int_distribution<int> jitter(-40, 40); // pillars 64 apart and 40 across stay apart
    for (int i = 0; i < n * n; i++) {
        int cx = (i % n) * cell + cell / 2, cy = (i / n) * cell + cell / 2;
        for (int p = 0; p < pillars; p++)
            Pillar(lb, rng, cx + (p - 1) * 64, cy + (p == 1 ? 40 : -20) + jitter(rng) / 4, 20, sector[i], p != 1);
        lb.Thing(cx - 90, cy - 90, 0, i == 0 ? 1 : 2035);
    }
    lb.AddTo(w, LevelName(index).c_str());
}

int Rename(const char *in, const char *out) {
    std::ifstream f(in, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (image.size() < 12) {
        fprintf(stderr, "genlevels: cannot read \"%s\"\n", in);
        return 1;
    }
    auto get32 = [&](size_t at) {
        return (int32_t)((uint8_t)image[at] | (uint8_t)image[at + 1] << 8 | (uint8_t)image[at + 2] << 16 |
                         (uint32_t)(uint8_t)image[at + 3] << 24);
    };
    int32_t n = get32(4), dir = get32(8);
    if (n < 0 || dir < 12 || (size_t)dir + 16 * (size_t)n > image.size()) {
        fprintf(stderr, "genlevels: \"%s\" is not a WAD file\n", in);
        return 1;
    }
    for (int32_t i = 0; i < n; i++) {
        char *name = &image[(size_t)dir + 16 * i + 8];
        if (strncmp(name, "MAP", 3) == 0 && isdigit((unsigned char)name[3]) && isdigit((unsigned char)name[4]) &&
            name[5] == '\0') {
            int map = (name[3] - '0') * 10 + (name[4] - '0');
            if (map >= 1 && map <= 36) {
                std::string e = LevelName(map - 1);
                memset(name, 0, 8);
                memcpy(name, e.data(), e.size());
            }
        }
    }
    std::ofstream o(out, std::ios::binary);
    o.write(image.data(), (std::streamsize)image.size());
    return o.good() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && !strcmp(argv[1], "rename"))
        return Rename(argv[2], argv[3]);
    if (argc < 4 || (strcmp(argv[1], "pillars") && strcmp(argv[1], "grid"))) {
        fprintf(stderr, "usage: genlevels pillars|grid OUT.WAD COUNT[,COUNT...] [SEED]\n"
                        "       genlevels rename IN.WAD OUT.WAD\n");
        return 2;
    }
    std::mt19937 rng(argc > 4 ? (unsigned)atoi(argv[4]) : 1u);
    WadBuilder w("PWAD");
    std::vector<int> counts = Counts(argv[3]);
    for (size_t i = 0; i < counts.size(); i++) {
        if (!strcmp(argv[1], "pillars"))
            Pillars(w, (int)i, counts[i], rng);
        else
            Grid(w, (int)i, counts[i], rng);
    }
    if (!w.Write(argv[2])) {
        fprintf(stderr, "genlevels: cannot write \"%s\"\n", argv[2]);
        return 1;
    }
    return 0;
}
