// Type names: object types, edit modes, LineDef types and flags, Sector types; the built-in Heretic
// LineDef and Sector type tables.
#include "names.h"

#include <algorithm>
#include <cstring>

#include "games.h"
#include "vor.h"

namespace {

// Turns the numbers of a level's data into display text: object types, edit modes, LineDef types
// and flags, and Sector types. Object, mode and flag names come straight from the code here.
// LineDef and Sector type names are looked up by binary search in the lists of the current game,
// not in the built-in tables; AddBuiltinTypeNames is the step that copies those tables into lists
// its caller passes. The lookups therefore depend on lists that are filled beforehand and stand in
// ascending order of type. A number without a name gives a placeholder text, never null, so
// callers can print the result directly.
struct LineDefTypeName {
    const char *name;     // short, for the information panel
    const char *longname; // for the menus
};

// Indexed by LineDef type, 0 to 107.
const LineDefTypeName LineDefTypes[] = {
    {"-- Normal", "-- Normal"},
    {"DR Door", "DR Open door (closes after 6 seconds)"},
    {"W1 Open door (O)", "W1 Open door (stays open)"},
    {"W1 Close door", "W1 Close door"},
    {"W1 Open door", "W1 Open door (closes after 6 seconds)"},
    {"W1 Raise floor?C", "W1 Raise floor to match Ne. ceiling/highest floor ?"},
    {"W1 Fast crushing", "W1 Start crushing ceiling (Fast)"},
    {"S1 Raise stairs", "S1 Raise stairs (several sectors 0/999)"},
    {"W1 Raise stairs", "W1 Raise stairs (several sectors 0/999)"},
    {"S1 Lower+neigh.T", "S1 Lower floor, raise Ne. floor & match outer texture"},
    {"W1 Lower lift", "W1 Lower lift (rises after 3 seconds)"},
    {"S- End level", "S- End level, go to next level"},
    {"W1 Lights max. N", "W1 Light level goes to maximum Ne. light level"},
    {"W1 Lights on!", "W1 Light level goes to 255"},
    {"S1 Raise floor>N", "S1 Raise floor to 64 above Ne. floor"},
    {"S1 Raise flr32 T", "S1 Raise floor up 32 and match Ne. texture and type"},
    {"W1 Close door 30", "W1 Close door for 30 seconds"},
    {"W? Blink light", "W? Start blinking lights"},
    {"S1 Raise floor N", "S1 Raise floor to match Ne. floor"},
    {"W1 Lower floor N", "W1 Lower floor to match Ne. floor"},
    {"S1 Raise floor T", "S1 Raise floor to match Ne. floor, texture and type"},
    {"S1 Lower floor<C", "S1 Lower floor for 3 seconds, then raise up to Ne. ceiling"},
    {"W1 Raise floor T", "W1 Raise floor to match Ne. floor, texture and type"},
    {"S1 Lower floor<?", "S1 Lower floor to match lowest Ne. floor ?"},
    {"G1 Raise floor C", "G1 Raise floor to match Ne. ceiling"},
    {"W1 Crushing ceil", "W1 Start crushing ceiling (Slow)"},
    {"DR Blue door", "DR Open door (closes after 6 seconds), Blue key"},
    {"DR Yellow door", "DR Open door (closes after 6 seconds), Yellow key"},
    {"DR Green door", "DR Open door (closes after 6 seconds), Green key"},
    {"S1 Open door", "S1 Open door (closes after 6 seconds)"},
    {"W1 Raise floor>?", "W1 Raise floor to 100-128 above Ne. floor ?"},
    {"D1 Door (stay O)", "D1 Open door (stays open)"},
    {"D1 Blue door O", "D1 Open door (stays open), Blue key"},
    {"D1 Green door O", "D1 Open door (stays open), Green key"},
    {"D1 Yellow door O", "D1 Open door (stays open), Yellow key"},
    {"W1 Lights out!", "W1 Light level goes to 0"},
    {"W1 TurboLwrFloor", "W1 Lower floor to 8 above Ne. floor"},
    {"W1 Lower floor T", "W1 Lower floor to match Ne. floor, texture and type"},
    {"W1 Lower floor", "W1 Lower floor to match Ne. floor ?"},
    {"W1 Teleport", "W1 Teleport to another sector"},
    {"W1 Raise ceiling", "W1 Raise ceiling to match Ne. ceiling"},
    {"S1 Lower ceiling", "S1 Lower ceiling to floor"},
    {"SR Close door", "SR Close door"},
    {"SR Lower ceiling", "SR Lower ceiling to floor"},
    {"W1 Lower ceil. >", "W1 Lower ceiling to 8 above floor"},
    {"SR Raise floor N", "SR Lower floor to match Ne. floor"},
    {"G1 Shoot to open", "G1 Open door (stays open), when shot"},
    {"G1 Raise floor T", "G1 Raise floor to match Ne. floor, texture and type ?"},
    {"-- Animated wall", "-- Animated wall (scrolls horizontally)"},
    {"S1 Lower ceil. >", "S1 Lower ceiling to 8 above floor"},
    {"S1 Open door (O)", "S1 Open door (stays open) ?"},
    {"S- Secret level", "S- End level, go to secret level"},
    {"W- End level", "W- End level, go to next level"},
    {"W1 Moving floor", "W1 Start moving floor (up/down every 5 seconds)"},
    {"W1 Stop Moving f", "W1 Stop moving floor"},
    {"S1 Raise floor<C", "S1 Raise floor to 8 below Ne. ceiling"},
    {"W1 Raise floor<C", "W1 Raise floor to 8 below Ne. ceiling"},
    {"W1 Stop crushing", "W1 Stop crushing ceiling"},
    {"W1 Raise floor32", "W1 Raise floor up 32"},
    {"W1 Raise floor>T", "W1 Raise floor up 8 and match Ne. texture and type"},
    {"SR Lower floor N", "SR Lower floor to match Ne. floor ?"},
    {"SR Open door (O)", "SR Open door (stays open)"},
    {"SR Lower lift", "SR Lower lift (rises after 3 seconds)"},
    {"SR Open door", "SR Open door (closes after 6 seconds)"},
    {"SR Raise floor C", "SR Raise floor to match Ne. ceiling"},
    {"SR Raise floor<C", "SR Raise floor to 8 below Ne. ceiling"},
    {"SR Raise flr16 T", "SR Raise floor up 16 and match Ne. texture and type"},
    {"SR Raise flr32 T", "SR Raise floor up 32 and match Ne. texture and type"},
    {"S? Lower floor T", "S? Lower floor to match Ne. floor, texture and type"},
    {"SR Raise floor N", "SR Raise floor to match Ne. floor"},
    {"SR Lwrfl. Turbo", "SR TURBO Lower Floor"},
    {"S1 TurboLwrFloor", "S1 TURBO Lower Floor"},
    {"WR Lower ceil. >", "WR Lower ceiling to 8 above floor"},
    {"WR Crushing ceil", "WR Start crushing ceiling (Slow)"},
    {"WR Stop crushing", "WR Stop crushing ceiling"},
    {"WR Close door", "WR Close door"},
    {"WR Close door 30", "WR Close door for 30 seconds"},
    {"WR Fast crushing", "WR Start crushing ceiling (Fast)"},
    {"WR Lights Dim", "*WR Lights Dim to nearest"},
    {"WR Lights out!", "WR Light level goes to 0"},
    {"WR Lights max. N", "WR Light level goes to maximum Ne. light level"},
    {"WR Lights on!", "WR Light level goes to 255"},
    {"WR Lower floor N", "WR Lower floor to match Ne. floor"},
    {"WR Lower fl.maxN", "WR Lower floor to match Ne. floor ?"},
    {"WR Lower fl.minN", "WR Lower floor to match lowest Ne. floor ?"},
    {"WR LwrFl&RaiseCe", "*WR Lower floor & Raise Ceiling ?"},
    {"WR Open door (O)", "WR Open door (stays open)"},
    {"WR Moving floor", "WR Start moving floor (up/down every 5 seconds)"},
    {"WR Lower lift", "WR Lower lift (rises after 3 seconds)"},
    {"WR Stop moving f", "WR Stop moving floor"},
    {"WR Open door", "WR Open door (closes after 6 seconds)"},
    {"WR Raise floor C", "WR Raise floor to match Ne. ceiling"},
    {"WR Raise floor24", "WR Raise floor up 24"},
    {"WR Raise flr.24T", "WR Raise floor up 24 and match Ne. texture and type"},
    {"WR Raise floor<C", "WR Raise floor to 8 below Ne. ceiling"},
    {"W1 Raise floor T", "W1 Raise floor to match Ne. floor, texture and type ?"},
    {"WR Raise floor72", "WR Raise floor up 72"},
    {"WR Teleport", "WR Teleport to another sector"},
    {"WR TurboLwrFlr", "WR TURBO Lower Floor"},
    {"AnimScrollsRight", "*-- Animated wall Scrolls to the Right"},
    {"WR Open QuickDR>", "*WR Open QUICKdoor"},
    {"S1 Raise floor C", "S1 Raise floor to match Ne. ceiling"},
    {"S? Lower floor", "S? Lower floor to match Ne. floor"},
    {"S1 Open Door (O)", "S1 Open door (stays open) ?"},
    {"W1 Lights down N", "W1 Light Dims to nearest light level"},
    {"W1 OpenSecretEXT", "*W1 Trigger Secret Exit. ?"},
    {"W1 Build Stairs", "*W1 Build Stairs up 16"},
    {"S1 Build Stairs", "*S1 Build Stairs up 16"},
};

// Unlike a LineDefTypes row, whose type is its position, a row here carries its own number,
// because the Sector types have a gap. Rows must stay in ascending order of type:
// AddBuiltinTypeNames copies them as they stand, and FindTypeName searches by halving.
struct SectorTypeName {
    int type;
    const char *name;
    const char *longname;
};

// Types 0 to 16 and 20 to 51; the game has no types 17 to 19.
const SectorTypeName SectorTypes[] = {
    {0, "Normal", "Normal"},
    {1, "Light Flickering", "Light Flickers."},
    {2, "Light Strobe Fast", "Light Strobes Fast"},
    {3, "Light Strobe Slow", "Light Strobes Slow"},
    {4, "EastFlow & -5%", "-5% & Blinks & Flows East Strong"},
    {5, "-5% health", "-5% health/Lavaflow"},
    {6, "CRASH!", "Immediate Crash & Flows East"},
    {7, "-3to5% health", "-3to5% health/Sludge"},
    {8, "Light Glowing", "Glowing"},
    {9, "Secret", "Secret"},
    {10, "Door Cl in 30min", "Raise a door in 5 Mins"},
    {11, "Unknown ???", "Unknown"},
    {12, "Sync Strobe Slow", "Light Strobes Slow in Synch"},
    {13, "Sync Strobe Fast", "Light Strobes Fast on Synch"},
    {14, "Door Raise 5min", "Door Raise in 5 Mins"},
    {15, "ICE", "ICE"},
    {16, "-10to12% health", "-10 to 12% health/Heavy Lava"},
    {20, "East Weak Anim", "Flows East/Weak/Animated"},
    {21, "East Medium Anim", "Flows East/Medium/Animated"},
    {22, "East Strong Anim", "Flows East/Strong/Animated"},
    {23, "East VSTNG Anim", "Flows East/Very Strong/Animated"},
    {24, "East VVSTNG Anim", "Flows East/Very Very Strong/Animated"},
    {25, "North Weak", "Flows North/Weak"},
    {26, "North Medium", "Flows North/Medium"},
    {27, "North Strong", "Flows North/Strong"},
    {28, "North VStrong", "Flows North/Very Strong"},
    {29, "North VVStrong", "Flows North/VeryVery Strong"},
    {30, "South Weak", "Flows South/Weak"},
    {31, "South Medium", "Flows South/Medium"},
    {32, "South Strong", "Flows South/Strong"},
    {33, "South VStrong", "Flows South/Very Strong"},
    {34, "South VVStrong", "Flows South/Very Very Strong"},
    {35, "West Weak", "Flows West/Weak"},
    {36, "West Medium", "Flows West/Medium"},
    {37, "West Strong", "Flows West/Strong"},
    {38, "West VStrong", "Flows West/Very Strong"},
    {39, "West VVStrong", "Flows West/Very Very Strong"},
    {40, "East Weak", "Flows East/Weak"},
    {41, "East Medium", "Flows East/Medium"},
    {42, "East Strong", "Flows East/Strong"},
    {43, "North Weak", "Flows North/Weak"},
    {44, "North Medium", "Flows North/Medium"},
    {45, "North Strong", "Flows North/Strong"},
    {46, "South Weak", "Flows South/Weak"},
    {47, "South Medium", "Flows South/Medium"},
    {48, "South Strong", "Flows South/Strong"},
    {49, "West Weak", "Flows West/Weak"},
    {50, "West Medium", "Flows West/Medium"},
    {51, "West Strong", "Flows West/Strong"},
};

// Taken from the array itself, so a row added at the end is counted without a change here. The 108
// rows stand for types 0 to 107.
const int NumLineDefTypes = (int)(sizeof(LineDefTypes) / sizeof(LineDefTypes[0]));
// A count of rows, not the highest type plus one: the 49 rows (17 for types 0 to 16, 32 for types
// 20 to 51) reach type 51.
const int NumSectorTypes = (int)(sizeof(SectorTypes) / sizeof(SectorTypes[0]));

// Finds the entry for type in a list that must be in ascending order of type; in an unsorted list
// the halving can miss an entry that is there. With duplicates the first one wins. The pointer
// leads into the caller's list, so it must not be kept across a change to that list.
const GameTypeName *FindTypeName(const std::vector<GameTypeName> &list, int type) {
    // Gives the first entry whose type is not below the one asked for, which need not be a match.
    // With the built-in Sector types, asking for 18 stops at the entry for 20.
    auto it = std::lower_bound(list.begin(), list.end(), type, [](const GameTypeName &t, int v) { return t.type < v; });
    // Both tests are needed, in this order: the end position, reached for an empty list or a type
    // above the last, must not be read, and an entry with a higher type means that the type is
    // absent. Null tells the caller to use its placeholder.
    return it != list.end() && it->type == type ? &*it : nullptr;
}

// The nine LineDef flag bits from the highest down.
struct FlagName {
    // A mask with a single bit set, tested against the whole flags value, not a bit number.
    int bit;
    // Exactly two characters in each row. GetLineDefFlagsName relies on this for its buffer size
    // and for where it cuts the string.
    const char *abbrev;
    const char *longname;
};
// The order matters to both flag functions: it sets the left-to-right order of the short string,
// and it decides which flag GetLineDefFlagsLongName reports when several are set.
const FlagName FlagNames[9] = {
    {0x0100, "Ma", "Already on the map at startup"},
    {0x0080, "In", "Invisible on the map"},
    {0x0040, "So", "Blocks sound"},
    {0x0020, "Se", "Secret (shown as normal on the map)"},
    {0x0010, "Lo", "Lower texture is \"unpegged\""},
    {0x0008, "Up", "Upper texture is \"unpegged\""},
    {0x0004, "2S", "Two-sided (may be transparent)"},
    {0x0002, "Mo", "Monsters cannot cross this line"},
    {0x0001, "Im", "Impassible"},
};

} // namespace

