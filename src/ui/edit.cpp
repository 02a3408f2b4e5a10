// The map editor: the editor loop, the map display, the level and file choice, saving and leaving, and
// the insert, delete and copy commands.
#include "edit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "bytes.h"
#include "editobj.h"
#include "fatal.h"
#include "find.h"
#include "games.h"
#include "gfx.h"
#include "highlight.h"
#include "host.h"
#include "levels.h"
#include "memory.h"
#include "menus.h"
#include "mouse.h"
#include "names.h"
#include "objects.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "recovery.h"
#include "swapmem.h"
#include "testplay.h"
#include "textures.h"
#include "things.h"
#include "undo.h"
#include "wads.h"

// The pointer step in pixels for the cursor keys; the Space bar switches it between 20 and 1.
// EdgeScroll also derives its scroll step from it, so one value sets both speeds.
int MoveSpeed = 20;
// EditorLoop turns FakeCursor on when there is no mouse. AdditiveSelBox makes a selection box add
// to the marks instead of replacing them. With Select0 off, a change of mode starts without a
// current object.
Bool SwapButtons = 0, FakeCursor = 0, CirrusCursor = 0, InfoShown = 1, AdditiveSelBox = 0, Select0 = 1;
// The denominator of the first scale: 8 shows the map at 1/8. EditorLoop brings it into the range
// 1 to 20 before dividing by it.
int InitialScale = 8;

// Set by EditLevel for EditorLoop: the level must be rebuilt before any save (a new level, or a load that
// renumbered the Vertices, so the old node lumps no longer fit).
static Bool StartWithMapChanges = FALSE;

// A short report of the last command (an undo, a find) shown on the information bar until the next key.
static char StatusText[64] = "";

// The attribute makes the compiler check the arguments against the format, as it does for printf:
// the format is argument 1 and the values start at argument 2.
static void SetStatus(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 63 characters is cut. The loop empties StatusText before it carries out a key, so
// what a command sets here stays on the bar until the key after it.
static void SetStatus(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(StatusText, sizeof StatusText, fmt, ap);
    va_end(ap);
}

// Puts back the move speed, the rebuild flag and the status text. The other settings above, such
// as InitialScale and SwapButtons, keep their values.
void ResetEdit() {
    MoveSpeed = 20;
    StartWithMapChanges = FALSE;
    StatusText[0] = '\0';
}

// Masks for the value of PlatShiftState, which the loop keeps in altkey. ShiftBits covers the left
// and the right Shift key together, so a test against it must ask for non-zero, not for equality.
enum : int { ShiftBits = 0x03, AltBit = 0x08, ScrollLockBit = 0x10 };

// Keeps the scan code byte of a BIOS key code and drops the character byte, so function and cursor
// keys compare equal whatever character came with them.
static int High(int key) { return key & 0xFF00; }

// A letter key without a character: the keyboard gives these only with Alt held. Taking them as Alt keys
// even when the shift state is read after Alt was let go keeps a quick Alt-letter from becoming a beep.
static Bool IsAltLetterCode(int key) {
    // In BIOS codes the scan codes 0x10 to 0x32 run from Q to M, across the three letter rows. F1
    // (0x3B00) has no character either, but lies above the range and stays an ordinary key.
    return key > 0 && (key & 0xFF) == 0 && High(key) >= 0x1000 && High(key) <= 0x3200;
}

// ---- Small helpers
// ---------------------------------------------------------------------------------------------

static int ObjectCount(int objtype) { return GetMaxObjectNum(objtype) + 1; }

// Drawing on the screen goes between HideMouse and ShowMouse, so that the mouse pointer is not in
// the picture while it changes. Both do nothing without a mouse, so callers need no test of their
// own.
static void HideMouse() {
    if (UseMouse)
        HideMousePointer();
}

static void ShowMouse() {
    if (UseMouse)
        ShowMousePointer();
}

// Rounds v to the nearest multiple of the power of two grid, halves upwards.
static int SnapToGrid(int v, int grid) { return (v + grid / 2) & ~(grid - 1); }

// Rebuilds list so that it holds nums in this order from its head.
static void SetSelection(SelPtr *list, const std::vector<int> &nums) {
    // SelectObject puts each number at the head of the list, so the numbers are added from last to
    // first: for 4, 7, 9 it adds 9, then 7, then 4, and 4 ends up at the head.
    ForgetSelection(list);
    for (size_t i = nums.size(); i-- > 0;)
        SelectObject(list, nums[i]);
}

static void MapPointUnderPointer(int *x, int *y) {
    *x = ScreenToMapX(PointerX);
    *y = ScreenToMapY(PointerY);
}

// ---- Map display
// ---------------------------------------------------------------------------------------------

void CenterMapAroundCoords(int xpos, int ypos) {
    // The pointer goes to the middle of the screen along with the view, so it lies on the given
    // map point. The mouse itself is not moved: with a mouse, the caller must follow with
    // SetMouseCoords, or the next pass reads the old position back.
    OrigX = xpos;
    OrigY = ypos;
    PointerX = ScrCenterX;
    PointerY = ScrCenterY;
}

// grid must be a power of two, because the masks below round with it, and above zero, because it
// is also the step of both loops. DrawMap checks for zero before it calls.
static void DrawGrid(int grid) {
    // 32-bit arithmetic: near the map's edges the visible area reaches past the 16-bit range, and grid
    // lines there are skipped rather than wrapped onto the screen.
    int m = grid;
    // Screen edges become map coordinates, rounded down to a grid line, also for negative values.
    // With OrigX 100, ScrCenterX 320, scale 1/8 and grid 64, the left edge is 100 - 2560 = -2460
    // and the first line stands at -2496.
    int x0 = (OrigX + (int)(-ScrCenterX / Scale)) & ~(m - 1);
    int x1 = (OrigX + (int)((ScrMaxX - ScrCenterX) / Scale) + m) & ~(m - 1);
    int y0 = (OrigY + (int)((ScrCenterY - ScrMaxY) / Scale) - m) & ~(m - 1);
    int y1 = (OrigY + (int)(ScrCenterY / Scale)) & ~(m - 1);
    SetColor(1);
    PlatSetLineStyle(PLAT_DASHED_LINE, 0, PLAT_NORM_WIDTH);
    // Only the ends of the lines are limited here. The loops keep the unlimited x0 and y0 as their
    // start, so every line stays on a multiple of the grid.
    int cx0 = x0 < -32768 ? -32768 : x0, cx1 = x1 > 32767 ? 32767 : x1;
    int cy0 = y0 < -32768 ? -32768 : y0, cy1 = y1 > 32767 ? 32767 : y1;
    for (int x = x0; x <= x1; x += m)
        if (x >= -32768 && x <= 32767)
            DrawMapLine(x, cy0, x, cy1);
    for (int y = y0; y <= y1; y += m)
        if (y >= -32768 && y <= 32767)
            DrawMapLine(cx0, y, cx1, y);
    // The line style is shared by all drawing, so it must go back to solid, or the LineDefs drawn
    // next would come out dashed.
    PlatSetLineStyle(PLAT_SOLID_LINE, 0, PLAT_NORM_WIDTH);
}

// The colour of a LineDef in Sectors mode, from the Sectors on its two sides.
static int SectorModeColour(const LineDef &ld) {
    // The first side sets the colour and a missing one ends the search at once. The caller must
    // have the LineDefs, SideDefs and Sectors in memory, since the lookup goes through all three.
    if (ld.sidedef1 < 0 || SideDefs[ld.sidedef1].sector < 0)
        return 12;
    const Sector &s = Sectors[SideDefs[ld.sidedef1].sector];
    int colour;
    if (s.tag > 0)
        colour = 10;
    else if (s.special > 0)
        colour = 9;
    else
        colour = (ld.flags & 1) ? 15 : 7;
    // The second side replaces the colour when it has no Sector, a tag or a special. A special
    // Sector in front (9) with a tagged one behind gives 10; a tagged one in front with a special
    // one behind gives 11; a plain one behind changes nothing.
    if (ld.sidedef2 >= 0) {
        int sec2 = SideDefs[ld.sidedef2].sector;
        if (sec2 < 0)
            colour = 12;
        else if (Sectors[sec2].tag > 0)
            colour = 10;
        else if (Sectors[sec2].special > 0)
            colour = 11;
    }
    return colour;
}

// Draws nothing in a mode other than the four listed. The colours depend on the mode: Sectors mode
// looks at the Sectors on both sides, LineDefs mode at type and tag, Things mode at the flags, and
// Vertices mode uses one colour.
static void DrawLineDefs(int editmode) {
    if (editmode != ObjThing && editmode != ObjLineDef && editmode != ObjVertex && editmode != ObjSector)
        return;
    // Each Vertex converted to the screen once, not once per LineDef end; drawing allocates no level memory,
    // so what is in memory before the loop stays there.
    static std::vector<ScreenPoint> screen;
    ObjectsNeeded(ObjVertex, 0);
    VerticesOnScreen(screen);
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        int colour = 7;
        if (editmode == ObjSector) {
            colour = SectorModeColour(LineDefs[n]);
        } else {
            const LineDef &ld = LineDefs[n];
            if (editmode == ObjThing)
                colour = (ld.flags & 1) ? 15 : 7;
            else if (editmode == ObjLineDef) {
                // Type and tag together give 13, a type alone 10, a tag alone 12. A LineDef with
                // neither falls back to the colours of Things mode, chosen by the lowest flag bit.
                if (ld.type > 0)
                    colour = ld.tag > 0 ? 13 : 10;
                else if (ld.tag > 0)
                    colour = 12;
                else
                    colour = (ld.flags & 1) ? 15 : 7;
            }
        }
        SetColor(colour);
        // The table is indexed by Vertex number, so both ends of each LineDef must name an
        // existing Vertex.
        const ScreenPoint a = screen[(size_t)LineDefs[n].start], b = screen[(size_t)LineDefs[n].end];
        if (editmode == ObjVertex)
            DrawMapVectorOnScreen(a, b);
        else
            DrawMapLineOnScreen(a, b);
    }
}

// A character is 8 pixels wide, and the texts here, the click ranges in MousePass and the menu
// places in AltCommand must agree. "Edit" begins at character 6, so at 20 + 6 * 8 = 68; its clicks
// run from 60 to 107 and its menu opens at 66. The second text puts underscores below the Alt
// letters.
static void DrawMenuBar() {
    DrawScreenBox3D(0, 0, ScrMaxX, 16);
    SetColor(15);
    DrawScreenText(20, 4, "File  Edit  Search  Modes  Misc  Objects  Check  View");
    DrawScreenText(20, 6, "_     _     _       _       _    _        _       _");
    DrawScreenText(ScrMaxX - 45, 4, "Help");
    DrawScreenText(ScrMaxX - 45, 6, "_   ");
}

