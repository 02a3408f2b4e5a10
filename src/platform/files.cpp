// Case-insensitive file names, the main WAD search and atomic output files.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace {

struct PendingFile {
    unsigned long id;
    FILE *fp;
    std::string name; // for messages
    std::string base; // the temporary file's name in dirfd ("" for a direct stream)
    int dirfd;
    bool direct;
};

std::vector<PendingFile> Pending;
std::map<std::string, std::string> Aliases; // upper-cased bare name -> path

bool PathExists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

std::string Upper(const std::string &s) {
    std::string u = s;
    for (char &c : u)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return u;
}

// The entry of dir that equals comp ignoring case; the smallest such name when there are several, so the
// choice does not depend on the order the directory happens to list them in. "" when none.
std::string MatchInDir(const std::string &dir, const std::string &comp) {
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return "";
    std::string best;
    while (struct dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, comp.c_str()) == 0 && (best.empty() || strcmp(e->d_name, best.c_str()) < 0))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

std::string Resolve(const char *name, bool use_alias) {
    std::string s = name ? name : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.empty())
        return s;
    std::string out;
    size_t pos = 0;
    if (s[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool found_all = true;
    while (pos <= s.size()) {
        size_t slash = s.find('/', pos);
        if (slash == std::string::npos)
            slash = s.size();
        std::string comp = s.substr(pos, slash - pos);
        bool last = slash == s.size();
        if (!found_all || comp.empty() || comp == "." || comp == "..") {
            out += comp;
        } else {
            std::string dir = out;
            if (PathExists(dir + comp)) {
                out += comp;
            } else {
                std::string m = MatchInDir(dir, comp);
                if (m.empty()) {
                    found_all = false;
                    out += comp;
                } else {
                    out += m;
                }
            }
        }
        if (last)
            break;
        out += '/';
        pos = slash + 1;
    }
    if (!found_all && use_alias && s.find('/') == std::string::npos) {
        auto it = Aliases.find(Upper(s));
        if (it != Aliases.end())
            return it->second;
    }
    return out;
}

bool IsWriteMode(const char *mode) { return strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'); }

// Drops the pending file id from the list; false when it is not there (already committed or aborted).
bool Forget(unsigned long id) {
    for (size_t i = 0; i < Pending.size(); i++)
        if (Pending[i].id == id) {
            Pending.erase(Pending.begin() + (long)i);
            return true;
        }
    return false;
}

} // namespace

std::string ResolvePath(const char *name) { return Resolve(name, true); }

std::string ResolveWritePath(const char *name) { return Resolve(name, false); }

FILE *VorOpen(const char *name, const char *mode) {
    std::string p = IsWriteMode(mode) ? ResolveWritePath(name) : ResolvePath(name);
    return fopen(p.c_str(), mode);
}

bool VorExists(const char *name) {
    FILE *f = VorOpen(name, "rb");
    if (!f)
        return false;
    fclose(f);
    return true;
}

int VorRemove(const char *name) { return remove(ResolveWritePath(name).c_str()); }

int VorRename(const char *from, const char *to) {
    return rename(ResolveWritePath(from).c_str(), ResolveWritePath(to).c_str());
}

std::string FindMainWadFile(const char *name) {
    std::string s = name ? name : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.empty() || s.find('/') != std::string::npos)
        return s;
    std::string here = ResolveWritePath(s.c_str());
    if (PathExists(here))
        return here;
    std::vector<std::string> dirs;
    auto add = [&dirs](const char *d) {
        if (d && *d)
            dirs.push_back(d);
    };
    add(getenv("DOOMWADDIR"));
    if (const char *path = getenv("DOOMWADPATH")) {
        std::string p = path;
        size_t start = 0;
        while (start <= p.size()) {
            size_t colon = p.find(':', start);
            if (colon == std::string::npos)
                colon = p.size();
            std::string d = p.substr(start, colon - start);
            add(d.c_str());
            start = colon + 1;
        }
    }
    const char *xdg = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (xdg && *xdg)
        dirs.push_back(std::string(xdg) + "/games/doom");
    else if (home && *home)
        dirs.push_back(std::string(home) + "/.local/share/games/doom");
    dirs.push_back("/usr/local/share/games/doom");
    dirs.push_back("/usr/share/games/doom");
    for (const std::string &d : dirs) {
        std::string full = ResolveWritePath((d + "/" + s).c_str());
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return full;
    }
    return "";
}

