// The level being edited: the level globals, loading a level and the texture name lists.
#include "levels.h"

#include "main.h"

// ---- Level saving ---------------------------------------------------------------------------------
