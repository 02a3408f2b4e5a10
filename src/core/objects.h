// Object operations: selection lists and picking; inserting, deleting, copying, moving,
// rotating and scaling level objects while every cross-reference between the level arrays stays valid.
#pragma once

#include <vector>

#include "vor.h"

// Settings: what new SideDefs and Sectors get.
extern const char *DefaultWallTexture, *DefaultLowerTexture, *DefaultUpperTexture, *DefaultFloorTexture,
    *DefaultCeilingTexture;
extern int DefaultFloorHeight, DefaultCeilingHeight;

// ---- Selection lists and object picking ----------------------------------------------------------------------

// A singly linked list of object numbers of one type (the type is passed beside it); new numbers go to the
// head, so the head is the most recently selected object. Null is the empty list.
struct SelectionList;
typedef SelectionList *SelPtr;
struct SelectionList {
    SelPtr next;
    int16_t objnum;
};

// Prepends a node holding objnum (no test for a duplicate). A negative objnum is fatal.
void SelectObject(SelPtr *list, int objnum);
// Unlinks and releases the first node holding objnum; a number not in the list changes nothing. A negative
// objnum is fatal.
void UnSelectObject(SelPtr *list, int objnum);
// Releases every node; the list becomes null.
void ForgetSelection(SelPtr *list);
// True if a node of the list holds objnum.
Bool IsSelected(SelPtr list, int objnum);
// The members of a list as one mark per object number, for tests of membership inside loops over all
// objects (IsSelected walks the list). Numbers outside 0..count-1 are never members.
class SelectionMarks {
  public:
    SelectionMarks(SelPtr list, int count) : marks(count > 0 ? (size_t)count : 0, 0) {
        for (; list; list = list->next)
            Set(list->objnum);
    }
    bool operator[](int n) const { return n >= 0 && n < (int)marks.size() && marks[(size_t)n]; }
    void Set(int n) {
        if (n >= 0 && n < (int)marks.size())
            marks[(size_t)n] = 1;
    }
    void Clear(int n) {
        if (n >= 0 && n < (int)marks.size())
            marks[(size_t)n] = 0;
    }

  private:
    std::vector<char> marks;
};
// The highest valid object number of the type, or -1 (also for Nodes and unknown types).
int GetMaxObjectNum(int objtype);
// The object of the type found in the box (corners in any order, edges inclusive), or -1. For Sectors,
// the Sector that contains the box's centre.
int GetCurObject(int objtype, int x0, int y0, int x1, int y1);
// The Sector that holds the map point, as picking finds it: the side facing the point of the nearest
// LineDef crossed by a ray towards greater x. LineDefs marked in skip (when given) are left out. -1 outside
// every Sector.
int SectorAtPoint(int32_t x, int32_t y, const std::vector<char> *skip);
// A new list of the objects of the type inside the box (corners in any order), highest number first.
SelPtr SelectObjectsInBox(int objtype, int x0, int y0, int x1, int y1);
// True if the LineDef touches the ordered box (x0 <= x1, y0 <= y1), edges inclusive. The caller has the
// LineDefs and Vertices in memory (ObjectsNeeded); this test runs in loops over many LineDefs.
Bool IsLineDefInside(int ldnum, int x0, int y0, int x1, int y1);

// ---- Inserting, deleting, copying and moving ------------------------------------------------------------------

// Deletes one object, with everything that cannot exist without it.
void DeleteObject(int objtype, int objnum);
// Deletes every listed object with its consequences (the SideDefs of a LineDef, the LineDefs of a Vertex,
// the SideDefs of a Sector) and renumbers every reference above each; the list is empty afterwards. An
// unsupported type only beeps and leaves the list as it is.
void DeleteObjects(int objtype, SelPtr *list);
// The level format numbers the objects of each kind in 16 bits: a level holds at most this many of each.
constexpr int MaxObjects = 32767;

// The objects an operation is about to add, by kind.
struct ObjectsToAdd {
    int things = 0, linedefs = 0, sidedefs = 0, vertexes = 0, sectors = 0;
};
// True when the level has room for all of add within MaxObjects of each kind. Otherwise beeps, tells the
// user which kind would pass the limit and returns FALSE; the operation must then change nothing, so it
// asks before its first change.
Bool RoomForObjects(const ObjectsToAdd &add);

// Appends one object as the new last number of its type, a copy of object copyfrom (>= 0) or with default
// properties, and returns TRUE. Vertices are snapped down to multiples of 8 and widen the map bounds, except
// with copyfrom -2, which places them exactly. An unsupported type only beeps; a type that is at MaxObjects
// is refused as RoomForObjects does. Both return FALSE with the arrays unchanged.
Bool InsertObject(int objtype, int copyfrom, int xpos, int ypos);
// The Sector on one side of LineDef ld1 (firstside: the side of sidedef1), found by a ray from its
// midpoint, or -1.
int GetOppositeSector(int ld1, Bool firstside);
// GetOppositeSector for many LineDefs of a level whose LineDefs and Vertices stay as they are meanwhile
// (SideDefs may change): the LineDefs by the bands of map units that their ends span, made once.
class OppositeSectorFinder {
  public:
    OppositeSectorFinder();
    // The same as GetOppositeSector(ld1, firstside).
    int Find(int ld1, Bool firstside) const;