// Gives the singular name of one object type. The result is a string literal, so it stays valid
// for the whole run and must not be modified.
const char *GetObjectTypeName(int objtype) {
    switch (objtype) {
    case ObjThing: return "Thing";
    case ObjLineDef: return "LineDef";
    case ObjSideDef: return "SideDef";
    case ObjVertex: return "Vertex";
    case ObjSeg: return "Segment";
    case ObjSSector: return "SSector";
    case ObjNode: return "Node";
    case ObjSector: return "Sector";
    case ObjReject: return "Reject";
    case ObjBlockmap: return "Blockmap";
    }
    // Reached for a number that matches no case; the visible text marks a wrong call instead of
    // handing null to a print function.
    return "< Bug! >";
}

// Gives the plural title of the mode that edits a kind of object. It accepts fewer types than
// GetObjectTypeName: ObjReject and ObjBlockmap have names there but give the bug text here.
const char *GetEditModeName(int objtype) {
    switch (objtype) {
    case ObjThing: return "Things";
    // Shares the next case's result, since LineDefs and SideDefs have one title between them.
    case ObjLineDef:
    case ObjSideDef: return "LineDefs & SideDefs";
    case ObjVertex: return "Vertices";
    case ObjSeg: return "Segments";
    case ObjSSector: return "Seg-Sectors";
    case ObjNode: return "Nodes";
    case ObjSector: return "Sectors";
    }
    return "< Bug! >";
}

