// Platform costs: drawing 10,000 map-like lines into a 640x480 framebuffer, and presenting one frame in a
// window (only when a display is there; the window is skipped headless).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "platform/platform.h"

namespace {

struct Segment {
    int x1, y1, x2, y2;
};

// Short and medium lines spread over an area larger than the screen, as a zoomed map gives them.
std::vector<Segment> MapLines(int count, int maxLength) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> px(-160, 800), py(-120, 600), len(-maxLength, maxLength);
    std::vector<Segment> lines;
    for (int i = 0; i < count; i++) {
        int x = px(rng), y = py(rng);
        lines.push_back({x, y, x + len(rng), y + len(rng)});
    }
    return lines;
}

void Draw(benchmark::State &state, int maxLength, int mode) {
    setenv("VOR_VIDEO", "headless", 1);
    PlatReset();
    PlatOpenScreen(640, 480, 16);
    PlatSetWriteMode(mode);
    std::vector<Segment> lines = MapLines(10000, maxLength);
    for (auto _ : state) {
        PlatClearDevice();
        for (const Segment &s : lines)
            PlatLine(s.x1, s.y1, s.x2, s.y2);
        benchmark::DoNotOptimize(PlatFramebuffer()[0]);
    }
    PlatReset();
}

void BM_Draw10000Lines(benchmark::State &state) { Draw(state, (int)state.range(0), PLAT_COPY_PUT); }
BENCHMARK(BM_Draw10000Lines)->Arg(64)->Arg(256)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Draw10000LinesXor(benchmark::State &state) { Draw(state, (int)state.range(0), PLAT_XOR_PUT); }
BENCHMARK(BM_Draw10000LinesXor)->Arg(64)->Unit(benchmark::kMillisecond);

// One changed 640x480 frame to the window: palette conversion, pointer, texture upload, scaling.
void BM_PresentFrame(benchmark::State &state) {
    if (getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    unsetenv("VOR_VIDEO");
    PlatReset();
    if (!PlatOpenScreen(640, 480, 16)) {
        state.SkipWithError("no window");
        return;
    }
    PlatMouseShow(true);
    int n = 0;
    for (auto _ : state) {
        PlatPutPixel(n % 640, 0, n & 15);
        n++;
        PlatPresent();
    }
    PlatReset();
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMicrosecond);

// Presenting an unchanged frame: the comparison that makes idle presents cheap.
void BM_PresentUnchanged(benchmark::State &state) {
    if (getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    unsetenv("VOR_VIDEO");
    PlatReset();
    if (!PlatOpenScreen(640, 480, 16)) {
        state.SkipWithError("no window");
        return;
    }
    PlatPresent();
    for (auto _ : state)
        PlatPresent();
    PlatReset();
}
BENCHMARK(BM_PresentUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
