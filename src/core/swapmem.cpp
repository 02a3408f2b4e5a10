// Object swapping: level arrays out to "{VOR}" temporary files and back.
#include "swapmem.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fatal.h"
#include "memory.h"

// Moves the level arrays between memory and temporary files. An operation names the arrays it
// needs through ObjectsNeeded, and SwapInObjects loads those that are out. When memory runs short,
// FreeSomeMemoryExcept writes the loaded arrays with SwapOut, clears their pointers and calls
// SwapInObjects again, so needed arrays return at once. File sizes aren't stored: both directions
// compute them from the Num counts, so a count must not change while its array is out. An array's
// pointer, its handle and the read-back list together tell where its data is.
Bool NeedThings = FALSE, NeedLineDefs = FALSE, NeedSideDefs = FALSE, NeedVertexes = FALSE, NeedSectors = FALSE;
char ThingsH[128] = "...", LineDefsH[128] = "...", SideDefsH[128] = "...", VertexesH[128] = "...",
     SectorsH[128] = "...";

namespace {

bool IsOut(const char *handle) { return strcmp(handle, "...") != 0; }

// Cuts the text at 127 characters, so handle must point to a buffer of at least 128 bytes.
void SetHandle(char *handle, const char *name) { snprintf(handle, 128, "%s", name); }

constexpr uint32_t Piece = 32768;

// The files SwapIn is reading back, whose handles are already cleared: ResetSwap removes them too when a
// read-back ends the program. The allocation of one read-back may swap in another array, one per array.
struct ReadBack {
    // Compared by address, not by text, because the handle's text is already "..." during the
    // read-back.
    const char *handle;
    char name[128];
};
ReadBack ReadingBack[5];
int NumReadingBack = 0;

} // namespace

const char *SwapDirectory() {
    // A directory of 100 characters plus the 12 that SwapOut appends gives 112, within the 127 a
    // handle can hold.
    const char *dir = getenv("TMPDIR");
    // A directory whose file names would not fit in a handle is no use; /tmp always does.
    if (!dir || !*dir || strlen(dir) > 100)
        return "/tmp";
    return dir;
}

void InitSwap() {
    for (char *h : {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH})
        SetHandle(h, "...");
}

void ObjectsNeeded(int objtype, ...) {
    // Each call replaces the earlier needs instead of adding to them, so an operation that uses
    // two arrays must name both in one call.
    NeedThings = NeedLineDefs = NeedSideDefs = NeedVertexes = NeedSectors = FALSE;
    va_list ap;
    va_start(ap, objtype);
    for (int t = objtype; t > 0; t = va_arg(ap, int)) {
        switch (t) {
        case ObjThing: NeedThings = TRUE; break;
        case ObjLineDef: NeedLineDefs = TRUE; break;
        case ObjSideDef: NeedSideDefs = TRUE; break;
        case ObjVertex: NeedVertexes = TRUE; break;
        case ObjSector: NeedSectors = TRUE; break;
        default: break;
        }
    }
    va_end(ap);
    SwapInObjects();
}

void SwapInObjects() {
    // Things is still null while SwapIn allocates its block, but a nested call does no harm to the
    // read-back: the handle is already "...", so the inner SwapIn returns nullptr at once.
    if (NeedThings && NumThings > 0 && !Things)
        Things = (TPtr)SwapIn(ThingsH, (uint32_t)NumThings * sizeof(Thing));
    if (NeedLineDefs && NumLineDefs > 0 && !LineDefs)
        LineDefs = (LDPtr)SwapIn(LineDefsH, (uint32_t)NumLineDefs * sizeof(LineDef));
    if (NeedSideDefs && NumSideDefs > 0 && !SideDefs)
        SideDefs = (SDPtr)SwapIn(SideDefsH, (uint32_t)NumSideDefs * sizeof(SideDef));
    if (NeedVertexes && NumVertexes > 0 && !Vertexes)
        Vertexes = (VPtr)SwapIn(VertexesH, (uint32_t)NumVertexes * sizeof(Vertex));
    if (NeedSectors && NumSectors > 0 && !Sectors)
        Sectors = (SPtr)SwapIn(SectorsH, (uint32_t)NumSectors * sizeof(Sector));
}