void SetFileAlias(const char *name, const std::string &path) { Aliases[Upper(name)] = path; }

// Test hook for the fault tests: VOR_FAULT=create makes every AtomicOpen fail as a full disk would
// (ENOSPC). The other faults are passed to the real system call as an argument it must refuse, so that the
// program's own check of that call's result is what the tests exercise: "fsync" (the file's data),
// "close" (the temporary file's descriptor goes before fclose), "rename" and "dirsync" (the directory
// after the rename). Unset in normal use.
static bool FaultInjected(const char *what) {
    const char *f = getenv("VOR_FAULT");
    return f && strcmp(f, what) == 0;
}

namespace {

std::string LastError;
unsigned long NextId = 1;

// Records the failure of name with err (and a reason of our own when the system has none that fits),
// and leaves errno set to err.
bool Fail(const std::string &name, int err, const char *reason = nullptr) {
    LastError = "\"" + name + "\": " + (reason ? reason : strerror(err));
    errno = err;
    return false;
}

// What a file that is not a regular one is, for the message that refuses it.
const char *Kind(mode_t mode) {
    if (S_ISCHR(mode))
        return "is a character device, not a regular file";
    if (S_ISBLK(mode))
        return "is a block device, not a regular file";
    if (S_ISFIFO(mode))
        return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode))
        return "is a socket, not a regular file";
    return "is not a regular file";
}

std::string DirPart(const std::string &p) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string BasePart(const std::string &p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A link that lives in /proc (as /dev/stdout and /dev/fd/N lead there) stands for an open stream of some
// process; what it points at is no name to write a new file under.
bool InProc(const std::string &link) {
    char *dir = realpath(DirPart(link).c_str(), nullptr);
    bool proc = dir && strncmp(dir, "/proc/", 6) == 0;
    free(dir);
    return proc;
}

struct Target {
    std::string path; // the final name to replace or create
    bool exists = false;
    struct stat st = {};
};

// Follows path through symbolic links (when follow) to the name that is to be replaced or created, and
// checks that it is a regular file or nothing. false (with the failure recorded) otherwise.
bool FindTarget(const std::string &path, const std::string &name, bool follow, Target *t) {
    std::string p = path;
    for (int hops = 0;; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            int e = errno;
            if (e != ENOENT)
                return Fail(p == path ? name : p, e);
            t->path = p;
            t->exists = false;
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            t->path = p;
            t->exists = true;
            t->st = st;
            break;
        }
        if (!follow)
            return Fail(name, ELOOP, "is a symbolic link, which is not followed");
        if (hops >= 40)
            return Fail(name, ELOOP);
        if (InProc(p))
            return Fail(name, EINVAL, "stands for an open stream, not a file");
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size() - 1);
        int e = n < 0 ? errno : n == 0 || n >= PATH_MAX ? ENAMETOOLONG : 0;
        if (e)
            return Fail(p == path ? name : p, e);
        std::string to(buf.data(), (size_t)n);
        p = to[0] == '/' || p.find('/') == std::string::npos ? to : DirPart(p) + "/" + to;
    }
    std::string shown = t->path == path ? name : t->path;
    if (BasePart(t->path).empty() || (t->exists && S_ISDIR(t->st.st_mode)))
        return Fail(shown, EISDIR);
    if (t->exists && !S_ISREG(t->st.st_mode))
        return Fail(shown, EINVAL, Kind(t->st.st_mode));
    return true;
}

