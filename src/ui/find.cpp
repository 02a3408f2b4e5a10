// Find/Change: the matching of fields and texture patterns, the change of every match, and the dialog.
#include "find.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "edit.h"
#include "fatal.h"
#include "gfx.h"
#include "host.h"
#include "menus.h"
#include "mouse.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "swapmem.h"
#include "textures.h"
#include "undo.h"

namespace {

// The last find of each edit mode, for Repeat last find.
FindQuery LastFind[ObjSector + 1];

// One row per searchable field. AskNumber applies minv and maxv both to the value looked for and
// to the value put in its place; the texture and position rows hold 0, 0 because their dialogs
// never read them.
struct FieldInfo {
    int field;
    const char *name; // in the menu and in reports
    int minv, maxv;   // for number and flag fields
};

// Rows are looked up by field, not by name, since "flags" and "tag" each stand here twice. The
// flag rows start at 1 because a search for 0 would match every object: (*v & 0) == 0 holds for
// any flags.
const FieldInfo Fields[] = {
    {FindThingType, "Thing type", 0, 9999},
    {FindThingAngle, "angle", 0, 359},
    {FindThingFlags, "flags", 1, 31},
    {FindLineDefType, "LineDef type", 0, 255},
    {FindLineDefFlags, "flags", 1, 511},
    {FindLineDefTag, "tag", 0, 255},
    {FindUpperTexture, "upper texture", 0, 0},
    {FindLowerTexture, "lower texture", 0, 0},
    {FindNormalTexture, "normal texture", 0, 0},
    {FindAnyTexture, "wall texture", 0, 0},
    {FindFloorTexture, "floor texture", 0, 0},
    {FindCeilingTexture, "ceiling texture", 0, 0},
    {FindFloorHeight, "floor height", -16384, 16383},
    {FindCeilingHeight, "ceiling height", -16384, 16383},
    {FindLightLevel, "light level", 0, 255},
    {FindSectorType, "Sector type", 0, 255},
    {FindSectorTag, "tag", 0, 999},
    {FindVertexBox, "position", 0, 0},
};

// The reference points into the static table, so callers may keep it. A field without a row gets
// the first one, so the result can be used without a check.
const FieldInfo &InfoOf(int field) {
    for (const FieldInfo &f : Fields)
        if (f.field == field)
            return f;
    return Fields[0];
}

// Relies on the enum order: the four wall fields and the two flat fields are neighbours. Flats
// count as texture fields here, so code that means only walls must deal with the flats first.
bool IsTextureField(int field) { return field >= FindUpperTexture && field <= FindCeilingTexture; }
bool IsFlagField(int field) { return field == FindThingFlags || field == FindLineDefFlags; }

// Matches the pattern p against the n characters at s, which need no NUL at the end. Only a "*"
// recurses: for "W*2" and "WALL12" the W is consumed, then the star tries to swallow 0, 1, 2, 3
// and 4 characters until "2" meets the final "2".
bool PatternAt(const char *p, const char *s, int n) {
    for (;;) {
        // The whole name must be used up, so "STAR" doesn't match "STARTAN3"; that takes "STAR*".
        if (*p == '\0')
            return n == 0;
        if (*p == '*') {
            // A run of stars means the same as one. Skipping it keeps each extra star from adding
            // another nested round of trials.
            while (*p == '*')
                p++;
            if (*p == '\0')
                return true;
            // Starts with an empty run, so "A*B" matches "AB" too.
            for (int i = 0; i <= n; i++)
                if (PatternAt(p, s + i, n - i))
                    return true;
            return false;
        }
        // Must come before *s is read: after a full 8-character name, s points past the end of the
        // field. It also makes "?" demand a real character.
        if (n == 0)
            return false;
        // The casts keep characters above 127 from reaching toupper as negative numbers, for which
        // it is undefined.
        if (*p != '?' && toupper((unsigned char)*p) != toupper((unsigned char)*s))
            return false;
        p++;
        s++;
        n--;
    }
}

// Returns the address of the field inside the object, so the same table serves reading in
// ObjectMatches and Defaults and writing in ChangeMatches. Null means the field is a texture or a
// position, and the callers then turn to their own cases. objnum isn't checked here.
int16_t *IntField(const FindQuery &q, int objnum) {
    switch (q.field) {
    case FindThingType: return &Things[objnum].type;
    case FindThingAngle: return &Things[objnum].angle;
    case FindThingFlags: return &Things[objnum].when;
    case FindLineDefType: return &LineDefs[objnum].type;
    case FindLineDefFlags: return &LineDefs[objnum].flags;
    case FindLineDefTag: return &LineDefs[objnum].tag;
    case FindFloorHeight: return &Sectors[objnum].floorh;
    case FindCeilingHeight: return &Sectors[objnum].ceilh;
    case FindLightLevel: return &Sectors[objnum].light;
    case FindSectorType: return &Sectors[objnum].special;
    case FindSectorTag: return &Sectors[objnum].tag;
    default: return nullptr;
    }
}

// The texture slots of a SideDef that the field looks at.
int SideSlots(int field, SideDef &sd, char *slots[3]) {
    // FindAnyTexture passes all three tests and gives 3 slots, a single wall field gives 1, and
    // any other field 0. The slots point into sd itself, so writing through them changes the
    // SideDef.
    int n = 0;
    if (field == FindUpperTexture || field == FindAnyTexture)
        slots[n++] = sd.tex1;
    if (field == FindLowerTexture || field == FindAnyTexture)
        slots[n++] = sd.tex2;
    if (field == FindNormalTexture || field == FindAnyTexture)
        slots[n++] = sd.tex3;
    return n;
}

// Called before the object arrays are touched. LineDefs ask for the SideDefs as well, because the
// wall texture fields are read through them. The list of kinds ends with 0.
void NeedFor(int field) {
    switch (FindModeOf(field)) {
    case ObjThing: ObjectsNeeded(ObjThing, 0); break;
    case ObjLineDef: ObjectsNeeded(ObjLineDef, ObjSideDef, 0); break;
    case ObjVertex: ObjectsNeeded(ObjVertex, 0); break;
    default: ObjectsNeeded(ObjSector, 0); break;
    }
}

// Fills a fixed 8-byte name, which has no NUL when all 8 characters are used. Without the
// clearing, "DOOR1" written over "STARTAN3" would read "DOOR1AN3".
void SetName(char field[8], const char *name) {
    memset(field, 0, 8);
    for (int i = 0; i < 8 && name[i]; i++)
        field[i] = name[i];
}

} // namespace

