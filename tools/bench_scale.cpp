// The editor at scale: times each interactive operation on generated levels of 1k to 32k LineDefs with
// nothing, a tenth and everything selected, and prints one row per operation and selection with the
// fitted growth exponent (the slope of log time over log size). Times are processor time of this thread,
// the best of a few runs, each on a fresh copy of the level. A measurement whose predicted time passes
// the budget (VOR_BENCH_BUDGET seconds, 5 by default) is skipped and shown as "-"; VOR_BENCH_REPS sets the
// number of runs (for a profiler).
//
//   bench_scale [operation-name-substring]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "edit.h"
#include "editobj.h"
#include "gfx.h"
#include "highlight.h"
#include "host.h"
#include "levelgen.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "mouse.h"
#include "objects.h"
#include "platform/platform.h"
#include "swapmem.h"

namespace {

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

template <class T> void Put(T *&array, int &count, const std::vector<T> &v) {
    if (array)
        FreeFarMemory(array);
    count = (int)v.size();
    array = nullptr;
    if (!v.empty()) {
        array = (T *)GetFarMemory((uint32_t)(v.size() * sizeof(T)));
        memcpy((void *)array, v.data(), v.size() * sizeof(T));
    }
}

void LoadLevel(const levelgen::Level &lv) {
    ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
    Put(Things, NumThings, lv.things);
    Put(Vertexes, NumVertexes, lv.vertexes);
    Put(LineDefs, NumLineDefs, lv.linedefs);
    Put(SideDefs, NumSideDefs, lv.sidedefs);
    Put(Sectors, NumSectors, lv.sectors);
    MapMinX = MapMinY = 32767;
    MapMaxX = MapMaxY = -32768;
    for (const Vertex &v : lv.vertexes) {
        MapMinX = std::min(MapMinX, (int)v.x);
        MapMaxX = std::max(MapMaxX, (int)v.x);
        MapMinY = std::min(MapMinY, (int)v.y);
        MapMaxY = std::max(MapMaxY, (int)v.y);
    }
    MadeChanges = MadeMapChanges = FALSE;
}

// A selection of every step-th object of the type (step 0: none), highest first at the head.
SelPtr Every(int objtype, int step) {
    SelPtr list = nullptr;
    if (step <= 0)
        return list;
    for (int n = 0; n <= GetMaxObjectNum(objtype); n += step)
        SelectObject(&list, n);
    return list;
}

void ZoomOut() {
    int w = MapMaxX - MapMinX + 64, h = MapMaxY - MapMinY + 64;
    float sx = (float)(ScrMaxX + 1) / (float)w, sy = (float)(ScrMaxY + 1) / (float)h;
    Scale = std::min(sx, sy);
    OrigX = (MapMinX + MapMaxX) / 2;
    OrigY = (MapMinY + MapMaxY) / 2;
}

void ZoomIn() {
    Scale = 1.0f;
    OrigX = (MapMinX + MapMaxX) / 2;
    OrigY = (MapMinY + MapMaxY) / 2;
}

struct Op {
    const char *name;
    bool selects; // the selection size matters (else measured once, without a selection)
    levelgen::Tagging tagging;
    int objtype; // the type the selection is made of
    // Runs the operation on the loaded level with the selection (which it may consume).
    std::function<void(SelPtr *)> run;
};

void Redraw(int mode, SelPtr *sel, bool zoomedin) {
    if (zoomedin)
        ZoomIn();
    else
        ZoomOut();
    DrawMap(mode, 0, FALSE);
    HighlightSelection(mode, *sel);
    if (GetMaxObjectNum(mode) >= 0)
        HighlightObject(mode, GetMaxObjectNum(mode) / 2, 14);
}

// The end of a drag: the listed Vertices moved by (dx, dy), then merged where they landed.
void DragVertices(SelPtr *sel, int dx, int dy) {
    MoveObjectsToCoords(ObjVertex, nullptr, 0, 0, 0);
    MoveObjectsToCoords(ObjVertex, *sel, dx, dy, 0);
    AutoMergeVertices(sel);
}

// The Vertices of the listed LineDefs, each once, as the editor gathers them at the end of a drag.
SelPtr VerticesOf(SelPtr lines) {
    std::vector<char> seen(NumVertexes, 0);
    SelPtr verts = nullptr;
    for (SelPtr cur = lines; cur; cur = cur->next)
        for (int v : {(int)LineDefs[cur->objnum].start, (int)LineDefs[cur->objnum].end})
            if (!seen[v]) {
                seen[v] = 1;
                SelectObject(&verts, v);
            }
    return verts;
}

std::vector<Op> Operations() {
    using levelgen::Tagging;
    std::vector<Op> ops;
    for (int mode : {ObjThing, ObjVertex, ObjLineDef, ObjSector}) {
        const char *names[] = {"", "redraw Things", "redraw LineDefs", "", "redraw Vertices", "", "",
                               "", "redraw Sectors"};
        ops.push_back({names[mode], true, Tagging::Realistic, mode, [mode](SelPtr *s) { Redraw(mode, s, false); }});
    }
    for (int mode : {ObjThing, ObjVertex, ObjLineDef, ObjSector}) {
        const char *names[] = {
            "", "redraw Things, zoomed in", "redraw LineDefs, zoomed in", "", "redraw Vertices, zoomed in", "", "",
            "", "redraw Sectors, zoomed in"};
        ops.push_back({names[mode], true, Tagging::Realistic, mode, [mode](SelPtr *s) { Redraw(mode, s, true); }});
    }
    // Tags are highlighted only in the LineDefs and Sectors modes.
    for (bool zoomedin : {false, true})
        for (int mode : {ObjSector, ObjLineDef}) {
            const char *name = mode == ObjSector
                                   ? (zoomedin ? "redraw Sectors, heavy tags, in" : "redraw Sectors, heavy tags")
                                   : (zoomedin ? "redraw LineDefs, heavy tags, in" : "redraw LineDefs, heavy tags");
            ops.push_back(
                {name, true, Tagging::Heavy, mode, [mode, zoomedin](SelPtr *s) { Redraw(mode, s, zoomedin); }});
        }
    ops.push_back({"end of drag, Vertices", true, Tagging::Realistic, ObjVertex, [](SelPtr *s) {
                       if (!*s)
                           SelectObject(s, NumVertexes / 2);
                       DragVertices(s, 2, 2);
                   }});
    ops.push_back({"end of drag, LineDefs", true, Tagging::Realistic, ObjLineDef, [](SelPtr *s) {
                       if (!*s)
                           SelectObject(s, NumLineDefs / 2);
                       SelPtr verts = VerticesOf(*s);
                       DragVertices(&verts, 2, 2);
                       ForgetSelection(&verts);
                   }});
    ops.push_back({"Vertex dropped on a neighbour", false, Tagging::Realistic, ObjVertex, [](SelPtr *s) {
                       // A room corner onto the next corner along its wall.
                       int v = NumVertexes / 2;
                       int to = v + 1;
                       SelectObject(s, v);
                       MoveObjectsToCoords(ObjVertex, nullptr, Vertexes[v].x, Vertexes[v].y, 0);
                       MoveObjectsToCoords(ObjVertex, *s, Vertexes[to].x, Vertexes[to].y, 0);
                       AutoMergeVertices(s);
                   }});
    for (int mode : {ObjLineDef, ObjSector}) {
        ops.push_back({mode == ObjLineDef ? "copy and drop aside, LineDefs" : "copy and drop aside, Sectors", true,
                       Tagging::Realistic, mode, [mode](SelPtr *s) {
                           if (!*s)
                               SelectObject(s, GetMaxObjectNum(mode) / 2);
                           if (!CopyObjects(mode, *s))
                               return;
                           int dx = MapMaxX - MapMinX + 256;
                           MoveObjectsToCoords(mode, nullptr, 0, 0, 0);
                           MoveObjectsToCoords(mode, *s, dx > 32000 ? 0 : dx, 0, 0);
                           SelPtr verts = mode == ObjLineDef ? VerticesOf(*s) : nullptr;
                           if (verts)
                               AutoMergeVertices(&verts);
                           ForgetSelection(&verts);
                       }});
    }
    ops.push_back({"copy and drop back, LineDefs", true, Tagging::Realistic, ObjLineDef, [](SelPtr *s) {
                       if (!*s)
                           SelectObject(s, NumLineDefs / 2);
                       if (!CopyObjects(ObjLineDef, *s))
                           return;
                       SelPtr verts = VerticesOf(*s);
                       AutoMergeVertices(&verts);
                       ForgetSelection(&verts);
                   }});
    for (int mode : {ObjThing, ObjVertex, ObjLineDef, ObjSector}) {
        const char *names[] = {"", "delete Things", "delete LineDefs", "", "delete Vertices", "", "",
                               "", "delete Sectors"};
        ops.push_back({names[mode], true, Tagging::Realistic, mode, [mode](SelPtr *s) {
                           if (!*s)
                               DeleteObject(mode, GetMaxObjectNum(mode) / 2);
                           else
                               DeleteObjects(mode, s);
                       }});
    }
    struct Switch {
        int from, to;
        const char *name;
    } switches[] = {{ObjSector, ObjLineDef, "mode switch Sectors to LineDefs"},
                    {ObjLineDef, ObjVertex, "mode switch LineDefs to Vertices"},
                    {ObjLineDef, ObjSector, "mode switch LineDefs to Sectors"},
                    {ObjVertex, ObjLineDef, "mode switch Vertices to LineDefs"}};
    for (const Switch &w : switches)
        ops.push_back(
            {w.name, true, Tagging::Realistic, w.from, [w](SelPtr *s) { ConvertSelection(w.from, w.to, s); }});
    for (int mode : {ObjLineDef, ObjSector}) {
        ops.push_back({mode == ObjLineDef ? "selection box, LineDefs" : "selection box, Sectors", false,
                       Tagging::Realistic, mode,
                       [mode](SelPtr *s) { *s = SelectObjectsInBox(mode, MapMinX, MapMinY, MapMaxX, MapMaxY); }});
        ops.push_back({mode == ObjLineDef ? "additive box, LineDefs" : "additive box, Sectors", true,
                       Tagging::Realistic, mode, [](SelPtr *s) {
                           SelPtr box =
                               SelectObjectsInBox(ObjVertex, MapMinX, MapMinY, (MapMinX + MapMaxX) / 2, MapMaxY);
                           // Vertex numbers stand in for the box's objects: half the level, in box order.
                           AddToSelection(&box, s);
                           ForgetSelection(s);
                           *s = box;
                       }});
    }
    ops.push_back({"check Sectors closed", false, Tagging::Realistic, ObjSector, [](SelPtr *) { CheckSectors(); }});
    ops.push_back(
        {"check cross-references", false, Tagging::Realistic, ObjLineDef, [](SelPtr *) { CheckCrossReferences(); }});
    ops.push_back({"rotate and scale LineDefs", true, Tagging::Realistic, ObjLineDef, [](SelPtr *s) {
                       if (*s)
                           RotateAndScaleObjects(ObjLineDef, *s, 0.5, 1.0);
                   }});
    ops.push_back({"flip LineDefs", true, Tagging::Realistic, ObjLineDef, [](SelPtr *s) { FlipLineDefs(*s, TRUE); }});
    ops.push_back({"merge Vertices", true, Tagging::Realistic, ObjVertex, [](SelPtr *s) {
                       if (*s && (*s)->next)
                           MergeVertices(s);
                   }});
    ops.push_back({"merge Sectors", true, Tagging::Realistic, ObjSector, [](SelPtr *s) {
                       if (*s)
                           MergeSectors(s);
                   }});
    ops.push_back({"delete LineDefs, join Sectors", true, Tagging::Realistic, ObjLineDef, [](SelPtr *s) {
                       // Only the two-sided ones: a one-sided LineDef stops the command with a notice.
                       SelPtr two = nullptr;
                       for (SelPtr cur = *s; cur; cur = cur->next)
                           if (LineDefs[cur->objnum].sidedef2 >= 0)
                               SelectObject(&two, cur->objnum);
                       ForgetSelection(s);
                       *s = two;
                       if (*s)
                           DeleteLineDefsJoinSectors(s);
                   }});
    ops.push_back({"delete Vertices, join LineDefs", true, Tagging::Realistic, ObjVertex, [](SelPtr *s) {
                       // A Vertex that is not the start of one LineDef and the end of another gets a notice,
                       // which waits for a key: here it is left out, so that the join's own work is timed.
                       HostHooks saved = Host;
                       Host.screenUp = []() -> Bool { return TRUE; };
                       Host.notify = [](int, int, const char *, const char *) {};
                       DeleteVerticesJoinLineDefs(*s);
                       Host = saved;
                   }});
    ops.push_back({"align textures Y", true, Tagging::Realistic, ObjSideDef, [](SelPtr *s) { AlignTexturesY(s); }});
    ops.push_back(
        {"distribute floors", true, Tagging::Realistic, ObjSector, [](SelPtr *s) { DistributeSectorFloors(*s); }});
    return ops;
}

} // namespace

