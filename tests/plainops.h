// The editor's operations as first written, one object at a time: kept beside the faster versions so that
// tests can check that both leave the same level, the same selection, the same screen and the same
// messages.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "edit.h"
#include "editobj.h"
#include "gfx.h"
#include "highlight.h"
#include "host.h"
#include "main.h"
#include "memory.h"
#include "menus.h"
#include "mouse.h"
#include "objects.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "textures.h"
#include "things.h"
#include "walltex.h"

// The copies keep their 80-character message buffers; the compiler cannot see that the numbers in them
// stay below 32768.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace plain {

// Edits, checks and draws a map held in global arrays of Things, LineDefs, SideDefs, Vertices and
// Sectors, which refer to each other by index. A selection is a linked list of object numbers, so
// each deletion has to renumber both the arrays and the lists still in use. Deletions go through
// DeleteObjects, which calls itself by way of DeleteObject for dependent objects; additions go
// through InsertObject, and the new object is then found at count - 1. ObjectsNeeded names the
// arrays about to be used and is repeated after calls that may have named others. Edits report
// themselves through the shared flags MadeChanges and MadeMapChanges, and drawing reads the shared
// origin, scale and screen centre.
inline void Line(char buf[80], const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Closes the gap by moving the tail down one place: with count 5 and n 1, records 2 to 4 move to 1
// to 3. n must be a valid index. The array is taken by reference because resizing may move it.
// References to n and to higher numbers are not touched here, so the caller has to mend them.
template <class T> void RemoveRecord(T *&array, int &count, int n) {
    memmove(array + n, array + n + 1, (size_t)(count - 1 - n) * sizeof(T));
    count--;
    // An emptied array is freed and set to null, so no resize to zero bytes is asked for.
    if (count == 0) {
        FreeFarMemory(array);
        array = nullptr;
    } else {
        array = (T *)ResizeFarMemory(array, (uint32_t)count * (uint32_t)sizeof(T));
    }
}

// The vector holds one flag per Sector number. A missing side is skipped, and the range test keeps
// a SideDef with Sector -1 from being used as an index.
inline bool LineDefInSectors(const LineDef &ld, const std::vector<char> &sectors) {
    for (int sd : {ld.sidedef1, ld.sidedef2})
        if (sd >= 0) {
            int s = SideDefs[sd].sector;
            if (s >= 0 && s < (int)sectors.size() && sectors[s])
                return true;
        }
    return false;
}

// Returns a new list naming each Vertex once, however many LineDefs share it; the caller must
// release it with ForgetSelection. Types other than LineDef and Sector give an empty list.
inline SelPtr GatherVertices(int objtype, SelPtr list) {
    std::vector<int> found;
    std::vector<char> seen(NumVertexes > 0 ? NumVertexes : 0, 0);
    // Drops numbers out of range as well as repeats, so what it collects can be used as an index
    // without another test.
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
        // Flags let each LineDef be tested by lookup instead of walking the selection once per
        // side.
        std::vector<char> sectors(NumSectors > 0 ? NumSectors : 0, 0);
        for (SelPtr cur = list; cur; cur = cur->next)
            if (cur->objnum < NumSectors)
                sectors[cur->objnum] = 1;
        for (int n = 0; n < NumLineDefs; n++)
            if (plain::LineDefInSectors(LineDefs[n], sectors)) {
                add(LineDefs[n].start);
                add(LineDefs[n].end);
            }
    }
    // SelectObject puts a new node at the head, so the list runs opposite to the order in which
    // the Vertices were found.
    SelPtr result = nullptr;
    for (int v : found)
        SelectObject(&result, v);
    return result;
}

