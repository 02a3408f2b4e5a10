// Highlighting of level objects on the map display, in exclusive-or mode.
#include "highlight.h"

#include "gfx.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "things.h"

void HighlightSelection(int objtype, SelPtr list) {
    for (SelPtr cur = list; cur; cur = cur->next)
        HighlightObject(objtype, cur->objnum, 2);
}

void HighlightObject(int objtype, int objnum, int color) {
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
        DrawMapLine(x - r, y - r, x - r, y + r);
        DrawMapLine(x - r, y + r, x + r, y + r);
        DrawMapLine(x + r, y + r, x + r, y - r);
        DrawMapLine(x + r, y - r, x - r, y - r);
        break;
    }
    case ObjLineDef: {
        ObjectsNeeded(ObjLineDef, ObjVertex, ObjSector, 0);
        const LineDef ld = LineDefs[objnum];
        int xs = Vertexes[ld.start].x, ys = Vertexes[ld.start].y;
        int xe = Vertexes[ld.end].x, ye = Vertexes[ld.end].y;
        int mx = (xs + xe) / 2, my = (ys + ye) / 2;
        DrawMapLine(mx, my, mx + (ye - ys) / 3, my + (xs - xe) / 3);
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_THICK_WIDTH);
        DrawMapVector(xs, ys, xe, ye);
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_NORM_WIDTH);
        if (color != 12 && ld.tag > 0)
            for (int n = 0; n < NumSectors; n++) {
                ObjectsNeeded(ObjLineDef, ObjVertex, ObjSector, 0);
                if (Sectors[n].tag == ld.tag)
                    HighlightObject(ObjSector, n, 12);
            }
        break;
    }
    case ObjSector: {
        ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
        int tag = Sectors[objnum].tag;
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_THICK_WIDTH);
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            if ((ld.sidedef1 >= 0 && SideDefs[ld.sidedef1].sector == objnum) ||
                (ld.sidedef2 >= 0 && SideDefs[ld.sidedef2].sector == objnum))
                DrawMapLine(Vertexes[ld.start].x, Vertexes[ld.start].y, Vertexes[ld.end].x, Vertexes[ld.end].y);
        }
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_NORM_WIDTH);
        if (color != 12 && tag > 0)
            for (int n = 0; n < NumLineDefs; n++) {
                ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
                if (LineDefs[n].tag == tag)
                    HighlightObject(ObjLineDef, n, 12);
            }
        break;
    }
    }
    PlatSetWriteMode(PLAT_COPY_PUT);
}
