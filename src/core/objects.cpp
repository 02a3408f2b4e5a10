// Object operations on the level arrays: selection lists and picking; inserting, deleting,
// copying, moving, rotating and scaling.
//
// Any allocation (a list node, an array resize) may write level arrays out to disk and release them, so
// every function declares the arrays it reads with ObjectsNeeded, and declares them again after each call
// that may allocate, before it touches an array pointer.
#include "objects.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "bytes.h"
#include "fatal.h"
#include "games.h"
#include "geometry.h"
#include "host.h"
#include "memory.h"
#include "nodes.h"
#include "swapmem.h"
#include "things.h"
#include "walltex.h"

const char *DefaultWallTexture = "GRSTNPB", *DefaultLowerTexture = "WOODWL", *DefaultUpperTexture = "GRSTNPB",
           *DefaultFloorTexture = "FLOOR03", *DefaultCeilingTexture = "FLOOR03";
int DefaultFloorHeight = 0, DefaultCeilingHeight = 128;

namespace {

// The reference point of the drag in progress.
int16_t refx = 0, refy = 0;

void OrderBox(int *x0, int *y0, int *x1, int *y1) {
    if (*x0 > *x1) {
        int t = *x0;
        *x0 = *x1;
        *x1 = t;
    }
    if (*y0 > *y1) {
        int t = *y0;
        *y0 = *y1;
        *y1 = t;
    }
}

bool InBox(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

// Removes record n of an array of count records: later records move down, the block shrinks to the new
// count and is released at 0. The array must be in memory.
template <class T> void RemoveRecord(T *&array, int &count, int n) {
    memmove(array + n, array + n + 1, (size_t)(count - 1 - n) * sizeof(T));
    count--;
    if (count == 0) {
        FreeFarMemory(array);
        array = nullptr;
    } else {
        array = (T *)ResizeFarMemory(array, (uint32_t)count * (uint32_t)sizeof(T));
    }
}

// Grows an array (in memory, or empty) by one zeroed record and returns it. The allocation may write the
// other arrays out to disk.
template <class T> T *AppendRecord(T *&array, int &count) {
    uint32_t size = (uint32_t)(count + 1) * (uint32_t)sizeof(T);
    if (count == 0 && array) {
        FreeFarMemory(array);
        array = nullptr;
    }
    array = (T *)(count == 0 ? GetFarMemory(size) : ResizeFarMemory(array, size));
    count++;
    T *rec = &array[count - 1];
    memset((void *)rec, 0, sizeof(T));
    return rec;
}

// True when the LineDef has a SideDef of one of the marked Sectors. SideDefs must be in memory.
bool LineDefInSectors(const LineDef &ld, const std::vector<char> &sectors) {
    for (int sd : {ld.sidedef1, ld.sidedef2})
        if (sd >= 0) {
            int s = SideDefs[sd].sector;
            if (s >= 0 && s < (int)sectors.size() && sectors[s])
                return true;
        }
    return false;
}

// A new list of the distinct Vertices of the listed LineDefs (objtype ObjLineDef) or of the LineDefs with
// a SideDef in a listed Sector (ObjSector), in the order first met; null for other types.
SelPtr GatherVertices(int objtype, SelPtr list) {
    std::vector<int> found;
    std::vector<char> seen(NumVertexes > 0 ? NumVertexes : 0, 0);
    auto add = [&](int v) {
        if (v >= 0 && v < NumVertexes && !seen[v]) {
            seen[v] = 1;
            found.push_back(v);
        }
    };
    if (objtype == ObjLineDef) {
        ObjectsNeeded(ObjLineDef, 0);
        for (SelPtr cur = list; cur; cur = cur->next) {
            add(LineDefs[cur->objnum].start);
            add(LineDefs[cur->objnum].end);
        }
    } else if (objtype == ObjSector) {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        std::vector<char> sectors(NumSectors > 0 ? NumSectors : 0, 0);
        for (SelPtr cur = list; cur; cur = cur->next)
            if (cur->objnum < NumSectors)
                sectors[cur->objnum] = 1;
        for (int n = 0; n < NumLineDefs; n++)
            if (LineDefInSectors(LineDefs[n], sectors)) {
                add(LineDefs[n].start);
                add(LineDefs[n].end);
            }
    }
    SelPtr result = nullptr;
    for (int v : found)
        SelectObject(&result, v);
    return result;
}

int ListLength(SelPtr list) {
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

// The number of existing sides of a LineDef. LineDefs must be in memory.
int SidesOf(int ld) { return (LineDefs[ld].sidedef1 >= 0) + (LineDefs[ld].sidedef2 >= 0); }

} // namespace

Bool RoomForObjects(const ObjectsToAdd &add) {
    const struct {
        int have, more;
        const char *name;
    } kinds[] = {{NumThings, add.things, "Things"},
                 {NumLineDefs, add.linedefs, "LineDefs"},
                 {NumSideDefs, add.sidedefs, "SideDefs"},
                 {NumVertexes, add.vertexes, "Vertices"},
                 {NumSectors, add.sectors, "Sectors"}};
    for (const auto &k : kinds) {
        if (k.more <= 0 || k.more <= MaxObjects - k.have)
            continue;
        char line1[80], line2[80];
        snprintf(line1, sizeof line1, "Too many %s: a level holds at most %d.", k.name, MaxObjects);
        snprintf(line2, sizeof line2, "It has %d and this needs %d more; nothing was changed.", k.have, k.more);
        Beep();
        Notify(-1, -1, line1, line2);
        return FALSE;
    }
    return TRUE;
}

// ---- Selection lists and object picking ----------------------------------------------------------------------

void SelectObject(SelPtr *list, int objnum) {
    if (objnum < 0)
        ProgError("BUG: SelectObject called with %d", objnum);
    SelPtr cur = (SelPtr)GetMemory(sizeof(SelectionList));
    cur->next = *list;
    cur->objnum = (int16_t)objnum;
    *list = cur;
}

void UnSelectObject(SelPtr *list, int objnum) {
    if (objnum < 0)
        ProgError("BUG: UnSelectObject called with %d", objnum);
    for (SelPtr *link = list; *link; link = &(*link)->next)
        if ((*link)->objnum == objnum) {
            SelPtr gone = *link;
            *link = gone->next;
            FreeMemory(gone);
            return;
        }
}

void ForgetSelection(SelPtr *list) {
    while (*list) {
        SelPtr next = (*list)->next;
        FreeMemory(*list);
        *list = next;
    }
}

Bool IsSelected(SelPtr list, int objnum) {
    for (SelPtr cur = list; cur; cur = cur->next)
        if (cur->objnum == objnum)
            return TRUE;
    return FALSE;
}

int GetMaxObjectNum(int objtype) {
    switch (objtype) {
    case ObjThing: return NumThings - 1;
    case ObjLineDef: return NumLineDefs - 1;
    case ObjSideDef: return NumSideDefs - 1;
    case ObjVertex: return NumVertexes - 1;
    case ObjSeg: return NumSegs - 1;
    case ObjSSector: return NumSSectors - 1;
    case ObjSector: return NumSectors - 1;
    }
    return -1;
}

Bool IsLineDefInside(int ldnum, int x0, int y0, int x1, int y1) {
    const Vertex &a = Vertexes[LineDefs[ldnum].start];
    const Vertex &b = Vertexes[LineDefs[ldnum].end];
    int32_t lx0 = a.x, ly0 = a.y, lx1 = b.x, ly1 = b.y;
    if (InBox(lx0, ly0, x0, y0, x1, y1) || InBox(lx1, ly1, x0, y0, x1, y1))
        return TRUE;
    // Crossings with the horizontal edges; "exactly one end above" also rules out a zero divisor. Two
    // differences of up to 65535 each overflow 32 bits, so their products are taken in 64.
    for (int32_t y : {y0, y1})
        if ((ly0 > y) != (ly1 > y)) {
            int32_t x = (int32_t)(lx0 + (int64_t)(lx1 - lx0) * (y - ly0) / (ly1 - ly0));
            if (x >= x0 && x <= x1)
                return TRUE;
        }
    for (int32_t x : {x0, x1})
        if ((lx0 > x) != (lx1 > x)) {
            int32_t y = (int32_t)(ly0 + (int64_t)(ly1 - ly0) * (x - lx0) / (lx1 - lx0));
            if (y >= y0 && y <= y1)
                return TRUE;
        }
    return FALSE;
}

int SectorAtPoint(int32_t x, int32_t y, const std::vector<char> *skip) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, 0);
    // Beyond every 16-bit coordinate: the map bounds are not kept up to date while Vertices move.
    int32_t bestx = 32768;
    int best = -1;
    int32_t bestys = 0, bestye = 0;
    for (int n = 0; n < NumLineDefs; n++) {
        if (skip != nullptr && (size_t)n < skip->size() && (*skip)[(size_t)n])
            continue;
        const Vertex &s = Vertexes[LineDefs[n].start];
        const Vertex &e = Vertexes[LineDefs[n].end];
        int32_t xs = s.x, ys = s.y, xe = e.x, ye = e.y;
        if ((ys > y) == (ye > y))
            continue;
        int32_t cx = (int32_t)(xs + (int64_t)(xe - xs) * (y - ys) / (ye - ys));
        if (cx >= x && cx < bestx) {
            bestx = cx;
            best = n;
            bestys = ys;
            bestye = ye;
        }
    }
    if (best < 0)
        return -1;
    // A LineDef running downwards has its first side facing towards smaller x, where the point is.
    int sd = bestys > bestye ? LineDefs[best].sidedef1 : LineDefs[best].sidedef2;
    if (sd < 0 || sd >= NumSideDefs)
        return -1;
    return SideDefs[sd].sector;
}

int GetCurObject(int objtype, int x0, int y0, int x1, int y1) {
    OrderBox(&x0, &y0, &x1, &y1);
    switch (objtype) {
    case ObjThing:
        ObjectsNeeded(ObjThing, 0);
        for (int n = 0; n < NumThings; n++)
            if (InBox(Things[n].xpos, Things[n].ypos, x0, y0, x1, y1))
                return n;
        return -1;
    case ObjVertex:
        ObjectsNeeded(ObjVertex, 0);
        for (int n = 0; n < NumVertexes; n++)
            if (InBox(Vertexes[n].x, Vertexes[n].y, x0, y0, x1, y1))
                return n;
        return -1;
    case ObjLineDef:
        ObjectsNeeded(ObjLineDef, ObjVertex, 0);
        for (int n = 0; n < NumLineDefs; n++)
            if (IsLineDefInside(n, x0, y0, x1, y1))
                return n;
        return -1;
    case ObjSector: return SectorAtPoint((x0 + x1) / 2, (y0 + y1) / 2, nullptr);
    }
    return -1;
}