// Counts nodes, not different numbers: an object listed twice counts twice.
inline int ListLength(SelPtr list) {
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

// Each comparison adds 0 or 1, so the result is 0, 1 or 2 SideDefs.
inline int SidesOf(int ld) { return (LineDefs[ld].sidedef1 >= 0) + (LineDefs[ld].sidedef2 >= 0); }

// line2 may be null, which the callers use for messages of one line.
inline void OpsError(const char *line1, const char *line2) {
    Beep();
    Notify(-1, -1, line1, line2);
}

// Walking the links rather than the nodes makes the head an ordinary case. The node is matched by
// address, so one particular entry goes even if its number is listed twice. Passing *list as node
// works because node is a copy that stays valid while *list is overwritten. The node is freed, so
// read its next pointer before calling.
inline void DropNode(SelPtr *list, SelPtr node) {
    for (SelPtr *link = list; *link; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            FreeMemory(node);
            return;
        }
}

// A missing side and a side without a Sector both give -1, so comparing the result with a real
// Sector number rejects both at once.
inline int SectorOfSide(int sd) { return sd >= 0 ? SideDefs[sd].sector : -1; }

// A name of eight characters fills the field with no terminator, hence the bounded comparison.
inline bool TexIs(const char field[8], const char *name) { return strncmp(field, name, 8) == 0; }

// Searches from the lowest number and returns the first LineDef that has sd as its first side
// (side 1) or second side (other values), or -1 if there is none.
inline int LineDefWithSide(int sd, int side) {
    ObjectsNeeded(ObjLineDef, 0);
    for (int n = 0; n < NumLineDefs; n++)
        if ((side == 1 ? LineDefs[n].sidedef1 : LineDefs[n].sidedef2) == sd)
            return n;
    return -1;
}

// Drops entries from the head until one is used on the wanted side. After TRUE, LineDefWithSide is
// sure to succeed for the head; after FALSE the list is empty.
inline bool SkipOtherSides(SelPtr *list, int side) {
    while (*list && plain::LineDefWithSide((*list)->objnum, side) < 0)
        plain::DropNode(list, *list);
    return *list != nullptr;
}

// Valid offsets start at 0, which leaves -1 free to mean that no number was given.
inline int AskInitialOffset(int width) {
    char prompt[80];
    snprintf(prompt, sizeof prompt, "Enter initial offset between 0 and %d:", width);
    int value = 0;
    return AskNumber(prompt, 0, width, &value) ? value : -1;
}

// Declared ahead because DeleteObject and DeleteObjects call each other.
inline void DeleteObjects(int objtype, SelPtr *list);

// Works on a list of its own, so the caller's selection is not renumbered: a caller holding object
// numbers must lower those above objnum itself. DeleteObjects empties the list for the types it
// knows; the final call releases the node when it refused the type.
inline void DeleteObject(int objtype, int objnum) {
    SelPtr list = nullptr;
    SelectObject(&list, objnum);
    plain::DeleteObjects(objtype, &list);
    ForgetSelection(&list);
}

// Takes the head again and again until the list is empty. Each turn first removes or mends what
// refers to object n, then removes the record, then lowers the numbers still waiting. With 3 and 5
// listed, deleting 3 turns the 5 into 4, which is where that object now stands.
inline void DeleteObjects(int objtype, SelPtr *list) {
    MadeChanges = TRUE;
    if (objtype != ObjThing && objtype != ObjLineDef && objtype != ObjSideDef && objtype != ObjVertex &&
        objtype != ObjSector) {
        Beep();
        return;
    }
    // Remembered now because the list is empty by the time the flag is needed.
    Bool any = *list != nullptr;
    while (*list) {
        int n = (*list)->objnum;
        switch (objtype) {
        case ObjThing:
            // A Thing needs no mending of references in other arrays, unlike the types below.
            ObjectsNeeded(ObjThing, 0);
            plain::RemoveRecord(Things, NumThings, n);
            break;
        case ObjLineDef: {
            // The SideDefs go first, while the LineDef still names them. n stays valid meanwhile,
            // since deleting SideDefs does not renumber LineDefs.
            ObjectsNeeded(ObjLineDef, 0);
            int sd = LineDefs[n].sidedef1;
            if (sd >= 0)
                plain::DeleteObject(ObjSideDef, sd);
            // Deleting the first side renumbers the SideDefs above it, the second side among them.
            ObjectsNeeded(ObjLineDef, 0);
            // Read only now: with sides 4 and 5, removing 4 has turned the second reference into
            // 4, and a 5 read earlier would name a different SideDef.
            sd = LineDefs[n].sidedef2;
            if (sd >= 0)
                plain::DeleteObject(ObjSideDef, sd);
            ObjectsNeeded(ObjLineDef, 0);
            plain::RemoveRecord(LineDefs, NumLineDefs, n);
            break;
        }
        case ObjSideDef:
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            // Both fields of each LineDef are mended, so a SideDef used in several places is
            // cleared in all of them. For n = 4, a 3 stays, a 4 becomes -1 and a 5 becomes 4.
            for (int i = 0; i < NumLineDefs; i++) {
                LineDef &ld = LineDefs[i];
                if (ld.sidedef1 == n)
                    ld.sidedef1 = -1;
                else if (ld.sidedef1 > n)
                    ld.sidedef1--;
                if (ld.sidedef2 == n)
                    ld.sidedef2 = -1;
                else if (ld.sidedef2 > n)
                    ld.sidedef2--;
            }
            plain::RemoveRecord(SideDefs, NumSideDefs, n);
            break;
        case ObjVertex:
            ObjectsNeeded(ObjLineDef, ObjVertex, 0);
            // LineDefs that touch the Vertex are deleted with it, together with their SideDefs.
            // The bound is read afresh on each turn because NumLineDefs shrinks inside the loop.
            for (int i = 0; i < NumLineDefs;) {
                LineDef &ld = LineDefs[i];
                if (ld.start == n || ld.end == n) {
                    // The next LineDef moves down into index i: examine it again.
                    plain::DeleteObject(ObjLineDef, i);
                    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
                    continue;
                }
                // Only a LineDef that stays is renumbered, and exactly once. Records below i may
                // now hold n, meaning the former n + 1; they are not examined again, since a
                // deletion at i moves only later records.
                if (ld.start > n)
                    ld.start--;
                if (ld.end > n)
                    ld.end--;
                i++;
            }
            plain::RemoveRecord(Vertexes, NumVertexes, n);
            break;
        case ObjSector:
            ObjectsNeeded(ObjSideDef, ObjSector, 0);
            // SideDefs bound to the Sector are deleted, which leaves their LineDefs without that
            // side. The scan follows the same rule as for Vertices: the index stands still after a
            // deletion and advances after a renumbering.
            for (int i = 0; i < NumSideDefs;) {
                if (SideDefs[i].sector == n) {
                    plain::DeleteObject(ObjSideDef, i);
                    ObjectsNeeded(ObjSideDef, ObjSector, 0);
                    continue;
                }
                if (SideDefs[i].sector > n)
                    SideDefs[i].sector--;
                i++;
            }
            plain::RemoveRecord(Sectors, NumSectors, n);
            break;
        }
        // The head still holds n itself and is not above it, so it keeps its number for the
        // removal that follows.
        for (SelPtr cur = *list; cur; cur = cur->next)
            if (cur->objnum > n)
                cur->objnum--;
        // The former n + 1 may now read n as well; the head is the first match, and it is the one done.
        UnSelectObject(list, n);
    }
    // LineDef and Vertex numbers are what the old node lumps refer to, so those deletions change the
    // geometry as much as lost SideDefs do.
    if (any && (objtype == ObjSideDef || objtype == ObjLineDef || objtype == ObjVertex))
        MadeMapChanges = TRUE;
}

// Cuts LineDef ld at the existing Vertex v. From A to B it becomes A to v, and a copy at the end
// of the array runs from v to B. Returns FALSE, with nothing changed, if there is no room.
inline Bool SplitLineDefAt(int ld, int v) {
    ObjectsNeeded(ObjLineDef, 0);
    ObjectsToAdd need;
    need.linedefs = 1;
    // Room for every part is asked for at once, so the split is not left with a LineDef whose
    // SideDefs could not be added.
    need.sidedefs = plain::SidesOf(ld);
    if (!RoomForObjects(need))
        return FALSE;
    InsertObject(ObjLineDef, ld, 0, 0);
    int copy = NumLineDefs - 1;
    ObjectsNeeded(ObjLineDef, 0);
    LineDefs[ld].end = (int16_t)v;
    LineDefs[copy].start = (int16_t)v;
    // Each half gets SideDefs of its own. If they shared one, deleting either half would clear the
    // side of the other, because DeleteObjects clears every reference to a deleted SideDef.
    for (int side = 0; side < 2; side++) {
        ObjectsNeeded(ObjLineDef, 0);
        int sd = side == 0 ? LineDefs[ld].sidedef1 : LineDefs[ld].sidedef2;
        if (sd < 0)
            continue;
        InsertObject(ObjSideDef, sd, 0, 0);
        // Inserting named the SideDefs, so the LineDefs are asked for again, and the record is
        // reached by index rather than through a reference kept across the insertion.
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

// The head of the list is the Vertex that stays; the others are deleted after their LineDefs have
// been moved to it. The list comes back empty. The kept Vertex drops in number by one for each
// lower-numbered Vertex deleted, so callers that hold its number must adjust it.
inline void MergeVertices(SelPtr *list) {
    if (!*list)
        return;
    int v = (*list)->objnum;
    plain::DropNode(list, *list);
    if (!*list) {
        plain::OpsError("You must select at least two vertices", nullptr);
        return;
    }
    ObjectsNeeded(ObjLineDef, 0);
    // Only a LineDef that still joins two different Vertices afterwards is moved. Keeping 2 and
    // merging 5, a LineDef from 5 to 7 becomes 2 to 7, while one from 5 to 2 is left alone and is
    // deleted with Vertex 5. A LineDef between two listed Vertices goes the same way.
    for (int n = 0; n < NumLineDefs; n++) {
        LineDef &ld = LineDefs[n];
        Bool startlisted = IsSelected(*list, ld.start), endlisted = IsSelected(*list, ld.end);
        if (startlisted && !endlisted && ld.end != v)
            ld.start = (int16_t)v;
        else if (endlisted && !startlisted && ld.start != v)
            ld.end = (int16_t)v;
    }
    // The kept Vertex may have been listed twice; it must survive the deletion.
    while (IsSelected(*list, v))
        UnSelectObject(list, v);
    plain::DeleteObjects(ObjVertex, list);
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
}

// Handles a Vertex where exactly one LineDef ends and exactly one starts. From a to v and v to b,
// the first is stretched to b and keeps its SideDefs; the second is deleted with its own. A Vertex
// that does not fit is reported and skipped, and the rest of the list is still worked through.
inline void DeleteVerticesJoinLineDefs(SelPtr list) {
    for (SelPtr cur = list; cur; cur = cur->next) {
        int v = cur->objnum;
        ObjectsNeeded(ObjLineDef, 0);
        int lstart = -1, lend = -1;
        bool valid = true;
        // A second LineDef starting at v, or a second one ending there, clears valid, because the
        // pair to join would be ambiguous.
        for (int n = 0; n < NumLineDefs; n++) {
            if (LineDefs[n].start == v) {
                valid = valid && lstart < 0;
                lstart = n;
            }
            if (LineDefs[n].end == v) {
                valid = valid && lend < 0;
                lend = n;
            }
        }
        // A LineDef from v to v would have to be joined to itself.
        if (!valid || lstart < 0 || lend < 0 || lstart == lend) {
            char msg[80];
            snprintf(msg, sizeof msg, "Cannot delete Vertex #%d and join the LineDefs", v);
            plain::OpsError(msg, "The Vertex must be the start of one LineDef and the end of another one");
            continue;
        }
        // This has to come first. Deleting lstart may shift lend to another number, and deleting
        // the Vertex would take the incoming LineDef along if it still ended at v.
        LineDefs[lend].end = LineDefs[lstart].end;
        plain::DeleteObject(ObjLineDef, lstart);
        plain::DeleteObject(ObjVertex, v);
        // DeleteObject renumbered only its own short list, so the entries still to come are
        // lowered here: after deleting 4, a waiting 9 becomes 8.
        for (SelPtr later = cur->next; later; later = later->next)
            if (later->objnum > v)
                later->objnum--;
        MadeChanges = TRUE;
        MadeMapChanges = TRUE;
    }
}

// Runs three passes: join Vertices at the same point, split LineDefs that pass by a listed Vertex,
// then merge LineDefs that coincide. Each pass asks until the user has agreed once. The result
// says whether the screen needs redrawing, and it is TRUE after a refusal too, since a question
// was put up.
inline Bool AutoMergeVertices(SelPtr *list) {
    Bool redraw = FALSE, changed = FALSE;

    // Vertices at the same place.
    Bool confirmed = FALSE;
    for (SelPtr cur = *list; cur;) {
        // Taken now because cur is freed when its Vertex is merged away.
        SelPtr next = cur->next;
        int r = cur->objnum;
        ObjectsNeeded(ObjVertex, 0);
        int v = -1;
        // The search ends at the first other Vertex with the same coordinates, which is the one
        // with the lowest number.
        for (int n = 0; n < NumVertexes && v < 0; n++)
            if (n != r && Vertexes[n].x == Vertexes[r].x && Vertexes[n].y == Vertexes[r].y)
                v = n;
        if (v >= 0) {
            redraw = TRUE;
            if (!confirmed &&
                !AskUnlessExpert("Some Vertices occupy the same position", "Do you want to merge them into one?"))
                return TRUE;
            confirmed = TRUE;
            // v is selected last and so becomes the head, which MergeVertices keeps; r is the one
            // deleted.
            SelPtr pair = nullptr;
            SelectObject(&pair, r);
            SelectObject(&pair, v);
            plain::MergeVertices(&pair);
            ForgetSelection(&pair);
            plain::DropNode(list, cur);
            // The merge renumbered only the pair, so this list and v are mended by hand. With r =
            // 3 and v = 7, the survivor is now Vertex 6.
            for (SelPtr p = *list; p; p = p->next)
                if (p->objnum > r)
                    p->objnum--;
            if (v > r)
                v--;
            // The survivor takes the place of r in the selection, unless it is there already. It
            // enters at the head, behind this walk, and is not visited again.
            if (!IsSelected(*list, v))
                SelectObject(list, v);
            changed = TRUE;
        }
        cur = next;
    }

    // Vertices on LineDefs.
    confirmed = FALSE;
    Bool endsone = FALSE;
    for (SelPtr cur = *list; cur; cur = cur->next) {
        int r = cur->objnum;
        // Fixed before the loop, so the halves added for this Vertex, which already start at it,
        // are not scanned. The next Vertex takes a new count and does see them.
        int count = NumLineDefs;
        for (int n = 0; n < count; n++) {
            ObjectsNeeded(ObjLineDef, ObjVertex, 0);
            // A LineDef that already ends here cannot be split here. It is noted because the last
            // pass needs to know that a listed Vertex has LineDefs attached.
            if (LineDefs[n].start == r || LineDefs[n].end == r) {
                endsone = TRUE;
                continue;
            }
            // The LineDef counts as passing the Vertex if it enters a box reaching 3 map units to
            // each side, so an exact hit is not required.
            int x = Vertexes[r].x, y = Vertexes[r].y;
            if (!IsLineDefInside(n, x - 3, y - 3, x + 3, y + 3))
                continue;
            redraw = TRUE;
            if (!confirmed &&
                !AskUnlessExpert("Some Vertices are on a LineDef", "Do you want to split the LineDef there?"))
                return TRUE;
            confirmed = TRUE;
            if (!plain::SplitLineDefAt(n, r))
                return TRUE;
            changed = TRUE;
        }
    }

    // LineDefs on top of each other.
    if (!endsone || !changed)
        return redraw;
    // Reached only after a merge or a split, with a listed Vertex that ends some LineDef. Every
    // pair in the map is then compared, not just those at listed Vertices.
    confirmed = FALSE;
    for (int i = 0; i < NumLineDefs; i++) {
        // After a merge j stays where it is, because the next LineDef has moved down into that
        // index.
        for (int j = i + 1; j < NumLineDefs;) {
            ObjectsNeeded(ObjLineDef, 0);
            const LineDef &a = LineDefs[i];
            const LineDef &b = LineDefs[j];
            // Two LineDefs coincide when they join the same two Vertices, whichever way each of
            // them runs.
            bool same = (a.start == b.start && a.end == b.end) || (a.start == b.end && a.end == b.start);
            if (!same) {
                j++;
                continue;
            }
            redraw = TRUE;
            if (!confirmed &&
                !AskUnlessExpert("Some LineDefs are superimposed", "Do you want to merge them into one?")) {
                j++;
                continue;
            }
            confirmed = TRUE;
            ObjectsNeeded(ObjLineDef, 0);
            LineDef &keep = LineDefs[i];
            LineDef &gone = LineDefs[j];
            // When the two run in opposite directions, the first side of one lies where the second
            // side of the other does, so the sides are exchanged crosswise below.
            bool reversed = keep.start == gone.end;
            // A side that keep lacks is taken from gone, and the reference in gone is cleared.
            // Without that, deleting gone would delete the SideDef just handed over. For example,
            // if keep has no second side and gone is reversed with first side 8, keep's second
            // side becomes 8 and gone's first becomes -1.
            if (keep.sidedef1 < 0) {
                int16_t &from = reversed ? gone.sidedef2 : gone.sidedef1;
                keep.sidedef1 = from;
                from = -1;
            }
            if (keep.sidedef2 < 0) {
                int16_t &from = reversed ? gone.sidedef1 : gone.sidedef2;
                keep.sidedef2 = from;
                from = -1;
            }
            // With two sides the LineDef needs the two-sided bit, 4. The assignment replaces the
            // whole field, so other flag bits are dropped as well.
            if (keep.sidedef1 >= 0 && keep.sidedef2 >= 0 && !(keep.flags & 4))
                keep.flags = 4;
            // SideDefs that were not handed over go with it, and the renumbering this causes
            // reaches the fields of keep too.
            plain::DeleteObject(ObjLineDef, j);
        }
    }
    return redraw;
}

// Cuts a Sector in two along a new LineDef from vertex1 to vertex2. The boundary between them is
// walked first, and the map is changed only once that path is complete and there is room. The
// sides on the path, and whatever stands in the part they enclose, move to a new Sector.
inline void SplitSector(int vertex1, int vertex2) {
    char msg1[80], msg2[80];
    ObjectsNeeded(ObjVertex, 0);
    int s = GetCurObject(ObjSector, Vertexes[vertex1].x, Vertexes[vertex1].y, Vertexes[vertex2].x, Vertexes[vertex2].y);
    if (s < 0) {
        snprintf(msg1, sizeof msg1, "There is no Sector between Vertex #%d and Vertex #%d", vertex1, vertex2);
        plain::OpsError(msg1, nullptr);
        return;
    }
    // The walk along the boundary with s on the right. It never needs more steps than there are LineDefs;
    // more means it went round a loop that holds neither Vertex.
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    std::vector<int> path;
    int cur = vertex1;
    // With s on the right, a LineDef followed from start to end must show s on its first side, and
    // one followed backwards must show it on its second. The lowest-numbered LineDef that fits is
    // taken at each step.
    while (cur != vertex2) {
        int next = -1, taken = -1;
        for (int n = 0; n < NumLineDefs && taken < 0; n++) {
            const LineDef &ld = LineDefs[n];
            if (ld.start == cur && plain::SectorOfSide(ld.sidedef1) == s) {
                taken = n;
                next = ld.end;
            } else if (ld.end == cur && plain::SectorOfSide(ld.sidedef2) == s) {
                taken = n;
                next = ld.start;
            }
        }
        // Prepared on every step because both failures below use it as their first line.
        snprintf(msg1, sizeof msg1, "Cannot find a closed path from Vertex #%d to Vertex #%d", vertex1, vertex2);
        if (taken < 0) {
            if (cur == vertex1)
                snprintf(msg2, sizeof msg2, "There is no SideDef starting from Vertex #%d on Sector #%d", vertex1, s);
            else
                snprintf(msg2, sizeof msg2, "Check if Sector #%d is closed (cannot go past Vertex #%d)", s, cur);
            plain::OpsError(msg1, msg2);
            return;
        }
        if ((int)path.size() >= NumLineDefs) {
            snprintf(msg2, sizeof msg2, "The boundary of Sector #%d loops at Vertex #%d", s, cur);
            plain::OpsError(msg1, msg2);
            return;
        }
        path.push_back(taken);
        cur = next;
        // Back at the start without meeting vertex2: this boundary loop does not contain it, even
        // if it belongs to the same Sector, as the corner of an inner pillar would.
        if (cur == vertex1) {
            snprintf(msg1, sizeof msg1, "Vertex #%d is not on the same Sector (#%d) as Vertex #%d", vertex2, s,
                     vertex1);
            plain::OpsError(msg1, nullptr);
            return;
        }
    }

    ObjectsToAdd need;
    need.linedefs = 1;
    need.sidedefs = 2;
    need.sectors = 1;
    if (!RoomForObjects(need))
        return;
    // s is passed as the object to copy, so the new Sector starts out like the one being divided.
    InsertObject(ObjSector, s, 0, 0);
    int ns = NumSectors - 1;
    InsertObject(ObjLineDef, -1, 0, 0);
    int nl = NumLineDefs - 1;
    InsertObject(ObjSideDef, -1, 0, 0);
    InsertObject(ObjSideDef, -1, 0, 0);
    // References into the array are taken only after the last insertion, since inserting may move
    // it. The two new SideDefs are the last two records.
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    SideDef &right = SideDefs[NumSideDefs - 2];
    SideDef &left = SideDefs[NumSideDefs - 1];
    // The path has s on its right and runs the same way as the cut, so the cut-off part lies to
    // the left of the new LineDef and the right side remains with s.
    right.sector = (int16_t)s;
    // The whole field is cleared before the dash is written, so nothing of a longer name stays
    // behind it. AlignTexturesX treats a leading dash as no texture.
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
    // Each LineDef here was chosen because one of its sides lies in s; that side is found again
    // and handed to the new Sector.
    for (int n : path) {
        const LineDef &ld = LineDefs[n];
        int sd = plain::SectorOfSide(ld.sidedef1) == s ? ld.sidedef1 : ld.sidedef2;
        SideDefs[sd].sector = (int16_t)ns;
    }
    // Whatever stands inside the cut-off part (pillars, inner walls) goes with it.
    for (int n = 0; n < NumLineDefs; n++)
        for (int side = 0; side < 2; side++) {
            // Asked for on every turn because the GetOppositeSector call below may have named
            // other arrays.
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            int sd = side == 0 ? LineDefs[n].sidedef1 : LineDefs[n].sidedef2;
            if (plain::SectorOfSide(sd) != s)
                continue;
            // A side that still belongs to s but faces the new Sector must stand inside the
            // cut-off part.
            if (GetOppositeSector(n, side == 0) == ns) {
                ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
                SideDefs[sd].sector = (int16_t)ns;
            }
        }
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
}

// Keeps the Sector at the head of the list and dissolves the others into it. On return the list
// holds just the survivor, under its new number.
inline void MergeSectors(SelPtr *list) {
    if (!*list)
        return;
    int n = (*list)->objnum;
    plain::DropNode(list, *list);
    while (IsSelected(*list, n))
        UnSelectObject(list, n);
    // The SideDefs must be rebound before the deletion, because DeleteObjects removes every
    // SideDef still bound to a Sector it deletes.
    ObjectsNeeded(ObjSideDef, 0);
    for (int sd = 0; sd < NumSideDefs; sd++)
        if (SideDefs[sd].sector >= 0 && IsSelected(*list, SideDefs[sd].sector))
            SideDefs[sd].sector = (int16_t)n;
    // Counts the different numbers below n that will vanish; a repeated number counts only at its
    // last appearance. Keeping 6 and deleting 2, 4 and 9 gives 2, so the survivor becomes Sector
    // 4.
    int below = 0;
    for (SelPtr cur = *list; cur; cur = cur->next)
        if (cur->objnum < n && !IsSelected(cur->next, cur->objnum))
            below++;
    plain::DeleteObjects(ObjSector, list);
    SelectObject(list, n - below);
    MadeChanges = TRUE;
}

// Joins the Sectors on both sides of each listed LineDef, then deletes the LineDefs. The whole
// list is checked first, so an unsuitable LineDef stops the operation before anything has changed.
inline void DeleteLineDefsJoinSectors(SelPtr *list) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    for (SelPtr cur = *list; cur; cur = cur->next) {
        const LineDef &ld = LineDefs[cur->objnum];
        char msg[80];
        if (ld.sidedef1 < 0 || ld.sidedef2 < 0) {
            snprintf(msg, sizeof msg, "ERROR: LineDef #%d has only one side", cur->objnum);
            plain::OpsError(msg, nullptr);
            return;
        }
        if (SideDefs[ld.sidedef1].sector < 0 || SideDefs[ld.sidedef2].sector < 0) {
            snprintf(msg, sizeof msg, "ERROR: LineDef #%d has two sides, but one", cur->objnum);
            plain::OpsError(msg, "side is not bound to any Sector");
            return;
        }
    }
    for (SelPtr cur = *list; cur; cur = cur->next) {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        // Looked up afresh for each LineDef, because earlier merges renumber Sectors. The LineDef
        // numbers in the list stay good: MergeSectors rebinds the SideDefs first, so none of them
        // is deleted.
        int kept = SideDefs[LineDefs[cur->objnum].sidedef1].sector;
        int other = SideDefs[LineDefs[cur->objnum].sidedef2].sector;
        // Both sides may already be in one Sector, for instance when an earlier LineDef in the
        // list joined them.
        if (kept == other)
            continue;
        SelPtr pair = nullptr;
        // The Sector of the first side is selected last and is therefore the head, the one
        // MergeSectors keeps.
        SelectObject(&pair, other);
        SelectObject(&pair, kept);
        plain::MergeSectors(&pair);
        ForgetSelection(&pair);
    }
    // Done last because the sides of these LineDefs were needed to find the Sectors to merge.
    plain::DeleteObjects(ObjLineDef, list);
}

// Copies the listed objects in place and rewrites the list so that it names the copies. Sectors
// call this again for their LineDefs, and LineDefs for their Vertices. An empty list, a type it
// does not handle or a lack of room gives FALSE, with the list unchanged.
inline Bool CopyObjects(int objtype, SelPtr list) {
    if (!list)
        return FALSE;
    // Everything the copies need is counted first, so a copy that cannot be completed is never begun.
    ObjectsToAdd need;
    switch (objtype) {
    case ObjThing: need.things = plain::ListLength(list); break;
    case ObjVertex: need.vertexes = plain::ListLength(list); break;
    case ObjLineDef: {
        need.linedefs = plain::ListLength(list);
        // Shared Vertices are counted once, as they are copied once: two LineDefs that meet at a
        // corner need three.
        SelPtr verts = plain::GatherVertices(ObjLineDef, list);
        need.vertexes = plain::ListLength(verts);
        ForgetSelection(&verts);
        break;
    }
    case ObjSector: {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        std::vector<char> sectors(NumSectors > 0 ? NumSectors : 0, 0);
        for (SelPtr cur = list; cur; cur = cur->next)
            sectors[cur->objnum] = 1;
        // Both sides of such a LineDef are counted, even one facing a Sector outside the
        // selection, because the copy gets both.
        for (int n = 0; n < NumLineDefs; n++)
            if (plain::LineDefInSectors(LineDefs[n], sectors)) {
                need.linedefs++;
                need.sidedefs += plain::SidesOf(n);
            }
        SelPtr verts = plain::GatherVertices(ObjSector, list);
        need.vertexes = plain::ListLength(verts);
        ForgetSelection(&verts);
        need.sectors = plain::ListLength(list);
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
            // The original serves as the pattern and supplies its own coordinates, so the copy
            // lies exactly on top of it.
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
        SelPtr oldv = plain::GatherVertices(ObjLineDef, list);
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
        plain::CopyObjects(ObjVertex, newv);
        // Made after the copying and indexed by old Vertex number. Entries of Vertices that were
        // not copied stay at -1.
        std::vector<int16_t> map(NumVertexes > 0 ? NumVertexes : 0, -1);
        for (SelPtr o = oldv, c = newv; o && c; o = o->next, c = c->next)
            map[o->objnum] = c->objnum;
        ObjectsNeeded(ObjLineDef, 0);
        // Only the copies are redirected; the original LineDefs keep their Vertices.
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
            if (plain::LineDefInSectors(LineDefs[n], sectors))
                oldld.push_back(n);
        // CopyObjects overwrites the numbers in newld, so the originals stay behind in oldld.
        // Selecting backwards makes the list run in the order of oldld, which lets node i be
        // paired with oldld[i].
        SelPtr newld = nullptr;
        for (auto it = oldld.rbegin(); it != oldld.rend(); ++it)
            SelectObject(&newld, *it);
        plain::CopyObjects(ObjLineDef, newld);
        // SideDefs from here on are the copies about to be made. The rebinding below starts at
        // this number and so leaves the originals alone.
        int firstside = NumSideDefs;
        size_t i = 0;
        for (SelPtr cur = newld; cur; cur = cur->next, i++) {
            // The sides are read from the original LineDef and duplicated, so that the copy does
            // not share SideDefs with it.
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
        for (SelPtr cur = list; cur; cur = cur->next) {
            int old = cur->objnum;
            InsertObject(ObjSector, old, 0, 0);
            int copy = NumSectors - 1;
            ObjectsNeeded(ObjSideDef, ObjSector, 0);
            // Copied sides facing an unselected Sector keep that Sector. A side once rebound
            // cannot match again on a later turn, because new Sector numbers are higher than all
            // the old ones in the list.
            for (int sd = firstside; sd < NumSideDefs; sd++)
                if (SideDefs[sd].sector == old)
                    SideDefs[sd].sector = (int16_t)copy;
            cur->objnum = (int16_t)copy;
        }
        ForgetSelection(&newld);
        break;
    }
    }
    return TRUE;
}

// Gives the height from which a texture is measured: the ceiling of the side's own Sector, or the
// ceiling across the LineDef if that lies strictly between the own floor and ceiling. With floor 0
// and ceiling 128, a neighbour's ceiling at 96 gives 96, and one at 0 gives 128. A side without a
// Sector gives 0.
inline int GetTextureRefHeight(int sidedef) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    int other = -1;
    for (int n = 0; n < NumLineDefs; n++)
        if (LineDefs[n].sidedef1 == sidedef || LineDefs[n].sidedef2 == sidedef) {
            other = LineDefs[n].sidedef1 == sidedef ? LineDefs[n].sidedef2 : LineDefs[n].sidedef1;
            break;
        }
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

// The first SideDef is the reference and gets offset 0; the others get their height difference
// from it. The list is used up in the process.
inline void AlignTexturesY(SelPtr *list) {
    if (!*list)
        return;
    int refh = plain::GetTextureRefHeight((*list)->objnum);
    ObjectsNeeded(ObjSideDef, 0);
    SideDefs[(*list)->objnum].yoff = 0;
    plain::DropNode(list, *list);
    while (*list) {
        int sd = (*list)->objnum;
        int32_t h = plain::GetTextureRefHeight(sd);
        ObjectsNeeded(ObjSideDef, 0);
        // The remainder keeps the sign of the difference: with a reference of 128, a height of 96
        // gives 32 and a height of 300 gives -44.
        SideDefs[sd].yoff = (int16_t)((refh - h) % 128);
        plain::DropNode(list, *list);
    }
    MadeChanges = TRUE;
}

// Lets a texture run on along a chain of LineDefs by giving each SideDef the length covered so
// far. The order of the list is the order of the chain. A mismatch stops the run; offsets already
// set remain, and so do the unprocessed entries of the list.
inline void AlignTexturesX(SelPtr *list) {
    int choice = ChooseFromMenu(
        250, 110, "Aligning textures 'X' menu:", " SideDef 1,  Check for identical textures.     ",
        " SideDef 1,  As above, but with inital offset. ", " SideDef 1,  No texture checking.              ",
        " SideDef 1,  As above, but with inital offset. ", " SideDef 2, Check for identical textures.     ",
        " SideDef 2, As above, but with inital offset. ", " SideDef 2, No texture checking.              ",
        " SideDef 2, As above, but with inital offset. ", nullptr);
    if (choice < 1 || choice > 8)
        return;
    // The menu number is taken apart: 1 to 4 mean the first side, the first two of each four check
    // textures, and even numbers ask for an offset. Choice 6 is thus second side, checked, with an
    // offset.
    int side = choice <= 4 ? 1 : 2;
    bool sametexture = choice == 1 || choice == 2 || choice == 5 || choice == 6;
    bool askoffset = choice % 2 == 0;
    if (!plain::SkipOtherSides(list, side))
        return;
    char msg[80];
    int first = (*list)->objnum;
    char ref[9];
    ObjectsNeeded(ObjSideDef, 0);
    // The name may fill all eight bytes, so it is copied to a longer buffer and terminated there.
    memcpy(ref, SideDefs[first].tex3, 8);
    ref[8] = '\0';
    int width = -1, height = -1;
    if (ref[0] != '-')
        GetWallTextureSize(&width, &height, ref);
    // A texture that is not found, or has no width, has nothing to run on with.
    if (width <= 0) {
        snprintf(msg, sizeof msg, "No texture for SideDef #%d.", first);
        plain::OpsError(msg, nullptr);
        return;
    }
    int32_t initial = 0;
    if (askoffset) {
        initial = plain::AskInitialOffset(width);
        if (initial < 0)
            return;
    }
    int32_t running = 0;
    int prev = -1;
    bool changed = false;
    // Repeated on each turn because entries used on the other side may stand anywhere in the list.
    // It also ensures that the LineDef lookup below finds one.
    while (plain::SkipOtherSides(list, side)) {
        int sd = (*list)->objnum;
        ObjectsNeeded(ObjSideDef, 0);
        if (sametexture && !plain::TexIs(SideDefs[sd].tex3, ref)) {
            snprintf(msg, sizeof msg, "No texture for SideDef #%d.", sd);
            plain::OpsError(msg, nullptr);
            break;
        }
        int l = plain::LineDefWithSide(sd, side);
        ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, 0);
        // The chain must run from end to start in selection order; LineDefs that merely touch in
        // some other way are refused.
        if (prev >= 0 && LineDefs[l].start != LineDefs[prev].end) {
            snprintf(msg, sizeof msg, "LineDef #%d is not contiguous with the previous LineDef, please reselect.", l);
            plain::OpsError(msg, nullptr);
            break;
        }
        if (prev < 0)
            running = askoffset ? initial : 0;
        SideDefs[sd].xoff = (int16_t)running;
        changed = true;
        const Vertex &a = Vertexes[LineDefs[l].start];
        const Vertex &b = Vertexes[LineDefs[l].end];
        // Added after the offset is stored, so each SideDef begins where the previous one stopped.
        // With width 64 and lengths 100 and 50, starting at 0, the offsets are 0 and 36, and the
        // next would be 22.
        running = (running + ComputeDist(b.x - a.x, b.y - a.y)) % width;
        prev = l;
        plain::DropNode(list, *list);
    }
    if (changed)
        MadeChanges = TRUE;
}

// Declared ahead for the arrow functions, which come before its definition.
inline int TruncToInt(long double v);

// A line with its arrowhead, three lines drawn one by one.
inline void DrawMapVector(int mapXstart, int mapYstart, int mapXend, int mapYend) {
    // The conversions of this namespace are declared further down, so these names still mean the
    // editor's global functions.
    int sx0 = MapToScreenX(mapXstart), sy0 = MapToScreenY(mapYstart);
    int sx1 = MapToScreenX(mapXend), sy1 = MapToScreenY(mapYend);
    double dx = sx0 - sx1, dy = sy0 - sy1;
    double r = sqrt(dx * dx + dy * dy);
    int ox = 0, oy = 0;
    // A line shorter than one pixel has no usable direction, and a length of zero must not be
    // divided by. The offsets then stay 0 and the arrowhead shrinks to a point.
    if (r >= 1.0) {
        ox = plain::TruncToInt(dx * 8.0 / r * Scale);
        oy = plain::TruncToInt(dy * 8.0 / r * Scale);
    }
    PlatLine(sx0, sy0, sx1, sy1);
    // The head starts two offsets back from the tip and spreads one offset to either side. At
    // scale 1, a line pointing right has offset (-8, 0), so the barbs begin 16 pixels back, 8
    // above and 8 below.
    int bx = sx1 + 2 * ox, by = sy1 + 2 * oy;
    PlatLine(bx - oy, by + ox, sx1, sy1);
    PlatLine(bx + oy, by - ox, sx1, sy1);
}

// The angle counts 65536 steps to a full turn, and the divisor turns it into radians: 16384
// becomes a quarter turn, pointing along positive y. The arrow is 50 map units long.
inline void DrawMapArrow(int mapXstart, int mapYstart, unsigned angle) {
    double a = (double)(angle & 0xFFFF) / 10430.37835;
    int mapXend = mapXstart + plain::TruncToInt(cos(a) * 50.0);
    int mapYend = mapYstart + plain::TruncToInt(sin(a) * 50.0);
    plain::DrawMapVector(mapXstart, mapYstart, mapXend, mapYend);
}

inline void HighlightObject(int objtype, int objnum, int color);

// Drawn in exclusive-or mode, so drawing the same thing again takes it off the screen. Objects
// sharing a tag are drawn too, LineDefs for a Sector and Sectors for a LineDef, in colour 12. That
// colour also stops the recursion, since a call with 12 follows no tags. Nested calls switch back
// to copy mode, which is harmless because they come after the object's own lines.
inline void HighlightObject(int objtype, int objnum, int color) {
    PlatSetWriteMode(PLAT_XOR_PUT);
    SetColor(color);
    switch (objtype) {
    case ObjThing: {
        ObjectsNeeded(ObjThing, 0);
        const Thing &t = Things[objnum];
        int x = t.xpos, y = t.ypos;
        // The frame reaches one and a half radii from the centre, in whole numbers: radius 20
        // gives 30.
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
        // Copied rather than referred to, because its tag is still needed after nested calls that
        // ask for other arrays.
        const LineDef ld = LineDefs[objnum];
        int xs = Vertexes[ld.start].x, ys = Vertexes[ld.start].y;
        int xe = Vertexes[ld.end].x, ye = Vertexes[ld.end].y;
        int mx = (xs + xe) / 2, my = (ys + ye) / 2;
        // A tick from the midpoint, a third of the length long, marks the right-hand side. A
        // LineDef from (0,0) to (0,90) gets it from (0,45) to (30,45).
        DrawMapLine(mx, my, mx + (ye - ys) / 3, my + (xs - xe) / 3);
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_THICK_WIDTH);
        DrawMapVector(xs, ys, xe, ye);
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_NORM_WIDTH);
        if (color != 12 && ld.tag > 0)
            for (int n = 0; n < NumSectors; n++) {
                ObjectsNeeded(ObjLineDef, ObjVertex, ObjSector, 0);
                if (Sectors[n].tag == ld.tag)
                    plain::HighlightObject(ObjSector, n, 12);
            }
        break;
    }
    case ObjSector: {
        ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
        int tag = Sectors[objnum].tag;
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_THICK_WIDTH);
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            // A LineDef with both sides in the Sector is still drawn once; drawing it twice would
            // cancel it in this mode.
            if ((ld.sidedef1 >= 0 && SideDefs[ld.sidedef1].sector == objnum) ||
                (ld.sidedef2 >= 0 && SideDefs[ld.sidedef2].sector == objnum))
                DrawMapLine(Vertexes[ld.start].x, Vertexes[ld.start].y, Vertexes[ld.end].x, Vertexes[ld.end].y);
        }
        PlatSetLineStyle(PLAT_SOLID_LINE, 0xFFFF, PLAT_NORM_WIDTH);
        if (color != 12 && tag > 0)
            for (int n = 0; n < NumLineDefs; n++) {
                ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
                if (LineDefs[n].tag == tag)
                    plain::HighlightObject(ObjLineDef, n, 12);
            }
        break;
    }
    }
    PlatSetWriteMode(PLAT_COPY_PUT);
}

