// Object dialogs and level checks: the information panel, statistics, the level checks with their
// repairs, and the starting-point check.
#include "editobj.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "bytes.h"
#include "edit.h"
#include "fatal.h"
#include "games.h"
#include "gfx.h"
#include "host.h"
#include "memory.h"
#include "menus.h"
#include "mouse.h"
#include "names.h"
#include "objects.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "stairs.h"
#include "swapmem.h"
#include "textures.h"
#include "things.h"

namespace {

// An 8-character texture field as a terminated string.
void TexName(char out[9], const char field[8]) {
    // A name that fills the whole field carries no terminator of its own, so the ninth byte has to
    // supply one. A shorter name already ends at the zero padding copied with it.
    memcpy(out, field, 8);
    out[8] = '\0';
}

// The exact empty-texture name "-".
bool IsNoTexture(const char field[8]) { return field[0] == '-' && field[1] == '\0'; }

// The Sector a SideDef faces, or -1 for a missing SideDef or one without a (valid) Sector.
int SideSector(int sd) {
    // SideDef numbers use -1 for "none", and a damaged level may hold numbers past the end, so
    // both bounds are tested before the array is read.
    if (sd < 0 || sd >= NumSideDefs)
        return -1;
    // The Sector number is checked as well, so a caller may index Sectors with any answer that is
    // not negative.
    int s = SideDefs[sd].sector;
    return (s >= 0 && s < NumSectors) ? s : -1;
}

// Does nothing without a mouse. A dialog that calls this has to reach ShowPointer on every way
// out; CheckFailed, for example, shows the pointer again before each of its two returns.
void HidePointer() {
    if (UseMouse)
        HideMousePointer();
}

void ShowPointer() {
    if (UseMouse)
        ShowMousePointer();
}

// Top of a panel box of the given height, clear of the information bar when it is shown.
int PanelTop(int height) { return ScrMaxY - height - (InfoShown ? 13 : 0); }

// A negative objnum means that no Thing is current; the box is still drawn, with a hint in place
// of the values. The Things array must be in memory, which DisplayObjectInfo sees to before
// calling.
void ThingInfo(int objnum) {
    int y0 = PanelTop(60);
    DrawScreenBox3D(0, y0, 330, y0 + 60);
    if (objnum < 0) {
        SetColor(0);
        DrawScreenText(60, y0 + 20, "Use the cursor to");
        DrawScreenText(72, y0 + 30, "select a Thing  ");
        return;
    }
    const Thing &t = Things[objnum];
    SetColor(14);
    DrawScreenText(5, y0 + 5, "Selected Thing (#%d)", objnum);
    SetColor(0);
    DrawScreenText(5, y0 + 20, "Coordinates:  (%d, %d)", t.xpos, t.ypos);
    DrawScreenText(5, y0 + 30, "Type:         %s", GetThingName(t.type));
    DrawScreenText(5, y0 + 40, "Angle:        %s", GetAngleName(t.angle));
    DrawScreenText(5, y0 + 50, "Appears when: %s", GetWhenName(t.when));
}

// One SideDef box of the LineDef panel. sd is this side, other the LineDef's other SideDef.
void SideDefInfo(int x0, int x1, int y0, int ldnum, int sd, int other, bool first) {
    DrawScreenBox3D(x0, y0, x1, y0 + 80);
    // Either a missing LineDef or a missing side ends here, before SideDefs is indexed with a
    // negative number.
    if (ldnum < 0 || sd < 0) {
        SetColor(8);
        DrawScreenText(x0 + 25, y0 + 35, first ? "(No first SideDef)" : "(No second SideDef)");
        return;
    }
    const SideDef &s = SideDefs[sd];
    // Both Sectors are resolved through SideSector, so a one-sided wall or a bad reference gives
    // -1 and simply counts as "no Sector there".
    int here = SideSector(sd), there = SideSector(other);
    bool both = here >= 0 && there >= 0;
    // An upper texture shows where this side's ceiling is the higher one: with 128 here and 96
    // beyond, 32 units of wall are exposed above the opening. Seen from the other side the same
    // test is false. The lower texture works the same way with the floors, exposed where this
    // side's floor is the lower one.
    bool needupper = both && Sectors[here].ceilh > Sectors[there].ceilh;
    bool needlower = both && Sectors[here].floorh < Sectors[there].floorh;
    // The names in a field of 9 characters, so that an escaped one stays in its box.
    SetColor(14);
    DrawScreenText(x0 + 5, y0 + 5, first ? "First SideDef (#%d)" : "Second SideDef (#%d)", sd);
    SetColor(0);
    DrawScreenText(x0 + 5, y0 + 20, "Normal texture: ");
    DrawFieldText(x0 + 133, y0 + 20, ScreenName(s.tex3), 9);
    // Three states share one expression: colour 8 when the texture cannot be seen, colour 4 when
    // it is needed but the field holds "-", and colour 0 when it is needed and present. The lower
    // texture line uses the same scheme.
    SetColor(!needupper ? 8 : IsNoTexture(s.tex1) ? 4 : 0);
    DrawScreenText(x0 + 5, y0 + 30, "Upper texture:  ");
    DrawFieldText(x0 + 133, y0 + 30, ScreenName(s.tex1), 9);
    SetColor(!needlower ? 8 : IsNoTexture(s.tex2) ? 4 : 0);
    DrawScreenText(x0 + 5, y0 + 40, "Lower texture:  ");
    DrawFieldText(x0 + 133, y0 + 40, ScreenName(s.tex2), 9);
    // The lower texture line may have left colour 8 or 4 behind, so the plain colour is set again
    // for the offsets and the Sector.
    SetColor(0);
    DrawScreenText(x0 + 5, y0 + 50, "Tex. X offset:  %d", s.xoff);
    DrawScreenText(x0 + 5, y0 + 60, "Tex. Y offset:  %d", s.yoff);
    DrawScreenText(x0 + 5, y0 + 70, "Sector:         #%d", s.sector);
}

// Draws three boxes side by side: the LineDef itself up to x 218, its first SideDef from 220 and
// its second from 440. It reads Vertices, SideDefs and Sectors besides LineDefs, so those arrays
// have to be in memory together.
void LineDefInfo(int objnum) {
    int y0 = PanelTop(80);
    DrawScreenBox3D(0, y0, 218, y0 + 80);
    if (objnum < 0) {
        SetColor(8);
        DrawScreenText(25, y0 + 35, "(No LineDef selected)");
    } else {
        const LineDef &ld = LineDefs[objnum];
        SetColor(14);
        DrawScreenText(5, y0 + 5, "Selected LineDef (#%d)", objnum);
        SetColor(0);
        DrawScreenText(5, y0 + 20, "Flags:%3d    %s", ld.flags, GetLineDefFlagsName(ld.flags));
        DrawScreenText(5, y0 + 30, "Type: %3d %s", ld.type, GetLineDefTypeName(ld.type));
        // The coordinates are 16-bit, but the subtraction is done in int, so even the widest span,
        // 32767 - (-32768) = 65535, is held without overflow.
        int dx = Vertexes[ld.end].x - Vertexes[ld.start].x;
        int dy = Vertexes[ld.end].y - Vertexes[ld.start].y;
        DrawScreenText(160, y0 + 60, "Length:");
        DrawScreenText(170, y0 + 70, "%d", (int)ComputeDist(dx, dy));
        int tagged = -1;
        // A tag of 0 or less is not looked up and shows as "(none)". Otherwise the search stops at
        // the lowest-numbered Sector with the tag; further Sectors sharing it are not mentioned.
        if (ld.tag > 0)
            for (int s = 0; s < NumSectors; s++)
                if (Sectors[s].tag == ld.tag) {
                    tagged = s;
                    break;
                }
        if (tagged >= 0)
            DrawScreenText(5, y0 + 40, "Sector tag:  %d (#%d)", ld.tag, tagged);
        else
            DrawScreenText(5, y0 + 40, "Sector tag:  %d (none)", ld.tag);
        DrawScreenText(5, y0 + 50, "Vertexes:    (#%d, #%d)", ld.start, ld.end);
        DrawScreenText(5, y0 + 60, "1st SideDef: #%d", ld.sidedef1);
        DrawScreenText(5, y0 + 70, "2nd SideDef: #%d", ld.sidedef2);
    }
    // With no LineDef selected both numbers become -1, and the two side boxes then draw their "no
    // SideDef" texts.
    int sd1 = objnum >= 0 ? LineDefs[objnum].sidedef1 : -1;
    int sd2 = objnum >= 0 ? LineDefs[objnum].sidedef2 : -1;
    // The two calls pass the same pair in opposite order, so that each box compares its own Sector
    // with the one across the wall.
    SideDefInfo(220, 438, y0, objnum, sd1, sd2, true);
    SideDefInfo(440, 640, y0, objnum, sd2, sd1, false);
}

void VertexInfo(int objnum) {
    int y0 = PanelTop(30);
    DrawScreenBox3D(0, y0, 220, y0 + 30);
    if (objnum < 0) {
        SetColor(8);
        DrawScreenText(30, y0 + 12, "(No Vertex selected)");
        return;
    }
    SetColor(14);
    DrawScreenText(5, y0 + 5, "Selected Vertex (#%d)", objnum);
    SetColor(0);
    DrawScreenText(5, y0 + 20, "Coordinates: (%d, %d)", Vertexes[objnum].x, Vertexes[objnum].y);
}

// Shows the Sector's values and looks for a LineDef that refers to its tag, which is why LineDefs
// must be in memory as well as Sectors.
void SectorInfo(int objnum) {
    int y0 = PanelTop(90);
    DrawScreenBox3D(0, y0, 255, y0 + 90);
    if (objnum < 0) {
        SetColor(8);
        DrawScreenText(48, y0 + 35, "(No Sector selected)");
        return;
    }
    const Sector &s = Sectors[objnum];
    SetColor(14);
    DrawScreenText(5, y0 + 5, "Selected Sector (#%d)", objnum);
    SetColor(0);
    DrawScreenText(5, y0 + 20, "Floor height:    %d", s.floorh);
    DrawScreenText(5, y0 + 30, "Ceiling height:  %d", s.ceilh);
    // The names in a field of 9 characters, so that an escaped one stays in its box.
    DrawScreenText(5, y0 + 40, "Floor texture:   ");
    DrawFieldText(141, y0 + 40, ScreenName(s.floort), 9);
    DrawScreenText(5, y0 + 50, "Ceiling texture: ");
    DrawFieldText(141, y0 + 50, ScreenName(s.ceilt), 9);
    DrawScreenText(5, y0 + 60, "Light level:     %d", s.light);
    DrawScreenText(5, y0 + 70, "Type: %3d        %s", s.special, GetSectorTypeName(s.special));
    int tagged = -1;
    // Tag 0 is the "no tag" value that most Sectors share with untagged LineDefs, so searching for
    // it would report a meaningless match.
    if (s.tag != 0)
        for (int n = 0; n < NumLineDefs; n++)
            if (LineDefs[n].tag == s.tag) {
                tagged = n;
                break;
            }
    // The order of these cases matters: a LineDef that really carries the tag wins, and the notes
    // for 99, 999 and 666 appear only when none was found. A Sector with tag 666 and a LineDef #12
    // with the same tag therefore shows "666 (#12)".
    if (tagged >= 0)
        DrawScreenText(5, y0 + 80, "LineDef tag:     %d (#%d)", s.tag, tagged);
    else if (s.tag == 99 || s.tag == 999)
        DrawScreenText(5, y0 + 80, "LineDef tag:     %d (stairs?)", s.tag);
    else if (s.tag == 666)
        DrawScreenText(5, y0 + 80, "LineDef tag:     %d (lower@end)", s.tag);
    else
        DrawScreenText(5, y0 + 80, "LineDef tag:     %d (none)", s.tag);
}

// Formats a problem line into an 80-character buffer.
void Line(char buf[80], const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The array parameter is really a pointer, so sizeof would give the pointer's size; the limit 80
// is written out and callers must pass a buffer of at least that size. Longer text is cut to 79
// characters and still terminated.
void Line(char buf[80], const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, 80, fmt, ap);
    va_end(ap);
}

// Writes a default texture name into an 8-character field, zero-padded.
void SetTexture(char field[8], const char *name) {
    // Marks the level as changed together with the write, so a repair made by a check cannot be
    // forgotten when the user leaves.
    SetName8(field, name);
    MadeChanges = TRUE;
}

} // namespace

// Brings in the arrays that the chosen panel reads and then draws it; each list of types ends with
// 0. When a panel starts reading another array, its type has to be added here too. A type without
// a panel draws nothing.
void DisplayObjectInfo(int objtype, int objnum) {
    switch (objtype) {
    case ObjThing:
        ObjectsNeeded(ObjThing, 0);
        ThingInfo(objnum);
        break;
    case ObjLineDef:
        // The LineDef panel needs four arrays at once: Vertices for the length, SideDefs for the
        // two side boxes, and Sectors for the heights and the tag search.
        ObjectsNeeded(ObjLineDef, ObjVertex, ObjSideDef, ObjSector, 0);
        LineDefInfo(objnum);
        break;
    case ObjVertex:
        ObjectsNeeded(ObjVertex, 0);
        VertexInfo(objnum);
        break;
    case ObjSector:
        ObjectsNeeded(ObjSector, ObjLineDef, 0);
        SectorInfo(objnum);
        break;
    default: break;
    }
}

