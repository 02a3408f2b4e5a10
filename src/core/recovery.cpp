// Recovery of unsaved work. This runs on the way out of the program, from ProgError and from signal
// handlers, when the heap or the stream layer may be what failed: it uses only system calls on file
// descriptors and static buffers (nothing from the heap budget), and reads arrays that are out on disk
// straight from their swap files.
#include "recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "fatal.h"
#include "platform/files.h"
#include "swapmem.h"
#include "vor.h"
#include "wads.h"

static_assert(std::endian::native == std::endian::little, "the level records are written as they are held");

namespace {

char RecoveryName[1024];
// Set while a signal handler runs: the heap and the streams may be in the middle of an operation then.
volatile sig_atomic_t InSignal = 0;
char Notice[1200];
uint8_t Buffer[32768];

const char *const LumpNames[10] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                   "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

bool WriteAll(int fd, const void *data, size_t size) {
    const uint8_t *p = (const uint8_t *)data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// Copies size bytes at offset of the open file src to fd.
bool CopyRange(int fd, int src, int64_t offset, int64_t size) {
    while (size > 0) {
        size_t piece = size < (int64_t)sizeof Buffer ? (size_t)size : sizeof Buffer;
        ssize_t n = pread(src, Buffer, piece, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !WriteAll(fd, Buffer, (size_t)n))
            return false;
        offset += n;
        size -= n;
    }
    return true;
}

// One level array: in memory, or out on disk in its swap file. False when it is neither: the level cannot
// be saved whole.
bool WriteArray(int fd, const void *array, const char *handle, int64_t size) {
    if (size <= 0)
        return true;
    if (array)
        return WriteAll(fd, array, (size_t)size);
    const char *file = SwapFileOf(handle);
    if (!file)
        return false;
    int src = open(file, O_RDONLY);
    if (src < 0)
        return false;
    bool ok = CopyRange(fd, src, 0, size);
    close(src);
    return ok;
}

// The old lump of that name among the level's ten entries, copied; a lump the level lacks is empty.
bool CopyOldLump(int fd, const char *name, int64_t *size) {
    *size = 0;
    MDirPtr m = Level->next;
    for (int i = 0; i < 10 && m; i++, m = m->next) {
        if (strncmp(m->dir.name, name, 8) != 0)
            continue;
        if (m->dir.size <= 0 || !m->wadfile || !m->wadfile->fileinfo)
            return true;
        *size = m->dir.size;
        return CopyRange(fd, fileno(m->wadfile->fileinfo), m->dir.start, m->dir.size);
    }
    return true;
}

void Put32(uint8_t *p, int64_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)((uint64_t)v >> (8 * i));
}

bool WriteLevel(int fd) {
    int64_t start[11], size[11];
    int64_t offset = 12;
    uint8_t header[12] = {'P', 'W', 'A', 'D', 11, 0, 0, 0, 0, 0, 0, 0};
    if (!WriteAll(fd, header, 12))
        return false;
    start[0] = 12;
    size[0] = 0;
    for (int lump = 0; lump < 10; lump++) {
        bool ok = true;
        int64_t n = 0;
        switch (lump) {
        case 0:
            n = (int64_t)NumThings * (int64_t)sizeof(Thing);
            ok = WriteArray(fd, Things, ThingsH, n);
            break;
        case 1:
            n = (int64_t)NumLineDefs * (int64_t)sizeof(LineDef);
            ok = WriteArray(fd, LineDefs, LineDefsH, n);
            break;
        case 2:
            n = (int64_t)NumSideDefs * (int64_t)sizeof(SideDef);
            ok = WriteArray(fd, SideDefs, SideDefsH, n);
            break;
        case 3:
            n = (int64_t)NumVertexes * (int64_t)sizeof(Vertex);
            ok = WriteArray(fd, Vertexes, VertexesH, n);
            break;
        case 7:
            n = (int64_t)NumSectors * (int64_t)sizeof(Sector);
            ok = WriteArray(fd, Sectors, SectorsH, n);
            break;
        default:
            ok = CopyOldLump(fd, LumpNames[lump], &n);
            break;
        }
        if (!ok)
            return false;
        start[lump + 1] = offset;
        size[lump + 1] = n;
        offset += n;
    }
    uint8_t dir[11 * 16] = {0};
    for (int e = 0; e < 11; e++) {
        Put32(dir + 16 * e, start[e]);
        Put32(dir + 16 * e + 4, size[e]);
        const char *name = e == 0 ? Level->dir.name : LumpNames[e - 1];
        for (int i = 0; i < 8 && name[i]; i++)
            dir[16 * e + 8 + i] = (uint8_t)name[i];
    }
    if (!WriteAll(fd, dir, sizeof dir))
        return false;
    Put32(header + 8, offset);
    return pwrite(fd, header + 8, 4, 8) == 4;
}

// Creates the first free DIR/LEVEL.RCn; -1 when dir takes none.
int CreateIn(const char *dir, const char *level) {
    for (int n = 1; n <= 99; n++) {
        snprintf(RecoveryName, sizeof RecoveryName, "%s%s.RC%d", dir, level, n);
        // A file of the same name in another case would be the one the program opens later. (The search
        // allocates, so a signal handler relies on O_EXCL alone.)
        if (!InSignal && VorExists(RecoveryName))
            continue;
        int fd = open(RecoveryName, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void OnSignal(int sig) {
    InSignal = 1;
    const char *name = WriteRecoveryFile();
    const char *notice = RecoveryNotice(name);
    if (*notice) {
        WriteAll(1, "\n", 1);
        WriteAll(1, notice, strlen(notice));
        WriteAll(1, "\n", 1);
    }
    for (const char *h : {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH})
        if (const char *file = SwapFileOf(h))
            unlink(file);
    AtomicUnlinkPending();
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

const char *WriteRecoveryFile() {
    if (!Level || !MadeChanges)
        return "";
    char level[9] = {0};
    memcpy(level, Level->dir.name, 8);
    // Beside the patch file the level came from, else here. A level of the main WAD is recovered here, where
    // its save would go: the main WAD often lives in a system directory that is not the user's.
    char dir[1024] = "";
    const char *from = Level->wadfile && Level->wadfile != WadFileList ? Level->wadfile->filename : nullptr;
    if (from && strlen(from) < sizeof dir) {
        snprintf(dir, sizeof dir, "%s", from);
        char *slash = strrchr(dir, '/');
        if (!slash)
            slash = strrchr(dir, '\\');
        if (slash)
            slash[1] = '\0';
        else
            dir[0] = '\0';
    }
    int fd = CreateIn(dir, level);
    if (fd < 0 && dir[0])
        fd = CreateIn("", level);
    if (fd < 0)
        return nullptr;
    bool ok = WriteLevel(fd);
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(RecoveryName);
        return nullptr;
    }
    return RecoveryName;
}

const char *RecoveryNotice(const char *name) {
    char level[9] = {0};
    if (Level)
        memcpy(level, Level->dir.name, 8);
    if (name == nullptr)
        snprintf(Notice, sizeof Notice, "The unsaved changes to %s could not be saved.", level);
    else if (*name)
        snprintf(Notice, sizeof Notice, "The unsaved changes to %s were saved in \"%s\".", level, name);
    else
        Notice[0] = '\0';
    return Notice;
}

void InstallRecoverySignals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        // A signal the program was started with ignored (nohup) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

// A fatal exit writes the unsaved level out before anything is released, and says where it went.
[[maybe_unused]] static const bool RecoveryRescueRegistered =
    (OnFatalRescue([] { return RecoveryNotice(WriteRecoveryFile()); }), true);
