// Object dialogs and level checks: the information panel, statistics, the level checks with their
// repairs, and the starting-point check.
#include "editobj.h"

#include <cstdarg>
#include <cstring>
#include <strings.h>

#include "edit.h"
#include "gfx.h"
#include "main.h"
#include "memory.h"
#include "menus.h"
#include "mouse.h"
#include "names.h"
#include "objects.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "things.h"

namespace {

// Compared with the low byte of a key, after the higher bits have been masked off.
const int KeyEsc = 0x1B;

// An 8-character texture field as a terminated string.
void TexName(char out[9], const char field[8]) {
    // An 8-character name fills the field and leaves no room for a terminator, so the ninth byte
    // of out supplies it. A shorter name already ends at its own zero padding.
    memcpy(out, field, 8);
    out[8] = '\0';
}

// The exact empty-texture name "-".
bool IsNoTexture(const char field[8]) { return field[0] == '-' && field[1] == '\0'; }

// The Sector a SideDef faces, or -1 for a missing SideDef or one without a (valid) Sector.
int SideSector(int sd) {
    // Covers the negative index of a missing SideDef as well as an index past the table, so
    // callers can test the answer for a negative value and nothing else.
    if (sd < 0 || sd >= NumSideDefs)
        return -1;
    int s = SideDefs[sd].sector;
    return (s >= 0 && s < NumSectors) ? s : -1;
}

// Paired with ShowPointer around the drawing of the boxes below. Each path out of such a function
// has to show the pointer again, including the early return on Esc in CheckFailed.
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

void ThingInfo(int objnum) {
    int y0 = PanelTop(60);
    DrawScreenBox3D(0, y0, 330, y0 + 60);
    // A negative number means that nothing is selected. It has to be caught before Things is
    // indexed.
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
    // Two cases share the placeholder: no LineDef is selected, or the LineDef has no SideDef on
    // this side.
    if (ldnum < 0 || sd < 0) {
        SetColor(8);
        DrawScreenText(x0 + 25, y0 + 35, first ? "(No first SideDef)" : "(No second SideDef)");
        return;
    }
    const SideDef &s = SideDefs[sd];
    // Goes through SideSector instead of using s.sector directly, so a missing SideDef or a bad
    // Sector number gives -1 and the height comparisons are skipped.
    int here = SideSector(sd), there = SideSector(other);
    bool both = here >= 0 && there >= 0;
    // An upper texture is needed on the side with the higher ceiling. With ceilings of 128 here
    // and 96 there this box needs one; the box of the other side, which sees the two swapped, does
    // not.
    bool needupper = both && Sectors[here].ceilh > Sectors[there].ceilh;
    // The lower texture works the other way round: it is needed on the side with the lower floor,
    // such as 0 here against 24 there.
    bool needlower = both && Sectors[here].floorh < Sectors[there].floorh;
    char name[9];
    SetColor(14);
    DrawScreenText(x0 + 5, y0 + 5, first ? "First SideDef (#%d)" : "Second SideDef (#%d)", sd);
    SetColor(0);
    // The field numbers don't follow the order on the panel: tex3 is the normal texture, tex1 the
    // upper and tex2 the lower one.
    TexName(name, s.tex3);
    DrawScreenText(x0 + 5, y0 + 20, "Normal texture: %s", name);
    TexName(name, s.tex1);
    // Colour 8 marks a texture that the heights don't call for, 4 one that is needed but is still
    // "-", and 0 one that is needed and set.
    SetColor(!needupper ? 8 : IsNoTexture(s.tex1) ? 4 : 0);
    DrawScreenText(x0 + 5, y0 + 30, "Upper texture:  %s", name);
    TexName(name, s.tex2);
    SetColor(!needlower ? 8 : IsNoTexture(s.tex2) ? 4 : 0);
    DrawScreenText(x0 + 5, y0 + 40, "Lower texture:  %s", name);
    SetColor(0);
    DrawScreenText(x0 + 5, y0 + 50, "Tex. X offset:  %d", s.xoff);
    DrawScreenText(x0 + 5, y0 + 60, "Tex. Y offset:  %d", s.yoff);
    DrawScreenText(x0 + 5, y0 + 70, "Sector:         #%d", s.sector);
}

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
        int dx = Vertexes[ld.end].x - Vertexes[ld.start].x;
        int dy = Vertexes[ld.end].y - Vertexes[ld.start].y;
        DrawScreenText(160, y0 + 60, "Length:");
        DrawScreenText(170, y0 + 70, "%d", (int)ComputeDist(dx, dy));
        // Finds the lowest-numbered Sector with the LineDef's tag; further Sectors sharing the tag
        // are not shown. A tag of 0 skips the search and ends up as "(none)".
        int tagged = -1;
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
    // With no LineDef selected both numbers become -1, so LineDefs is not indexed and both boxes
    // below draw their placeholder.
    int sd1 = objnum >= 0 ? LineDefs[objnum].sidedef1 : -1;
    int sd2 = objnum >= 0 ? LineDefs[objnum].sidedef2 : -1;
    // Both boxes get the same two SideDefs in swapped order, because each compares its own Sector
    // with the one across the line.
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

void SectorInfo(int objnum) {
    int y0 = PanelTop(90);
    DrawScreenBox3D(0, y0, 255, y0 + 90);
    if (objnum < 0) {
        SetColor(8);
        DrawScreenText(48, y0 + 35, "(No Sector selected)");
        return;
    }
    const Sector &s = Sectors[objnum];
    char name[9];
    SetColor(14);
    DrawScreenText(5, y0 + 5, "Selected Sector (#%d)", objnum);
    SetColor(0);
    DrawScreenText(5, y0 + 20, "Floor height:    %d", s.floorh);
    DrawScreenText(5, y0 + 30, "Ceiling height:  %d", s.ceilh);
    TexName(name, s.floort);
    DrawScreenText(5, y0 + 40, "Floor texture:   %s", name);
    TexName(name, s.ceilt);
    DrawScreenText(5, y0 + 50, "Ceiling texture: %s", name);
    DrawScreenText(5, y0 + 60, "Light level:     %d", s.light);
    DrawScreenText(5, y0 + 70, "Type: %3d        %s", s.special, GetSectorTypeName(s.special));
    // The reverse of the search in LineDefInfo: the lowest-numbered LineDef that carries this
    // Sector's tag. Tag 0 is left out, or each untagged LineDef would count as a match.
    int tagged = -1;
    if (s.tag != 0)
        for (int n = 0; n < NumLineDefs; n++)
            if (LineDefs[n].tag == s.tag) {
                tagged = n;
                break;
            }
    // A LineDef that uses the tag takes precedence over the special labels. Tag 666 shows that
    // LineDef's number when there is one, and "(lower@end)" otherwise.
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
void Line(char buf[80], const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The limit of 80 includes the terminator, so a longer message is cut to 79 characters and
    // cannot run past the msg buffers of the callers.
    vsnprintf(buf, 80, fmt, ap);
    va_end(ap);
}

// Asks a repair question of the cross-reference check; Expert answers yes without asking.
bool AskRepair(const char *q1, const char *q2) { return Expert || Confirm(-1, -1, q1, q2); }

// Writes a default texture name into an 8-character field, zero-padded.
void SetTexture(char field[8], const char *name) {
    // Clearing first gives the zero padding: a 5-character name leaves three zero bytes after it.
    // Without this the tail of a longer old name would remain and be read as part of the new one.
    memset(field, 0, 8);
    size_t n = strlen(name);
    // A name of 8 or more characters fills the whole field without a terminator, which is why
    // readers go through TexName.
    memcpy(field, name, n < 8 ? n : 8);
    MadeChanges = TRUE;
}

} // namespace

// Calls ObjectsNeeded before each panel with the object types that the panel reads, in a list
// ended by 0. A panel that starts reading another table needs that type added here. Types without
// a panel draw nothing.
void DisplayObjectInfo(int objtype, int objnum) {
    switch (objtype) {
    case ObjThing:
        ObjectsNeeded(ObjThing, 0);
        ThingInfo(objnum);
        break;
    case ObjLineDef:
        // The panel follows the LineDef to its Vertices for the length, to its SideDefs for the
        // textures, and to the Sectors for the heights and the tag.
        ObjectsNeeded(ObjLineDef, ObjVertex, ObjSideDef, ObjSector, 0);
        LineDefInfo(objnum);
        break;
    case ObjVertex:
        ObjectsNeeded(ObjVertex, 0);
        VertexInfo(objnum);
        break;
    case ObjSector:
        // LineDefs are listed too because the panel searches them for the Sector's tag.
        ObjectsNeeded(ObjSector, ObjLineDef, 0);
        SectorInfo(objnum);
        break;
    default:
        break;
    }
}

void CheckLevel(int x0, int y0) {
    // An x0 of -1 gives the menu a title of its own; at any other position the title is null.
    int choice = DisplayMenu(x0, y0, x0 == -1 ? "Check level consistency" : nullptr, "Number of objects",
                             "Check if all Sectors are closed", "Check all cross-references",
                             "Check for missing textures", "Check texture names", (const char *)nullptr);
    // Choices count from 1 in the order of the menu strings, so a new entry has to be added at the
    // same place in both. Any other answer runs no check.
    switch (choice) {
    case 1:
        Statistics(-1, -1);
        break;
    case 2:
        CheckSectors();
        break;
    case 3:
        CheckCrossReferences();
        break;
    case 4:
        CheckTextures();
        break;
    case 5:
        CheckTextureNames();
        break;
    default:
        break;
    }
}

// Negative coordinates centre the box, each axis on its own. The function returns after a key
// press and leaves the box on the screen.
void Statistics(int x0, int y0) {
    if (x0 < 0)
        x0 = (ScrMaxX - 270) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 100) / 2;
    HidePointer();
    DrawScreenBox3D(x0, y0, x0 + 270, y0 + 100);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 5, "Statistics");
    // One row per object type. size is the bytes counted for one object, and array is used just to
    // see whether the table exists at the moment.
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
        // A row whose table pointer is null is drawn in colour 8; its count and size are still
        // printed.
        SetColor(l.array ? 0 : 8);
        // Adding 512 rounds to the nearest K. 1000 LineDefs take 14000 bytes, and 14512 / 1024
        // gives 14; 50 Things take 500 bytes, and 1012 / 1024 gives 0.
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