void FreeSomeMemoryExcept(const void *keep) {
    if (NumSectors > 0 && Sectors && Sectors != keep) {
        SwapOut(Sectors, SectorsH, (uint32_t)NumSectors * sizeof(Sector));
        // SwapOut has released the block, and SwapInObjects only reads back arrays whose pointer
        // is null.
        Sectors = nullptr;
    }
    if (NumVertexes > 0 && Vertexes && Vertexes != keep) {
        SwapOut(Vertexes, VertexesH, (uint32_t)NumVertexes * sizeof(Vertex));
        Vertexes = nullptr;
    }
    if (NumSideDefs > 0 && SideDefs && SideDefs != keep) {
        SwapOut(SideDefs, SideDefsH, (uint32_t)NumSideDefs * sizeof(SideDef));
        SideDefs = nullptr;
    }
    if (NumLineDefs > 0 && LineDefs && LineDefs != keep) {
        SwapOut(LineDefs, LineDefsH, (uint32_t)NumLineDefs * sizeof(LineDef));
        LineDefs = nullptr;
    }
    if (NumThings > 0 && Things && Things != keep) {
        SwapOut(Things, ThingsH, (uint32_t)NumThings * sizeof(Thing));
        Things = nullptr;
    }
    // Needed arrays may come back at other addresses, so pointers into them taken before this call
    // must be fetched again.
    SwapInObjects();
}

void FreeSomeMemory() { FreeSomeMemoryExcept(nullptr); }

void SwapOut(void *ptr, char *handle, uint32_t size) {
    // mkstemp creates the file itself with a name nobody could guess or take first.
    std::string path = std::string(SwapDirectory()) + "/{VOR}XXXXXX";
    if (path.size() >= 128)
        ProgError("cannot create a temporary file name (out of memory)");
    char name[128];
    snprintf(name, sizeof name, "%s", path.c_str());
    int fd = mkstemp(name);
    if (fd < 0)
        ProgError("error creating temporary file \"%s\"", name);
    // Stored before the first write, so that ResetSwap can find and remove a half-written file if
    // the program ends here.
    SetHandle(handle, name);
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        ProgError("error creating temporary file \"%s\"", name);
    }
    const uint8_t *data = (const uint8_t *)ptr;
    uint32_t left = size;
    while (left > 0) {
        // An array of 70000 bytes goes out in pieces of 32768, 32768 and 4464.
        uint32_t n = left > Piece ? Piece : left;
        if (fwrite(data, 1, n, file) != n) {
            fclose(file);
            ProgError("error writing to temporary file \"%s\"", name);
        }
        data += n;
        left -= n;
    }
    // Buffered bytes may reach the disk only at the close, so its result counts as a write result;
    // the block is released only after it succeeds.
    if (fclose(file) != 0)
        ProgError("error writing to temporary file \"%s\"", name);
    FreeFarMemory(ptr);
}

void *SwapIn(char *handle, uint32_t size) {
    if (!IsOut(handle))
        return nullptr;
    char name[128];
    snprintf(name, sizeof name, "%s", handle);
    // Cleared before allocating: a FreeSomeMemory inside the allocation must leave this array alone.
    SetHandle(handle, "...");
    if (NumReadingBack < 5) {
        ReadingBack[NumReadingBack].handle = handle;
        SetHandle(ReadingBack[NumReadingBack].name, name);
    }
    // Counted even when no slot was free, to balance the decrement at the end; readers of the list
    // therefore also stop at 5. Nested read-backs finish first, so the decrement drops the newest
    // entry.
    NumReadingBack++;
    uint8_t *block = (uint8_t *)GetFarMemory(size);
    FILE *file = fopen(name, "rb");
    if (!file) {
        FreeFarMemory(block);
        ProgError("error opening temporary file \"%s\"", name);
    }
    uint8_t *data = block;
    uint32_t left = size;
    while (left > 0) {
        uint32_t n = left > Piece ? Piece : left;
        if (fread(data, 1, n, file) != n) {
            // The program ends here; the half-read file is of no use to anyone and goes too.
            fclose(file);
            remove(name);
            FreeFarMemory(block);
            ProgError("error reading from temporary file \"%s\"", name);
        }
        data += n;
        left -= n;
    }
    fclose(file);
    // Removed only after the whole array is in memory; until then SwapFileOf can still name the
    // file.
    remove(name);
    NumReadingBack--;
    return block;
}

const char *SwapFileOf(const char *handle) {
    if (IsOut(handle))
        return handle;
    for (int i = 0; i < NumReadingBack && i < 5; i++)
        if (ReadingBack[i].handle == handle)
            return ReadingBack[i].name;
    return nullptr;
}

void ResetSwap() {
    // Only files, handles and flags are reset here. An array that was out loses its data, while
    // its pointer and count stay as they were.
    for (char *h : {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH}) {
        if (IsOut(h))
            remove(h);
        SetHandle(h, "...");
    }
    for (int i = 0; i < NumReadingBack && i < 5; i++)
        remove(ReadingBack[i].name);
    NumReadingBack = 0;
    NeedThings = NeedLineDefs = NeedSideDefs = NeedVertexes = NeedSectors = FALSE;
}

// A fatal exit removes the swap files, even from inside another fatal exit.
[[maybe_unused]] static const bool SwapReleaseRegistered = (OnFatalRelease(ReleaseSwap, ResetSwap, true), true);