static void DrawInfoBar(int editmode, int grid) {
    DrawScreenBox3D(0, ScrMaxY - 11, ScrMaxX, ScrMaxY);
    // A status text is shown even with the information bar switched off, and then without the
    // scale and grid. It takes the whole left part of the bar, so the function returns before the
    // level name and the free memory.
    if (StatusText[0]) {
        // In place of the mode and the free memory, which are back at the next key.
        SetColor(0);
        // At 56 characters the text ends at 5 + 56 * 8 = 453, short of the scale text, which
        // begins at 639 - 176 = 463 on a screen 640 pixels wide.
        DrawScreenText(5, ScrMaxY - 8, "%.56s", StatusText);
        if (!InfoShown)
            return;
        if (Scale < 1.0)
            DrawScreenText(ScrMaxX - 176, ScrMaxY - 8, "Scale: 1/%d  Grid: %d", (int)(1.0 / Scale + 0.5), grid);
        else
            DrawScreenText(ScrMaxX - 176, ScrMaxY - 8, "Scale: %d/1  Grid: %d", (int)Scale, grid);
        return;
    }
    // A directory name fills up to 8 bytes and has no terminator when it uses them all. The ninth
    // byte, zero from the start, ends the string.
    char levelname[9] = {0};
    if (Level)
        memcpy(levelname, Level->dir.name, 8);
    // "#" stands for a change to the map itself and wins over "*", which stands for any other
    // unsaved change.
    const char *mark = MadeMapChanges ? " #" : MadeChanges ? " *" : "";
    // Heretic, the game the editor was written for, keeps its bar; any other game's title takes the place
    // of "Editing", cut to its seven characters so that the longest line still ends before the free memory.
    const Game &game = CurrentGame();
    char left[48];
    if (game.name == "heretic")
        snprintf(left, sizeof left, "Editing %s on %s%s", GetEditModeName(editmode), ScreenName(levelname).c_str(),
                 mark);
    else
        snprintf(left, sizeof left, "%.7s %s on %s%s", game.title.c_str(), GetEditModeName(editmode),
                 ScreenName(levelname).c_str(), mark);
    DrawScreenText(5, ScrMaxY - 8, "%s", left);
    // Adding 0.5 before the cut rounds to the nearest whole number. The scale is stepped through
    // reciprocals in floating point, so 1 / Scale may come out just below 8 and would otherwise
    // read as 7.
    if (Scale < 1.0)
        DrawScreenText(ScrMaxX - 176, ScrMaxY - 8, "Scale: 1/%d  Grid: %d", (int)(1.0 / Scale + 0.5), grid);
    else
        DrawScreenText(ScrMaxX - 176, ScrMaxY - 8, "Scale: %d/1  Grid: %d", (int)Scale, grid);
    // Eight digits at most: a modern system's free memory would run into the scale text in LineDefs mode
    // (nine already end two pixels before it), and "99999999" says that memory is no concern.
    uint64_t heapfree = HeapFree();
    unsigned long freemem = heapfree > 99999999u ? 99999999ul : (unsigned long)heapfree;
    // The colour changes after the mode and scale texts are drawn, so low memory colours the free
    // memory number alone. With 50000 or more the colour in force is kept.
    if (freemem < 20000)
        SetColor(12);
    else if (freemem < 50000)
        SetColor(4);
    // The free memory keeps at least one blank (8 pixels) from the texts on either side: moved left when a
    // long number would touch the scale, left out when the screen is too narrow for all three.
    char text[32];
    snprintf(text, sizeof text, "Free mem: %lu", freemem);
    int width = 8 * (int)strlen(text);
    // On a screen 640 pixels wide with its centre at 319, LineDefs mode asks for 309. Eight digits
    // make 18 characters, 144 pixels, so the highest x allowed is 639 - 176 - 8 - 144 = 311 and
    // 309 stands.
    int x = editmode == ObjLineDef ? ScrCenterX - 10 : ScrCenterX - 50;
    x = std::min(x, ScrMaxX - 176 - 8 - width);
    if (x >= 5 + 8 * (int)strlen(left) + 8)
        DrawScreenText(x, ScrMaxY - 8, "%s", text);
}

// Builds the whole screen from a cleared one, from back to front: grid, LineDefs, Vertices,
// Things, and the two bars last so that they cover map lines running under them. Highlights and
// the object panel are not drawn here; the loop adds them afterwards.
void DrawMap(int editmode, int grid, Bool drawgrid) {
    ClearScreen();
    if (drawgrid && grid > 0)
        DrawGrid(grid);
    DrawLineDefs(editmode);
    if (editmode == ObjVertex) {
        ObjectsNeeded(ObjVertex, 0);
        SetColor(10);
        for (int n = 0; n < NumVertexes; n++) {
            DrawMapCrossOnScreen(Vertexes[n].x, Vertexes[n].y, 7);
        }
    }
    ObjectsNeeded(ObjThing, 0);
    if (editmode == ObjThing) {
        for (int n = 0; n < NumThings; n++) {
            int x = Things[n].xpos, y = Things[n].ypos;
            int r = GetThingRadius(Things[n].type);
            SetColor(GetThingColour(Things[n].type));
            DrawMapLineOnScreen(x - r, y, x + r, y);
            DrawMapLineOnScreen(x, y - r, x, y + r);
            // The line from the point to itself, with the radius as margin, asks whether any of
            // the circle can be on the screen. Circles wholly outside are skipped.
            if (!MapLineOffScreen(x, y, x, y, r))
                DrawMapCircle(x, y, r);
        }
    } else {
        // Outside Things mode each Thing is a small plus of fixed size in one colour, so it shows
        // where Things are without competing with the objects being edited.
        SetColor(7);
        for (int n = 0; n < NumThings; n++) {
            int x = Things[n].xpos, y = Things[n].ypos;
            DrawMapLineOnScreen(x - 7, y, x + 7, y);
            DrawMapLineOnScreen(x, y - 7, x, y + 7);
        }
    }
    DrawMenuBar();
    if (InfoShown || StatusText[0])
        DrawInfoBar(editmode, grid);
}

// Centres the view on the object, then zooms in until a pick at the pointer returns that object or
// the scale reaches 4. The next pass of the loop picks the same way, so it then finds the object
// that was asked for.
void GoToObject(int objtype, int objnum) {
    int x = 0, y = 0;
    GetObjectCoords(objtype, objnum, &x, &y);
    CenterMapAroundCoords(x, y);
    float oldscale = Scale;
    // The pick covers 4 pixels on each side of the pointer: 64 map units across at scale 1/8, but
    // 8 at 1/1. Zooming in shrinks it until close neighbours drop out.
    while (Scale < 4.0 && GetCurObject(objtype, ScreenToMapX(PointerX - 4), ScreenToMapY(PointerY - 4),
                                       ScreenToMapX(PointerX + 4), ScreenToMapY(PointerY + 4)) != objnum) {
        // Below 1 the denominator goes down by one, from 1/8 to 1/7 and so on to 1/1. From there
        // the scale doubles to 2 and 4.
        if (Scale < 1.0)
            Scale = 1.0 / (1.0 / Scale - 1.0);
        else
            Scale = Scale * 2.0;
    }
    if (objtype == ObjSector && GetCurObject(ObjSector, OrigX, OrigY, OrigX, OrigY) != objnum) {
        // A Sector's reference point may lie outside it (a ring around a hole): look from just inside
        // one of its walls instead.
        Scale = oldscale;
        // Finds the first LineDef with the Sector on either side. The scale was put back just
        // before, because zooming in on a point outside the Sector gained nothing.
        int found = -1;
        for (int n = 0; n < NumLineDefs && found < 0; n++) {
            ObjectsNeeded(ObjLineDef, 0);
            int s1 = LineDefs[n].sidedef1, s2 = LineDefs[n].sidedef2;
            ObjectsNeeded(ObjSideDef, 0);
            if ((s1 >= 0 && SideDefs[s1].sector == objnum) || (s2 >= 0 && SideDefs[s2].sector == objnum))
                found = n;
        }
        if (found >= 0) {
            int x2 = 0, y2 = 0;
            GetObjectCoords(ObjLineDef, found, &x2, &y2);
            // Dividing the distance by 7 gives the fraction that leads about 7 map units away from
            // the wall. For a distance of 140, n is 20, and a twentieth of the way is 7. The
            // minimum of 2 avoids a division by zero and stops at half the way when the distance
            // is short.
            unsigned n = ComputeDist(abs(x - x2), abs(y - y2)) / 7u;
            if (n < 2)
                n = 2;
            // n is unsigned; without the cast a negative difference would be converted to a huge
            // positive number before the division.
            x = x2 + (x - x2) / (int)n;
            y = y2 + (y - y2) / (int)n;
            CenterMapAroundCoords(x, y);
        }
    }
    // The mouse must follow, or the next pass would read its old position and take the pointer off
    // the object.
    if (UseMouse)
        SetMouseCoords(PointerX, PointerY);
}

// Draws over the map and waits for a key, which is used up and not carried out. The screen below
// is not restored, so the caller must ask for a redraw.
void DisplayHelp(int objtype, int grid) {
    HideMouse();
    DrawScreenBox3D(137, 50, 501, 405);
    SetColor(11);
    DrawScreenText(237, 70, "VOR - Heretic Map Editor");
    const char *modename = GetEditModeName(objtype);
    // Half a character is 4 pixels, so taking off 4 for each letter of the mode's name keeps the
    // title centred whatever its length.
    DrawScreenText(269 - 4 * (int)strlen(modename), 82, "- %s Editor -", modename);
    SetColor(0);
    DrawScreenText(147, 110, "Use the mouse or the cursor keys to move");
    DrawScreenText(-1, -1, "around.  The map scrolls when the pointer");
    DrawScreenText(-1, -1, "reaches the edge of the screen.");
    DrawScreenText(-1, 150, "Other useful keys are:");
    DrawScreenText(-1, 165, "Q     - Quit, saving changes");
    DrawScreenText(-1, -1, "Esc   - Exit without saving changes");
    DrawScreenText(-1, -1, "Tab   - Switch to the next editing mode");
    DrawScreenText(-1, -1, "Space - Change the move/scroll speed");
    DrawScreenText(-1, -1, "+/-   - Change the map scale (current: %d)", (int)(1.0 / Scale + 0.5));
    DrawScreenText(-1, -1, "G     - Change the grid scale (cur.: %d)", grid);
    DrawScreenText(-1, -1, "N, >  - Jump to the next object.");
    DrawScreenText(-1, -1, "P, <  - Jump to the previous object.");
    DrawScreenText(-1, -1, "J, #  - Jump to a specific object (enter #)");
    DrawScreenText(-1, -1, "M     - Mark/unmark current object (select)");
    if (objtype == ObjThing || objtype == ObjVertex)
        DrawScreenText(-1, -1, "D     - Toggle drag mode");
    else
        DrawScreenText(-1, -1, "C     - Clear all marks and redraw map");
    DrawScreenText(-1, -1, "Ins   - Insert a new object");
    DrawScreenText(-1, -1, "Del   - Delete the current object");
    DrawScreenText(-1, -1, "Enter - Edit the current/selected object(s)");
    DrawScreenText(-1, -1, "^Z/^Y - Undo/Redo     F4 - Find/Change");
    DrawScreenText(-1, 315, "Mouse buttons:");
    if (SwapButtons) {
        DrawScreenText(-1, 330, "Left  - Edit the current/selected object(s)");
        DrawScreenText(-1, -1, "Middle- Mark/unmark the current object.");
    } else {
        DrawScreenText(-1, 330, "Left  - Mark/unmark the current object");
        DrawScreenText(-1, -1, "Middle- Edit the current/selected object(s)");
    }
    DrawScreenText(-1, -1, "Right - Drag the current/selected object(s)");
    DrawScreenText(-1, 370, "Please read VOR.TXT for more information");
    SetColor(14);
    DrawScreenText(-1, 390, "Press any key to return to the editor...");
    PlatReadKey();
    ShowMouse();
}

// ---- Level choice and file names
// ---------------------------------------------------------------------------------

static Bool IsMarkerEntry(const Directory &d) { return d.size == 0 && IsLevelMarker(d.name); }