// Draws the notice and returns without waiting for a key. The checks call it at the start and
// again after most questions, so that the notice replaces the dialog while they go on.
void CheckingObjects(int x0, int y0) {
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

// Shows and logs one problem, then waits for a key. It answers TRUE when the key was Esc, which
// callers take as a request to stop and go to the object. For fatal problems the callers here
// ignore the answer and go there anyway.
Bool CheckFailed(int x0, int y0, const char *prompt1, const char *prompt2, Bool fatal) {
    // The box width in characters: a minimum that depends on which fixed lines follow, widened to
    // the longer prompt. The box is 22 + 8 * w pixels wide, so a 50-character prompt gives 422.
    int w = fatal ? 44 : 27;
    if ((int)strlen(prompt1) > w)
        w = (int)strlen(prompt1);
    if (prompt2 && (int)strlen(prompt2) > w)
        w = (int)strlen(prompt2);
    int height = prompt2 ? 73 : 63;
    int lines = prompt2 ? 10 : 0; // the later lines move down by one when there is a second line
    // Uses the same width as the box below, so the two expressions have to change together.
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
    LogMessage("\t%s\n", prompt1);
    if (prompt2) {
        DrawScreenText(x0 + 10, y0 + 28, "%s", prompt2);
        LogMessage("\t%s\n", prompt2);
    }
    // The two kinds end differently: a fatal problem offers no way to continue, while the other
    // kind lets the user choose between Esc and going on.
    if (fatal) {
        DrawScreenText(x0 + 10, y0 + 28 + lines, "Heretic will crash if you play with this level.");
        SetColor(14);
        DrawScreenText(x0 + 10, y0 + 48 + lines, "Press any key to see the object");
        LogMessage("\n");
    } else {
        SetColor(14);
        DrawScreenText(x0 + 10, y0 + 38 + lines, "Press Esc to see the thingie,");
        DrawScreenText(x0 + 10, y0 + 48 + lines, "or any other key to continue");
    }
    int key = PlatReadKey();
    // Just the low byte is compared, so anything the key code carries above it doesn't hide an
    // Esc.
    if ((key & 0x00FF) == KeyEsc) {
        ShowPointer();
        return TRUE;
    }
    // Redrawing the box at the same size covers the prompts, so the user sees that the check goes
    // on while the caller continues its loop.
    DrawScreenBox3D(x0, y0, x0 + 22 + 8 * w, y0 + height);
    SetColor(0);
    DrawScreenText(x0 + 4 * w - 94, y0 + 28, "Checking other possible screw-ups...");
    ShowPointer();
    return FALSE;
}

// Works in two passes. The first looks at each Sector's outline for Vertices where it breaks off;
// the second asks for each SideDef whether the Sector found opposite is its own. Esc in a dialog
// ends the whole check at the object in question.
void CheckSectors() {
    char msg1[80], msg2[80];
    LogMessage("\nVerifying Sectors...\n");
    CheckingObjects(-1, -1);
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    // One byte of flags per Vertex. At least one byte is requested, so a level without Vertices
    // doesn't ask for an empty block.
    uint8_t *ends = (uint8_t *)GetFarMemory(NumVertexes > 0 ? (uint32_t)NumVertexes : 1u);
    // Asked for again after the allocation, before the loops below read both tables.
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    for (int s = 0; s < NumSectors; s++) {
        // The flags belong to one Sector at a time. Bits left from the previous Sector could fill
        // in a gap in this one.
        memset(ends, 0, NumVertexes > 0 ? (size_t)NumVertexes : 1u);
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            if (ld.sidedef1 >= 0 && SideDefs[ld.sidedef1].sector == s) {
                ends[ld.start] |= 1;
                ends[ld.end] |= 2;
            }
            if (ld.sidedef2 >= 0 && SideDefs[ld.sidedef2].sector == s) {
                // The second SideDef runs the opposite way, from end to start. A LineDef with the
                // same Sector on both sides therefore sets both bits at both ends and reports no
                // gap.
                ends[ld.end] |= 1;
                ends[ld.start] |= 2;
            }
        }
        for (int v = 0; v < NumVertexes; v++) {
            // 0 means that the Sector doesn't touch this Vertex and 3 that its sides both start
            // and end here. The bits record presence, not numbers, so two starts and one end also
            // give 3.
            if (ends[v] != 1 && ends[v] != 2)
                continue;
            Line(msg1, "Sector #%d is not closed!", s);
            // The message names the missing half: a value of 1 has a start but no end, a value of
            // 2 an end but no start.
            Line(msg2, ends[v] == 1 ? "There is no SideDef ending at Vertex #%d"
                                    : "There is no SideDef starting at Vertex #%d",
                 v);
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                // The flags have to be released on this early way out as well as after the loop.
                FreeFarMemory(ends);
                GoToObject(ObjVertex, v);
                return;
            }
            // The dialog came in between, so the tables are asked for again before the next Sector
            // reads them.
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        }
    }
    FreeFarMemory(ends);
    for (int n = 0; n < NumLineDefs; n++) {
        for (int side = 0; side < 2; side++) {
            ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
            int sd = side == 0 ? LineDefs[n].sidedef1 : LineDefs[n].sidedef2;
            if (sd < 0)
                continue;
            int own = SideDefs[sd].sector;
            // The second argument tells which side to look from, true for the first SideDef. In a
            // closed Sector the search arrives back at the SideDef's own Sector.
            int found = GetOppositeSector(n, side == 0);
            if (found == own)
                continue;
            const char *which = side == 0 ? "first" : "second";
            // A negative answer means that no Sector was found opposite, so the message names one
            // Sector; otherwise it names the two that disagree.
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

// Errors that would crash the game come first and end the check at the first one found. The
// repairs follow in an order that matters: redundant LineDefs go before the search for unused
// objects, so that Vertices and SideDefs only they referred to are found as well.
void CheckCrossReferences() {
    char msg[80];
    SelPtr list = nullptr;
    LogMessage("\nVerifying cross-references...\n");
    CheckingObjects(-1, -1);
    ObjectsNeeded(ObjLineDef, 0);
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef &ld = LineDefs[n];
        // The missing first SideDef has to be tested first: with both SideDefs at -1 the next test
        // would also match and report SideDef #-1 as used twice.
        if (ld.sidedef1 < 0)
            Line(msg, "ERROR: LineDef #%d has no first SideDef!", n);
        else if (ld.sidedef1 == ld.sidedef2)
            Line(msg, "ERROR: LineDef #%d uses the same SideDef twice (#%d)", n, ld.sidedef1);
        else if (ld.start == ld.end)
            Line(msg, "ERROR: LineDef #%d uses the same Vertex twice (#%d)", n, ld.start);
        else
            continue;
        // The answer is not used: whichever key is pressed, the check stops and goes to the
        // LineDef.
        CheckFailed(-1, -1, msg, nullptr, TRUE);
        GoToObject(ObjLineDef, n);
        return;
    }

    // Redundant LineDefs: of each group joining the same two Vertices only the lowest number stays.
    for (int e = NumLineDefs - 1; e > 0; e--) {
        const LineDef &le = LineDefs[e];
        for (int n = e - 1; n >= 0; n--) {
            const LineDef &ln = LineDefs[n];
            // Direction doesn't matter, so 3-7 and 7-3 are the same pair. If LineDefs 2, 5 and 9
            // join the same Vertices, 9 is matched by 5 and 5 by 2, while 2 finds no lower one and
            // stays.
            if ((ln.start == le.start && ln.end == le.end) || (ln.start == le.end && ln.end == le.start)) {
                SelectObject(&list, e);
                // One match is enough; going on would select the same LineDef again.
                break;
            }
        }
    }
    // The later tests add to the same list, so both answers must leave it empty. Otherwise these
    // LineDefs would be mixed into the next question.
    if (list) {
        if (AskRepair("There are multiple LineDefs between the same Vertices",
                      "Do you want to delete the redundant LineDefs?"))
            DeleteObjects(ObjLineDef, &list);
        else
            ForgetSelection(&list);
    }
    CheckingObjects(-1, -1);

    // Each row describes one repair: which LineDefs it looks at (one-sided or two-sided), the flag
    // bit, and the state that the bit should have.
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
            // Selects LineDefs of the row's kind whose bit is in the wrong state. A two-sided
            // LineDef with flags 1 passes the first two rows, is selected by the third, and ends
            // up with flags 5.
            if (twosided == t.twosided && isset != t.wantset)
                SelectObject(&list, n);
        }
        if (list) {
            if (AskRepair(t.q1, t.q2)) {
                ObjectsNeeded(ObjLineDef, 0);
                for (SelPtr p = list; p; p = p->next) {
                    if (t.wantset)
                        LineDefs[p->objnum].flags |= t.bit;
                    else
                        LineDefs[p->objnum].flags &= ~t.bit;
                }
                // Set just when the repair was accepted; refusing it leaves the level unmodified.
                MadeChanges = TRUE;
            }
            // Needed after either answer, since changing flags doesn't use up the selection as a
            // deletion does.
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
    // The count and the flags are worked out afresh for each row, because a deletion accepted in
    // the previous row changes the tables.
    for (const UnusedTest &t : unused) {
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        int count = t.type == ObjVertex ? NumVertexes : t.type == ObjSideDef ? NumSideDefs : NumSectors;
        // One byte per object of the type under test, with at least one byte requested when there
        // are none.
        uint8_t *used = (uint8_t *)GetFarMemory(count > 0 ? (uint32_t)count : 1u);
        ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
        memset(used, 0, count > 0 ? (size_t)count : 1u);
        for (int n = 0; n < NumLineDefs; n++) {
            const LineDef &ld = LineDefs[n];
            if (t.type == ObjVertex) {
                used[ld.start] = used[ld.end] = 1;
                continue;
            }
            // SideDefs and Sectors are both reached through the LineDefs, so a Sector counts as
            // used when a SideDef bound to some LineDef faces it.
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
        // Released before the question, as the selection now holds all that is needed.
        FreeFarMemory(used);
        if (list) {
            if (AskRepair(t.q1, t.q2))
                DeleteObjects(t.type, &list);
            else
                ForgetSelection(&list);
        }
        CheckingObjects(-1, -1);
    }
}

// Sector errors are fatal and end the check at the first one. Missing wall textures are offered
// for repair one at a time, and Esc stops at the LineDef concerned.
void CheckTextures() {
    char msg1[80], msg2[80];
    LogMessage("\nVerifying textures...\n");
    CheckingObjects(-1, -1);
    ObjectsNeeded(ObjSector, 0);
    for (int n = 0; n < NumSectors; n++) {
        const Sector &s = Sectors[n];
        // The tests form one chain, so a Sector with several errors reports just the first of
        // them.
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
            // The limit itself is allowed: a floor at 0 with a ceiling at 1023 passes, and a
            // ceiling at 1024 fails.
            Line(msg1, "Error: Sector #%d has its ceiling too high", n);
            Line(msg2, "The maximum difference allowed is 1023 (ceiling - floor)");
        } else
            continue;
        CheckFailed(-1, -1, msg1, msg2, TRUE);
        GoToObject(ObjSector, n);
        return;
    }

    for (int n = 0; n < NumLineDefs; n++) {
        // Each LineDef may have several problems; they are reported one after the other.
        for (int test = 0; test < 5; test++) {
            // Repeated for each test, since the previous one may have shown a dialog. The
            // reference and the Sector numbers below are fetched anew for the same reason.
            ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
            const LineDef &ld = LineDefs[n];
            int s1 = SideSector(ld.sidedef1), s2 = SideSector(ld.sidedef2);
            bool both = s1 >= 0 && s2 >= 0;
            // Where both ceilings are F_SKY1, a missing upper texture is accepted. Lower textures
            // have no such exception.
            bool sky = both && strncmp(Sectors[s1].ceilt, "F_SKY1", 8) == 0 &&
                       strncmp(Sectors[s2].ceilt, "F_SKY1", 8) == 0;
            // These stay unset unless the test finds a problem; a null fmt is the sign to go on to
            // the next test.
            int sd = -1;
            const char *deftex = nullptr;
            const char *fmt = nullptr;
            switch (test) {
            case 0:
                // A second SideDef without a valid Sector also gives a negative s2, so such a
                // LineDef is treated as one-sided here.
                if (s1 >= 0 && s2 < 0 && IsNoTexture(SideDefs[ld.sidedef1].tex3)) {
                    sd = ld.sidedef1;
                    deftex = DefaultWallTexture;
                    fmt = "Error in one-sided Linedef #%d: SideDef #%d has no normal texture";
                }
                break;
            case 1:
                // Tests 1 and 3 are mirror images, and so are 2 and 4. Each pair compares the same
                // heights in opposite directions, so one LineDef can fail at most one test of each
                // pair, and none of them if test 0 applies.
                if (both && Sectors[s1].ceilh > Sectors[s2].ceilh && IsNoTexture(SideDefs[ld.sidedef1].tex1) &&
                    !sky) {
                    sd = ld.sidedef1;
                    deftex = DefaultUpperTexture;
                    fmt = "Error in first SideDef of Linedef #%d: SideDef #%d has no upper texture";
                }
                break;
            case 2:
                // The first side needs a lower texture when its floor is below the other side's,
                // for example 0 against 16.
                if (both && Sectors[s1].floorh < Sectors[s2].floorh && IsNoTexture(SideDefs[ld.sidedef1].tex2)) {
                    sd = ld.sidedef1;
                    deftex = DefaultLowerTexture;
                    fmt = "Error in first SideDef of Linedef #%d: SideDef #%d has no lower texture";
                }
                break;
            case 3:
                if (both && Sectors[s2].ceilh > Sectors[s1].ceilh && IsNoTexture(SideDefs[ld.sidedef2].tex1) &&
                    !sky) {
                    sd = ld.sidedef2;
                    deftex = DefaultUpperTexture;
                    fmt = "Error in second SideDef of Linedef #%d: SideDef #%d has no upper texture";
                }
                break;
            case 4:
                if (both && Sectors[s2].floorh < Sectors[s1].floorh && IsNoTexture(SideDefs[ld.sidedef2].tex2)) {
                    sd = ld.sidedef2;
                    deftex = DefaultLowerTexture;
                    fmt = "Error in second SideDef of Linedef #%d: SideDef #%d has no lower texture";
                }
                break;
            }
            if (!fmt)
                continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            // fmt is one of the literals above, and each takes two numbers in the order LineDef,
            // SideDef. A new format has to keep to that.
            Line(msg1, fmt, n, sd);
#pragma GCC diagnostic pop
            Line(msg2, "Do you want to set the texture to \"%s\" and continue?", deftex);
            // Esc leaves the texture alone and goes to the LineDef; any other key accepts the
            // default and continues.
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                GoToObject(ObjLineDef, n);
                return;
            }
            ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
            // Must match the tests above: 0 checks the normal texture, 1 and 3 the upper one, 2
            // and 4 the lower one.
            char *field = test == 0 ? SideDefs[sd].tex3 : (test == 1 || test == 3) ? SideDefs[sd].tex1 : SideDefs[sd].tex2;
            SetTexture(field, deftex);
            CheckingObjects(-1, -1);
        }
    }
}