SelPtr SelectObjectsInBox(int objtype, int x0, int y0, int x1, int y1) {
    OrderBox(&x0, &y0, &x1, &y1);
    SelPtr list = nullptr;
    switch (objtype) {
    case ObjThing:
        for (int n = 0; n < NumThings; n++) {
            ObjectsNeeded(ObjThing, 0);
            if (InBox(Things[n].xpos, Things[n].ypos, x0, y0, x1, y1))
                SelectObject(&list, n);
        }
        break;
    case ObjVertex:
        for (int n = 0; n < NumVertexes; n++) {
            ObjectsNeeded(ObjVertex, 0);
            if (InBox(Vertexes[n].x, Vertexes[n].y, x0, y0, x1, y1))
                SelectObject(&list, n);
        }
        break;
    case ObjLineDef:
        for (int n = 0; n < NumLineDefs; n++) {
            ObjectsNeeded(ObjLineDef, ObjVertex, 0);
            const Vertex &s = Vertexes[LineDefs[n].start];
            const Vertex &e = Vertexes[LineDefs[n].end];
            if (InBox(s.x, s.y, x0, y0, x1, y1) && InBox(e.x, e.y, x0, y0, x1, y1))
                SelectObject(&list, n);
        }
        break;
    case ObjSector: {
        // Every Sector starts selected; each LineDef reaching outside the box removes the Sectors of its
        // sides. Marks stand in for the list here so that the removals do not each walk it.
        ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, 0);
        std::vector<char> keep(NumSectors > 0 ? NumSectors : 0, 1);
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            const Vertex &s = Vertexes[ld.start];
            const Vertex &e = Vertexes[ld.end];
            if (InBox(s.x, s.y, x0, y0, x1, y1) && InBox(e.x, e.y, x0, y0, x1, y1))
                continue;
            for (int sd : {ld.sidedef1, ld.sidedef2})
                if (sd >= 0) {
                    int sec = SideDefs[sd].sector;
                    if (sec >= 0 && sec < (int)keep.size())
                        keep[sec] = 0;
                }
        }
        for (int n = 0; n < (int)keep.size(); n++)
            if (keep[n])
                SelectObject(&list, n);
        break;
    }
    }
    return list;
}

// ---- Inserting, deleting, copying and moving ------------------------------------------------------------------

void DeleteObject(int objtype, int objnum) {
    SelPtr list = nullptr;
    SelectObject(&list, objnum);
    DeleteObjects(objtype, &list);
    ForgetSelection(&list);
}

namespace {

// The objects to delete, one mark per object of each kind (shorter vectors: the rest is kept).
struct DeadMarks {
    std::vector<char> things, linedefs, sidedefs, vertexes, sectors;
};

// A number's new value after the marked ones of an array of count go: marked numbers become -1, the rest
// move down by the marked numbers below them; numbers past the end move down by all of them, and negative
// ones stay. This is what deleting the marked ones one at a time, each renumbering every reference above
// it, leaves.
struct Renumbering {
    std::vector<int32_t> newnum;
    int32_t removed = 0;
    Renumbering(const std::vector<char> &dead, int count) : newnum((size_t)(count > 0 ? count : 0)) {
        for (int n = 0; n < count; n++) {
            bool gone = n < (int)dead.size() && dead[(size_t)n];
            newnum[(size_t)n] = gone ? -1 : n - removed;
            removed += gone;
        }
    }
    int16_t operator()(int v) const {
        if (v < 0)
            return (int16_t)v;
        if (v < (int)newnum.size())
            return (int16_t)newnum[(size_t)v];
        return (int16_t)(v - removed);
    }
};

// Moves the unmarked records of an array down over the marked ones and shrinks the block (released at
// 0 records). The array must be in memory; the resize may write the other arrays out to disk.
template <class T> void CompactArray(T *&array, int &count, const std::vector<char> &dead) {
    int kept = 0;
    for (int n = 0; n < count; n++)
        if (!(n < (int)dead.size() && dead[(size_t)n]))
            array[kept++] = array[n];
    if (kept == count)
        return;
    count = kept;
    if (count == 0) {
        FreeFarMemory(array);
        array = nullptr;
    } else {
        array = (T *)ResizeFarMemory(array, (uint32_t)count * (uint32_t)sizeof(T));
    }
}

bool Marked(const std::vector<char> &marks, int n) { return n >= 0 && n < (int)marks.size() && marks[(size_t)n]; }

// Deletes every marked object with everything that cannot exist without it (the LineDefs of a Vertex, the
// SideDefs of a LineDef or of a Sector) and renumbers every reference, in one pass over each array: the
// level that deleting them one by one leaves. A SideDef that a deleted LineDef shares with a kept one is
// deleted too, and the kept LineDef loses that side. True when any LineDef or SideDef went.
bool DeleteMarked(DeadMarks &dead) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    dead.linedefs.resize((size_t)(NumLineDefs > 0 ? NumLineDefs : 0), 0);
    dead.sidedefs.resize((size_t)(NumSideDefs > 0 ? NumSideDefs : 0), 0);
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef &ld = LineDefs[n];
        if (Marked(dead.vertexes, ld.start) || Marked(dead.vertexes, ld.end))
            dead.linedefs[(size_t)n] = 1;
    }
    for (int n = 0; n < NumSideDefs; n++)
        if (Marked(dead.sectors, SideDefs[n].sector))
            dead.sidedefs[(size_t)n] = 1;
    for (int n = 0; n < NumLineDefs; n++)
        if (dead.linedefs[(size_t)n])
            for (int sd : {LineDefs[n].sidedef1, LineDefs[n].sidedef2})
                if (sd >= 0 && sd < NumSideDefs)
                    dead.sidedefs[(size_t)sd] = 1;
    Renumbering vertexnum(dead.vertexes, NumVertexes), sidenum(dead.sidedefs, NumSideDefs),
        sectornum(dead.sectors, NumSectors);
    bool geometry =
        sidenum.removed > 0 || std::find(dead.linedefs.begin(), dead.linedefs.end(), 1) != dead.linedefs.end();
    for (int n = 0; n < NumLineDefs; n++) {
        LineDef &ld = LineDefs[n];
        if (dead.linedefs[(size_t)n])
            continue;
        ld.start = vertexnum(ld.start);
        ld.end = vertexnum(ld.end);
        ld.sidedef1 = sidenum(ld.sidedef1);
        ld.sidedef2 = sidenum(ld.sidedef2);
    }
    for (int n = 0; n < NumSideDefs; n++)
        if (!dead.sidedefs[(size_t)n])
            SideDefs[n].sector = sectornum(SideDefs[n].sector);
    ObjectsNeeded(ObjLineDef, 0);
    CompactArray(LineDefs, NumLineDefs, dead.linedefs);
    ObjectsNeeded(ObjSideDef, 0);
    CompactArray(SideDefs, NumSideDefs, dead.sidedefs);
    ObjectsNeeded(ObjVertex, 0);
    CompactArray(Vertexes, NumVertexes, dead.vertexes);
    ObjectsNeeded(ObjSector, 0);
    CompactArray(Sectors, NumSectors, dead.sectors);
    ObjectsNeeded(ObjThing, 0);
    CompactArray(Things, NumThings, dead.things);
    return geometry;
}

// "The smallest number from n up that is not deleted yet", for numbers 0..count (count: none is left),
// with path halving: deleting n joins it to n + 1.
struct NextAlive {
    std::vector<int32_t> parent;
    explicit NextAlive(int count) : parent((size_t)(count > 0 ? count : 0) + 1) {
        for (size_t n = 0; n < parent.size(); n++)
            parent[n] = (int32_t)n;
    }
    int Find(int n) {
        if (n >= (int)parent.size())
            return (int)parent.size() - 1;
        while (parent[(size_t)n] != n) {
            parent[(size_t)n] = parent[(size_t)parent[(size_t)n]];
            n = parent[(size_t)n];
        }
        return n;
    }
    void Delete(int n) { parent[(size_t)n] = n + 1; }
};

} // namespace

void DeleteObjects(int objtype, SelPtr *list) {
    MadeChanges = TRUE;
    if (objtype != ObjThing && objtype != ObjLineDef && objtype != ObjSideDef && objtype != ObjVertex &&
        objtype != ObjSector) {
        Beep();
        return;
    }
    Bool any = *list != nullptr;
    // One at a time, each deletion renumbers the numbers of the list above it, and a number listed twice
    // then names the object after the deleted one: each node deletes the first object from its own number
    // up that is still there.
    int count = GetMaxObjectNum(objtype) + 1;
    NextAlive next(count);
    std::vector<char> gone((size_t)(count > 0 ? count : 0), 0);
    for (SelPtr cur = *list; cur; cur = cur->next) {
        int o = next.Find(cur->objnum);
        if (o >= count)
            continue;
        gone[(size_t)o] = 1;
        next.Delete(o);
    }
    ForgetSelection(list);
    DeadMarks dead;
    switch (objtype) {
    case ObjThing: dead.things = std::move(gone); break;
    case ObjLineDef: dead.linedefs = std::move(gone); break;
    case ObjSideDef: dead.sidedefs = std::move(gone); break;
    case ObjVertex: dead.vertexes = std::move(gone); break;
    case ObjSector: dead.sectors = std::move(gone); break;
    }
    bool geometry = DeleteMarked(dead);
    // LineDef and Vertex numbers are what the old node lumps refer to, so those deletions change the
    // geometry as much as lost SideDefs do (also SideDefs that go with a Sector).
    if (geometry || (any && (objtype == ObjSideDef || objtype == ObjLineDef || objtype == ObjVertex)))
        MadeMapChanges = TRUE;
}

Bool InsertObject(int objtype, int copyfrom, int xpos, int ypos) {
    ObjectsToAdd one;
    switch (objtype) {
    case ObjThing: one.things = 1; break;
    case ObjLineDef: one.linedefs = 1; break;
    case ObjSideDef: one.sidedefs = 1; break;
    case ObjVertex: one.vertexes = 1; break;
    case ObjSector: one.sectors = 1; break;
    }
    if (!RoomForObjects(one))
        return FALSE;
    MadeChanges = TRUE;
    switch (objtype) {
    case ObjThing: {
        ObjectsNeeded(ObjThing, 0);
        Thing *t = AppendRecord(Things, NumThings);
        t->xpos = (int16_t)xpos;
        t->ypos = (int16_t)ypos;
        if (copyfrom >= 0) {
            t->type = Things[copyfrom].type;
            t->angle = Things[copyfrom].angle;
            t->when = Things[copyfrom].when;
        } else {
            t->type = (int16_t)CurrentGame().newthing;
            t->angle = 0;
            t->when = 7;
        }
        break;
    }
    case ObjLineDef: {
        ObjectsNeeded(ObjLineDef, 0);
        LineDef *ld = AppendRecord(LineDefs, NumLineDefs);
        if (copyfrom >= 0) {
            const LineDef &src = LineDefs[copyfrom];
            ld->start = src.start;
            ld->end = src.end;
            ld->flags = src.flags;
            ld->type = src.type;
            ld->tag = src.tag;
        } else {
            ld->start = 0;
            ld->end = (int16_t)(NumVertexes - 1);
            ld->flags = 1;
            ld->type = 0;
            ld->tag = 0;
        }
        ld->sidedef1 = ld->sidedef2 = -1;
        break;
    }
    case ObjSideDef: {
        ObjectsNeeded(ObjSideDef, 0);
        SideDef *sd = AppendRecord(SideDefs, NumSideDefs);
        if (copyfrom >= 0) {
            const SideDef &src = SideDefs[copyfrom];
            sd->xoff = src.xoff;
            sd->yoff = src.yoff;
            memcpy(sd->tex1, src.tex1, 8);
            memcpy(sd->tex2, src.tex2, 8);
            memcpy(sd->tex3, src.tex3, 8);
            sd->sector = src.sector;
        } else {
            SetName8(sd->tex1, "-");
            SetName8(sd->tex2, "-");
            SetName8(sd->tex3, DefaultWallTexture);
            sd->sector = (int16_t)(NumSectors - 1);
        }
        MadeMapChanges = TRUE;
        break;
    }
    case ObjVertex: {
        ObjectsNeeded(ObjVertex, 0);
        Vertex *v = AppendRecord(Vertexes, NumVertexes);
        if (copyfrom == -2) {
            // The node builder's split points: exact, and not a change of the map's extent.
            v->x = (int16_t)xpos;
            v->y = (int16_t)ypos;
        } else {
            v->x = (int16_t)(xpos & ~7);
            v->y = (int16_t)(ypos & ~7);
            if (v->x < MapMinX)
                MapMinX = v->x;
            if (v->x > MapMaxX)
                MapMaxX = v->x;
            if (v->y < MapMinY)
                MapMinY = v->y;
            if (v->y > MapMaxY)
                MapMaxY = v->y;
            MadeMapChanges = TRUE;
        }
        break;
    }
    case ObjSector: {
        ObjectsNeeded(ObjSector, 0);
        Sector *s = AppendRecord(Sectors, NumSectors);
        if (copyfrom >= 0) {
            const Sector &src = Sectors[copyfrom];
            s->floorh = src.floorh;
            s->ceilh = src.ceilh;
            memcpy(s->floort, src.floort, 8);
            memcpy(s->ceilt, src.ceilt, 8);
            s->light = src.light;
            s->special = src.special;
            s->tag = src.tag;
        } else {
            s->floorh = (int16_t)DefaultFloorHeight;
            s->ceilh = (int16_t)DefaultCeilingHeight;
            SetName8(s->floort, DefaultFloorTexture);
            SetName8(s->ceilt, DefaultCeilingTexture);
            s->light = 255;
            s->special = 0;
            s->tag = 0;
        }
        break;
    }
    default: Beep(); return FALSE;
    }
    return TRUE;
}