// Offers the level markers found in the master directory and returns the choice through the two
// pointers. Both become 0 when the user gives no name or one that is not a level name, so callers
// test for values above zero.
void SelectLevel(int *episode, int *mission) {
    char **levels = nullptr;
    int numlevels = 0;
    for (MDirPtr dir = MasterDir; dir; dir = dir->next) {
        if (!IsMarkerEntry(dir->dir))
            continue;
        // The list grows by one pointer for each marker and stays null when there is none, which
        // is why it is tested before it is freed.
        levels = (char **)(numlevels == 0 ? GetMemory(sizeof(char *))
                                          : ResizeMemory(levels, (uint32_t)(numlevels + 1) * sizeof(char *)));
        levels[numlevels] = (char *)GetMemory(9);
        memcpy(levels[numlevels], dir->dir.name, 8);
        levels[numlevels][8] = '\0';
        numlevels++;
    }
    if (*episode < 1)
        *episode = 1;
    if (*mission < 1)
        *mission = 1;
    char name[16];
    // The name offered first is the level passed in, with numbers below 1 raised to 1.
    snprintf(name, sizeof(name), "%s", GameLevelName(*episode, *mission).c_str());
    InputNameFromList(
        -1, -1, CurrentGame().mapnames ? "Select a map number:" : "Select an episode and a mission number:", numlevels,
        levels, name);
    for (int n = 0; n < numlevels; n++)
        FreeMemory(levels[n]);
    if (levels)
        FreeMemory(levels);
    if (name[0] == '\0' || !ParseLevelName(name, episode, mission)) {
        *episode = 0;
        *mission = 0;
    }
}

// Whether two names denote the same file: equal ignoring case, or the same file on disk.
static Bool SameFile(const char *a, const char *b) {
    // The plain comparison comes first and needs no file. The second test can find one file behind
    // two paths, for example through a link; it needs both to exist, so a new file name does not
    // match. The error code argument keeps a failed lookup from throwing.
    if (strcasecmp(a, b) == 0)
        return TRUE;
    std::error_code ec;
    std::string pa = ResolvePath(a), pb = ResolvePath(b);
    return std::filesystem::exists(pa, ec) && std::filesystem::exists(pb, ec) &&
           std::filesystem::equivalent(pa, pb, ec);
}

// Returns a name in memory that the caller must free, which SaveTo does, or null when the user
// gives an empty name.
char *GetWadFileName(int episode, int mission) {
    // Any path the system can open fits, so the name of the level's own file is offered whole.
    char *outfile = (char *)GetMemory(PATH_MAX);
    // A level from an added WAD is offered its own file again. One from the main WAD gets a name
    // made from the level, such as E1M1.WAD.
    if (Level && Level->wadfile && strcmp(Level->wadfile->filename, MainWad) != 0)
        snprintf(outfile, PATH_MAX, "%s", Level->wadfile->filename);
    else
        snprintf(outfile, PATH_MAX, "%s.WAD", GameLevelName(episode, mission).c_str());
    // The question comes back as long as the answer is the main WAD under any name, so a save does
    // not go over the game's own data. An empty answer ends the loop.
    do
        InputFileName(-1, -1, "Name of the new WAD file:", PATH_MAX - 1, outfile);
    while (outfile[0] != '\0' && SameFile(outfile, MainWad));
    if (outfile[0] == '\0') {
        FreeMemory(outfile);
        return nullptr;
    }
    return outfile;
}

// ---- The editor loop
// -----------------------------------------------------------------------------------------------

// The loop's state; one record per run of EditorLoop.
struct EditorState {
    // The level being edited; saving under another level name changes both.
    int episode, mission;
    int EditMode;
    // Both are -1 for none. OldObject is the one highlighted on the screen, which the loop needs
    // in order to take the highlight off when CurObject moves on.
    int CurObject, OldObject;
    // Numbers in this list belong to the type of EditMode, so a change of mode must convert or
    // drop it. Its head counts: DragPass puts the current object there, and several commands take
    // the current object from it.
    SelPtr Selected;
    // RedrawMap asks for the whole map. RedrawObj means that the object panel was put off because
    // a key was waiting, and must still be drawn.
    Bool RedrawMap, RedrawObj;
    // Of these two modes one at most is on: starting either ends the other.
    Bool DragObject, StretchSelBox;
    // The fixed corner of the selection box in map coordinates, so that it stays on its map point
    // while the view scrolls or zooms.
    int SelBoxX, SelBoxY;
    // 0 for no grid, else a power of two from 8 to 256. It sets both the lines drawn and the
    // snapping of inserted and dragged objects.
    int GridScale;
    Bool GridShown, ShowRulers;
    // key is the BIOS code to carry out, 0 for none and -1 for a menu entry without a function.
    // altkey holds the shift state that goes with it, keychar its character in upper case or 0.
    int key, altkey, keychar;
    // Kept from one pass to the next, so that MousePass acts when a button changes and not for as
    // long as it is held.
    int buttons, oldbuttons;
    int OldPointerX, OldPointerY;
    Bool Leave;
    // The pointer the editor draws itself (FakeCursor or ShowRulers), in exclusive-or mode: whether it is on
    // the screen, and where and in which form it was drawn, so that it is erased exactly there.
    Bool PtrOnScreen, PtrRulers;
    int PtrX, PtrY;
    // Panning while the Space bar is held: where the pointer and the view were when it went down, and the
    // pointer and scroll step before the Space press toggled it.
    Bool Panning, Panned, SpaceToggled;
    int PanX, PanY, PanOrigX, PanOrigY, PanSpeed;
};

// Looks at the shift state stored with the key, not at the keyboard as it is now, so a command
// sees what was held when its key was read.
static Bool ShiftHeld(const EditorState &st) { return (st.altkey & ShiftBits) != 0; }

// Just clears the flags. Ending a drag with the merging of Vertices is the work of StopDrag.
static void StopModes(EditorState &st) {
    st.DragObject = FALSE;
    st.StretchSelBox = FALSE;
}

// An operation the loop does not see may have deleted objects that the selection or the current
// object still name.
static void ForgetStaleObjects(EditorState &st, int oldcount) {
    // oldcount must be taken before the operation. Deleting an object can shift the numbers of
    // others, so one missing object is enough to drop the whole selection instead of looking for
    // the numbers still valid.
    if (ObjectCount(st.EditMode) < oldcount) {
        ForgetSelection(&st.Selected);
        st.CurObject = -1;
    }
}

// Drawing in exclusive-or mode a second time at the same place and in the same form restores the
// pixels. DrawPointer works from PointerX and PointerY, so they are set to the old place for the
// call and put back afterwards.
static void ErasePointer(EditorState &st) {
    if (!st.PtrOnScreen)
        return;
    int x = PointerX, y = PointerY;
    PointerX = st.PtrX;
    PointerY = st.PtrY;
    HideMouse();
    DrawPointer(st.PtrRulers);
    ShowMouse();
    PointerX = x;
    PointerY = y;
    st.PtrOnScreen = FALSE;
}

// Does nothing when the pointer is already drawn, since a second drawing would erase it. Position
// and form are noted for ErasePointer, because both may change before it runs.
static void DrawOwnPointer(EditorState &st) {
    if (st.PtrOnScreen || !(FakeCursor || st.ShowRulers))
        return;
    HideMouse();
    DrawPointer(st.ShowRulers);
    ShowMouse();
    st.PtrOnScreen = TRUE;
    st.PtrRulers = st.ShowRulers;
    st.PtrX = PointerX;
    st.PtrY = PointerY;
}

// The drawn pointer follows the pointer's position and form.
static void SyncPointer(EditorState &st) {
    // Erases only when position, form or need has changed, so a resting pointer does not flicker.
    if (st.PtrOnScreen &&
        (st.PtrX != PointerX || st.PtrY != PointerY || st.PtrRulers != st.ShowRulers || !(FakeCursor || st.ShowRulers)))
        ErasePointer(st);
    DrawOwnPointer(st);
}

// Saves under the chosen name; false when the save failed and the edits are still unsaved.
static Bool SaveTo(char *name) {
    // Takes over name and frees it whether the save works or not. The autosave is removed only
    // after a successful save, as it may otherwise be the one copy of the edits on disk.
    Bool ok = SaveLevelData(name);
    if (ok)
        UndoLevelSaved();
    FreeMemory(name);
    if (ok)
        RemoveAutosave();
    return ok;
}

// Lets the user choose a level, then makes the directory entries of that level refer to the
// present data and saves. When the choice is cancelled or is the same level, the save goes ahead
// under the present level name.
static void SaveUnderOtherName(EditorState &st, char *outfile) {
    int e = st.episode, m = st.mission;
    SelectLevel(&e, &m);
    if (e > 0 && m > 0 && (e != st.episode || m != st.mission)) {
        char name[32];
        snprintf(name, sizeof(name), "%s", GameLevelName(e, m).c_str());
        MDirPtr target = FindMasterDir(MasterDir, name);
        // A damaged directory may end before the target's ten lumps: such a level cannot receive the data.
        MDirPtr cur = Level, tgt = target;
        // Walks both chains together over the marker and the ten lumps after it. n reaches 11 only
        // if neither chain ends early, and this is settled before any entry is changed.
        int n = 0;
        for (; n < 11 && cur && tgt; n++, cur = cur->next, tgt = tgt->next) {
        }
        if (!target || n < 11) {
            Beep();
            Notify(-1, -1, "Cannot save under this level name:", "its directory entries are incomplete.");
            FreeMemory(outfile);
            return;
        }
        st.episode = e;
        st.mission = m;
        cur = Level;
        tgt = target;
        // All eleven entries take over the source file, but the first keeps its own directory
        // record, because that holds the target level's name. Level then moves to the target, so
        // that the save writes under the new name.
        for (int i = 0; i < 11; i++, cur = cur->next, tgt = tgt->next) {
            tgt->wadfile = cur->wadfile;
            if (i > 0)
                tgt->dir = cur->dir;
        }
        Level = target;
    }
    SaveTo(outfile);
}

// Keys of the quit and save group; true when the key was one of them.
static Bool SaveAndQuitKeys(EditorState &st) {
    // Q leaves only when the check of the starting positions passes and there is nothing to save
    // or the save worked. Giving no file name, or a failed save, returns to the map with the edits
    // intact.
    if (st.keychar == 'Q') {
        ForgetSelection(&st.Selected);
        if (!CheckStartingPos()) {
            st.RedrawMap = TRUE;
        } else if (!MadeChanges) {
            st.Leave = TRUE;
        } else {
            char *name = GetWadFileName(st.episode, st.mission);
            if (name && SaveTo(name))
                st.Leave = TRUE;
            else
                st.RedrawMap = TRUE;
        }
        return TRUE;
    }
    // Esc works in steps: the first one ends a drag or a selection box, and only without either
    // does it ask to leave. Ending a drag this way skips the merging that D does.
    if ((st.key & 0xFF) == CharEsc) {
        if (st.DragObject)
            st.DragObject = FALSE;
        else if (st.StretchSelBox)
            st.StretchSelBox = FALSE;
        else {
            ForgetSelection(&st.Selected);
            if (!MadeChanges || Confirm(-1, -1, "You have unsaved changes.  Do you really want to quit?", nullptr))
                st.Leave = TRUE;
            else
                st.RedrawMap = TRUE;
        }
        return TRUE;
    }
    if (High(st.key) == KeyF2 || High(st.key) == KeyF3) {
        // F2 and F3 ask for the file in the same way; F3 then also asks for the level name. The
        // redraw follows in every case, since the dialogs have covered the map.
        bool sameName = High(st.key) == KeyF2;
        if (CheckStartingPos()) {
            char *name = GetWadFileName(st.episode, st.mission);
            if (name && sameName)
                SaveTo(name);
            else if (name)
                SaveUnderOtherName(st, name);
        }
        st.RedrawMap = TRUE;
        return TRUE;
    }
    return FALSE;
}

static void MiscCommand(EditorState &st, int x0, int y0);
static void StandardObjectCommand(EditorState &st, int x0, int y0);