// Calling this twice with the same list restores the screen, because HighlightObject draws in
// exclusive-or mode.
inline void HighlightSelection(int objtype, SelPtr list) {
    for (SelPtr cur = list; cur; cur = cur->next)
        plain::HighlightObject(objtype, cur->objnum, 2);
}

// Longer text is cut to 79 characters plus the terminator, so buf must hold 80.
inline void Line(char buf[80], const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, 80, fmt, ap);
    va_end(ap);
}

// Checks closure twice: first by counting how sides meet at the Vertices of each Sector, then by
// comparing each side's Sector with the one it faces. When CheckFailed returns true, the check
// ends and the editor goes to the object concerned.
inline void CheckSectors() {
    char msg1[80], msg2[80];
    LogMessage("\nVerifying Sectors...\n");
    CheckingObjects(-1, -1);
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    uint8_t *ends = (uint8_t *)GetFarMemory(NumVertexes > 0 ? (uint32_t)NumVertexes : 1u);
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    for (int s = 0; s < NumSectors; s++) {
        memset(ends, 0, NumVertexes > 0 ? (size_t)NumVertexes : 1u);
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            // Bit 1 marks a Vertex where a side of this Sector starts, bit 2 one where a side
            // ends. First sides run from start to end, second sides the other way. On a closed
            // boundary each Vertex therefore has both bits, or none if the Sector does not touch
            // it.
            if (ld.sidedef1 >= 0 && SideDefs[ld.sidedef1].sector == s) {
                ends[ld.start] |= 1;
                ends[ld.end] |= 2;
            }
            if (ld.sidedef2 >= 0 && SideDefs[ld.sidedef2].sector == s) {
                ends[ld.end] |= 1;
                ends[ld.start] |= 2;
            }
        }
        for (int v = 0; v < NumVertexes; v++) {
            if (ends[v] != 1 && ends[v] != 2)
                continue;
            plain::Line(msg1, "Sector #%d is not closed!", s);
            plain::Line(msg2,
                        ends[v] == 1 ? "There is no SideDef ending at Vertex #%d"
                                     : "There is no SideDef starting at Vertex #%d",
                        v);
            // The work array is freed before the jump, since this path returns.
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                FreeFarMemory(ends);
                GoToObject(ObjVertex, v);
                return;
            }
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        }
    }
    FreeFarMemory(ends);
    for (int n = 0; n < NumLineDefs; n++) {
        for (int side = 0; side < 2; side++) {
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            int sd = side == 0 ? LineDefs[n].sidedef1 : LineDefs[n].sidedef2;
            if (sd < 0)
                continue;
            // The side's own Sector should also be the one seen across the gap. A negative result
            // means that nothing faces this side.
            int own = SideDefs[sd].sector;
            int found = GetOppositeSector(n, side == 0);
            if (found == own)
                continue;
            const char *which = side == 0 ? "first" : "second";
            if (found < 0) {
                plain::Line(msg1, "Sector #%d is not closed!", own);
                plain::Line(msg2, "Check LineDef #%d (%s SideDef: #%d)", n, which, sd);
            } else {
                plain::Line(msg1, "Sectors #%d and #%d are not closed!", own, found);
                plain::Line(msg2, "Check LineDef #%d (%s SideDef: #%d) and the one facing it", n, which, sd);
            }
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                GoToObject(ObjLineDef, n);
                return;
            }
        }
    }
}

