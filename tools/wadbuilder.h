// In-memory builder for small WAD files: the fixture generator and the tests use it to write exactly the
// bytes they need, broken files included.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"

struct WadBuilder {
    struct Lump {
        std::string name;
        std::vector<uint8_t> data;
        bool fixed = false; // the directory gives start and size below instead of the data's place
        int32_t start = 0, size = 0;
    };
    std::string type = "PWAD";
    std::vector<Lump> lumps;

    explicit WadBuilder(const char *t = "PWAD") : type(t) {}

    WadBuilder &Add(const std::string &name, std::vector<uint8_t> data = {}) {
        lumps.push_back({name, std::move(data)});
        return *this;
    }
    // A directory entry with the given start and size and no data of its own (markers at 0, broken files).
    WadBuilder &AddEntry(const std::string &name, int32_t start, int32_t size) {
        lumps.push_back({name, {}, true, start, size});
        return *this;
    }
    WadBuilder &Marker(const std::string &name) { return AddEntry(name, 0, 0); }

    // The file image: header, lump data in order, then the directory.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(12);
        std::vector<std::pair<int32_t, int32_t>> where;
        for (const Lump &l : lumps) {
            if (l.fixed)
                where.push_back({l.start, l.size});
            else
                where.push_back({(int32_t)out.size(), (int32_t)l.data.size()});
            out.insert(out.end(), l.data.begin(), l.data.end());
        }
        int32_t dirstart = (int32_t)out.size();
        for (size_t i = 0; i < lumps.size(); i++) {
            Put32(out, where[i].first);
            Put32(out, where[i].second);
            PutName(out, lumps[i].name.c_str());
        }
        memcpy(out.data(), type.data(), 4);
        Set32(out, 4, (int32_t)lumps.size());
        Set32(out, 8, dirstart);
        return out;
    }

    bool Write(const std::string &path) const {
        std::vector<uint8_t> b = Bytes();
        FILE *f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
        return fclose(f) == 0 && ok;
    }

    static void Put16(std::vector<uint8_t> &v, int v16) { ::Put16(v, v16); }
    static void Put32(std::vector<uint8_t> &v, int32_t x) { ::Put32(v, x); }
    static void Set32(std::vector<uint8_t> &v, size_t at, int32_t x) { ::Put32(v.data() + at, x); }
    static void PutName(std::vector<uint8_t> &v, const char *name) { ::PutNameString(v, name); }
};

// Level lump builders: records in lump byte order.
struct LevelBuilder {
    std::vector<uint8_t> things, linedefs, sidedefs, vertexes, sectors;
    // Node lumps as given (empty unless a test fills them); a level with LineDefs and no Segs or SSectors
    // loads as needing a rebuild.
    std::vector<uint8_t> segs, ssectors;

    int Vertex(int x, int y) {
        WadBuilder::Put16(vertexes, x);
        WadBuilder::Put16(vertexes, y);
        return (int)vertexes.size() / 4 - 1;
    }
    int Sector(int floorh, int ceilh, const char *ft = "FLOOR03", const char *ct = "FLOOR03", int light = 160,
               int special = 0, int tag = 0) {
        WadBuilder::Put16(sectors, floorh);
        WadBuilder::Put16(sectors, ceilh);
        WadBuilder::PutName(sectors, ft);
        WadBuilder::PutName(sectors, ct);
        WadBuilder::Put16(sectors, light);
        WadBuilder::Put16(sectors, special);
        WadBuilder::Put16(sectors, tag);
        return (int)sectors.size() / 26 - 1;
    }
    int SideDef(int sector, const char *upper = "-", const char *lower = "-", const char *normal = "GRSTNPB",
                int xoff = 0, int yoff = 0) {
        WadBuilder::Put16(sidedefs, xoff);
        WadBuilder::Put16(sidedefs, yoff);
        WadBuilder::PutName(sidedefs, upper);
        WadBuilder::PutName(sidedefs, lower);
        WadBuilder::PutName(sidedefs, normal);
        WadBuilder::Put16(sidedefs, sector);
        return (int)sidedefs.size() / 30 - 1;
    }
    int LineDef(int v1, int v2, int side1, int side2 = -1, int flags = 1, int type = 0, int tag = 0) {
        for (int x : {v1, v2, flags, type, tag, side1, side2})
            WadBuilder::Put16(linedefs, x);
        return (int)linedefs.size() / 14 - 1;
    }
    int Thing(int x, int y, int angle, int type, int when = 7) {
        for (int v : {x, y, angle, type, when})
            WadBuilder::Put16(things, v);
        return (int)things.size() / 10 - 1;
    }
    // A closed square room of one Sector with side length size at (x0, y0), walls facing inwards.
    void Room(int x0, int y0, int size, int sector) {
        int a = Vertex(x0, y0), b = Vertex(x0, y0 + size), c = Vertex(x0 + size, y0 + size), d = Vertex(x0 + size, y0);
        LineDef(a, b, SideDef(sector));
        LineDef(b, c, SideDef(sector));
        LineDef(c, d, SideDef(sector));
        LineDef(d, a, SideDef(sector));
    }
    // Appends the marker and the ten level lumps (empty node lumps) to wad.
    void AddTo(WadBuilder &wad, const char *marker) const {
        wad.Add(marker);
        wad.Add("THINGS", things);
        wad.Add("LINEDEFS", linedefs);
        wad.Add("SIDEDEFS", sidedefs);
        wad.Add("VERTEXES", vertexes);
        wad.Add("SEGS", segs);
        wad.Add("SSECTORS", ssectors);
        wad.Add("NODES");
        wad.Add("SECTORS", sectors);
        wad.Add("REJECT");
        wad.Add("BLOCKMAP");
    }
};
