// Shared definitions: the truth type, object type codes, the level records and the level globals.
// The records have exactly the fields, order and widths of the on-disk lump records.
#pragma once

#include <cstdint>
#include <cstdio>

typedef int Bool;
#ifndef TRUE
#define TRUE  1
#define FALSE 0
#endif

// Object type codes; also the editor's edit mode.
enum : int {
    ObjThing = 1,
    ObjLineDef = 2,
    ObjSideDef = 3,
    ObjVertex = 4,
    ObjSeg = 5,
    ObjSSector = 6,
    ObjNode = 7,
    ObjSector = 8,
    ObjReject = 9,
    ObjBlockmap = 10,
};

#pragma pack(push, 1)
struct Thing {
    int16_t xpos, ypos; // position in map units
    int16_t angle;      // facing, in degrees
    int16_t type;       // Thing type number
    int16_t when;       // skill and option flag bits
};

struct LineDef {
    int16_t start, end; // Vertex numbers
    int16_t flags;
    int16_t type;
    int16_t tag;
    int16_t sidedef1; // right side, or -1
    int16_t sidedef2; // left side, or -1
};

struct SideDef {
    int16_t xoff, yoff;
    char tex1[8]; // upper texture
    char tex2[8]; // lower texture
    char tex3[8]; // normal texture
    int16_t sector;
};

struct Vertex {
    int16_t x, y;
};

struct Sector {
    int16_t floorh, ceilh;
    char floort[8];
    char ceilt[8];
    int16_t light;
    int16_t special;
    int16_t tag;
};
#pragma pack(pop)

static_assert(sizeof(Thing) == 10 && sizeof(LineDef) == 14 && sizeof(SideDef) == 30 && sizeof(Vertex) == 4 &&
                  sizeof(Sector) == 26,
              "level records must match the lump layout");

typedef Thing *TPtr;
typedef LineDef *LDPtr;
typedef SideDef *SDPtr;
typedef Vertex *VPtr;
typedef Sector *SPtr;

struct MasterDirectory;
typedef MasterDirectory *MDirPtr;

// Level globals, owned by the levels module.
extern int NumThings, NumLineDefs, NumSideDefs, NumVertexes, NumSectors;
extern TPtr Things;
extern LDPtr LineDefs;
extern SDPtr SideDefs;
extern VPtr Vertexes;
extern SPtr Sectors;
extern int MapMinX, MapMinY, MapMaxX, MapMaxY;
extern Bool MadeChanges, MadeMapChanges;
extern MDirPtr Level;
extern int NumWTexture, NumFTexture;
extern char **WTexture, **FTexture;
