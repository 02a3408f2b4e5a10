// Highlighting of level objects on the map display, in exclusive-or mode.
#include "highlight.h"

#include <cstdint>
#include <vector>

#include "gfx.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "things.h"

namespace {

// Lookup tables for highlighting many objects in one redraw: the LineDefs of each Sector and the Sectors
// and LineDefs of each tag, each in ascending order, as the scans over all objects meet them.
struct HighlightIndex {
    // The LineDefs of Sector s: lines[linestart[s] .. linestart[s + 1]); the same for the Sectors and the
    // LineDefs of tag t in tagsectors and taglines.
    std::vector<int32_t> linestart, lines, sectorstart, tagsectors, linetagstart, taglines;
    // Where each Vertex is on the screen, for the redraw the index is made for.
    std::vector<ScreenPoint> screen;
    // For highlighting objects of objtype: a tagged LineDef shows the Sectors of its tag, a tagged Sector the
    // LineDefs of its tag, and neither goes further, so each mode needs only one of the tag tables.
    explicit HighlightIndex(int objtype) {
        ObjectsNeeded(ObjVertex, 0);
        VerticesOnScreen(screen);
        ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
        int ns = NumSectors > 0 ? NumSectors : 0;
        Table(ns, linestart, lines, [ns](auto put) {
            for (int n = 0; n < NumLineDefs; n++) {
                const LineDef &ld = LineDefs[n];
                int a = ld.sidedef1 >= 0 ? SideDefs[ld.sidedef1].sector : -1;
                int b = ld.sidedef2 >= 0 ? SideDefs[ld.sidedef2].sector : -1;
                if (a >= 0 && a < ns)
                    put(a, n);
                if (b != a && b >= 0 && b < ns)
                    put(b, n);
            }
        });
        if (objtype == ObjLineDef)
            Table(32768, sectorstart, tagsectors, [ns](auto put) {
                for (int n = 0; n < ns; n++)
                    if (Sectors[n].tag > 0)
                        put(Sectors[n].tag, n);
            });
        if (objtype == ObjSector)
            Table(32768, linetagstart, taglines, [](auto put) {
                for (int n = 0; n < NumLineDefs; n++)
                    if (LineDefs[n].tag > 0)
                        put(LineDefs[n].tag, n);
            });
    }
    // Fills a table of keys 0..keys-1 from each(put), which calls put(key, value) in ascending values.
    template <class Each>
    static void Table(int keys, std::vector<int32_t> &start, std::vector<int32_t> &items, Each each) {
        start.assign((size_t)keys + 1, 0);
        each([&start](int key, int) { start[(size_t)key + 1]++; });
        for (int k = 0; k < keys; k++)
            start[(size_t)k + 1] += start[(size_t)k];
        items.assign((size_t)start[(size_t)keys], 0);
        std::vector<int32_t> fill(start.begin(), start.end() - 1);
        each([&fill, &items](int key, int value) { items[(size_t)fill[(size_t)key]++] = value; });
    }
};

// HighlightObject, with the tables when idx is not null (the same lines drawn in the same order).
void HighlightWith(const HighlightIndex *idx, int objtype, int objnum, int color) {
    PlatSetWriteMode(PLAT_XOR_PUT);
    SetColor(color);
    switch (objtype) {
    case ObjThing: {
        ObjectsNeeded(ObjThing, 0);
        const Thing &t = Things[objnum];
        int x = t.xpos, y = t.ypos;
        int r = GetThingRadius(t.type) * 3 / 2;
        DrawMapLine(x - r, y - r, x - r, y + r);
        DrawMapLine(x - r, y + r, x + r, y + r);
        DrawMapLine(x + r, y + r, x + r, y - r);
        DrawMapLine(x + r, y - r, x - r, y - r);
        // Degrees times 182 is close to the binary angle; the product wraps like the 16-bit angle does.
        DrawMapArrow(x, y, (uint16_t)(t.angle * 182));
        break;
    }
    case ObjVertex: {
        ObjectsNeeded(ObjVertex, 0);
        int x = Vertexes[objnum].x, y = Vertexes[objnum].y, r = 14;
        DrawMapBoxOnScreen(x - r, y - r, x + r, y + r);
        break;
    }
    case ObjLineDef: {
        if (!idx)
            ObjectsNeeded(ObjLineDef, ObjVertex, ObjSector, 0);
        const LineDef ld = LineDefs[objnum];
        int xs = Vertexes[ld.start].x, ys = Vertexes[ld.start].y;
        int xe = Vertexes[ld.end].x, ye = Vertexes[ld.end].y;
        int mx = (xs + xe) / 2, my = (ys + ye) / 2;
        DrawMapLineOnScreen(mx, my, mx + (ye - ys) / 3, my + (xs - xe) / 3);
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_THICK_WIDTH);
        if (idx)
            DrawMapVectorOnScreen(idx->screen[(size_t)ld.start], idx->screen[(size_t)ld.end]);
        else
            DrawMapVectorOnScreen(xs, ys, xe, ye);
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_NORM_WIDTH);
        if (color != 12 && ld.tag > 0 && idx)
            for (int32_t k = idx->sectorstart[(size_t)ld.tag]; k < idx->sectorstart[(size_t)ld.tag + 1]; k++)
                HighlightWith(idx, ObjSector, idx->tagsectors[(size_t)k], 12);
        else if (color != 12 && ld.tag > 0)
            for (int n = 0; n < NumSectors; n++) {
                ObjectsNeeded(ObjLineDef, ObjVertex, ObjSector, 0);
                if (Sectors[n].tag == ld.tag)
                    HighlightWith(idx, ObjSector, n, 12);
            }
        break;
    }
    case ObjSector: {
        if (!idx)
            ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
        int tag = Sectors[objnum].tag;
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_THICK_WIDTH);
        if (idx && objnum >= 0 && objnum + 1 < (int)idx->linestart.size()) {
            for (int32_t k = idx->linestart[(size_t)objnum]; k < idx->linestart[(size_t)objnum + 1]; k++) {
                const LineDef &ld = LineDefs[idx->lines[(size_t)k]];
                DrawMapLineOnScreen(idx->screen[(size_t)ld.start], idx->screen[(size_t)ld.end]);
            }
        } else
            for (int n = 0; n < NumLineDefs; n++) {
                const LineDef &ld = LineDefs[n];
                if ((ld.sidedef1 >= 0 && SideDefs[ld.sidedef1].sector == objnum) ||
                    (ld.sidedef2 >= 0 && SideDefs[ld.sidedef2].sector == objnum))
                    DrawMapLineOnScreen(Vertexes[ld.start].x, Vertexes[ld.start].y, Vertexes[ld.end].x,
                                        Vertexes[ld.end].y);
            }
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_NORM_WIDTH);
        if (color != 12 && tag > 0 && idx)
            for (int32_t k = idx->linetagstart[(size_t)tag]; k < idx->linetagstart[(size_t)tag + 1]; k++)
                HighlightWith(idx, ObjLineDef, idx->taglines[(size_t)k], 12);
        else if (color != 12 && tag > 0)
            for (int n = 0; n < NumLineDefs; n++) {
                ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
                if (LineDefs[n].tag == tag)
                    HighlightWith(idx, ObjLineDef, n, 12);
            }
        break;
    }
    }
    PlatSetWriteMode(PLAT_COPY_PUT);
}

} // namespace

void HighlightObject(int objtype, int objnum, int color) { HighlightWith(nullptr, objtype, objnum, color); }

void HighlightSelection(int objtype, SelPtr list) {
    // A Sector's outline, or the Sectors of a tagged LineDef, would each be a scan of every LineDef.
    if ((objtype == ObjSector || objtype == ObjLineDef) && list && list->next) {
        HighlightIndex idx(objtype);
        // Drawing allocates no level memory: what is in memory now stays there for the whole selection.
        ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
        for (SelPtr cur = list; cur; cur = cur->next)
            HighlightWith(&idx, objtype, cur->objnum, 2);
        return;
    }
    for (SelPtr cur = list; cur; cur = cur->next)
        HighlightObject(objtype, cur->objnum, 2);
}
