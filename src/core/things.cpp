// The Thing catalogue of the current game, the built-in Heretic Thing table, and the names of angles and
// when flags.
#include "things.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "games.h"
#include "vor.h"

// Answers questions about Thing types from the current game's catalogue and supplies the built-in
// rows that can fill one. The colour, name, radius and sprite getters all go through
// FindGameThing, a binary search, so the catalogue must be in ascending order of type before any
// of them is used. Each getter then chooses its own answer for a type that isn't found. The angle
// and when names don't depend on the catalogue. Some names come back in static buffers, so a
// caller that keeps one must copy it.
Bool Colour2 = 0;

namespace {

struct ThingInfo {
    int type;
    const char *name;
    int colour;  // normal colour set
    // With the row for type 10, GetThingColour answers 3 normally and 1 while Colour2 is set.
    int colour2; // alternate colour set (Colour2)
    int radius;
};

// Sorted by type for the binary search.
const ThingInfo ThingTable[] = {
    {1, "Player 1 Start", 2, 2, 17},
    {2, "Player 2 Start", 2, 2, 17},
    {3, "Player 3 Start", 2, 2, 17},
    {4, "Player 4 Start", 2, 2, 17},
    {5, "Fire Gargoyle", 4, 4, 27},
    {6, "Skull Boss", 12, 12, 50},
    {7, "Serpent Rider", 12, 12, 50},
    {8, "Bag of Holding", 11, 9, 22},
    {9, "Minatour", 12, 12, 50},
    {10, "Wand Crystal", 3, 1, 22},
    {11, "DEATHMATCH Start", 10, 10, 17},
    {12, "Crystal Geode", 3, 1, 22},
    {13, "Pile of Mace Spheres", 3, 1, 22},
    {14, "Teleport Exit", 15, 14, 18},
    {15, "Disciple Wizard", 12, 12, 27},
    {16, "Mace Spheres", 3, 1, 22},
    {17, "Skull on a Rope (Lw/J)", 6, 6, 18},
    {18, "Ethernal Arrows", 3, 1, 22},
    {19, "Ethernal Quiver", 3, 1, 22},
    {20, "Lesser Runes", 3, 1, 22},
    {21, "Greater Runes", 3, 1, 22},
    {22, "Flame Orb", 3, 1, 22},
    {23, "Big Inferno Orb", 3, 1, 22},
    {24, "Skull on a Rope (Rw/J)", 6, 6, 18},
    {25, "Skull on a Rope (Rw/J)", 6, 6, 18},
    {26, "Skull on a Rope (Lw/oJ)", 6, 6, 18},
    {27, "Skull & Snake Torch", 6, 6, 18},
    {28, "Chandelier", 6, 6, 18},
    {29, "Gray Pedistal", 6, 6, 18},
    {30, "Morph Ovum", 11, 9, 22},
    {31, "Enchanted Shield", 11, 9, 22},
    {32, "Mystic Urn", 11, 9, 22},
    {33, "Torch", 11, 9, 22},
    {34, "Timebomb of Ancients", 11, 9, 22},
    {35, "Map Scroll", 11, 9, 22},
    {36, "Chaos Device", 11, 9, 22},
    {37, "Stalagmite", 6, 6, 18},
    {38, "Big Stalagmite", 6, 6, 18},
    {39, "Stalagtite", 6, 6, 18},
    {40, "Big Stalagtite", 6, 6, 18},
    {41, "Water Sounds", 15, 12, 10},
    {42, "Wind Sounds", 15, 12, 10},
    {43, "Respawning Pod Plant", 12, 12, 27},
    {44, "Wooden Barrel", 15, 14, 18},
    {45, "Nitro Gollem", 4, 4, 27},
    {46, "Ghost Nitro Gollem", 4, 4, 27},
    {47, "Pillar", 6, 6, 18},
    {48, "Hanging Slime 1", 6, 6, 18},
    {49, "Hanging Slime 2", 6, 6, 18},
    {50, "Wall Torch", 15, 14, 18},
    {51, "Hanging Body", 15, 14, 18},
    {52, "Purple Teleport Glitter", 15, 14, 18},
    {53, "Dragon Claw", 1, 3, 20},
    {54, "Claw Orb", 3, 1, 22},
    {55, "Energy Orb", 3, 1, 22},
    {56, "Badass Tel.Exit", 15, 14, 18},
    {64, "Undead Warrior", 4, 4, 27},
    {65, "Ghost Undead Warrior", 4, 4, 27},
    {66, "Gargoyle", 4, 4, 27},
    {68, "Golem", 4, 4, 27},
    {69, "Ghost Golem", 4, 4, 27},
    {70, "Weredragon", 12, 12, 27},
    {73, "Green Key", 9, 13, 20},
    {74, "Red Teleporter Glitter", 15, 14, 18},
    {75, "Shadowsphere", 11, 9, 22},
    {76, "Demon Holding Brazier", 6, 6, 18},
    {79, "Blue Key", 9, 13, 20},
    {80, "Yellow Key", 9, 13, 20},
    {81, "Vial", 11, 9, 22},
    {82, "Quartz Flask", 11, 9, 22},
    {83, "Wings of Wrath", 11, 9, 22},
    {84, "Ring of Invincibility", 11, 9, 22},
    {85, "Shield", 11, 9, 22},
    {86, "Tome of Power", 11, 9, 22},
    {87, "Spewing Volcano", 15, 14, 18},
    {90, "Sabreclaw", 12, 12, 27},
    {92, "Ophidian", 12, 12, 27},
    {94, "Serpent w/Blue Ball", 6, 6, 18},
    {95, "Serpent w/Green Ball", 6, 6, 18},
    {96, "Serpent w/Yellow Ball", 6, 6, 18},
    {1200, "BCKGRND Horror Sounds", 15, 12, 10},
    {1201, "BCKGRND Crackling Footsteps", 15, 12, 10},
    {1202, "BCKGRND Water Drops", 15, 12, 10},
    {1203, "BCKGRND Walking Footsteps", 15, 12, 10},
    {1204, "BCKGRND Heartbeat", 15, 12, 10},
    {1205, "BCKGRND Bell toll", 15, 12, 10},
    {1206, "BCKGRND Grunts", 15, 12, 10},
    {1207, "BCKGRND Horror Sounds2", 15, 12, 10},
    {1208, "BCKGRND Laughing", 15, 12, 10},
    {1209, "BCKGRND Running Footsteps", 15, 12, 10},
    {2001, "Crossbow", 1, 3, 20},
    {2002, "Fire Mace", 1, 11, 20},
    {2003, "Pheonix Rod", 1, 11, 20},
    {2004, "Hell Staff", 1, 11, 20},
    {2005, "Gauntlets", 1, 3, 20},
    {2035, "Explosive Pod Plant", 12, 12, 27},
};

} // namespace

