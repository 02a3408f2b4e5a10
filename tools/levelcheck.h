// The level invariant: every reference between the level arrays names an existing object, and every
// array holds exactly its count of records. Header-only, so tests and the levelcheck program share it.
#pragma once

#include <string>

#include "swapmem.h"
#include "vor.h"

// Returns "" when the level in the globals is sound, else a description of the first fault found. An
// array out on disk has no block; otherwise a block exactly when its count is above 0. Reads back only
// the LineDefs and then the SideDefs, one at a time, so that it also runs under a small heap budget.
inline std::string CheckLevelInvariant() {
    struct Array {
        const char *name;
        int count;
        const void *ptr;
        const char *handle;
    } arrays[] = {{"Things", NumThings, Things, ThingsH},
                  {"LineDefs", NumLineDefs, LineDefs, LineDefsH},
                  {"SideDefs", NumSideDefs, SideDefs, SideDefsH},
                  {"Vertices", NumVertexes, Vertexes, VertexesH},
                  {"Sectors", NumSectors, Sectors, SectorsH}};
    for (const Array &a : arrays) {
        if (a.count < 0)
            return std::string(a.name) + ": negative count " + std::to_string(a.count);
        bool out = std::string(a.handle) != "...";
        if (out && (a.ptr || a.count == 0))
            return std::string(a.name) + ": out on disk, but " + (a.ptr ? "with a block" : "with no records");
        if (!out && (a.count == 0) != (a.ptr == nullptr))
            return std::string(a.name) + ": count " + std::to_string(a.count) +
                   (a.ptr ? " with a block" : " without a block");
    }
    ObjectsNeeded(ObjLineDef, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef &ld = LineDefs[n];
        std::string at = "LineDef " + std::to_string(n) + ": ";
        if (ld.start < 0 || ld.start >= NumVertexes)
            return at + "start Vertex " + std::to_string(ld.start) + " does not exist";
        if (ld.end < 0 || ld.end >= NumVertexes)
            return at + "end Vertex " + std::to_string(ld.end) + " does not exist";
        if (ld.sidedef1 < -1 || ld.sidedef1 >= NumSideDefs)
            return at + "first SideDef " + std::to_string(ld.sidedef1) + " does not exist";
        if (ld.sidedef2 < -1 || ld.sidedef2 >= NumSideDefs)
            return at + "second SideDef " + std::to_string(ld.sidedef2) + " does not exist";
    }
    ObjectsNeeded(ObjSideDef, 0);
    for (int n = 0; n < NumSideDefs; n++)
        if (SideDefs[n].sector < 0 || SideDefs[n].sector >= NumSectors)
            return "SideDef " + std::to_string(n) + ": Sector " + std::to_string(SideDefs[n].sector) +
                   " does not exist";
    return "";
}
