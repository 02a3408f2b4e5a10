// The level being edited: the level globals, loading a level and the texture name lists.
#include "levels.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx.h"
#include "main.h"
#include "memory.h"
#include "menus.h"
#include "swapmem.h"
#include "wads.h"

int NumThings = 0, NumLineDefs = 0, NumSideDefs = 0, NumVertexes = 0, NumSectors = 0;
TPtr Things = nullptr;
LDPtr LineDefs = nullptr;
SDPtr SideDefs = nullptr;
VPtr Vertexes = nullptr;
SPtr Sectors = nullptr;
int MapMinX = 32767, MapMinY = 32767, MapMaxX = -32767, MapMaxY = -32767;
Bool MadeChanges = FALSE, MadeMapChanges = FALSE;
MDirPtr Level = nullptr;
int NumWTexture = 0, NumFTexture = 0;
char **WTexture = nullptr, **FTexture = nullptr;
Bool LevelRenumbered = FALSE;

namespace {

// The Vertex use table of the load in progress, held here so a fatal error in tests does not leak it.
int16_t *VertexUse = nullptr;

void ReleaseVertexUse() {
    FreeMemory(VertexUse);
    VertexUse = nullptr;
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void LoadError(const char *fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    ReleaseVertexUse();
    ProgError("%s", msg);
}

int16_t Get16(const uint8_t *p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }

int32_t Get32(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

// Copies an 8-byte name field into a terminated string; the field need not be terminated and anything after
// its first zero byte is ignored.
void CopyName(char out[9], const uint8_t *field) {
    int n = 0;
    while (n < 8 && field[n])
        n++;
    memcpy(out, field, n);
    out[n] = '\0';
}

void CopyField8(char field[8], const uint8_t *p) { memcpy(field, p, 8); }

const char *FileOf(MDirPtr lump) { return lump->wadfile->filename; }

// The level's own lump of that name: the first after the marker, but never one of a later level, which a
// level short of a lump would otherwise borrow (and whose numbers would not fit this level's records).
MDirPtr LevelLump(const char *name) {
    for (MDirPtr m = Level->next; m && !IsLevelMarker(m->dir.name); m = m->next)
        if (strncmp(m->dir.name, name, 8) == 0)
            return m;
    return nullptr;
}

// Whole records in a lump; a missing lump counts as empty, a partial last record is ignored.
int RecordCount(MDirPtr lump, int recsize, const char *levelname) {
    if (!lump || lump->dir.size <= 0)
        return 0;
    int32_t count = lump->dir.size / recsize;
    if (count > 32767)
        LoadError("level %s in \"%s\" has %d %.8s records, more than the 32767 the editor can hold", levelname,
                  FileOf(lump), (int)count, lump->dir.name);
    return (int)count;
}

// Reads count records of recsize bytes from the start of the lump and hands each one, with its number, to
// decode. Reads go in pieces well below BasicWadRead's 64 KB limit; nothing is allocated meanwhile, so the
// arrays that decode writes stay where they are.
template <class Decode> void ReadRecords(MDirPtr lump, int count, int recsize, Decode decode) {
    uint8_t buffer[32760]; // a multiple of all five record sizes
    int perread = (int)sizeof buffer / recsize;
    BasicWadSeek(lump->wadfile, lump->dir.start);
    for (int first = 0; first < count;) {
        int n = count - first < perread ? count - first : perread;
        BasicWadRead(lump->wadfile, buffer, n * recsize);
        for (int i = 0; i < n; i++)
            decode(first + i, buffer + i * recsize);
        first += n;
    }
}

} // namespace

void ReadLevelData(int episode, int mission) {
    ObjectsNeeded(0);
    char name[16];
    snprintf(name, sizeof name, "E%dM%d", episode, mission);
    if (GfxMode)
        DisplayMessage(-1, -1, "Reading data for level %s...", name);
    Level = FindMasterDir(MasterDir, name);
    if (!Level)
        ProgError("level data not found");
    LevelRenumbered = FALSE;

    MDirPtr thingsLump = LevelLump("THINGS");
    MDirPtr linedefsLump = LevelLump("LINEDEFS");
    MDirPtr sidedefsLump = LevelLump("SIDEDEFS");
    MDirPtr vertexesLump = LevelLump("VERTEXES");
    MDirPtr sectorsLump = LevelLump("SECTORS");
    // Every count is known before any record is read, so each reference is checked as it is read.
    int things = RecordCount(thingsLump, sizeof(Thing), name);
    int linedefs = RecordCount(linedefsLump, sizeof(LineDef), name);
    int sidedefs = RecordCount(sidedefsLump, sizeof(SideDef), name);
    int sectors = RecordCount(sectorsLump, sizeof(Sector), name);
    // Vertices added for Segs may take the old count past 32767; only the used ones are kept.
    int32_t oldVertexes = vertexesLump && vertexesLump->dir.size > 0 ? vertexesLump->dir.size / 4 : 0;

    ReleaseVertexUse();
    if (oldVertexes > 0) {
        VertexUse = (int16_t *)GetMemory((uint32_t)oldVertexes * 2);
        memset(VertexUse, 0, (size_t)oldVertexes * 2);
    }

    NumThings = things;
    if (NumThings > 0) {
        Things = (TPtr)GetFarMemory((uint32_t)NumThings * sizeof(Thing));
        ReadRecords(thingsLump, NumThings, sizeof(Thing), [](int i, const uint8_t *p) {
            Thing &t = Things[i];
            t.xpos = Get16(p);
            t.ypos = Get16(p + 2);
            t.angle = Get16(p + 4);
            t.type = Get16(p + 6);
            t.when = Get16(p + 8);
        });
    }

    NumLineDefs = linedefs;
    if (NumLineDefs > 0) {
        LineDefs = (LDPtr)GetFarMemory((uint32_t)NumLineDefs * sizeof(LineDef));
        ReadRecords(linedefsLump, NumLineDefs, sizeof(LineDef), [&](int i, const uint8_t *p) {
            LineDef &ld = LineDefs[i];
            ld.start = Get16(p);
            ld.end = Get16(p + 2);
            ld.flags = Get16(p + 4);
            ld.type = Get16(p + 6);
            ld.tag = Get16(p + 8);
            ld.sidedef1 = Get16(p + 10);
            ld.sidedef2 = Get16(p + 12);
            for (int v : {ld.start, ld.end})
                if (v < 0 || v >= oldVertexes)
                    LoadError("LineDef #%d of level %s in \"%s\" names Vertex #%d, which does not exist", i, name,
                              FileOf(linedefsLump), v);
            // -1 is a side with no SideDef, allowed on either side.
            for (int sd : {ld.sidedef1, ld.sidedef2})
                if (sd < -1 || sd >= sidedefs)
                    LoadError("LineDef #%d of level %s in \"%s\" names SideDef #%d, which does not exist", i,
                              name, FileOf(linedefsLump), sd);
            VertexUse[ld.start] = 1;
            VertexUse[ld.end] = 1;
        });
    }

    NumSideDefs = sidedefs;
    if (NumSideDefs > 0) {
        SideDefs = (SDPtr)GetFarMemory((uint32_t)NumSideDefs * sizeof(SideDef));
        ReadRecords(sidedefsLump, NumSideDefs, sizeof(SideDef), [&](int i, const uint8_t *p) {
            SideDef &sd = SideDefs[i];
            sd.xoff = Get16(p);
            sd.yoff = Get16(p + 2);
            CopyField8(sd.tex1, p + 4);
            CopyField8(sd.tex2, p + 12);
            CopyField8(sd.tex3, p + 20);
            sd.sector = Get16(p + 28);
            // -1 is the editor's own mark for a side without a Sector; a level saved with one must load.
            if (sd.sector < -1 || sd.sector >= sectors)
                LoadError("SideDef #%d of level %s in \"%s\" names Sector #%d, which does not exist", i, name,
                          FileOf(sidedefsLump), sd.sector);
        });
    }

    NumVertexes = 0;
    for (int32_t v = 0; v < oldVertexes; v++)
        if (VertexUse[v])
            NumVertexes++;
    if (NumVertexes > 0) {
        Vertexes = (VPtr)GetFarMemory((uint32_t)NumVertexes * sizeof(Vertex));
        MapMaxX = MapMaxY = -32767;
        MapMinX = MapMinY = 32767;
        int stored = 0;
        ReadRecords(vertexesLump, oldVertexes, sizeof(Vertex), [&](int i, const uint8_t *p) {
            if (!VertexUse[i])
                return;
            Vertex &v = Vertexes[stored++];
            v.x = Get16(p);
            v.y = Get16(p + 2);
            MapMinX = v.x < MapMinX ? v.x : MapMinX;
            MapMaxX = v.x > MapMaxX ? v.x : MapMaxX;
            MapMinY = v.y < MapMinY ? v.y : MapMinY;
            MapMaxY = v.y > MapMaxY ? v.y : MapMaxY;
        });
        if (stored != NumVertexes)
            LoadError("inconsistency in the Vertexes data\n");
    }

    if (oldVertexes > 0) {
        int16_t next = 0;
        Bool gap = FALSE;
        for (int32_t v = 0; v < oldVertexes; v++) {
            if (VertexUse[v]) {
                if (gap)
                    LevelRenumbered = TRUE;
                VertexUse[v] = next++;
            } else {
                gap = TRUE;
            }
        }
        ObjectsNeeded(ObjLineDef, 0);
        for (int i = 0; i < NumLineDefs; i++) {
            LineDefs[i].start = VertexUse[LineDefs[i].start];
            LineDefs[i].end = VertexUse[LineDefs[i].end];
        }
        ObjectsNeeded(0);
        ReleaseVertexUse();
    }

    NumSectors = sectors;
    if (NumSectors > 0) {
        Sectors = (SPtr)GetFarMemory((uint32_t)NumSectors * sizeof(Sector));
        ReadRecords(sectorsLump, NumSectors, sizeof(Sector), [](int i, const uint8_t *p) {
            Sector &s = Sectors[i];
            s.floorh = Get16(p);
            s.ceilh = Get16(p + 2);
            CopyField8(s.floort, p + 4);
            CopyField8(s.ceilt, p + 12);
            s.light = Get16(p + 20);
            s.special = Get16(p + 22);
            s.tag = Get16(p + 24);
        });
    }
}

void ForgetLevelData() {
    // Each array is declared needed first, so one that is out on disk comes back and its file goes away.
    ObjectsNeeded(ObjThing, 0);
    NumThings = 0;
    FreeFarMemory(Things);
    Things = nullptr;
    ObjectsNeeded(ObjVertex, 0);
    NumVertexes = 0;
    FreeFarMemory(Vertexes);
    Vertexes = nullptr;
    ObjectsNeeded(ObjLineDef, 0);
    NumLineDefs = 0;
    FreeFarMemory(LineDefs);
    LineDefs = nullptr;
    ObjectsNeeded(ObjSideDef, 0);
    NumSideDefs = 0;
    FreeFarMemory(SideDefs);
    SideDefs = nullptr;
    ObjectsNeeded(ObjSector, 0);
    NumSectors = 0;
    FreeFarMemory(Sectors);
    Sectors = nullptr;
    ObjectsNeeded(0);
}

namespace {

void ForgetNames(char ***list, int *count) {
    if (*list) {
        for (int i = 0; i < *count; i++)
            FreeMemory((*list)[i]);
        FreeFarMemory(*list);
    }
    *list = nullptr;
    *count = 0;
}

} // namespace

void ForgetWTextureNames() { ForgetNames(&WTexture, &NumWTexture); }

void ForgetFTextureNames() { ForgetNames(&FTexture, &NumFTexture); }

namespace {

// Appends the names of one texture definition lump to WTexture. Its count and every offset are checked
// against the lump's size before they are used.
void AppendWallNames(const char *lumpname) {
    MDirPtr lump = FindMasterDir(MasterDir, lumpname);
    if (!lump || lump->dir.size == 0)
        return;
    const char *file = FileOf(lump);
    int32_t size = lump->dir.size;
    uint8_t b4[4];
    if (size < 4)
        ProgError("%s in \"%s\" is too short to hold its texture count (%d bytes)", lumpname, file, (int)size);
    BasicWadSeek(lump->wadfile, lump->dir.start);
    BasicWadRead(lump->wadfile, b4, 4);
    int32_t count = Get32(b4);
    if (count < 0 || count > (size - 4) / 4)
        ProgError("%s in \"%s\" claims %d textures, more than its %d bytes can hold", lumpname, file, (int)count,
                  (int)size);
    if (count == 0)
        return;
    int32_t *offsets = (int32_t *)GetFarMemory((uint32_t)count * 4);
    uint8_t buffer[32768];
    for (int32_t first = 0; first < count;) {
        int32_t n = count - first < 8192 ? count - first : 8192;
        BasicWadRead(lump->wadfile, buffer, n * 4);
        for (int32_t i = 0; i < n; i++)
            offsets[first + i] = Get32(buffer + 4 * i);
        first += n;
    }
    for (int32_t i = 0; i < count; i++) {
        if (offsets[i] < 0 || offsets[i] > size - 8) {
            int32_t bad = offsets[i];
            FreeFarMemory(offsets);
            ProgError("texture #%d of %s in \"%s\" lies outside the entry (offset %d of %d bytes)", (int)i,
                      lumpname, file, (int)bad, (int)size);
        }
    }
    WTexture = (char **)ResizeFarMemory(WTexture, (uint32_t)(NumWTexture + count) * sizeof(char *));
    for (int32_t i = 0; i < count; i++) {
        uint8_t field[8];
        BasicWadSeek(lump->wadfile, lump->dir.start + offsets[i]);
        BasicWadRead(lump->wadfile, field, 8);
        char *name = (char *)GetMemory(9);
        CopyName(name, field);
        WTexture[NumWTexture++] = name;
    }
    FreeFarMemory(offsets);
}

// Appends the names of every master entry between the two markers (to the end of the directory when the
// end marker is missing).
void AppendFloorNames(const char *startname, const char *endname) {
    MDirPtr start = FindMasterDir(MasterDir, startname);
    if (!start)
        return;
    int count = 0;
    for (MDirPtr m = start->next; m && strncmp(m->dir.name, endname, 8) != 0; m = m->next)
        count++;
    if (count == 0)
        return;
    FTexture = (char **)ResizeFarMemory(FTexture, (uint32_t)(NumFTexture + count) * sizeof(char *));
    MDirPtr m = start->next;
    for (int i = 0; i < count; i++, m = m->next) {
        char *name = (char *)GetMemory(9);
        CopyName(name, (const uint8_t *)m->dir.name);
        FTexture[NumFTexture++] = name;
    }
}

} // namespace

void ReadWTextureNames() {
    printf("Reading wall texture names\n");
    ForgetWTextureNames();
    WTexture = (char **)GetFarMemory(sizeof(char *));
    WTexture[0] = (char *)GetMemory(9);
    snprintf(WTexture[0], 9, "-");
    NumWTexture = 1;
    AppendWallNames("TEXTURE1");
    AppendWallNames("TEXTURE2");
    qsort(WTexture, NumWTexture, sizeof(char *), SortTextures);
}

void ReadFTextureNames() {
    printf("Reading floor/ceiling texture names\n");
    ForgetFTextureNames();
    AppendFloorNames("F1_START", "F1_END");
    AppendFloorNames("F2_START", "F2_END");
    if (NumFTexture > 0)
        qsort(FTexture, NumFTexture, sizeof(char *), SortTextures);
}

int SortTextures(const void *a, const void *b) {
    return strcmp(*(char *const *)a, *(char *const *)b);
}

void ResetLevels() {
    ResetSwap();
    for (void *p : {(void *)Things, (void *)LineDefs, (void *)SideDefs, (void *)Vertexes, (void *)Sectors})
        FreeFarMemory(p);
    Things = nullptr;
    LineDefs = nullptr;
    SideDefs = nullptr;
    Vertexes = nullptr;
    Sectors = nullptr;
    NumThings = NumLineDefs = NumSideDefs = NumVertexes = NumSectors = 0;
    ForgetWTextureNames();
    ForgetFTextureNames();
    MapMinX = MapMinY = 32767;
    MapMaxX = MapMaxY = -32767;
    MadeChanges = MadeMapChanges = FALSE;
    Level = nullptr;
    LevelRenumbered = FALSE;
}

// ---- Level saving ---------------------------------------------------------------------------------