// Appends the built-in rows to both lists without clearing or sorting them. Starting from empty
// lists, the result is in the ascending order FindTypeName needs. A second call on the same lists
// would put type 0 after type 107 and break that order.
void AddBuiltinTypeNames(std::vector<GameTypeName> &linedefs, std::vector<GameTypeName> &sectors) {
    // The row's position becomes its type, so a row inserted in the middle of LineDefTypes would
    // renumber every type after it.
    for (int type = 0; type < NumLineDefTypes; type++)
        linedefs.push_back({type, LineDefTypes[type].name, LineDefTypes[type].longname});
    // Here the position is not the type: row 17 holds type 20, so the number is taken from the
    // row.
    for (int i = 0; i < NumSectorTypes; i++)
        sectors.push_back({SectorTypes[i].type, SectorTypes[i].name, SectorTypes[i].longname});
}

// The text belongs to the list entry that was found, so it is good only while that entry exists
// unchanged; copy it to keep it longer.
const char *GetLineDefTypeName(int type) {
    const GameTypeName *t = FindTypeName(CurrentGame().linedefs, type);
    return t ? t->name.c_str() : "?? UNKNOWN";
}

const char *GetLineDefTypeLongName(int type) {
    const GameTypeName *t = FindTypeName(CurrentGame().linedefs, type);
    return t ? t->longname.c_str() : "?? UNKNOWN ?";
}