namespace {

// The ray of GetOppositeSector: from the midpoint (mx, my), up or down when vertical, else right or left.
struct OppositeRay {
    bool vertical, forward;
    int32_t mx, my;
    // The best crossing so far; the scan over all LineDefs in ascending order keeps the first one with the
    // nearest crossing d and, among equal d, the nearest midpoint m, taking none at d = +-32767.
    int best = -1;
    int32_t bestd, bestm = 0;
    // Offers LineDef n; the outcome does not depend on the order of the offers.
    void Offer(int n) {
        int32_t x2 = Vertexes[LineDefs[n].start].x, y2 = Vertexes[LineDefs[n].start].y;
        int32_t dx2 = Vertexes[LineDefs[n].end].x - x2, dy2 = Vertexes[LineDefs[n].end].y - y2;
        int32_t d, m;
        if (vertical) {
            if ((x2 > mx) == (x2 + dx2 > mx))
                return;
            d = (int32_t)(y2 + (int64_t)dy2 * (mx - x2) / dx2);
            m = y2 + dy2 / 2;
            if (forward ? d <= my : d >= my)
                return;
        } else {
            if ((y2 > my) == (y2 + dy2 > my))
                return;
            d = (int32_t)(x2 + (int64_t)dx2 * (my - y2) / dy2);
            m = x2 + dx2 / 2;
            if (forward ? d <= mx : d >= mx)
                return;
        }
        bool tie = d == bestd && best >= 0 && m == bestm && n < best;
        bool better = forward ? (d < bestd || (d == bestd && best >= 0 && m < bestm))
                              : (d > bestd || (d == bestd && best >= 0 && m > bestm));
        if (better || tie) {
            bestd = d;
            bestm = m;
            best = n;
        }
    }
};

// GetOppositeSector with the candidate LineDefs that each(ray) offers (ray.Offer(n)); every LineDef that
// the ray can cross must be offered, others may be.
template <class Each> int OppositeSectorOver(int ld1, Bool firstside, Each each) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, 0);
    int32_t xs = Vertexes[LineDefs[ld1].start].x, ys = Vertexes[LineDefs[ld1].start].y;
    int32_t xe = Vertexes[LineDefs[ld1].end].x, ye = Vertexes[LineDefs[ld1].end].y;
    int32_t dx = xe - xs, dy = ye - ys;
    OppositeRay ray;
    ray.mx = (xs + xe) / 2;
    ray.my = (ys + ye) / 2;
    int32_t nx = firstside ? dy : -dy, ny = firstside ? -dx : dx;
    ray.vertical = (ny < 0 ? -ny : ny) > (nx < 0 ? -nx : nx);
    ray.forward = ray.vertical ? ny > 0 : nx > 0; // up or right
    ray.bestd = ray.forward ? 32767 : -32767;
    each(ray, ld1);
    if (ray.best < 0)
        return -1;
    const LineDef &ld = LineDefs[ray.best];
    bool vertical = ray.vertical;
    bool rising = vertical ? Vertexes[ld.start].x < Vertexes[ld.end].x : Vertexes[ld.start].y < Vertexes[ld.end].y;
    bool first = vertical ? rising == (ny > 0) : rising != (nx > 0);
    int sd = first ? ld.sidedef1 : ld.sidedef2;
    if (sd < 0)
        return -1;
    return SideDefs[sd].sector;
}

} // namespace

int GetOppositeSector(int ld1, Bool firstside) {
    return OppositeSectorOver(ld1, firstside, [](OppositeRay &ray, int self) {
        for (int n = 0; n < NumLineDefs; n++)
            if (n != self)
                ray.Offer(n);
    });
}

// A ray at x = c (vertical) can only cross a LineDef whose x range [min, max) holds c, and a ray at y = c
// only one whose y range does: the LineDefs by bands of those ranges, and within a band by cells of their
// extent along the ray, so that a search walks out from the midpoint and stops behind the first crossing.
OppositeSectorFinder::OppositeSectorFinder() {
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    for (int axis = 0; axis < 2; axis++) {
        std::vector<int32_t> &start = axis ? colstart : rowstart, &items = axis ? colitems : rowitems;
        start.assign((size_t)Bands * Bands + 1, 0);
        std::vector<int32_t> fill;
        for (int pass = 0; pass < 2; pass++) {
            if (pass == 1) {
                for (size_t k = 1; k < start.size(); k++)
                    start[k] += start[k - 1];
                items.assign((size_t)start.back(), 0);
                fill.assign(start.begin(), start.end() - 1);
            }
            for (int n = 0; n < NumLineDefs; n++) {
                const Vertex &a = Vertexes[LineDefs[n].start], &b = Vertexes[LineDefs[n].end];
                // axis 1: vertical rays, bands of x, cells of y; axis 0 the other way round.
                int lo = axis ? std::min(a.x, b.x) : std::min(a.y, b.y);
                int hi = axis ? std::max(a.x, b.x) : std::max(a.y, b.y);
                int along0 = axis ? std::min(a.y, b.y) : std::min(a.x, b.x);
                int along1 = axis ? std::max(a.y, b.y) : std::max(a.x, b.x);
                if (lo == hi)
                    continue;
                for (int k = Band(lo); k <= Band(hi - 1); k++)
                    for (int c = Band(along0); c <= Band(along1); c++) {
                        size_t cell = (size_t)k * Bands + c;
                        if (pass == 0)
                            start[cell + 1]++;
                        else
                            items[(size_t)fill[cell]++] = n;
                    }
            }
        }
    }
}

int OppositeSectorFinder::Find(int ld1, Bool firstside) const {
    return OppositeSectorOver(ld1, firstside, [this](OppositeRay &ray, int self) {
        const std::vector<int32_t> &start = ray.vertical ? colstart : rowstart;
        const std::vector<int32_t> &items = ray.vertical ? colitems : rowitems;
        int band = Band(ray.vertical ? ray.mx : ray.my);
        int from = Band(ray.vertical ? ray.my : ray.mx), step = ray.forward ? 1 : -1;
        for (int c = from; c >= 0 && c < Bands; c += step) {
            size_t cell = (size_t)band * Bands + c;
            for (int32_t i = start[cell]; i < start[cell + 1]; i++)
                if (items[(size_t)i] != self)
                    ray.Offer(items[(size_t)i]);
            // A LineDef met only in the cells further on crosses the ray there: no nearer than their edge.
            if (ray.best >= 0 && (ray.forward ? ray.bestd < CellStart(c + 1) : ray.bestd >= CellStart(c)))
                break;
        }
    });
}

Bool CopyObjects(int objtype, SelPtr list) {
    if (!list)
        return FALSE;
    // Everything the copies need is counted first, so a copy that cannot be completed is never begun.
    ObjectsToAdd need;
    switch (objtype) {
    case ObjThing: need.things = ListLength(list); break;
    case ObjVertex: need.vertexes = ListLength(list); break;
    case ObjLineDef: {
        need.linedefs = ListLength(list);
        SelPtr verts = GatherVertices(ObjLineDef, list);
        need.vertexes = ListLength(verts);
        ForgetSelection(&verts);
        break;
    }
    case ObjSector: {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        std::vector<char> sectors(NumSectors > 0 ? NumSectors : 0, 0);
        for (SelPtr cur = list; cur; cur = cur->next)
            sectors[cur->objnum] = 1;
        for (int n = 0; n < NumLineDefs; n++)
            if (LineDefInSectors(LineDefs[n], sectors)) {
                need.linedefs++;
                need.sidedefs += SidesOf(n);
            }
        SelPtr verts = GatherVertices(ObjSector, list);
        need.vertexes = ListLength(verts);
        ForgetSelection(&verts);
        need.sectors = ListLength(list);
        break;
    }
    default: return FALSE;
    }
    if (!RoomForObjects(need))
        return FALSE;
    switch (objtype) {
    case ObjThing:
        for (SelPtr cur = list; cur; cur = cur->next) {
            ObjectsNeeded(ObjThing, 0);
            InsertObject(ObjThing, cur->objnum, Things[cur->objnum].xpos, Things[cur->objnum].ypos);
            cur->objnum = (int16_t)(NumThings - 1);
        }
        MadeChanges = TRUE;
        break;
    case ObjVertex:
        for (SelPtr cur = list; cur; cur = cur->next) {
            ObjectsNeeded(ObjVertex, 0);
            InsertObject(ObjVertex, cur->objnum, Vertexes[cur->objnum].x, Vertexes[cur->objnum].y);
            cur->objnum = (int16_t)(NumVertexes - 1);
        }
        MadeChanges = TRUE;
        MadeMapChanges = TRUE;
        break;
    case ObjLineDef: {
        for (SelPtr cur = list; cur; cur = cur->next) {
            InsertObject(ObjLineDef, cur->objnum, 0, 0);
            cur->objnum = (int16_t)(NumLineDefs - 1);
        }
        // The copies still use the old Vertices: copy those once each and point the copies at them.
        SelPtr oldv = GatherVertices(ObjLineDef, list);
        SelPtr newv = nullptr;
        for (SelPtr cur = oldv; cur; cur = cur->next)
            SelectObject(&newv, cur->objnum);
        // newv runs in the opposite order; turn it round so that the two lists pair up node by node.
        SelPtr rev = nullptr;
        while (newv) {
            SelPtr next = newv->next;
            newv->next = rev;
            rev = newv;
            newv = next;
        }
        newv = rev;
        CopyObjects(ObjVertex, newv);
        std::vector<int16_t> map(NumVertexes > 0 ? NumVertexes : 0, -1);
        for (SelPtr o = oldv, c = newv; o && c; o = o->next, c = c->next)
            map[o->objnum] = c->objnum;
        ObjectsNeeded(ObjLineDef, 0);
        for (SelPtr cur = list; cur; cur = cur->next) {
            LineDef &ld = LineDefs[cur->objnum];
            if (ld.start >= 0 && ld.start < (int)map.size() && map[ld.start] >= 0)
                ld.start = map[ld.start];
            if (ld.end >= 0 && ld.end < (int)map.size() && map[ld.end] >= 0)
                ld.end = map[ld.end];
        }
        ForgetSelection(&oldv);
        ForgetSelection(&newv);
        break;
    }
    case ObjSector: {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        std::vector<char> sectors(NumSectors > 0 ? NumSectors : 0, 0);
        for (SelPtr cur = list; cur; cur = cur->next)
            sectors[cur->objnum] = 1;
        std::vector<int> oldld;
        for (int n = 0; n < NumLineDefs; n++)
            if (LineDefInSectors(LineDefs[n], sectors))
                oldld.push_back(n);
        SelPtr newld = nullptr;
        for (auto it = oldld.rbegin(); it != oldld.rend(); ++it)
            SelectObject(&newld, *it);
        CopyObjects(ObjLineDef, newld);
        int firstside = NumSideDefs;
        size_t i = 0;
        for (SelPtr cur = newld; cur; cur = cur->next, i++) {
            for (int side = 0; side < 2; side++) {
                ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
                int sd = side == 0 ? LineDefs[oldld[i]].sidedef1 : LineDefs[oldld[i]].sidedef2;
                if (sd < 0)
                    continue;
                InsertObject(ObjSideDef, sd, 0, 0);
                ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
                if (side == 0)
                    LineDefs[cur->objnum].sidedef1 = (int16_t)(NumSideDefs - 1);
                else
                    LineDefs[cur->objnum].sidedef2 = (int16_t)(NumSideDefs - 1);
            }
        }
        // The new SideDefs of each listed Sector, so that its copy takes them without a scan of them all;
        // a Sector listed twice gets a second copy with no sides.
        ObjectsNeeded(ObjSideDef, 0);
        std::vector<std::vector<int32_t>> sidesof(sectors.size());
        for (int sd = firstside; sd < NumSideDefs; sd++) {
            int sec = SideDefs[sd].sector;
            if (sec >= 0 && sec < (int)sectors.size() && sectors[(size_t)sec])
                sidesof[(size_t)sec].push_back(sd);
        }
        for (SelPtr cur = list; cur; cur = cur->next) {
            int old = cur->objnum;
            InsertObject(ObjSector, old, 0, 0);
            int copy = NumSectors - 1;
            ObjectsNeeded(ObjSideDef, ObjSector, 0);
            for (int sd : sidesof[(size_t)old])
                SideDefs[sd].sector = (int16_t)copy;
            sidesof[(size_t)old].clear();
            cur->objnum = (int16_t)copy;
        }
        ForgetSelection(&newld);
        break;
    }
    }
    return TRUE;
}

