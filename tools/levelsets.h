// The level sets the node builders are measured on, and copies of WAD files with their level markers
// renamed between MAPxy and ExMy (VOR reads only ExMy; a Doom II engine plays only MAPxy).
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace levelsets {

struct Set {
    const char *label, *path;
    bool doom2;   // MAPxy levels, renamed to ExMy for VOR
    bool heretic; // a Heretic IWAD
};

inline const std::vector<Set> &Sets() {
    static const std::vector<Set> sets = {
        {"freedoom1", "/usr/share/games/doom/freedoom1.wad", false, false},
        {"freedoom2", "/usr/share/games/doom/freedoom2.wad", true, false},
        {"blasphem", "/work/shared/iwads/blasphem.wad", false, true},
    };
    return sets;
}

// MAP01..MAP09 are E1M1..E1M9, MAP10..MAP18 E2M1..E2M9, and so on.
inline std::string ExMyOf(int map) {
    return "E" + std::to_string((map - 1) / 9 + 1) + "M" + std::to_string((map - 1) % 9 + 1);
}

// A copy of the WAD file from at to with every MAPxy marker renamed ExMy (toexmy) or every ExMy marker
// renamed MAPxy; false when from is not a WAD file or to cannot be written.
inline bool RenameLevels(const std::string &from, const std::string &to, bool toexmy) {
    FILE *f = fopen(from.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + got);
    fclose(f);
    if (d.size() < 12)
        return false;
    auto s32 = [&](size_t at) {
        return (int32_t)(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | ((uint32_t)d[at + 3] << 24));
    };
    const int32_t count = s32(4), dir = s32(8);
    if (count < 0 || dir < 0 || (uint64_t)dir + 16ull * (uint64_t)count > d.size())
        return false;
    for (int32_t i = 0; i < count; i++) {
        char *name = (char *)&d[(size_t)dir + 16 * (size_t)i + 8];
        char n[9] = {0};
        memcpy(n, name, 8);
        std::string renamed;
        if (toexmy && !strncmp(n, "MAP", 3) && isdigit((unsigned char)n[3]) && isdigit((unsigned char)n[4]) && !n[5])
            renamed = ExMyOf((n[3] - '0') * 10 + (n[4] - '0'));
        else if (!toexmy && n[0] == 'E' && isdigit((unsigned char)n[1]) && n[2] == 'M' &&
                 isdigit((unsigned char)n[3]) && !n[4]) {
            char m[16];
            snprintf(m, sizeof m, "MAP%02d", (n[1] - '1') * 9 + (n[3] - '0'));
            renamed = m;
        }
        if (!renamed.empty()) {
            memset(name, 0, 8);
            memcpy(name, renamed.data(), renamed.size());
        }
    }
    FILE *o = fopen(to.c_str(), "wb");
    if (!o)
        return false;
    const bool ok = fwrite(d.data(), 1, d.size(), o) == d.size();
    return fclose(o) == 0 && ok;
}

} // namespace levelsets