// Builds one string with a place for each of the nine flags: the abbreviation when the bit is set,
// a single dash when it is clear. For 0x0005 the result is "------2S-Im". Bits above 0x0100 are
// ignored.
const char *GetLineDefFlagsName(int flags) {
    // Shared by all calls: the next call overwrites the earlier result, so two results cannot be
    // used in one print statement without a copy. The longest string, with all nine flags set,
    // takes 18 characters and the terminator, which fits in 20.
    static char temp[20];
    // Needed on every call, because the static buffer still holds the previous string and strncat
    // would append to it.
    temp[0] = '\0';
    for (const FlagName &f : FlagNames)
        strncat(temp, (flags & f.bit) ? f.abbrev : "-", sizeof(temp) - strlen(temp) - 1);
    // The information panel's column holds 14 characters: a longer string ends in a bar at the 14th.
    if (strlen(temp) > 13) {
        // The length is 9 plus the number of set flags, so the cut starts at five flags. It can
        // split an abbreviation: 0x001F gives "----LoUp2SMoIm", 14 characters, which becomes
        // "----LoUp2SMoI|".
        temp[13] = '|';
        temp[14] = '\0';
    }
    return temp;
}

// Describes one flag only. When several bits are set the highest one wins, so 0x0005 gives the
// two-sided text and says nothing of 0x0001.
const char *GetLineDefFlagsLongName(int flags) {
    for (const FlagName &f : FlagNames)
        if (flags & f.bit)
            return f.longname;
    // Reached when none of the nine bits is set, which includes a flags value of 0.
    return "UNKNOWN";
}

// A type absent from the current game's list gives a warning text instead of a name; with the
// built-in rows alone that covers 17 to 19 and anything above 51. The text lives in the list
// entry, as with the LineDef type names.
const char *GetSectorTypeName(int type) {
    const GameTypeName *s = FindTypeName(CurrentGame().sectors, type);
    return s ? s->name.c_str() : "DO NOT USE!";
}

const char *GetSectorTypeLongName(int type) {
    const GameTypeName *s = FindTypeName(CurrentGame().sectors, type);
    return s ? s->longname.c_str() : "DO NOT USE!";
}