// The range tests depend on the fields of each mode standing together in the enum. A new field has
// to be placed inside its mode's group, or it will be searched in the wrong kind of object.
int FindModeOf(int field) {
    if (field >= FindThingType && field <= FindThingFlags)
        return ObjThing;
    if (field >= FindLineDefType && field <= FindAnyTexture)
        return ObjLineDef;
    if (field >= FindFloorTexture && field <= FindSectorTag)
        return ObjSector;
    if (field == FindVertexBox)
        return ObjVertex;
    return 0;
}

// strnlen stops at 8 because a full-length name has no NUL to end it.
Bool TextureNameMatches(const char *pattern, const char name[8]) {
    return PatternAt(pattern, name, (int)strnlen(name, 8));
}

// Expects NeedFor to have been called and objnum to be in range. Number and flag fields are
// settled here: looking for flags 5 accepts an object with 7 (7 & 5 is 5) but not one with 4 (4 &
// 5 is 4).
Bool ObjectMatches(const FindQuery &q, int objnum) {
    if (int16_t *v = IntField(q, objnum))
        return IsFlagField(q.field) ? (*v & q.value) == q.value : *v == q.value;
    switch (q.field) {
    case FindFloorTexture: return TextureNameMatches(q.pattern, Sectors[objnum].floort);
    case FindCeilingTexture: return TextureNameMatches(q.pattern, Sectors[objnum].ceilt);
    case FindVertexBox: {
        int x = Vertexes[objnum].x, y = Vertexes[objnum].y;
        // Sorting each pair lets the user enter the corners either way round.
        return x >= std::min(q.x0, q.x1) && x <= std::max(q.x0, q.x1) && y >= std::min(q.y0, q.y1) &&
               y <= std::max(q.y0, q.y1);
    }
    default: break;
    }
    // Floor and ceiling textures have already returned above, so only the wall fields go on to the
    // SideDefs.
    if (!IsTextureField(q.field))
        return FALSE;
    // Either side is enough. A missing side has a negative number, and a number past the last
    // SideDef is skipped too, so that neither is used as an index.
    for (int sd : {LineDefs[objnum].sidedef1, LineDefs[objnum].sidedef2}) {
        if (sd < 0 || sd >= NumSideDefs)
            continue;
        char *slots[3];
        int n = SideSlots(q.field, SideDefs[sd], slots);
        for (int i = 0; i < n; i++)
            if (TextureNameMatches(q.pattern, slots[i]))
                return TRUE;
    }
    return FALSE;
}

