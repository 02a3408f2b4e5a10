// Highlighting of level objects on the map display.
#pragma once

#include "objects.h"

// Highlights every listed object in green, in list order (drawing it again erases it).
void HighlightSelection(int objtype, SelPtr list);
// Draws the highlight marks of one object in exclusive-or mode, so that a second call erases them.
// LineDefs and Sectors also mark the objects that share their tag, in light red (one level deep).
void HighlightObject(int objtype, int objnum, int color);