// Works in stages. A broken LineDef ends the check at once; after that, redundant LineDefs, wrong
// flags and unused objects are each offered for repair. All stages share one list, which is empty
// again after each, either used up by DeleteObjects or released.
inline void CheckCrossReferences() {
    char msg[80];
    SelPtr list = nullptr;
    LogMessage("\nVerifying cross-references...\n");
    CheckingObjects(-1, -1);
    ObjectsNeeded(ObjLineDef, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        // Only the first fault of a LineDef is reported; one without any goes on to the next
        // through the final branch.
        const LineDef &ld = LineDefs[n];
        if (ld.sidedef1 < 0)
            plain::Line(msg, "ERROR: LineDef #%d has no first SideDef!", n);
        else if (ld.sidedef1 == ld.sidedef2)
            plain::Line(msg, "ERROR: LineDef #%d uses the same SideDef twice (#%d)", n, ld.sidedef1);
        else if (ld.start == ld.end)
            plain::Line(msg, "ERROR: LineDef #%d uses the same Vertex twice (#%d)", n, ld.start);
        else
            continue;
        CheckFailed(-1, -1, msg, nullptr, TRUE);
        GoToObject(ObjLineDef, n);
        return;
    }

    // Redundant LineDefs: of each group joining the same two Vertices only the lowest number stays.
    for (int e = NumLineDefs - 1; e > 0; e--) {
        // Each LineDef is compared with the lower-numbered ones and listed at the first match, so
        // it is listed at most once.
        const LineDef &le = LineDefs[e];
        for (int n = e - 1; n >= 0; n--) {
            const LineDef &ln = LineDefs[n];
            if ((ln.start == le.start && ln.end == le.end) || (ln.start == le.end && ln.end == le.start)) {
                SelectObject(&list, e);
                break;
            }
        }
    }
    if (list) {
        if (AskUnlessExpert("There are multiple LineDefs between the same Vertices",
                            "Do you want to delete the redundant LineDefs?"))
            plain::DeleteObjects(ObjLineDef, &list);
        else
            ForgetSelection(&list);
    }
    CheckingObjects(-1, -1);

    struct FlagTest {
        // Selects which LineDefs the test looks at: those with a second SideDef or those without.
        bool twosided;
        int bit;
        bool wantset; // the collected LineDefs have the bit clear and get it set
        const char *q1, *q2;
    } tests[] = {
        {false, 0x0001, true, "Some LineDefs have only one side but their Im bit is not set",
         "Do you want to set the 'Impassible' flag?"},
        {false, 0x0004, false, "Some LineDefs have only one side but their 2S bit is set",
         "Do you want to clear the 'two-sided' flag?"},
        {true, 0x0004, true, "Some LineDefs have two sides but their 2S bit is not set",
         "Do you want to set the 'two-sided' flag?"},
    };
    for (const FlagTest &t : tests) {
        ObjectsNeeded(ObjLineDef, 0);
        for (int n = NumLineDefs - 1; n >= 0; n--) {
            const LineDef &ld = LineDefs[n];
            bool twosided = ld.sidedef2 >= 0;
            bool isset = (ld.flags & t.bit) != 0;
            // Collects the LineDefs of the wanted kind whose bit is in the wrong state.
            if (twosided == t.twosided && isset != t.wantset)
                SelectObject(&list, n);
        }
        if (list) {
            if (AskUnlessExpert(t.q1, t.q2)) {
                ObjectsNeeded(ObjLineDef, 0);
                for (SelPtr p = list; p; p = p->next) {
                    if (t.wantset)
                        LineDefs[p->objnum].flags |= t.bit;
                    else
                        LineDefs[p->objnum].flags &= ~t.bit;
                }
                MadeChanges = TRUE;
            }
            ForgetSelection(&list);
        }
        CheckingObjects(-1, -1);
    }

    // Unused objects: Vertices, SideDefs and Sectors that nothing refers to.
    struct UnusedTest {
        int type;
        const char *q1, *q2;
    } unused[] = {
        {ObjVertex, "Some Vertices are not bound to any LineDef", "Do you want to delete these unused Vertices?"},
        {ObjSideDef, "Some SideDefs are not bound to any LineDef", "Do you want to delete these unused SideDefs?"},
        {ObjSector, "Some Sectors are not bound to any SideDef", "Do you want to delete these unused Sectors?"},
    };
    // A Sector counts as used only through a SideDef that some LineDef uses. One referred to
    // solely by unbound SideDefs is therefore offered for deletion too.
    for (const UnusedTest &t : unused) {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        // One byte per object of the type under test; at least one byte is requested even if there
        // are none.
        int count = t.type == ObjVertex ? NumVertexes : t.type == ObjSideDef ? NumSideDefs : NumSectors;
        uint8_t *used = (uint8_t *)GetFarMemory(count > 0 ? (uint32_t)count : 1u);
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        memset(used, 0, count > 0 ? (size_t)count : 1u);
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            if (t.type == ObjVertex) {
                used[ld.start] = used[ld.end] = 1;
                continue;
            }
            for (int sd : {ld.sidedef1, ld.sidedef2}) {
                if (sd < 0)
                    continue;
                if (t.type == ObjSideDef)
                    used[sd] = 1;
                else if (SideDefs[sd].sector >= 0 && SideDefs[sd].sector < count)
                    used[SideDefs[sd].sector] = 1;
            }
        }
        for (int n = 0; n < count; n++)
            if (!used[n])
                SelectObject(&list, n);
        // Freed before the question, because a deletion changes the count it was made for.
        FreeFarMemory(used);
        if (list) {
            if (AskUnlessExpert(t.q1, t.q2))
                plain::DeleteObjects(t.type, &list);
            else
                ForgetSelection(&list);
        }
        CheckingObjects(-1, -1);
    }
}