// The pull-down menus and the other Alt commands; leaves in key the command to carry out, or 0.
static void AltCommand(EditorState &st) {
    // key is set to 0 first, so a case that does its work here leaves nothing for DispatchKey. A
    // menu puts the key of the chosen entry in its place, and the loop carries it out as if it had
    // been typed.
    int key = st.key;
    st.key = 0;
    switch (High(key)) {
    case KeyAltV: {
        // On a Thing, the chooser starts at the first picture of the sprite the game names for its type.
        char sprite[9] = "";
        if (st.EditMode == ObjThing && st.CurObject >= 0 && st.CurObject < NumThings) {
            ObjectsNeeded(ObjThing, 0);
            const char *prefix = GetThingSprite(Things[st.CurObject].type);
            // A type without a sprite name gives a null m, so the loop does not run and the
            // chooser starts at its first sprite. Otherwise the search starts after the marker and
            // ends at S_END or at the end of the directory.
            MDirPtr m = prefix ? FindMasterDir(MasterDir, "S_START") : nullptr;
            for (m = m ? m->next : nullptr; m && strncmp(m->dir.name, "S_END", 8) != 0; m = m->next)
                if (strncmp(m->dir.name, prefix, strlen(prefix)) == 0 &&
                    (sprite[0] == '\0' || strncmp(m->dir.name, sprite, 8) < 0)) {
                    // Keeps the lowest matching name, whatever the order in the WAD: of IMPXB1 and
                    // IMPXA1 it keeps IMPXA1.
                    memcpy(sprite, m->dir.name, 8);
                    sprite[8] = '\0';
                }
        }
        ChooseSprite(-1, -1, "What does THAT look like?", sprite[0] ? sprite : nullptr);
        break;
    }
    case KeyAltF:
        // An entry with the key -1, such as Print, has no function yet; the loop answers it with
        // NotImplemented.
        st.key = PullDownMenu(18, 19, "Save         F2", KeyF2, 'S', 1,
                              CurrentGame().mapnames ? "Save As MAPxx F3" : "Save As ExMx F3", KeyF3, 'A', 6,
                              "Print          ", -1, 'P', -1, "Quit          Q", 'Q', 'Q', 1, "Test level   ^T",
                              KeyCtrlT, 'T', 1, (const char *)nullptr);
        break;
    case KeyAltE: {
        // After the written entries: undo and redo, named after their step, grey when there is none.
        char undo[64], redo[64];
        const char *un = UndoName(), *rn = RedoName();
        // The name is padded to 20 characters, so short ones line their shortcuts up, and cut at
        // 36, so the entry fits the buffer. The temporary string lives until snprintf returns,
        // which keeps its c_str valid for the call.
        snprintf(undo, sizeof undo, "%-20.36s ^Z", un ? (std::string("Undo ") + un).c_str() : "Undo");
        snprintf(redo, sizeof redo, "%-20.36s ^Y", rn ? (std::string("Redo ") + rn).c_str() : "Redo");
        if (st.EditMode == ObjVertex)
            st.key = PullDownMenu(66, 19, "Copy object(s)      O", 'O', 'C', 1, "Add object        Ins", KeyIns, 'A', 1,
                                  "Delete object(s)  Del", KeyDel, 'D', 1, undo, KeyCtrlZ, 'U', un ? 1 : -1, redo,
                                  KeyCtrlY, 'R', rn ? 1 : -1, (const char *)nullptr);
        else
            st.key = PullDownMenu(66, 19, "Copy object(s)      O", 'O', 'C', 1, "Add object        Ins", KeyIns, 'A', 1,
                                  "Delete object(s)  Del", KeyDel, 'D', 1, "Preferences        F5", KeyF5, 'P', 1, undo,
                                  KeyCtrlZ, 'U', un ? 1 : -1, redo, KeyCtrlY, 'R', rn ? 1 : -1, (const char *)nullptr);
        break;
    }
    case KeyAltS:
        st.key = PullDownMenu(114, 19, "Find/Change       F4", KeyF4, 'F', 1, "Repeat last find    ", KeyShiftF4, 'R',
                              1, "Next object        N", 'N', 'N', 1, "Prev object        P", 'P', 'P', 1,
                              "Jump to object...  J", 'J', 'J', 1, (const char *)nullptr);
        break;
    case KeyAltM: {
        char t[7][32] = {"  Things              T", "  Linedefs+Sidedefs   L", "  Vertexes            V",
                         "  Sectors             S", "  Next mode         Tab", "  Last mode   Shift+Tab",
                         "  3D Preview          3"};
        // Chooses the entry of the present mode; character 251 of the PC character set is its
        // check mark and replaces the first of the two blanks left for it.
        int mark = st.EditMode == ObjThing ? 0 : st.EditMode == ObjLineDef ? 1 : st.EditMode == ObjVertex ? 2 : 3;
        t[mark][0] = (char)251;
        st.key = PullDownMenu(178, 19, t[0], 'T', 'T', 3, t[1], 'L', 'L', 3, t[2], 'V', 'V', 3, t[3], 'S', 'S', 3, t[4],
                              KeyTab, 'N', 3, t[5], KeyShiftTab, 'L', 3, t[6], '3', '3', -1, (const char *)nullptr);
        break;
    }
    case KeyAltI: MiscCommand(st, 234, 19); break;
    case KeyAltO:
        // From the menu bar the pointer would place the object under the menu.
        if (PointerY < 20) {
            PointerX = ScrCenterX;
            PointerY = ScrCenterY;
        }
        StandardObjectCommand(st, 282, 19);
        break;
    case KeyAltC: {
        // The level check may delete objects while repairing, so the count from before it tells
        // whether the marks still hold.
        int oldcount = ObjectCount(st.EditMode);
        CheckLevel(354, 19);
        ForgetStaleObjects(st, oldcount);
        break;
    }
    case KeyAltH: {
        char info[32];
        snprintf(info, sizeof(info), "  Info bar           I");
        if (InfoShown)
            info[0] = (char)251;
        st.key = PullDownMenu(ScrMaxX, 19, "  Keyboard & mouse  F1", KeyF1, 'K', 3, info, 'I', 'I', 3,
                              "  About VOR...        ", -1, 'A', -1, (const char *)nullptr);
        break;
    }
    // The beep is given here because key is 0 by now, and DispatchKey stays silent for 0.
    default: Beep(); break;
    }
    st.RedrawMap = TRUE;
}

// Keeps the map point under the pointer in place. With the pointer 80 pixels right of the centre,
// going from 1/8 to 1/4 adds 640 to OrigX and takes off 320: the point was at OrigX + 640 before
// and is at the new OrigX + 320 now, the same place. Screen y runs downwards, hence the turned
// sign.
static void ZoomCommand(EditorState &st, float newscale) {
    OrigX += (int)((PointerX - ScrCenterX) / Scale);
    OrigY += (int)((ScrCenterY - PointerY) / Scale);
    Scale = newscale;
    OrigX -= (int)((PointerX - ScrCenterX) / Scale);
    OrigY -= (int)((ScrCenterY - PointerY) / Scale);
    st.RedrawMap = TRUE;
}

// Replaces the list by the objects of the new type that belong to it. A pair of types without a
// branch here, such as Things to Vertices, leaves an empty list.
void ConvertSelection(int from, int to, SelPtr *list) {
    // Marks stand in for the lists in the loops over all LineDefs.
    SelPtr newsel = nullptr;
    // Takes every LineDef with a listed Sector on at least one side. The tables are asked for
    // again after each SelectObject, before the loop goes on reading them.
    if (from == ObjSector && to == ObjLineDef) {
        SelectionMarks listed(*list, NumSectors);
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        for (int n = 0; n < NumLineDefs; n++) {
            int s1 = LineDefs[n].sidedef1, s2 = LineDefs[n].sidedef2;
            if ((s1 >= 0 && listed[SideDefs[s1].sector]) || (s2 >= 0 && listed[SideDefs[s2].sector])) {
                SelectObject(&newsel, n);
                ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            }
        }
    } else if (from == ObjLineDef && to == ObjVertex) {
        // Neighbouring LineDefs share a Vertex; the marks keep it from being listed twice. The old
        // list is used up on the way, and both ends are copied out before SelectObject is called.
        SelectionMarks taken(nullptr, NumVertexes);
        while (*list) {
            int n = (*list)->objnum;
            UnSelectObject(list, n);
            ObjectsNeeded(ObjLineDef, 0);
            int start = LineDefs[n].start, end = LineDefs[n].end;
            for (int v : {start, end})
                if (!taken[v]) {
                    taken.Set(v);
                    SelectObject(&newsel, v);
                }
        }
    } else if (from == ObjLineDef && to == ObjSector) {
        // Every Sector, less those on a side of a LineDef not listed; the list runs from the highest down.
        SelectionMarks listed(*list, NumLineDefs);
        // A Sector stays when no unlisted LineDef touches it. With all four walls of a room listed
        // the room is selected; with three of them the fourth clears it.
        SelectionMarks keep(nullptr, NumSectors);
        for (int s = 0; s < NumSectors; s++)
            keep.Set(s);
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        for (int n = 0; n < NumLineDefs; n++) {
            if (listed[n])
                continue;
            for (int sd : {LineDefs[n].sidedef1, LineDefs[n].sidedef2})
                if (sd >= 0)
                    keep.Clear(SideDefs[sd].sector);
        }
        for (int s = 0; s < NumSectors; s++)
            if (keep[s])
                SelectObject(&newsel, s);
    } else if (from == ObjVertex && to == ObjLineDef) {
        // A LineDef needs both ends listed, so lines that merely lead away from the selected
        // Vertices are left out.
        SelectionMarks listed(*list, NumVertexes);
        ObjectsNeeded(ObjLineDef, 0);
        for (int n = 0; n < NumLineDefs; n++)
            if (listed[LineDefs[n].start] && listed[LineDefs[n].end]) {
                SelectObject(&newsel, n);
                ObjectsNeeded(ObjLineDef, 0);
            }
    }
    ForgetSelection(list);
    *list = newsel;
}

// Tab and Shift-Tab go round the four modes in opposite directions and carry the selection along.
// The letter keys go straight to a mode and drop it.
static void ChangeMode(EditorState &st) {
    int prev = st.EditMode;
    int kc = st.keychar;
    if ((st.key & 0xFF) == 9)
        st.EditMode = prev == ObjThing     ? ObjVertex
                      : prev == ObjVertex  ? ObjLineDef
                      : prev == ObjLineDef ? ObjSector
                                           : ObjThing;
    else if (st.key == KeyShiftTab)
        st.EditMode = prev == ObjThing     ? ObjSector
                      : prev == ObjSector  ? ObjLineDef
                      : prev == ObjLineDef ? ObjVertex
                                           : ObjThing;
    else {
        st.EditMode = kc == 'T' ? ObjThing : kc == 'V' ? ObjVertex : kc == 'L' ? ObjLineDef : ObjSector;
        ForgetSelection(&st.Selected);
    }
    // The numbers in the list still mean objects of the previous mode, so they must be converted
    // before anything uses them with the new one.
    if (st.Selected)
        ConvertSelection(prev, st.EditMode, &st.Selected);
    // The object under the pointer, or none: a default object elsewhere on the map would be deleted by a
    // Del the user meant for empty space.
    st.CurObject = Select0 ? GetCurObject(st.EditMode, ScreenToMapX(PointerX - 4), ScreenToMapY(PointerY - 4),
                                          ScreenToMapX(PointerX + 4), ScreenToMapY(PointerY + 4))
                           : -1;
    // The old number belongs to another type of object and means nothing in the new mode.
    st.OldObject = -1;
    StopModes(st);
    st.RedrawMap = TRUE;
}

// Moves the entries of old into list, leaving out those already there, and leaves old empty. The
// marks are sized by the highest number in both lists: for 3, 8 and 8, 12 that is 13 marks, and
// only 12 is added.
void AddToSelection(SelPtr *list, SelPtr *old) {
    int top = -1;
    for (SelPtr cur = *list; cur; cur = cur->next)
        top = std::max(top, (int)cur->objnum);
    for (SelPtr cur = *old; cur; cur = cur->next)
        top = std::max(top, (int)cur->objnum);
    SelectionMarks listed(*list, top + 1);
    while (*old) {
        int n = (*old)->objnum;
        UnSelectObject(old, n);
        if (!listed[n]) {
            listed.Set(n);
            SelectObject(list, n);
        }
    }
}

