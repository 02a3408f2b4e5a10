// Recovery of unsaved work. This runs on the way out of the program, from ProgError and from signal
// handlers, when the heap or the stream layer may be what failed: the writing uses only system calls on
// file descriptors and static buffers (nothing from the heap budget), and reads arrays that are out on disk
// straight from their swap files. The autosave shares the writing and runs from the editor loop.
#include "recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fatal.h"
#include "levels.h"
#include "platform/files.h"
#include "swapmem.h"
#include "vor.h"
#include "wads.h"

static_assert(std::endian::native == std::endian::little, "the level records are written as they are held");

int AutosaveMinutes = 5;

namespace {

constexpr size_t PathMax = 1024;

// A folder of PathMax, the level's name and the ending.
char RecoveryName[PathMax + 32];
// Set while a signal handler runs: the heap and the streams may be in the middle of an operation then.
volatile sig_atomic_t InSignal = 0;
char Notice[3 * PathMax];
uint8_t Buffer[32768];

const char *const LumpNames[10] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                   "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};
enum { LThings, LLineDefs, LSideDefs, LVertexes, LSegs, LSSectors, LNodes, LSectors, LReject, LBlockmap };

// What the last file written lacks, and the first folder that did not take it.
struct Outcome {
    unsigned missing = 0;          // one bit per lump whose array could not be had
    const char *changed = nullptr; // the level's file, changed since it was read: its node data was not copied
    char refused[PathMax] = "";    // the first folder that could not take the file ("" is the current one)
    int refusederrno = 0;          // and why; 0 when the first folder took it
};
Outcome Last;

// Where the level's files go first, noted outside signal handlers (finding it may search folders).
struct NotedFolder {
    MDirPtr level = nullptr;
    WadPtr wad = nullptr;
    const char *filename = nullptr;
    char dir[PathMax] = "";
    // The level's file as it was when noted: another program may rewrite it in place later.
    bool stated = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
};
NotedFolder Noted;

// The autosave clock and the file this run wrote for the level being edited.
long long ChangesSince = -1;
char AutosavePath[PathMax + 32] = "";
dev_t AutosaveDev = 0;
ino_t AutosaveIno = 0;

enum Result { Done, SourceFailed, TargetFailed };

bool WriteAll(int fd, const void *data, size_t size) {
    const uint8_t *p = (const uint8_t *)data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// Copies size bytes at offset of the open file src to fd.
Result CopyRange(int fd, int src, int64_t offset, int64_t size) {
    while (size > 0) {
        size_t piece = size < (int64_t)sizeof Buffer ? (size_t)size : sizeof Buffer;
        ssize_t n = pread(src, Buffer, piece, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return SourceFailed;
        if (!WriteAll(fd, Buffer, (size_t)n))
            return TargetFailed;
        offset += n;
        size -= n;
    }
    return Done;
}

// One level array: in memory, or out on disk in its swap file. SourceFailed when it is neither, or its
// swap file cannot be read whole.
Result WriteArray(int fd, const void *array, const char *handle, int64_t size) {
    if (size <= 0)
        return Done;
    if (array)
        return WriteAll(fd, array, (size_t)size) ? Done : TargetFailed;
    const char *file = SwapFileOf(handle);
    if (!file)
        return SourceFailed;
    int src = open(file, O_RDONLY | O_CLOEXEC);
    if (src < 0)
        return SourceFailed;
    struct stat st;
    Result r = fstat(src, &st) == 0 && st.st_size >= size ? CopyRange(fd, src, 0, size) : SourceFailed;
    close(src);
    return r;
}

// The old lump of that name among the level's ten entries; none when the level lacks it.
MDirPtr OldLump(const char *name) {
    MDirPtr m = Level->next;
    for (int i = 0; i < 10 && m; i++, m = m->next)
        if (strncmp(m->dir.name, name, 8) == 0)
            return m;
    return nullptr;
}

// The file of an old lump, when it is still as it was read (another program may have rewritten it).
bool Unchanged(MDirPtr m) {
    if (!m->wadfile || !m->wadfile->fileinfo)
        return false;
    struct stat st;
    if (fstat(fileno(m->wadfile->fileinfo), &st) != 0 || st.st_size != m->wadfile->filesize)
        return false;
    if (Noted.stated && m->wadfile == Noted.wad &&
        (st.st_size != Noted.size || st.st_mtim.tv_sec != Noted.mtime.tv_sec ||
         st.st_mtim.tv_nsec != Noted.mtime.tv_nsec))
        return false;
    return (int64_t)m->dir.start + m->dir.size <= st.st_size;
}

// The level's original Vertices and node lumps, when every one of them can still be copied as it was read;
// else null, with *changed set to the file that changed.
bool OldNodeDataIntact(const char **changed) {
    for (int lump : {LVertexes, LSegs, LSSectors, LNodes, LReject, LBlockmap}) {
        MDirPtr m = OldLump(LumpNames[lump]);
        if (m && m->dir.size > 0 && !Unchanged(m)) {
            *changed = m->wadfile ? m->wadfile->filename : nullptr;
            return false;
        }
    }
    return true;
}

Result CopyOldLump(int fd, int lump, int64_t *size) {
    *size = 0;
    MDirPtr m = OldLump(LumpNames[lump]);
    if (!m || m->dir.size <= 0)
        return Done;
    *size = m->dir.size;
    return CopyRange(fd, fileno(m->wadfile->fileinfo), m->dir.start, m->dir.size);
}

void Put32(uint8_t *p, int64_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)((uint64_t)v >> (8 * i));
}

// Writes the level to fd, at its start. With keepnodes, the Vertices and the node lumps are the level's
// old ones (SourceFailed when they cannot be read); without, the editor's Vertices and empty node lumps.
// An array that cannot be had is written empty and marked in Last.missing.
Result WriteLevel(int fd, bool keepnodes) {
    if (lseek(fd, 0, SEEK_SET) != 0 || ftruncate(fd, 0) != 0)
        return TargetFailed;
    Last.missing = 0;
    int64_t start[11], size[11];
    int64_t offset = 12;
    uint8_t header[12] = {'P', 'W', 'A', 'D', 11, 0, 0, 0, 0, 0, 0, 0};
    if (!WriteAll(fd, header, 12))
        return TargetFailed;
    start[0] = 12;
    size[0] = 0;
    // The Vertices a node build under way appended are its own, not the level's.
    int64_t vertexes = BuildVertexBase >= 0 && BuildVertexBase < NumVertexes ? BuildVertexBase : NumVertexes;
    for (int lump = 0; lump < 10; lump++) {
        Result r = Done;
        int64_t n = 0;
        switch (lump) {
        case LThings:
            n = (int64_t)NumThings * (int64_t)sizeof(Thing);
            r = WriteArray(fd, Things, ThingsH, n);
            break;
        case LLineDefs:
            n = (int64_t)NumLineDefs * (int64_t)sizeof(LineDef);
            r = WriteArray(fd, LineDefs, LineDefsH, n);
            break;
        case LSideDefs:
            n = (int64_t)NumSideDefs * (int64_t)sizeof(SideDef);
            r = WriteArray(fd, SideDefs, SideDefsH, n);
            break;
        case LVertexes:
            if (keepnodes) {
                r = CopyOldLump(fd, lump, &n);
            } else {
                n = vertexes * (int64_t)sizeof(Vertex);
                r = WriteArray(fd, Vertexes, VertexesH, n);
            }
            break;
        case LSectors:
            n = (int64_t)NumSectors * (int64_t)sizeof(Sector);
            r = WriteArray(fd, Sectors, SectorsH, n);
            break;
        default:
            if (keepnodes)
                r = CopyOldLump(fd, lump, &n);
            break;
        }
        bool old = keepnodes && lump != LThings && lump != LLineDefs && lump != LSideDefs && lump != LSectors;
        if (r == SourceFailed && old)
            return SourceFailed;
        if (r == SourceFailed) {
            // What went out of this array is dropped: the next lump starts where it began.
            Last.missing |= 1u << lump;
            n = 0;
            if (lseek(fd, offset, SEEK_SET) != offset)
                return TargetFailed;
        } else if (r == TargetFailed) {
            return TargetFailed;
        }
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
        return TargetFailed;
    Put32(header + 8, offset);
    if (pwrite(fd, header + 8, 4, 8) != 4 || ftruncate(fd, offset + (int64_t)sizeof dir) != 0)
        return TargetFailed;
    return Done;
}

// The folder part of path with its final "/", or "" for a bare name.
void FolderOf(const char *path, char *out, size_t n) {
    out[0] = '\0';
    size_t len = strlen(path);
    if (len >= n)
        return;
    memcpy(out, path, len + 1);
    for (char *c = out; *c; c++)
        if (*c == '\\')
            *c = '/';
    char *slash = strrchr(out, '/');
    if (slash)
        slash[1] = '\0';
    else
        out[0] = '\0';
}

// The folder where the files of the level whose marker is level go first: beside the patch WAD it came
// from, or "" (here) for a level of the main WAD, which often lives in a folder that is not the user's.
void FirstFolder(MDirPtr level, char *out, size_t n) {
    out[0] = '\0';
    WadPtr w = level->wadfile;
    if (!w || w == WadFileList || !w->filename)
        return;
    if (Noted.wad == w && Noted.filename == w->filename) {
        snprintf(out, n, "%s", Noted.dir);
        return;
    }
    // The name is kept as typed (upper case at the prompt), while the folder on disk may be in lower case:
    // only the search that opening used finds it. A signal handler cannot search.
    if (!InSignal) {
        try {
            FolderOf(ResolveWritePath(w->filename).c_str(), out, n);
            return;
        } catch (...) {
        }
    }
    FolderOf(w->filename, out, n);
}

// Creates every missing folder of path (which ends in "/").
void MakeFolders(char *path) {
    for (char *c = path + 1; *c; c++) {
        if (*c != '/')
            continue;
        *c = '\0';
        mkdir(path, 0700);
        *c = '/';
    }
}

// The folders to try, in order, without repeats; answers how many. make[i] is set for the one that is
// made when it is missing.
int Folders(MDirPtr level, char (*dirs)[PathMax], bool *make) {
    int count = 0;
    auto add = [&](const char *a, const char *b) {
        make[count] = false;
        char d[PathMax];
        if ((size_t)snprintf(d, sizeof d, "%s%s", a, b) >= sizeof d)
            return;
        for (int i = 0; i < count; i++)
            if (strcmp(dirs[i], d) == 0)
                return;
        memcpy(dirs[count++], d, sizeof d);
    };
    char first[PathMax];
    FirstFolder(level, first, sizeof first);
    add(first, "");
    add("", "");
    const char *state = getenv("XDG_STATE_HOME"), *home = getenv("HOME");
    int before = count;
    if (state && state[0] == '/')
        add(state, "/vor/");
    else if (home && home[0] == '/')
        add(home, "/.local/state/vor/");
    if (count > before)
        make[before] = true;
    const char *tmp = getenv("TMPDIR");
    add(tmp && *tmp ? tmp : "/tmp", "/");
    return count;
}

void SyncFolder(const char *dir) {
    int d = open(dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        fsync(d);
        close(d);
    }
}

// Writes the level to the temporary file temp. With keepfd, its descriptor is left open in *keepfd for
// the caller to sync; otherwise it is synced and closed. False with *err set (and the file removed).
bool WriteTemporary(const char *temp, int *err, int *keepfd) {
    int fd = open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && unlink(temp) == 0)
        fd = open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    const char *changed = nullptr;
    bool keep = !MadeMapChanges && !LevelRenumbered && BuildVertexBase < 0 && OldNodeDataIntact(&changed);
    Last.changed = changed;
    Result r = WriteLevel(fd, keep);
    if (r == SourceFailed) {
        Last.changed = Level->wadfile ? Level->wadfile->filename : nullptr;
        r = WriteLevel(fd, false);
    }
    bool ok = r == Done;
    if (!ok)
        *err = errno ? errno : EIO;
    if (ok && keepfd) {
        *keepfd = fd;
        return true;
    }
    if (ok && fsync(fd) != 0) {
        *err = errno;
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        *err = errno;
        ok = false;
    }
    if (!ok)
        unlink(temp);
    return ok;
}

// Puts the written temporary file under the first free DIR/LEVEL.RCn (never replacing a file).
bool NameRecovery(const char *dir, const char *level, const char *temp, int *err) {
    for (int n = 1; n <= 99; n++) {
        snprintf(RecoveryName, sizeof RecoveryName, "%.*s%s.RC%d", (int)(PathMax - 1), dir, level, n);
        // A file of the same name in another case would be the one the program opens later. (The search
        // allocates, so a signal handler relies on the exclusive link alone.)
        if (!InSignal && VorExists(RecoveryName))
            continue;
        if (link(temp, RecoveryName) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
            *err = errno;
            return false;
        }
        // A file system without hard links: the name is taken first, then the file moved over it.
        int fd = open(RecoveryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || close(fd) != 0 || rename(temp, RecoveryName) != 0) {
            *err = errno;
            unlink(RecoveryName);
            return false;
        }
        return true;
    }
    *err = EEXIST;
    return false;
}

// The name DIR/LEVEL.AUTO in RecoveryName, when nothing but a regular file stands there.
bool AutosaveTarget(const char *dir, const char *level, int *err) {
    snprintf(RecoveryName, sizeof RecoveryName, "%.*s%s.AUTO", (int)(PathMax - 1), dir, level);
    std::string target = ResolveWritePath(RecoveryName);
    if (target.size() >= sizeof RecoveryName) {
        *err = ENAMETOOLONG;
        return false;
    }
    memcpy(RecoveryName, target.c_str(), target.size() + 1);
    struct stat st;
    if (lstat(RecoveryName, &st) == 0 && !S_ISREG(st.st_mode)) {
        *err = EEXIST;
        return false;
    }
    return true;
}

// An autosave's last steps (sync, rename over the old one, sync of the folder), which can wait on a busy
// disk for longer than a frame: they run beside the editor. The editor thread fills the record, then
// hands it over with the state; the committing thread hands it back with the result.
struct Commit {
    int fd = -1;
    char level[9] = "";
    char temp[PathMax + 64] = "", target[PathMax + 32] = "", dir[PathMax] = "";
    bool ok = false;
    int err = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};
Commit Pending;
enum { CommitNone, CommitUnderWay, CommitFinished };
std::atomic<int> CommitState{CommitNone};

void RunCommit() {
    Commit &c = Pending;
    c.ok = fsync(c.fd) == 0;
    c.err = c.ok ? 0 : errno;
    if (close(c.fd) != 0 && c.ok) {
        c.ok = false;
        c.err = errno;
    }
    if (c.ok && rename(c.temp, c.target) != 0) {
        c.ok = false;
        c.err = errno;
    }
    if (!c.ok) {
        unlink(c.temp);
    } else {
        SyncFolder(c.dir);
        struct stat st;
        if (stat(c.target, &st) == 0) {
            c.dev = st.st_dev;
            c.ino = st.st_ino;
        }
    }
    CommitState.store(CommitFinished, std::memory_order_release);
}

void StartCommit() {
    CommitState.store(CommitUnderWay, std::memory_order_release);
    try {
        std::thread(RunCommit).detach();
    } catch (...) {
        RunCommit();
    }
}

// Writes the level into the first folder that takes it whole; the name written, or null.
const char *WriteLevelFile(bool autosave) {
    char level[9] = {0};
    memcpy(level, Level->dir.name, 8);
    static char dirs[4][PathMax];
    static bool make[4];
    static char temp[PathMax + 64];
    int count = Folders(Level, dirs, make);
    Last = Outcome();
    for (int i = 0; i < count; i++) {
        const char *dir = dirs[i];
        int err = 0;
        if (make[i])
            MakeFolders(dirs[i]);
        bool ok = (size_t)snprintf(temp, sizeof temp, "%s%s.%d.%s", dir, level, (int)getpid(),
                                   autosave ? "autosave" : "recovery") < sizeof temp;
        if (autosave) {
            int fd = -1;
            ok = ok && AutosaveTarget(dir, level, &err) && WriteTemporary(temp, &err, &fd);
            if (ok) {
                Commit &c = Pending;
                c = Commit();
                c.fd = fd;
                memcpy(c.level, level, sizeof c.level);
                memcpy(c.temp, temp, sizeof c.temp);
                memcpy(c.target, RecoveryName, sizeof c.target);
                snprintf(c.dir, sizeof c.dir, "%.*s", (int)(PathMax - 1), dir);
                StartCommit();
                return RecoveryName;
            }
        } else {
            ok = ok && WriteTemporary(temp, &err, nullptr);
            if (ok) {
                ok = NameRecovery(dir, level, temp, &err);
                unlink(temp);
            }
            if (ok) {
                SyncFolder(dir);
                return RecoveryName;
            }
        }
        if (Last.refusederrno == 0) {
            snprintf(Last.refused, sizeof Last.refused, "%.*s", (int)(PathMax - 1), dir);
            Last.refusederrno = err ? err : EIO;
        }
    }
    return nullptr;
}

// The notice's list of the arrays that could not be had.
void AppendMissing(char *out, size_t n) {
    static const char *const names[10] = {"Things", "LineDefs", "SideDefs", "Vertices", nullptr,
                                          nullptr,  nullptr,    "Sectors",  nullptr,    nullptr};
    int total = 0;
    for (int i = 0; i < 10; i++)
        total += (Last.missing >> i) & 1;
    if (total == 0)
        return;
    size_t len = strlen(out);
    snprintf(out + len, n - len, " It lacks the ");
    int done = 0;
    for (int i = 0; i < 10; i++) {
        if (!((Last.missing >> i) & 1))
            continue;
        len = strlen(out);
        const char *sep = done == 0 ? "" : done == total - 1 ? " and the " : ", the ";
        snprintf(out + len, n - len, "%s%s", sep, names[i]);
        done++;
    }
    len = strlen(out);
    snprintf(out + len, n - len,
             total == 1 ? ", whose swap file could not be read." : ", whose swap files could not be read.");
}

struct sigaction OldActions[NSIG];

void OnSignal(int sig, siginfo_t *info, void *) {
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
    // A fault of the program's own comes again when the handler returns to the failed instruction, and
    // then meets the action the program had before (the default, or a sanitizer's report); any other
    // signal is raised again with its default action, which ends the program as it would have.
    bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    if (fault && info && info->si_code > 0) {
        sigaction(sig, &OldActions[sig], nullptr);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

const int TerminatingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A stack of its own for the handler, so that it also runs when the program's stack ran out.
alignas(16) char SignalStack[64 * 1024];

} // namespace

const char *WriteRecoveryFile() {
    // An autosave under way is finished first, or, in a signal handler, which cannot wait, its temporary
    // file is removed (its rename then fails).
    if (!InSignal)
        FinishAutosave();
    else if (CommitState.load(std::memory_order_acquire) == CommitUnderWay)
        unlink(Pending.temp);
    if (!Level || !MadeChanges)
        return "";
    return WriteLevelFile(false);
}

const char *RecoveryNotice(const char *name) {
    char level[9] = {0};
    if (Level)
        memcpy(level, Level->dir.name, 8);
    Notice[0] = '\0';
    if (name && !*name)
        return Notice;
    if (name == nullptr)
        snprintf(Notice, sizeof Notice, "The unsaved changes to %s could not be saved.", level);
    else
        snprintf(Notice, sizeof Notice, "The unsaved changes to %s were saved in \"%s\".", level, name);
    size_t len = strlen(Notice);
    if (Last.refusederrno != 0) {
        const char *why = strerrordesc_np(Last.refusederrno);
        if (Last.refused[0])
            snprintf(Notice + len, sizeof Notice - len, " The folder \"%s\" could not take them (%s).", Last.refused,
                     why ? why : "unknown error");
        else
            snprintf(Notice + len, sizeof Notice - len, " The current directory could not take them (%s).",
                     why ? why : "unknown error");
    }
    if (name == nullptr)
        return Notice;
    AppendMissing(Notice, sizeof Notice);
    if (Last.changed) {
        len = strlen(Notice);
        snprintf(Notice + len, sizeof Notice - len,
                 " Its node data was left out, as \"%s\" has changed since it was read: it is rebuilt when the "
                 "level is saved.",
                 Last.changed);
    }
    return Notice;
}

void InstallRecoverySignals() {
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = SignalStack;
    ss.ss_size = sizeof SignalStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnSignal;
    sigemptyset(&sa.sa_mask);
    // No second signal breaks into the writing; a fault in the handler itself then ends the program at once.
    for (int sig : TerminatingSignals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : FaultSignals)
        sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    auto install = [&sa](int sig) {
        // A signal the program was started with ignored (nohup) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
            return;
        sigaction(sig, &sa, &OldActions[sig]);
    };
    for (int sig : TerminatingSignals)
        install(sig);
    for (int sig : FaultSignals)
        install(sig);
    // A write past the file-size limit then fails with EFBIG, which every writer reports and cancels
    // cleanly, instead of ending the program with its output half written.
    signal(SIGXFSZ, SIG_IGN);
}

// ---- Autosave ----------------------------------------------------------------------------------------------

namespace {

// Removes the autosave this run wrote, if it is still the file there.
void UnlinkOwnAutosave() {
    if (!AutosavePath[0])
        return;
    // Only the file this run wrote: a save may since have put the level itself under that name.
    struct stat st;
    if (stat(AutosavePath, &st) == 0 && st.st_dev == AutosaveDev && st.st_ino == AutosaveIno)
        unlink(AutosavePath);
    AutosavePath[0] = '\0';
}

// Takes the result of a finished commit.
void CollectCommit() {
    if (CommitState.load(std::memory_order_acquire) != CommitFinished)
        return;
    const Commit &c = Pending;
    CommitState.store(CommitNone, std::memory_order_relaxed);
    if (!c.ok) {
        LogMessage(": Autosave of %s to \"%s\" failed: %s\n", c.level, c.target, strerrordesc_np(c.err));
        return;
    }
    LogMessage(": Autosaved %s to \"%s\"\n", c.level, c.target);
    // A later autosave that had to go to another folder leaves no older one behind.
    if (strcmp(AutosavePath, c.target) != 0)
        UnlinkOwnAutosave();
    memcpy(AutosavePath, c.target, sizeof AutosavePath);
    AutosaveDev = c.dev;
    AutosaveIno = c.ino;
}

} // namespace

void FinishAutosave() {
    while (CommitState.load(std::memory_order_acquire) == CommitUnderWay)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CollectCommit();
}

const char *AutosaveTick(long long nowms, bool inplace) {
    CollectCommit();
    if (!Level)
        return nullptr;
    // Noted again for each level and each file it comes from (a save opens the file it wrote).
    WadPtr wad = Level->wadfile;
    struct stat st;
    bool stated = wad && wad->fileinfo && fstat(fileno(wad->fileinfo), &st) == 0;
    if (Level != Noted.level || wad != Noted.wad || !wad || wad->filename != Noted.filename ||
        (stated && (st.st_dev != Noted.dev || st.st_ino != Noted.ino))) {
        Noted = NotedFolder();
        FirstFolder(Level, Noted.dir, sizeof Noted.dir);
        Noted.level = Level;
        Noted.wad = wad;
        Noted.filename = wad ? wad->filename : nullptr;
        if (stated) {
            Noted.stated = true;
            Noted.dev = st.st_dev;
            Noted.ino = st.st_ino;
            Noted.size = st.st_size;
            Noted.mtime = st.st_mtim;
        }
    }
    if (!MadeChanges) {
        ChangesSince = -1;
        return nullptr;
    }
    if (ChangesSince < 0 || nowms < ChangesSince)
        ChangesSince = nowms;
    // The one before is still being committed: this pass leaves it alone.
    if (AutosaveMinutes <= 0 || nowms - ChangesSince < (long long)AutosaveMinutes * 60000 ||
        CommitState.load(std::memory_order_acquire) != CommitNone)
        return nullptr;
    ChangesSince = nowms;
    const char *name = WriteLevelFile(true);
    if (!name) {
        char level[9] = {0};
        memcpy(level, Level->dir.name, 8);
        LogMessage(": Autosave of %s failed: %s\n", level, RecoveryNotice(name));
    } else if (inplace) {
        FinishAutosave();
    }
    return name;
}

void RemoveAutosave() {
    FinishAutosave();
    ChangesSince = -1;
    UnlinkOwnAutosave();
}

std::string NewerAutosave(MDirPtr level) {
    if (!level || !level->wadfile || !level->wadfile->filename)
        return "";
    struct stat source;
    if (stat(ResolvePath(level->wadfile->filename).c_str(), &source) != 0)
        return "";
    char name[9] = {0};
    memcpy(name, level->dir.name, 8);
    char dirs[4][PathMax];
    bool make[4];
    int count = Folders(level, dirs, make);
    std::string best;
    struct timespec newest = source.st_mtim;
    for (int i = 0; i < count; i++) {
        std::string file = std::string(dirs[i]) + name + ".AUTO";
        std::string path = ResolvePath(file.c_str());
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_mtim.tv_sec > newest.tv_sec ||
            (st.st_mtim.tv_sec == newest.tv_sec && st.st_mtim.tv_nsec > newest.tv_nsec)) {
            newest = st.st_mtim;
            best = path;
        }
    }
    return best;
}

void ReportNewerAutosaves() {
    for (MDirPtr m = MasterDir; m; m = m->next) {
        if (!IsLevelMarker(m->dir.name))
            continue;
        std::string file = NewerAutosave(m);
        if (file.empty())
            continue;
        char name[9] = {0};
        memcpy(name, m->dir.name, 8);
        printf("[%s has an autosave newer than \"%s\": \"%s\". Read it to go on from there.]\n", name,
               m->wadfile->filename, file.c_str());
    }
}

// A fatal exit writes the unsaved level out before anything is released, and says where it went.
[[maybe_unused]] static const bool RecoveryRescueRegistered =
    (OnFatalRescue([] { return RecoveryNotice(WriteRecoveryFile()); }), true);
void ResetRecovery() {
    FinishAutosave();
    Noted = NotedFolder();
    ChangesSince = -1;
    AutosavePath[0] = '\0';
    Last = Outcome();
}
