// The level being edited: the level globals, loading a level and the texture name lists.
#include "levels.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bytes.h"
#include "fatal.h"
#include "games.h"
#include "geometry.h"
#include "host.h"
#include "memory.h"
#include "platform/printable.h"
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
int BuildVertexBase = -1;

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
    snprintf(name, sizeof name, "%s", GameLevelName(episode, mission).c_str());
    if (ScreenIsUp())
        DisplayMessage(-1, -1, "Reading data for level %s...", name);
    Level = FindMasterDir(MasterDir, name);
    if (!Level)
        ProgError("level data not found");
    LevelRenumbered = FALSE;
    // A level just read has no changes: flags left from a level given up must not make this one's
    // half-read arrays look like unsaved work if the read fails.
    MadeChanges = MadeMapChanges = FALSE;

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
            t.xpos = GetS16(p);
            t.ypos = GetS16(p + 2);
            t.angle = GetS16(p + 4);
            t.type = GetS16(p + 6);
            t.when = GetS16(p + 8);
        });
    }

    NumLineDefs = linedefs;
    if (NumLineDefs > 0) {
        LineDefs = (LDPtr)GetFarMemory((uint32_t)NumLineDefs * sizeof(LineDef));
        ReadRecords(linedefsLump, NumLineDefs, sizeof(LineDef), [&](int i, const uint8_t *p) {
            LineDef &ld = LineDefs[i];
            ld.start = GetS16(p);
            ld.end = GetS16(p + 2);
            ld.flags = GetS16(p + 4);
            ld.type = GetS16(p + 6);
            ld.tag = GetS16(p + 8);
            ld.sidedef1 = GetS16(p + 10);
            ld.sidedef2 = GetS16(p + 12);
            for (int v : {ld.start, ld.end})
                if (v < 0 || v >= oldVertexes)
                    LoadError("LineDef #%d of level %s in \"%s\" names Vertex #%d, which does not exist", i, name,
                              FileOf(linedefsLump), v);
            // -1 is a side with no SideDef, allowed on either side.
            for (int sd : {ld.sidedef1, ld.sidedef2})
                if (sd < -1 || sd >= sidedefs)
                    LoadError("LineDef #%d of level %s in \"%s\" names SideDef #%d, which does not exist", i, name,
                              FileOf(linedefsLump), sd);
            VertexUse[ld.start] = 1;
            VertexUse[ld.end] = 1;
        });
    }

    NumSideDefs = sidedefs;
    if (NumSideDefs > 0) {
        SideDefs = (SDPtr)GetFarMemory((uint32_t)NumSideDefs * sizeof(SideDef));
        ReadRecords(sidedefsLump, NumSideDefs, sizeof(SideDef), [&](int i, const uint8_t *p) {
            SideDef &sd = SideDefs[i];
            sd.xoff = GetS16(p);
            sd.yoff = GetS16(p + 2);
            CopyField8(sd.tex1, p + 4);
            CopyField8(sd.tex2, p + 12);
            CopyField8(sd.tex3, p + 20);
            sd.sector = GetS16(p + 28);
            // -1 is the editor's own mark for a side without a Sector; a level saved with one must load.
            if (sd.sector < -1 || sd.sector >= sectors)
                LoadError("SideDef #%d of level %s in \"%s\" names Sector #%d, which does not exist", i, name,
                          FileOf(sidedefsLump), sd.sector);
        });
    }

    int32_t used = 0;
    for (int32_t v = 0; v < oldVertexes; v++)
        if (VertexUse[v])
            used++;
    // The LineDefs can name one Vertex more than the editor holds (0 to 32767), but a level at that count
    // could not take one new Vertex, split or node build, and its count would not fit the 16-bit counts.
    if (used > 32767)
        LoadError("level %s in \"%s\" uses %d Vertices, more than the 32767 the editor can hold", name,
                  FileOf(vertexesLump), (int)used);
    NumVertexes = used;
    if (NumVertexes > 0) {
        Vertexes = (VPtr)GetFarMemory((uint32_t)NumVertexes * sizeof(Vertex));
        MapMaxX = MapMaxY = -32767;
        MapMinX = MapMinY = 32767;
        int stored = 0;
        ReadRecords(vertexesLump, oldVertexes, sizeof(Vertex), [&](int i, const uint8_t *p) {
            if (!VertexUse[i])
                return;
            Vertex &v = Vertexes[stored++];
            v.x = GetS16(p);
            v.y = GetS16(p + 2);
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

    // Node data without Segs or SSectors is none at all (a recovery file leaves it out when it would not fit).
    MDirPtr segsLump = LevelLump("SEGS"), ssectorsLump = LevelLump("SSECTORS");
    if (NumLineDefs > 0 && (!segsLump || segsLump->dir.size <= 0 || !ssectorsLump || ssectorsLump->dir.size <= 0))
        LevelRenumbered = TRUE;

    NumSectors = sectors;
    if (NumSectors > 0) {
        Sectors = (SPtr)GetFarMemory((uint32_t)NumSectors * sizeof(Sector));
        ReadRecords(sectorsLump, NumSectors, sizeof(Sector), [](int i, const uint8_t *p) {
            Sector &s = Sectors[i];
            s.floorh = GetS16(p);
            s.ceilh = GetS16(p + 2);
            CopyField8(s.floort, p + 4);
            CopyField8(s.ceilt, p + 12);
            s.light = GetS16(p + 20);
            s.special = GetS16(p + 22);
            s.tag = GetS16(p + 24);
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
            ProgError("texture #%d of %s in \"%s\" lies outside the entry (offset %d of %d bytes)", (int)i, lumpname,
                      file, (int)bad, (int)size);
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
    // Heretic's IWAD keeps its flats between F_START and F_END alone, without the inner markers.
    if (!FindMasterDir(MasterDir, "F1_START") && !FindMasterDir(MasterDir, "F2_START"))
        AppendFloorNames("F_START", "F_END");
    if (NumFTexture > 0)
        qsort(FTexture, NumFTexture, sizeof(char *), SortTextures);
}

int SortTextures(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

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
    BuildVertexBase = -1;
}

// ---- Level saving ---------------------------------------------------------------------------------

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nodes.h"
#include "nodes_precise.h"
#include "platform/files.h"
#if __has_include("objects.h")
#include "objects.h"
#else
Bool IsLineDefInside(int ldnum, int x0, int y0, int x1, int y1);
#endif

namespace {

const char *const LumpNames[10] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                   "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};
enum { LThings, LLineDefs, LSideDefs, LVertexes, LSegs, LSSectors, LNodes, LSectors, LReject, LBlockmap };

// The open WAD records keep the caller's file name pointer, so every saved file's name lives on here.
std::vector<std::unique_ptr<char[]>> SavedNames;

const char *KeepName(const char *name) {
    for (auto &n : SavedNames)
        if (strcmp(n.get(), name) == 0)
            return n.get();
    size_t len = strlen(name);
    SavedNames.emplace_back(new char[len + 1]);
    memcpy(SavedNames.back().get(), name, len + 1);
    return SavedNames.back().get();
}

// A notice in graphics mode, a bracketed line on standard output otherwise.
void TellUser(const char *line1, const char *line2) {
    if (ScreenIsUp()) {
        Beep();
        Notify(-1, -1, line1, line2);
    } else {
        printf("[%s%s%s]\n", Printable(line1).c_str(), line2 ? " " : "", Printable(line2).c_str());
    }
}

// A notice built from a printf format, with a second line.
__attribute__((format(printf, 2, 3))) void TellUserf(const char *line2, const char *fmt, ...) {
    char line[700];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    TellUser(line, line2);
}

const char *const NotSaved = "The save was cancelled; the changes are kept.";

// The index among the ten level lumps of an 8-byte entry name, or -1.
int LumpIndex(const char name[8]) {
    for (int i = 0; i < 10; i++)
        if (strncmp(name, LumpNames[i], 8) == 0)
            return i;
    return -1;
}

// One entry of the file being written: bytes made in memory, or size bytes at start of an open stream.
struct OutEntry {
    char name[8] = {0};
    std::vector<uint8_t> data;
    FILE *from = nullptr;
    const char *fromname = nullptr; // that stream's file, for messages
    int32_t start = 0, size = 0;
    int32_t Size() const { return from ? size : (int32_t)data.size(); }
};

void SetName(char out[8], const char *name) {
    memset(out, 0, 8);
    for (int i = 0; i < 8 && name[i]; i++)
        out[i] = name[i];
}

// The level's own lump of that name as a copy of its source, or an empty lump when the level lacks it.
OutEntry CopiedLump(int lump) {
    OutEntry e;
    SetName(e.name, LumpNames[lump]);
    MDirPtr src = Level ? LevelLump(LumpNames[lump]) : nullptr;
    if (src && src->dir.size > 0) {
        e.from = src->wadfile->fileinfo;
        e.fromname = src->wadfile->filename;
        e.start = src->dir.start;
        e.size = src->dir.size;
    }
    return e;
}

OutEntry MadeLump(int lump, std::vector<uint8_t> data) {
    OutEntry e;
    SetName(e.name, LumpNames[lump]);
    e.data = std::move(data);
    return e;
}

// Whether two names denote the same file: equal ignoring case, or the same file on disk.
Bool SameFileName(const char *a, const char *b) {
    if (strcasecmp(a, b) == 0)
        return TRUE;
    std::error_code ec;
    std::string pa = ResolvePath(a), pb = ResolvePath(b);
    return std::filesystem::exists(pa, ec) && std::filesystem::exists(pb, ec) &&
           std::filesystem::equivalent(pa, pb, ec);
}

Bool UsedByOpenWad(const char *name) {
    for (WadPtr w = WadFileList; w; w = w->next)
        if (SameFileName(w->filename, name))
            return TRUE;
    return FALSE;
}

// What a save finds under its file name before it writes anything.
struct Target {
    std::string path;           // the resolved name
    FILE *fp = nullptr;         // an existing patch WAD, read for the entries it keeps
    std::vector<Directory> dir; // its directory
    std::vector<WadPtr> open;   // the open WAD records of that file: they move to the backup name
    bool existed = false;       // a file stood there, this one:
    dev_t dev = 0;
    ino_t ino = 0;
    Target() = default;
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
    ~Target() {
        if (fp)
            fclose(fp);
    }
};

// The entries after the marker at index i that belong to its level: level lump names, each once, ten at most.
size_t LevelEntriesAfter(const std::vector<Directory> &dir, size_t i) {
    unsigned seen = 0;
    size_t n = 0;
    for (size_t j = i + 1; j < dir.size() && n < 10; j++, n++) {
        int k = LumpIndex(dir[j].name);
        if (k < 0 || (seen & (1u << k)))
            break;
        seen |= 1u << k;
    }
    return n;
}

// Looks at what outfile names now. A main WAD, an IWAD, a file other than a patch WAD and a patch WAD whose
// directory does not fit the file are refused (FALSE, the user told why); so is a patch WAD holding another
// level than marker whose lumps are out of order, which could not be opened as a patch once saved. A patch
// WAD is opened and its directory read, so that the save can keep its other entries.
Bool InspectTarget(const char *outfile, const char marker[8], Target *t) {
    for (WadPtr w = WadFileList; w; w = w->next) {
        if (!SameFileName(outfile, w->filename))
            continue;
        if (w == WadFileList || memcmp(w->type, "PWAD", 4) != 0) {
            TellUserf(nullptr, "File \"%.100s\" is opened and cannot be overwritten.", outfile);
            return FALSE;
        }
        t->open.push_back(w);
    }
    t->path = ResolveWritePath(outfile);
    struct stat st;
    if (t->path.empty() || stat(t->path.c_str(), &st) != 0) {
        if (!t->open.empty()) {
            // The open patch has gone from the disk: there is nothing to move aside, and writing a new
            // file of that name would drop the entries that only the open stream still holds.
            int e = t->path.empty() ? ENOENT : errno;
            char backup[PATH_MAX + 16];
            BackupFileName(t->open[0]->filename, backup, sizeof backup);
            TellUserf(NotSaved, "could not rename \"%.100s\" to \"%.100s\": \"%.100s\": %s", outfile, backup, outfile,
                      strerror(e));
            return FALSE;
        }
        return TRUE; // a new file, or one that cannot be made: AtomicOpen says why
    }
    t->existed = true;
    t->dev = st.st_dev;
    t->ino = st.st_ino;
    if (S_ISDIR(st.st_mode))
        return TRUE; // AtomicOpen refuses it with its reason
    if (!S_ISREG(st.st_mode)) {
        TellUserf(NotSaved, "File \"%.100s\" is not a regular file.", outfile);
        return FALSE;
    }
    if (st.st_size == 0)
        return TRUE; // nothing in it to keep
    t->fp = fopen(t->path.c_str(), "rb");
    if (!t->fp) {
        TellUserf(NotSaved, "error reading from file: \"%.100s\": %s", outfile, strerror(errno));
        return FALSE;
    }
    uint8_t header[12];
    size_t got = fread(header, 1, sizeof header, t->fp);
    if (got < sizeof header || memcmp(header, "PWAD", 4) != 0) {
        TellUserf("The level was not saved; choose another file name.", "File \"%.100s\" is not a patch WAD file.",
                  outfile);
        return FALSE;
    }
    int32_t count = Get32(header + 4), dirstart = Get32(header + 8);
    if (count < 0 || dirstart < 0 || (int64_t)dirstart + (int64_t)count * 16 > (int64_t)st.st_size) {
        TellUserf(NotSaved, "File \"%.100s\" is a damaged WAD file: its directory lies outside the file.", outfile);
        return FALSE;
    }
    std::vector<uint8_t> raw((size_t)count * 16);
    if (count > 0 &&
        (fseek(t->fp, dirstart, SEEK_SET) != 0 || fread(raw.data(), 16, (size_t)count, t->fp) != (size_t)count)) {
        TellUserf(NotSaved, "error reading from file: \"%.100s\": %s", outfile,
                  ferror(t->fp) ? strerror(errno) : "the file ended early");
        return FALSE;
    }
    t->dir.resize((size_t)count);
    for (int32_t i = 0; i < count; i++) {
        Directory &d = t->dir[(size_t)i];
        d.start = Get32(&raw[(size_t)i * 16]);
        d.size = Get32(&raw[(size_t)i * 16 + 4]);
        memcpy(d.name, &raw[(size_t)i * 16 + 8], 8);
        if (d.start < 0 || d.size < 0 || (int64_t)d.start + d.size > (int64_t)st.st_size) {
            TellUserf(NotSaved, "File \"%.100s\" is a damaged WAD file: entry %d lies outside the file.", outfile,
                      (int)i);
            return FALSE;
        }
    }
    // Every other level must stay readable when the file is opened as a patch afterwards.
    for (size_t i = 0; i < t->dir.size(); i++) {
        if (!IsLevelMarker(t->dir[i].name) || strncmp(t->dir[i].name, marker, 8) == 0)
            continue;
        int last = -1;
        for (size_t j = i + 1; j < t->dir.size() && LumpIndex(t->dir[j].name) >= 0; j++) {
            int k = LumpIndex(t->dir[j].name);
            if (k <= last) {
                char name[9] = {0};
                memcpy(name, t->dir[i].name, 8);
                TellUserf(NotSaved, "File \"%.100s\" holds level %s with its entries out of order.", outfile, name);
                return FALSE;
            }
            last = k;
        }
    }
    return TRUE;
}

// The output stream of a save: the first failure is kept (with errno's text) and nothing more is written.
struct Writer {
    FILE *fp = nullptr;
    int64_t offset = 0;
    std::string failure; // the message, empty while all is well
    std::vector<uint8_t> buf;
    void Fail(const char *what, const char *name, const char *reason) {
        if (!failure.empty())
            return;
        char line[400];
        snprintf(line, sizeof line, "%s: \"%.100s\": %s", what, name, reason);
        failure = line;
    }
    void Put(const void *p, size_t n, const char *outfile) {
        if (!failure.empty() || n == 0)
            return;
        if (fwrite(p, 1, n, fp) != n)
            Fail("error writing to file", outfile, strerror(errno));
        offset += (int64_t)n;
    }
    void Copy(const OutEntry &e, const char *outfile) {
        if (fseek(e.from, e.start, SEEK_SET) != 0) {
            Fail("error reading from file", e.fromname, strerror(errno));
            return;
        }
        if (buf.empty())
            buf.resize(65536);
        for (int32_t left = e.size; left > 0 && failure.empty();) {
            size_t piece = (size_t)std::min<int32_t>(left, (int32_t)buf.size());
            if (fread(buf.data(), 1, piece, e.from) != piece) {
                Fail("error reading from file", e.fromname,
                     ferror(e.from) ? strerror(errno) : "the file is shorter than its directory says");
                return;
            }
            Put(buf.data(), piece, outfile);
            left -= (int32_t)piece;
        }
    }
};

// The BLOCKMAP of the level as 16-bit words, or empty with *why set when its offsets do not fit.
// A LineDef can touch a block only where its own box meets the block, so each LineDef is tried on those
// blocks alone; taken in LineDef order, every block list comes out as the full scan of all LineDefs gives.
std::vector<uint16_t> BuildBlockmap(const char **why) {
    int minx = MapMinX, miny = MapMinY, maxx = MapMaxX, maxy = MapMaxY;
    if (NumVertexes == 0)
        minx = miny = maxx = maxy = 0;
    const int xorig = (minx / 8) * 8 - 64, yorig = (miny / 8) * 8 - 64;
    const int columns = maxx / 128 - xorig / 128 + 2, rows = maxy / 128 - yorig / 128 + 2;
    if (xorig < -32768 || yorig < -32768) {
        *why = "its BLOCKMAP origin lies beyond -32768.";
        return {};
    }
    const int blocks = columns * rows;
    // The blocks each LineDef touches, LineDef by LineDef; then each block's list in place in the words.
    std::vector<int32_t> hits, first(NumLineDefs + 1, 0);
    auto floordiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    for (int n = 0; n < NumLineDefs; n++) {
        const Vertex &a = Vertexes[LineDefs[n].start], &b = Vertexes[LineDefs[n].end];
        int c0 = std::max(0, floordiv(std::min(a.x, b.x) - xorig, 128));
        int c1 = std::min(columns - 1, floordiv(std::max(a.x, b.x) - xorig, 128));
        int r0 = std::max(0, floordiv(std::min(a.y, b.y) - yorig, 128));
        int r1 = std::min(rows - 1, floordiv(std::max(a.y, b.y) - yorig, 128));
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++) {
                int bx = xorig + 128 * c, by = yorig + 128 * r;
                if (IsLineDefInside(n, bx, by, bx + 127, by + 127))
                    hits.push_back(r * columns + c);
            }
        first[n + 1] = (int32_t)hits.size();
    }
    // Block b's list starts after the offsets, at 4 + blocks + the lengths of the lists before it, each
    // list being a 0, its LineDefs and 0xffff.
    std::vector<int32_t> at(blocks, 0);
    for (int32_t h : hits)
        at[h]++;
    const int64_t total = 4 + (int64_t)blocks * 3 + (int64_t)hits.size();
    std::vector<uint16_t> words;
    words.reserve((size_t)std::min<int64_t>(total, 65536 + 3));
    words.push_back((uint16_t)xorig);
    words.push_back((uint16_t)yorig);
    words.push_back((uint16_t)columns);
    words.push_back((uint16_t)rows);
    int64_t offset = 4 + blocks;
    for (int b = 0; b < blocks; b++) {
        if (b % columns == 0)
            ProgressMeter(160, (float)(b / columns) / (float)rows);
        if (offset > 65535) {
            *why = "its BLOCKMAP offsets would pass 65535 words.";
            return {};
        }
        words.push_back((uint16_t)offset);
        int32_t n = at[b];
        at[b] = (int32_t)offset + 1; // where its first LineDef goes
        offset += n + 2;
    }
    words.resize((size_t)offset, 0);
    for (int b = 0; b < blocks; b++)
        words[at[b] - 1] = 0;
    for (int n = 0; n < NumLineDefs; n++)
        for (int32_t k = first[n]; k < first[n + 1]; k++)
            words[at[hits[k]]++] = (uint16_t)n;
    for (int b = 0; b < blocks; b++)
        words[at[b]] = 0xffff;
    return words;
}

// Ends a build: the Segs, SSectors and Nodes released and the split points dropped again.
void DropBuild(int oldvertexes) {
    ForgetSegs();
    if (NumVertexes > oldvertexes) {
        ObjectsNeeded(ObjVertex, 0);
        NumVertexes = oldvertexes;
        if (oldvertexes > 0) {
            Vertexes = (VPtr)ResizeFarMemory(Vertexes, (uint32_t)oldvertexes * sizeof(Vertex));
        } else {
            FreeFarMemory(Vertexes);
            Vertexes = nullptr;
        }
    }
    BuildVertexBase = -1;
}

// The node build of a save. Returns FALSE with *why set when the result cannot be stored; the caller
// then drops the build.
Bool RebuildNodes(std::vector<uint16_t> *blockmap, const char **why) {
    if (MapMaxX - MapMinX > 32767 || MapMaxY - MapMinY > 32767) {
        *why = "its Vertices lie more than 32767 units apart.";
        return FALSE;
    }
    ProgressClear();
    ProgressBox(0, "Rebuilding the NODES...");
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    BuildVertexBase = NumVertexes;
    StartNodeBuild();
    SEPtr list = nullptr, tail = nullptr;
    const Bool precise = PreciseNodesSelected();
    for (int n = 0; n < NumLineDefs && !precise; n++) {
        // Copies: NewBuildSeg allocates, which may move both arrays out to disk and back to other blocks.
        const LineDef ld = LineDefs[n];
        const Vertex a = Vertexes[ld.start], b = Vertexes[ld.end];
        if (ld.sidedef1 >= 0)
            StoreInSegList(NewBuildSeg(ld.start, ld.end, ComputeAngle(b.x - a.x, b.y - a.y), n, 0, 0), &list, &tail);
        if (ld.sidedef2 >= 0)
            StoreInSegList(NewBuildSeg(ld.end, ld.start, ComputeAngle(a.x - b.x, a.y - b.y), n, 1, 0), &list, &tail);
    }
    ShowProgress(ObjVertex);
    ShowProgress(ObjSideDef);
    LogMessage(precise ? ": Starting the precise Nodes builder...\n" : ": Starting Nodes builder...\n");
    LogMessage("\tNumber of Vertices: %d\n", NumVertexes);
    LogMessage("\tNumber of Segs:     %d\n", NumSegs);
    ObjectsNeeded(ObjVertex, 0);
    int rootchild = 0;
    Bool made = precise ? BuildPreciseNodes() : list && CreateNodes(&Nodes, &rootchild, list);
    // A build stopped at a limit has dropped part of its Segs: it is reported like a limit found here.
    if (NodeBuildOverLimit) {
        *why = NodeBuildOverLimit;
        return FALSE;
    }
    if (!made) {
        // A level with no sides at all gives nothing to build on.
        if (!list)
            Nodes = nullptr;
        for (int i = 0; i < 3; i++)
            Beep();
        LogMessage("\nError: CreateNodes failed!\n\n");
        for (int i = 0; i < 3; i++)
            Beep();
    }
    LogMessage(": Nodes created OK.\n");
    LogMessage("\tNumber of Vertices: %d\n", NumVertexes);
    LogMessage("\tNumber of SideDefs: %d\n", NumSideDefs);
    LogMessage("\tNumber of Segs:     %d\n", NumSegs);
    LogMessage("\tNumber of SSectors: %d\n", NumSSectors);
    ProgressMeter(0, 1.0f);
    // Vertex, Seg and SSector numbers are signed 16-bit on disk, and a child names an SSector in 15 bits.
    if (NumVertexes > 32767) {
        *why = "it would need more than 32767 Vertices.";
        return FALSE;
    }
    if (NumSegs > 32767) {
        *why = "it would need more than 32767 Segs.";
        return FALSE;
    }
    if (NumSSectors > 32767) {
        *why = "it would need more than 32767 SSectors.";
        return FALSE;
    }
    ProgressBox(160, "Rebuilding the BLOCKMAP...");
    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    *blockmap = BuildBlockmap(why);
    if (blockmap->empty())
        return FALSE;
    ProgressMeter(160, 1.0f);
    return TRUE;
}

} // namespace

namespace {

// The Node records of the tree under node, children first (right subtree, left subtree, the Node), numbered
// from NumNodes on.
void GatherNodes(std::vector<uint8_t> &out, Node *node) {
    if ((node->child1 & 0x8000) == 0 && node->node1) {
        GatherNodes(out, node->node1);
        node->child1 = node->node1->num;
    }
    if ((node->child2 & 0x8000) == 0 && node->node2) {
        GatherNodes(out, node->node2);
        node->child2 = node->node2->num;
    }
    for (int v : {node->x, node->y, node->dx, node->dy, node->maxy1, node->miny1, node->minx1, node->maxx1, node->maxy2,
                  node->miny2, node->minx2, node->maxx2, node->child1, node->child2})
        Put16(out, v);
    node->num = (int16_t)NumNodes;
    NumNodes++;
}

// One of the ten lumps of the level being edited as the saver writes it: the records as they are, the
// node lumps from the build just made (the NODES lump numbers the tree), REJECT all zero (every Sector may
// see every other, one bit per pair of Sectors) and BLOCKMAP from its words.
void EncodeLump(int lump, std::vector<uint8_t> &data, const std::vector<uint16_t> &blockmap) {
    data.clear();
    // The record lumps are sized first and filled through w; the fields are little-endian.
    uint8_t *w = nullptr;
    auto size = [&](size_t bytes) {
        data.resize(bytes);
        w = data.data();
    };
    auto w16 = [&w](int v) {
        w[0] = (uint8_t)(v & 0xff);
        w[1] = (uint8_t)((v >> 8) & 0xff);
        w += 2;
    };
    auto wname = [&w](const char *name) {
        memcpy(w, name, 8);
        w += 8;
    };
    switch (lump) {
    case LThings:
        ObjectsNeeded(ObjThing, 0);
        size((size_t)NumThings * 10);
        for (int i = 0; i < NumThings; i++)
            for (int v : {Things[i].xpos, Things[i].ypos, Things[i].angle, Things[i].type, Things[i].when})
                w16(v);
        break;
    case LLineDefs:
        ObjectsNeeded(ObjLineDef, 0);
        size((size_t)NumLineDefs * 14);
        for (int i = 0; i < NumLineDefs; i++) {
            const LineDef &l = LineDefs[i];
            for (int v : {l.start, l.end, l.flags, l.type, l.tag, l.sidedef1, l.sidedef2})
                w16(v);
        }
        break;
    case LSideDefs:
        ObjectsNeeded(ObjSideDef, 0);
        size((size_t)NumSideDefs * 30);
        for (int i = 0; i < NumSideDefs; i++) {
            const SideDef &s = SideDefs[i];
            w16(s.xoff);
            w16(s.yoff);
            wname(s.tex1);
            wname(s.tex2);
            wname(s.tex3);
            w16(s.sector);
        }
        break;
    case LVertexes:
        ObjectsNeeded(ObjVertex, 0);
        size((size_t)NumVertexes * 4);
        for (int i = 0; i < NumVertexes; i++) {
            w16(Vertexes[i].x);
            w16(Vertexes[i].y);
        }
        break;
    case LSegs:
        size((size_t)NumSegs * 12);
        for (SEPtr s = Segs; s; s = s->next)
            for (int v : {(int)s->start, (int)s->end, (int)s->angle, (int)s->linedef, (int)s->flip, (int)s->dist})
                w16(v);
        break;
    case LSSectors:
        size((size_t)NumSSectors * 4);
        for (SSPtr ss = SSectors; ss; ss = ss->next) {
            w16(ss->num);
            w16(ss->first);
        }
        break;
    case LNodes:
        NumNodes = 0;
        data.reserve((size_t)NumSSectors * 28);
        if (Nodes)
            GatherNodes(data, Nodes);
        break;
    case LSectors:
        ObjectsNeeded(ObjSector, 0);
        size((size_t)NumSectors * 26);
        for (int i = 0; i < NumSectors; i++) {
            const Sector &s = Sectors[i];
            w16(s.floorh);
            w16(s.ceilh);
            wname(s.floort);
            wname(s.ceilt);
            w16(s.light);
            w16(s.special);
            w16(s.tag);
        }
        break;
    case LReject: data.assign((size_t)(((int64_t)NumSectors * NumSectors + 7) / 8), 0); break;
    case LBlockmap:
        size(blockmap.size() * 2);
        for (uint16_t v : blockmap)
            w16(v);
        break;
    }
}

// The map bounds from the Vertices as they are now.
void ComputeMapBounds() {
    ObjectsNeeded(ObjVertex, 0);
    MapMinX = MapMinY = 32767;
    MapMaxX = MapMaxY = -32767;
    for (int i = 0; i < NumVertexes; i++) {
        MapMinX = std::min(MapMinX, (int)Vertexes[i].x);
        MapMaxX = std::max(MapMaxX, (int)Vertexes[i].x);
        MapMinY = std::min(MapMinY, (int)Vertexes[i].y);
        MapMaxY = std::max(MapMaxY, (int)Vertexes[i].y);
    }
}

// Puts the written file in place of the target. The open WADs that read from the target keep their file
// under the backup name: it is linked there before the new file takes the target's name, so at every
// moment one of the two files stands under that name, and a failed commit leaves the old one as it was.
// Where the file system has no links, the old file is renamed aside just before the commit and back
// again if the commit fails.
Bool CommitSave(AtomicFile *af, const char *outfile, const Target &t) {
    std::string backup, backuppath, link;
    bool linked = false, renamed = false;
    if (!t.open.empty()) {
        char name[PATH_MAX + 16]; // any path the file name box takes, and the suffix
        BackupFileName(t.open[0]->filename, name, sizeof name);
        backup = name;
        backuppath = ResolveWritePath(name);
        int e = 0;
        for (int n = 0; n < 100 && !linked; n++) {
            link = backuppath + ".vor-" + std::to_string((long)getpid()) + "-" + std::to_string(n);
            // The file itself, also when the name is a symbolic link to it.
            linked = linkat(AT_FDCWD, af->target.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0;
            e = errno;
            if (!linked && e != EEXIST)
                break;
        }
        if (!linked && (e == EPERM || e == EXDEV || e == EMLINK || e == ENOTSUP || e == ENOSYS)) {
            renamed = rename(af->target.c_str(), backuppath.c_str()) == 0;
            e = errno;
        }
        if (!linked && !renamed) {
            AtomicAbort(af);
            TellUserf(NotSaved, "could not rename \"%.100s\" to \"%.100s\": \"%.100s\": %s", outfile, backup.c_str(),
                      outfile, strerror(e));
            return FALSE;
        }
    }
    const std::string target = af->target;
    if (!AtomicCommit(af)) {
        std::string why = LastFileError();
        // A commit fails after its rename only when the folder cannot be synced: the new file stands.
        struct stat now;
        bool replaced = stat(target.c_str(), &now) == 0 && (!t.existed || now.st_dev != t.dev || now.st_ino != t.ino);
        if (!replaced) {
            if (linked)
                unlink(link.c_str());
            if (renamed)
                rename(backuppath.c_str(), target.c_str());
            TellUserf(NotSaved, "error writing to file: %.300s", why.c_str());
            return FALSE;
        }
        TellUserf("The level is saved, but the file system may not have recorded it yet.",
                  "error writing to file: %.300s", why.c_str());
    }
    const char *moved = nullptr;
    if (linked) {
        if (rename(link.c_str(), backuppath.c_str()) == 0) {
            moved = KeepName(backup.c_str());
            // The backup's name is as durable as the new file's.
            size_t slash = backuppath.rfind('/');
            int dirfd = open(slash == std::string::npos ? "." : backuppath.substr(0, slash + 1).c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dirfd >= 0) {
                fsync(dirfd);
                close(dirfd);
            }
        } else {
            // The level is saved; only the old file's name is not the one it should have.
            TellUserf(nullptr, "could not rename \"%.100s\" to \"%.100s\": \"%.100s\": %s", link.c_str(),
                      backup.c_str(), link.c_str(), strerror(errno));
            moved = KeepName(link.c_str());
        }
    } else if (renamed) {
        moved = KeepName(backup.c_str());
    }
    for (WadPtr w : t.open)
        w->filename = moved;
    return TRUE;
}

} // namespace

const char *LevelLumpName(int lump) { return lump >= 0 && lump < 10 ? LumpNames[lump] : nullptr; }

Bool BuildLevelLumps(std::vector<uint8_t> lumps[10], const char **why) {
    const int oldvertexes = NumVertexes;
    ComputeMapBounds();
    std::vector<uint16_t> blockmap;
    if (!RebuildNodes(&blockmap, why)) {
        DropBuild(oldvertexes);
        ObjectsNeeded(0);
        return FALSE;
    }
    for (int lump = 0; lump < 10; lump++) {
        EncodeLump(lump, lumps[lump], blockmap);
        // The node lumps are out: their records go before the next arrays are needed.
        if (lump == LNodes)
            ForgetSegs();
    }
    NumSegs = NumSSectors = NumNodes = 0;
    DropBuild(oldvertexes);
    ObjectsNeeded(0);
    return TRUE;
}

void SaveNodes(FILE *file, Node *node) {
    std::vector<uint8_t> out;
    GatherNodes(out, node);
    WriteBytes(file, out.data(), (int32_t)out.size());
}

void ForgetNodes(Node *node) {
    if (!node)
        return;
    ForgetNodes(node->node1);
    ForgetNodes(node->node2);
    FreeNode(node);
}

void BackupFileName(const char *name, char *out, int outsize) {
    // Only a "." in the last path component starts an extension.
    const char *slash = strrchr(name, '/');
    const char *bslash = strrchr(name, '\\');
    const char *base = name;
    if (slash && slash + 1 > base)
        base = slash + 1;
    if (bslash && bslash + 1 > base)
        base = bslash + 1;
    const char *dot = strrchr(base, '.');
    int stemlen = dot ? (int)(dot - name) : (int)strlen(name);
    snprintf(out, (size_t)outsize, "%.*s.BAK", stemlen, name);
    if (!UsedByOpenWad(out))
        return;
    for (int n = 1; n < 100000; n++) {
        snprintf(out, (size_t)outsize, "%.*s.BA%d", stemlen, name, n);
        if (!UsedByOpenWad(out) && !VorExists(out))
            return;
    }
}

// Set while SaveLevelCopy writes: the nodes are always rebuilt, and nothing of the editing state changes.
static bool savingCopy = false;

Bool SaveLevelCopy(const char *outfile) {
    savingCopy = true;
    Bool ok = SaveLevelData(outfile);
    savingCopy = false;
    return ok;
}

Bool SaveLevelData(const char *outfile) {
    if (ScreenIsUp())
        DisplayMessage(-1, -1, "Saving data to \"%s\"...", outfile);
    LogMessage(": Saving data to \"%s\"...\n", outfile);
    const int oldvertexes = NumVertexes;

    // Everything is decided and gathered before the file is made: a refusal or a cancelled question
    // leaves nothing behind.
    char marker[8];
    SetName(marker, Level ? Level->dir.name : "E0M0");
    Target target;
    if (!InspectTarget(outfile, marker, &target))
        return FALSE;

    OutEntry lumps[10];
    std::vector<uint8_t> data;
    std::vector<uint16_t> blockmap;
    EncodeLump(LThings, data, blockmap);
    lumps[LThings] = MadeLump(LThings, std::move(data));

    ComputeMapBounds();

    Bool rebuild = FALSE;
    if (savingCopy)
        rebuild = TRUE;
    else if (MadeMapChanges || LevelRenumbered)
        rebuild = Expert ? TRUE
                         : Confirm(-1, 270, "Do you want to rebuild the NODES, SEGS, SSECTORS, REJECT and BLOCKMAP?",
                                   "WARNING: You won't be able to use your level if you don't do this...");
    if (rebuild) {
        const char *why = nullptr;
        if (!RebuildNodes(&blockmap, &why)) {
            DropBuild(oldvertexes);
            blockmap.clear();
            rebuild = FALSE;
            char line[160];
            snprintf(line, sizeof line, "The node data of this level cannot be rebuilt: %s", why);
            Bool useold = TRUE;
            if (ScreenIsUp()) {
                Beep();
                useold = Confirm(-1, -1, line, "Save the level with its old node data instead?");
            } else {
                printf("[%s The level is saved with its old node data.]\n", line);
            }
            LogMessage("%s\n", line);
            if (!useold) {
                ObjectsNeeded(0);
                return FALSE;
            }
        }
    }

    for (int lump : {LLineDefs, LSideDefs}) {
        EncodeLump(lump, data, blockmap);
        lumps[lump] = MadeLump(lump, std::move(data));
    }

    // A save that renumbered nothing keeps the source's Vertices; a rebuilt one writes the split points too.
    if (rebuild || MadeMapChanges || LevelRenumbered) {
        EncodeLump(LVertexes, data, blockmap);
        lumps[LVertexes] = MadeLump(LVertexes, std::move(data));
    } else {
        lumps[LVertexes] = CopiedLump(LVertexes);
    }

    for (int lump : {LSegs, LSSectors, LNodes}) {
        if (rebuild) {
            EncodeLump(lump, data, blockmap);
            lumps[lump] = MadeLump(lump, std::move(data));
        } else {
            lumps[lump] = CopiedLump(lump);
        }
    }
    if (rebuild)
        ForgetSegs();

    EncodeLump(LSectors, data, blockmap);
    lumps[LSectors] = MadeLump(LSectors, std::move(data));

    if (rebuild) {
        ProgressBox(80, "Rebuilding the REJECT data...");
        for (int i = 0; ScreenIsUp() && i < NumSectors; i++)
            ProgressMeter(80, (float)i / (float)NumSectors);
        ProgressMeter(80, 1.0f);
        for (int lump : {LReject, LBlockmap}) {
            EncodeLump(lump, data, blockmap);
            lumps[lump] = MadeLump(lump, std::move(data));
        }
    } else {
        lumps[LReject] = CopiedLump(LReject);
        lumps[LBlockmap] = CopiedLump(LBlockmap);
    }
    NumSegs = NumSSectors = NumNodes = 0;
    DropBuild(oldvertexes);
    ObjectsNeeded(0);

    // The entries of the new file in order: the target's, with this level's marker and lumps put where the
    // level stood, or after the last level, or at the end.
    std::vector<OutEntry> entries;
    {
        const std::vector<Directory> &dir = target.dir;
        size_t from = dir.size(), to = dir.size();
        for (size_t i = 0; i < dir.size(); i++)
            if (strncmp(dir[i].name, marker, 8) == 0) // the last copy is the one the engines use
                from = i;
        if (from < dir.size()) {
            to = from + 1 + LevelEntriesAfter(dir, from);
        } else {
            for (size_t i = 0; i < dir.size(); i++)
                if (IsLevelMarker(dir[i].name))
                    from = i;
            from = to = from < dir.size() ? from + 1 + LevelEntriesAfter(dir, from) : dir.size();
        }
        auto kept = [&](size_t i) {
            OutEntry e;
            memcpy(e.name, dir[i].name, 8);
            if (dir[i].size > 0) {
                e.from = target.fp;
                e.fromname = outfile;
                e.start = dir[i].start;
                e.size = dir[i].size;
            }
            return e;
        };
        for (size_t i = 0; i < from; i++)
            entries.push_back(kept(i));
        entries.emplace_back();
        memcpy(entries.back().name, marker, 8);
        for (OutEntry &e : lumps)
            entries.push_back(std::move(e));
        for (size_t i = to; i < dir.size(); i++)
            entries.push_back(kept(i));
    }
    int64_t total = 12 + 16 * (int64_t)entries.size();
    for (const OutEntry &e : entries)
        total += e.Size();
    if (total > INT32_MAX) {
        TellUserf(NotSaved, "File \"%.100s\" would grow beyond 2 GB.", outfile);
        return FALSE;
    }

    // Aborted when the save leaves early by any way, a fatal error of the test build included.
    AtomicOutput owner;
    AtomicFile &af = *owner.get();
    if (!AtomicOpen(&af, outfile, "wb")) {
        char line[160];
        snprintf(line, sizeof line, "Unable to open file \"%.100s\":", outfile);
        TellUser(line, strerror(errno));
        return FALSE;
    }
    Writer w;
    w.fp = af.fp;
    uint8_t header[12] = {'P', 'W', 'A', 'D'};
    Put32(header + 4, (int32_t)entries.size());
    w.Put(header, sizeof header, outfile);
    std::vector<uint8_t> dir;
    dir.reserve(entries.size() * 16);
    for (const OutEntry &e : entries) {
        uint8_t b[8];
        Put32(b, (int32_t)w.offset);
        Put32(b + 4, e.Size());
        dir.insert(dir.end(), b, b + 8);
        dir.insert(dir.end(), e.name, e.name + 8);
        if (e.from)
            w.Copy(e, outfile);
        else
            w.Put(e.data.data(), e.data.size(), outfile);
    }
    Put32(header + 8, (int32_t)w.offset);
    w.Put(dir.data(), dir.size(), outfile);
    if (w.failure.empty() && fseek(af.fp, 8, SEEK_SET) != 0)
        w.Fail("error writing to file", outfile, strerror(errno));
    w.Put(header + 8, 4, outfile);
    // Complete and on the disk before any name changes.
    if (w.failure.empty() && (fflush(af.fp) != 0 || fsync(fileno(af.fp)) != 0))
        w.Fail("error writing to file", outfile, strerror(errno));
    if (!w.failure.empty()) {
        AtomicAbort(&af);
        TellUser(w.failure.c_str(), NotSaved);
        return FALSE;
    }
    if (target.fp) {
        fclose(target.fp);
        target.fp = nullptr;
    }
    if (!CommitSave(&af, outfile, target))
        return FALSE;
    if (savingCopy)
        return TRUE;

    MadeChanges = FALSE;
    if (rebuild) {
        MadeMapChanges = FALSE;
        LevelRenumbered = FALSE;
    }
    OpenPatchWad(KeepName(outfile));
    CloseUnusedWadFiles();
    return TRUE;
}

[[maybe_unused]] static const bool LevelReleaseRegistered =
    (OnFatalRelease(ReleaseLevel, ForgetLevelData), OnFatalRelease(ReleaseNameLists, ForgetWTextureNames),
     OnFatalRelease(ReleaseNameLists, ForgetFTextureNames), true);
