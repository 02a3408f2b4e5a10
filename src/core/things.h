// The Thing catalogue: for every Thing type of the current game a name, a map colour in two colour sets and
// a radius; the angle names and the names of the when flags. Lookups never fail: unknown values get an
// answer too.
#pragma once

#include <vector>

#include "vor.h"

struct GameThing;

// Setting: the alternate colour set for Things.
extern Bool Colour2;

// Appends the built-in Heretic Thing table, sorted by type.
void AddBuiltinThings(std::vector<GameThing> &things);
// The current game's record of the Thing type, or null.
const GameThing *FindGameThing(int type);
// The sprite name (prefix) that shows the Thing type, or null when the game names none.
const char *GetThingSprite(int type);

// The colour (0..15) of the Thing type, from the set chosen by Colour2 at the time of the call.
int GetThingColour(int type);
// The name of the Thing type; for an unknown type "<UNKNOWN %04d>" in a buffer that the next unknown
// name overwrites.
const char *GetThingName(int type);
// The radius in map units of the Thing type (111 for an unknown type).
int GetThingRadius(int type);
// The name of one of the eight compass angles in degrees, else "<ILLEGAL ANGLE>".
const char *GetAngleName(int angle);
// The short names of the set when flags, each followed by a blank, in a buffer overwritten by the next
// call.
const char *GetWhenName(int when);
