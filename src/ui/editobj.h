// Object dialogs and level checks: the information panel under the map, the level check menu with its
// checks and repairs, and the starting-point check that guards every save.
#pragma once

#include <string>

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
struct SelectionList;

// The property menus for the listed objects of objtype (the head is the first object, whose values are
// shown); a choice is written into every listed object. Things, Vertices, Sectors and LineDefs (with their
// SideDefs) have menus; an empty list or another type shows nothing. Esc anywhere changes nothing.
void EditObjectsInfo(int x0, int y0, int objtype, SelectionList *obj);
// A menu of the Thing types that follow menutitle, ending with a negative number (at most 30 are read).
// Answers the chosen type, or -1 when the menu was left.
int DisplayThingsMenu(int x0, int y0, const char *menutitle, ...);
// Asks for an object number of objtype from 0 to its highest, starting at curobj; -32767 after Esc.
int InputObjectNumber(int x0, int y0, int objtype, int curobj);
// Asks for two Vertex numbers (v1 and v2 in: starting values, out: as entered); true when confirmed with
// Enter on a valid pair.
Bool Input2VertexNumbers(int x0, int y0, const char *prompt1, int *v1, int *v2);
// Asks for two numbers named name1 and name2, within 0..v1max and 0..v2max; true when confirmed.
Bool Input2Numbers(int x0, int y0, const char *name1, const char *name2, int v1max, int v2max, int *v1, int *v2);

// ---- LineDef and SideDef editing ---------------------------------------------------------------------------
// A menu of the LineDef types that follow menutitle (may be null), ending with a negative number (at most
// 30 are read), each shown with its long name and number. Answers the chosen type, or -1.
int DisplayLineDefTypeMenu(int x0, int y0, const char *menutitle, ...);
// The flag menu line for bit 2^(flagndx - 1) (flagndx 1..9), marked when LineDef linedefnum has it set.
// The line is rebuilt on each call and stays valid until the next call for the same flagndx.
const char *GetTaggedLineDefFlag(int linedefnum, int flagndx);
// Asks for a cross-reference: an object number of objtype from 0 (-1 too when allownone) to its highest,
// starting at curobj, under a red warning. Answers the number, or -32767 after Esc.
int InputObjectXRef(int x0, int y0, int objtype, Bool allownone, int curobj);

// ---- Standard objects, miscellaneous operations and preferences -------------------------------------------

// The standard-object menu at (x0, y0) (-1: centred, with a title) for the map point (xpos, ypos): a
// rectangle or a regular polygon of new one-sided LineDefs around the point. Inside a Sector they face
// outwards (a solid column); outside every Sector they close a new Sector. Inside a Sector, stairs too:
// with Sectors selected in Sectors mode (editmode) a staircase of those Sectors (StairsFromSectorStrip,
// asking for the step height), with LineDefs selected in LineDefs mode a staircase along them
// (StairsAlongPath, asking for the number of steps, their height and their width), otherwise the straight
// staircase at the point (InsertStaircase). A refused staircase beeps and tells why. Answers the number of
// the first new LineDef (NumLineDefs when there is none); the new LineDefs are the last ones.
int InsertStandardObject(int x0, int y0, int xpos, int ypos, int editmode = -1, SelectionList *selection = nullptr);
// A straight staircase of steps new Sectors inside Sector sector, climbing east from the pointer at (xpos,
// ypos), the middle of the first step's front edge: each step width units across and depth units deep
// (snapped down to multiples of 8), each floor rise units above the one before (the first above the Sector's
// own). Hidden stairs keep every floor at the Sector's height; the first step gets a free tag, and its front
// LineDef the game's walk-over stair-building type (StairBuilderType) of that tag (8 units a step for rise
// below 12, otherwise 16; refused when the game has none), so the stairs rise in the game when the player
// walks onto them. The steps are joined by two-sided LineDefs whose
// first side faces the lower step, as the stair builders follow them. Returns an empty string when built,
// otherwise the reason nothing was changed.
std::string InsertStaircase(int sector, int xpos, int ypos, int steps, int rise, int width, int depth, bool hidden);
// The operations menu of edit mode objtype at (x0, y0), run on the selection in *list after checking that
// it suits the operation chosen. Operations that renumber or delete objects may clear *list.
void MiscOperations(int x0, int y0, int objtype, SelectionList **list);
// The preferences menu at (x0, y0) (negative: centred): the default textures and heights of new objects,
// changed for the rest of the run.
void Preferences(int x0, int y0);