static void FinishSelectionBox(EditorState &st) {
    st.StretchSelBox = FALSE;
    st.RedrawMap = TRUE;
    SelPtr old = nullptr;
    // The old marks are set aside, because the result of the box is about to be stored in
    // st.Selected. AddToSelection then joins the two and releases the old list.
    if (AdditiveSelBox) {
        old = st.Selected;
        st.Selected = nullptr;
    } else
        ForgetSelection(&st.Selected);
    int x, y;
    MapPointUnderPointer(&x, &y);
    st.Selected = SelectObjectsInBox(st.EditMode, st.SelBoxX, st.SelBoxY, x, y);
    AddToSelection(&st.Selected, &old);
    if (st.Selected) {
        st.CurObject = st.Selected->objnum;
        PlaySound(440, 10);
    } else
        st.CurObject = -1;
}

// The calls with a null list move nothing; they give the point from which the following moves are
// measured. For a Thing or Vertex that is its own position, without snapping; for other types it
// is the pointer's position on the grid.
static void StartDrag(EditorState &st) {
    StopModes(st);
    st.DragObject = TRUE;
    if (st.EditMode == ObjThing && st.CurObject >= 0) {
        ObjectsNeeded(ObjThing, 0);
        MoveObjectsToCoords(st.EditMode, nullptr, Things[st.CurObject].xpos, Things[st.CurObject].ypos, 0);
    } else if (st.EditMode == ObjVertex && st.CurObject >= 0) {
        ObjectsNeeded(ObjVertex, 0);
        MoveObjectsToCoords(st.EditMode, nullptr, Vertexes[st.CurObject].x, Vertexes[st.CurObject].y, 0);
    } else {
        int x, y;
        MapPointUnderPointer(&x, &y);
        MoveObjectsToCoords(st.EditMode, nullptr, x, y, st.GridScale);
    }
}

// Ends the drag and merges Vertices dropped on others. This can delete objects, so the count is
// taken first and stale numbers are dropped at the end.
static void StopDrag(EditorState &st) {
    StopModes(st);
    int oldcount = ObjectCount(st.EditMode);
    if (st.EditMode == ObjVertex) {
        if (st.Selected) {
            if (AutoMergeVertices(&st.Selected))
                st.RedrawMap = TRUE;
        } else if (st.CurObject >= 0) {
            // With nothing marked the current Vertex is selected for the merge alone and released
            // afterwards.
            SelectObject(&st.Selected, st.CurObject);
            if (AutoMergeVertices(&st.Selected))
                st.RedrawMap = TRUE;
            ForgetSelection(&st.Selected);
        }
    } else if (st.EditMode == ObjLineDef) {
        // Moving LineDefs moves their ends, so the Vertices at the ends are what may need merging.
        // They go into a list of their own, each once, and st.Selected keeps its LineDefs.
        SelPtr verts = nullptr;
        SelectionMarks taken(nullptr, NumVertexes);
        auto add = [&verts, &taken](int ld) {
            ObjectsNeeded(ObjLineDef, 0);
            int start = LineDefs[ld].start, end = LineDefs[ld].end;
            for (int v : {start, end})
                if (!taken[v]) {
                    taken.Set(v);
                    SelectObject(&verts, v);
                }
        };
        if (st.Selected)
            for (SelPtr cur = st.Selected; cur; cur = cur->next)
                add(cur->objnum);
        else if (st.CurObject >= 0)
            add(st.CurObject);
        if (verts && AutoMergeVertices(&verts))
            st.RedrawMap = TRUE;
        ForgetSelection(&verts);
    }
    ForgetStaleObjects(st, oldcount);
}

static void DragPass(EditorState &st) {
    // A current object outside the selection is dragged alone and the marks are dropped. One
    // inside it is moved to the head by taking it out and adding it again, so the object that gave
    // StartDrag its reference point comes first.
    if (!IsSelected(st.Selected, st.CurObject))
        ForgetSelection(&st.Selected);
    else if (st.Selected->objnum != st.CurObject) {
        UnSelectObject(&st.Selected, st.CurObject);
        SelectObject(&st.Selected, st.CurObject);
    }
    Bool forthispass = FALSE;
    // An unmarked object is selected just for this pass, so that the move has a list to work on.
    if (!st.Selected && st.CurObject >= 0) {
        SelectObject(&st.Selected, st.CurObject);
        forthispass = TRUE;
    }
    if (st.Selected) {
        int x, y;
        MapPointUnderPointer(&x, &y);
        if (MoveObjectsToCoords(st.EditMode, st.Selected, x, y, st.GridScale))
            st.RedrawMap = TRUE;
        if (forthispass)
            ForgetSelection(&st.Selected);
    } else {
        // There is nothing to drag, so the mode ends; otherwise the beep would come again on every
        // pass.
        Beep();
        st.DragObject = FALSE;
    }
}

// Drawn twice in exclusive-or mode: the first round shows the box for 50 milliseconds, the second
// removes it. The map below is unchanged afterwards and needs no redraw.
static void RubberBandPass(const EditorState &st) {
    int x, y;
    MapPointUnderPointer(&x, &y);
    SetColor(3);
    PlatSetWriteMode(PLAT_XOR_PUT);
    for (int twice = 0; twice < 2; twice++) {
        HideMouse();
        DrawMapLine(st.SelBoxX, st.SelBoxY, st.SelBoxX, y);
        DrawMapLine(st.SelBoxX, y, x, y);
        DrawMapLine(x, y, x, st.SelBoxY);
        DrawMapLine(x, st.SelBoxY, st.SelBoxX, st.SelBoxY);
        ShowMouse();
        if (twice == 0) {
            PlatPresent();
            PlatDelay(50);
        }
    }
    // Other drawing expects copy mode, so it must be set again before returning.
    PlatSetWriteMode(PLAT_COPY_PUT);
}

// ---- Ins, Del and "O"
// --------------------------------------------------------------------------------------------

static int FindLineDefBetween(int a, int b) {
    // Direction does not matter: a LineDef from b to a counts as well. The first match in number
    // order is returned, or -1.
    ObjectsNeeded(ObjLineDef, 0);
    for (int n = 0; n < NumLineDefs; n++)
        if ((LineDefs[n].start == a && LineDefs[n].end == b) || (LineDefs[n].start == b && LineDefs[n].end == a))
            return n;
    return -1;
}

// The LineDef from vertex `from` to vertex `to` or back, made when there is none.
static int JoinVertices(int from, int to) {
    // A new object goes to the end of its table, so it is NumLineDefs - 1. The caller must have
    // checked that there is room: after a refused insertion that number would be an existing
    // LineDef, and its ends would be overwritten.
    int ld = FindLineDefBetween(from, to);
    if (ld < 0) {
        InsertObject(ObjLineDef, -1, 0, 0);
        ld = NumLineDefs - 1;
        ObjectsNeeded(ObjLineDef, 0);
        LineDefs[ld].start = (int16_t)from;
        LineDefs[ld].end = (int16_t)to;
    }
    return ld;
}

// Joins the marked Vertices in list order. For 5, 7, 9 it makes 7 to 5 and 9 to 7, and with Shift
// held also 5 to 9, so that all lines run the same way round the ring.
static void InsertJoinVertices(EditorState &st) {
    ObjectsNeeded(ObjLineDef, 0);
    std::vector<int> verts;
    for (SelPtr cur = st.Selected; cur; cur = cur->next)
        verts.push_back(cur->objnum);
    // A ring needs three Vertices; with two, the closing line would join the same pair again.
    int firstv = verts.size() >= 3 ? verts[0] : -1;
    Bool ring = firstv >= 0 && ShiftHeld(st);
    // The LineDefs the chain lacks are counted first (a pair listed twice is joined once), so a chain
    // that would pass the limit is refused before its first LineDef.
    std::set<std::pair<int, int>> missing;
    // The pair is stored with the smaller number first, so 5, 7 and 7, 5 count as one missing
    // LineDef.
    auto count = [&missing](int from, int to) {
        if (FindLineDefBetween(from, to) < 0)
            missing.insert(std::minmax(from, to));
    };
    for (size_t i = 0; i + 1 < verts.size(); i++)
        count(verts[i + 1], verts[i]);
    if (ring)
        count(firstv, verts.back());
    ObjectsToAdd need;
    need.linedefs = (int)missing.size();
    if (!RoomForObjects(need))
        return;
    // The mode changes only after the check for room, so a refusal leaves mode and selection as
    // they were.
    st.EditMode = ObjLineDef;
    std::vector<int> lines;
    for (size_t i = 0; i + 1 < verts.size(); i++) {
        int ld = JoinVertices(verts[i + 1], verts[i]);
        // LineDefs that already existed are collected too, so the new selection is the whole chain
        // and Ins can go on to put a Sector on it.
        lines.push_back(ld);
        st.CurObject = ld;
    }
    if (ring) {
        int ld = JoinVertices(firstv, verts.back());
        lines.push_back(ld);
        st.CurObject = ld;
    }
    SetSelection(&st.Selected, lines);
}

static void InsertSectorOnLineDefs(EditorState &st) {
    ObjectsNeeded(ObjLineDef, 0);
    // All LineDefs are checked before anything is inserted, so an error on the last of them does
    // not leave a half-built Sector.
    for (SelPtr cur = st.Selected; cur; cur = cur->next) {
        if (LineDefs[cur->objnum].sidedef1 >= 0 && LineDefs[cur->objnum].sidedef2 >= 0) {
            char msg[80];
            snprintf(msg, sizeof(msg), "LineDef #%d already has two SideDefs", cur->objnum);
            Beep();
            Notify(-1, -1, "Error: cannot add the new Sector", msg);
            return;
        }
    }
    // The whole command needs one Sector and one SideDef for each marked LineDef.
    ObjectsToAdd need;
    need.sectors = 1;
    for (SelPtr cur = st.Selected; cur; cur = cur->next)
        need.sidedefs++;
    if (!RoomForObjects(need))
        return;
    st.EditMode = ObjSector;
    InsertObject(ObjSector, -1, 0, 0);
    st.CurObject = NumSectors - 1;
    for (SelPtr cur = st.Selected; cur; cur = cur->next) {
        InsertObject(ObjSideDef, -1, 0, 0);
        int sd = NumSideDefs - 1;
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        SideDefs[sd].sector = (int16_t)st.CurObject;
        LineDef &ld = LineDefs[cur->objnum];
        // A LineDef without a first side takes the new SideDef there and needs nothing more.
        if (ld.sidedef1 < 0) {
            ld.sidedef1 = (int16_t)sd;
            continue;
        }
        int s = SideDefs[ld.sidedef1].sector;
        // The other side belongs to a Sector already, so the new one takes its heights, textures
        // and light and matches its neighbour. With several such neighbours the last in the list
        // decides.
        if (s >= 0) {
            ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
            Sector &to = Sectors[st.CurObject];
            const Sector &from = Sectors[s];
            to.floorh = from.floorh;
            to.ceilh = from.ceilh;
            memcpy(to.floort, from.floort, 8);
            memcpy(to.ceilt, from.ceilt, 8);
            to.light = from.light;
        }
        // Looked up again after ObjectsNeeded instead of going on with the earlier reference.
        LineDef &l = LineDefs[cur->objnum];
        l.sidedef2 = (int16_t)sd;
        // In the level format 4 is the flag of a two-sided line. It replaces all the flags, so the
        // one that blocks movement goes too. "-" means no texture and is set on both sides.
        l.flags = 4;
        SetName8(SideDefs[sd].tex3, "-");
        SetName8(SideDefs[l.sidedef1].tex3, "-");
    }
    // The list still holds LineDef numbers while the mode is Sectors now, so it must be replaced.
    ForgetSelection(&st.Selected);
    SelectObject(&st.Selected, st.CurObject);
}