// The case numbers are the positions of the items in the menu, counted from 1, so an item inserted
// in the middle shifts the cases after it. The title is given only when x0 is -1, that is, when
// the menu is centred.
void CheckLevel(int x0, int y0) {
    int choice = DisplayMenu(x0, y0, x0 == -1 ? "Check level consistency" : nullptr, "Number of objects",
                             "Check if all Sectors are closed", "Check all cross-references",
                             "Check for missing textures", "Check texture names", (const char *)nullptr);
    switch (choice) {
    case 1: Statistics(-1, -1); break;
    case 2: CheckSectors(); break;
    case 3: CheckCrossReferences(); break;
    case 4: CheckTextures(); break;
    case 5: CheckTextureNames(); break;
    default: break;
    }
}

void Statistics(int x0, int y0) {
    if (x0 < 0)
        x0 = (ScrMaxX - 270) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 100) / 2;
    // The pointer stays hidden until a key has been read, so that it does not disturb the box
    // while the figures are on screen.
    HidePointer();
    DrawScreenBox3D(x0, y0, x0 + 270, y0 + 100);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 5, "Statistics");
    struct {
        const char *fmt;
        int count;
        unsigned size;
        const void *array;
    } lines[] = {
        {"Number of Things:   %4d (%lu K)", NumThings, 10, Things},
        {"Number of Vertices: %4d (%lu K)", NumVertexes, 4, Vertexes},
        {"Number of LineDefs: %4d (%lu K)", NumLineDefs, 14, LineDefs},
        {"Number of SideDefs: %4d (%lu K)", NumSideDefs, 30, SideDefs},
        {"Number of Sectors:  %4d (%lu K)", NumSectors, 26, Sectors},
    };
    int y = y0 + 25;
    for (const auto &l : lines) {
        // A null array pointer is shown in colour 8, while the count beside it still holds: the
        // figures come from the counters and do not need the array itself.
        SetColor(l.array ? 0 : 8);
        // Adding 512 before the division rounds to the nearest K. With 1000 Things of 10 bytes
        // this is (10000 + 512) / 1024 = 10, and with 60 Things (600 + 512) / 1024 = 1, where
        // plain division would give 0.
        uint32_t k = ((uint32_t)l.count * l.size + 512) / 1024;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        DrawScreenText(x0 + 10, y, l.fmt, l.count, (unsigned long)k);
#pragma GCC diagnostic pop
        y += 10;
    }
    SetColor(14);
    DrawScreenText(x0 + 10, y0 + 85, "Press any key to continue...");
    PlatReadKey();
    ShowPointer();
}

// Draws the notice and returns at once, without waiting for a key. The checks call it again after
// their questions, because a dialog may have covered it.
void CheckingObjects(int x0, int y0) {
    // Each coordinate is centred on its own when negative, so a caller may fix one and leave the
    // other open.
    if (x0 < 0)
        x0 = (ScrMaxX - 172) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 30) / 2;
    HidePointer();
    DrawScreenBox3D(x0, y0, x0 + 172, y0 + 30);
    SetColor(0);
    DrawScreenText(x0 + 10, y0 + 5, "Checking objects...");
    DrawScreenText(x0 + 10, y0 + 15, "   Please wait");
    ShowPointer();
}

// Reports one problem and waits for a key. TRUE means that the user pressed Esc to see the object,
// and the caller then has to stop its check and go there; FALSE means to carry on. Callers that
// pass fatal go to the object whatever the key, so they ignore the answer.
Bool CheckFailed(int x0, int y0, const char *prompt1, const char *prompt2, Bool fatal) {
    // The prompts may hold names from the level; the log escapes them itself.
    const char *logged1 = prompt1, *logged2 = prompt2;
    // The prompts are redirected to the text inside these two strings, which must therefore live
    // until the function ends. The log gets the original text, kept in logged1 and logged2.
    std::string shown1 = ScreenName(prompt1, SIZE_MAX), shown2 = ScreenName(prompt2, SIZE_MAX);
    prompt1 = shown1.c_str();
    if (prompt2)
        prompt2 = shown2.c_str();
    // The width is counted in characters of 8 pixels, starting from a minimum for the fixed lines
    // and growing with the longer prompt. A prompt of 50 characters makes the box 22 + 8 * 50 =
    // 422 pixels wide.
    int w = fatal ? 44 : 27;
    if ((int)strlen(prompt1) > w)
        w = (int)strlen(prompt1);
    if (prompt2 && (int)strlen(prompt2) > w)
        w = (int)strlen(prompt2);
    int height = prompt2 ? 73 : 63;
    int lines = prompt2 ? 10 : 0; // the later lines move down by one when there is a second line
    if (x0 < 0)
        x0 = (ScrMaxX - 22 - 8 * w) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - height) / 2;
    HidePointer();
    DrawScreenBox3D(x0, y0, x0 + 22 + 8 * w, y0 + height);
    SetColor(4);
    DrawScreenText(x0 + 10, y0 + 8, "You Screwed the pooch");
    Beep();
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 18, "%s", prompt1);
    LogMessage("\t%s\n", logged1);
    if (prompt2) {
        DrawScreenText(x0 + 10, y0 + 28, "%s", prompt2);
        LogMessage("\t%s\n", logged2);
    }
    if (fatal) {
        DrawScreenText(x0 + 10, y0 + 28 + lines, "%s will crash if you play with this level.",
                       CurrentGame().title.c_str());
        SetColor(14);
        DrawScreenText(x0 + 10, y0 + 48 + lines, "Press any key to see the object");
        LogMessage("\n");
    } else {
        SetColor(14);
        DrawScreenText(x0 + 10, y0 + 38 + lines, "Press Esc to see the thingie,");
        DrawScreenText(x0 + 10, y0 + 48 + lines, "or any other key to continue");
    }
    int key = PlatReadKey();
    // The low byte of the key is its character code, the high byte the scan code; the mask lets
    // Esc be recognised whatever the scan code is.
    if ((key & 0x00FF) == CharEsc) {
        ShowPointer();
        return TRUE;
    }
    // The same box is drawn over the report, so the screen shows that the check goes on until the
    // next report or notice.
    DrawScreenBox3D(x0, y0, x0 + 22 + 8 * w, y0 + height);
    SetColor(0);
    DrawScreenText(x0 + 4 * w - 94, y0 + 28, "Checking other possible screw-ups...");
    ShowPointer();
    return FALSE;
}

// Works in two stages. The first looks at the Vertices of each Sector's sides: where one side ends
// another must start. The second asks, for each SideDef, which Sector lies opposite, and expects
// its own. The first is cheap and names a Vertex; the second finds gaps in which every Vertex is
// still matched.
void CheckSectors() {
    char msg1[80], msg2[80];
    LogMessage("\nVerifying Sectors...\n");
    CheckingObjects(-1, -1);
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    // One byte per Vertex, and at least one byte so that the request is never for nothing.
    // Allocating may swap level arrays out, which is why the arrays are asked for again straight
    // afterwards.
    uint8_t *ends = (uint8_t *)GetFarMemory(NumVertexes > 0 ? (uint32_t)NumVertexes : 1u);
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    memset(ends, 0, NumVertexes > 0 ? (size_t)NumVertexes : 1u);
    // The sides of each Sector, in LineDef order: a LineDef number, negative (-1 - n) for a second side.
    int ns = NumSectors > 0 ? NumSectors : 0;
    // The sides are grouped by Sector with a counting sort: afterwards those of Sector s stand in
    // sides from start[s] up to, but not including, start[s + 1]. If Sector 0 has 3 sides and
    // Sector 1 has 2, start is 0, 3, 5. This needs two walks over the LineDefs instead of one per
    // Sector.
    std::vector<int32_t> start((size_t)ns + 1, 0), sides;
    for (int pass = 0; pass < 2; pass++) {
        std::vector<int32_t> fill;
        // Between the passes the counts become positions by adding them up, and fill receives a
        // working copy of them. The second pass advances fill, so start stays intact for the loop
        // over the Sectors.
        if (pass == 1) {
            for (int s = 0; s < ns; s++)
                start[(size_t)s + 1] += start[(size_t)s];
            sides.assign((size_t)start[(size_t)ns], 0);
            fill.assign(start.begin(), start.end() - 1);
        }
        for (int n = 0; n < NumLineDefs; n++)
            for (int side = 0; side < 2; side++) {
                int sd = side == 0 ? LineDefs[n].sidedef1 : LineDefs[n].sidedef2;
                int s = sd >= 0 ? SideDefs[sd].sector : -1;
                // A missing side or a Sector number out of range is passed over in both passes by
                // the same test; if the passes differed, the counted space and the filled entries
                // would no longer agree.
                if (s < 0 || s >= ns)
                    continue;
                if (pass == 0)
                    start[(size_t)s + 1]++;
                else
                    sides[(size_t)fill[(size_t)s]++] = side == 0 ? n : -1 - n;
            }
    }
    std::vector<int32_t> touched;
    for (int s = 0; s < ns; s++) {
        touched.clear();
        for (int32_t k = start[(size_t)s]; k < start[(size_t)s + 1]; k++) {
            // Undoes the coding of the side: 5 is the first side of LineDef 5 and -6 its second
            // side, since -1 - (-6) = 5. Plain negation would not do, because LineDef 0 would look
            // the same for both sides.
            int code = sides[(size_t)k];
            const LineDef &ld = LineDefs[code >= 0 ? code : -1 - code];
            // A first side is followed from start to end and a second side from end to start, so
            // that the sides round a Sector all run in the same direction and can be chained.
            int from = code >= 0 ? ld.start : ld.end, to = code >= 0 ? ld.end : ld.start;
            // Bit 1 records that a side starts at the Vertex and bit 2 that one ends there. In a
            // closed outline each Vertex collects both and holds 3. The bits note presence, not
            // number: two sides starting and one ending also give 3.
            ends[from] |= 1;
            ends[to] |= 2;
            touched.push_back(from);
            touched.push_back(to);
        }
        // Most Vertices were entered twice, once as a start and once as an end. Sorting and
        // dropping the repeats makes each one reported at most once, in ascending order.
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (int v : touched) {
            // A touched Vertex holds 1, 2 or 3. With 1 a side leaves it but none arrives, so the
            // message says that no SideDef ends there; with 2 it is the other way round.
            if (ends[v] != 1 && ends[v] != 2)
                continue;
            Line(msg1, "Sector #%d is not closed!", s);
            Line(msg2,
                 ends[v] == 1 ? "There is no SideDef ending at Vertex #%d"
                              : "There is no SideDef starting at Vertex #%d",
                 v);
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                // This early way out has to release the marks itself, before the view moves to the
                // Vertex.
                FreeFarMemory(ends);
                GoToObject(ObjVertex, v);
                return;
            }
            // The dialog may have caused the arrays to be swapped out or moved, and the next
            // Sector reads LineDefs again.
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        }
        // Clears just the entries that this Sector marked, ready for the next one. Clearing the
        // whole array each time would cost Sectors times Vertices.
        for (int v : touched)
            ends[v] = 0;
    }
    FreeFarMemory(ends);
    OppositeSectorFinder opposite;
    for (int n = 0; n < NumLineDefs; n++) {
        for (int side = 0; side < 2; side++) {
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            int sd = side == 0 ? LineDefs[n].sidedef1 : LineDefs[n].sidedef2;
            if (sd < 0)
                continue;
            int own = SideDefs[sd].sector;
            // Find is told whether to look from the first side. Its answer is a Sector number, or
            // negative when nothing faces the side; only an answer equal to the side's own Sector
            // passes without a report.
            int found = opposite.Find(n, side == 0);
            if (found == own)
                continue;
            const char *which = side == 0 ? "first" : "second";
            if (found < 0) {
                Line(msg1, "Sector #%d is not closed!", own);
                Line(msg2, "Check LineDef #%d (%s SideDef: #%d)", n, which, sd);
            } else {
                Line(msg1, "Sectors #%d and #%d are not closed!", own, found);
                Line(msg2, "Check LineDef #%d (%s SideDef: #%d) and the one facing it", n, which, sd);
            }
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                GoToObject(ObjLineDef, n);
                return;
            }
        }
    }
}