// Creates a new file of a random name beginning with prefix in dirfd, readable and writable by its owner
// only, as mkstemp would but relative to a directory, so that the temporary name never adds to the length
// of the target's path.
int CreateTemporary(int dirfd, const std::string &prefix, std::string *base) {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t seed = (uint64_t)getpid() * 0x9E3779B97F4A7C15ull ^ (uint64_t)time(nullptr);
    static uint64_t counter = 0;
    for (int attempt = 0; attempt < 1000; attempt++) {
        uint64_t r = seed ^ (++counter * 0xBF58476D1CE4E5B9ull) ^ (uint64_t)clock();
        r ^= r >> 31;
        r *= 0x94D049BB133111EBull;
        r ^= r >> 29;
        std::string name = prefix;
        for (int i = 0; i < 6; i++, r /= 62)
            name += chars[r % 62];
        int fd = openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *base = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

void Register(AtomicFile *af, FILE *fp, const std::string &base) {
    af->fp = fp;
    af->id = NextId++;
    Pending.push_back({af->id, fp, af->name, base, af->dirfd, af->direct});
}

bool OpenAtomic(AtomicFile *af, const char *name, const char *mode, bool follow) {
    af->fp = nullptr;
    af->direct = false;
    af->dirfd = -1;
    af->temp.clear();
    af->name = name ? name : "";
    if (FaultInjected("create"))
        return Fail(af->name, ENOSPC);
    std::string path = ResolveWritePath(name);
    if (path.empty())
        return Fail(af->name, ENOENT);
    Target t;
    if (!FindTarget(path, af->name, follow, &t))
        return false;
    af->target = t.path;
    if (t.path != path)
        af->name = t.path;
    std::string dir = DirPart(t.path), base = BasePart(t.path);
    // A directory that may not be read can still be written into; it is then only not synced.
    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0 && errno == EACCES)
        dirfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return Fail(af->name, errno);
    // The temporary name stays well within the file system's name limit whatever the target's length.
    std::string tempbase;
    int fd = CreateTemporary(dirfd, "." + base.substr(0, 64) + ".vor-", &tempbase);
    if (fd < 0) {
        int e = errno;
        close(dirfd);
        return Fail(af->name, e);
    }
    // The temporary file is private; the result gets the permissions a plain create would give it, or
    // those of the file it replaces, except the bits that would let a program run as its owner or group.
    mode_t perm;
    if (t.exists) {
        perm = t.st.st_mode & 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        perm = 0666 & ~mask;
    }
    FILE *fp = nullptr;
    if (fchmod(fd, perm) == 0)
        fp = fdopen(fd, strchr(mode, '+') ? "w+b" : "wb");
    if (!fp) {
        int e = errno;
        close(fd);
        unlinkat(dirfd, tempbase.c_str(), 0);
        close(dirfd);
        return Fail(af->name, e);
    }
    af->dirfd = dirfd;
    af->temp = (dir == "/" ? "" : dir) + "/" + tempbase;
    Register(af, fp, tempbase);
    return true;
}

bool IsStandardStream(FILE *fp) { return fp == stdout || fp == stderr; }

// Throws away what the stream still buffers and closes it: the file is about to be removed, and a last
// write of the buffer would only fail again on a full disk.
void Discard(FILE *fp) {
    __fpurge(fp);
    fclose(fp);
}

} // namespace

bool AtomicOpen(AtomicFile *af, const char *name, const char *mode) { return OpenAtomic(af, name, mode, true); }

bool AtomicOpenNoFollow(AtomicFile *af, const char *name, const char *mode) {
    return OpenAtomic(af, name, mode, false);
}