// Counting upwards is what makes found[0] the lowest number, which FindChange reports as the
// first. A field without a mode gives an empty list.
std::vector<int> FindMatches(const FindQuery &q) {
    std::vector<int> found;
    int mode = FindModeOf(q.field);
    if (mode == 0)
        return found;
    NeedFor(q.field);
    int count = GetMaxObjectNum(mode) + 1;
    for (int n = 0; n < count; n++)
        if (ObjectMatches(q, n))
            found.push_back(n);
    return found;
}

// The matches are collected before anything is written, so a change can't alter which objects are
// found. With a SideDef shared by two LineDefs both are in the list and both are counted, even if
// the first has already renamed the slot.
int ChangeMatches(const FindQuery &q, const FindChangeTo &to) {
    std::vector<int> found = FindMatches(q);
    NeedFor(q.field);
    for (int n : found) {
        if (int16_t *v = IntField(q, n))
            *v = (int16_t)to.value;
        else if (q.field == FindFloorTexture)
            SetName(Sectors[n].floort, to.name);
        else if (q.field == FindCeilingTexture)
            SetName(Sectors[n].ceilt, to.name);
        else if (q.field == FindVertexBox) {
            Vertexes[n].x = (int16_t)(Vertexes[n].x + to.dx);
            Vertexes[n].y = (int16_t)(Vertexes[n].y + to.dy);
        } else {
            // Each matching slot of the LineDef's sides, so that a SideDef shared by two LineDefs changes
            // once.
            for (int sd : {LineDefs[n].sidedef1, LineDefs[n].sidedef2}) {
                if (sd < 0 || sd >= NumSideDefs)
                    continue;
                char *slots[3];
                int k = SideSlots(q.field, SideDefs[sd], slots);
                // Each slot is tested again because the LineDef may have matched through just one
                // of them: changing any wall texture "DOOR*" leaves the other textures of the same
                // side as they are.
                for (int i = 0; i < k; i++)
                    if (TextureNameMatches(q.pattern, slots[i]))
                        SetName(slots[i], to.name);
            }
        }
    }
    // Without a match the level isn't marked as changed. Moved Vertices set the map flag as well,
    // which changes to other fields don't.
    if (!found.empty()) {
        MadeChanges = TRUE;
        if (q.field == FindVertexBox)
            MadeMapChanges = TRUE;
    }
    // Counts objects, not slots: a LineDef with matching textures on both sides counts once.
    return (int)found.size();
}

// ---- The dialog
// ----------------------------------------------------------------------------------------------