// Goes from serious to cosmetic. An impossible LineDef stops the check at once; after that,
// redundant LineDefs, wrong flags and unreferenced objects are collected group by group, and each
// group is repaired only after a question. The later tests index arrays with references that the
// earlier ones have looked at, so the order should stay.
void CheckCrossReferences() {
    char msg[80];
    SelPtr list = nullptr;
    LogMessage("\nVerifying cross-references...\n");
    CheckingObjects(-1, -1);
    ObjectsNeeded(ObjLineDef, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef &ld = LineDefs[n];
        // The tests form a chain so that one LineDef gives one message. The missing first side
        // comes first: a LineDef with neither side has -1 in both fields and would otherwise be
        // reported as using the same SideDef twice.
        if (ld.sidedef1 < 0)
            Line(msg, "ERROR: LineDef #%d has no first SideDef!", n);
        else if (ld.sidedef1 == ld.sidedef2)
            Line(msg, "ERROR: LineDef #%d uses the same SideDef twice (#%d)", n, ld.sidedef1);
        else if (ld.start == ld.end)
            Line(msg, "ERROR: LineDef #%d uses the same Vertex twice (#%d)", n, ld.start);
        else
            continue;
        // The report is fatal, so its answer does not matter: any key leads to the LineDef, and
        // the check has to be started again after the correction.
        CheckFailed(-1, -1, msg, nullptr, TRUE);
        GoToObject(ObjLineDef, n);
        return;
    }

    // Redundant LineDefs: of each group joining the same two Vertices only the lowest number stays. The
    // LineDefs sorted by their pair of Vertices bring each group together.
    {
        std::vector<uint64_t> sorted((size_t)NumLineDefs);
        for (int n = 0; n < NumLineDefs; n++) {
            int a = LineDefs[n].start, b = LineDefs[n].end;
            // The smaller Vertex number goes into the high half, so direction plays no part: 3 to
            // 5 and 5 to 3 both give 0x00030005. The casts to 16 bits keep a negative number from
            // spreading its sign bits over the other half.
            uint32_t pair = (uint32_t)(uint16_t)std::min(a, b) << 16 | (uint16_t)std::max(a, b);
            // The LineDef number fills the low 16 bits below the pair. LineDefs 2 and 7, both
            // joining Vertices 3 and 5, become 0x000300050002 and 0x000300050007; they sort next
            // to each other with the lower number first, so 7 is the one marked redundant. LineDef
            // numbers must fit in 16 bits for this.
            sorted[(size_t)n] = (uint64_t)pair << 16 | (uint64_t)n;
        }
        std::sort(sorted.begin(), sorted.end());
        std::vector<char> redundant((size_t)NumLineDefs, 0);
        for (size_t k = 1; k < sorted.size(); k++)
            if (sorted[k] >> 16 == sorted[k - 1] >> 16)
                redundant[(size_t)(sorted[k] & 0xFFFF)] = 1;
        // Stops before 0, because LineDef 0 is the lowest number in whatever group it belongs to
        // and so is never redundant.
        for (int e = NumLineDefs - 1; e > 0; e--)
            if (redundant[(size_t)e])
                SelectObject(&list, e);
    }
    if (list) {
        // Either way the list has to be empty afterwards, since the flag tests below collect into
        // the same variable. The numbers gathered here would also be out of date once LineDefs
        // have been deleted.
        if (AskUnlessExpert("There are multiple LineDefs between the same Vertices",
                            "Do you want to delete the redundant LineDefs?"))
            DeleteObjects(ObjLineDef, &list);
        else
            ForgetSelection(&list);
    }
    CheckingObjects(-1, -1);

    // One row per flag rule: which LineDefs it concerns, the bit, the state wanted and the
    // question. The rows run in order and read the flags afresh. A one-sided LineDef with flags 4
    // is caught by the first row and becomes 5, then by the second and becomes 1.
    struct FlagTest {
        bool twosided;
        int bit;
        bool wantset; // the collected LineDefs have the bit clear and get it set
        const char *q1, *q2;
    } tests[] = {
        {false, 0x0001, true, "Some LineDefs have only one side but their Im bit is not set",
         "Do you want to set the 'Impassible' flag?"},
        {false, 0x0004, false, "Some LineDefs have only one side but their 2S bit is set",
         "Do you want to clear the 'two-sided' flag?"},
        {true, 0x0004, true, "Some LineDefs have two sides but their 2S bit is not set",
         "Do you want to set the 'two-sided' flag?"},
    };
    for (const FlagTest &t : tests) {
        ObjectsNeeded(ObjLineDef, 0);
        for (int n = NumLineDefs - 1; n >= 0; n--) {
            const LineDef &ld = LineDefs[n];
            bool twosided = ld.sidedef2 >= 0;
            bool isset = (ld.flags & t.bit) != 0;
            // Picks LineDefs of the row's kind whose bit differs from the wanted state, so a
            // LineDef that is already right never enters the list and no question is asked when
            // the list stays empty.
            if (twosided == t.twosided && isset != t.wantset)
                SelectObject(&list, n);
        }
        if (list) {
            if (AskUnlessExpert(t.q1, t.q2)) {
                // The question may have displaced the LineDefs since they were collected. The list
                // holds numbers, not pointers, so it stays valid once the array is back.
                ObjectsNeeded(ObjLineDef, 0);
                for (SelPtr p = list; p; p = p->next) {
                    if (t.wantset)
                        LineDefs[p->objnum].flags |= t.bit;
                    else
                        LineDefs[p->objnum].flags &= ~t.bit;
                }
                MadeChanges = TRUE;
            }
            ForgetSelection(&list);
        }
        CheckingObjects(-1, -1);
    }

    // Unused objects: Vertices, SideDefs and Sectors that nothing refers to.
    struct UnusedTest {
        int type;
        const char *q1, *q2;
    } unused[] = {
        {ObjVertex, "Some Vertices are not bound to any LineDef", "Do you want to delete these unused Vertices?"},
        {ObjSideDef, "Some SideDefs are not bound to any LineDef", "Do you want to delete these unused SideDefs?"},
        {ObjSector, "Some Sectors are not bound to any SideDef", "Do you want to delete these unused Sectors?"},
    };
    for (const UnusedTest &t : unused) {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        // The count is taken anew in each round, because a deletion in the round before may have
        // changed it. All three rounds learn what is used by starting from the LineDefs.
        int count = t.type == ObjVertex ? NumVertexes : t.type == ObjSideDef ? NumSideDefs : NumSectors;
        uint8_t *used = (uint8_t *)GetFarMemory(count > 0 ? (uint32_t)count : 1u);
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        // The marks come uninitialised from the allocation and are cleared here; whatever is still
        // 0 after the walk over the LineDefs is offered for deletion.
        memset(used, 0, count > 0 ? (size_t)count : 1u);
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            if (t.type == ObjVertex) {
                used[ld.start] = used[ld.end] = 1;
                continue;
            }
            // Sectors count as used only through a SideDef that some LineDef refers to. A Sector
            // named solely by loose SideDefs is therefore listed as well, even if the user chose
            // to keep those SideDefs in the round before.
            for (int sd : {ld.sidedef1, ld.sidedef2}) {
                if (sd < 0)
                    continue;
                if (t.type == ObjSideDef)
                    used[sd] = 1;
                else if (SideDefs[sd].sector >= 0 && SideDefs[sd].sector < count)
                    used[SideDefs[sd].sector] = 1;
            }
        }
        for (int n = 0; n < count; n++)
            if (!used[n])
                SelectObject(&list, n);
        // The marks are released before the question, since by now the list holds everything that
        // is needed from them.
        FreeFarMemory(used);
        if (list) {
            if (AskUnlessExpert(t.q1, t.q2))
                DeleteObjects(t.type, &list);
            else
                ForgetSelection(&list);
        }
        CheckingObjects(-1, -1);
    }
}

// Sectors come first and their faults are fatal: the first one found ends the check. Missing wall
// textures are milder and can be filled with the default texture from the dialog, after which the
// check continues with the next test.
void CheckTextures() {
    char msg1[80], msg2[80];
    LogMessage("\nVerifying textures...\n");
    CheckingObjects(-1, -1);
    ObjectsNeeded(ObjSector, 0);
    for (int n = 0; n < NumSectors; n++) {
        const Sector &s = Sectors[n];
        if (IsNoTexture(s.ceilt)) {
            Line(msg1, "Error: Sector #%d has no ceiling texture", n);
            Line(msg2, "You probaly used a brain-damaged editor to do that...");
        } else if (IsNoTexture(s.floort)) {
            Line(msg1, "Error: Sector #%d has no floor texture", n);
            Line(msg2, "You must be brain-damaged or something...");
        } else if (s.ceilh < s.floorh) {
            Line(msg1, "Error: Sector #%d has its ceiling lower than its floor", n);
            Line(msg2, "You figure it out, the ceiling is under the floor....DUH!!");
        } else if (s.ceilh - s.floorh > 1023) {
            // The difference is computed in int, so extreme 16-bit heights do not wrap. A floor at
            // -512 with a ceiling at 511 gives 1023 and passes; a ceiling at 512 gives 1024 and is
            // refused.
            Line(msg1, "Error: Sector #%d has its ceiling too high", n);
            Line(msg2, "The maximum difference allowed is 1023 (ceiling - floor)");
        } else
            continue;
        CheckFailed(-1, -1, msg1, msg2, TRUE);
        GoToObject(ObjSector, n);
        return;
    }

    // The wall tests, in the order they are made on each LineDef.
    enum { Normal, Upper, Lower };
    // Rows of tests applied to each LineDef. There is no row for a normal texture on the second
    // side, and the first side needs one only when nothing lies beyond it: on a two-sided wall an
    // empty middle is an ordinary opening.
    static const struct WallTest {
        bool first; // the LineDef's first SideDef, else its second
        int which;
        const char *fmt;
    } walls[] = {
        {true, Normal, "Error in one-sided Linedef #%d: SideDef #%d has no normal texture"},
        {true, Upper, "Error in first SideDef of Linedef #%d: SideDef #%d has no upper texture"},
        {true, Lower, "Error in first SideDef of Linedef #%d: SideDef #%d has no lower texture"},
        {false, Upper, "Error in second SideDef of Linedef #%d: SideDef #%d has no upper texture"},
        {false, Lower, "Error in second SideDef of Linedef #%d: SideDef #%d has no lower texture"},
    };
    for (int n = 0; n < NumLineDefs; n++) {
        for (const WallTest &t : walls) {
            // Asked for again before each test, because a report in the previous one may have
            // displaced the arrays. The reference ld is taken after this call for the same reason
            // and must not be kept from one round to the next.
            ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
            const LineDef &ld = LineDefs[n];
            int sd = t.first ? ld.sidedef1 : ld.sidedef2;
            int here = SideSector(sd), there = SideSector(t.first ? ld.sidedef2 : ld.sidedef1);
            bool both = here >= 0 && there >= 0;
            const char *skyflat = CurrentGame().sky.c_str();
            // Between two Sectors whose ceilings both carry the game's sky texture, a missing
            // upper texture is not reported. The comparison stops at 8 characters because a full
            // field has no terminator.
            bool sky =
                both && strncmp(Sectors[here].ceilt, skyflat, 8) == 0 && strncmp(Sectors[there].ceilt, skyflat, 8) == 0;
            // A normal texture is needed when this side has a Sector and the other has none; upper
            // and lower ones need a Sector on both sides and a step in the ceiling or floor. With
            // floors at 0 here and 24 beyond, this side needs a lower texture and the opposite
            // side does not.
            bool needed = t.which == Normal  ? here >= 0 && there < 0
                          : t.which == Upper ? both && Sectors[here].ceilh > Sectors[there].ceilh && !sky
                                             : both && Sectors[here].floorh < Sectors[there].floorh;
            if (!needed)
                continue;
            // The field is looked up afresh after the report: the dialog may have moved the arrays.
            auto field = [&] {
                return t.which == Normal ? SideDefs[sd].tex3 : t.which == Upper ? SideDefs[sd].tex1 : SideDefs[sd].tex2;
            };
            // Only the marker "-" counts as missing here; a name that does not exist is the
            // business of CheckTextureNames.
            if (!IsNoTexture(field()))
                continue;
            const char *deftex = t.which == Normal  ? DefaultWallTexture
                                 : t.which == Upper ? DefaultUpperTexture
                                                    : DefaultLowerTexture;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            Line(msg1, t.fmt, n, sd);
#pragma GCC diagnostic pop
            Line(msg2, "Do you want to set the texture to \"%s\" and continue?", deftex);
            // Esc leaves the field as it is and shows the LineDef. Any other key means yes to the
            // question in the second line, and the default texture is written below.
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                GoToObject(ObjLineDef, n);
                return;
            }
            ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
            SetTexture(field(), deftex);
            CheckingObjects(-1, -1);
        }
    }
}

// Compares without regard to case and over 8 characters at most, so name may be a field without
// terminator. The search is linear, and an empty list answers FALSE.
Bool IsTextureNameInList(const char *name, char **list, int numelems) {
    char buf[9];
    strncpy(buf, name, 8);
    buf[8] = '\0';
    for (int n = 0; n < numelems; n++)
        if (strncasecmp(buf, list[n], 8) == 0)
            return TRUE;
    return FALSE;
}

// Looks up every texture name of the level: those of Sectors among the floor textures, those of
// SideDefs among the wall textures. Unlike CheckTextures it changes nothing; the user either goes
// to the object with Esc or continues.
void CheckTextureNames() {
    char msg1[80], msg2[80], name[9];
    LogMessage("\nVerifying texture names...\n");
    for (int n = 0; n < NumSectors; n++) {
        for (int which = 0; which < 2; which++) {
            ObjectsNeeded(ObjSector, 0);
            // The name is copied out of the level array before anything is drawn, so the message
            // does not depend on the array staying where it is.
            TexName(name, which == 0 ? Sectors[n].ceilt : Sectors[n].floort);
            if (IsTextureNameInList(name, FTexture, NumFTexture))
                continue;
            Line(msg1, which == 0 ? "Invalid ceiling texture in Sector #%d" : "Invalid floor texture in Sector #%d", n);
            Line(msg2, "The name \"%s\" is not a floor/ceiling texture", name);
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                GoToObject(ObjSector, n);
                return;
            }
            CheckingObjects(-1, -1);
        }
    }
    // The order of the messages has to match the choice of field below: tex1 is the upper, tex2
    // the lower and tex3 the normal texture.
    static const char *const what[3] = {"Invalid upper texture in SideDef #%d", "Invalid lower texture in SideDef #%d",
                                        "Invalid normal texture in SideDef #%d"};
    for (int n = 0; n < NumSideDefs; n++) {
        for (int which = 0; which < 3; which++) {
            ObjectsNeeded(ObjSideDef, 0);
            const SideDef &sd = SideDefs[n];
            TexName(name, which == 0 ? sd.tex1 : which == 1 ? sd.tex2 : sd.tex3);
            if (IsTextureNameInList(name, WTexture, NumWTexture))
                continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            Line(msg1, what[which], n);
#pragma GCC diagnostic pop
            Line(msg2, "The name \"%s\" is not a wall texture", name);
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                GoToObject(ObjSideDef, n);
                return;
            }
            CheckingObjects(-1, -1);
        }
    }
}

