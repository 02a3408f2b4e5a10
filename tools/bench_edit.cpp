// The editor's drawing and idle costs on the largest freedoom1 level (E1M5): a full redraw (DrawMap, the
// highlight of the current object and its information panel) in each edit mode, and idle passes of the
// editor loop. Headless unless VOR_VIDEO says otherwise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "edit.h"
#include "editobj.h"
#include "gfx.h"
#include "highlight.h"
#include "levels.h"
#include "main.h"
#include "mouse.h"
#include "objects.h"
#include "platform/platform.h"
#include "wads.h"

namespace {

const char *Freedoom = "/usr/share/games/doom/freedoom1.wad";

bool LevelReady() {
    static int ready = -1;
    if (ready < 0) {
        setenv("VOR_VIDEO", "headless", 0);
        ProgErrorThrows = true;
        Quiet = TRUE;
        try {
            MainWad = Freedoom;
            OpenMainWad(Freedoom);
            ReadLevelData(1, 5);
            InitGfx();
            CheckMouseDriver();
            ready = 1;
        } catch (const ProgErrorExit &e) {
            fprintf(stderr, "cannot load E1M5: %s\n", e.message.c_str());
            ready = 0;
        }
    }
    return ready == 1;
}

// The view the editor starts with: the whole level at the default scale 1:8.
void StartView() {
    Scale = 1.0f / 8;
    CenterMapAroundCoords((MapMinX + MapMaxX) / 2, (MapMinY + MapMaxY) / 2);
}

void BM_Redraw(benchmark::State &state) {
    if (!LevelReady()) {
        state.SkipWithError("freedoom1 E1M5 not available");
        return;
    }
    int mode = (int)state.range(0);
    StartView();
    int obj = GetMaxObjectNum(mode) / 2;
    for (auto _ : state) {
        DrawMap(mode, 0, TRUE);
        HighlightObject(mode, obj, 14);
        DisplayObjectInfo(mode, obj);
    }
    state.SetLabel(std::string(mode == ObjThing     ? "Things"
                               : mode == ObjLineDef ? "LineDefs"
                               : mode == ObjVertex  ? "Vertices"
                                                    : "Sectors") +
                   ", " + std::to_string(GetMaxObjectNum(mode) + 1) + " objects");
}
BENCHMARK(BM_Redraw)->Arg(ObjThing)->Arg(ObjLineDef)->Arg(ObjVertex)->Arg(ObjSector)->Unit(benchmark::kMillisecond);

// Idle passes, in each edit mode: the editor loop runs on a script that only waits and then leaves. Each idle
// pass makes two input polls (the mouse read and the keyboard test), so a wait of 2n polls is n passes; the
// cost of the first pass's full redraw is taken out by timing a short run as well. The time is processor time
// per pass, without the rest the loop takes in an idle window.
void BM_IdlePass(benchmark::State &state) {
    if (!LevelReady()) {
        state.SkipWithError("freedoom1 E1M5 not available");
        return;
    }
    const int passes = 20000;
    int mode = (int)state.range(0);
    std::string modekey = mode == ObjThing     ? ""
                          : mode == ObjLineDef ? "key l\n"
                          : mode == ObjVertex  ? "key v\n"
                                               : "key s\n";
    for (auto _ : state) {
        double t[2];
        for (int run = 0; run < 2; run++) {
            int n = run == 0 ? 10 : passes + 10;
            std::string script = modekey + "mouse 320 240\nwait " + std::to_string(2 * n) + "\nkey Esc\n";
            PlatSetEventScript(script.c_str());
            auto t0 = std::chrono::steady_clock::now();
            EditorLoop(1, 5);
            t[run] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        state.SetIterationTime((t[1] - t[0]) / passes);
    }
}
BENCHMARK(BM_IdlePass)
    ->Arg(ObjThing)
    ->Arg(ObjLineDef)
    ->Arg(ObjVertex)
    ->Arg(ObjSector)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