namespace {

// Any mode other than the three named reads as a Sector.
const char *KindName(int mode, bool plural) {
    switch (mode) {
    case ObjThing: return plural ? "Things" : "Thing";
    case ObjLineDef: return plural ? "LineDefs" : "LineDef";
    case ObjVertex: return plural ? "Vertices" : "Vertex";
    default: return plural ? "Sectors" : "Sector";
    }
}

std::string Objects(int mode, int n) { return CountedObjects(mode, n); }

void HideMouse() {
    if (UseMouse)
        HideMousePointer();
}

void ShowMouse() {
    if (UseMouse)
        ShowMousePointer();
}

// A texture name or pattern typed into a box in the look of the file name box; Tab opens the chooser of
// the texture list. True with a pattern of 1 to 8 characters; false after Esc.
Bool InputPattern(const char *prompt, Bool flats, char pattern[9]) {
    // pattern is both the starting text and the result, and is edited in place even when the user
    // then presses Esc. FindChange can allow that because it passes its own local query.
    HideMouse();
    const char *hint = "* and ? match any characters; Tab: list";
    // Eight pixels are allowed for each character of the longer text. The ceiling texture prompt
    // has 43 characters and the hint 39, so that box is 43 * 8 + 26 = 370 pixels wide.
    int len = std::max((int)strlen(prompt), (int)strlen(hint));
    int boxw = len * 8 + 26, boxh = 60;
    int x0 = (ScrMaxX - boxw) / 2, y0 = (ScrMaxY - boxh) / 2;
    Bool first = TRUE, ok = FALSE;
    // The frame and the fixed texts are drawn only at the start and after the chooser; the typed
    // text is drawn again for every key.
    for (Bool redraw = TRUE;;) {
        if (redraw) {
            DrawScreenBox3D(x0, y0, x0 + boxw, y0 + boxh);
            DrawScreenBoxHollow(x0 + 10, y0 + 28, x0 + 8 * 8 + 15, y0 + 41);
            SetColor(15);
            DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
            SetColor(0);
            DrawScreenText(x0 + 10, y0 + 47, "%s", hint);
            redraw = FALSE;
        }
        int l = (int)strlen(pattern);
        SetColor(0);
        // Clears the old text first, or a character removed with Backspace would stay visible.
        DrawScreenBox(x0 + 11, y0 + 29, x0 + 8 * 8 + 14, y0 + 40);
        SetColor(l > 0 ? 15 : 7);
        DrawFieldText(x0 + 13, y0 + 31, ScreenName(pattern), 8);
        int key = PlatReadKey();
        int ch = key & 0xFF;
        // The first printable key replaces the suggested text as a whole, while Backspace or Tab
        // as the first key keeps it for editing.
        if (first && ch > 32 && ch < 127) {
            first = FALSE;
            pattern[0] = '\0';
            // l was measured on the old text; left as it was, the new character would land behind
            // the NUL just written.
            l = 0;
        }
        first = FALSE;
        if (ch > 32 && ch < 127) {
            // Eight characters plus the NUL fill pattern[9] exactly.
            if (l < 8) {
                pattern[l] = (char)toupper(ch);
                pattern[l + 1] = '\0';
            } else
                Beep();
        } else if (ch == CharBackspace) {
            if (l > 0)
                pattern[l - 1] = '\0';
        } else if (ch == CharTab) {
            char name[9];
            // A pattern with wildcards is no texture name, so the chooser then starts from an
            // empty one.
            snprintf(name, sizeof name, "%s", strpbrk(pattern, "*?") ? "" : pattern);
            ObjectsNeeded(0);
            if (flats)
                ChooseFloorTexture(-1, -1, "Choose a floor or ceiling texture", NumFTexture, FTexture, name);
            else
                ChooseWallTexture(-1, -1, "Choose a wall texture", NumWTexture, WTexture, name);
            // An empty answer keeps what was typed before.
            if (name[0])
                snprintf(pattern, 9, "%s", name);
            HideMouse();
            redraw = TRUE;
        } else if (ch == CharEnter) {
            // An empty pattern is refused with a beep, so a true result means at least one
            // character.
            if (l > 0) {
                ok = TRUE;
                break;
            }
            Beep();
        } else if (ch == CharEsc) {
            break;
        } else
            Beep();
    }
    ShowMouse();
    return ok;
}

// Asks for a number of the field's range; false after Esc.
Bool AskNumber(const FieldInfo &f, int defv, int *value) {
    // The suggested value may come from an object whose field is outside the range, such as flags
    // 0 where the least is 1; the minimum is offered instead.
    if (defv < f.minv || defv > f.maxv)
        defv = f.minv;
    int v = InputIntegerValue(-1, -1, f.minv, f.maxv, defv);
    // An answer outside the range counts as cancelled, and *value stays as it was.
    if (v < f.minv || v > f.maxv)
        return FALSE;
    *value = v;
    return TRUE;
}

// A box of numbered fields with their names (Tab, Shift-Tab and the cursor keys move between them); true
// when ended with Enter on valid values. Map coordinates take -32766..32767 (InputInteger's Esc is -32767).
Bool AskFields(const char *prompt, int count, const char *const *names, int *values) {
    const int minv = -32766, maxv = 32767;
    // The wider of the prompt and the fields decides: four fields need 20 + 130 * 4 = 540 pixels,
    // two need 280.
    int width = std::max(25 + 8 * (int)strlen(prompt), 20 + 130 * count);
    int x0 = (ScrMaxX - width) / 2, y0 = (ScrMaxY - 75) / 2;
    HideMouse();
    DrawScreenBox3D(x0, y0, x0 + width, y0 + 75);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
    SetColor(0);
    for (int i = 0; i < count; i++)
        DrawScreenText(x0 + 10 + 130 * i, y0 + 26, "%s", names[i]);
    DrawScreenText(x0 + 10, y0 + 58, "(Tab: next field, Enter: done)");
    int active = 0;
    Bool ok = FALSE;
    for (;;) {
        // Draws every box on each pass, so the one just left shows its value in the plain look
        // again.
        for (int i = 0; i < count; i++) {
            DrawScreenBox3D(x0 + 10 + 130 * i, y0 + 38, x0 + 71 + 130 * i, y0 + 51);
            SetColor(0);
            DrawScreenText(x0 + 14 + 130 * i, y0 + 41, "%d", values[i]);
        }
        // InputInteger works directly on the value, so the old one is kept to undo what Esc leaves
        // there.
        int old = values[active];
        int key = InputInteger(x0 + 10 + 130 * active, y0 + 38, &values[active], minv, maxv);
        int ch = key & 0xFF, scan = (key >> 8) & 0xFF;
        if (ch == CharEsc) {
            values[active] = old;
            break;
        }
        // Only Enter in the last field ends the box; in an earlier field it moves on like Tab.
        if (ch == CharEnter && active == count - 1) {
            ok = TRUE;
            break;
        }
        // Both directions wrap round. With four fields, forward from the last gives (3 + 1) % 4 =
        // 0 and back from the first gives (0 + 4 - 1) % 4 = 3.
        if (ch == CharEnter || ch == CharTab || (ch == 0 && (scan == ScanRight || scan == ScanDown)))
            active = (active + 1) % count;
        else if (ch == 0 && (scan == ScanShiftTab || scan == ScanLeft || scan == ScanUp))
            active = (active + count - 1) % count;
    }
    ShowMouse();
    return ok;
}

// The field menu of an edit mode; 0 when left.
int AskField(int objtype) {
    int choice;
    switch (objtype) {
    case ObjThing:
        choice = DisplayMenu(-1, -1, "Find Things by:", "Type", "Angle", "Flags (all of the bits)", nullptr);
        // The menu lines must stay in the order of the enum, here and for LineDefs and Sectors
        // below: choice 2 gives FindThingType + 1, which is FindThingAngle.
        return choice > 0 ? FindThingType + choice - 1 : 0;
    case ObjLineDef:
        choice = DisplayMenu(-1, -1, "Find LineDefs by:", "Type", "Flags (all of the bits)", "Tag", "Upper texture",
                             "Lower texture", "Normal texture", "Any wall texture", nullptr);
        return choice > 0 ? FindLineDefType + choice - 1 : 0;
    case ObjSector:
        choice = DisplayMenu(-1, -1, "Find Sectors by:", "Floor texture", "Ceiling texture", "Floor height",
                             "Ceiling height", "Light level", "Type", "Tag", nullptr);
        return choice > 0 ? FindFloorTexture + choice - 1 : 0;
    case ObjVertex:
        choice = DisplayMenu(-1, -1, "Find Vertices by:", "Position in a box", nullptr);
        return choice > 0 ? FindVertexBox : 0;
    }
    return 0;
}

// The starting value of a field: that of the current object, if any.
void Defaults(FindQuery &q, int curobj) {
    int mode = FindModeOf(q.field);
    // Without a usable current object the box covers the whole map, while the value and the
    // pattern keep the 0 and the empty text of a new FindQuery.
    if (curobj < 0 || curobj > GetMaxObjectNum(mode)) {
        q.x0 = MapMinX;
        q.y0 = MapMinY;
        q.x1 = MapMaxX;
        q.y1 = MapMaxY;
        return;
    }
    NeedFor(q.field);
    if (int16_t *v = IntField(q, curobj))
        q.value = *v;
    // The precision in "%.8s" stops the reading after 8 characters, as the field may have no NUL.
    auto take = [&q](const char field[8]) { snprintf(q.pattern, sizeof q.pattern, "%.8s", field); };
    switch (q.field) {
    case FindFloorTexture: take(Sectors[curobj].floort); break;
    case FindCeilingTexture: take(Sectors[curobj].ceilt); break;
    case FindVertexBox:
        // The box shrinks to the Vertex itself; accepted unchanged, it finds every Vertex at that
        // position.
        q.x0 = q.x1 = Vertexes[curobj].x;
        q.y0 = q.y1 = Vertexes[curobj].y;
        break;
    default:
        if (IsTextureField(q.field)) {
            // Takes the first side, or the second when there is no first.
            int sd = LineDefs[curobj].sidedef1 >= 0 ? LineDefs[curobj].sidedef1 : LineDefs[curobj].sidedef2;
            if (sd >= 0) {
                char *slots[3];
                // The pattern holds one name only, so a search for any wall texture starts from
                // the normal texture.
                int n = SideSlots(q.field == FindAnyTexture ? FindNormalTexture : q.field, SideDefs[sd], slots);
                if (n > 0)
                    take(slots[0]);
            }
        }
    }
}

Bool AskCriterion(FindQuery &q) {
    const FieldInfo &f = InfoOf(q.field);
    if (IsTextureField(q.field)) {
        std::string prompt = "Find the " + std::string(f.name) + " (name or pattern):";
        // The second argument picks the list behind Tab: flats for floors and ceilings, wall
        // textures otherwise.
        return InputPattern(prompt.c_str(), q.field == FindFloorTexture || q.field == FindCeilingTexture, q.pattern);
    }
    if (q.field == FindVertexBox) {
        const char *names[4] = {"Left X", "Bottom Y", "Right X", "Top Y"};
        // The box edits a copy, so q changes only after Enter.
        int v[4] = {q.x0, q.y0, q.x1, q.y1};
        if (!AskFields("Find the Vertices in the box:", 4, names, v))
            return FALSE;
        q.x0 = v[0];
        q.y0 = v[1];
        q.x1 = v[2];
        q.y1 = v[3];
        return TRUE;
    }
    return AskNumber(f, q.value, &q.value);
}

// Asks for what the found field becomes; false after Esc.
Bool AskChange(const FindQuery &q, FindChangeTo &to) {
    const FieldInfo &f = InfoOf(q.field);
    if (q.field == FindFloorTexture || q.field == FindCeilingTexture) {
        // The chooser starts at the texture looked for, unless that was a pattern. The new name
        // has to be a single texture, so no pattern is typed here, and an empty name cancels the
        // change.
        snprintf(to.name, sizeof to.name, "%s", strpbrk(q.pattern, "*?") ? "" : q.pattern);
        ObjectsNeeded(0);
        ChooseFloorTexture(-1, -1, "Choose the new floor or ceiling texture", NumFTexture, FTexture, to.name);
        return to.name[0] != '\0';
    }
    if (IsTextureField(q.field)) {
        snprintf(to.name, sizeof to.name, "%s", strpbrk(q.pattern, "*?") ? "" : q.pattern);
        ObjectsNeeded(0);
        ChooseWallTexture(-1, -1, "Choose the new wall texture", NumWTexture, WTexture, to.name);
        return to.name[0] != '\0';
    }
    if (q.field == FindVertexBox) {
        const char *names[2] = {"Move by X", "Move by Y"};
        int v[2] = {0, 0};
        if (!AskFields("Move the Vertices found by:", 2, names, v))
            return FALSE;
        to.dx = v[0];
        to.dy = v[1];
        return TRUE;
    }
    // Starts from the value that was searched for, so the user sees what is being replaced.
    return AskNumber(f, q.value, &to.value);
}

} // namespace