// TRUE means that saving may go on, FALSE that the user wants to return to the editor. A missing
// player 1 start is the gravest case; then come the other players and last the DeathMatch starts,
// and at most one question is asked.
Bool CheckStartingPos() {
    char msg1[80], msg2[80];
    const Game &game = CurrentGame();
    int nplayers = (int)game.players.size();
    // Indexed by player number from 1, so entry 0 is not a player and there is room for four. The
    // game's list of player types may not be longer than that.
    bool player[5] = {false, false, false, false, false};
    int deathmatch = 0;
    ObjectsNeeded(ObjThing, 0);
    for (int n = 0; n < NumThings; n++) {
        int type = Things[n].type;
        for (int p = 0; p < nplayers; p++)
            if (type == game.players[(size_t)p])
                player[p + 1] = true;
        if (type == game.deathmatch)
            deathmatch++;
    }
    if (!player[1]) {
        Beep();
        Line(msg1, "ARRRGGHH: there is no player 1 starting point!  %s will crash if", game.title.c_str());
        // Here Y means "save anyway", so the answer is returned as it is. The later questions ask
        // for Y to go back to the editor, and theirs is negated; keep wording and negation
        // together when changing a text.
        return Confirm(-1, -1, msg1, "you play with this level.  Do you really want to save it?");
    }
    // Expert mode skips the multi-player warnings, but the missing player 1 start above is
    // reported even then.
    if (Expert)
        return TRUE;
    for (int p = 2; p <= nplayers; p++) {
        if (player[p])
            continue;
        Line(msg1, "Uh..Beavis: there is no player %d starting point.  You will not be able to", p);
        // Returns at the first missing player, whatever the answer, so a level without starts for
        // players 2, 3 and 4 gives one question about player 2 and no DeathMatch warning.
        return !Confirm(-1, -1, msg1, "use this level for multi-player games.  Press Y to return to the editor.");
    }
    if (deathmatch >= 4)
        return TRUE;
    if (deathmatch == 0)
        Line(msg1, "Warning: there are no DeathMatch starting points.  You need at least four");
    else if (deathmatch == 1)
        Line(msg1, "Warning: there is only one DeathMatch starting point.  You need at least four");
    else
        Line(msg1, "Warning: there are only %d DeathMatch starting points.  You need at least four", deathmatch);
    Line(msg2, "starting points to play DeathMatch games.  Press Y to return to the editor.");
    return !Confirm(-1, -1, msg1, msg2);
}

// ---- Property editing: Things, Vertices and Sectors --------------------------------------------------------

namespace {

// Room for the longest item text of the property menus (62 characters) and its terminator.
const int ItemSize = 63;

void DlgHidePointer() {
    if (UseMouse)
        HideMousePointer();
}

void DlgShowPointer() {
    if (UseMouse)
        ShowMousePointer();
}

// Item texts of one menu, each in its own block from the memory functions, released with the set.
struct MenuItems {
    // Add does not compare count with this size, so a menu may hold at most 32 texts. The lists
    // read by ReadTypes stop at 30 and stay below it.
    char *text[32];
    int count = 0;
    int size;
    explicit MenuItems(int itemsize = ItemSize) : size(itemsize) {}
    // The set owns its texts. Callers put it in a block of its own so that the memory is back
    // before the next dialog opens or the arrays are asked for again. A copy of the set would
    // release the same texts twice, so it must stay a plain local variable.
    ~MenuItems() {
        for (int i = 0; i < count; i++)
            FreeMemory(text[i]);
    }
    void Add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char *t = (char *)GetMemory((uint32_t)size);
        va_list args;
        va_start(args, fmt);
        // Text that does not fit the item size is cut and still terminated, so a long name
        // shortens the line instead of running into other memory.
        vsnprintf(t, (size_t)size, fmt, args);
        va_end(args);
        text[count++] = t;
    }
    // Answers the position of the chosen item, counted from 1; callers treat 0 or less as "nothing
    // chosen" and subtract 1 to index their own list.
    int Show(int x0, int y0, const char *title) const {
        return DisplayMenuArray(x0, y0, title, count, nullptr, text, nullptr);
    }
};

// A texture field (8 characters, maybe unterminated) as a string in a 9-character buffer.
void FieldName(char out[9], const char field[8]) {
    memcpy(out, field, 8);
    out[8] = '\0';
}

// A chosen name into an 8-character field, zero-padded.
void SetField(char field[8], const char *name) { SetName8(field, name); }

// The Thing types that follow a DisplayThingsMenu title or LineDef types after a type list title, up to
// the first negative one, at most 30.
int ReadTypes(va_list args, int types[30]) {
    // The caller's argument list must end with a negative number even when it holds 30 types: the
    // next argument is fetched before the limit is looked at.
    int n = 0;
    for (;;) {
        int t = va_arg(args, int);
        if (t < 0 || n == 30)
            break;
        types[n++] = t;
    }
    return n;
}

// The menu of the Thing types' names; the chosen type, or -1.
int ShowThingsMenu(int x0, int y0, const char *menutitle, const std::vector<int> &types) {
    // Each name is copied at once: the name of an unknown type lives in a buffer that the next one reuses.
    MenuItems items;
    for (int t : types)
        items.Add("%s", GetThingName(t));
    int k = items.Show(x0, y0, menutitle);
    return k > 0 ? types[(size_t)k - 1] : -1;
}

// The menu of the LineDef types' long names, each followed by its number in a column; the chosen type, or -1.
int ShowLineDefTypeMenu(int x0, int y0, const char *menutitle, const std::vector<int> &types) {
    // A first walk finds the longest name, so that the second can pad the others to it and the
    // numbers line up. With names of 10 and 14 characters w is 14, and the shorter one gets 4
    // blanks before its bracket.
    int w = 0;
    for (int t : types)
        w = std::max(w, (int)strlen(GetLineDefTypeLongName(t)));
    MenuItems items(80);
    for (int t : types)
        items.Add("%-*s [%3d]", w, GetLineDefTypeLongName(t), t);
    int k = items.Show(x0, y0, menutitle);
    return k > 0 ? types[(size_t)k - 1] : -1;
}

void EditLineDefs(int x0, int y0, SelPtr obj); // below, with the SideDef menus

// The menu shows the values of the first Thing in the list, but the change goes to the whole list.
// Type and angle are set to the same value for all, the two toggles flip each Thing's own bit, and
// a new position moves the group. The list must not be empty.
void EditThings(int x0, int y0, SelPtr obj) {
    int first = obj->objnum;
    int sub = 0, val = -1;
    {
        MenuItems items;
        // A copy: each item text is an allocation, which may swap the arrays out and bring them back elsewhere.
        const Thing t = Things[first];
        items.Add("Change Type          (Current: %s)", GetThingName(t.type));
        items.Add("Change Angle         (Current: %s)", GetAngleName(t.angle));
        items.Add("Change Flags         (Current: %s)", GetWhenName(t.when));
        items.Add("Change X position    (Current: %d)", t.xpos);
        items.Add("Change Y position    (Current: %d)", t.ypos);
        char title[40];
        snprintf(title, sizeof title, "Edit Thing #%d", first);
        sub = items.Show(x0, y0, title);
    }
    // Building and showing the menu may have swapped the Things out, and the cases below read
    // Things[first] again.
    ObjectsNeeded(ObjThing, 0);
    switch (sub) {
    case 1: {
        const std::vector<GameMenu> &menus = CurrentGame().thingmenus;
        int ncat = (int)menus.size();
        int cat;
        {
            MenuItems items;
            for (const GameMenu &m : menus)
                items.Add("%s", m.label.c_str());
            items.Add("(Enter a decimal value)");
            cat = items.Show(x0 + 42, y0 + 34, "Select Type");
        }
        if (cat == 0) {
            Beep();
            return;
        }
        if (cat >= 1 && cat <= ncat) {
            // Each menu opens a line lower than the one before, the fifth and later at the same height.
            const GameMenu &m = menus[(size_t)cat - 1];
            val = ShowThingsMenu(x0 + 84, y0 + 68 + 10 * std::min(cat - 1, 4), m.title.c_str(), m.types);
        } else if (cat == ncat + 1) {
            val = InputIntegerValue(x0 + 84, y0 + 158 + 10 * (ncat - 7), 0, 9999, Things[first].type);
        }
        ObjectsNeeded(ObjThing, 0);
        // A negative value covers both a submenu left without a choice, which gives -1, and a
        // cancelled number, which lies below the allowed range. In either case nothing is written
        // and the level is not marked as changed.
        if (val >= 0) {
            for (SelPtr cur = obj; cur; cur = cur->next)
                Things[cur->objnum].type = (int16_t)val;
            MadeChanges = TRUE;
        }
        break;
    }
    case 2: {
        // Degrees in the order of the menu items, counted anticlockwise from East at 0. The table
        // and the menu texts must be changed together: item 2, NorthEast, takes entry 1, which is
        // 45.
        static const int angles[8] = {90, 45, 0, 315, 270, 225, 180, 135};
        int a = DisplayMenu(x0 + 42, y0 + 44, "Select Angle", "North", "NorthEast", "East", "SouthEast", "South",
                            "SouthWest", "West", "NorthWest", nullptr);
        ObjectsNeeded(ObjThing, 0);
        if (a >= 1 && a <= 8) {
            for (SelPtr cur = obj; cur; cur = cur->next)
                Things[cur->objnum].angle = (int16_t)angles[a - 1];
            MadeChanges = TRUE;
        }
        break;
    }
    case 3: {
        int f = DisplayMenu(x0 + 42, y0 + 54, "Choose the difficulty level(s)", "D12          (Easy only)",
                            "D3           (Medium only)", "D12, D3      (Easy and Medium)", "D45          (Hard only)",
                            "D12, D45     (Easy and Hard)", "D3, D45      (Medium and Hard)",
                            "D12, D3, D45 (Easy, Medium, Hard)", "Toggle \"Deaf/Ambush\" bit",
                            "Toggle \"Multi-player only\" bit", "(Enter a decimal value)", nullptr);
        if (f == 10) {
            // The field has five bits: 1, 2 and 4 for the difficulties, 8 and 16 for the two
            // options, hence the maximum 31. Since 0 is out of range, any answer below 1 is taken
            // as cancelled.
            val = InputIntegerValue(x0 + 84, y0 + 158, 1, 31, Things[first].when);
            if (val < 1)
                break;
        }
        ObjectsNeeded(ObjThing, 0);
        if (f < 1 || f > 10)
            break;
        // Items 1 to 7 are the three difficulty bits themselves; the option bits stay.
        for (SelPtr cur = obj; cur; cur = cur->next) {
            // For items 1 to 7 the mask 0x18 keeps the two option bits. From 31, item 3 gives (31
            // & 24) | 3 = 27, and item 8 then turns 27 into 19. The decimal value replaces the
            // whole field instead.
            int16_t &when = Things[cur->objnum].when;
            if (f <= 7)
                when = (int16_t)((when & 0x18) | f);
            else if (f == 8)
                when = (int16_t)(when ^ 0x08);
            else if (f == 9)
                when = (int16_t)(when ^ 0x10);
            else
                when = (int16_t)val;
        }
        MadeChanges = TRUE;
        break;
    }
    case 4:
    case 5: {
        bool isx = sub == 4;
        int minv = isx ? MapMinX : MapMinY, maxv = isx ? MapMaxX : MapMaxY;
        // The old coordinate is kept in a variable, because the array may be gone or elsewhere
        // once the input dialog has closed.
        int from = isx ? Things[first].xpos : Things[first].ypos;
        val = InputIntegerValue(x0 + 42, y0 + (isx ? 64 : 74), minv, maxv, from);
        ObjectsNeeded(ObjThing, 0);
        if (val < minv)
            break;
        // The whole selection moves by the first Thing's distance and keeps its shape.
        int d = val - from;
        // If the first Thing goes from 100 to 164, d is 64 and another one at 300 lands on 364.
        // The range was checked for the first Thing only.
        for (SelPtr cur = obj; cur; cur = cur->next) {
            int16_t &c = isx ? Things[cur->objnum].xpos : Things[cur->objnum].ypos;
            c = (int16_t)(c + d);
        }
        MadeChanges = TRUE;
        break;
    }
    }
}

// Works like the position items of EditThings: the number entered is for the first Vertex, and the
// others in the list move by the same distance.
void EditVertices(int x0, int y0, SelPtr obj) {
    int first = obj->objnum;
    int sub = 0;
    {
        MenuItems items;
        items.Add("Change X position (Current: %d)", Vertexes[first].x);
        items.Add("Change Y position (Current: %d)", Vertexes[first].y);
        char title[40];
        snprintf(title, sizeof title, "Edit Vertex #%d", first);
        sub = items.Show(x0, y0, title);
    }
    ObjectsNeeded(ObjVertex, 0);
    if (sub != 1 && sub != 2)
        return;
    bool isx = sub == 1;
    // A small map still offers the usual room around it.
    int minv = std::min(isx ? MapMinX : MapMinY, -10000), maxv = std::max(isx ? MapMaxX : MapMaxY, 10000);
    int from = isx ? Vertexes[first].x : Vertexes[first].y;
    int val = InputIntegerValue(x0 + 42, y0 + (isx ? 34 : 44), minv, maxv, from);
    ObjectsNeeded(ObjVertex, 0);
    // The answer of a cancelled input lies below the range, so comparing with minv is enough to
    // tell it from a coordinate, including a negative one.
    if (val < minv)
        return;
    int d = val - from;
    for (SelPtr cur = obj; cur; cur = cur->next) {
        int16_t &c = isx ? Vertexes[cur->objnum].x : Vertexes[cur->objnum].y;
        c = (int16_t)(c + d);
    }
    MadeChanges = TRUE;
    // Moving a Vertex alters the geometry, not just a property, so this second mark is set too;
    // changes to Things leave it alone.
    MadeMapChanges = TRUE;
}