static void InsertAtPointer(EditorState &st) {
    ForgetSelection(&st.Selected);
    int x, y;
    MapPointUnderPointer(&x, &y);
    // With a grid of 64, 95 becomes 64 and 96 becomes 128. With a grid of 0 the position is used
    // as it is.
    if (st.GridScale > 0) {
        x = SnapToGrid(x, st.GridScale);
        y = SnapToGrid(y, st.GridScale);
    }
    // A refusal leaves the current object as it was: the last object is not the new one.
    if (!InsertObject(st.EditMode, st.CurObject, x, y))
        return;
    st.CurObject = GetMaxObjectNum(st.EditMode);
    if (st.EditMode == ObjLineDef && st.CurObject >= 0) {
        ObjectsNeeded(ObjLineDef, 0);
        int v1 = LineDefs[st.CurObject].start, v2 = LineDefs[st.CurObject].end;
        // A new LineDef needs its two ends from the user. Cancelling deletes it again, so none is
        // left without chosen ends.
        if (Input2VertexNumbers(-1, -1, "Choose the two vertices for the new LineDef", &v1, &v2)) {
            ObjectsNeeded(ObjLineDef, 0);
            LineDefs[st.CurObject].start = (int16_t)v1;
            LineDefs[st.CurObject].end = (int16_t)v2;
        } else {
            DeleteObject(ObjLineDef, st.CurObject);
            st.CurObject = -1;
        }
    } else if (st.EditMode == ObjVertex && st.CurObject >= 0) {
        // The count is taken after the insertion. If the new Vertex lands on an old one and is
        // merged, the count falls and the current object is forgotten.
        int oldcount = NumVertexes;
        SelectObject(&st.Selected, st.CurObject);
        if (AutoMergeVertices(&st.Selected))
            st.RedrawMap = TRUE;
        ForgetSelection(&st.Selected);
        ForgetStaleObjects(st, oldcount);
    }
}

// What Ins makes depends on the marks: two or more Vertices are joined by LineDefs, marked
// LineDefs get a Sector, and anything else puts one new object at the pointer.
static void InsertCommand(EditorState &st) {
    int count = 0;
    for (SelPtr cur = st.Selected; cur; cur = cur->next)
        count++;
    if (st.EditMode == ObjVertex && count >= 2)
        InsertJoinVertices(st);
    else if (st.EditMode == ObjLineDef && count > 0)
        InsertSectorOnLineDefs(st);
    else
        InsertAtPointer(st);
    StopModes(st);
    st.RedrawMap = TRUE;
}

// Things are deleted without a question, since nothing else is bound to them, and Expert skips it
// for all types. DispatchKey makes sure that there is a current object before it calls.
static void DeleteCommand(EditorState &st) {
    Bool ok = TRUE;
    if (st.EditMode != ObjThing && !Expert) {
        if (st.Selected)
            ok = Confirm(-1, -1, "Do you really want to delete these objects?",
                         "This will also delete the objects bound to them.");
        else
            ok = Confirm(-1, -1, "Do you really want to delete this object?",
                         "This will also delete the objects bound to it.");
    }
    if (ok) {
        if (st.Selected)
            DeleteObjects(st.EditMode, &st.Selected);
        else
            DeleteObject(st.EditMode, st.CurObject);
        // After a deletion the old number may belong to another object, and a second Del must not
        // hit that one.
        st.CurObject = -1;
    }
    StopModes(st);
    st.RedrawMap = TRUE;
}

// The copies become the selection and are dragged at once, until D or the mouse ends the drag. The
// loop commits no step during a drag, so copying and placing are undone together.
static void CopyCommand(EditorState &st) {
    Bool picked = !st.Selected;
    if (picked)
        SelectObject(&st.Selected, st.CurObject);
    // Refused copies leave the selection naming the originals, which must not be dragged.
    if (!CopyObjects(st.EditMode, st.Selected)) {
        if (picked)
            ForgetSelection(&st.Selected);
        StopModes(st);
        st.RedrawMap = TRUE;
        return;
    }
    st.DragObject = TRUE;
    st.CurObject = st.Selected->objnum;
    // As in StartDrag, the reference is the object's own position for Things and Vertices, and the
    // pointer for the rest.
    if (st.EditMode == ObjThing) {
        ObjectsNeeded(ObjThing, 0);
        MoveObjectsToCoords(st.EditMode, nullptr, Things[st.CurObject].xpos, Things[st.CurObject].ypos, 0);
    } else if (st.EditMode == ObjVertex) {
        ObjectsNeeded(ObjVertex, 0);
        MoveObjectsToCoords(st.EditMode, nullptr, Vertexes[st.CurObject].x, Vertexes[st.CurObject].y, 0);
    } else {
        int x, y;
        MapPointUnderPointer(&x, &y);
        MoveObjectsToCoords(st.EditMode, nullptr, x, y, st.GridScale);
    }
    st.RedrawMap = TRUE;
    st.StretchSelBox = FALSE;
}

// F9 and Alt-O: a standard object at the pointer; new LineDefs become the selection in LineDefs mode.
static void StandardObjectCommand(EditorState &st, int x0, int y0) {
    // The return value serves as the number of LineDefs before the insertion, so the new ones are
    // those from oldnum to the end. When none were added, selection and mode stay.
    int oldnum = InsertStandardObject(x0, y0, ScreenToMapX(PointerX), ScreenToMapY(PointerY), st.EditMode, st.Selected);
    if (NumLineDefs > oldnum) {
        ForgetSelection(&st.Selected);
        st.EditMode = ObjLineDef;
        for (int n = oldnum; n < NumLineDefs; n++)
            SelectObject(&st.Selected, n);
        st.CurObject = NumLineDefs - 1;
        st.OldObject = -1;
        StopModes(st);
    }
    st.RedrawMap = TRUE;
}

// F8 and Alt-I.
static void MiscCommand(EditorState &st, int x0, int y0) {
    // An unmarked current object is selected for the call only. When objects were deleted the
    // whole list goes; otherwise just that temporary mark is removed, which has to happen before
    // CurObject is cleared.
    Bool forthecall = FALSE;
    if (!st.Selected && st.CurObject >= 0) {
        SelectObject(&st.Selected, st.CurObject);
        forthecall = TRUE;
    }
    int oldcount = ObjectCount(st.EditMode);
    MiscOperations(x0, y0, st.EditMode, &st.Selected);
    if (ObjectCount(st.EditMode) < oldcount)
        ForgetSelection(&st.Selected);
    else if (forthecall && IsSelected(st.Selected, st.CurObject))
        UnSelectObject(&st.Selected, st.CurObject);
    st.CurObject = -1;
    st.RedrawMap = TRUE;
    StopModes(st);
}

// Names the step that the key about to be carried out may make. A key that ends a drag keeps the drag's name.
static void NameStep(const EditorState &st) {
    // The loop calls this before AltCommand, which carries out some commands itself, and again
    // after it, when a menu may have put another key in place. During a drag the name is kept, so
    // a copy placed with D stays "copy of".
    if (st.DragObject || st.key == 0)
        return;
    int n = 0;
    for (SelPtr cur = st.Selected; cur; cur = cur->next)
        n++;
    // With nothing marked a command works on the current object, so the count is at least 1.
    int count = n > 0 ? n : 1;
    int key = st.key, hb = High(key), low = key & 0xFF;
    int kc = low >= 32 && low <= 126 ? toupper(low) : 0;
    // For a single insertion the counted text has its first two characters taken off, so "1 Thing"
    // gives "insertion of a Thing".
    std::string name;
    if (kc == 'D')
        name = "drag of " + CountedObjects(st.EditMode, count);
    else if (kc == 'O')
        name = "copy of " + CountedObjects(st.EditMode, count);
    else if (hb == KeyDel)
        name = "deletion of " + CountedObjects(st.EditMode, count);
    else if (low == 13)
        name = "edit of " + CountedObjects(st.EditMode, count);
    else if (hb == KeyIns && st.EditMode == ObjVertex && n >= 2)
        name = "LineDefs between " + CountedObjects(ObjVertex, n);
    else if (hb == KeyIns && st.EditMode == ObjLineDef && n > 0)
        name = "Sector on " + CountedObjects(ObjLineDef, n);
    else if (hb == KeyIns)
        name = "insertion of a " + CountedObjects(st.EditMode, 1).substr(2);
    else if (hb == KeyF8 || hb == KeyAltI)
        name = "operation on " + CountedObjects(st.EditMode, count);
    else if (hb == KeyF9 || hb == KeyAltO)
        name = "standard object";
    else if (hb == KeyF10 || hb == KeyAltC)
        name = "level check repair";
    else
        name = "change";
    UndoSetStepName(name.c_str());
}

// Ctrl-Z, and Ctrl-Y or Ctrl-Shift-Z. A drag in progress ends (with its merging) and is what goes first.
static void UndoCommand(EditorState &st, Bool redo) {
    // The drag is committed as a step of its own before the name is asked for, so that it is the
    // step undone.
    if (st.DragObject) {
        StopDrag(st);
        UndoCommit();
    }
    StopModes(st);
    const char *name = redo ? RedoName() : UndoName();
    st.RedrawMap = TRUE;
    if (!name) {
        Beep();
        SetStatus("%s", redo ? "Nothing to redo" : "Nothing to undo");
        return;
    }
    // A copy, because the undo or redo changes the recorded steps and the pointer may not outlast
    // it.
    std::string what = name;
    if (redo)
        Redo();
    else
        Undo();
    SetStatus("%s: %s", redo ? "Redone" : "Undone", what.c_str());
    // The objects an undo takes away may still be named by the selection or the current object.
    int max = GetMaxObjectNum(st.EditMode);
    for (SelPtr cur = st.Selected; cur; cur = cur->next)
        if (cur->objnum > max) {
            // The list is gone after this, so the loop must end without looking at cur again.
            ForgetSelection(&st.Selected);
            break;
        }
    if (st.CurObject > max)
        st.CurObject = -1;
    st.OldObject = -1;
}

// F4 and Search, Find/Change.
static void FindCommand(EditorState &st) {
    StopModes(st);
    char message[64] = "";
    // Find/Change can also delete. A lower highest number afterwards means that marks may be
    // stale, and they are dropped.
    int max = GetMaxObjectNum(st.EditMode);
    FindChange(st.EditMode, &st.Selected, &st.CurObject, message, sizeof message);
    if (GetMaxObjectNum(st.EditMode) < max)
        ForgetSelection(&st.Selected);
    if (message[0])
        SetStatus("%s", message);
    st.OldObject = -1;
    st.RedrawMap = TRUE;
}

// Search, Repeat last find: the next match after the current object.
static void RepeatFindCommand(EditorState &st) {
    StopModes(st);
    char message[64] = "";
    if (!RepeatLastFind(st.EditMode, &st.CurObject, message, sizeof message))
        Beep();
    if (message[0])
        SetStatus("%s", message);
    st.OldObject = -1;
    st.RedrawMap = TRUE;
}

