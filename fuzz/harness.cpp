// The fuzz targets over the real readers. Every target writes its input to files in one private scratch
// directory, since the readers work on named files as the program does.
#include "harness.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "mouse.h"
#include "nodes.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "textures.h"
#include "wads.h"

namespace {

// Empty until the first call of Scratch, which creates the directory; from then on the same path
// serves the whole process.
std::string ScratchPath;

// Runs at exit. rmdir removes only an empty directory, so a new scratch file name has to be added
// to this list.
void RemoveScratch() {
    for (const char *f : {"MAIN.WAD", "PATCH.WAD", "VOR.INI"})
        unlink((ScratchPath + "/" + f).c_str());
    rmdir(ScratchPath.c_str());
}

// Returns the path of name in the scratch directory. The first call also does the one-time set-up,
// so a target must pass through here before it runs a reader. ProgErrorThrows is what lets Guarded
// catch a fatal error.
std::string Scratch(const char *name) {
    ProgErrorThrows = true;
    if (ScratchPath.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorfuzz.XXXXXX";
        // mkdtemp replaces the X's in place and therefore needs a writable buffer ending in a zero
        // byte.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            abort();
        ScratchPath = buf.data();
        atexit(RemoveScratch);
        InitSwap();
    }
    return ScratchPath + "/" + name;
}

// Replaces the file left by the previous input. With iwad set, the first four bytes are written as
// IWAD whatever they were, so inputs are not wasted on a wrong type; an input shorter than four
// bytes is written as it is.
std::string WriteInput(const char *name, const uint8_t *data, size_t size, bool iwad = false) {
    std::string path = Scratch(name);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (iwad && size >= 4) {
        fwrite("IWAD", 1, 4, f);
        data += 4;
        size -= 4;
    }
    // An empty input is valid and leaves an empty file.
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    return path;
}

FILE *Null() {
    static FILE *null = fopen("/dev/null", "w");
    return null;
}

// Called by Guarded after a normal end and after a caught error alike, so that one input cannot
// influence the next. It clears the quiet flags too, which is why Guarded sets them again each
// time.
void ResetAll() {
    Expert = FALSE;
    MadeChanges = MadeMapChanges = FALSE;
    Quiet = Quieter = FALSE;
    ResetNodes();
    ResetLevels();
    CloseWadFiles();
    ResetSwap();
    ResetFiles();
}

// Runs body; a fatal error is an ordinary outcome for bad data.
template <class Body> int Guarded(Body body) {
    // No tones: a beep takes real time.
    Quiet = Quieter = TRUE;
    try {
        body();
    } catch (const ProgErrorExit &) {
    }
    ResetAll();
    return 0;
}

// Level names E?M? among the first entries of the master directory.
std::vector<std::pair<int, int>> LevelsIn(int most) {
    // A marker E1M2 gives the pair {1, 2}, from its second and fourth characters. The list holds
    // at most the given number of levels and is empty when the directory has none.
    std::vector<std::pair<int, int>> out;
    for (MDirPtr m = MasterDir; m && (int)out.size() < most; m = m->next)
        if (IsLevelMarker(m->dir.name))
            out.push_back({m->dir.name[1] - '0', m->dir.name[3] - '0'});
    return out;
}

// Keeps the screen open from one input to the next. GfxMode is tested as well as the flag, so the
// screen is opened again if graphics mode has been left meanwhile.
void OpenScreenOnce() {
    static bool open = false;
    if (open && GfxMode != 0)
        return;
    setenv("VOR_VIDEO", "headless", 1);
    unsetenv("VOR_EVENTS");
    unsetenv("VOR_MOUSE");
    ResetGfx();
    ResetMouse();
    PlatReset();
    // Nothing is ever read from the script: the pictures are drawn only while no key waits.
    PlatSetEventScript("wait 1000000000\n");
    VideoMode = 0;
    InitGfx();
    open = true;
}

} // namespace

int FuzzWads(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    size_t mainsize = (size_t)data[0] | (size_t)data[1] << 8 | (size_t)data[2] << 16 | (size_t)data[3] << 24;
    data += 4;
    size -= 4;
    // A length beyond the data is cut to what is there: in a 100-byte input that claims 500, the
    // main WAD gets the 96 bytes after the length and the patch is empty.
    if (mainsize > size)
        mainsize = size;
    std::string mainwad = WriteInput("MAIN.WAD", data, mainsize);
    std::string patch = WriteInput("PATCH.WAD", data + mainsize, size - mainsize);
    // An open WAD's record refers to the name it was given and does not own it, so both path
    // strings are declared outside the body: they must live until ResetAll has closed the files.
    return Guarded([&] {
        OpenMainWad(mainwad.c_str());
        OpenPatchWad(patch.c_str());
        ListMasterDirectory(Null());
        for (WadPtr w = WadFileList; w; w = w->next)
            ListFileDirectory(Null(), w);
        if (MasterDir) {
            // An entry name fills up to 8 bytes without a closing zero; the ninth byte supplies
            // it.
            char name[9] = {0};
            memcpy(name, MasterDir->dir.name, 8);
            DumpDirectoryEntry(Null(), name);
        }
        CloseUnusedWadFiles();
    });
}

