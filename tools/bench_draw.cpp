// Drawing cost at the graphics layer: 10,000 map lines through DrawMapLine (conversion and drawing), and
// presenting one 640x480 frame. Runs in a real window when there is a display (DISPLAY set), else on the
// headless screen; VOR_VIDEO set by the caller wins.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "gfx.h"
#include "main.h"
#include "platform/platform.h"

namespace {

struct MapLine {
    int x0, y0, x1, y1;
};

// A fixed, level-like set of lines: short walls scattered over a 4096-unit square around the origin.
std::vector<MapLine> MakeLines(int count) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pos(-2048, 2048), len(-256, 256);
    std::vector<MapLine> lines(count);
    for (MapLine &l : lines) {
        l.x0 = pos(rng);
        l.y0 = pos(rng);
        l.x1 = l.x0 + len(rng);
        l.y1 = l.y0 + len(rng);
    }
    return lines;
}

void OpenScreen() {
    if (getenv("DISPLAY") == nullptr)
        setenv("VOR_VIDEO", "headless", 0);
    if (GfxMode == 0) {
        VideoMode = 0; // the 16-colour 640x480 mode
        InitGfx();
    }
    OrigX = 0;
    OrigY = 0;
    Scale = 0.125f; // the whole square fits the screen
}

void BM_DrawMapLines(benchmark::State &state) {
    OpenScreen();
    std::vector<MapLine> lines = MakeLines(10000);
    for (auto _ : state) {
        ClearScreen();
        SetColor(15);
        for (const MapLine &l : lines)
            DrawMapLine(l.x0, l.y0, l.x1, l.y1);
        benchmark::DoNotOptimize(PlatFramebuffer()[0]);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)lines.size());
}
BENCHMARK(BM_DrawMapLines)->Unit(benchmark::kMicrosecond);

void BM_DrawMapLinesZoomedIn(benchmark::State &state) {
    OpenScreen();
    Scale = 1.0f; // most lines leave the screen: the clipping path
    std::vector<MapLine> lines = MakeLines(10000);
    for (auto _ : state) {
        ClearScreen();
        SetColor(15);
        for (const MapLine &l : lines)
            DrawMapLine(l.x0, l.y0, l.x1, l.y1);
        benchmark::DoNotOptimize(PlatFramebuffer()[0]);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)lines.size());
}
BENCHMARK(BM_DrawMapLinesZoomedIn)->Unit(benchmark::kMicrosecond);

void BM_PresentFrame(benchmark::State &state) {
    OpenScreen();
    std::vector<MapLine> lines = MakeLines(10000);
    int n = 0;
    for (auto _ : state) {
        // Change one pixel per frame, always to a colour other than its own, so that presenting is never
        // skipped as unchanged (a colour picked from the count alone repeats after a full row).
        int x = n & 511;
        PlatPutPixel(x, 0, (PlatFramebuffer()[x] + 1) & 15);
        n++;
        PlatPresent();
    }
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMicrosecond);

void BM_DrawAndPresent(benchmark::State &state) {
    OpenScreen();
    std::vector<MapLine> lines = MakeLines(10000);
    for (auto _ : state) {
        ClearScreen();
        SetColor(15);
        for (const MapLine &l : lines)
            DrawMapLine(l.x0, l.y0, l.x1, l.y1);
        PlatPresent();
    }
}
BENCHMARK(BM_DrawAndPresent)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