Bool MoveObjectsToCoords(int objtype, SelPtr list, int newx, int newy, int grid) {
    if (grid > 0) {
        newx = (newx + grid / 2) & ~(grid - 1);
        newy = (newy + grid / 2) & ~(grid - 1);
    }
    if (!list) {
        refx = (int16_t)newx;
        refy = (int16_t)newy;
        return TRUE;
    }
    int dx = newx - refx, dy = newy - refy;
    if (dx == 0 && dy == 0)
        return FALSE;
    switch (objtype) {
    case ObjThing:
        ObjectsNeeded(ObjThing, 0);
        for (SelPtr cur = list; cur; cur = cur->next) {
            Things[cur->objnum].xpos = (int16_t)(Things[cur->objnum].xpos + dx);
            Things[cur->objnum].ypos = (int16_t)(Things[cur->objnum].ypos + dy);
        }
        refx = (int16_t)newx;
        refy = (int16_t)newy;
        MadeChanges = TRUE;
        break;
    case ObjVertex:
        ObjectsNeeded(ObjVertex, 0);
        for (SelPtr cur = list; cur; cur = cur->next) {
            Vertexes[cur->objnum].x = (int16_t)(Vertexes[cur->objnum].x + dx);
            Vertexes[cur->objnum].y = (int16_t)(Vertexes[cur->objnum].y + dy);
        }
        refx = (int16_t)newx;
        refy = (int16_t)newy;
        MadeChanges = TRUE;
        MadeMapChanges = TRUE;
        break;
    case ObjLineDef:
    case ObjSector: {
        SelPtr vertices = GatherVertices(objtype, list);
        if (vertices)
            MoveObjectsToCoords(ObjVertex, vertices, newx, newy, grid);
        else {
            refx = (int16_t)newx;
            refy = (int16_t)newy;
        }
        ForgetSelection(&vertices);
        break;
    }
    }
    return TRUE;
}

void GetObjectCoords(int objtype, int objnum, int *xpos, int *ypos) {
    switch (objtype) {
    case ObjThing:
        ObjectsNeeded(ObjThing, 0);
        *xpos = Things[objnum].xpos;
        *ypos = Things[objnum].ypos;
        break;
    case ObjVertex:
        ObjectsNeeded(ObjVertex, 0);
        *xpos = Vertexes[objnum].x;
        *ypos = Vertexes[objnum].y;
        break;
    case ObjLineDef:
        ObjectsNeeded(ObjLineDef, ObjVertex, 0);
        *xpos = (Vertexes[LineDefs[objnum].start].x + Vertexes[LineDefs[objnum].end].x) / 2;
        *ypos = (Vertexes[LineDefs[objnum].start].y + Vertexes[LineDefs[objnum].end].y) / 2;
        break;
    case ObjSideDef:
        ObjectsNeeded(ObjLineDef, 0);
        for (int n = 0; n < NumLineDefs; n++)
            if (LineDefs[n].sidedef1 == objnum || LineDefs[n].sidedef2 == objnum) {
                GetObjectCoords(ObjLineDef, n, xpos, ypos);
                return;
            }
        *xpos = (MapMinX + MapMaxX) / 2;
        *ypos = (MapMinY + MapMaxY) / 2;
        break;
    case ObjSector: {
        ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, 0);
        int32_t sumx = 0, sumy = 0, count = 0;
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            if ((ld.sidedef1 >= 0 && SideDefs[ld.sidedef1].sector == objnum) ||
                (ld.sidedef2 >= 0 && SideDefs[ld.sidedef2].sector == objnum)) {
                sumx += Vertexes[ld.start].x + Vertexes[ld.end].x;
                sumy += Vertexes[ld.start].y + Vertexes[ld.end].y;
                count += 2;
            }
        }
        if (count == 0) {
            *xpos = (MapMinX + MapMaxX) / 2;
            *ypos = (MapMinY + MapMaxY) / 2;
        } else {
            *xpos = (sumx + count / 2) / count;
            *ypos = (sumy + count / 2) / count;
        }
        break;
    }
    }
}

void RotateAndScaleObjects(int objtype, SelPtr list, double angle, double scale) {
    if (!list)
        return;
    switch (objtype) {
    case ObjThing:
    case ObjVertex: {
        ObjectsNeeded(objtype, 0);
        int32_t sumx = 0, sumy = 0, count = 0;
        for (SelPtr cur = list; cur; cur = cur->next, count++) {
            if (objtype == ObjThing) {
                sumx += Things[cur->objnum].xpos;
                sumy += Things[cur->objnum].ypos;
            } else {
                sumx += Vertexes[cur->objnum].x;
                sumy += Vertexes[cur->objnum].y;
            }
        }
        int32_t cx = (sumx + count / 2) / count, cy = (sumy + count / 2) / count;
        for (SelPtr cur = list; cur; cur = cur->next) {
            if (objtype == ObjThing) {
                Thing &t = Things[cur->objnum];
                int dx = t.xpos - cx, dy = t.ypos - cy;
                RotateAndScaleCoords(&dx, &dy, angle, scale);
                t.xpos = (int16_t)(cx + dx);
                t.ypos = (int16_t)(cy + dy);
            } else {
                Vertex &v = Vertexes[cur->objnum];
                int dx = v.x - cx, dy = v.y - cy;
                RotateAndScaleCoords(&dx, &dy, angle, scale);
                v.x = (int16_t)((cx + dx + 4) & ~7);
                v.y = (int16_t)((cy + dy + 4) & ~7);
            }
        }
        MadeChanges = TRUE;
        if (objtype == ObjVertex)
            MadeMapChanges = TRUE;
        break;
    }
    case ObjLineDef:
    case ObjSector: {
        SelPtr vertices = GatherVertices(objtype, list);
        RotateAndScaleObjects(ObjVertex, vertices, angle, scale);
        ForgetSelection(&vertices);
        break;
    }
    }
}

int FindFreeTag() {
    ObjectsNeeded(ObjLineDef, ObjSector, 0);
    std::vector<char> used(65537, 0);
    for (int n = 0; n < NumLineDefs; n++)
        if (LineDefs[n].tag > 0)
            used[LineDefs[n].tag] = 1;
    for (int n = 0; n < NumSectors; n++)
        if (Sectors[n].tag > 0)
            used[Sectors[n].tag] = 1;
    int tag = 1;
    while (used[tag])
        tag++;
    return tag;
}

void ResetObjects() { refx = refy = 0; }

// ---- Vertex, LineDef and Sector operations ----

namespace {

// Beeps and shows a centred notice of one or two lines.
void OpsError(const char *line1, const char *line2) {
    Beep();
    Notify(-1, -1, line1, line2);
}

// The Sector of a SideDef, or -1 for a missing SideDef. SideDefs must be in memory.
int SectorOfSide(int sd) { return sd >= 0 ? SideDefs[sd].sector : -1; }

// Unlinks one node (by address) from the list and releases it.
void DropNode(SelPtr *list, SelPtr node) {
    for (SelPtr *link = list; *link; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            FreeMemory(node);
            return;
        }
}

// Splits LineDef ld at Vertex v: ld now ends at v, and a copy of it (with copies of its sides) runs on
// from v to the old end as the new last LineDef. FALSE, with nothing changed, when they would not fit.
Bool SplitLineDefAt(int ld, int v) {
    ObjectsNeeded(ObjLineDef, 0);
    ObjectsToAdd need;
    need.linedefs = 1;
    need.sidedefs = SidesOf(ld);
    if (!RoomForObjects(need))
        return FALSE;
    InsertObject(ObjLineDef, ld, 0, 0);
    int copy = NumLineDefs - 1;
    ObjectsNeeded(ObjLineDef, 0);
    LineDefs[ld].end = (int16_t)v;
    LineDefs[copy].start = (int16_t)v;
    for (int side = 0; side < 2; side++) {
        ObjectsNeeded(ObjLineDef, 0);
        int sd = side == 0 ? LineDefs[ld].sidedef1 : LineDefs[ld].sidedef2;
        if (sd < 0)
            continue;
        InsertObject(ObjSideDef, sd, 0, 0);
        ObjectsNeeded(ObjLineDef, 0);
        if (side == 0)
            LineDefs[copy].sidedef1 = (int16_t)(NumSideDefs - 1);
        else
            LineDefs[copy].sidedef2 = (int16_t)(NumSideDefs - 1);
    }
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
    return TRUE;
}

} // namespace

void FlipLineDefs(SelPtr list, Bool swapvertices) {
    ObjectsNeeded(ObjLineDef, 0);
    for (SelPtr cur = list; cur; cur = cur->next) {
        LineDef &ld = LineDefs[cur->objnum];
        if (swapvertices) {
            int16_t t = ld.start;
            ld.start = ld.end;
            ld.end = t;
        }
        int16_t t = ld.sidedef1;
        ld.sidedef1 = ld.sidedef2;
        ld.sidedef2 = t;
    }
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
}