// Lets the user choose a floor texture for the floor (or the ceiling) of every listed Sector.
void ChooseSectorTexture(int x0, int y0, SelPtr obj, bool ceiling) {
    char name[9];
    const Sector &s = Sectors[obj->objnum];
    // The current texture of the first listed Sector is where the chooser starts. It has to be
    // copied now, since s refers into an array that the next step allows to be swapped out.
    FieldName(name, ceiling ? s.ceilt : s.floort);
    // The pictures need the memory: every level array may go out while the chooser is up.
    ObjectsNeeded(0);
    ChooseFloorTexture(x0, y0, ceiling ? "Choose a ceiling texture" : "Choose a floor texture", NumFTexture, FTexture,
                       name);
    ObjectsNeeded(ObjSector, 0);
    // The chooser answers through the same buffer, and an empty name means that it was cancelled.
    // The return comes before the loop, so no field is overwritten and the level is not marked as
    // changed.
    if (name[0] == '\0')
        return;
    for (SelPtr cur = obj; cur; cur = cur->next)
        SetField(ceiling ? Sectors[cur->objnum].ceilt : Sectors[cur->objnum].floort, name);
    MadeChanges = TRUE;
}

// The special type of every listed Sector, through the category menu; -1 when nothing was chosen.
int ChooseSectorType(int x0, int y0, int current) {
    const std::vector<GameMenu> &menus = CurrentGame().sectormenus;
    int ncat = (int)menus.size();
    int cat;
    {
        MenuItems items;
        for (const GameMenu &m : menus)
            items.Add("%s", m.label.c_str());
        items.Add("Enter a Decimal Value");
        cat = items.Show(x0 + 42, y0 + 84, "Choose a special catagory");
    }
    // Items 1 to ncat are the game's categories, each with a menu of types; the item after them
    // asks for a number. Any other answer falls through to -1.
    if (cat >= 1 && cat <= ncat) {
        const GameMenu &m = menus[(size_t)cat - 1];
        MenuItems items(40);
        for (int t : m.types)
            items.Add("%s", GetSectorTypeLongName(t));
        int k = items.Show(x0 + 50, y0 + 90, m.title.c_str());
        return k > 0 ? m.types[(size_t)k - 1] : -1;
    }
    if (cat == ncat + 1) {
        int val = InputIntegerValue(x0 + 42, y0 + 94, 0, 999, current);
        // Brings the different "cancelled" values down to the single -1 that EditSectors discards
        // through its minimum of 0.
        return val >= 0 ? val : -1;
    }
    return -1;
}

// Each numeric item picks a member of Sector and a value, and one loop at the end stores it for
// the whole list. Textures take their own path and return early. The value is absolute: every
// listed Sector ends up with the same height, light, type or tag.
void EditSectors(int x0, int y0, SelPtr obj) {
    int first = obj->objnum;
    int sub = 0;
    {
        MenuItems items;
        const Sector s = Sectors[first]; // a copy, as for Things
        items.Add("Change Floor height     (Current: %d)", s.floorh);
        items.Add("Change Ceiling height   (Current: %d)", s.ceilh);
        items.Add("Change Floor texture    (Current: %s)", ScreenName(s.floort).c_str());
        items.Add("Change Ceiling texture  (Current: %s)", ScreenName(s.ceilt).c_str());
        items.Add("Change Light level      (Current: %d)", s.light);
        items.Add("Change Type             (Current: %d)", s.special);
        items.Add("Change LineDef tag      (Current: %d)", s.tag);
        char title[40];
        snprintf(title, sizeof title, "Edit Sector #%d", first);
        sub = items.Show(x0, y0, title);
    }
    ObjectsNeeded(ObjSector, 0);
    // These starting values mean "nothing entered", since -1 is below 0. An item that allows
    // negative numbers must lower minv as well, as the heights do, or its valid entries would be
    // thrown away at the end.
    int val = -1, minv = 0;
    int16_t Sector::*field = nullptr;
    switch (sub) {
    case 1:
    case 2:
        minv = -16384;
        field = sub == 1 ? &Sector::floorh : &Sector::ceilh;
        val = InputIntegerValue(x0 + 42, y0 + (sub == 1 ? 34 : 44), -16384, 16383, Sectors[first].*field);
        break;
    case 3:
    case 4: ChooseSectorTexture(x0 + 42, y0 + (sub == 3 ? 54 : 64), obj, sub == 4); return;
    case 5:
        field = &Sector::light;
        val = InputIntegerValue(x0 + 42, y0 + 74, 0, 255, Sectors[first].light);
        break;
    case 6:
        field = &Sector::special;
        val = ChooseSectorType(x0, y0, Sectors[first].special);
        break;
    case 7:
        field = &Sector::tag;
        val = InputIntegerValue(x0 + 42, y0 + 94, 0, 999, Sectors[first].tag);
        break;
    default: return;
    }
    ObjectsNeeded(ObjSector, 0);
    if (val < minv)
        return;
    for (SelPtr cur = obj; cur; cur = cur->next)
        Sectors[cur->objnum].*field = (int16_t)val;
    MadeChanges = TRUE;
}

// The two-field box of Input2VertexNumbers and Input2Numbers.
struct TwoFields {
    int top;        // of the field boxes, from the box's top
    int max1, max2; // each field's range is 0 to its maximum
};

// Alternates between the two fields until the user confirms or cancels. The numbers are edited in
// place, so *v1 and *v2 may have changed even when the answer is FALSE; callers must look at the
// answer before using them.
Bool RunTwoFields(int x0, int y0, const TwoFields &tf, int *v1, int *v2) {
    int active = 0;
    for (;;) {
        // A field outside its range is drawn in colour 8, so the user can see which of the two
        // prevents Enter from being accepted.
        Bool ok1 = *v1 >= 0 && *v1 <= tf.max1, ok2 = *v2 >= 0 && *v2 <= tf.max2;
        DrawScreenBox3D(x0 + 10, y0 + tf.top, x0 + 71, y0 + tf.top + 13);
        DrawScreenBox3D(x0 + 180, y0 + tf.top, x0 + 241, y0 + tf.top + 13);
        SetColor(ok1 ? 0 : 8);
        DrawScreenText(x0 + 14, y0 + tf.top + 3, "%d", *v1);
        SetColor(ok2 ? 0 : 8);
        DrawScreenText(x0 + 184, y0 + tf.top + 3, "%d", *v2);
        int key = active == 0 ? InputInteger(x0 + 10, y0 + tf.top, v1, 0, tf.max1)
                              : InputInteger(x0 + 180, y0 + tf.top, v2, 0, tf.max2);
        // The low byte is the character and the high byte the scan code. Cursor keys and Shift-Tab
        // have no character, so their scan codes count only when the low byte is 0.
        int ch = key & 0xFF, scan = (key >> 8) & 0xFF;
        Bool valid = *v1 >= 0 && *v1 <= tf.max1 && *v2 >= 0 && *v2 <= tf.max2;
        if (ch == CharTab || (ch == 0 && (scan == ScanShiftTab || scan == ScanLeft || scan == ScanRight)))
            active = 1 - active;
        else if (ch == CharEsc)
            return FALSE;
        else if (ch == CharEnter && active == 0)
            active = 1;
        else if (ch == CharEnter && valid)
            return TRUE;
        else
            Beep();
    }
}

} // namespace

// Entry to the property menus: asks for the array of the type and hands the list on. SideDefs have
// no case here, because they are reached through the LineDef menu. The editing functions read the
// first entry at once, hence the test for an empty list.
void EditObjectsInfo(int x0, int y0, int objtype, SelPtr obj) {
    if (obj == nullptr)
        return;
    switch (objtype) {
    case ObjThing:
        ObjectsNeeded(ObjThing, 0);
        EditThings(x0, y0, obj);
        break;
    case ObjVertex:
        ObjectsNeeded(ObjVertex, 0);
        EditVertices(x0, y0, obj);
        break;
    case ObjSector:
        ObjectsNeeded(ObjSector, 0);
        EditSectors(x0, y0, obj);
        break;
    case ObjLineDef:
        ObjectsNeeded(ObjLineDef, 0);
        EditLineDefs(x0, y0, obj);
        break;
    }
}

// The types follow the title and must end with a negative number. They are gathered into a vector
// so that the menus of the game description and this call share one function.
int DisplayThingsMenu(int x0, int y0, const char *menutitle, ...) {
    int types[30];
    va_list args;
    va_start(args, menutitle);
    int n = ReadTypes(args, types);
    va_end(args);
    return ShowThingsMenu(x0, y0, menutitle, std::vector<int>(types, types + n));
}

int InputObjectNumber(int x0, int y0, int objtype, int curobj) {
    int maxnum = GetMaxObjectNum(objtype);
    char prompt[80];
    snprintf(prompt, sizeof prompt, "Enter a %s number between 0 and %d:", GetObjectTypeName(objtype), maxnum);
    // Characters are 8 pixels wide and 25 pixels are left for the margins: a prompt of 40
    // characters gives a box 345 pixels wide.
    int width = 25 + 8 * (int)strlen(prompt);
    if (x0 < 0)
        x0 = (ScrMaxX - width) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 55) / 2;
    DlgHidePointer();
    DrawScreenBox3D(x0, y0, x0 + width, y0 + 55);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
    int val = curobj;
    for (;;) {
        // Enter and Esc both end the loop, and the answer is whatever number stands in val then;
        // there is no separate sign for "cancelled". Any other key that ends the input beeps, and
        // the entry goes on from the current number.
        int ch = InputInteger(x0 + 10, y0 + 28, &val, 0, maxnum) & 0xFF;
        if (ch == CharEnter || ch == CharEsc)
            break;
        Beep();
    }
    DlgShowPointer();
    return val;
}

Bool Input2VertexNumbers(int x0, int y0, const char *prompt1, int *v1, int *v2) {
    char prompt2[80];
    snprintf(prompt2, sizeof prompt2, "Enter two numbers between 0 and %d:", NumVertexes - 1);
    int width = 25 + 8 * (int)std::max(strlen(prompt1), strlen(prompt2));
    if (x0 < 0)
        x0 = (ScrMaxX - width) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 75) / 2;
    DlgHidePointer();
    DrawScreenBox3D(x0, y0, x0 + width, y0 + 75);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt1);
    DrawScreenText(x0 + 10, y0 + 18, "%s", prompt2);
    SetColor(0);
    DrawScreenText(x0 + 10, y0 + 36, "From this Vertex");
    DrawScreenText(x0 + 180, y0 + 36, "To this Vertex");
    // The field boxes start 48 pixels below the top, under two prompt lines and the captions;
    // Input2Numbers has one prompt line less and uses 38. Both fields are limited to the existing
    // Vertices.
    Bool ok = RunTwoFields(x0, y0, {48, NumVertexes - 1, NumVertexes - 1}, v1, v2);
    DlgShowPointer();
    return ok;
}

Bool Input2Numbers(int x0, int y0, const char *name1, const char *name2, int v1max, int v2max, int *v1, int *v2) {
    char prompt[120];
    snprintf(prompt, sizeof prompt, "Give the %s and %s for the object:", name1, name2);
    int width = 25 + 8 * (int)strlen(prompt);
    if (x0 < 0)
        x0 = (ScrMaxX - width) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 75) / 2;
    DlgHidePointer();
    DrawScreenBox3D(x0, y0, x0 + width, y0 + 75);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
    SetColor(0);
    DrawScreenText(x0 + 10, y0 + 26, "%s", name1);
    DrawScreenText(x0 + 180, y0 + 26, "%s", name2);
    DrawScreenText(x0 + 10, y0 + 58, "(0-%d)", v1max);
    DrawScreenText(x0 + 180, y0 + 58, "(0-%d)", v2max);
    Bool ok = RunTwoFields(x0, y0, {38, v1max, v2max}, v1, v2);
    DlgShowPointer();
    return ok;
}

// ---- LineDef and SideDef editing ---------------------------------------------------------------------------

