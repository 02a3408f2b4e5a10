// Find/Change: objects of one edit mode found by the value of one field, then selected, visited or
// changed all at once.
#pragma once

#include <string>
#include <vector>

#include "objects.h"
#include "vor.h"

// The fields a find can look at; each belongs to one edit mode (FindModeOf).
enum FindField : int {
    FindThingType = 1,
    FindThingAngle,
    FindThingFlags,
    FindLineDefType,
    FindLineDefFlags,
    FindLineDefTag,
    FindUpperTexture, // of either SideDef
    FindLowerTexture,
    FindNormalTexture,
    FindAnyTexture, // any of the three, on either SideDef
    FindFloorTexture,
    FindCeilingTexture,
    FindFloorHeight,
    FindCeilingHeight,
    FindLightLevel,
    FindSectorType,
    FindSectorTag,
    FindVertexBox, // a Vertex inside the box (edges included)
};

// What is looked for: the field and its value. Flag fields match objects that have every bit of value
// set; texture fields match the pattern (below); the Vertex box is x0..x1, y0..y1 in any order.
struct FindQuery {
    int field = 0;
    int value = 0;
    char pattern[9] = "";
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What the found field becomes: value for number and flag fields (the flags are replaced), name for
// texture fields (only the slots that matched change), and for the Vertex box a move by (dx, dy).
struct FindChangeTo {
    int value = 0;
    char name[9] = "";
    int dx = 0, dy = 0;
};

// The edit mode of a field (ObjThing, ObjLineDef, ObjSector, ObjVertex), 0 for none.
int FindModeOf(int field);
// Whether the texture name (up to 8 characters, NUL-ended when shorter) matches the pattern, ignoring
// case: "*" stands for any run of characters, "?" for any one.
Bool TextureNameMatches(const char *pattern, const char name[8]);
// Whether object objnum of the field's mode matches.
Bool ObjectMatches(const FindQuery &q, int objnum);
// The matching objects in increasing order.
std::vector<int> FindMatches(const FindQuery &q);
// Changes the found field of every match and returns how many objects changed; sets the change flags.
int ChangeMatches(const FindQuery &q, const FindChangeTo &to);

// The Find/Change dialog (F4) for edit mode objtype: asks for a field and a value, then selects every
// match into *list, goes to the first (*curobj, GoToObject), or changes the field in every match. A
// report for the information bar is written to message (empty when the user cancelled).
void FindChange(int objtype, SelPtr *list, int *curobj, char *message, int msgsize);
// Repeat last find: the next match after *curobj (wrapping round) of the last find made in this mode
// becomes *curobj and is gone to; false, with a report in message, when there is none.
Bool RepeatLastFind(int objtype, int *curobj, char *message, int msgsize);

// "1 Sector", "12 LineDefs": n objects of an edit mode, as the reports and step names write them.
std::string CountedObjects(int mode, int n);

// Tests: forgets the last finds.
void ResetFind();