namespace {

// Counts of deleted numbers below a number, with deletions coming one at a time (a Fenwick tree).
struct DeletedBelow {
    std::vector<int32_t> tree;
    explicit DeletedBelow(int count) : tree((size_t)(count > 0 ? count : 0) + 1, 0) {}
    void Delete(int n) {
        for (size_t i = (size_t)n + 1; i < tree.size(); i += i & (~i + 1))
            tree[i]++;
    }
    // How many of the numbers 0..n-1 are deleted (n may be the count).
    int Below(int n) const {
        int sum = 0;
        for (size_t i = (size_t)n; i > 0; i -= i & (~i + 1))
            sum += tree[i];
        return sum;
    }
};

} // namespace

// One Vertex at a time this would be a scan of every LineDef, a deletion and a renumbering of the rest of the
// list per Vertex. Instead each Vertex keeps how many LineDefs start and end there and the exclusive-or of
// their numbers (the one LineDef's number while the count is 1), everything works on the numbers of the start,
// and the deletions are made in one pass at the end: before a notice too, which may end the program.
void DeleteVerticesJoinLineDefs(SelPtr list) {
    if (!list)
        return;
    ObjectsNeeded(ObjLineDef, 0);
    const int nv = NumVertexes > 0 ? NumVertexes : 0, nl = NumLineDefs > 0 ? NumLineDefs : 0;
    std::vector<int32_t> starts((size_t)nv, 0), ends((size_t)nv, 0), startline((size_t)nv, 0), endline((size_t)nv, 0);
    for (int n = 0; n < nl; n++) {
        // The loader refuses a LineDef naming a Vertex that does not exist; such a one is not counted.
        int s = LineDefs[n].start, e = LineDefs[n].end;
        if (s >= 0 && s < nv) {
            starts[(size_t)s]++;
            startline[(size_t)s] ^= n;
        }
        if (e >= 0 && e < nv) {
            ends[(size_t)e]++;
            endline[(size_t)e] ^= n;
        }
    }
    DeadMarks dead;
    dead.vertexes.assign((size_t)nv, 0);
    dead.linedefs.assign((size_t)nl, 0);
    // A listed number names, once its Vertex is gone, the next one still there, as the renumbering of the list
    // leaves it; numbers past the end (or below 0) name no Vertex and move down (or stay) with the others.
    NextAlive next(nv);
    DeletedBelow deleted(nv);
    int removed = 0;
    // The Vertex a listed number names now (-1: none) and its number now.
    auto named = [&](int w, int *now) {
        if (w < 0 || w >= nv) {
            *now = w < 0 ? w : w - removed;
            return -1;
        }
        int o = next.Find(w);
        *now = o - deleted.Below(o);
        return o < nv ? o : -1;
    };
    auto finish = [&]() {
        if (removed == 0)
            return;
        DeleteMarked(dead);
        MadeChanges = TRUE;
        MadeMapChanges = TRUE;
    };
    SelPtr cur = list;
    try {
        for (; cur; cur = cur->next) {
            int v = 0;
            int o = named(cur->objnum, &v);
            cur->objnum = v;
            // A LineDef from v to v would have to be joined to itself.
            if (o < 0 || starts[(size_t)o] != 1 || ends[(size_t)o] != 1 || startline[(size_t)o] == endline[(size_t)o]) {
                char msg[80];
                snprintf(msg, sizeof msg, "Cannot delete Vertex #%d and join the LineDefs", v);
                OpsError(msg, "The Vertex must be the start of one LineDef and the end of another one");
                continue;
            }
            const int lstart = startline[(size_t)o], lend = endline[(size_t)o];
            ObjectsNeeded(ObjLineDef, 0);
            const int e = LineDefs[lstart].end;
            LineDefs[lend].end = (int16_t)e;
            // lstart leaves the LineDefs ending at e, and lend joins them.
            endline[(size_t)e] ^= lstart ^ lend;
            dead.linedefs[(size_t)lstart] = 1;
            dead.vertexes[(size_t)o] = 1;
            next.Delete(o);
            deleted.Delete(o);
            removed++;
        }
    } catch (...) {
        // The rest of the list as the renumbering so far has left it.
        for (SelPtr later = cur ? cur->next : nullptr; later; later = later->next) {
            int v = 0;
            named(later->objnum, &v);
            later->objnum = v;
        }
        finish();
        throw;
    }
    finish();
}

void MergeVertices(SelPtr *list) {
    if (!*list)
        return;
    int v = (*list)->objnum;
    DropNode(list, *list);
    if (!*list) {
        OpsError("You must select at least two vertices", nullptr);
        return;
    }
    SelectionMarks listed(*list, NumVertexes);
    ObjectsNeeded(ObjLineDef, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        LineDef &ld = LineDefs[n];
        Bool startlisted = listed[ld.start], endlisted = listed[ld.end];
        if (startlisted && !endlisted && ld.end != v)
            ld.start = (int16_t)v;
        else if (endlisted && !startlisted && ld.start != v)
            ld.end = (int16_t)v;
    }
    // The kept Vertex may have been listed twice; it must survive the deletion.
    while (IsSelected(*list, v))
        UnSelectObject(list, v);
    DeleteObjects(ObjVertex, list);
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
}