int FuzzLevel(const uint8_t *data, size_t size) {
    std::string wad = WriteInput("MAIN.WAD", data, size, true);
    return Guarded([&] {
        OpenMainWad(wad.c_str());
        for (auto [episode, mission] : LevelsIn(2)) {
            // The inner handler lets the second level be read when the first one fails, and
            // ForgetLevelData runs in either case.
            try {
                ReadLevelData(episode, mission);
            } catch (const ProgErrorExit &) {
            }
            ForgetLevelData();
        }
    });
}

int FuzzLevelSave(const uint8_t *data, size_t size) {
    std::string wad = WriteInput("MAIN.WAD", data, size, true);
    std::string out = Scratch("PATCH.WAD");
    return Guarded([&] {
        OpenMainWad(wad.c_str());
        std::vector<std::pair<int, int>> levels = LevelsIn(1);
        // Returns from the body only; Guarded still resets the modules.
        if (levels.empty())
            return;
        ReadLevelData(levels[0].first, levels[0].second);
        MadeMapChanges = TRUE;
        // Expert mode stops the prompts for confirmation, which nobody would answer here. If the
        // save throws, the lines after it are skipped and ResetAll clears the same flags.
        Expert = TRUE;
        SaveLevelData(out.c_str());
        Expert = FALSE;
        MadeChanges = MadeMapChanges = FALSE;
    });
}

int FuzzTextureNames(const uint8_t *data, size_t size) {
    std::string wad = WriteInput("MAIN.WAD", data, size, true);
    return Guarded([&] {
        OpenMainWad(wad.c_str());
        // A failure in the wall list must not keep the floor list from being read.
        try {
            ReadWTextureNames();
        } catch (const ProgErrorExit &) {
        }
        ReadFTextureNames();
    });
}

int FuzzPictures(const uint8_t *data, size_t size) {
    std::string wad = WriteInput("MAIN.WAD", data, size, true);
    return Guarded([&] {
        OpenMainWad(wad.c_str());
        OpenScreenOnce();
        SetDoomPalette(0);
        int n = 0;
        // The entry's type is not looked at: the same bytes are drawn as a picture and as a flat.
        // Empty entries do not count towards the eight.
        for (MDirPtr m = MasterDir; m && n < 8; m = m->next) {
            if (m->dir.size <= 0)
                continue;
            n++;
            char name[9] = {0};
            memcpy(name, m->dir.name, 8);
            DisplayPic(0, 0, 200, 200, name);
            DisplayFloorTexture(0, 0, 70, 70, name);
        }
        try {
            ReadWTextureNames();
        } catch (const ProgErrorExit &) {
        }
        // After an error above, the list is used as far as NumWTexture says; six textures bound
        // the time spent on one input.
        for (int i = 0; i < NumWTexture && i < 6; i++) {
            int w, h;
            GetWallTextureSize(&w, &h, WTexture[i]);
            DisplayWallTexture(100, 100, 400, 400, WTexture[i]);
        }
    });
}

int FuzzConfig(const uint8_t *data, size_t size) {
    std::string ini = WriteInput("VOR.INI", data, size);
    Guarded([&] { ParseConfigFileOptions(ini.c_str()); });
    // Frees the strings the configuration reader made and restores the defaults, also after an
    // error, since Guarded has caught it.
    ResetOptions();
    return 0;
}

int FuzzCommandLine(const uint8_t *data, size_t size) {
    // Called for its set-up alone, as this target writes no file.
    Scratch("");
    std::vector<std::string> words(1);
    // A zero byte starts a new word, so the input a, 0, b gives two words and two zeros in a row
    // give an empty one. Reading stops once a 65th word has been started.
    for (size_t i = 0; i < size && words.size() <= 64; i++) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += (char)data[i];
    }
    // These pointers lead into words, so words must not be changed from here on.
    std::vector<char *> argv;
    for (std::string &w : words) {
        // The help options print the usage and end the program by design.
        if (w == "-?" || strcasecmp(w.c_str(), "-h") == 0 || strcasecmp(w.c_str(), "-help") == 0)
            continue;
        argv.push_back(w.data());
    }
    // The closing null is not an argument, hence the size less one below.
    argv.push_back(nullptr);
    Guarded([&] { ParseCommandLineOptions((int)argv.size() - 1, argv.data()); });
    // String options keep pointers to the arguments themselves, so the defaults must be back
    // before words is destroyed.
    ResetOptions();
    return 0;
}

// The names must agree with those mkcorpus passes to Seed, as they are also the corpus
// directories.
const FuzzTarget FuzzTargets[] = {
    {"wads", FuzzWads},         {"level", FuzzLevel},   {"levelsave", FuzzLevelSave}, {"texnames", FuzzTextureNames},
    {"pictures", FuzzPictures}, {"config", FuzzConfig}, {"cmdline", FuzzCommandLine},
};
const int NumFuzzTargets = sizeof FuzzTargets / sizeof FuzzTargets[0];
