// Writes the seed corpora of the fuzz targets into DIR/NAME/: the fixture WADs, small pieces of a real
// IWAD when one is given, and a few configuration files and command lines.
//   mkcorpus DIR [freedoom1.wad]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

typedef std::vector<uint8_t> Bytes;
// The corpus root; main sets it before the first Seed.
std::string Out;

// Writes one seed to Out/target/name, creating the directories and replacing an older file. A
// failure ends the program, so no corpus is left short without notice.
void Seed(const char *target, const char *name, const Bytes &data) {
    std::filesystem::create_directories(Out + "/" + target);
    std::string path = Out + "/" + target + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || (data.size() && fwrite(data.data(), 1, data.size(), f) != data.size())) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    fclose(f);
}

// Takes the length from the string object, so zero bytes inside a command line seed are kept.
void Seed(const char *target, const char *name, const std::string &text) {
    Seed(target, name, Bytes(text.begin(), text.end()));
}

// The wads target's input: the main image's length, the main image, the patch image.
Bytes Pair(const WadBuilder &mainwad, const WadBuilder &patch) {
    // The layout must stay the one FuzzWads takes apart: a 4-byte little-endian length, that many
    // bytes of main WAD, then the patch.
    Bytes m = mainwad.Bytes(), p = patch.Bytes(), out;
    WadBuilder::Put32(out, (int32_t)m.size());
    out.insert(out.end(), m.begin(), m.end());
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A real WAD's entries by name, in directory order.
struct RealWad {
    std::vector<std::pair<std::string, Bytes>> entries;
    // Returns false when the file cannot be opened or is cut short; entries may then hold a part
    // of it, so the caller must not use them.
    bool Read(const char *path) {
        FILE *f = fopen(path, "rb");
        if (!f)
            return false;
        uint8_t h[12];
        // The header is a 4-byte type, the number of entries at 4 and the place of the directory
        // at 8. The type itself is not checked.
        if (fread(h, 1, 12, f) != 12)
            return fclose(f), false;
        auto get32 = [](const uint8_t *p) { return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); };
        int32_t n = get32(h + 4), dir = get32(h + 8);
        // A directory entry takes 16 bytes: the data's start, its size and an 8-byte name.
        std::vector<uint8_t> d((size_t)n * 16);
        fseek(f, dir, SEEK_SET);
        if (fread(d.data(), 1, d.size(), f) != d.size())
            return fclose(f), false;
        for (int32_t i = 0; i < n; i++) {
            int32_t start = get32(&d[i * 16]), size = get32(&d[i * 16 + 4]);
            char name[9] = {0};
            memcpy(name, &d[i * 16 + 8], 8);
            Bytes data((size_t)size);
            fseek(f, start, SEEK_SET);
            // Markers have size 0 and are kept with empty data, since AddRun and the lookups in
            // main depend on them and on their order.
            if (size && fread(data.data(), 1, data.size(), f) != data.size())
                return fclose(f), false;
            entries.push_back({name, data});
        }
        fclose(f);
        return true;
    }
    // Gives the index of the first entry of that name, or -1.
    int Find(const std::string &name) const {
        for (size_t i = 0; i < entries.size(); i++)
            if (entries[i].first == name)
                return (int)i;
        return -1;
    }
    // The entries from the one named first, count of them.
    void AddRun(WadBuilder &w, const std::string &first, int count) const {
        // A name that is not found adds nothing, and a run reaching past the last entry is cut
        // there.
        int i = Find(first);
        for (int k = 0; i >= 0 && k < count && i + k < (int)entries.size(); k++)
            w.Add(entries[i + k].first, entries[i + k].second);
    }
};

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mkcorpus DIR [IWAD]\n");
        return 2;
    }
    Out = argv[1];
    using namespace fixtures;
    WadBuilder mainwad = MainWad();
    // A main WAD without the large palette and flats, so mutations reach the directory and the levels.
    WadBuilder small("IWAD");
    Room(0, 0).AddTo(small, "E1M1");
    Room(64, 0, 8, 136).AddTo(small, "E1M2");
    small.Add("PNAMES", Pnames({"WALL00"}));
    small.Add("F1_START");
    small.Add("FLOOR03", Bytes(64, 7));
    small.Add("F1_END");

    // An empty patch WAD, so mutations can start from the case in which only the main WAD matters.
    Seed("wads", "main_only", Pair(small, WadBuilder("PWAD")));
    Seed("wads", "level_patch", Pair(small, LevelPatch()));
    Seed("wads", "new_level_patch", Pair(small, NewLevelPatch()));
    // Both targets take a plain WAD image, so they share seeds. The patch can serve as a main WAD
    // because WriteInput puts IWAD over its type.
    for (const char *t : {"level", "levelsave"}) {
        Seed(t, "main", small.Bytes());
        Seed(t, "patch", LevelPatch().Bytes());
    }
    Seed("texnames", "main", mainwad.Bytes());

    // Pictures first, so the target draws them: no level lumps before them.
    WadBuilder pics("IWAD");
    // FuzzPictures draws the first eight non-empty entries; the seven added here all fall within
    // that.
    pics.Add("PLAYPAL", Playpal(1));
    pics.Add("IMPXA1", Picture(16, 24, 32, 8, 22, {0, 15}));
    pics.Add("FLOOR03", Flat(0));
    pics.Add("WALL00", Picture(32, 128, 16));
    pics.Add("WALL01", Picture(32, 64, 48));
    // The first number of each patch is its index in PNAMES below: GRSTNPB puts WALL00 at x 0 and
    // WALL01 at x 32. Changing the order of PNAMES changes the textures.
    pics.Add("TEXTURE1",
             TextureLump({{"GRSTNPB", 64, 128, {{0, 0, 0}, {1, 32, 0}}}, {"SANDSQ2", 64, 64, {{1, 0, 0}}}}));
    pics.Add("PNAMES", Pnames({"WALL00", "WALL01"}));
    Seed("pictures", "fixture", pics.Bytes());

    RealWad real;
    // The real WAD is optional: without one, or when it cannot be read, the fixture seeds above
    // are the whole corpus.
    if (argc > 2 && real.Read(argv[2])) {
        WadBuilder level("IWAD");
        // Eleven entries are the level's marker and the ten lumps that follow it.
        real.AddRun(level, "E1M1", 11);
        Seed("level", "real_e1m1", level.Bytes());
        WadBuilder names("IWAD");
        real.AddRun(names, "TEXTURE1", 1);
        real.AddRun(names, "PNAMES", 1);
        // The run takes the start marker and the five entries behind it, so the end marker is
        // added by hand to close the list.
        real.AddRun(names, "F1_START", 6);
        names.Add("F1_END");
        Seed("texnames", "real", names.Bytes());
        WadBuilder real_pics("IWAD");
        int s = real.Find("S_START");
        // k starts at 1 to pass over the marker itself, which has no picture data.
        for (int k = 1; s >= 0 && k <= 4; k++)
            real_pics.Add(real.entries[s + k].first, real.entries[s + k].second);
        int f = real.Find("F1_START");
        if (f >= 0)
            real_pics.Add(real.entries[f + 1].first, real.entries[f + 1].second);
        Seed("pictures", "real_sprites", real_pics.Bytes());
        WadBuilder patch("PWAD");
        real.AddRun(patch, "E1M2", 11);
        Seed("wads", "real_level_patch", Pair(small, patch));
    }

    Seed("config", "plain", "# settings\nexpert = yes\nzoom = 4\nmain = HERETIC.WAD\n");
    // Covers the option types, including values out of range: floorheight is kept in 16 bits, so
    // 99999 is read as -31073.
    Seed("config", "all_kinds",
         "debug=on\nquiet = off\nvideo=-3\nfile = A.WAD B.WAD  C.WAD\npwad=D.WAD\n"
         "walltexture = GRSTNPB\nfloorheight = 99999\nceilheight=-12\n");
    // Lines ending in carriage return and line feed.
    Seed("config", "dos_lines", "select0 = 0\r\nbgi = VGA256\r\nswapbuttons = true\r\n");
    // The explicit length of 22 is needed because a string built from a plain literal would stop
    // at the first zero byte. The 2 is a literal of its own because \02 would be read as one octal
    // escape.
    Seed("cmdline", "plain",
         std::string("-w\0MAIN.WAD\0-e\0+q\0-z\0"
                     "2",
                     22));
    // The list after -file ends at the word starting with '-', so it takes A.WAD and B.WAD. An
    // integer option takes the next word whatever it starts with, so -sf gets -7.
    Seed("cmdline", "lists", std::string("-file\0A.WAD\0B.WAD\0-pw\0C.WAD\0-walltexture\0LONGNAMEXYZ\0-sf\0-7", 59));
    return 0;
}
