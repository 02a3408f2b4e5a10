// Development scaffolding while the modules are written side by side: weak placeholder definitions of
// entry points that another module calls before its owner has written them. A real definition in the
// owning module replaces the placeholder at link time. This file is removed once every module is in.
#include "main.h"

// Used by the level reader (levels).
#include "gfx.h"
#include "menus.h"
__attribute__((weak)) int GfxMode = 0;
__attribute__((weak)) void DisplayMessage(int, int, const char *, ...) {}