// Replaces the selection with related objects of another type. The old list is released in every
// case, so a pair of types not handled here leaves an empty selection.
inline void ConvertSelection(int from, int to, SelPtr *list) {
    SelPtr newsel = nullptr;
    if (from == ObjSector && to == ObjLineDef) {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        for (int n = 0; n < NumLineDefs; n++) {
            int s1 = LineDefs[n].sidedef1, s2 = LineDefs[n].sidedef2;
            // One side in a selected Sector is enough, so LineDefs shared with unselected Sectors
            // are included.
            if ((s1 >= 0 && IsSelected(*list, SideDefs[s1].sector)) ||
                (s2 >= 0 && IsSelected(*list, SideDefs[s2].sector)))
                SelectObject(&newsel, n);
        }
    } else if (from == ObjLineDef && to == ObjVertex) {
        ObjectsNeeded(ObjLineDef, 0);
        // Uses up the old list as it goes. A Vertex shared by several LineDefs is added once.
        while (*list) {
            int n = (*list)->objnum;
            UnSelectObject(list, n);
            if (!IsSelected(newsel, LineDefs[n].start))
                SelectObject(&newsel, LineDefs[n].start);
            if (!IsSelected(newsel, LineDefs[n].end))
                SelectObject(&newsel, LineDefs[n].end);
        }
    } else if (from == ObjLineDef && to == ObjSector) {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        // Works by exclusion: all Sectors start out selected, and each LineDef that is not
        // selected strikes out the Sectors on its sides. What remains are Sectors with every
        // LineDef selected, along with any that have no LineDefs at all.
        for (int s = 0; s < NumSectors; s++)
            SelectObject(&newsel, s);
        for (int n = 0; n < NumLineDefs; n++) {
            if (IsSelected(*list, n))
                continue;
            for (int sd : {LineDefs[n].sidedef1, LineDefs[n].sidedef2}) {
                if (sd < 0)
                    continue;
                int sec = SideDefs[sd].sector;
                if (sec >= 0 && IsSelected(newsel, sec))
                    UnSelectObject(&newsel, sec);
            }
        }
    } else if (from == ObjVertex && to == ObjLineDef) {
        ObjectsNeeded(ObjLineDef, 0);
        for (int n = 0; n < NumLineDefs; n++)
            if (IsSelected(*list, LineDefs[n].start) && IsSelected(*list, LineDefs[n].end))
                SelectObject(&newsel, n);
    }
    ForgetSelection(list);
    *list = newsel;
}

