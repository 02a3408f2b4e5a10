// The map editor: the editor loop with its keys, mouse and menus, the map display, the choice of level
// and patch file name, saving and leaving, and inserting, deleting and copying objects.
#pragma once

#include "objects.h"
#include "vor.h"

// The pointer and scroll step in pixels (20 at start); keeps its value from one run of the editor to the
// next.
extern int MoveSpeed;

// Settings of the editor: mouse buttons swapped, the drawn pointer (and the unused Cirrus one), the
// information bar shown, the selection box adding to the selection, object 0 current at the start, and
// the initial zoom factor (signed 16-bit, as read).
extern Bool SwapButtons, FakeCursor, CirrusCursor, InfoShown, AdditiveSelBox, Select0;
extern int InitialScale;

// Runs the editor on level E{episode}M{mission} (0 or less: the user chooses) and returns in text mode.
// newlevel (the create command) starts from an empty level. A level that is not in the master directory
// is answered on standard output with "[Level E%dM%d is not in the open WAD files.]" and nothing changes.
void EditLevel(int episode, int mission, Bool newlevel);
// The editor's polling loop; returns when the user leaves the editor with Q or Esc.
void EditorLoop(int episode, int mission);

// Clears the screen and draws the whole editor screen for the edit mode: grid, LineDefs, Vertices, Things,
// menu bar and information bar (not the pointer, the highlights or the information panel).
void DrawMap(int editmode, int grid, Bool drawgrid);
// Puts the map point at the screen centre and the program's pointer there (not the mouse driver's).
void CenterMapAroundCoords(int xpos, int ypos);
// Centres the view on the object and zooms in until it is the one picked at the centre; moves the mouse.
void GoToObject(int objtype, int objnum);
// Shows the help screen for the edit mode and waits for a key.
void DisplayHelp(int objtype, int grid);

// A mode switch that keeps the selection: replaces the list (objects of type from) by the objects of type
// to that it selects: the LineDefs of listed Sectors, the Vertices of listed LineDefs, the Sectors all of
// whose LineDefs are listed, the LineDefs with both Vertices listed. Other pairs leave the list empty.
void ConvertSelection(int from, int to, SelPtr *list);
// The additive selection box: moves every number of old that list lacks onto the head of list, in the
// order of old; old is empty afterwards.
void AddToSelection(SelPtr *list, SelPtr *old);

// Lets the user choose one of the levels of the master directory; both become 0 when cancelled.
void SelectLevel(int *episode, int *mission);
// Asks for the patch file name that receives the level (never the main WAD's). Nothing is written or
// renamed here: SaveLevelData moves an open WAD of that name aside once the new file is complete. Returns a
// new string the caller releases with FreeMemory, or nullptr when cancelled.
char *GetWadFileName(int episode, int mission);

// Tests: MoveSpeed back to its start value.
void ResetEdit();