namespace {

uint32_t PositionKey(int x, int y) { return (uint32_t)(uint16_t)x << 16 | (uint16_t)y; }

// The first phase of AutoMergeVertices: each listed Vertex merged into the lowest other Vertex at its place.
// Done as the one-by-one merges would do it, but on numbers that stay those of the start (a deleted Vertex
// is only marked), with the LineDefs of each Vertex at hand, and applied in one pass at the end.
// Returns FALSE when the user declined (nothing changed); *found tells whether any pair was found.
Bool MergeSamePlace(SelPtr *list, Bool *found, Bool *changed) {
    *found = FALSE;
    if (!*list)
        return TRUE;
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    const int nv = NumVertexes, nl = NumLineDefs;
    // The Vertices at each place a listed Vertex stands, in ascending order, and the first of them not yet
    // deleted (deletions in a group run from its front, since the lowest is always the one kept).
    struct Group {
        std::vector<int32_t> ids;
        size_t first = 0;
    };
    std::unordered_map<uint32_t, Group> groups;
    for (SelPtr cur = *list; cur; cur = cur->next)
        if (cur->objnum < nv)
            groups.try_emplace(PositionKey(Vertexes[cur->objnum].x, Vertexes[cur->objnum].y));
    for (int n = 0; n < nv; n++) {
        auto it = groups.find(PositionKey(Vertexes[n].x, Vertexes[n].y));
        if (it != groups.end())
            it->second.ids.push_back(n);
    }
    std::vector<char> vertexdead((size_t)nv, 0), linedead((size_t)nl, 0);
    NextAlive next(nv);
    // How many nodes of the list name each Vertex (a node names the first Vertex from its number up that is
    // still there, as the renumbering after each deletion leaves it).
    std::vector<int32_t> named((size_t)nv + 1, 0);
    for (SelPtr cur = *list; cur; cur = cur->next)
        named[(size_t)next.Find(cur->objnum)]++;
    std::vector<int32_t> ls, le;               // the ends of each LineDef, as start numbers
    std::vector<std::vector<int32_t>> linesof; // the LineDefs that end at each Vertex (some stale)
    Bool confirmed = FALSE;
    SelPtr prev = nullptr;
    for (SelPtr cur = *list; cur;) {
        ObjectsNeeded(ObjLineDef, ObjVertex, 0);
        SelPtr after = cur->next;
        int r = next.Find(cur->objnum);
        int v = -1;
        if (r < nv) {
            auto it = groups.find(PositionKey(Vertexes[r].x, Vertexes[r].y));
            if (it == groups.end()) {
                // A node that a deletion moved on to a Vertex of a place not listed.
                Group g;
                for (int n = 0; n < nv; n++)
                    if (Vertexes[n].x == Vertexes[r].x && Vertexes[n].y == Vertexes[r].y)
                        g.ids.push_back(n);
                it = groups.emplace(PositionKey(Vertexes[r].x, Vertexes[r].y), std::move(g)).first;
            }
            Group &g = it->second;
            while (g.first < g.ids.size() && vertexdead[(size_t)g.ids[g.first]])
                g.first++;
            for (size_t k = g.first; k < g.ids.size() && v < 0; k++)
                if (!vertexdead[(size_t)g.ids[k]] && g.ids[k] != r)
                    v = g.ids[k];
        }
        if (v < 0) {
            prev = cur;
            cur = after;
            continue;
        }
        *found = TRUE;
        if (!confirmed &&
            !AskUnlessExpert("Some Vertices occupy the same position", "Do you want to merge them into one?"))
            return FALSE;
        confirmed = TRUE;
        ObjectsNeeded(ObjLineDef, ObjVertex, 0);
        if (linesof.empty()) {
            ls.resize((size_t)nl);
            le.resize((size_t)nl);
            linesof.resize((size_t)nv);
            for (int n = 0; n < nl; n++) {
                ls[(size_t)n] = LineDefs[n].start;
                le[(size_t)n] = LineDefs[n].end;
                for (int e : {ls[(size_t)n], le[(size_t)n]})
                    if (e >= 0 && e < nv)
                        linesof[(size_t)e].push_back(n);
            }
        }
        // Merging r into v moves the LineDefs of r to v, except those between r and v or from r to r,
        // which go with r.
        std::vector<int32_t> moving;
        moving.swap(linesof[(size_t)r]);
        for (int l : moving) {
            if (linedead[(size_t)l] || (ls[(size_t)l] != r && le[(size_t)l] != r))
                continue;
            bool s = ls[(size_t)l] == r, e = le[(size_t)l] == r;
            if (s && !e && le[(size_t)l] != v) {
                ls[(size_t)l] = v;
                linesof[(size_t)v].push_back(l);
            } else if (e && !s && ls[(size_t)l] != v) {
                le[(size_t)l] = v;
                linesof[(size_t)v].push_back(l);
            } else
                linedead[(size_t)l] = 1;
        }
        vertexdead[(size_t)r] = 1;
        next.Delete(r);
        named[(size_t)r]--;
        int to = next.Find(r);
        named[(size_t)to] += named[(size_t)r];
        named[(size_t)r] = 0;
        if (prev)
            prev->next = after;
        else
            *list = after;
        FreeMemory(cur);
        if (named[(size_t)v] == 0) {
            SelectObject(list, v);
            named[(size_t)v]++;
            if (!prev)
                prev = *list;
        }
        *changed = TRUE;
        cur = after;
    }
    if (!confirmed)
        return TRUE;
    // Apply: the moved ends, then every deletion at once, then the list in the new numbers.
    ObjectsNeeded(ObjLineDef, 0);
    for (int n = 0; n < nl; n++)
        if (!linedead[(size_t)n]) {
            LineDefs[n].start = (int16_t)ls[(size_t)n];
            LineDefs[n].end = (int16_t)le[(size_t)n];
        }
    for (SelPtr cur = *list; cur; cur = cur->next)
        cur->objnum = (int16_t)next.Find(cur->objnum);
    Renumbering vertexnum(vertexdead, nv);
    for (SelPtr cur = *list; cur; cur = cur->next)
        cur->objnum = vertexnum(cur->objnum);
    DeadMarks dead;
    dead.vertexes = std::move(vertexdead);
    dead.linedefs = std::move(linedead);
    DeleteMarked(dead);
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
    return TRUE;
}

// The third phase of AutoMergeVertices: of LineDefs joining the same two Vertices, the lowest takes the
// missing sides of each other one (asking until the first yes) and the others go. The pairs come in the
// order of the scan over all pairs, by the pairs' numbers at the start (deletions only mark). TRUE when
// any pair was found.
Bool MergeSuperimposed() {
    ObjectsNeeded(ObjLineDef, 0);
    const int nl = NumLineDefs;
    auto pairof = [](const LineDef &ld) {
        int a = ld.start, b = ld.end;
        return PositionKey(std::min(a, b), std::max(a, b));
    };
    std::vector<uint64_t> sorted((size_t)nl);
    for (int n = 0; n < nl; n++)
        sorted[(size_t)n] = (uint64_t)pairof(LineDefs[n]) << 16 | (uint64_t)n;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> place((size_t)nl);
    for (int k = 0; k < nl; k++)
        place[(size_t)(sorted[(size_t)k] & 0xFFFF)] = k;
    // A SideDef shared by several LineDefs: deleting it with one of them takes it from the others too.
    std::vector<int32_t> refs((size_t)(NumSideDefs > 0 ? NumSideDefs : 0), 0);
    bool shared = false;
    for (int n = 0; n < nl; n++)
        for (int sd : {LineDefs[n].sidedef1, LineDefs[n].sidedef2})
            if (sd >= 0 && sd < (int)refs.size())
                shared = shared || ++refs[(size_t)sd] > 1;
    std::vector<std::vector<int32_t>> users;
    if (shared) {
        users.resize(refs.size());
        for (int n = 0; n < nl; n++)
            for (int sd : {LineDefs[n].sidedef1, LineDefs[n].sidedef2})
                if (sd >= 0 && sd < (int)refs.size())
                    users[(size_t)sd].push_back(n);
    }
    std::vector<char> dead((size_t)nl, 0);
    Bool found = FALSE, confirmed = FALSE;
    for (int i = 0; i < nl; i++) {
        if (dead[(size_t)i])
            continue;
        uint64_t pair = sorted[(size_t)place[(size_t)i]] >> 16;
        for (int k = place[(size_t)i] + 1; k < nl && sorted[(size_t)k] >> 16 == pair; k++) {
            int j = (int)(sorted[(size_t)k] & 0xFFFF);
            if (dead[(size_t)j])
                continue;
            found = TRUE;
            if (!confirmed && !AskUnlessExpert("Some LineDefs are superimposed", "Do you want to merge them into one?"))
                continue;
            confirmed = TRUE;
            ObjectsNeeded(ObjLineDef, 0);
            LineDef &keep = LineDefs[i];
            LineDef &gone = LineDefs[j];
            bool reversed = keep.start == gone.end;
            if (keep.sidedef1 < 0) {
                int16_t &from = reversed ? gone.sidedef2 : gone.sidedef1;
                keep.sidedef1 = from;
                if (shared && from >= 0 && from < (int)users.size())
                    users[(size_t)from].push_back(i);
                from = -1;
            }
            if (keep.sidedef2 < 0) {
                int16_t &from = reversed ? gone.sidedef1 : gone.sidedef2;
                keep.sidedef2 = from;
                if (shared && from >= 0 && from < (int)users.size())
                    users[(size_t)from].push_back(i);
                from = -1;
            }
            if (keep.sidedef1 >= 0 && keep.sidedef2 >= 0 && !(keep.flags & 4))
                keep.flags = 4;
            dead[(size_t)j] = 1;
            if (shared)
                for (int sd : {gone.sidedef1, gone.sidedef2})
                    if (sd >= 0 && sd < (int)users.size())
                        for (int other : users[(size_t)sd]) {
                            if (dead[(size_t)other])
                                continue;
                            if (LineDefs[other].sidedef1 == sd)
                                LineDefs[other].sidedef1 = -1;
                            if (LineDefs[other].sidedef2 == sd)
                                LineDefs[other].sidedef2 = -1;
                        }
        }
    }
    if (confirmed) {
        DeadMarks marks;
        marks.linedefs = std::move(dead);
        DeleteMarked(marks);
        MadeChanges = TRUE;
        MadeMapChanges = TRUE;
    }
    return found;
}

// The LineDefs of the level by the cells of a grid over the Vertices' bounds that their box (widened by 3)
// meets, for finding those near a point; the cells are as small as about two per LineDef allows. A LineDef
// over too many cells goes to a list that every search takes.
class LineGrid {
  public:
    LineGrid() {
        ObjectsNeeded(ObjLineDef, ObjVertex, 0);
        int minx = 0, miny = 0, maxx = 0, maxy = 0;
        for (int n = 0; n < NumVertexes; n++) {
            const Vertex &v = Vertexes[n];
            if (n == 0 || v.x < minx)
                minx = v.x;
            if (n == 0 || v.x > maxx)
                maxx = v.x;
            if (n == 0 || v.y < miny)
                miny = v.y;
            if (n == 0 || v.y > maxy)
                maxy = v.y;
        }
        ox = minx - 8;
        oy = miny - 8;
        const long budget = std::max(1024L, 2L * NumLineDefs);
        for (shift = 4;; shift++) {
            nx = ((maxx + 8 - ox) >> shift) + 1;
            ny = ((maxy + 8 - oy) >> shift) + 1;
            if ((long)nx * ny <= budget)
                break;
        }
        // counts[c] .. counts[c + 1] are the items of cell c.
        counts.assign((size_t)nx * ny + 1, 0);
        for (int n = 0; n < NumLineDefs; n++)
            Place(n, 0);
        for (size_t k = 1; k < counts.size(); k++)
            counts[k] += counts[k - 1];
        items.assign((size_t)counts.back(), 0);
        fill.assign(counts.begin(), counts.end() - 1);
        for (int n = 0; n < NumLineDefs; n++)
            Place(n, 1);
    }
    // A LineDef added after the grid was made.
    void Add(int n) { Place(n, 2); }
    // The LineDefs below limit whose box meets the box around (x, y) of half-width 3, ascending, each once.
    void Near(int x, int y, int limit, std::vector<int32_t> &out) const {
        out.clear();
        int cx0 = CellX(x - 3), cx1 = CellX(x + 3), cy0 = CellY(y - 3), cy1 = CellY(y + 3);
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++) {
                size_t c = (size_t)cy * nx + cx;
                for (int32_t k = counts[c]; k < counts[c + 1]; k++)
                    out.push_back(items[(size_t)k]);
                if (!extra.empty())
                    out.insert(out.end(), extra[c].begin(), extra[c].end());
            }
        out.insert(out.end(), wide.begin(), wide.end());
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        while (!out.empty() && out.back() >= limit)
            out.pop_back();
    }

  private:
    int CellX(int x) const {
        int k = (x - ox) >> shift;
        return k < 0 ? 0 : k >= nx ? nx - 1 : k;
    }
    int CellY(int y) const {
        int k = (y - oy) >> shift;
        return k < 0 ? 0 : k >= ny ? ny - 1 : k;
    }
    void Place(int n, int pass) {
        const Vertex &a = Vertexes[LineDefs[n].start], &b = Vertexes[LineDefs[n].end];
        int cx0 = CellX(std::min(a.x, b.x) - 3), cx1 = CellX(std::max(a.x, b.x) + 3);
        int cy0 = CellY(std::min(a.y, b.y) - 3), cy1 = CellY(std::max(a.y, b.y) + 3);
        if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 64) {
            if (pass != 0)
                wide.push_back(n);
            return;
        }
        if (pass == 2 && extra.empty())
            extra.resize((size_t)nx * ny);
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++) {
                size_t c = (size_t)cy * nx + cx;
                if (pass == 0)
                    counts[c + 1]++;
                else if (pass == 1)
                    items[(size_t)fill[c]++] = n;
                else
                    extra[c].push_back(n);
            }
    }
    int ox = 0, oy = 0, shift = 4, nx = 1, ny = 1;
    std::vector<int32_t> counts, fill, items, wide;
    std::vector<std::vector<int32_t>> extra;
};

} // namespace

Bool AutoMergeVertices(SelPtr *list) {
    Bool redraw = FALSE, changed = FALSE;

    // Vertices at the same place.
    if (!MergeSamePlace(list, &redraw, &changed))
        return TRUE;

    // Vertices on LineDefs. Only the LineDefs near a Vertex can pass within 3 units of it; a LineDef
    // split here only gets shorter, and its new half lies within the old one's box.
    Bool confirmed = FALSE;
    Bool endsone = FALSE;
    if (*list) {
        ObjectsNeeded(ObjLineDef, ObjVertex, 0);
        std::vector<int32_t> ends((size_t)(NumVertexes > 0 ? NumVertexes : 0), 0);
        for (int n = 0; n < NumLineDefs; n++)
            for (int e : {(int)LineDefs[n].start, (int)LineDefs[n].end})
                if (e >= 0 && e < NumVertexes)
                    ends[(size_t)e]++;
        LineGrid grid;
        std::vector<int32_t> near;
        for (SelPtr cur = *list; cur; cur = cur->next) {
            int r = cur->objnum;
            int count = NumLineDefs;
            ObjectsNeeded(ObjLineDef, ObjVertex, 0);
            if (r < (int)ends.size() && ends[(size_t)r] > 0)
                endsone = TRUE;
            int x = Vertexes[r].x, y = Vertexes[r].y;
            grid.Near(x, y, count, near);
            for (int n : near) {
                ObjectsNeeded(ObjLineDef, ObjVertex, 0);
                if (LineDefs[n].start == r || LineDefs[n].end == r)
                    continue;
                if (!IsLineDefInside(n, x - 3, y - 3, x + 3, y + 3))
                    continue;
                redraw = TRUE;
                if (!confirmed &&
                    !AskUnlessExpert("Some Vertices are on a LineDef", "Do you want to split the LineDef there?"))
                    return TRUE;
                confirmed = TRUE;
                if (!SplitLineDefAt(n, r))
                    return TRUE;
                ObjectsNeeded(ObjLineDef, ObjVertex, 0);
                ends[(size_t)r] += 2;
                grid.Add(NumLineDefs - 1);
                changed = TRUE;
            }
        }
    }

    // LineDefs on top of each other.
    if (!endsone || !changed)
        return redraw;
    return MergeSuperimposed() || redraw;
}

void SplitLineDefs(SelPtr list) {
    ObjectsNeeded(ObjLineDef, 0);
    ObjectsToAdd need;
    for (SelPtr cur = list; cur; cur = cur->next) {
        need.vertexes++;
        need.linedefs++;
        need.sidedefs += SidesOf(cur->objnum);
    }
    if (!RoomForObjects(need))
        return;
    for (SelPtr cur = list; cur; cur = cur->next) {
        ObjectsNeeded(ObjLineDef, ObjVertex, 0);
        const LineDef &ld = LineDefs[cur->objnum];
        int32_t mx = ((int32_t)Vertexes[ld.start].x + Vertexes[ld.end].x) / 2;
        int32_t my = ((int32_t)Vertexes[ld.start].y + Vertexes[ld.end].y) / 2;
        InsertObject(ObjVertex, -1, mx, my);
        SplitLineDefAt(cur->objnum, NumVertexes - 1);
    }
}