namespace {

// The item lines of the flag menu, one per flag bit.
char ldstr[9][50];

void SetNoTexture(char field[8]) { SetField(field, "-"); }

// Chooses a wall texture for one of the three texture fields of every SideDef in the list.
void ChooseSideDefTexture(int x0, int y0, SelPtr sdlist, char (SideDef::*field)[8]) {
    char name[9];
    // The member pointer lets one function serve the normal, upper and lower texture. The name is
    // read before the arrays are given up, because afterwards SideDefs may no longer be there.
    FieldName(name, SideDefs[sdlist->objnum].*field);
    // The pictures need the memory: every level array may go out while the chooser is up.
    ObjectsNeeded(0);
    ChooseWallTexture(x0, y0, "Choose a wall texture", NumWTexture, WTexture, name);
    ObjectsNeeded(ObjSideDef, 0);
    if (name[0] == '\0')
        return;
    for (SelPtr cur = sdlist; cur; cur = cur->next)
        SetField(SideDefs[cur->objnum].*field, name);
    MadeChanges = TRUE;
}

// Same pattern as EditSectors, for a list of SideDefs: the first entry supplies the values shown,
// and the new value is stored in all of them. It asks for the SideDefs itself, since its caller
// may have allocated memory while building the list.
void EditSideDefs(int x0, int y0, SelPtr sdlist) {
    ObjectsNeeded(ObjSideDef, 0);
    int first = sdlist->objnum;
    int sub = 0;
    {
        MenuItems items;
        const SideDef sd = SideDefs[first]; // a copy, as for Things
        items.Add("Change Normal Texture   (Current: %s)", ScreenName(sd.tex3).c_str());
        items.Add("Change Upper texture    (Current: %s)", ScreenName(sd.tex1).c_str());
        items.Add("Change Lower texture    (Current: %s)", ScreenName(sd.tex2).c_str());
        items.Add("Change Texture X offset (Current: %d)", sd.xoff);
        items.Add("Change Texture Y offset (Current: %d)", sd.yoff);
        items.Add("Change Sector ref.      (Current: #%d)", sd.sector);
        char title[40];
        snprintf(title, sizeof title, "Edit SideDef #%d", first);
        sub = items.Show(x0 + 42, y0 + 54, title);
    }
    ObjectsNeeded(ObjSideDef, 0);
    int val = 0, minv = 0;
    int16_t SideDef::*field = nullptr;
    switch (sub) {
    case 1: ChooseSideDefTexture(x0 + 84, y0 + 88, sdlist, &SideDef::tex3); return;
    case 2: ChooseSideDefTexture(x0 + 84, y0 + 98, sdlist, &SideDef::tex1); return;
    case 3: ChooseSideDefTexture(x0 + 84, y0 + 108, sdlist, &SideDef::tex2); return;
    case 4:
    case 5:
        // Offsets may be negative, so the limit for "nothing entered" moves down with the range;
        // with minv left at 0, an offset of -16 would be dropped.
        minv = -255;
        field = sub == 4 ? &SideDef::xoff : &SideDef::yoff;
        val = InputIntegerValue(x0 + 84, y0 + (sub == 4 ? 118 : 128), -255, 255, SideDefs[first].*field);
        break;
    case 6:
        field = &SideDef::sector;
        val = InputObjectXRef(x0 + 84, y0 + 138, ObjSector, FALSE, SideDefs[first].sector);
        break;
    default: return;
    }
    ObjectsNeeded(ObjSideDef, 0);
    if (val < minv)
        return;
    for (SelPtr cur = sdlist; cur; cur = cur->next)
        SideDefs[cur->objnum].*field = (int16_t)val;
    MadeChanges = TRUE;
}

// A new SideDef with the default values; answers its number.
int NewSideDef() {
    // The new SideDef is appended, so its number is the count less one after the insertion.
    // Callers make sure there is room beforehand with RoomForObjects. Any reference into the level
    // arrays must be taken again after this call.
    InsertObject(ObjSideDef, -1, 0, 0);
    return NumSideDefs - 1;
}

// Changes one property of all the listed LineDefs. Items 1 to 3 are flags, type and tag; 4 to 7
// are references to Vertices and SideDefs, which also alter the map. Toggling a flag is finished
// inside its case, while the other items set field and val for the common loop at the end.
void EditLineDefProperties(int x0, int y0, SelPtr obj) {
    int first = obj->objnum;
    int sub = 0;
    {
        MenuItems items;
        const LineDef ld = LineDefs[first]; // a copy, as for Things
        items.Add("Change Flags            (Current: %d)", ld.flags);
        items.Add("Change Type             (Current: %d)", ld.type);
        items.Add("Change Sector tag       (Current: %d)", ld.tag);
        items.Add("Change Starting Vertex  (Current: #%d)", ld.start);
        items.Add("Change Ending Vertex    (Current: #%d)", ld.end);
        items.Add("Change 1st SideDef ref. (Current: #%d)", ld.sidedef1);
        items.Add("Change 2nd SideDef ref. (Current: #%d)", ld.sidedef2);
        char title[40];
        snprintf(title, sizeof title, "Edit LineDef #%d", first);
        sub = items.Show(x0 + 42, y0 + 34, title);
    }
    ObjectsNeeded(ObjLineDef, 0);
    int val = -1, minv = 0;
    int16_t LineDef::*field = nullptr;
    switch (sub) {
    case 1: {
        MenuItems items;
        for (int n = 1; n <= 9; n++)
            items.Add("%s", GetTaggedLineDefFlag(first, n));
        items.Add("(Enter a decimal value)");
        int f = items.Show(x0 + 84, y0 + 68, "Toggle the flags:");
        if (f >= 1 && f <= 9) {
            ObjectsNeeded(ObjLineDef, 0);
            // Each LineDef's own bit flips, so LineDefs that differed keep differing.
            for (SelPtr cur = obj; cur; cur = cur->next)
                LineDefs[cur->objnum].flags = (int16_t)(LineDefs[cur->objnum].flags ^ (1 << (f - 1)));
            MadeChanges = TRUE;
            return;
        }
        if (f != 10)
            return;
        field = &LineDef::flags;
        // Nine flag bits allow values up to 2^9 - 1 = 511. Unlike the toggles, the number entered
        // here replaces the flags of every listed LineDef.
        val = InputIntegerValue(x0 + 126, y0 + 182, 0, 511, LineDefs[first].flags);
        break;
    }
    case 2: {
        field = &LineDef::type;
        const std::vector<GameMenu> &menus = CurrentGame().linedefmenus;
        int ncat = (int)menus.size();
        int cat;
        {
            MenuItems items;
            for (const GameMenu &m : menus)
                items.Add("%s", m.label.c_str());
            items.Add("(Enter a decimal value)");
            cat = items.Show(x0 + 84, y0 + 78, "Choose a LineDef type:");
        }
        if (cat >= 1 && cat <= ncat) {
            const GameMenu &m = menus[(size_t)cat - 1];
            // A category of one type (the normal LineDef) needs no menu of its own.
            if (m.types.size() == 1) {
                val = m.types[0];
            } else {
                // The height at which the type menu opens, by category. From the eighth on it is
                // computed, 10 pixels lower each time: category 8 opens at 162 + 10 = 172.
                static const int ys[] = {122, 122, 132, 142, 142, 152, 162};
                int y = cat <= 7 ? ys[cat - 1] : 162 + 10 * (cat - 7);
                val = ShowLineDefTypeMenu(x0 + 126, y0 + y, nullptr, m.types);
            }
        } else if (cat == ncat + 1) {
            val = InputIntegerValue(x0 + 126, y0 + 172 + 10 * (ncat - 7), 0, 255, LineDefs[first].type);
        }
        break;
    }
    case 3:
        field = &LineDef::tag;
        val = InputIntegerValue(x0 + 84, y0 + 88, 0, 255, LineDefs[first].tag);
        break;
    case 4:
    case 5:
        field = sub == 4 ? &LineDef::start : &LineDef::end;
        val = InputObjectXRef(x0 + 84, y0 + (sub == 4 ? 98 : 108), ObjVertex, FALSE, LineDefs[first].*field);
        break;
    case 6:
    case 7:
        // For a SideDef reference -1 is a real value, "none", so the limit drops by one to let it
        // through to the loop below.
        minv = -1;
        field = sub == 6 ? &LineDef::sidedef1 : &LineDef::sidedef2;
        val = InputObjectXRef(x0 + 84, y0 + (sub == 6 ? 118 : 128), ObjSideDef, TRUE, LineDefs[first].*field);
        break;
    default: return;
    }
    ObjectsNeeded(ObjLineDef, 0);
    if (val < minv)
        return;
    for (SelPtr cur = obj; cur; cur = cur->next)
        LineDefs[cur->objnum].*field = (int16_t)val;
    MadeChanges = TRUE;
    // Items 4 to 7 change which Vertices or SideDefs a LineDef uses, and that affects the
    // structure of the map; flags, type and tag do not.
    if (sub >= 4)
        MadeMapChanges = TRUE;
}

// Item 2 (second false) or 3 (second true) of the first LineDef menu.
void EditOrAddSideDefs(int x0, int y0, SelPtr obj, bool second) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    const LineDef &head = LineDefs[obj->objnum];
    // The first listed LineDef decides for the whole list: if it has the side in question the
    // existing SideDefs are edited, otherwise missing ones are added.
    if ((second ? head.sidedef2 : head.sidedef1) >= 0) {
        SelPtr sdlist = nullptr;
        for (SelPtr cur = obj; cur; cur = cur->next) {
            const LineDef &ld = LineDefs[cur->objnum];
            // A LineDef without a second side contributes its first one instead, so that a mixed
            // selection is still edited as a whole. One without any side is left out.
            int sd = second && ld.sidedef2 >= 0 ? ld.sidedef2 : ld.sidedef1;
            if (sd >= 0)
                SelectObject(&sdlist, sd);
            // Adding to the list allocates memory, which may swap the arrays out before the next
            // LineDef is read.
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        }
        if (sdlist != nullptr)
            EditSideDefs(x0, y0, sdlist);
        ForgetSelection(&sdlist);
        return;
    }
    ObjectsToAdd need;
    // Counts by the same conditions as the loop below: at most one SideDef per LineDef. When a
    // second side is wanted but the first is missing too, this run adds only the first.
    for (SelPtr cur = obj; cur; cur = cur->next)
        if (LineDefs[cur->objnum].sidedef1 < 0 || (second && LineDefs[cur->objnum].sidedef2 < 0))
            need.sidedefs++;
    // Room for all the new SideDefs is checked before the first is made, so the list is either
    // served completely or not touched.
    if (!RoomForObjects(need))
        return;
    for (SelPtr cur = obj; cur; cur = cur->next) {
        int n = cur->objnum;
        if (LineDefs[n].sidedef1 < 0) {
            // The number is taken first and stored afterwards through the index. A reference to
            // the LineDef held across the insertion could point to where the array used to be.
            int sd = NewSideDef();
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            LineDefs[n].sidedef1 = (int16_t)sd;
        } else if (second && LineDefs[n].sidedef2 < 0) {
            // The new second side makes a see-through, two-sided wall: both normal textures go.
            int sd = NewSideDef();
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            SetNoTexture(SideDefs[sd].tex3);
            if (LineDefs[n].sidedef1 < NumSideDefs)
                SetNoTexture(SideDefs[LineDefs[n].sidedef1].tex3);
            LineDefs[n].sidedef2 = (int16_t)sd;
            // Replaces all the flags with the two-sided bit alone, so an impassable bit from the
            // time as a one-sided wall does not remain.
            LineDefs[n].flags = 4;
        }
    }
}

// The wording of items 2 and 3 follows the first listed LineDef, by the same test that
// EditOrAddSideDefs uses to choose between editing and adding. The reference ld is used only for
// the menu texts, since the array may have moved afterwards.
void EditLineDefs(int x0, int y0, SelPtr obj) {
    const LineDef &ld = LineDefs[obj->objnum];
    int sub = DisplayMenu(x0, y0, "Choose the object to edit:", "Edit the LineDef",
                          ld.sidedef1 >= 0 ? "Edit the 1st SideDef" : "Add a 1st SideDef",
                          ld.sidedef2 >= 0 ? "Edit the 2nd SideDef" : "Add a 2nd SideDef", nullptr);
    ObjectsNeeded(ObjLineDef, 0);
    switch (sub) {
    case 1: EditLineDefProperties(x0, y0, obj); break;
    case 2:
    case 3: EditOrAddSideDefs(x0, y0, obj, sub == 3); break;
    }
}

} // namespace

int DisplayLineDefTypeMenu(int x0, int y0, const char *menutitle, ...) {
    int types[30];
    va_list args;
    va_start(args, menutitle);
    int n = ReadTypes(args, types);
    va_end(args);
    return ShowLineDefTypeMenu(x0, y0, menutitle, std::vector<int>(types, types + n));
}

// Needs flagndx from 1 to 9 and the LineDefs in memory. Each flag has its own static line, so the
// answers for different flags stay valid side by side, while a second call for the same flag
// overwrites the first.
const char *GetTaggedLineDefFlag(int linedefnum, int flagndx) {
    char *line = ldstr[flagndx - 1];
    // Menu positions count from 1 and bits from 0: item 3 is 1 << 2 = 4, the two-sided flag.
    int bit = 1 << (flagndx - 1);
    // Character 4 of the PC character set, a small diamond, marks a set bit.
    const char *mark = (LineDefs[linedefnum].flags & bit) ? "\x04 " : "  ";
    snprintf(line, sizeof ldstr[0], "%s%s", mark, GetLineDefFlagsLongName(bit));
    return line;
}

int InputObjectXRef(int x0, int y0, int objtype, Bool allownone, int curobj) {
    int maxnum = GetMaxObjectNum(objtype);
    char prompt[80];
    snprintf(prompt, sizeof prompt, "Enter a %s number between 0 and %d%c", GetObjectTypeName(objtype), maxnum,
             allownone ? ',' : ':');
    // The second line of the warning is 40 characters long, so the box is never narrower than
    // that, however short the prompt is.
    int width = 25 + 8 * std::max((int)strlen(prompt), 40);
    // Allowing "none" adds a line of 10 pixels under the prompt. The input field moves from 28 to
    // 38 and the warning from 50 to 60 to match, so the four numbers belong together.
    int height = allownone ? 85 : 75;
    if (x0 < 0)
        x0 = (ScrMaxX - width) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - height) / 2;
    DlgHidePointer();
    DrawScreenBox3D(x0, y0, x0 + width, y0 + height);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
    if (allownone)
        DrawScreenText(x0 + 10, y0 + 18, "or -1 for none:");
    SetColor(4);
    int wy = allownone ? 60 : 50;
    DrawScreenText(x0 + 10, y0 + wy, "Warning: modifying the cross-references");
    DrawScreenText(x0 + 10, y0 + wy + 10, "between some objects may crash the game.");
    int val = curobj;
    for (;;) {
        // The lower limit becomes -1 when "none" is allowed. As in InputObjectNumber, Enter and
        // Esc both finish, and the number in val is the answer.
        int ch = InputInteger(x0 + 10, y0 + (allownone ? 38 : 28), &val, allownone ? -1 : 0, maxnum) & 0xFF;
        if (ch == CharEnter || ch == CharEsc)
            break;
        Beep();
    }
    DlgShowPointer();
    return val;
}