// Moves the entries of old into list, leaving out numbers already there. old is empty afterwards.
inline void AddToSelection(SelPtr *list, SelPtr *old) {
    while (*old) {
        int n = (*old)->objnum;
        UnSelectObject(old, n);
        if (!IsSelected(*list, n))
            SelectObject(list, n);
    }
}

inline int TruncToInt(long double v) {
    // Written as a negation so that a NaN, which fails every comparison, lands here too and gives
    // 0. Values too large or too small stop at the limits of int, because converting them directly
    // would be undefined.
    if (!(v < 2147483647.0L))
        return v != v ? 0 : 2147483647;
    if (!(v > -2147483648.0L))
        return -2147483647 - 1;
    return (int)v;
}

// The distance from the origin wraps to 16 bits before scaling, and so does the final sum, which
// is formed in 64 bits. With origin 100, centre 320 and scale 0.5, map x 300 becomes 420.
inline int MapToScreenX(int x) {
    int16_t d = (int16_t)(x - OrigX);
    return (int16_t)((long long)ScrCenterX + plain::TruncToInt((long double)d * Scale));
}

// Map y grows upwards and screen y downwards, so the difference is taken the other way round.
inline int MapToScreenY(int y) {
    int16_t d = (int16_t)(OrigY - y);
    return (int16_t)((long long)ScrCenterY + plain::TruncToInt((long double)d * Scale));
}