  private:
    static constexpr int Bands = 512; // of 128 map units each, also the cells within a band
    static int Band(int c) { return (c + 32768) >> 7; }
    static int CellStart(int k) { return k * 128 - 32768; }
    // By band, then cell: the LineDefs of (band k, cell c) are items[start[k * Bands + c] .. next).
    std::vector<int32_t> rowstart, rowitems, colstart, colitems;
};
// Duplicates the listed objects (LineDefs with their Vertices, Sectors with their LineDefs and SideDefs);
// the list then names the copies, in the same order. FALSE, with nothing copied and the list as it was,
// when the copies would not fit (RoomForObjects) or the list is empty.
Bool CopyObjects(int objtype, SelPtr list);
// With a null list, starts a drag at (newx, newy) (rounded to grid when grid > 0) and returns true.
// Otherwise moves the listed objects by the distance from the previous point; false if that is zero.
Bool MoveObjectsToCoords(int objtype, SelPtr list, int newx, int newy, int grid);
// The map position of an object (for LineDefs, SideDefs and Sectors a midpoint or an average); unknown
// types leave the outputs as they are.
void GetObjectCoords(int objtype, int objnum, int *xpos, int *ypos);
// Rotates (radians, anticlockwise) and scales the listed objects about their centre; Vertices land on
// multiples of 8.
void RotateAndScaleObjects(int objtype, SelPtr list, double angle, double scale);
// The smallest tag from 1 up that no LineDef and no Sector uses.
int FindFreeTag();

// ---- Vertex, LineDef and Sector operations ------------------------------------------------------------------

// Exchanges the two sides of each listed LineDef, and with swapvertices also its two ends (the Sectors
// then stay on the same geometric sides and only the direction turns).
void FlipLineDefs(SelPtr list, Bool swapvertices);
// Removes each listed Vertex that is the start of exactly one LineDef and the end of exactly one other,
// making one LineDef of the two; any other Vertex is reported and left alone. The list is renumbered as
// Vertices go, and stays the caller's to release.
void DeleteVerticesJoinLineDefs(SelPtr list);
// Merges every listed Vertex into the first one; LineDefs between two listed Vertices are deleted. The
// list is empty afterwards (also when only one Vertex was listed, which is reported).
void MergeVertices(SelPtr *list);
// After a move or insertion of the listed Vertices: merges each with a Vertex at the same place, splits
// the LineDefs passing within 3 units of it, then merges LineDefs that join the same two Vertices, asking
// once per phase (Expert: never). Keeps the list naming the surviving Vertices. True when anything was
// found, whatever the answers.
Bool AutoMergeVertices(SelPtr *list);
// Splits each listed LineDef at its midpoint (snapped down to multiples of 8); the new halves are the new
// last LineDefs, with copies of the sides. Refuses, changing nothing, when the new objects would not fit.
void SplitLineDefs(SelPtr list);
// Cuts the Sector that holds the midpoint of the two Vertices in two with a new two-sided LineDef from
// vertex1 to vertex2; the part on the left of that LineDef becomes a new Sector. Reports and changes
// nothing when the Vertices are not on one closed boundary of that Sector, or when the new Sector,
// LineDef and SideDefs would not fit.
void SplitSector(int vertex1, int vertex2);
// Splits both LineDefs and then the Sector they share between the two new Vertices. Refuses, changing
// nothing, when the objects of both steps would not fit.
void SplitLineDefsAndSector(int linedef1, int linedef2);
// Gives every side of the other listed Sectors to the first one and deletes them; the list then holds the
// survivor alone, under its new number.
void MergeSectors(SelPtr *list);
// Joins the two Sectors on the sides of each listed LineDef and deletes the LineDefs; refuses, changing
// nothing, when one of them lacks a side or a side lacks a Sector. The list is empty afterwards.
void DeleteLineDefsJoinSectors(SelPtr *list);

// ---- Doors, lifts, texture alignment and heights --------------------------------------------------------------

// Turns the Sector into a closed door opened from both sides (asks when it has more than two door sides).
void MakeDoorFromSector(int sector);
// Turns the Sector into a lift tagged with a new tag, raised to its highest neighbour.
void MakeLiftFromSector(int sector);
// The ceiling height the SideDef's texture is measured from: its own Sector's, or the other side's when
// that ceiling lies between its floor and ceiling; 0 for a SideDef without a Sector.
int GetTextureRefHeight(int sidedef);
// Sets each listed SideDef's yoff so its texture lines up with the first one's; the list is emptied.
void AlignTexturesY(SelPtr *list);
// Asks how to align, then sets the xoff of each listed SideDef so that the texture runs on from LineDef
// to LineDef in list order. Stops at the first SideDef that does not fit; what was set stays.
void AlignTexturesX(SelPtr *list);
// Spreads floor (ceiling) heights linearly from the first listed Sector to the last one.
void DistributeSectorFloors(SelPtr list);
void DistributeSectorCeilings(SelPtr list);

// Tests: back to the start state (the drag reference point at 0, 0).
void ResetObjects();
