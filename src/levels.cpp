// The level being edited: the level globals, loading a level and the texture name lists.
#include "levels.h"

#include "main.h"

int NumThings = 0, NumLineDefs = 0, NumSideDefs = 0, NumVertexes = 0, NumSectors = 0;
TPtr Things = nullptr;
LDPtr LineDefs = nullptr;
SDPtr SideDefs = nullptr;
VPtr Vertexes = nullptr;
SPtr Sectors = nullptr;
int MapMinX = 32767, MapMinY = 32767, MapMaxX = -32767, MapMaxY = -32767;
Bool MadeChanges = FALSE, MadeMapChanges = FALSE;
MDirPtr Level = nullptr;
int NumWTexture = 0, NumFTexture = 0;
char **WTexture = nullptr, **FTexture = nullptr;
Bool LevelRenumbered = FALSE;

// ---- Level saving ---------------------------------------------------------------------------------