// The reverse of MapToScreenX: with the same numbers, 420 gives 300 again. Both truncate towards
// zero, so other values may come back slightly changed.
inline int ScreenToMapX(int sx) {
    int16_t d = (int16_t)(sx - ScrCenterX);
    return (int16_t)((long long)OrigX + plain::TruncToInt((long double)d / Scale));
}

// Turns the y axis back as MapToScreenY turned it.
inline int ScreenToMapY(int sy) {
    int16_t d = (int16_t)(ScrCenterY - sy);
    return (int16_t)((long long)OrigY + plain::TruncToInt((long double)d / Scale));
}

inline void DrawGrid(int grid) {
    // 32-bit arithmetic: near the map's edges the visible area reaches past the 16-bit range, and grid
    // lines there are skipped rather than wrapped onto the screen.
    int m = grid;
    // The mask rounds down to a multiple of the grid size, also for negative numbers, and is right
    // only for powers of two: with 64, 100 becomes 64 and -10 becomes -64. The right and lower
    // limits get one step more, to cover the edge of the screen.
    int x0 = (OrigX + (int)(-ScrCenterX / Scale)) & ~(m - 1);
    int x1 = (OrigX + (int)((ScrMaxX - ScrCenterX) / Scale) + m) & ~(m - 1);
    int y0 = (OrigY + (int)((ScrCenterY - ScrMaxY) / Scale) - m) & ~(m - 1);
    int y1 = (OrigY + (int)(ScrCenterY / Scale)) & ~(m - 1);
    SetColor(1);
    PlatSetLineStyle(PLAT_DASHED_LINE, 0, PLAT_NORM_WIDTH);
    // The ends of the lines are held to the 16-bit range even where the visible area goes further.
    int cx0 = x0 < -32768 ? -32768 : x0, cx1 = x1 > 32767 ? 32767 : x1;
    int cy0 = y0 < -32768 ? -32768 : y0, cy1 = y1 > 32767 ? 32767 : y1;
    for (int x = x0; x <= x1; x += m)
        if (x >= -32768 && x <= 32767)
            DrawMapLine(x, cy0, x, cy1);
    for (int y = y0; y <= y1; y += m)
        if (y >= -32768 && y <= 32767)
            DrawMapLine(cx0, y, cx1, y);
    // The line style is shared state; later drawing expects solid lines.
    PlatSetLineStyle(PLAT_SOLID_LINE, 0, PLAT_NORM_WIDTH);
}