void SplitSector(int vertex1, int vertex2) {
    char msg1[80], msg2[80];
    ObjectsNeeded(ObjVertex, 0);
    int s = GetCurObject(ObjSector, Vertexes[vertex1].x, Vertexes[vertex1].y, Vertexes[vertex2].x, Vertexes[vertex2].y);
    if (s < 0) {
        snprintf(msg1, sizeof msg1, "There is no Sector between Vertex #%d and Vertex #%d", vertex1, vertex2);
        OpsError(msg1, nullptr);
        return;
    }
    // The walk along the boundary with s on the right. It never needs more steps than there are LineDefs;
    // more means it went round a loop that holds neither Vertex.
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    std::vector<int> path;
    int cur = vertex1;
    while (cur != vertex2) {
        int next = -1, taken = -1;
        for (int n = 0; n < NumLineDefs && taken < 0; n++) {
            const LineDef &ld = LineDefs[n];
            if (ld.start == cur && SectorOfSide(ld.sidedef1) == s) {
                taken = n;
                next = ld.end;
            } else if (ld.end == cur && SectorOfSide(ld.sidedef2) == s) {
                taken = n;
                next = ld.start;
            }
        }
        snprintf(msg1, sizeof msg1, "Cannot find a closed path from Vertex #%d to Vertex #%d", vertex1, vertex2);
        if (taken < 0) {
            if (cur == vertex1)
                snprintf(msg2, sizeof msg2, "There is no SideDef starting from Vertex #%d on Sector #%d", vertex1, s);
            else
                snprintf(msg2, sizeof msg2, "Check if Sector #%d is closed (cannot go past Vertex #%d)", s, cur);
            OpsError(msg1, msg2);
            return;
        }
        if ((int)path.size() >= NumLineDefs) {
            snprintf(msg2, sizeof msg2, "The boundary of Sector #%d loops at Vertex #%d", s, cur);
            OpsError(msg1, msg2);
            return;
        }
        path.push_back(taken);
        cur = next;
        if (cur == vertex1) {
            snprintf(msg1, sizeof msg1, "Vertex #%d is not on the same Sector (#%d) as Vertex #%d", vertex2, s,
                     vertex1);
            OpsError(msg1, nullptr);
            return;
        }
    }

    ObjectsToAdd need;
    need.linedefs = 1;
    need.sidedefs = 2;
    need.sectors = 1;
    if (!RoomForObjects(need))
        return;
    InsertObject(ObjSector, s, 0, 0);
    int ns = NumSectors - 1;
    InsertObject(ObjLineDef, -1, 0, 0);
    int nl = NumLineDefs - 1;
    InsertObject(ObjSideDef, -1, 0, 0);
    InsertObject(ObjSideDef, -1, 0, 0);
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    SideDef &right = SideDefs[NumSideDefs - 2];
    SideDef &left = SideDefs[NumSideDefs - 1];
    right.sector = (int16_t)s;
    memset(right.tex3, 0, 8);
    right.tex3[0] = '-';
    memset(left.tex3, 0, 8);
    left.tex3[0] = '-';
    LineDef &cut = LineDefs[nl];
    cut.start = (int16_t)vertex1;
    cut.end = (int16_t)vertex2;
    cut.flags = 4;
    cut.sidedef1 = (int16_t)(NumSideDefs - 2);
    cut.sidedef2 = (int16_t)(NumSideDefs - 1);
    for (int n : path) {
        const LineDef &ld = LineDefs[n];
        int sd = SectorOfSide(ld.sidedef1) == s ? ld.sidedef1 : ld.sidedef2;
        SideDefs[sd].sector = (int16_t)ns;
    }
    // Whatever stands inside the cut-off part (pillars, inner walls) goes with it.
    OppositeSectorFinder opposite;
    for (int n = 0; n < NumLineDefs; n++)
        for (int side = 0; side < 2; side++) {
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            int sd = side == 0 ? LineDefs[n].sidedef1 : LineDefs[n].sidedef2;
            if (SectorOfSide(sd) != s)
                continue;
            if (opposite.Find(n, side == 0) == ns) {
                ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
                SideDefs[sd].sector = (int16_t)ns;
            }
        }
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
}

void SplitLineDefsAndSector(int linedef1, int linedef2) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    int s1[2] = {SectorOfSide(LineDefs[linedef1].sidedef1), SectorOfSide(LineDefs[linedef1].sidedef2)};
    int s2[2] = {SectorOfSide(LineDefs[linedef2].sidedef1), SectorOfSide(LineDefs[linedef2].sidedef2)};
    bool shared = false;
    for (int a : s1)
        for (int b : s2)
            shared = shared || (a >= 0 && a == b);
    if (!shared) {
        char msg[80];
        snprintf(msg, sizeof msg, "LineDefs #%d and #%d are not adjacent to the same Sector", linedef1, linedef2);
        OpsError(msg, nullptr);
        return;
    }
    // Both splits and the new Sector with its LineDef and two SideDefs, or nothing at all.
    ObjectsToAdd need;
    need.vertexes = 2;
    need.linedefs = 3;
    need.sidedefs = SidesOf(linedef1) + SidesOf(linedef2) + 2;
    need.sectors = 1;
    if (!RoomForObjects(need))
        return;
    // linedef2 first, so that the Vertex on linedef1 is the last one.
    SelPtr list = nullptr;
    SelectObject(&list, linedef1);
    SelectObject(&list, linedef2);
    SplitLineDefs(list);
    ForgetSelection(&list);
    SplitSector(NumVertexes - 1, NumVertexes - 2);
}

void MergeSectors(SelPtr *list) {
    if (!*list)
        return;
    int n = (*list)->objnum;
    DropNode(list, *list);
    while (IsSelected(*list, n))
        UnSelectObject(list, n);
    SelectionMarks listed(*list, NumSectors);
    ObjectsNeeded(ObjSideDef, 0);
    for (int sd = 0; sd < NumSideDefs; sd++)
        if (SideDefs[sd].sector >= 0 && listed[SideDefs[sd].sector])
            SideDefs[sd].sector = (int16_t)n;
    // The Sectors below the survivor that go, each counted once however often it is listed.
    int below = 0;
    SelectionMarks counted(nullptr, n);
    for (SelPtr cur = *list; cur; cur = cur->next)
        if (cur->objnum < n && !counted[cur->objnum]) {
            counted.Set(cur->objnum);
            below++;
        }
    DeleteObjects(ObjSector, list);
    SelectObject(list, n - below);
    MadeChanges = TRUE;
}

void DeleteLineDefsJoinSectors(SelPtr *list) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    for (SelPtr cur = *list; cur; cur = cur->next) {
        const LineDef &ld = LineDefs[cur->objnum];
        char msg[80];
        if (ld.sidedef1 < 0 || ld.sidedef2 < 0) {
            snprintf(msg, sizeof msg, "ERROR: LineDef #%d has only one side", cur->objnum);
            OpsError(msg, nullptr);
            return;
        }
        if (SideDefs[ld.sidedef1].sector < 0 || SideDefs[ld.sidedef2].sector < 0) {
            snprintf(msg, sizeof msg, "ERROR: LineDef #%d has two sides, but one", cur->objnum);
            OpsError(msg, "side is not bound to any Sector");
            return;
        }
    }
    // Each join gives every side of the second side's Sector to the first side's and deletes the second
    // (what MergeSectors does with the pair). Done on the Sector numbers of the start: a union-find finds
    // the Sector that each one has become, and the level changes once at the end.
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    const int ns = NumSectors;
    std::vector<int32_t> parent((size_t)ns), label((size_t)ns);
    for (int k = 0; k < ns; k++)
        parent[(size_t)k] = label[(size_t)k] = k;
    auto find = [&parent](int k) {
        while (parent[(size_t)k] != k) {
            parent[(size_t)k] = parent[(size_t)parent[(size_t)k]];
            k = parent[(size_t)k];
        }
        return k;
    };
    std::vector<char> gone((size_t)ns, 0);
    bool joined = false;
    for (SelPtr cur = *list; cur; cur = cur->next) {
        int a = SideDefs[LineDefs[cur->objnum].sidedef1].sector;
        int b = SideDefs[LineDefs[cur->objnum].sidedef2].sector;
        if (a >= ns || b >= ns)
            continue;
        int kept = find(a), other = find(b);
        if (kept == other)
            continue;
        gone[(size_t)label[(size_t)other]] = 1;
        parent[(size_t)other] = kept;
        joined = true;
    }
    if (joined) {
        // The Sectors that went are named by no SideDef now; deleting them renumbers the rest.
        for (int sd = 0; sd < NumSideDefs; sd++) {
            int sec = SideDefs[sd].sector;
            if (sec >= 0 && sec < ns)
                SideDefs[sd].sector = (int16_t)label[(size_t)find(sec)];
        }
        DeadMarks dead;
        dead.sectors = std::move(gone);
        DeleteMarked(dead);
        MadeChanges = TRUE;
    }
    DeleteObjects(ObjLineDef, list);
}

// ---- Doors, lifts, texture alignment and heights ----

namespace {

// Texture names compare as the game reads them: at most 8 characters, ending early at a zero byte.
bool TexIs(const char field[8], const char *name) { return strncmp(field, name, 8) == 0; }

// The LineDefs that make a Sector's edges, sorted for a door or a lift.
struct SectorEdges {
    std::vector<int> facing; // two-sided, second side in the Sector
    std::vector<int> flip;   // two-sided, first side in the Sector
    std::vector<int> walls;  // one-sided, in the Sector
};

SectorEdges SortSectorEdges(int sector) {
    SectorEdges e;
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef &ld = LineDefs[n];
        if (ld.sidedef1 >= 0 && ld.sidedef2 >= 0) {
            if (SideDefs[ld.sidedef2].sector == sector)
                e.facing.push_back(n);
            if (SideDefs[ld.sidedef1].sector == sector)
                e.flip.push_back(n);
        } else if (ld.sidedef1 >= 0 && SideDefs[ld.sidedef1].sector == sector) {
            e.walls.push_back(n);
        }
    }
    return e;
}

// Flips the LineDefs of the list (ends exchanged, so the Sectors stay where they are).
void FlipNumbers(const std::vector<int> &lds) {
    SelPtr list = nullptr;
    for (int n : lds)
        SelectObject(&list, n);
    FlipLineDefs(list, TRUE);
    ForgetSelection(&list);
}

// Flips e.flip, so that their second sides face the Sector too, and adds them to e.facing (once each).
void TurnEdgesInwards(SectorEdges &e) {
    FlipNumbers(e.flip);
    for (int n : e.flip) {
        bool there = false;
        for (int m : e.facing)
            there = there || m == n;
        if (!there)
            e.facing.push_back(n);
    }
}

// Removes the leading nodes whose SideDef is on the side of no LineDef (first: the lowest LineDef with each
// SideDef on that side, or -1). True while the list is not empty.
bool SkipOtherSides(SelPtr *list, const std::vector<int32_t> &first) {
    auto none = [&first](int sd) { return sd < 0 || sd >= (int)first.size() || first[(size_t)sd] < 0; };
    while (*list && none((*list)->objnum))
        DropNode(list, *list);
    return *list != nullptr;
}

// Asks for the initial offset; the value, or -1 when the user cancelled.
int AskInitialOffset(int width) {
    char prompt[80];
    snprintf(prompt, sizeof prompt, "Enter initial offset between 0 and %d:", width);
    int value = 0;
    return AskNumber(prompt, 0, width, &value) ? value : -1;
}

