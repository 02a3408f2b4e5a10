// Levels built in memory for the in-process tests: records copied into the level globals, and a small
// builder of rooms and walls.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "vor.h"

// A copy of the records in far memory, as the level arrays are held; null when there are none.
template <typename T> T *MakeArray(const std::vector<T> &v) {
    if (v.empty())
        return nullptr;
    T *a = (T *)GetFarMemory((uint32_t)(v.size() * sizeof(T)));
    memcpy((void *)a, v.data(), v.size() * sizeof(T));
    return a;
}

// Sets a level array and its count to a copy of the records (what the array held is not freed).
template <typename T> void PutArray(T *&array, int &count, const std::vector<T> &records) {
    count = (int)records.size();
    array = MakeArray(records);
}

// A SideDef record with no offsets.
inline SideDef SideRecord(int sector, const char *upper, const char *lower, const char *normal) {
    SideDef s{};
    SetName8(s.tex1, upper);
    SetName8(s.tex2, lower);
    SetName8(s.tex3, normal);
    s.sector = (int16_t)sector;
    return s;
}

// A Sector record of light 160 and no special.
inline Sector SectorRecord(int floorh, int ceilh, const char *floort, const char *ceilt, int tag = 0) {
    Sector s{};
    s.floorh = (int16_t)floorh;
    s.ceilh = (int16_t)ceilh;
    SetName8(s.floort, floort);
    SetName8(s.ceilt, ceilt);
    s.light = 160;
    s.tag = (int16_t)tag;
    return s;
}

// A level under construction: Vertices are shared by position, walls face the Sector on their right.
struct MemLevel {
    std::vector<Thing> t;
    std::vector<Vertex> v;
    std::vector<LineDef> l;
    std::vector<SideDef> s;
    std::vector<Sector> sec;

    int V(int x, int y) {
        for (size_t i = 0; i < v.size(); i++)
            if (v[i].x == x && v[i].y == y)
                return (int)i;
        v.push_back({(int16_t)x, (int16_t)y});
        return (int)v.size() - 1;
    }
    int Sec(int floorh, int ceilh, int tag = 0) {
        sec.push_back(SectorRecord(floorh, ceilh, "FLOOR03", "FLOOR03", tag));
        return (int)sec.size() - 1;
    }
    int Side(int sector, const char *tex3 = "GRSTNPB") {
        s.push_back(SideRecord(sector, "-", "-", tex3));
        return (int)s.size() - 1;
    }
    // A one-sided wall from (x0, y0) to (x1, y1) facing the Sector on its right.
    int Wall(int x0, int y0, int x1, int y1, int sector, const char *tex3 = "GRSTNPB") {
        int a = V(x0, y0), b = V(x1, y1);
        return Line(a, b, Side(sector, tex3), -1, 1);
    }
    // A two-sided LineDef with right and left Sectors.
    int Border(int x0, int y0, int x1, int y1, int right, int left) {
        int a = V(x0, y0), b = V(x1, y1), sd1 = Side(right, "-");
        return Line(a, b, sd1, Side(left, "-"), 4);
    }
    int Line(int a, int b, int sd1, int sd2, int flags) {
        l.push_back({(int16_t)a, (int16_t)b, (int16_t)flags, 0, 0, (int16_t)sd1, (int16_t)sd2});
        return (int)l.size() - 1;
    }
    // A clockwise square room of one Sector.
    void Room(int x0, int y0, int x1, int y1, int sector, const char *tex3 = "GRSTNPB") {
        Wall(x0, y0, x0, y1, sector, tex3);
        Wall(x0, y1, x1, y1, sector, tex3);
        Wall(x1, y1, x1, y0, sector, tex3);
        Wall(x1, y0, x0, y0, sector, tex3);
    }
    // Replaces the level in the globals with this one.
    void Load() const {
        ResetLevels();
        PutArray(Things, NumThings, t);
        PutArray(Vertexes, NumVertexes, v);
        PutArray(LineDefs, NumLineDefs, l);
        PutArray(SideDefs, NumSideDefs, s);
        PutArray(Sectors, NumSectors, sec);
        MadeChanges = MadeMapChanges = FALSE;
    }
};
