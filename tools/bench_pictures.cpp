// Drawing cost of the picture viewer on freedoom1: the largest wall texture (by area) assembled from its
// patches, the largest sprite (by area), and the largest flat, each drawn into the chooser's picture box as
// the hook does on every step of a scroll. Runs on the headless screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "platform/platform.h"
#include "textures.h"
#include "wads.h"

namespace {

const char *Freedoom1 = "/usr/share/games/doom/freedoom1.wad";

std::string bigTexture, bigSprite;
int bigTextureW = 0, bigTextureH = 0, bigSpriteW = 0, bigSpriteH = 0;

std::string Name(const MasterDirectory *m) { return std::string(m->dir.name, strnlen(m->dir.name, 8)); }

// Opens freedoom1 and the screen once, and finds the pictures to draw.
bool Prepare() {
    static int state = 0; // 0 not tried, 1 ready, -1 failed
    if (state != 0)
        return state > 0;
    state = -1;
    FILE *f = fopen(Freedoom1, "rb");
    if (f == nullptr)
        return false;
    fclose(f);
    setenv("VOR_VIDEO", "headless", 1);
    // The hooks poll the keyboard before they draw: a long wait lets every poll find no key.
    PlatSetEventScript("wait 1000000000\n");
    OpenMainWad(Freedoom1);
    VideoMode = 0;
    InitGfx();
    ReadWTextureNames();
    for (int i = 1; i < NumWTexture; i++) {
        int w = 0, h = 0;
        GetWallTextureSize(&w, &h, WTexture[i]);
        if (w * h > bigTextureW * bigTextureH) {
            bigTexture = WTexture[i];
            bigTextureW = w;
            bigTextureH = h;
        }
    }
    MDirPtr start = FindMasterDir(MasterDir, "S_START");
    for (MDirPtr m = start ? start->next : nullptr; m && Name(m) != "S_END"; m = m->next) {
        uint8_t hdr[4];
        if (m->dir.size < 8)
            continue;
        BasicWadSeek(m->wadfile, m->dir.start);
        BasicWadRead(m->wadfile, hdr, 4);
        int w = hdr[0] | (hdr[1] << 8), h = hdr[2] | (hdr[3] << 8);
        if (w * h > bigSpriteW * bigSpriteH) {
            bigSprite = Name(m);
            bigSpriteW = w;
            bigSpriteH = h;
        }
    }
    state = 1;
    return true;
}

// The picture box of the wall texture and sprite choosers in the picture mode.
const int BoxX0 = 185, BoxY0 = 176, BoxX1 = BoxX0 + 255, BoxY1 = BoxY0 + 127;

void BM_WallTexture(benchmark::State &state) {
    if (!Prepare()) {
        state.SkipWithError("freedoom1.wad is not installed");
        return;
    }
    for (auto _ : state) {
        DisplayWallTexture(BoxX0, BoxY0, BoxX1, BoxY1, bigTexture.c_str());
        benchmark::DoNotOptimize(PlatFramebuffer()[BoxY0 * 640 + BoxX0]);
    }
    state.SetLabel(bigTexture + " " + std::to_string(bigTextureW) + "x" + std::to_string(bigTextureH));
}

void BM_Sprite(benchmark::State &state) {
    if (!Prepare()) {
        state.SkipWithError("freedoom1.wad is not installed");
        return;
    }
    for (auto _ : state) {
        DisplayPic(BoxX0, BoxY0, BoxX1, BoxY1, bigSprite.c_str());
        benchmark::DoNotOptimize(PlatFramebuffer()[BoxY0 * 640 + BoxX0]);
    }
    state.SetLabel(bigSprite + " " + std::to_string(bigSpriteW) + "x" + std::to_string(bigSpriteH));
}

void BM_Flat(benchmark::State &state) {
    if (!Prepare()) {
        state.SkipWithError("freedoom1.wad is not installed");
        return;
    }
    for (auto _ : state) {
        DisplayFloorTexture(BoxX0, BoxY0, BoxX0 + 63, BoxY0 + 63, "FLOOR0_1");
        benchmark::DoNotOptimize(PlatFramebuffer()[BoxY0 * 640 + BoxX0]);
    }
    state.SetLabel("FLOOR0_1 64x64");
}

} // namespace

BENCHMARK(BM_WallTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Flat)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