// Colours a LineDef by the Sectors on its sides. A tag counts before a special, and the impassible
// bit decides only if the first side's Sector has neither. The second side then overrides: 12
// without a Sector, 10 for a tag, 11 for a special. A second Sector with neither leaves the first
// side's colour.
inline int SectorModeColour(const LineDef &ld) {
    if (ld.sidedef1 < 0 || SideDefs[ld.sidedef1].sector < 0)
        return 12;
    const Sector &s = Sectors[SideDefs[ld.sidedef1].sector];
    int colour;
    if (s.tag > 0)
        colour = 10;
    else if (s.special > 0)
        colour = 9;
    else
        colour = (ld.flags & 1) ? 15 : 7;
    if (ld.sidedef2 >= 0) {
        int sec2 = SideDefs[ld.sidedef2].sector;
        if (sec2 < 0)
            colour = 12;
        else if (Sectors[sec2].tag > 0)
            colour = 10;
        else if (Sectors[sec2].special > 0)
            colour = 11;
    }
    return colour;
}

// Draws nothing in modes other than the four listed.
inline void DrawLineDefs(int editmode) {
    if (editmode != ObjThing && editmode != ObjLineDef && editmode != ObjVertex && editmode != ObjSector)
        return;
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        int colour = 7;
        if (editmode == ObjSector) {
            // The colour needs SideDefs and Sectors, the drawing needs Vertices, so the request is
            // changed for each LineDef and changed back.
            ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
            colour = plain::SectorModeColour(LineDefs[n]);
            ObjectsNeeded(ObjLineDef, ObjVertex, 0);
        } else {
            const LineDef &ld = LineDefs[n];
            if (editmode == ObjThing)
                colour = (ld.flags & 1) ? 15 : 7;
            else if (editmode == ObjLineDef) {
                // Type and tag together give 13, a type alone 10, a tag alone 12; with neither,
                // the impassible bit chooses between 15 and 7.
                if (ld.type > 0)
                    colour = ld.tag > 0 ? 13 : 10;
                else if (ld.tag > 0)
                    colour = 12;
                else
                    colour = (ld.flags & 1) ? 15 : 7;
            }
        }
        SetColor(colour);
        const Vertex &a = Vertexes[LineDefs[n].start];
        const Vertex &b = Vertexes[LineDefs[n].end];
        // Vertex mode draws arrows, which show the direction of each LineDef.
        if (editmode == ObjVertex)
            DrawMapVector(a.x, a.y, b.x, b.y);
        else
            DrawMapLine(a.x, a.y, b.x, b.y);
    }
}

inline void DrawMenuBar() {
    DrawScreenBox3D(0, 0, ScrMaxX, 16);
    SetColor(15);
    DrawScreenText(20, 4, "File  Edit  Search  Modes  Misc  Objects  Check  View");
    // Drawn two pixels lower, this puts the underlines below the letters above. The spacing of
    // both strings must agree; under Misc and View the line falls on the second letter.
    DrawScreenText(20, 6, "_     _     _       _       _    _        _       _");
    DrawScreenText(ScrMaxX - 45, 4, "Help");
    DrawScreenText(ScrMaxX - 45, 6, "_   ");
}

// Paints from back to front: grid, LineDefs, Vertices, Things and the menu bar last, so that the
// map does not cover the bar.
inline void DrawMap(int editmode, int grid, Bool drawgrid) {
    ClearScreen();
    if (drawgrid && grid > 0)
        plain::DrawGrid(grid);
    plain::DrawLineDefs(editmode);
    if (editmode == ObjVertex) {
        ObjectsNeeded(ObjVertex, 0);
        SetColor(10);
        for (int n = 0; n < NumVertexes; n++) {
            int x = Vertexes[n].x, y = Vertexes[n].y;
            // A diagonal cross reaching 7 map units each way marks a Vertex; the upright crosses
            // below are for Things.
            DrawMapLine(x - 7, y - 7, x + 7, y + 7);
            DrawMapLine(x + 7, y - 7, x - 7, y + 7);
        }
    }
    ObjectsNeeded(ObjThing, 0);
    // In Thing mode each cross and circle shows the real radius and the colour of the type. Other
    // modes use a small cross of fixed size in colour 7.
    if (editmode == ObjThing) {
        for (int n = 0; n < NumThings; n++) {
            int x = Things[n].xpos, y = Things[n].ypos;
            int r = GetThingRadius(Things[n].type);
            SetColor(GetThingColour(Things[n].type));
            DrawMapLine(x - r, y, x + r, y);
            DrawMapLine(x, y - r, x, y + r);
            DrawMapCircle(x, y, r);
        }
    } else {
        SetColor(7);
        for (int n = 0; n < NumThings; n++) {
            int x = Things[n].xpos, y = Things[n].ypos;
            DrawMapLine(x - 7, y, x + 7, y);
            DrawMapLine(x, y - 7, x, y + 7);
        }
    }
    plain::DrawMenuBar();
    // The information bar shows the free memory, which differs from one run to the next: left out.
}

} // namespace plain
