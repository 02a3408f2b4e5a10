// The fixture WADs: lump makers for pictures, flats, texture tables and palettes, and the set of small main
// and patch WADs that tools/mkfixtures writes and that tests build in-process with the same code.
#pragma once

#include <string>
#include <vector>

#include "wadbuilder.h"

namespace fixtures {

// count palettes of 256 colours; palette p, colour i is (i, 255 - i, (i + 40 * p) & 255).
inline std::vector<uint8_t> Playpal(int count = 14) {
    std::vector<uint8_t> v;
    for (int p = 0; p < count; p++)
        for (int i = 0; i < 256; i++) {
            v.push_back((uint8_t)i);
            v.push_back((uint8_t)(255 - i));
            v.push_back((uint8_t)((i + 40 * p) & 255));
        }
    return v;
}

// A 64x64 flat; pixel (x, y) has colour base + x + y (mod 256).
inline std::vector<uint8_t> Flat(int base) {
    std::vector<uint8_t> v(4096);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            v[y * 64 + x] = (uint8_t)(base + x + y);
    return v;
}

// A picture (patch or sprite) of width x height, every column one post; pixel (x, y) has colour
// base + x * 8 + y. Columns whose number is in gaps are left empty (transparent).
inline std::vector<uint8_t> Picture(int width, int height, int base, int leftoff = 0, int topoff = 0,
                                    std::vector<int> gaps = {}) {
    std::vector<uint8_t> v;
    WadBuilder::Put16(v, width);
    WadBuilder::Put16(v, height);
    WadBuilder::Put16(v, leftoff);
    WadBuilder::Put16(v, topoff);
    size_t table = v.size();
    v.resize(v.size() + 4 * (size_t)width);
    for (int x = 0; x < width; x++) {
        WadBuilder::Set32(v, table + 4 * (size_t)x, (int32_t)v.size());
        bool gap = false;
        for (int g : gaps)
            gap = gap || g == x;
        if (!gap && height > 0) {
            v.push_back(0);               // top delta
            v.push_back((uint8_t)height); // length
            v.push_back(0);               // unused byte before the pixels
            for (int y = 0; y < height; y++)
                v.push_back((uint8_t)(base + x * 8 + y));
            v.push_back(0); // unused byte after the pixels
        }
        v.push_back(255);
    }
    return v;
}

inline std::vector<uint8_t> Pnames(const std::vector<std::string> &names) {
    std::vector<uint8_t> v;
    WadBuilder::Put32(v, (int32_t)names.size());
    for (const std::string &n : names)
        WadBuilder::PutName(v, n.c_str());
    return v;
}

// One wall texture: its name, size and the patches (PNAMES index and origin) drawn into it.
struct TexturePatch {
    int patch, x, y;
};
struct TextureDef {
    std::string name;
    int width, height;
    std::vector<TexturePatch> patches;
};

// A TEXTURE1/TEXTURE2 lump: count, offsets, then the texture records.
inline std::vector<uint8_t> TextureLump(const std::vector<TextureDef> &defs) {
    std::vector<uint8_t> v;
    WadBuilder::Put32(v, (int32_t)defs.size());
    size_t table = v.size();
    v.resize(v.size() + 4 * defs.size());
    for (size_t i = 0; i < defs.size(); i++) {
        WadBuilder::Set32(v, table + 4 * i, (int32_t)v.size());
        const TextureDef &d = defs[i];
        WadBuilder::PutName(v, d.name.c_str());
        WadBuilder::Put32(v, 0); // masked
        WadBuilder::Put16(v, d.width);
        WadBuilder::Put16(v, d.height);
        WadBuilder::Put32(v, 0); // column directory, unused
        WadBuilder::Put16(v, (int)d.patches.size());
        for (const TexturePatch &p : d.patches) {
            WadBuilder::Put16(v, p.x);
            WadBuilder::Put16(v, p.y);
            WadBuilder::Put16(v, p.patch);
            WadBuilder::Put16(v, 1); // step direction, unused
            WadBuilder::Put16(v, 0); // colour map, unused
        }
    }
    return v;
}

// A playable room: one Sector 512 units wide at (x0, y0) with a player 1 start and one more Thing.
inline LevelBuilder Room(int x0 = 0, int y0 = 0, int floorh = 0, int ceilh = 128) {
    LevelBuilder lb;
    int s = lb.Sector(floorh, ceilh);
    lb.Room(x0, y0, 512, s);
    lb.Thing(x0 + 256, y0 + 256, 90, 1);
    lb.Thing(x0 + 128, y0 + 128, 0, 2035);
    return lb;
}

// The main WAD: PLAYPAL, three levels (E1M1, E1M2, E2M1), texture tables, patches, two flat ranges
// and a sprite range.
inline WadBuilder MainWad() {
    WadBuilder w("IWAD");
    w.Add("PLAYPAL", Playpal());
    Room(0, 0).AddTo(w, "E1M1");
    Room(64, 0, 8, 136).AddTo(w, "E1M2");
    Room(0, 64, 16, 200).AddTo(w, "E2M1");
    w.Add("TEXTURE1", TextureLump({{"GRSTNPB", 64, 128, {{0, 0, 0}, {1, 32, 0}}}, {"SANDSQ2", 64, 64, {{1, 0, 0}}}}));
    w.Add("TEXTURE2", TextureLump({{"WOODWL", 128, 64, {{2, 0, 0}, {2, 64, 0}}}}));
    w.Add("PNAMES", Pnames({"WALL00", "WALL01", "WALL02"}));
    w.Add("WALL00", Picture(32, 128, 16));
    w.Add("WALL01", Picture(32, 64, 48));
    w.Add("WALL02", Picture(64, 64, 80));
    w.Add("F_START");
    w.Add("F1_START");
    w.Add("FLOOR03", Flat(0));
    w.Add("FLOOR04", Flat(64));
    w.Add("F1_END");
    w.Add("F2_START");
    w.Add("FLTWAWA1", Flat(128));
    w.Add("F2_END");
    w.Add("F_END");
    w.Add("S_START");
    w.Add("IMPXA1", Picture(16, 24, 32, 8, 22, {0, 15}));
    w.Add("IMPXB1", Picture(16, 24, 96, 8, 22));
    w.Add("S_END");
    return w;
}

// A patch replacing level E1M1 in place (a different room and floor height).
inline WadBuilder LevelPatch() {
    WadBuilder w("PWAD");
    Room(1024, 1024, 32, 160).AddTo(w, "E1M1");
    return w;
}

// A patch holding a level that the main WAD lacks (E4M1), an entry it replaces and one it adds.
inline WadBuilder NewLevelPatch() {
    WadBuilder w("PWAD");
    Room(-512, -512, 0, 96).AddTo(w, "E4M1");
    w.Add("PLAYPAL", Playpal(1));
    w.Add("MYPIC", Picture(8, 8, 200));
    return w;
}

// Writes the fixture set into dir (which must exist); false on the first file that cannot be written.
inline bool WriteAll(const std::string &dir) {
    return MainWad().Write(dir + "/MAIN.WAD") && LevelPatch().Write(dir + "/E1M1.WAD") &&
           NewLevelPatch().Write(dir + "/E4M1.WAD");
}

} // namespace fixtures