// ---- Standard objects, miscellaneous operations and preferences -------------------------------------------

namespace {

// Beeps and shows a centred one-line notice, printf-style.
__attribute__((format(printf, 1, 2))) void MiscRefuse(const char *fmt, ...) {
    char msg[80];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    Beep();
    Notify(-1, -1, msg, nullptr);
}

int ListLength(SelPtr list) {
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

// Whether a standard object of n corners fits: n Vertices, LineDefs and SideDefs, and a new Sector when it
// stands outside every Sector. Tells the user when it does not.
Bool RoomForOutline(int n, int sector) {
    ObjectsToAdd need;
    need.vertexes = need.linedefs = need.sidedefs = n;
    // Inside a Sector the outline is a hole whose walls face that Sector, so no new one is needed;
    // outside, the outline encloses a Sector of its own. A rectangle outside therefore needs 4
    // Vertices, 4 LineDefs, 4 SideDefs and 1 Sector.
    need.sectors = sector < 0 ? 1 : 0;
    return RoomForObjects(need);
}

// Builds the outline of a standard object over the last n Vertices: n one-sided LineDefs with default
// SideDefs, in the Sector that holds the point (facing out) or in a new Sector (facing in).
void InsertOutline(int n, int sector) {
    // Relies on the caller having inserted the n corners just before, one after the other and
    // anticlockwise. Any other Vertex inserted in between would shift the outline.
    int firstv = NumVertexes - n;
    if (sector < 0)
        InsertObject(ObjSector, -1, 0, 0);
    int firstld = NumLineDefs;
    for (int k = 0; k < n; k++) {
        InsertObject(ObjLineDef, -1, 0, 0);
        ObjectsNeeded(ObjLineDef, 0);
        // The SideDef is inserted on the next line and appended at the end, so the present count
        // is the number it will get. Between the two steps the LineDef refers to a SideDef that
        // does not exist yet.
        LineDefs[NumLineDefs - 1].sidedef1 = (int16_t)NumSideDefs;
        InsertObject(ObjSideDef, -1, 0, 0);
        if (sector >= 0) {
            ObjectsNeeded(ObjSideDef, 0);
            SideDefs[NumSideDefs - 1].sector = (int16_t)sector;
        }
    }
    ObjectsNeeded(ObjLineDef, 0);
    for (int k = 0; k < n; k++) {
        LineDef &ld = LineDefs[firstld + k];
        // The last LineDef closes the ring: with 4 corners from Vertex 20 on, k = 3 joins 23 to
        // 20.
        int a = firstv + k, b = firstv + (k + 1) % n;
        // The first side lies to the right when going from start to end. The corners run
        // anticlockwise, so in this order the right side is outside and faces the surrounding
        // Sector; swapping the ends makes the sides face into the new Sector.
        ld.start = (int16_t)(sector >= 0 ? a : b);
        ld.end = (int16_t)(sector >= 0 ? b : a);
    }
}

// The rotate-and-scale dialog for the listed objects.
void RotateAndScaleDialog(int objtype, SelPtr list) {
    // Confirming the proposed values leaves the objects as they are. The factors turn degrees into
    // radians and per cent into a ratio: 90 becomes about 1.5708, and 150 becomes 1.5.
    int angle = 0, scale = 100;
    // 248 is the degree sign of the screen font.
    if (Input2Numbers(-1, -1, "rotation angle (\xF8)", "scale (%)", 360, 1000, &angle, &scale))
        RotateAndScaleObjects(objtype, list, angle * 0.0174533, scale * 0.01);
}

// A new list of the SideDefs of the selected LineDefs, each LineDef's first side before its second one,
// every one put at the head, so that the first selected LineDef comes first.
SelPtr SideDefsOfLineDefs(SelPtr list) {
    // The selection holds the newest entry first, and putting each side at the head turns that
    // round. If LineDef 4 was selected before 9, the walk adds 9 first, 9 second, 4 first, 4
    // second, and the list then reads 4 second, 4 first, 9 second, 9 first. The caller has to
    // release the list.
    SelPtr sides = nullptr;
    for (SelPtr cur = list; cur; cur = cur->next)
        for (int side = 0; side < 2; side++) {
            ObjectsNeeded(ObjLineDef, 0);
            int sd = side == 0 ? LineDefs[cur->objnum].sidedef1 : LineDefs[cur->objnum].sidedef2;
            if (sd >= 0)
                SelectObject(&sides, sd);
        }
    return sides;
}

// The preferences' own copies of the default texture names chosen in the menu.
char PrefWall[9], PrefUpper[9], PrefLower[9], PrefFloor[9], PrefCeiling[9];

// Lets the user choose a texture for one default, starting at its current value (at most 8 characters of
// it); stores the choice in the buffer and points the setting at it, unless the user cancelled.
void ChoosePreference(const char **setting, char store[9], bool wall, int x0, int y0, const char *prompt) {
    char name[9];
    snprintf(name, sizeof name, "%s", *setting ? *setting : "");
    if (wall)
        ChooseWallTexture(x0, y0, prompt, NumWTexture, WTexture, name);
    else
        ChooseFloorTexture(x0, y0, prompt, NumFTexture, FTexture, name);
    // An empty name is the chooser's sign for "cancelled"; the setting then keeps pointing where
    // it did.
    if (name[0] == '\0')
        return;
    // The setting is a pointer that outlives this call, so it must not point at the local name. It
    // gets a buffer that stays for the whole run, a separate one for each default.
    snprintf(store, 9, "%s", name);
    *setting = store;
}

// The straight staircase's own questions, then the staircase; "" also when the user cancelled.
std::string AskStraightStaircase(int sector, int xpos, int ypos, bool hidden) {
    int steps = 8, rise = 8, width = 128, depth = 32;
    if (!Input2Numbers(-1, -1, "Number of steps", hidden ? "Step height (8 or 16)" : "Step height", 64, 64, &steps,
                       &rise))
        return "";
    if (!Input2Numbers(-1, -1, "Step width", "Step depth", 2000, 2000, &width, &depth))
        return "";
    return InsertStaircase(sector, xpos, ypos, steps, rise, width, depth, hidden);
}

// Asks for one number of the stairs, named name, within 0..vmax (*v in: the starting value, out: as
// entered); true when confirmed with Enter.
Bool InputStairsNumber(const char *name, int vmax, int *v) {
    char prompt[120];
    snprintf(prompt, sizeof prompt, "Give the %s for the stairs (0-%d):", name, vmax);
    int width = 25 + 8 * (int)strlen(prompt);
    int x0 = (ScrMaxX - width) / 2, y0 = (ScrMaxY - 55) / 2;
    DlgHidePointer();
    DrawScreenBox3D(x0, y0, x0 + width, y0 + 55);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
    // Editing happens on a copy, so after Esc the caller's number is still the old one.
    // RunTwoFields, by contrast, changes the caller's numbers as they are typed.
    int val = *v, ch;
    for (;;) {
        ch = InputInteger(x0 + 10, y0 + 28, &val, 0, vmax) & 0xFF;
        if (ch == CharEnter || ch == CharEsc)
            break;
        Beep();
    }
    DlgShowPointer();
    if (ch != CharEnter)
        return FALSE;
    *v = val;
    return TRUE;
}

} // namespace

// Answers the number of the first LineDef added, so that the new ones are those from there up to
// the end. Where the user cancels or there is no room it answers NumLineDefs, which makes that
// range empty.
int InsertStandardObject(int x0, int y0, int xpos, int ypos, int editmode, SelPtr selection) {
    int firstline = NumLineDefs;
    if (UseMouse)
        HideMousePointer();
    DrawPointer(TRUE);
    if (UseMouse)
        ShowMousePointer();
    // The selection in the order it was made (the list holds the newest first).
    std::vector<int> chosen;
    for (SelPtr cur = selection; cur; cur = cur->next)
        chosen.push_back(cur->objnum);
    std::reverse(chosen.begin(), chosen.end());
    // What is selected decides how stairs are built: Sectors turn into steps themselves, LineDefs
    // give the path to follow, and with neither the stairs run straight from the point. Selections
    // in other modes have no effect.
    bool strip = editmode == ObjSector && !chosen.empty();
    bool path = editmode == ObjLineDef && !chosen.empty();
    // A path's LineDefs have no sides: the Sector around them is found past them. Selected LineDefs with
    // sides still bound their Sectors.
    std::vector<int> sideless;
    if (path) {
        ObjectsNeeded(ObjLineDef, 0);
        for (int l : chosen)
            if (LineDefs[l].sidedef1 < 0 && LineDefs[l].sidedef2 < 0)
                sideless.push_back(l);
    }
    // Which Sector the point lies in decides both the menu and the way the outline faces. The
    // negative answer, outside every Sector, offers only the first two items, so the stairs cases
    // are not reached from there.
    int sector = SectorAtIgnoring(xpos, ypos, sideless);
    int choice;
    if (sector >= 0)
        choice =
            DisplayMenu(x0, y0, x0 == -1 ? "Insert a pre-defined object (inside a Sector)" : nullptr, "Rectangle",
                        "Polygon (N sides)", "Stairs", "Hidden stairs", "Create Random Level", "Order Pizza", nullptr);
    else
        choice = DisplayMenu(x0, y0, x0 == -1 ? "Insert a pre-defined object (outside)" : nullptr, "Rectangle",
                             "Polygon (N sides)", nullptr);
    switch (choice) {
    case 1: {
        int width = 256, height = 128;
        if (!Input2Numbers(-1, -1, "Width", "Height", 2000, 2000, &width, &height))
            return NumLineDefs;
        // The input accepts 0, which would put corners on top of each other; sizes below 8 are
        // raised to 8.
        width = std::max(width, 8);
        height = std::max(height, 8);
        if (!RoomForOutline(4, sector))
            return NumLineDefs;
        // The rectangle is centred on the point: with x 500 and width 256 it runs from 372 to 628.
        // The corners are inserted anticlockwise starting at the lower left, the order that
        // InsertOutline expects.
        int x = xpos - width / 2, y = ypos - height / 2;
        InsertObject(ObjVertex, -1, x, y);
        InsertObject(ObjVertex, -1, x + width, y);
        InsertObject(ObjVertex, -1, x + width, y + height);
        InsertObject(ObjVertex, -1, x, y + height);
        InsertOutline(4, sector);
        break;
    }
    case 2: {
        int sides = 8, radius = 128;
        if (!Input2Numbers(-1, -1, "Number of sides", "Radius", 32, 2000, &sides, &radius))
            return NumLineDefs;
        // Fewer than three sides enclose nothing, so 0, 1 and 2 become a triangle.
        sides = std::max(sides, 3);
        radius = std::max(radius, 8);
        if (!RoomForOutline(sides, sector))
            return NumLineDefs;
        InsertPolygonVertices(xpos, ypos, sides, radius);
        InsertOutline(sides, sector);
        break;
    }
    case 3:
    case 4: {
        bool hidden = choice == 4;
        const char *riseprompt = hidden ? "Step height (8 or 16)" : "Step height";
        std::string refused;
        if (strip) {
            int rise = 16;
            if (!InputStairsNumber(riseprompt, 64, &rise))
                return NumLineDefs;
            refused = StairsFromSectorStrip(chosen, xpos, ypos, rise, hidden);
        } else if (path) {
            int steps = 8, rise = 8, width = 128;
            if (!Input2Numbers(-1, -1, "Number of steps", riseprompt, 64, 64, &steps, &rise))
                return NumLineDefs;
            if (!InputStairsNumber("Step width", 2000, &width))
                return NumLineDefs;
            // The path version is also handed firstline, so it can correct the number that is
            // returned to the caller.
            refused = StairsAlongPath(chosen, xpos, ypos, steps, rise, width, hidden, &firstline);
        } else
            refused = AskStraightStaircase(sector, xpos, ypos, hidden);
        // The stair functions answer with the reason for a refusal. An empty text means that the
        // stairs were built, or that the user cancelled or has already been told, so nothing more
        // is shown.
        if (!refused.empty()) {
            Beep();
            Notify(-1, -1, refused.c_str(), nullptr);
        }
        break;
    }
    }
    return firstline;
}

// Builds a straight flight going East from the point, as an island of one Sector per step inside
// the given one. All the refusals come before the first insertion, so a refused staircase leaves
// the level as it was. Hidden stairs start level with the floor and get a trigger on the front
// edge.
std::string InsertStaircase(int sector, int xpos, int ypos, int steps, int rise, int width, int depth, bool hidden) {
    if (sector < 0 || sector >= NumSectors)
        return "The stairs must be inside a Sector";
    steps = std::max(steps, 1);
    rise = std::max(rise, 0);
    // Clearing the low three bits rounds down to a multiple of 8: 130 becomes 128, and 5 becomes
    // 0, which is then raised to 8. The position below is rounded the same way, for negative
    // numbers away from zero: -3 becomes -8.
    width = std::max(width & ~7, 8);
    depth = std::max(depth & ~7, 8);
    int x0 = xpos & ~7, ybot = (ypos & ~7) - width / 2, ytop = ybot + width;
    // Coordinates are stored in 16 bits, so the far edge is worked out in a wider type and
    // compared first. From x 1000, 8 steps of 32 end at 1256, while 64 steps of 2000 would end far
    // outside the range.
    long xend = (long)x0 + (long)steps * depth;
    if (xend > 32767 || ybot < -32768 || ytop > 32767)
        return "The stairs would leave the map";
    // Every corner, and the middle of every step, must lie in the Sector: the staircase is an island in it.
    for (int k = 0; k <= steps; k++)
        for (int y : {ybot, ytop})
            if (GetCurObject(ObjSector, x0 + k * depth, y, x0 + k * depth, y) != sector)
                return "The stairs do not fit in Sector #" + std::to_string(sector);
    ObjectsNeeded(ObjSector, 0);
    // A copy, because the insertions below may move the Sectors while the floor height is still
    // needed for each step.
    Sector base = Sectors[sector];
    // Hidden stairs rise by 8 or 16 only: a wish below 12 becomes 8, anything else 16. With the
    // floor at 0, 8 steps and a rise of 10, the top is at 80 for visible stairs but at 64 for
    // hidden ones.
    int builder = rise < 12 ? 8 : 16;
    int top = base.floorh + steps * (hidden ? builder : rise);
    if (top > base.ceilh)
        return "The top step would be above the ceiling (" + std::to_string(top) + ")";
    int type = hidden ? StairBuilderType(builder) : 0;
    if (type < 0)
        return "This game has no walk-over stair-building LineDef type";
    // For 8 steps this is 18 Vertices, 25 LineDefs, 50 SideDefs and 8 Sectors. The LineDefs are
    // the front, the back, two edges per step and the 7 risers between steps: 1 + 1 + 16 + 7 = 25.
    // A change to the drawing below needs the same change here.
    ObjectsToAdd need;
    need.vertexes = 2 * (steps + 1);
    need.linedefs = 3 * steps + 1;
    need.sidedefs = 2 * need.linedefs;
    need.sectors = steps;
    if (!RoomForObjects(need))
        return "";
    int tag = hidden ? FindFreeTag() : 0;

    // The new objects are appended, so these counts are the numbers of the first new Vertex and
    // the first step; everything below is addressed relative to them.
    int firstv = NumVertexes, firsts = NumSectors;
    for (int k = 0; k <= steps; k++) {
        InsertObject(ObjVertex, -2, x0 + k * depth, ybot);
        InsertObject(ObjVertex, -2, x0 + k * depth, ytop);
    }
    for (int k = 0; k < steps; k++) {
        InsertObject(ObjSector, sector, 0, 0);
        ObjectsNeeded(ObjSector, 0);
        Sector &s = Sectors[NumSectors - 1];
        // Visible steps climb from the first one on: base 0 and rise 8 give 8, 16, 24. Hidden
        // steps keep the surrounding floor height, and just the first carries the tag, since a
        // stair builder goes on from Sector to Sector by itself.
        s.floorh = (int16_t)(hidden ? base.floorh : base.floorh + (k + 1) * rise);
        s.special = 0;
        s.tag = (int16_t)(hidden && k == 0 ? tag : 0);
    }
    // One two-sided LineDef from Vertex a to b, its first side in Sector front (which sees the riser of the
    // step behind it, so it carries the lower texture) and its second in Sector back.
    auto line = [&](int a, int b, int front, int back) {
        InsertObject(ObjLineDef, -1, 0, 0);
        int ld = NumLineDefs - 1;
        for (int side = 0; side < 2; side++) {
            InsertObject(ObjSideDef, -1, 0, 0);
            ObjectsNeeded(ObjSideDef, 0);
            SideDef &sd = SideDefs[NumSideDefs - 1];
            sd.sector = (int16_t)(side == 0 ? front : back);
            SetName8(sd.tex1, "-");
            SetName8(sd.tex2, side == 0 ? DefaultLowerTexture : "-");
            SetName8(sd.tex3, "-");
        }
        ObjectsNeeded(ObjLineDef, 0);
        LineDef &l = LineDefs[ld];
        l.start = (int16_t)a;
        l.end = (int16_t)b;
        l.flags = 4; // two-sided
        // Both SideDefs were appended just before, so they are the last two, first side first.
        // This holds only as long as nothing else is inserted between the loop and here.
        l.sidedef1 = (int16_t)(NumSideDefs - 2);
        l.sidedef2 = (int16_t)(NumSideDefs - 1);
        return ld;
    };
    // The corners were inserted in pairs, lower then upper, for each edge: edge 3 has its lower
    // corner at firstv + 6 and its upper one at firstv + 7.
    auto bottom = [&](int k) { return firstv + 2 * k; };
    auto topv = [&](int k) { return firstv + 2 * k + 1; };
    // The outline faces the surrounding Sector with its first sides, so that a stair builder starting on
    // a step never walks out into it.
    int front = line(topv(0), bottom(0), sector, firsts);
    // The lower edge runs East and the upper one West, which puts the surrounding Sector on the
    // right, the first side, in both cases. The riser to the next step runs South, so its first
    // side belongs to the lower step in front of it. After the last step the closing edge is drawn
    // separately.
    for (int k = 0; k < steps; k++) {
        line(bottom(k), bottom(k + 1), sector, firsts + k);
        line(topv(k + 1), topv(k), sector, firsts + k);
        if (k + 1 < steps)
            line(topv(k + 1), bottom(k + 1), firsts + k, firsts + k + 1);
    }
    line(bottom(steps), topv(steps), sector, firsts + steps - 1);
    // The front edge becomes the trigger: its type starts the stair builder, and its tag names the
    // first step. The LineDefs are asked for again because the insertions since then may have
    // swapped them out.
    if (hidden) {
        ObjectsNeeded(ObjLineDef, 0);
        LineDefs[front].type = (int16_t)type;
        LineDefs[front].tag = (int16_t)tag;
    }
    MadeChanges = TRUE;
    MadeMapChanges = TRUE;
    return "";
}

// The first two items are the same in all modes, and the rest depend on objtype, so from 3 on a
// choice has a meaning only together with the mode. The order of the texts added below must match
// the case numbers further down.
void MiscOperations(int x0, int y0, int objtype, SelPtr *list) {
    char rotate[80];
    snprintf(rotate, sizeof rotate, "Rotate and scale %s", GetEditModeName(objtype));
    // Nine places are just enough: the two common items and the seven for LineDefs. A further
    // LineDef item needs a larger array.
    const char *items[9] = {"Find first free tag number", rotate};
    int n = 2;
    auto add = [&](std::initializer_list<const char *> more) {
        for (const char *m : more)
            items[n++] = m;
    };
    if (objtype == ObjVertex)
        add({"Delete Vertex and join LineDefs", "Merge several Vertices into one", "Add a LineDef and split Sector"});
    else if (objtype == ObjLineDef)
        add({"Split LineDef (add new Vertex)", "Split LineDefs and Sector", "Delete LineDefs and join Sectors",
             "Flip LineDef", "Swap SideDefs", "Align textures (Y offset)", "Align textures (X offset)"});
    else if (objtype == ObjSector)
        add({"Make door from Sector", "Make lift from Sector", "Distribute Sector floor heights",
             "Distribute Sector ceiling heights"});
    int choice = DisplayMenuArray(x0, y0, x0 == -1 ? "Misc. Operations" : nullptr, n, nullptr, items, nullptr);
    if (choice < 1)
        return;
    // Looking for a free tag needs no selection, so it is handled before the test for an empty
    // list.
    if (choice == 1) {
        char msg[80];
        snprintf(msg, sizeof msg, "First free tag number: %d", FindFreeTag());
        Notify(-1, -1, msg, nullptr);
        return;
    }
    if (!*list) {
        MiscRefuse("You must select at least one %s", GetObjectTypeName(objtype));
        return;
    }
    int count = ListLength(*list);
    if (choice == 2) {
        // One LineDef or one Sector already has several Vertices to turn or scale. For the other
        // types a single object is just a point, so at least two are asked for.
        if ((objtype != ObjLineDef && objtype != ObjSector) && count < 2)
            MiscRefuse("You must select more than one %s", GetObjectTypeName(objtype));
        else
            RotateAndScaleDialog(objtype, *list);
        return;
    }
    if (objtype == ObjVertex) {
        switch (choice) {
        case 3:
            DeleteVerticesJoinLineDefs(*list);
            // The list still names Vertices that may be gone or renumbered after the operation, so
            // it is dropped. Functions that take the address of the list, such as MergeVertices,
            // are left to look after it themselves.
            ForgetSelection(list);
            break;
        case 4: MergeVertices(list); break;
        case 5:
            // Exactly two entries are required, which also guarantees that the next pointer used
            // below is there.
            if (count != 2) {
                MiscRefuse("You must select exactly two Vertices");
                break;
            }
            SplitSector((*list)->objnum, (*list)->next->objnum);
            ForgetSelection(list);
            break;
        }
    } else if (objtype == ObjLineDef) {
        switch (choice) {
        case 3: SplitLineDefs(*list); break;
        case 4:
            if (count != 2) {
                MiscRefuse("You must select exactly two LineDefs");
                break;
            }
            SplitLineDefsAndSector((*list)->objnum, (*list)->next->objnum);
            ForgetSelection(list);
            break;
        case 5: DeleteLineDefsJoinSectors(list); break;
        case 6: FlipLineDefs(*list, TRUE); break;
        case 7:
            if (Expert || Confirm(-1, -1, "Warning: the Sector references are also swapped",
                                  "You may get strange results if you don't know what you are doing..."))
                FlipLineDefs(*list, FALSE);
            break;
        case 8:
        case 9: {
            // A temporary list of SideDefs, separate from the user's selection of LineDefs; it is
            // released after the alignment while the selection stays.
            SelPtr sides = SideDefsOfLineDefs(*list);
            if (choice == 8)
                AlignTexturesY(&sides);
            else
                AlignTexturesX(&sides);
            ForgetSelection(&sides);
            break;
        }
        }
    } else if (objtype == ObjSector) {
        switch (choice) {
        case 3:
        case 4:
            if (count != 1)
                MiscRefuse("You must select exactly one Sector");
            else if (choice == 3)
                MakeDoorFromSector((*list)->objnum);
            else
                MakeLiftFromSector((*list)->objnum);
            break;
        case 5:
        case 6:
            if (count < 3)
                MiscRefuse("You must select three or more Sectors");
            else if (choice == 5)
                DistributeSectorFloors(*list);
            else
                DistributeSectorCeilings(*list);
            break;
        }
    }
}

void Preferences(int x0, int y0) {
    if (x0 < 0)
        x0 = (ScrMaxX - 419) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 78) / 2;
    const char *labels[7] = {
        "Change default wall texture    (Current: ",   "Change default \"upper\" texture (Current: ",
        "Change default \"lower\" texture (Current: ", "Change default floor texture   (Current: ",
        "Change default ceiling texture (Current: ",   "Change default floor height    (Current: ",
        "Change default ceiling height  (Current: "};
    // The order must follow the first five labels, because the loop pairs them by index; items 6
    // and 7 are the two heights.
    const char *values[5] = {DefaultWallTexture, DefaultUpperTexture, DefaultLowerTexture, DefaultFloorTexture,
                             DefaultCeilingTexture};
    char *items[7];
    for (int i = 0; i < 7; i++) {
        items[i] = (char *)GetMemory(80);
        if (i < 5)
            snprintf(items[i], 80, "%s%s)", labels[i], ScreenName(values[i], SIZE_MAX).c_str());
        else
            snprintf(items[i], 80, "%s%d)", labels[i], i == 5 ? DefaultFloorHeight : DefaultCeilingHeight);
    }
    int choice = DisplayMenuArray(x0, y0, "Preferences", 7, nullptr, items, nullptr);
    // The texts are needed only while the menu is up, so they are released before any chooser
    // opens and wants memory.
    for (char *item : items)
        FreeMemory(item);
    switch (choice) {
    case 1: ChoosePreference(&DefaultWallTexture, PrefWall, true, x0 + 42, y0 + 34, "Choose a wall texture"); break;
    case 2: ChoosePreference(&DefaultUpperTexture, PrefUpper, true, x0 + 42, y0 + 34, "Choose a wall texture"); break;
    case 3: ChoosePreference(&DefaultLowerTexture, PrefLower, true, x0 + 42, y0 + 34, "Choose a wall texture"); break;
    case 4: ChoosePreference(&DefaultFloorTexture, PrefFloor, false, x0 + 42, y0 + 44, "Choose a floor texture"); break;
    case 5:
        ChoosePreference(&DefaultCeilingTexture, PrefCeiling, false, x0 + 42, y0 + 54, "Choose a ceiling texture");
        break;
    case 6:
    case 7: {
        // A reference to the chosen setting, so that one input serves both heights and an accepted
        // number takes effect at once.
        int &setting = choice == 6 ? DefaultFloorHeight : DefaultCeilingHeight;
        int v = InputIntegerValue(x0 + 42, y0 + (choice == 6 ? 64 : 74), -512, 511, setting);
        // Negative heights are valid here, so the sign cannot show that the user cancelled; the
        // input answers -32767 for that, well outside the range of -512 to 511.
        if (v != -32767)
            setting = v;
        break;
    }
    }
}
