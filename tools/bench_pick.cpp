// Picking cost: GetCurObject for each edit mode on freedoom1's E1M5 (about 7,000 LineDefs), with the box
// the editor passes for a pointer at scale 1 (4 units each side), at 256 fixed points spread over the map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "levels.h"
#include "main.h"
#include "objects.h"
#include "swapmem.h"
#include "wads.h"

namespace {

struct Point {
    int x, y;
};

std::vector<Point> &Points() {
    static std::vector<Point> points;
    return points;
}

bool LoadLevel() {
    // Holds -1 before the first try, 0 after a failure and 1 once the level is loaded, so each
    // later benchmark reuses the outcome instead of opening the WAD again.
    static int loaded = -1;
    if (loaded < 0) {
        // Must be set before the calls below, so that a load error arrives as ProgErrorExit and
        // ends in a skipped benchmark.
        ProgErrorThrows = true;
        try {
            InitSwap();
            OpenMainWad("/usr/share/games/doom/freedoom1.wad");
            ReadLevelData(1, 5);
            // The fixed seed gives every edit mode the same points; the ranges use the map bounds,
            // so this follows the level load.
            std::mt19937 rng(5);
            std::uniform_int_distribution<int> x(MapMinX, MapMaxX), y(MapMinY, MapMaxY);
            for (int i = 0; i < 256; i++)
                Points().push_back({x(rng), y(rng)});
            loaded = 1;
        } catch (const ProgErrorExit &e) {
            fprintf(stderr, "bench_pick: %s\n", e.message.c_str());
            loaded = 0;
        }
    }
    return loaded == 1;
}

void BM_GetCurObject(benchmark::State &state) {
    if (!LoadLevel()) {
        state.SkipWithError("freedoom1.wad E1M5 cannot be loaded");
        return;
    }
    int objtype = (int)state.range(0);
    size_t i = 0;
    int found = 0;
    for (auto _ : state) {
        // The mask wraps the index only because there are 256 points, a power of two: pick 256
        // uses point 0 again.
        const Point &p = Points()[i++ & 255];
        int n = GetCurObject(objtype, p.x - 4, p.y - 4, p.x + 4, p.y + 4);
        // Object 0 is a valid hit; only a negative number counts as a miss.
        found += n >= 0;
        benchmark::DoNotOptimize(n);
    }
    // Share of picks that hit something: 64 hits in 256 iterations give 0.25.
    state.counters["found"] = benchmark::Counter((double)found / (double)state.iterations());
    state.counters["LineDefs"] = NumLineDefs;
    state.SetLabel(objtype == ObjThing     ? "Things"
                   : objtype == ObjVertex  ? "Vertices"
                   : objtype == ObjLineDef ? "LineDefs"
                                           : "Sectors");
}

} // namespace

BENCHMARK(BM_GetCurObject)
    ->Arg(ObjThing)
    ->Arg(ObjLineDef)
    ->Arg(ObjVertex)
    ->Arg(ObjSector)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