void DistributeHeights(SelPtr list, bool floors) {
    std::vector<int> sectors;
    for (SelPtr cur = list; cur; cur = cur->next)
        sectors.push_back(cur->objnum);
    int32_t k = (int32_t)sectors.size();
    if (k < 2)
        return;
    ObjectsNeeded(ObjSector, 0);
    int32_t h1 = floors ? Sectors[sectors[0]].floorh : Sectors[sectors[0]].ceilh;
    int32_t h2 = floors ? Sectors[sectors[k - 1]].floorh : Sectors[sectors[k - 1]].ceilh;
    for (int32_t n = 0; n < k; n++) {
        int16_t h = (int16_t)(h1 + n * (h2 - h1) / (k - 1));
        if (floors)
            Sectors[sectors[n]].floorh = h;
        else
            Sectors[sectors[n]].ceilh = h;
    }
    MadeChanges = TRUE;
}

} // namespace

void MakeDoorFromSector(int sector) {
    SectorEdges e = SortSectorEdges(sector);
    size_t n = e.facing.size() + e.flip.size();
    if (n < 2) {
        OpsError("The door must be connected to two other Sectors.", nullptr);
        return;
    }
    if (n > 2 && !Expert &&
        !Confirm(-1, -1, "The door will have more than two sides.", "Do you still want to create it?"))
        return;
    TurnEdgesInwards(e);
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    for (int l : e.facing) {
        LineDef &ld = LineDefs[l];
        ld.type = 1;
        ld.flags = 4;
        SideDef &outer = SideDefs[ld.sidedef1];
        if (!TexIs(outer.tex3, "-")) {
            if (TexIs(outer.tex1, "-"))
                memcpy(outer.tex1, outer.tex3, 8);
            SetName8(outer.tex3, "-");
        }
        if (TexIs(outer.tex1, "-"))
            SetName8(outer.tex1, CurrentGame().doortexture.c_str());
        SetName8(SideDefs[ld.sidedef2].tex3, "-");
    }
    for (int l : e.walls) {
        LineDef &ld = LineDefs[l];
        ld.flags = 17;
        SetName8(SideDefs[ld.sidedef1].tex3, CurrentGame().doortrack.c_str());
        SetName8(SideDefs[ld.sidedef1].tex1, "-");
        SetName8(SideDefs[ld.sidedef1].tex2, "-");
    }
    Sectors[sector].ceilh = Sectors[sector].floorh;
    MadeChanges = TRUE;
}

void MakeLiftFromSector(int sector) {
    SectorEdges e = SortSectorEdges(sector);
    std::vector<int> neighbours;
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef &ld = LineDefs[n];
        if (ld.sidedef1 < 0 || ld.sidedef2 < 0)
            continue;
        int a = SideDefs[ld.sidedef1].sector, b = SideDefs[ld.sidedef2].sector;
        int other = a == sector ? b : b == sector ? a : -1;
        if (other < 0 || other == sector)
            continue;
        bool there = false;
        for (int m : neighbours)
            there = there || m == other;
        if (!there)
            neighbours.push_back(other);
    }
    if (neighbours.empty()) {
        OpsError("The lift must be connected to at least one other Sector.", nullptr);
        return;
    }
    TurnEdgesInwards(e);
    int tag = FindFreeTag();
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    int minh = 32767, maxh = -32767;
    for (int s : neighbours) {
        if (Sectors[s].floorh < minh)
            minh = Sectors[s].floorh;
        if (Sectors[s].floorh > maxh)
            maxh = Sectors[s].floorh;
    }
    Sector &lift = Sectors[sector];
    if (lift.floorh < maxh)
        lift.floorh = (int16_t)maxh;
    if (lift.ceilh < maxh + 56)
        lift.ceilh = (int16_t)(maxh + 56);
    lift.tag = (int16_t)tag;
    std::vector<int> turn;
    for (int l : e.facing) {
        LineDef &ld = LineDefs[l];
        SideDef &o = SideDefs[ld.sidedef1];
        SideDef &i = SideDefs[ld.sidedef2];
        ld.type = 62;
        ld.flags = 4;
        ld.tag = (int16_t)tag;
        if (!TexIs(o.tex3, "-")) {
            if (TexIs(o.tex2, "-"))
                memcpy(o.tex2, o.tex3, 8);
            SetName8(o.tex3, "-");
        }
        if (TexIs(o.tex2, "-"))
            SetName8(o.tex2, CurrentGame().lifttexture.c_str());
        SetName8(i.tex3, "-");
        if (o.sector < 0)
            continue;
        const Sector &nb = Sectors[o.sector];
        if (nb.floorh > minh) {
            if (TexIs(i.tex2, "-"))
                SetName8(i.tex2, CurrentGame().liftinside.c_str());
        } else {
            SetName8(i.tex2, "-");
        }
        if (nb.ceilh < lift.ceilh && TexIs(i.tex1, "-"))
            SetName8(i.tex1, DefaultUpperTexture);
        // From a neighbour at the lift's height or above, the lift is walked onto: a one-way trigger
        // facing the lift.
        if (nb.floorh >= lift.floorh) {
            ld.type = 88;
            turn.push_back(l);
        }
    }
    for (int l : e.walls) {
        LineDef &ld = LineDefs[l];
        ld.flags = 1;
        SideDef &sd = SideDefs[ld.sidedef1];
        if (TexIs(sd.tex3, "-"))
            SetName8(sd.tex3, DefaultWallTexture);
        SetName8(sd.tex1, "-");
        SetName8(sd.tex2, "-");
    }
    FlipNumbers(turn);
    MadeChanges = TRUE;
}

namespace {

// The other SideDef of the first LineDef (lowest number) that has sidedef on one of its sides, or -1;
// first, when not null, holds that LineDef for every SideDef (-1: none).
int OtherSide(int sidedef, const std::vector<int32_t> *first) {
    ObjectsNeeded(ObjLineDef, 0);
    int n = -1;
    if (first)
        n = sidedef >= 0 && sidedef < (int)first->size() ? (*first)[(size_t)sidedef] : -1;
    else
        for (int k = 0; k < NumLineDefs && n < 0; k++)
            if (LineDefs[k].sidedef1 == sidedef || LineDefs[k].sidedef2 == sidedef)
                n = k;
    if (n < 0)
        return -1;
    return LineDefs[n].sidedef1 == sidedef ? LineDefs[n].sidedef2 : LineDefs[n].sidedef1;
}

// For each SideDef, the lowest LineDef with it on the given side (1 or 2; 0: either), or -1.
std::vector<int32_t> FirstLineDefs(int side) {
    ObjectsNeeded(ObjLineDef, 0);
    std::vector<int32_t> first((size_t)(NumSideDefs > 0 ? NumSideDefs : 0), -1);
    for (int n = NumLineDefs - 1; n >= 0; n--)
        for (int s = 1; s <= 2; s++) {
            int sd = s == 1 ? LineDefs[n].sidedef1 : LineDefs[n].sidedef2;
            if ((side == 0 || side == s) && sd >= 0 && sd < (int)first.size())
                first[(size_t)sd] = n;
        }
    return first;
}

int RefHeight(int sidedef, const std::vector<int32_t> *first) {
    int other = OtherSide(sidedef, first);
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    int s = SideDefs[sidedef].sector;
    if (s < 0)
        return 0;
    if (other >= 0) {
        int t = SideDefs[other].sector;
        if (t >= 0 && Sectors[t].ceilh < Sectors[s].ceilh && Sectors[t].ceilh > Sectors[s].floorh)
            s = t;
    }
    return Sectors[s].ceilh;
}

} // namespace

int GetTextureRefHeight(int sidedef) { return RefHeight(sidedef, nullptr); }

void AlignTexturesY(SelPtr *list) {
    if (!*list)
        return;
    // One table instead of a scan of every LineDef per listed SideDef.
    std::vector<int32_t> first = FirstLineDefs(0);
    int refh = RefHeight((*list)->objnum, &first);
    ObjectsNeeded(ObjSideDef, 0);
    SideDefs[(*list)->objnum].yoff = 0;
    DropNode(list, *list);
    while (*list) {
        int sd = (*list)->objnum;
        int32_t h = RefHeight(sd, &first);
        ObjectsNeeded(ObjSideDef, 0);
        SideDefs[sd].yoff = (int16_t)((refh - h) % 128);
        DropNode(list, *list);
    }
    MadeChanges = TRUE;
}

void AlignTexturesX(SelPtr *list) {
    int choice = ChooseFromMenu(
        250, 110, "Aligning textures 'X' menu:", " SideDef 1,  Check for identical textures.     ",
        " SideDef 1,  As above, but with inital offset. ", " SideDef 1,  No texture checking.              ",
        " SideDef 1,  As above, but with inital offset. ", " SideDef 2, Check for identical textures.     ",
        " SideDef 2, As above, but with inital offset. ", " SideDef 2, No texture checking.              ",
        " SideDef 2, As above, but with inital offset. ", nullptr);
    if (choice < 1 || choice > 8)
        return;
    int side = choice <= 4 ? 1 : 2;
    bool sametexture = choice == 1 || choice == 2 || choice == 5 || choice == 6;
    bool askoffset = choice % 2 == 0;
    // Nothing here changes which LineDef has which SideDef: one table for every lookup.
    const std::vector<int32_t> withside = FirstLineDefs(side);
    if (!SkipOtherSides(list, withside))
        return;
    char msg[80];
    int first = (*list)->objnum;
    char ref[9];
    ObjectsNeeded(ObjSideDef, 0);
    memcpy(ref, SideDefs[first].tex3, 8);
    ref[8] = '\0';
    int width = -1, height = -1;
    if (ref[0] != '-')
        GetWallTextureSize(&width, &height, ref);
    // A texture that is not found, or has no width, has nothing to run on with.
    if (width <= 0) {
        snprintf(msg, sizeof msg, "No texture for SideDef #%d.", first);
        OpsError(msg, nullptr);
        return;
    }
    int32_t initial = 0;
    if (askoffset) {
        initial = AskInitialOffset(width);
        if (initial < 0)
            return;
    }
    int32_t running = 0;
    int prev = -1;
    bool changed = false;
    while (SkipOtherSides(list, withside)) {
        int sd = (*list)->objnum;
        ObjectsNeeded(ObjSideDef, 0);
        if (sametexture && !TexIs(SideDefs[sd].tex3, ref)) {
            snprintf(msg, sizeof msg, "No texture for SideDef #%d.", sd);
            OpsError(msg, nullptr);
            break;
        }
        int l = withside[(size_t)sd];
        ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, 0);
        if (prev >= 0 && LineDefs[l].start != LineDefs[prev].end) {
            snprintf(msg, sizeof msg, "LineDef #%d is not contiguous with the previous LineDef, please reselect.", l);
            OpsError(msg, nullptr);
            break;
        }
        if (prev < 0)
            running = askoffset ? initial : 0;
        SideDefs[sd].xoff = (int16_t)running;
        changed = true;
        const Vertex &a = Vertexes[LineDefs[l].start];
        const Vertex &b = Vertexes[LineDefs[l].end];
        running = (running + ComputeDist(b.x - a.x, b.y - a.y)) % width;
        prev = l;
        DropNode(list, *list);
    }
    if (changed)
        MadeChanges = TRUE;
}

void DistributeSectorFloors(SelPtr list) { DistributeHeights(list, true); }

void DistributeSectorCeilings(SelPtr list) { DistributeHeights(list, false); }