bool AtomicOpenStream(AtomicFile *af, const char *name, const char *mode) {
    std::string n = name ? name : "";
    std::string path = ResolveWritePath(name);
    FILE *fp = nullptr;
    if (n == "-" || path == "/dev/stdout")
        fp = stdout;
    else if (path == "/dev/stderr")
        fp = stderr;
    struct stat st;
    if (!fp && stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Never created here: the name must still be the device or FIFO it was a moment ago. A FIFO that
        // nothing reads from is refused rather than waited on.
        int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return Fail(n, errno, errno == ENXIO ? "is a FIFO that nothing reads from" : nullptr);
        struct stat now;
        if (fstat(fd, &now) != 0 || !(S_ISCHR(now.st_mode) || S_ISFIFO(now.st_mode))) {
            close(fd);
            return AtomicOpen(af, name, mode);
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        fp = fdopen(fd, "w");
        if (!fp) {
            int e = errno;
            close(fd);
            return Fail(n, e);
        }
    }
    if (!fp)
        return AtomicOpen(af, name, mode);
    af->name = n;
    af->target = path;
    af->temp.clear();
    af->direct = true;
    af->dirfd = -1;
    Register(af, fp, "");
    return true;
}

bool AtomicCommit(AtomicFile *af) {
    if (!af->fp)
        return Fail(af->name, EBADF);
    FILE *fp = af->fp;
    af->fp = nullptr;
    Forget(af->id);
    // A write error the caller did not see may have left no errno of its own.
    auto flushed = [fp] { return fflush(fp) == 0 && !ferror(fp); };
    errno = 0;
    if (af->direct) {
        bool ok = flushed();
        int e = errno ? errno : EIO;
        if (!IsStandardStream(fp) && fclose(fp) != 0 && ok) {
            ok = false;
            e = errno;
        }
        return ok || Fail(af->name, e);
    }
    bool ok = flushed();
    int e = errno ? errno : EIO;
    if (ok && fsync(FaultInjected("fsync") ? -1 : fileno(fp)) != 0) {
        ok = false;
        e = errno;
    }
    if (FaultInjected("close"))
        close(fileno(fp));
    if (fclose(fp) != 0 && ok) {
        ok = false;
        e = errno;
    }
    std::string tempbase = BasePart(af->temp), base = BasePart(af->target);
    if (ok && renameat(af->dirfd, tempbase.c_str(), af->dirfd, FaultInjected("rename") ? "" : base.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        unlinkat(af->dirfd, tempbase.c_str(), 0);
        close(af->dirfd);
        af->dirfd = -1;
        return Fail(af->name, e);
    }
    // The rename is only durable once the directory is: a crash before this could bring back the old
    // file, or no file at all. A directory opened only for its path cannot be synced; some file systems
    // cannot sync a directory at all, which they say with EINVAL.
    int flags = fcntl(af->dirfd, F_GETFL);
    bool syncable = flags != -1 && !(flags & O_PATH);
    bool synced = !syncable || fsync(FaultInjected("dirsync") ? -1 : af->dirfd) == 0 || errno == EINVAL;
    e = errno;
    close(af->dirfd);
    af->dirfd = -1;
    if (!synced) {
        std::string reason = std::string("its folder could not be synced: ") + strerror(e);
        return Fail(af->name, e, reason.c_str());
    }
    return true;
}

void AtomicAbort(AtomicFile *af) {
    FILE *fp = af->fp;
    af->fp = nullptr;
    // A file that the fatal exit or a test reset already aborted is no longer pending: its stream is gone.
    if (!fp || !Forget(af->id))
        return;
    if (af->direct) {
        if (!IsStandardStream(fp))
            fclose(fp);
        return;
    }
    Discard(fp);
    unlinkat(af->dirfd, BasePart(af->temp).c_str(), 0);
    close(af->dirfd);
    af->dirfd = -1;
}

void AtomicAbortAll() {
    std::vector<PendingFile> all;
    all.swap(Pending);
    for (PendingFile &p : all) {
        if (p.direct) {
            if (!IsStandardStream(p.fp))
                fclose(p.fp);
            continue;
        }
        Discard(p.fp);
        unlinkat(p.dirfd, p.base.c_str(), 0);
        close(p.dirfd);
    }
}

void AtomicUnlinkPending() {
    for (const PendingFile &p : Pending)
        if (!p.direct)
            unlinkat(p.dirfd, p.base.c_str(), 0);
}

FILE *OpenAppendNoFollow(const char *name) {
    std::string path = ResolveWritePath(name);
    // Not blocking: a FIFO at the name is refused below rather than waited on.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        int e = errno;
        // A FIFO without a reader or a socket fails the open with ENXIO; say what it is instead.
        struct stat st;
        const char *reason = nullptr;
        if ((e == ELOOP || e == ENXIO) && lstat(path.c_str(), &st) == 0)
            reason = S_ISLNK(st.st_mode) ? "is a symbolic link, which is not followed" : Kind(st.st_mode);
        Fail(name, e, reason);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        Fail(name, e, e == EISDIR ? nullptr : Kind(st.st_mode));
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *fp = fdopen(fd, "a");
    if (!fp) {
        int e = errno;
        close(fd);
        Fail(name, e);
    }
    return fp;
}

const std::string &LastFileError() { return LastError; }

std::string StreamError(FILE *fp, int err) {
    const char *reason = err ? strerror(err) : "the write failed";
    for (const PendingFile &p : Pending)
        if (p.fp == fp)
            return "\"" + p.name + "\": " + reason;
    return reason;
}

void ResetFiles() {
    AtomicAbortAll();
    Aliases.clear();
    LastError.clear();
}
