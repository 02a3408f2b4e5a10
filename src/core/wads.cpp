// WAD archive access: opening WAD files, the master directory, listings, building WAD files and moving
// single entries between WAD files and raw files.
#include "wads.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "bytes.h"
#include "fatal.h"
#include "games.h"
#include "memory.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/printable.h"
#include "platform/readers.h"

const char *MainWad = "HERETIC.WAD";
WadPtr WadFileList = nullptr;
MDirPtr MasterDir = nullptr;
int (*ListingGetKey)() = PlatConsoleGetKey;

namespace {

constexpr int32_t DirEntrySize = 16;
constexpr int32_t CopyPiece = 32768;
// Stream buffers: readers go through entries of a few KB one after the other, and a built WAD is written in
// pieces of every size; the default 4 KB would cost one system call per small entry.
constexpr size_t ReadBufferSize = 1 << 16;
constexpr size_t WriteBufferSize = 1 << 20;

// The entry name as a terminated string of at most 8 characters.
struct Name9 {
    char s[9];
};
Name9 NameOf(const char name[8]) {
    Name9 n;
    memcpy(n.s, name, 8);
    n.s[8] = '\0';
    return n;
}

// Why a read of the file at path through f failed, as messages append it: "PATH": reason. A read that
// stopped at the end of the file has no system error; the file is shorter than its directory says.
std::string ReadFailure(FILE *f, const char *name) {
    std::string path = ResolvePath(name);
    if (f && feof(f) && !ferror(f))
        return "\"" + Printable(path) + "\": unexpected end of file";
    return FileReason(path, errno ? errno : EIO);
}

// The node that ends MasterDir, kept so that appending does not walk the list.
MDirPtr MasterTail = nullptr;

MDirPtr AppendMasterNode(WadPtr wad, const Directory &dir) {
    MDirPtr node = (MDirPtr)GetMemory(sizeof(MasterDirectory));
    node->next = nullptr;
    node->wadfile = wad;
    node->dir = dir;
    if (MasterDir == nullptr) {
        MasterDir = node;
    } else {
        if (MasterTail == nullptr)
            for (MasterTail = MasterDir; MasterTail->next; MasterTail = MasterTail->next) {
            }
        MasterTail->next = node;
    }
    MasterTail = node;
    return node;
}

MDirPtr InsertMasterNode(MDirPtr after, WadPtr wad, const Directory &dir) {
    MDirPtr node = (MDirPtr)GetMemory(sizeof(MasterDirectory));
    node->next = after->next;
    node->wadfile = wad;
    node->dir = dir;
    after->next = node;
    if (MasterTail == after)
        MasterTail = node;
    return node;
}

void ReleaseDirectory(WadPtr wad) {
    if (wad->directory)
        FreeFarMemory(wad->directory);
    wad->directory = nullptr;
}

// A stream buffer of size bytes, or none (the stream keeps its default one) when the heap budget is too
// tight to spare it: speed is never worth an out-of-memory end.
char *StreamBuffer(FILE *f, size_t size) {
    if (HeapFree() < 2 * (uint64_t)size)
        return nullptr;
    char *buf = (char *)GetFarMemory((uint32_t)size);
    setvbuf(f, buf, _IOFBF, size);
    return buf;
}

void CloseStream(WadPtr wad) {
    if (wad->fileinfo)
        fclose(wad->fileinfo);
    wad->fileinfo = nullptr;
    if (wad->iobuffer)
        FreeFarMemory(wad->iobuffer);
    wad->iobuffer = nullptr;
}

void ReleaseWad(WadPtr wad) {
    CloseStream(wad);
    ReleaseDirectory(wad);
    FreeMemory(wad);
}

// Opens filename and reads its header and directory into wad, checking every number against the file.
// Nothing of wad is changed before the whole directory is known to be sound.
void ReadWadFile(WadPtr wad, const char *filename) {
    std::string why;
    FILE *f = OpenInputFile(filename, true, &why);
    if (f == nullptr)
        ProgError("error opening \"%s\": %s", filename, why.c_str());
    char *iobuffer = StreamBuffer(f, ReadBufferSize);
    DirPtr directory = nullptr;
    uint8_t *raw = nullptr;
    auto discard = [&] {
        fclose(f);
        if (iobuffer)
            FreeFarMemory(iobuffer);
        if (directory)
            FreeFarMemory(directory);
        if (raw)
            FreeFarMemory(raw);
    };
    uint8_t header[12];
    size_t got = fread(header, 1, sizeof header, f);
    if (got < 4 || (memcmp(header, "IWAD", 4) != 0 && memcmp(header, "PWAD", 4) != 0)) {
        discard();
        ProgError("\"%s\" is not a valid WAD file", filename);
    }
    if (got < sizeof header) {
        discard();
        ProgError("\"%s\" is too short to hold a WAD header", filename);
    }
    int64_t filesize = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        filesize = ftell(f);
    if (filesize < 0) {
        std::string reason = ReadFailure(f, filename);
        discard();
        ProgError("error reading from \"%s\": %s", filename, reason.c_str());
    }
    int32_t dirsize = Get32(header + 4);
    int32_t dirstart = Get32(header + 8);
    if (dirsize < 0) {
        discard();
        ProgError("\"%s\" has a negative directory size (%d entries)", filename, (int)dirsize);
    }
    if (dirstart < 0 || (int64_t)dirstart + (int64_t)dirsize * DirEntrySize > filesize) {
        discard();
        ProgError("\"%s\": the directory (%d entries at offset %d) goes beyond the end of the file (%lld bytes)",
                  filename, (int)dirsize, (int)dirstart, (long long)filesize);
    }
    if (dirsize > 0) {
        directory = (DirPtr)GetFarMemory((uint32_t)dirsize * DirEntrySize);
        raw = (uint8_t *)GetFarMemory((uint32_t)dirsize * DirEntrySize);
        if (fseek(f, dirstart, SEEK_SET) != 0 || fread(raw, DirEntrySize, (size_t)dirsize, f) != (size_t)dirsize) {
            std::string reason = ReadFailure(f, filename);
            discard();
            ProgError("error reading from \"%s\": %s", filename, reason.c_str());
        }
        for (int32_t i = 0; i < dirsize; i++) {
            const uint8_t *e = raw + (size_t)i * DirEntrySize;
            Directory &d = directory[i];
            d.start = Get32(e);
            d.size = Get32(e + 4);
            memcpy(d.name, e + 8, 8);
            if (d.start < 0 || d.size < 0 || (int64_t)d.start + d.size > filesize) {
                Directory bad = d;
                discard();
                ProgError("\"%s\": directory entry %d (%s, offset %d, size %d) lies outside the file (%lld bytes)",
                          filename, (int)i, NameOf(bad.name).s, (int)bad.start, (int)bad.size, (long long)filesize);
            }
        }
        FreeFarMemory(raw);
        raw = nullptr;
    }
    CloseStream(wad);
    ReleaseDirectory(wad);
    wad->fileinfo = f;
    wad->iobuffer = iobuffer;
    memcpy(wad->type, header, 4);
    wad->dirsize = dirsize;
    wad->dirstart = dirstart;
    wad->directory = directory;
    wad->filesize = filesize;
}

// The pause of a listing on standard output: shows prompt, reads one key and blanks the prompt out again.
// Answers the key's character, or -1 when there is no terminal.
int PagingKey(const char *prompt, int blanks) {
    fputs(prompt, stdout);
    fflush(stdout);
    int key = ListingGetKey();
    putchar('\r');
    for (int i = 0; i < blanks; i++)
        putchar(' ');
    putchar('\r');
    fflush(stdout);
    return key < 0 ? key : (key & 0xff);
}

// After one entry line of a listing: counts it and pauses when a screenful is done. True to stop.
bool ListingPause(FILE *file, int *lines) {
    if (file != stdout)
        return false;
    if (*lines > 21) {
        *lines = 0;
        int key = PagingKey("[Q to abort, any other key to continue]", 39);
        return key == 'Q' || key == 'q';
    }
    (*lines)++;
    return false;
}

// Code page 437 above 127, the characters a DOS screen shows for those bytes.
constexpr uint16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One byte of the dump's character column: text that leaves the program is UTF-8, so a byte above 127
// is written as the code page 437 character it stands for.
void PutDumpChar(FILE *file, unsigned char c) {
    if (c < 128) {
        putc(c, file);
        return;
    }
    unsigned u = Cp437High[c - 128];
    if (u < 0x800) {
        putc((int)(0xC0 | u >> 6), file);
    } else {
        putc((int)(0xE0 | u >> 12), file);
        putc((int)(0x80 | (u >> 6 & 0x3F)), file);
    }
    putc((int)(0x80 | (u & 0x3F)), file);
}

// The ten data lumps a level marker is followed by.
bool IsLevelLumpName(const char *name) {
    static const char *const lumps[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                        "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};
    for (const char *lump : lumps)
        if (strcmp(name, lump) == 0)
            return true;
    return false;
}

// The master node of that name among the level lumps that follow the marker, or none.
MDirPtr LevelLumpNode(MDirPtr marker, const char name[8]) {
    for (MDirPtr m = marker->next; m && IsLevelLumpName(NameOf(m->dir.name).s); m = m->next)
        if (strncmp(m->dir.name, name, 8) == 0)
            return m;
    return nullptr;
}

// Whether the level lumps that follow the marker come in the order the game's levels have them.
bool InUsualOrder(MDirPtr marker) {
    static const char *const order[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                        "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};
    int last = -1;
    for (MDirPtr m = marker->next; m && IsLevelLumpName(NameOf(m->dir.name).s); m = m->next) {
        int k = 0;
        while (strcmp(order[k], NameOf(m->dir.name).s) != 0)
            k++;
        if (k <= last)
            return false;
        last = k;
    }
    return true;
}

bool SameNameIgnoringCase(const char name[8], const char *entryname) {
    return strncasecmp(NameOf(name).s, entryname, 8) == 0;
}

void WriteHeader(FILE *file, const char *type, int32_t a, int32_t b) {
    uint8_t h[12];
    memcpy(h, type, 4);
    Put32(h + 4, a);
    Put32(h + 8, b);
    WriteBytes(file, h, sizeof h);
}

// Header, directory and entry head of a one-entry patch WAD; the data follows at offset 28.
void WriteOneEntryHead(FILE *file, int32_t size, const char name[8]) {
    WriteHeader(file, "PWAD", 1, 12);
    uint8_t e[16];
    Put32(e, 28);
    Put32(e + 4, size);
    memcpy(e + 8, name, 8);
    WriteBytes(file, e, sizeof e);
}

} // namespace

Bool IsLevelMarker(const char *name) {
    if (CurrentGame().mapnames)
        return strnlen(name, 8) == 5 && strncmp(name, "MAP", 3) == 0 && isdigit((unsigned char)name[3]) &&
               isdigit((unsigned char)name[4]);
    return strnlen(name, 8) == 4 && name[0] == 'E' && name[2] == 'M';
}

// ---- WAD files and the master directory ---------------------------------------------------------------

WadPtr BasicWadOpen(const char *filename) {
    WadPtr wad = nullptr;
    if (WadFileList)
        for (wad = WadFileList->next; wad; wad = wad->next)
            if (strcmp(wad->filename, filename) == 0)
                break;
    if (wad) {
        ReadWadFile(wad, filename);
        return wad;
    }
    wad = (WadPtr)GetMemory(sizeof(WadFileInfo));
    memset(wad, 0, sizeof *wad);
    wad->filename = filename;
    try {
        ReadWadFile(wad, filename);
    } catch (...) {
        FreeMemory(wad);
        throw;
    }
    if (WadFileList == nullptr) {
        WadFileList = wad;
    } else {
        WadPtr last = WadFileList;
        while (last->next)
            last = last->next;
        last->next = wad;
    }
    return wad;
}

void BasicWadRead(WadPtr wadfile, void *addr, int32_t size) {
    if (size < 0 || size >= 65536)
        ProgError("error reading from \"%s\": a read of %d bytes", wadfile->filename, (int)size);
    if (fread(addr, 1, (size_t)size, wadfile->fileinfo) != (size_t)size)
        ProgError("error reading from \"%s\": %s", wadfile->filename,
                  ReadFailure(wadfile->fileinfo, wadfile->filename).c_str());
}

void BasicWadSeek(WadPtr wadfile, int32_t offset) {
    if (offset < 0)
        ProgError("error reading from \"%s\": offset %d", wadfile->filename, (int)offset);
    if (fseek(wadfile->fileinfo, offset, SEEK_SET) != 0)
        ProgError("error reading from \"%s\": %s", wadfile->filename,
                  FileReason(ResolvePath(wadfile->filename), errno).c_str());
}

MDirPtr FindMasterDir(MDirPtr from, const char *name) {
    for (; from; from = from->next)
        if (strncmp(NameOf(from->dir.name).s, name, 8) == 0)
            return from;
    return nullptr;
}

void OpenMainWad(const char *filename) {
    printf("\nLoading main WAD file: %s...\n", Printable(filename).c_str());
    WadPtr wad = BasicWadOpen(filename);
    if (memcmp(wad->type, "IWAD", 4) != 0)
        ProgError("\"%s\" is not the main WAD file", filename);
    for (int32_t i = 0; i < wad->dirsize; i++)
        AppendMasterNode(wad, wad->directory[i]);
}

void OpenPatchWad(const char *filename) {
    // A name that is no readable regular file is skipped with the reason; only a missing file "doesn't
    // exist". The probe does not wait for a FIFO's writer, and a FIFO is no WAD file.
    std::string why;
    FILE *probe = OpenInputFile(filename, true, &why);
    if (!probe) {
        if (errno == ENOENT)
            printf("Warning: patch WAD file \"%s\" doesn't exist.  Ignored.\n", Printable(filename).c_str());
        else
            printf("Warning: patch WAD file \"%s\" cannot be read: %s.  Ignored.\n", Printable(filename).c_str(),
                   why.c_str());
        return;
    }
    fclose(probe);
    printf("Loading patch WAD file: %s...\n", Printable(filename).c_str());
    WadPtr wad = BasicWadOpen(filename);
    if (memcmp(wad->type, "PWAD", 4) != 0)
        ProgError("\"%s\" is not a patch WAD file", filename);
    int expected = 0;
    // A level the master directory lacks is appended whole: its entries must not be looked up by name,
    // which would make them replace the first level's.
    bool appending = false;
    MDirPtr mdir = nullptr, level = nullptr;
    for (int32_t i = 0; i < wad->dirsize; i++) {
        const Directory &entry = wad->directory[i];
        Name9 name = NameOf(entry.name);
        if (expected > 0 && appending) {
            // A new level has no lumps in the master directory to follow, so it ends early at an entry that
            // is no level lump: the next level's marker, or an entry such as PLAYPAL that replaces its own.
            if (IsLevelLumpName(name.s)) {
                mdir = AppendMasterNode(wad, entry);
                expected--;
                continue;
            }
            expected = 0;
        }
        if (expected > 0) {
            // A level saved by the editor has all ten lumps in the usual order; it must read back over a
            // main WAD level that lacks a lump (one without SEGS) or holds them in another order.
            MDirPtr own = IsLevelLumpName(name.s) ? LevelLumpNode(level, entry.name) : nullptr;
            if (mdir->next && strncmp(mdir->next->dir.name, entry.name, 8) == 0)
                mdir = mdir->next;
            else if (IsLevelLumpName(name.s) && !own)
                mdir = InsertMasterNode(mdir, wad, entry);
            else if (own && !InUsualOrder(level))
                mdir = own;
            else
                ProgError("\"%s\" is not an understandable PWAD file (error with %s)", filename, name.s);
            expected--;
        } else {
            mdir = FindMasterDir(MasterDir, name.s);
            appending = false;
            if (mdir && IsLevelMarker(name.s)) {
                printf("   [Updating level %s]\n", Printable(name.s).c_str());
                expected = 10;
                level = mdir;
            } else if (mdir) {
                printf("   [Updating entry %s]\n", Printable(name.s).c_str());
            } else {
                printf("   [Adding new entry %s]\n", Printable(name.s).c_str());
                mdir = AppendMasterNode(wad, entry);
                if (IsLevelMarker(name.s)) {
                    expected = 10;
                    appending = true;
                }
            }
        }
        mdir->wadfile = wad;
        mdir->dir = entry;
    }
}

void CloseUnusedWadFiles() {
    std::unordered_set<WadPtr> used;
    for (MDirPtr m = MasterDir; m; m = m->next)
        used.insert(m->wadfile);
    WadPtr prev = nullptr;
    WadPtr wad = WadFileList;
    while (wad) {
        WadPtr next = wad->next;
        if (used.count(wad)) {
            prev = wad;
        } else {
            if (prev)
                prev->next = next;
            else
                WadFileList = next;
            ReleaseWad(wad);
        }
        wad = next;
    }
}

void CloseWadFiles() {
    WadPtr wad = WadFileList;
    WadFileList = nullptr;
    while (wad) {
        WadPtr next = wad->next;
        ReleaseWad(wad);
        wad = next;
    }
    MDirPtr m = MasterDir;
    MasterDir = nullptr;
    MasterTail = nullptr;
    while (m) {
        MDirPtr next = m->next;
        FreeMemory(m);
        m = next;
    }
}

void ListMasterDirectory(FILE *file) {
    fputs("The Master Directory\n", file);
    fputs("====================\n\n", file);
    fputs("NAME____  FILE________________  SIZE__  START____\n", file);
    int lines = 3;
    for (MDirPtr m = MasterDir; m; m = m->next) {
        // Offsets print as the 32-bit longs of the original format.
        fprintf(file, "%-8s  %-20s  %6ld  x%08lx\n", PrintableName(m->dir.name).c_str(),
                Printable(m->wadfile->filename).c_str(), (long)m->dir.size, (unsigned long)(uint32_t)m->dir.start);
        if (ListingPause(file, &lines))
            break;
    }
}

void ListFileDirectory(FILE *file, WadPtr wad) {
    fputs("WAD File Directory\n", file);
    fputs("==================\n\n", file);
    fprintf(file, "Wad File: %s\n\n", Printable(wad->filename).c_str());
    fputs("NAME____  SIZE__  START____  END______\n", file);
    int lines = 5;
    for (int32_t i = 0; i < wad->dirsize; i++) {
        const Directory &d = wad->directory[i];
        // An empty entry at 0 ends at xffffffff, as a 32-bit long would show it.
        fprintf(file, "%-8s  %6ld  x%08lx  x%08lx\n", PrintableName(d.name).c_str(), (long)d.size,
                (unsigned long)(uint32_t)d.start, (unsigned long)(uint32_t)(d.start + d.size - 1));
        if (ListingPause(file, &lines))
            break;
    }
}

// ---- WAD building and entry transfer --------------------------------------------------------------------

void WriteBytes(FILE *file, const void *addr, int32_t size) {
    const uint8_t *p = (const uint8_t *)addr;
    while (size > 0) {
        int32_t piece = size > CopyPiece ? CopyPiece : size;
        if (fwrite(p, 1, (size_t)piece, file) != (size_t)piece)
            ProgError("error writing to file: %s", StreamError(file, errno).c_str());
        p += piece;
        size -= piece;
    }
}

void CopyBytes(FILE *dest, FILE *source, int32_t size, const char *sourcename) {
    if (sourcename == nullptr)
        for (WadPtr w = WadFileList; w && !sourcename; w = w->next)
            if (w->fileinfo == source)
                sourcename = w->filename;
    uint8_t *buf = (uint8_t *)GetFarMemory(CopyPiece + 2);
    while (size > 0) {
        int32_t piece = size > CopyPiece ? CopyPiece : size;
        if (fread(buf, 1, (size_t)piece, source) != (size_t)piece) {
            std::string reason = sourcename ? ReadFailure(source, sourcename) : strerror(errno ? errno : EIO);
            FreeFarMemory(buf);
            ProgError("error reading from file: %s", reason.c_str());
        }
        if (fwrite(buf, 1, (size_t)piece, dest) != (size_t)piece) {
            int e = errno;
            FreeFarMemory(buf);
            ProgError("error writing to file: %s", StreamError(dest, e).c_str());
        }
        size -= piece;
    }
    FreeFarMemory(buf);
}

Bool Exists(const char *filename) {
    FILE *f = VorOpen(filename, "rb");
    if (f == nullptr)
        return FALSE;
    // Linux opens a directory for reading too, but it is no file that could be read.
    struct stat st;
    bool dir = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
    fclose(f);
    return dir ? FALSE : TRUE;
}

MDirPtr FindMasterEntry(const char *entryname) {
    for (MDirPtr m = MasterDir; m; m = m->next)
        if (SameNameIgnoringCase(m->dir.name, entryname))
            return m;
    return nullptr;
}

void BuildNewMainWad(const char *filename, Bool patchonly) {
    if (patchonly)
        printf("Building a compound Patch Wad file \"%s\".\n", Printable(filename).c_str());
    else
        printf("Building a new Main Wad file \"%s\" (size approx 10000K)\n", Printable(filename).c_str());
    // The buffer outlives the output, whose stream writes through it until it is closed or aborted.
    std::unique_ptr<char, void (*)(void *)> outbuffer(nullptr, FreeFarMemory);
    AtomicOutput out;
    // The name was typed at the prompt: a file that cannot be created is reported, and the prompt goes on.
    if (!out.Open(filename, "wb")) {
        printf("[unable to open file \"%s\": %s]\n", Printable(filename).c_str(), Printable(LastFileError()).c_str());
        return;
    }
    outbuffer.reset(StreamBuffer(out.fp(), WriteBufferSize));
    WadPtr mainwad = WadFileList;
    WriteHeader(out.fp(), patchonly ? "PWAD" : "IWAD", 12, 12);
    int32_t position = 12;
    for (MDirPtr m = MasterDir; m; m = m->next) {
        if (patchonly && m->wadfile == mainwad)
            continue;
        position += m->dir.size;
        // Entries mostly follow each other in their file; a seek to where the stream already is would
        // only throw its buffer away.
        if (ftell(m->wadfile->fileinfo) != m->dir.start)
            BasicWadSeek(m->wadfile, m->dir.start);
        CopyBytes(out.fp(), m->wadfile->fileinfo, m->dir.size);
        printf("Size: %dK\r", (int)(position / 1024));
    }
    int32_t dirstart = position;
    position = 12;
    int32_t count = 0;
    for (MDirPtr m = MasterDir; m; m = m->next) {
        if (patchonly && m->wadfile == mainwad)
            continue;
        if (count % 100 == 0)
            printf("Outputting directory %04d...\r", (int)count);
        uint8_t e[16];
        Put32(e, m->dir.start == 0 ? 0 : position);
        Put32(e + 4, m->dir.size);
        memcpy(e + 8, m->dir.name, 8);
        WriteBytes(out.fp(), e, sizeof e);
        position += m->dir.size;
        count++;
    }
    if (fseek(out.fp(), 4, SEEK_SET) != 0)
        ProgError("error writing to file: %s", StreamError(out.fp(), errno).c_str());
    uint8_t tail[8];
    Put32(tail, count);
    Put32(tail + 4, dirstart);
    WriteBytes(out.fp(), tail, sizeof tail);
    printf("%28s\r", "");
    if (!out.Commit())
        ProgError("error writing to file: %s", LastFileError().c_str());
}

void DumpDirectoryEntry(FILE *file, const char *entryname) {
    bool found = false;
    int lines = 5;
    for (MDirPtr m = MasterDir; m; m = m->next) {
        if (!SameNameIgnoringCase(m->dir.name, entryname))
            continue;
        found = true;
        fprintf(file, "Contents of entry %s (size = %ld bytes):\n", PrintableName(m->dir.name).c_str(),
                (long)m->dir.size);
        BasicWadSeek(m->wadfile, m->dir.start);
        FILE *in = m->wadfile->fileinfo;
        bool skip = false;
        for (int32_t dumped = 0; dumped < m->dir.size && !skip; dumped += 16) {
            // The last line goes on into the bytes after the entry; at the end of the file it stops short.
            unsigned char bytes[16];
            int n = 0;
            while (n < 16) {
                int c = getc(in);
                if (c == EOF)
                    break;
                bytes[n++] = (unsigned char)c;
            }
            fprintf(file, "%04X: ", (unsigned)(dumped & 0xffff));
            for (int i = 0; i < n; i++)
                fprintf(file, " %02X", bytes[i]);
            fputs("   ", file);
            for (int i = 0; i < n; i++)
                PutDumpChar(file, bytes[i] < 32 ? ' ' : bytes[i]);
            putc('\n', file);
            if (file == stdout) {
                if (lines > 21) {
                    lines = 0;
                    char prompt[80];
                    snprintf(
                        prompt, sizeof prompt, "[%d%% - Q to abort, S to skip this entry, any other key to continue]",
                        (int)((int64_t)(dumped + 16 > m->dir.size ? m->dir.size : dumped + 16) * 100 / m->dir.size));
                    int key = PagingKey(prompt, 68);
                    if (key == 'Q' || key == 'q')
                        return;
                    if (key == 'S' || key == 's')
                        skip = true;
                } else {
                    lines++;
                }
            }
            if (n < 16)
                break;
        }
    }
    if (!found)
        printf("[Entry not in master directory]\n");
}

Bool SaveDirectoryEntry(FILE *file, const char *entryname) {
    MDirPtr m = FindMasterEntry(entryname);
    if (m == nullptr) {
        printf("[Entry not in master directory]\n");
        return FALSE;
    }
    WriteOneEntryHead(file, m->dir.size, m->dir.name);
    BasicWadSeek(m->wadfile, m->dir.start);
    CopyBytes(file, m->wadfile->fileinfo, m->dir.size);
    return TRUE;
}

Bool SaveEntryToRawFile(FILE *file, const char *entryname) {
    MDirPtr m = FindMasterEntry(entryname);
    if (m == nullptr) {
        printf("[Entry not in master directory]\n");
        return FALSE;
    }
    BasicWadSeek(m->wadfile, m->dir.start);
    CopyBytes(file, m->wadfile->fileinfo, m->dir.size);
    return TRUE;
}

void SaveEntryFromRawFile(FILE *file, FILE *raw, const char *entryname, const char *rawname) {
    char name[8] = {0};
    memcpy(name, entryname, strnlen(entryname, 8));
    std::string path = ResolvePath(rawname ? rawname : "");
    if (fseek(raw, 0, SEEK_END) != 0)
        ProgError("error reading from raw file: %s", FileReason(path, errno).c_str());
    long length = ftell(raw);
    if (length < 0 || fseek(raw, 0, SEEK_SET) != 0)
        ProgError("error reading from raw file: %s", FileReason(path, errno).c_str());
    // The entry size is a signed 32-bit field, so a longer file cannot be wrapped either.
    if (length > INT32_MAX)
        ProgError("error reading from raw file: \"%s\": longer than 2 GB", path.c_str());
    WriteOneEntryHead(file, (int32_t)length, name);
    CopyBytes(file, raw, (int32_t)length, rawname);
}

[[maybe_unused]] static const bool WadsReleaseRegistered = (OnFatalRelease(ReleaseWadFiles, CloseWadFiles), true);