// Appends without clearing or sorting. If the vector already holds entries, the caller must see to
// it that the whole list ends up in type order.
void AddBuiltinThings(std::vector<GameThing> &things) {
    // The sprite is left empty, which GetThingSprite reports as null.
    for (const ThingInfo &t : ThingTable)
        things.push_back({t.type, t.name, t.colour, t.colour2, t.radius, ""});
}

// The result points into the catalogue's vector, so it must not be kept across a change to that
// vector.
const GameThing *FindGameThing(int type) {
    const std::vector<GameThing> &things = CurrentGame().things;
    auto it =
        std::lower_bound(things.begin(), things.end(), type, [](const GameThing &t, int v) { return t.type < v; });
    // lower_bound stops at the first type not below the one asked for, so a match has to be
    // checked: with only the built-in rows, 57 lands on 64 and gives null. Among duplicates the
    // first entry wins.
    return it != things.end() && it->type == type ? &*it : nullptr;
}

int GetThingColour(int type) {
    const GameThing *t = FindGameThing(type);
    // An unknown type gets the same colour in both sets.
    if (!t)
        return 14;
    return Colour2 ? t->colour2 : t->colour;
}

const char *GetThingName(int type) {
    static char temp[20];
    const GameThing *t = FindGameThing(type);
    // A known name points into the catalogue record and lasts only as long as that string does; it
    // doesn't touch the shared buffer.
    if (t)
        return t->name.c_str();
    // Type 57 gives "<UNKNOWN 0057>". The buffer has room for nine digits; a longer number is cut
    // at the end, losing the closing bracket.
    snprintf(temp, sizeof(temp), "<UNKNOWN %04d>", type);
    return temp;
}

int GetThingRadius(int type) {
    const GameThing *t = FindGameThing(type);
    // The fallback is larger than any radius in the built-in table, where the highest is 50.
    return t ? t->radius : 111;
}

// Unlike the name lookup, this one can answer null, both for an unknown type and for a record
// without a sprite, so callers must test the result.
const char *GetThingSprite(int type) {
    const GameThing *t = FindGameThing(type);
    return t && !t->sprite.empty() ? t->sprite.c_str() : nullptr;
}

const char *GetAngleName(int angle) {
    // Only exact values match, with no wrapping or rounding: 360, -45 and 44 are all illegal.
    switch (angle) {
    case 0: return "East";
    case 45: return "NorthEast";
    case 90: return "North";
    case 135: return "NorthWest";
    case 180: return "West";
    case 225: return "SouthWest";
    case 270: return "South";
    case 315: return "SouthEast";
    }
    return "<ILLEGAL ANGLE>";
}

const char *GetWhenName(int when) {
    static char temp[40];
    // The position in this list is the bit number, so the order must not change: 9 has bits 0 and
    // 3 set and gives "D12 Deaf ".
    static const char *const names[5] = {"D12 ", "D3 ", "D45 ", "Deaf ", "Multi "};
    // The buffer still holds the previous answer and strncat appends, so it is emptied first; a
    // value of 0 then gives an empty string.
    temp[0] = '\0';
    // Bits above the fifth are ignored. All five names together take 22 characters, well within
    // the buffer.
    for (int bit = 0; bit < 5; bit++)
        if (when & (1 << bit))
            strncat(temp, names[bit], sizeof(temp) - strlen(temp) - 1);
    return temp;
}