// Runs the whole dialog in order: field, value, search, then what to do with the matches. Each
// early return after a cancelled question leaves message empty, as set at the start.
void FindChange(int objtype, SelPtr *list, int *curobj, char *message, int msgsize) {
    message[0] = '\0';
    FindQuery q;
    q.field = AskField(objtype);
    if (q.field == 0)
        return;
    Defaults(q, *curobj);
    if (!AskCriterion(q))
        return;
    // Kept only once the value is confirmed, so a cancelled dialog doesn't disturb Repeat last
    // find. It is kept even when nothing matches, since a later repeat may succeed after the level
    // has changed.
    LastFind[objtype] = q;
    std::vector<int> found = FindMatches(q);
    const FieldInfo &f = InfoOf(q.field);
    if (found.empty()) {
        Beep();
        snprintf(message, (size_t)msgsize, "No %s found", KindName(objtype, true));
        return;
    }
    std::string title = Objects(objtype, (int)found.size()) + " found:";
    std::string change =
        q.field == FindVertexBox ? "Move them all" : "Change the " + std::string(f.name) + " of them all";
    int choice = DisplayMenu(-1, -1, title.c_str(), "Select them all", "Go to the first one", change.c_str(), nullptr);
    if (choice == 1) {
        ForgetSelection(list);
        // Goes from the last match down to the first, so matches 3, 7 and 9 are selected as 9, 7,
        // 3. Testing before the decrement ends the loop at 0, where an unsigned i could not go
        // negative.
        for (size_t i = found.size(); i-- > 0;)
            SelectObject(list, found[i]);
        *curobj = found[0];
        snprintf(message, (size_t)msgsize, "%s found and selected", Objects(objtype, (int)found.size()).c_str());
    } else if (choice == 2) {
        *curobj = found[0];
        GoToObject(objtype, found[0]);
        snprintf(message, (size_t)msgsize, "%s found: #%d is the first", Objects(objtype, (int)found.size()).c_str(),
                 found[0]);
    } else if (choice == 3) {
        FindChangeTo to;
        if (!AskChange(q, to))
            return;
        std::string what = q.field == FindVertexBox
                               ? "move of " + Objects(objtype, (int)found.size())
                               : "change of " + std::string(f.name) + " in " + Objects(objtype, (int)found.size());
        // Gives the undo step a readable name before the change is made, such as "change of floor
        // height in 3 Sectors".
        UndoSetStepName(what.c_str());
        // ChangeMatches searches again with the same query; nothing has been edited since the
        // first search, so it works on the same objects that the menu announced.
        int n = ChangeMatches(q, to);
        if (q.field == FindVertexBox)
            snprintf(message, (size_t)msgsize, "Moved %s", Objects(objtype, n).c_str());
        else
            snprintf(message, (size_t)msgsize, "Changed the %s of %s", f.name, Objects(objtype, n).c_str());
    }
}