// Carries out the command of key; the first matching row of the key table wins.
static void DispatchKey(EditorState &st) {
    // Some rows carry a limit next to the key. When the limit fails, as for "+" at scale 4 or a
    // cursor key at the edge of the screen, the key falls through to the beep at the end.
    int key = st.key, kc = st.keychar, hb = High(key);
    Bool shift = ShiftHeld(st);
    if (SaveAndQuitKeys(st))
        return;
    if (hb == KeyF1) {
        DisplayHelp(st.EditMode, st.GridScale);
        st.RedrawMap = TRUE;
    } else if (hb == KeyF5) {
        Preferences(-1, -1);
        st.RedrawMap = TRUE;
    } else if (hb == KeyF8) {
        MiscCommand(st, -1, -1);
    } else if (hb == KeyF9) {
        StandardObjectCommand(st, -1, -1);
    } else if (hb == KeyF10) {
        int oldcount = ObjectCount(st.EditMode);
        CheckLevel(-1, -1);
        ForgetStaleObjects(st, oldcount);
        st.RedrawMap = TRUE;
    } else if (kc == 'I') {
        InfoShown = !InfoShown;
        st.RedrawMap = TRUE;
    } else if ((kc == '+' || kc == '=') && Scale < 4.0f) {
        // "+" goes from 1/8 to 1/7 and from 1 to 2; "-" goes the same way back, from 1/7 to 1/8
        // and from 2 to 1.
        ZoomCommand(st, Scale < 1.0f ? 1.0f / (1.0f / Scale - 1.0f) : Scale * 2.0f);
    } else if ((kc == '-' || kc == '_') && Scale > 0.05) {
        ZoomCommand(st, Scale < 1.0f ? 1.0f / (1.0f / Scale + 1.0f) : Scale / 2.0f);
    } else if (kc >= '0' && kc <= '9') {
        // The digit is the denominator: 1 gives 1/1, 8 gives 1/8 and 0 stands for 1/10.
        ZoomCommand(st, kc == '0' ? 0.1f : 1.0f / (float)(kc - '0'));
    } else if (hb == KeyUp && PointerY - MoveSpeed >= 0) {
        // With a mouse the device is moved and the next pass reads the new place; changing
        // PointerY alone would be overwritten there. The other three cursor keys work alike.
        if (UseMouse)
            SetMouseCoords(PointerX, PointerY - MoveSpeed);
        else
            PointerY -= MoveSpeed;
    } else if (hb == KeyDown && PointerY + MoveSpeed <= ScrMaxY) {
        if (UseMouse)
            SetMouseCoords(PointerX, PointerY + MoveSpeed);
        else
            PointerY += MoveSpeed;
    } else if (hb == KeyLeft && PointerX - MoveSpeed >= 0) {
        if (UseMouse)
            SetMouseCoords(PointerX - MoveSpeed, PointerY);
        else
            PointerX -= MoveSpeed;
    } else if (hb == KeyRight && PointerX + MoveSpeed <= ScrMaxX) {
        if (UseMouse)
            SetMouseCoords(PointerX + MoveSpeed, PointerY);
        else
            PointerX += MoveSpeed;
    } else if (hb == KeyPgUp && OrigY < MapMaxY) {
        // Moves the view by half a screen, measured in map units, as long as its centre is inside
        // the map's limits.
        OrigY += (int)(ScrCenterY / Scale);
        st.RedrawMap = TRUE;
    } else if (hb == KeyPgDn && OrigY > MapMinY) {
        OrigY -= (int)(ScrCenterY / Scale);
        st.RedrawMap = TRUE;
    } else if (hb == KeyHome && OrigX > MapMinX) {
        OrigX -= (int)(ScrCenterX / Scale);
        st.RedrawMap = TRUE;
    } else if (hb == KeyEnd && OrigX < MapMaxX) {
        OrigX += (int)(ScrCenterX / Scale);
        st.RedrawMap = TRUE;
    } else if (kc == ' ') {
        // The keyboard's repeats of a Space bar held for panning change nothing.
        if (!st.Panned) {
            // If the bar is still down this may be the start of a pan, so the present step is
            // noted for WheelAndPan to give back.
            if (PlatSpaceHeld()) {
                st.PanSpeed = MoveSpeed;
                st.SpaceToggled = TRUE;
            }
            MoveSpeed = MoveSpeed == 1 ? 20 : 1;
        }
    } else if ((key & 0xFF) == 9 || key == KeyShiftTab || kc == 'T' || kc == 'V' || kc == 'L' || kc == 'S') {
        ChangeMode(st);
    } else if (kc == 'G') {
        // G halves the grid from 256 to 8, then turns it off and starts again at 256. With Shift
        // it goes the other way, from 8 up to 256 and off.
        if (shift)
            st.GridScale = st.GridScale == 0 ? 8 : st.GridScale < 256 ? st.GridScale * 2 : 0;
        else
            st.GridScale = st.GridScale == 0 ? 256 : st.GridScale > 8 ? st.GridScale / 2 : 0;
        st.RedrawMap = TRUE;
    } else if (kc == 'H') {
        // Shift-H sets the grid to 0 and so ends the snapping too. H alone hides the lines, while
        // objects still snap.
        if (shift)
            st.GridScale = 0;
        else
            st.GridShown = !st.GridShown;
        st.RedrawMap = TRUE;
    } else if (kc == 'R') {
        st.ShowRulers = !st.ShowRulers;
    } else if (kc == 'D') {
        if (st.DragObject)
            StopDrag(st);
        else
            StartDrag(st);
    } else if (kc == 'N' || kc == '>') {
        // N goes from the last object back to 0 and P from 0 to the last. With no objects the
        // highest number is -1, and so is the result.
        int max = GetMaxObjectNum(st.EditMode);
        st.CurObject = st.CurObject < max ? st.CurObject + 1 : (max >= 0 ? 0 : -1);
        st.RedrawMap = TRUE;
    } else if (kc == 'P' || kc == '<') {
        st.CurObject = st.CurObject > 0 ? st.CurObject - 1 : GetMaxObjectNum(st.EditMode);
        st.RedrawMap = TRUE;
    } else if (kc == 'J' || kc == '#') {
        int n = InputObjectNumber(-1, -1, st.EditMode, st.CurObject);
        if (n >= 0) {
            st.CurObject = n;
            st.OldObject = n;
            GoToObject(st.EditMode, n);
        }
        st.RedrawMap = TRUE;
    } else if (kc == 'M') {
        // M finishes a box that is being drawn, starts one with Shift, and otherwise marks or
        // unmarks the current object. The mouse uses the same key: pressing with Shift starts the
        // box and letting go finishes it.
        if (st.StretchSelBox)
            FinishSelectionBox(st);
        else if (shift) {
            MapPointUnderPointer(&st.SelBoxX, &st.SelBoxY);
            st.StretchSelBox = TRUE;
            st.DragObject = FALSE;
        } else if (st.CurObject >= 0) {
            if (IsSelected(st.Selected, st.CurObject))
                UnSelectObject(&st.Selected, st.CurObject);
            else
                SelectObject(&st.Selected, st.CurObject);
            // Highlighting once more switches the mark's colour on or off on the screen, so no
            // redraw is needed.
            HideMouse();
            HighlightObject(st.EditMode, st.CurObject, 2);
            ShowMouse();
            if (st.Selected)
                PlaySound(440, 10);
            st.DragObject = FALSE;
        } else
            Beep();
    } else if (kc == 'C') {
        ForgetSelection(&st.Selected);
        st.RedrawMap = TRUE;
        StopModes(st);
    } else if (kc == 'O' && st.CurObject >= 0) {
        CopyCommand(st);
    } else if ((key & 0xFF) == 13 && st.CurObject >= 0) {
        // As in MiscCommand, an unmarked object is selected for the dialog and released after it.
        Bool forthecall = FALSE;
        if (!st.Selected) {
            SelectObject(&st.Selected, st.CurObject);
            forthecall = TRUE;
        }
        EditObjectsInfo(0, 30, st.EditMode, st.Selected);
        if (forthecall && IsSelected(st.Selected, st.CurObject))
            UnSelectObject(&st.Selected, st.CurObject);
        st.RedrawMap = TRUE;
        StopModes(st);
    } else if (hb == KeyDel && st.CurObject >= 0) {
        DeleteCommand(st);
    } else if (hb == KeyIns) {
        InsertCommand(st);
    } else if (key == KeyCtrlZ && !shift) {
        UndoCommand(st, FALSE);
    } else if (key == KeyCtrlY || key == KeyCtrlZ) {
        // The row above has taken Ctrl-Z without Shift, so Ctrl-Z here means that Shift is held:
        // redo.
        UndoCommand(st, TRUE);
    } else if (key == KeyCtrlT) {
        StopModes(st);
        TestPlayLevel();
        st.RedrawMap = TRUE;
    } else if (key == KeyF4) {
        FindCommand(st);
    } else if (key == KeyShiftF4) {
        RepeatFindCommand(st);
    } else if (key != 0) {
        // key is 0 when AltCommand has already done the work, and that is no reason to beep.
        Beep();
    }
}

// The mouse part of a pass: the position, and a button change or a menu bar click turned into a key.
static void MousePass(EditorState &st) {
    GetMouseCoords(&PointerX, &PointerY, &st.buttons);
    // Above y 17 lies the menu bar, which DrawMenuBar draws down to 16. A click there is turned
    // into the Alt key of the menu, so mouse and keyboard share the code in AltCommand.
    if (st.buttons == 1 && PointerY < 17) {
        st.altkey = AltBit;
        int x = PointerX;
        if (x < 12 || (x >= 406 && x <= ScrMaxX - 44))
            Beep();
        else if (x <= 59)
            st.key = KeyAltF;
        else if (x <= 107)
            st.key = KeyAltE;
        else if (x <= 171)
            st.key = KeyAltS;
        else if (x <= 227)
            st.key = KeyAltM;
        else if (x <= 275)
            st.key = KeyAltI;
        else if (x <= 347)
            st.key = KeyAltO;
        else if (x <= 405)
            st.key = KeyAltC;
        else
            st.key = KeyAltH;
    } else if (st.buttons != st.oldbuttons) {
        st.altkey = PlatShiftState();
        switch (st.buttons) {
        // The buttons are bits: 1 left, 2 right, 4 middle. Left and right together (3) count as
        // the middle one.
        case 1: st.key = SwapButtons ? (int)KeyEnter : (int)'M'; break;
        case 2:
            // Pressing the right button starts the drag and letting go sends the same D, which
            // then ends it. During a drag started from the keyboard a press does nothing, and the
            // release ends it.
            if (!st.DragObject)
                st.key = 'D';
            break;
        case 3:
        case 4: st.key = SwapButtons ? (int)'M' : (int)KeyEnter; break;
        default:
            if (st.StretchSelBox)
                st.key = 'M';
            if (st.DragObject)
                st.key = 'D';
            break;
        }
    }
    st.oldbuttons = st.buttons;
}

// The mouse wheel zooms around the pointer as "+" and "-" do, silently stopping at the same limits. While
// the Space bar is held the map follows the pointer (the map point under it stays there); a Space press that
// panned gives back the step it toggled when it is let go, so that only a plain press toggles it.
static void WheelAndPan(EditorState &st) {
    if (PlatSpaceHeld()) {
        if (!st.Panning) {
            st.Panning = TRUE;
            st.Panned = FALSE;
        } else if (PointerX != st.PanX || PointerY != st.PanY) {
            // The shift is measured from the reference point, not from the last pass. At scale 4 a
            // move of one pixel is a quarter of a map unit and is cut to 0; the reference stays,
            // so the fourth pixel moves the view by one unit.
            int ox = st.PanOrigX - (int)((PointerX - st.PanX) / Scale);
            int oy = st.PanOrigY + (int)((PointerY - st.PanY) / Scale);
            if (ox != OrigX || oy != OrigY) {
                OrigX = ox;
                OrigY = oy;
                st.RedrawMap = TRUE;
            }
            st.Panned = TRUE;
        }
    } else if (st.Panning) {
        st.Panning = FALSE;
        if (st.Panned && st.SpaceToggled)
            MoveSpeed = st.PanSpeed;
        st.Panned = FALSE;
        st.SpaceToggled = FALSE;
    }
    // Each notch is one zoom step; the count runs towards 0 from either side, so notches beyond
    // the limit are used up without effect.
    for (int n = PlatMouseWheel(); n != 0; n += n > 0 ? -1 : 1) {
        if (n > 0 && Scale < 4.0f)
            ZoomCommand(st, Scale < 1.0f ? 1.0f / (1.0f / Scale - 1.0f) : Scale * 2.0f);
        else if (n < 0 && Scale > 0.05)
            ZoomCommand(st, Scale < 1.0f ? 1.0f / (1.0f / Scale + 1.0f) : Scale / 2.0f);
    }
    if (st.Panning && (!st.Panned || st.RedrawMap)) {
        // The reference of the pan: set when it starts and after a zoom changed the scale under it.
        st.PanX = PointerX;
        st.PanY = PointerY;
        st.PanOrigX = OrigX;
        st.PanOrigY = OrigY;
    }
}