Bool IsTextureNameInList(const char *name, char **list, int numelems) {
    char buf[9];
    // Reads at most 8 bytes, so a name without a terminator can be passed too. The comparison
    // below ignores case, and an empty list gives FALSE.
    strncpy(buf, name, 8);
    buf[8] = '\0';
    for (int n = 0; n < numelems; n++)
        if (strncasecmp(buf, list[n], 8) == 0)
            return TRUE;
    return FALSE;
}

// Reports names without repairing them: Esc goes to the object and any other key moves on to the
// next name. Sectors are looked up among the floor and ceiling names, SideDefs among the wall
// textures.
void CheckTextureNames() {
    char msg1[80], msg2[80], name[9];
    LogMessage("\nVerifying texture names...\n");
    for (int n = 0; n < NumSectors; n++) {
        for (int which = 0; which < 2; which++) {
            ObjectsNeeded(ObjSector, 0);
            // The name is copied out of the table before the dialog, and both the lookup and the
            // message use the copy.
            TexName(name, which == 0 ? Sectors[n].ceilt : Sectors[n].floort);
            if (IsTextureNameInList(name, FTexture, NumFTexture))
                continue;
            Line(msg1, which == 0 ? "Invalid ceiling texture in Sector #%d" : "Invalid floor texture in Sector #%d",
                 n);
            Line(msg2, "The name \"%s\" is not a floor/ceiling texture", name);
            if (CheckFailed(-1, -1, msg1, msg2, FALSE)) {
                GoToObject(ObjSector, n);
                return;
            }
            CheckingObjects(-1, -1);
        }
    }
    // Indexed by which, so the order has to follow the choice of tex1, tex2 and tex3 in the loop
    // below.
    static const char *const what[3] = {"Invalid upper texture in SideDef #%d", "Invalid lower texture in SideDef #%d",
                                        "Invalid normal texture in SideDef #%d"};
    for (int n = 0; n < NumSideDefs; n++) {
        for (int which = 0; which < 3; which++) {
            ObjectsNeeded(ObjSideDef, 0);
            const SideDef &sd = SideDefs[n];
            TexName(name, which == 0 ? sd.tex1 : which == 1 ? sd.tex2 : sd.tex3);
            // The empty name "-" gets no special treatment here: it passes if WTexture holds it.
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

// TRUE means that the level may be saved, FALSE that the user wants to go back to the editor. At
// most one question is asked, since each of them returns its answer at once.
Bool CheckStartingPos() {
    char msg1[80], msg2[80];
    // Indexed directly by Thing types 1 to 4, the player starts; slot 0 is not used.
    bool player[5] = {false, false, false, false, false};
    int deathmatch = 0;
    ObjectsNeeded(ObjThing, 0);
    for (int n = 0; n < NumThings; n++) {
        int type = Things[n].type;
        if (type >= 1 && type <= 4)
            player[type] = true;
        else if (type == 11)
            deathmatch++;
    }
    // Tested before Expert, so even an expert is asked about a missing player 1 start. Here a yes
    // means save, so the answer is returned as it is.
    if (!player[1]) {
        Beep();
        return Confirm(-1, -1, "ARRRGGHH: there is no player 1 starting point!  Heretic will crash if",
                       "you play with this level.  Do you really want to save it?");
    }
    if (Expert)
        return TRUE;
    // Just the first missing player is reported. Without starts for 2 and 4 the question names
    // player 2, and the DeathMatch starts are not looked at.
    for (int p = 2; p <= 4; p++) {
        if (player[p])
            continue;
        Line(msg1, "Uh..Beavis: there is no player %d starting point.  You will not be able to", p);
        // The question is put the other way round from the first one: Y means return to the
        // editor, hence the negation.
        return !Confirm(-1, -1, msg1, "use this level for multi-player games.  Press Y to return to the editor.");
    }
    // Four starts are enough; fewer bring up a warning whose wording depends on whether there are
    // none, one, or two to three.
    if (deathmatch >= 4)
        return TRUE;
    if (deathmatch == 0)
        Line(msg1, "Warning: there are no DeathMatch starting points.  You need at least four");
    else if (deathmatch == 1)
        Line(msg1, "Warning: there is only one DeathMatch starting point.  You need at least four");
    else
        Line(msg1, "Warning: there are only %d DeathMatch starting points.  You need at least four", deathmatch);
    Line(msg2, "starting points to play DeathMatch games.  Press Y to return to the editor.");
    // Negated like the multi-player question: Y gives FALSE and goes back to the editor.
    return !Confirm(-1, -1, msg1, msg2);
}

// ---- Property editing: Things, Vertices and Sectors --------------------------------------------------------

// ---- LineDef and SideDef editing ---------------------------------------------------------------------------

// ---- Standard objects, miscellaneous operations and preferences -------------------------------------------
