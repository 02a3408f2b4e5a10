// Object dialogs and level checks: the information panel under the map, the level check menu with its
// checks and repairs, and the starting-point check that guards every save.
#pragma once

#include "vor.h"

// Draws the panel for object objnum of objtype in the lower left corner (objnum < 0: no current object,
// placeholder texts). Only Things, LineDefs, Vertices and Sectors have a panel; other types draw nothing.
void DisplayObjectInfo(int objtype, int objnum);

// The level check menu at (x0, y0) (negative: centred); runs the check chosen.
void CheckLevel(int x0, int y0);
// The object counts box; waits for a key.
void Statistics(int x0, int y0);
// The "Checking objects..." box.
void CheckingObjects(int x0, int y0);
// Reports one problem (prompt2 may be null) and waits for a key; true when the user pressed Esc.
Bool CheckFailed(int x0, int y0, const char *prompt1, const char *prompt2, Bool fatal);
void CheckSectors();
void CheckCrossReferences();
void CheckTextures();
// True when name matches one of the numelems entries, ignoring case, over at most 8 characters.
Bool IsTextureNameInList(const char *name, char **list, int numelems);
void CheckTextureNames();
// True when the level may be saved: asks about missing player and deathmatch starts.
Bool CheckStartingPos();

// ---- Property editing: Things, Vertices and Sectors --------------------------------------------------------

// ---- LineDef and SideDef editing ---------------------------------------------------------------------------

// ---- Standard objects, miscellaneous operations and preferences -------------------------------------------