int main(int argc, char **argv) {
    setenv("VOR_VIDEO", "headless", 0);
    ProgErrorThrows = true;
    Quiet = TRUE;
    Expert = TRUE;
    InitSwap();
    InitGfx();
    const char *budgetenv = getenv("VOR_BENCH_BUDGET");
    double budget = budgetenv ? atof(budgetenv) : 5.0;
    // A fixed number of runs, whatever they take: for counting instructions under a profiler.
    const char *repsenv = getenv("VOR_BENCH_REPS");
    const bool fixedreps = repsenv != nullptr && atoi(repsenv) > 0;
    const int reps = fixedreps ? atoi(repsenv) : 5;
    const int sizes[] = {1000, 5000, 10000, 20000, 32000};
    const char *filter = argc > 1 ? argv[1] : nullptr;
    std::vector<Op> ops = Operations();
    std::vector<levelgen::Level> realistic, heavy;
    for (int n : sizes) {
        realistic.push_back(levelgen::MakeGrid(n, levelgen::Tagging::Realistic));
        heavy.push_back(levelgen::MakeGrid(n, levelgen::Tagging::Heavy));
    }
    printf("%-34s %-8s", "operation (ms)", "selected");
    for (size_t i = 0; i < std::size(sizes); i++)
        printf(" %9d", (int)realistic[i].linedefs.size());
    printf("  exponent\n");
    for (const Op &op : ops) {
        if (filter && !strstr(op.name, filter))
            continue;
        for (int step : {0, 10, 1}) {
            if (!op.selects && step != 0)
                continue;
            printf("%-34s %-8s", op.name, !op.selects ? "-" : step == 0 ? "nothing" : step == 10 ? "10%" : "all");
            fflush(stdout);
            std::vector<double> xs, ys;
            double last = 0;
            int lastn = 0;
            for (size_t i = 0; i < std::size(sizes); i++) {
                const levelgen::Level &lv = op.tagging == levelgen::Tagging::Heavy ? heavy[i] : realistic[i];
                int n = (int)lv.linedefs.size();
                // Skip what would take too long, assuming the worst growth seen so far (at least square).
                if (lastn > 0 && last * std::pow((double)n / lastn, 2.0) > budget) {
                    printf(" %9s", "-");
                    fflush(stdout);
                    continue;
                }
                double best = 1e30, total = 0;
                bool refused = false;
                for (int rep = 0; rep < reps && (fixedreps || rep == 0 || total < 0.3); rep++) {
                    LoadLevel(lv);
                    SelPtr sel = Every(op.objtype, step);
                    double t0 = CpuSeconds();
                    try {
                        op.run(&sel);
                    } catch (const ProgErrorExit &e) {
                        // A question or notice that waited for a key: the operation did not complete.
                        fprintf(stderr, "%s at %d: %s\n", op.name, n, e.message.c_str());
                        refused = true;
                    }
                    double t = CpuSeconds() - t0;
                    ForgetSelection(&sel);
                    best = std::min(best, t);
                    total += t;
                }
                if (refused) {
                    // The objects would not fit (a copy at the limit): nothing to time.
                    printf(" %9s", "refused");
                    fflush(stdout);
                    continue;
                }
                printf(" %9.2f", best * 1e3);
                fflush(stdout);
                xs.push_back(std::log((double)n));
                ys.push_back(std::log(std::max(best, 1e-7)));
                last = best;
                lastn = n;
            }
            double slope = 0;
            if (xs.size() >= 2) {
                double mx = 0, my = 0;
                for (size_t i = 0; i < xs.size(); i++) {
                    mx += xs[i];
                    my += ys[i];
                }
                mx /= (double)xs.size();
                my /= (double)xs.size();
                double sxy = 0, sxx = 0;
                for (size_t i = 0; i < xs.size(); i++) {
                    sxy += (xs[i] - mx) * (ys[i] - my);
                    sxx += (xs[i] - mx) * (xs[i] - mx);
                }
                slope = sxy / sxx;
                printf("  %8.2f\n", slope);
            } else
                printf("  %8s\n", "-");
        }
    }
    return 0;
}