// True when the view scrolled.
static Bool EdgeScroll(EditorState &st) {
    if (PlatShiftState() & ScrollLockBit)
        return FALSE;
    // Set aside, so that the result tells only of scrolling in this call; an earlier request for a
    // redraw is added again at the end.
    Bool wasredraw = st.RedrawMap;
    st.RedrawMap = FALSE;
    // With a mouse the top margin is 2 pixels, so the pointer can rest on the menu bar without
    // scrolling the map.
    int top = UseMouse ? 2 : 20, other = UseMouse ? 8 : 20;
    // Twice the move speed in pixels, turned into map units: 20 * 2 / (1/8) = 320. On the screen
    // this is 40 pixels at any scale.
    int step = (int)(MoveSpeed * 2 / Scale);
    if (PointerY <= top) {
        // Without a mouse the pointer is pushed back from the edge, or it would go on scrolling
        // with no key pressed.
        if (!UseMouse)
            PointerY += MoveSpeed;
        if (OrigY < MapMaxY) {
            OrigY += step;
            st.RedrawMap = TRUE;
        }
    }
    if (PointerY >= ScrMaxY - other) {
        if (!UseMouse)
            PointerY -= MoveSpeed;
        if (OrigY > MapMinY) {
            OrigY -= step;
            st.RedrawMap = TRUE;
        }
    }
    if (PointerX <= other) {
        if (!UseMouse)
            PointerX += MoveSpeed;
        if (OrigX > MapMinX) {
            OrigX -= step;
            st.RedrawMap = TRUE;
        }
    }
    if (PointerX >= ScrMaxX - other) {
        if (!UseMouse)
            PointerX -= MoveSpeed;
        if (OrigX < MapMaxX) {
            OrigX += step;
            st.RedrawMap = TRUE;
        }
    }
    Bool scrolled = st.RedrawMap;
    st.RedrawMap = st.RedrawMap || wasredraw;
    return scrolled;
}

void EditorLoop(int episode, int mission) {
    // Everything starts at zero: no selection, no modes, no grid. The lines below set what must
    // begin otherwise.
    EditorState st = {};
    st.episode = episode;
    st.mission = mission;
    st.EditMode = ObjThing;
    st.CurObject = -1;
    st.OldObject = -1;
    st.RedrawMap = TRUE;
    st.GridShown = TRUE;

    MadeChanges = FALSE;
    // Taken over once and then cleared, so the need for a rebuild does not carry over to the next
    // level opened.
    MadeMapChanges = StartWithMapChanges;
    StartWithMapChanges = FALSE;
    StatusText[0] = '\0';
    UndoStart();
    if (InitialScale < 1)
        InitialScale = 1;
    else if (InitialScale > 20)
        InitialScale = 20;
    Scale = (float)(1.0 / InitialScale);
    CenterMapAroundCoords((int16_t)(MapMinX + MapMaxX) / 2, (int16_t)(MapMinY + MapMaxY) / 2);
    if (UseMouse) {
        ResetMouseLimits();
        SetMouseCoords(PointerX, PointerY);
        ShowMousePointer();
    } else
        FakeCursor = TRUE;
    // Just tells the user that the autosave is there; the level on the screen remains the one from
    // its file.
    std::string autosave = NewerAutosave(Level);
    if (!autosave.empty()) {
        char line[300];
        snprintf(line, sizeof line, "\"%.200s\" (read it at the prompt to go on from there).", autosave.c_str());
        Notify(-1, -1, "This level has an autosave newer than its file:", line);
    }

    // A pass shows what the last one drew, reads the mouse, finds the current object, draws what
    // changed, carries out at most one key and scrolls at the edges. Commands draw little
    // themselves: they set RedrawMap, and the next pass does it.
    while (!st.Leave) {
        st.key = 0;
        st.altkey = 0;
        // Compared with the position at the end of the pass to tell whether the user did anything.
        int passPointerX = PointerX, passPointerY = PointerY;
        Bool busy = st.RedrawMap;
        PlatPresent();
        if (UseMouse) {
            MousePass(st);
            WheelAndPan(st);
        }
        SyncPointer(st);

        if (st.DragObject)
            DragPass(st);
        else if (st.StretchSelBox)
            RubberBandPass(st);
        else if (!st.RedrawObj) {
            st.OldObject = st.CurObject;
            // With Shift held the current object stays while the pointer crosses others. Over
            // empty space the previous one is kept as well, so it remains current until another is
            // reached.
            if (!(PlatShiftState() & ShiftBits)) {
                st.CurObject = GetCurObject(st.EditMode, ScreenToMapX(PointerX - 4), ScreenToMapY(PointerY - 4),
                                            ScreenToMapX(PointerX + 4), ScreenToMapY(PointerY + 4));
                if (st.CurObject < 0)
                    st.CurObject = st.OldObject;
            }
        }

        if (st.RedrawMap) {
            HideMouse();
            DrawMap(st.EditMode, st.GridScale, st.GridShown);
            // The redraw has wiped the drawn pointer. Erasing it in exclusive-or mode now would
            // draw it instead, so just the flag is cleared.
            st.PtrOnScreen = FALSE;
            HighlightSelection(st.EditMode, st.Selected);
            ShowMouse();
        }
        if (st.RedrawMap || st.CurObject != st.OldObject || st.RedrawObj) {
            busy = TRUE;
            st.RedrawObj = FALSE;
            // The panel is drawn in copy mode: the drawn pointer goes first, or erasing it later would
            // leave its mark on the panel.
            ErasePointer(st);
            // A highlight is taken off by drawing it again. After a full redraw the old one is
            // already gone, so that step is left out.
            HideMouse();
            if (!st.RedrawMap && st.OldObject >= 0)
                HighlightObject(st.EditMode, st.OldObject, 14);
            if (st.CurObject != st.OldObject) {
                PlaySound(50, 10);
                st.OldObject = st.CurObject;
            }
            if (st.CurObject >= 0)
                HighlightObject(st.EditMode, st.CurObject, 14);
            // With keys waiting the panel is put off, so held keys do not queue behind it.
            // RedrawObj brings the next pass back here.
            if (PlatKeyWaiting())
                st.RedrawObj = TRUE;
            else
                DisplayObjectInfo(st.EditMode, st.CurObject);
            ShowMouse();
        }
        DrawOwnPointer(st);
        if (st.RedrawMap || PointerX != st.OldPointerX || PointerY != st.OldPointerY) {
            // The coordinates are drawn over the menu bar in copy mode, so the drawn pointer must
            // be off the screen first, as for the panel.
            ErasePointer(st);
            HideMouse();
            SetColor(7);
            DrawScreenBox(ScrMaxX - 170, 4, ScrMaxX - 50, 12);
            SetColor(1);
            DrawScreenText(ScrMaxX - 170, 4, "%d, %d", ScreenToMapX(PointerX), ScreenToMapY(PointerY));
            ShowMouse();
            DrawOwnPointer(st);
            st.OldPointerX = PointerX;
            st.OldPointerY = PointerY;
        }
        // Cleared before the key is handled: a redraw asked for by the command below must last
        // until the next pass.
        st.RedrawMap = FALSE;

        if (st.key != 0 || PlatKeyWaiting()) {
            busy = TRUE;
            if (st.key == 0) {
                st.key = PlatReadKey();
                st.altkey = PlatShiftState();
            }
            // Cleared before the command runs, so that a message the command sets is not lost.
            StatusText[0] = '\0';
            NameStep(st);
            if ((st.altkey & AltBit) || IsAltLetterCode(st.key)) {
                AltCommand(st);
                NameStep(st);
            }
            if (st.key == -1) {
                NotImplemented();
                st.RedrawMap = TRUE;
            }
            int low = st.key & 0xFF;
            st.keychar = (st.key != -1 && low >= 32 && low <= 126) ? toupper(low) : 0;
            // Commands may draw or change the view, so the pointer comes off the screen first and
            // returns after them.
            ErasePointer(st);
            DispatchKey(st);
            if (st.Leave)
                break;
            // Whatever the key did to the level is one step; a drag is one step from its start to the
            // end of its merging.
            if (!st.DragObject)
                UndoCommit();
            DrawOwnPointer(st);
        }

        // A redraw takes a millisecond where it once took a large part of a second: pace the scrolling
        // so that a pointer resting at the edge moves the view at a speed the eye can follow.
        if (!st.Panning && EdgeScroll(st))
            PlatDelay(25);
        // Covers changes made after the drawing, by a command, by scrolling or by the cursor keys.
        if (st.RedrawMap || PointerX != passPointerX || PointerY != passPointerY)
            busy = TRUE;
        // Nothing happened in this pass: rest a moment instead of polling flat out, so that an idle editor
        // leaves the processor alone.
        if (!busy)
            PlatDelay(10);
        // During a drag or a selection box the autosave waits, so it does not store a level in the
        // middle of a move.
        if (!st.DragObject && !st.StretchSelBox)
            AutosaveTick(PlatTicks(), PlatTimeIsVirtual());
    }
    if (st.Panned && st.SpaceToggled)
        MoveSpeed = st.PanSpeed; // left with the Space bar still down after a pan
    UndoStop();
    // Reached both after a save and after leaving without one, so an orderly exit leaves no
    // autosave to be offered next time.
    RemoveAutosave();
    ForgetSelection(&st.Selected);
    if (UseMouse)
        HideMousePointer();
}

// ---- Opening the editor
// -----------------------------------------------------------------------------------------

void EditLevel(int episode, int mission, Bool newlevel) {
    ReadWTextureNames();
    ReadFTextureNames();
    InitGfx();
    CheckMouseDriver();
    // Without a valid level number the user is asked; 0 in both afterwards means that the choice
    // was cancelled, and the editor closes again.
    if (episode < 1 || mission < 1)
        SelectLevel(&episode, &mission);
    if (episode > 0 && mission > 0) {
        char name[32];
        snprintf(name, sizeof(name), "%s", GameLevelName(episode, mission).c_str());
        if (!FindMasterDir(MasterDir, name)) {
            // Graphics end first, so that the message appears on the text screen.
            TermGfx();
            printf("[Level %s is not in the open WAD files.]\n", name);
        } else {
            ClearScreen();
            ReadLevelData(episode, mission);
            StartWithMapChanges = LevelRenumbered;
            // A new level reads the existing one as well, then empties it, and starts with limits
            // of 4000 units on each side of the origin. It has no node data of its own, so it must
            // be rebuilt before a save.
            if (newlevel) {
                ForgetLevelData();
                MapMinX = -4000;
                MapMinY = -4000;
                MapMaxX = 4000;
                MapMaxY = 4000;
                StartWithMapChanges = TRUE;
            }
            LogMessage(": Editing %s...\n", name);
            EditorLoop(episode, mission);
            LogMessage(": Finished editing %s...\n", name);
            TermGfx();
            ForgetLevelData();
            // No level is open any more, and other code tests Level for null.
            Level = nullptr;
        }
    } else
        TermGfx();
    // Every path ends here, so the names read at the start are released also when no level was
    // edited.
    ForgetWTextureNames();
    ForgetFTextureNames();
}
