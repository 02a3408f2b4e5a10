// The edit history on the largest freedoom1 level (E1M5): undo and redo of a drag of every LineDef and of
// the deletion of every Sector, the compare the editor makes after each event (on E1M5 and on a level of
// 32767 objects of each kind), and the bytes a step holds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "levels.h"
#include "main.h"
#include "memory.h"
#include "objects.h"
#include "swapmem.h"
#include "undo.h"
#include "wads.h"

namespace {

const char *Freedoom = "/usr/share/games/doom/freedoom1.wad";

// E1M5 loaded afresh, the history started on it.
bool FreshLevel() {
    static int opened = -1;
    ProgErrorThrows = true;
    Quiet = Quieter = Expert = TRUE;
    try {
        if (opened < 0) {
            OpenMainWad(Freedoom);
            opened = 1;
        }
        UndoStop();
        ForgetLevelData();
        ReadLevelData(1, 5);
        MadeChanges = MadeMapChanges = FALSE;
        UndoStart();
        return true;
    } catch (const ProgErrorExit &e) {
        fprintf(stderr, "cannot load E1M5: %s\n", e.message.c_str());
        opened = 0;
        return false;
    }
}

SelPtr All(int objtype) {
    SelPtr list = nullptr;
    for (int n = GetMaxObjectNum(objtype); n >= 0; n--)
        SelectObject(&list, n);
    return list;
}

void DragEveryLineDef() {
    SelPtr list = All(ObjLineDef);
    MoveObjectsToCoords(ObjLineDef, nullptr, 0, 0, 0);
    MoveObjectsToCoords(ObjLineDef, list, 64, 32, 0);
    ForgetSelection(&list);
}

void DeleteEverySector() {
    SelPtr list = All(ObjSector);
    DeleteObjects(ObjSector, &list);
}

void DragOneVertex() {
    SelPtr list = nullptr;
    SelectObject(&list, NumVertexes / 2);
    MoveObjectsToCoords(ObjVertex, nullptr, 0, 0, 0);
    MoveObjectsToCoords(ObjVertex, list, 24, 8, 0);
    ForgetSelection(&list);
}

double Seconds(void (*f)()) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Arg 0: the drag of every LineDef; 1: the deletion of every Sector; 2: a one-Vertex drag. The time is that
// of one undo (range(1) == 0) or one redo (1).
void BM_UndoRedo(benchmark::State &state) {
    if (!FreshLevel()) {
        state.SkipWithError("freedoom1 E1M5 not available");
        return;
    }
    int what = (int)state.range(0);
    bool redo = state.range(1) != 0;
    if (what == 0)
        DragEveryLineDef();
    else if (what == 1)
        DeleteEverySector();
    else
        DragOneVertex();
    UndoCommit();
    uint64_t bytes = UndoNewestStepBytes();
    for (auto _ : state) {
        double u = Seconds([] { Undo(); });
        double r = Seconds([] { Redo(); });
        state.SetIterationTime(redo ? r : u);
    }
    state.counters["step_bytes"] = (double)bytes;
    state.SetLabel(std::string(what == 0   ? "drag of every LineDef"
                               : what == 1 ? "deletion of every Sector"
                                           : "drag of one Vertex") +
                   (redo ? ", redo" : ", undo"));
}
BENCHMARK(BM_UndoRedo)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The compare after an event that changed nothing: on E1M5 (arg 0) and on 32767 records of each kind (1).
void BM_CompareUnchanged(benchmark::State &state) {
    if (!FreshLevel()) {
        state.SkipWithError("freedoom1 E1M5 not available");
        return;
    }
    if (state.range(0) == 1) {
        UndoStop();
        ForgetLevelData();
        std::mt19937 rng(5);
        auto fill = [&rng](auto *&array, int &count, size_t size) {
            count = 32767;
            array = (std::remove_reference_t<decltype(array)>)GetFarMemory((uint32_t)(count * size));
            for (size_t i = 0; i < count * size; i++)
                ((uint8_t *)array)[i] = (uint8_t)rng();
        };
        fill(Things, NumThings, sizeof(Thing));
        fill(LineDefs, NumLineDefs, sizeof(LineDef));
        fill(SideDefs, NumSideDefs, sizeof(SideDef));
        fill(Vertexes, NumVertexes, sizeof(Vertex));
        fill(Sectors, NumSectors, sizeof(Sector));
        UndoStart();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(UndoCommit());
    state.SetLabel(std::to_string(NumLineDefs) + " LineDefs");
    if (state.range(0) == 1) {
        UndoStop();
        ForgetLevelData();
    }
}
BENCHMARK(BM_CompareUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
