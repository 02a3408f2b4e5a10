// Type names: object types, edit modes, LineDef types and flags, Sector types. Pure lookups; an unknown
// value gets a fixed placeholder.
#pragma once

#include <vector>

struct GameTypeName;

// Appends the built-in Heretic LineDef and Sector type names, sorted by type.
void AddBuiltinTypeNames(std::vector<GameTypeName> &linedefs, std::vector<GameTypeName> &sectors);

// The singular name of an object type ("Thing", "LineDef", ...), or "< Bug! >".
const char *GetObjectTypeName(int objtype);
// The plural name of an edit mode ("Things", "LineDefs & SideDefs", ...), or "< Bug! >".
const char *GetEditModeName(int objtype);
// The short (at most 16 characters) and long (at most 58) names of a LineDef type of the current game.
const char *GetLineDefTypeName(int type);
const char *GetLineDefTypeLongName(int type);
// The compact flag string, highest bit first, at most 14 characters; valid until the next call.
const char *GetLineDefFlagsName(int flags);
// The long name of the highest of the nine known flag bits set in flags, or "UNKNOWN".
const char *GetLineDefFlagsLongName(int flags);
// The short (at most 17 characters) and long (at most 36) names of a Sector type of the current game.
const char *GetSectorTypeName(int type);
const char *GetSectorTypeLongName(int type);
