// Object operations: selection lists, picking and highlighting; inserting, deleting, copying, moving,
// rotating and scaling level objects while every cross-reference between the level arrays stays valid.
#pragma once

#include "vor.h"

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
// Highlights every listed object in green, in list order (drawing it again erases it).
void HighlightSelection(int objtype, SelPtr list);
// The highest valid object number of the type, or -1 (also for Nodes and unknown types).
int GetMaxObjectNum(int objtype);
// The object of the type found in the box (corners in any order, edges inclusive), or -1. For Sectors,
// the Sector that contains the box's centre.
int GetCurObject(int objtype, int x0, int y0, int x1, int y1);
// A new list of the objects of the type inside the box (corners in any order), highest number first.
SelPtr SelectObjectsInBox(int objtype, int x0, int y0, int x1, int y1);
// Draws the highlight marks of one object in exclusive-or mode, so that a second call erases them.
// LineDefs and Sectors also mark the objects that share their tag, in light red (one level deep).
void HighlightObject(int objtype, int objnum, int color);
// True if the LineDef touches the ordered box (x0 <= x1, y0 <= y1), edges inclusive.
Bool IsLineDefInside(int ldnum, int x0, int y0, int x1, int y1);

// ---- Inserting, deleting, copying and moving ------------------------------------------------------------------

// Deletes one object, with everything that cannot exist without it.
void DeleteObject(int objtype, int objnum);
// Deletes every listed object with its consequences (the SideDefs of a LineDef, the LineDefs of a Vertex,
// the SideDefs of a Sector) and renumbers every reference above each; the list is empty afterwards. An
// unsupported type only beeps and leaves the list as it is.
void DeleteObjects(int objtype, SelPtr *list);
// Appends one object as the new last number of its type, a copy of object copyfrom (>= 0) or with default
// properties. Vertices are snapped down to multiples of 8 and widen the map bounds, except with copyfrom
// -2, which places them exactly. An unsupported type only beeps.
void InsertObject(int objtype, int copyfrom, int xpos, int ypos);
// The Sector on one side of LineDef ld1 (firstside: the side of sidedef1), found by a ray from its
// midpoint, or -1.
int GetOppositeSector(int ld1, Bool firstside);
// Duplicates the listed objects (LineDefs with their Vertices, Sectors with their LineDefs and SideDefs);
// the list then names the copies, in the same order.
void CopyObjects(int objtype, SelPtr list);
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

// Merges every listed Vertex that stands on another Vertex into it, asking first; true when any merged.
Bool AutoMergeVertices(SelPtr *list);

// Tests: back to the start state (the drag reference point at 0, 0).
void ResetObjects();