Bool RepeatLastFind(int objtype, int *curobj, char *message, int msgsize) {
    message[0] = '\0';
    // The range is tested before LastFind is indexed. A field of 0 marks a mode in which nothing
    // has been looked for yet.
    if (objtype < 0 || objtype > ObjSector || LastFind[objtype].field == 0) {
        snprintf(message, (size_t)msgsize, "No find made in this mode yet (F4)");
        return FALSE;
    }
    const FindQuery &q = LastFind[objtype];
    int count = GetMaxObjectNum(objtype) + 1;
    NeedFor(q.field);
    // Begins after the current object and ends on it, so a sole match is found again. With 5
    // objects and current object 3 the order is 4, 0, 1, 2, 3; with no current object it starts at
    // 0. When count is 0 the loop doesn't run, so there is no division by zero.
    for (int i = 1; i <= count; i++) {
        int n = ((*curobj < 0 ? -1 : *curobj) + i) % count;
        if (n < 0)
            n += count;
        if (ObjectMatches(q, n)) {
            *curobj = n;
            GoToObject(objtype, n);
            snprintf(message, (size_t)msgsize, "Found %s #%d", KindName(objtype, false), n);
            return TRUE;
        }
    }
    // *curobj keeps its value when nothing matches.
    snprintf(message, (size_t)msgsize, "No %s found", KindName(objtype, true));
    return FALSE;
}

// Every number but 1 takes the plural, so 0 gives "0 Sectors".
std::string CountedObjects(int mode, int n) { return std::to_string(n) + " " + KindName(mode, n != 1); }

// A fresh FindQuery has field 0, which RepeatLastFind takes as no find made.
void ResetFind() {
    for (FindQuery &q : LastFind)
        q = FindQuery();
}
