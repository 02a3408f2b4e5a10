// Development scaffolding while the modules are written side by side: weak placeholder definitions of
// entry points that another module calls before its owner has written them. A real definition in the
// owning module replaces the placeholder at link time. This file is removed once every module is in.
#include "main.h"

// Used by the level reader (levels).
#include "gfx.h"
#include "menus.h"
__attribute__((weak)) int GfxMode = 0;
__attribute__((weak)) void DisplayMessage(int, int, const char *, ...) {}

// Used by the command loop (main): the editor and the sprite viewer.
#include "edit.h"
#include "textures.h"
__attribute__((weak)) void EditLevel(int, int, Bool) {}
// Used by the program shell (main): the speaker.
__attribute__((weak)) void PlatSound(int) {}
__attribute__((weak)) void PlatNoSound() {}

// Used by the level saver (levels) for the BLOCKMAP: the LineDef-against-box test of the object module,
// as that module defines it, so the block lists are right before it lands.
#if !__has_include("objects.h")
Bool IsLineDefInside(int ldnum, int x0, int y0, int x1, int y1);
#endif
__attribute__((weak)) Bool IsLineDefInside(int ldnum, int x0, int y0, int x1, int y1) {
    int lx0 = Vertexes[LineDefs[ldnum].start].x, ly0 = Vertexes[LineDefs[ldnum].start].y;
    int lx1 = Vertexes[LineDefs[ldnum].end].x, ly1 = Vertexes[LineDefs[ldnum].end].y;
    if (lx0 >= x0 && lx0 <= x1 && ly0 >= y0 && ly0 <= y1)
        return TRUE;
    if (lx1 >= x0 && lx1 <= x1 && ly1 >= y0 && ly1 <= y1)
        return TRUE;
    for (int y : {y0, y1})
        if ((ly0 > y) != (ly1 > y)) {
            int x = lx0 + (lx1 - lx0) * (y - ly0) / (ly1 - ly0);
            if (x >= x0 && x <= x1)
                return TRUE;
        }
    for (int x : {x0, x1})
        if ((lx0 > x) != (lx1 > x)) {
            int y = ly0 + (ly1 - ly0) * (x - lx0) / (lx1 - lx0);
            if (y >= y0 && y <= y1)
                return TRUE;
        }
    return FALSE;
}

// Used by the level checks (editobj): the opposite-Sector ray of the object operations.
__attribute__((weak)) int GetOppositeSector(int, Bool) { return -1; }
