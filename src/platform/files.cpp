// Case-insensitive file names, the main WAD search and atomic output files.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

struct PendingFile {
    FILE *fp;
    std::string temp;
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

bool IsWriteMode(const char *mode) {
    return strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+');
}

void Forget(const std::string &temp) {
    for (size_t i = 0; i < Pending.size(); i++)
        if (Pending[i].temp == temp) {
            Pending.erase(Pending.begin() + (long)i);
            return;
        }
}

} // namespace

std::string ResolvePath(const char *name) {
    return Resolve(name, true);
}

std::string ResolveWritePath(const char *name) {
    return Resolve(name, false);
}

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

int VorRemove(const char *name) {
    return remove(ResolveWritePath(name).c_str());
}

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

void SetFileAlias(const char *name, const std::string &path) {
    Aliases[Upper(name)] = path;
}

// Test hook for the fault tests of the binary: VOR_FAULT=create makes every AtomicOpen fail as a full disk
// would (ENOSPC), VOR_FAULT=rename every AtomicCommit's rename (EIO). Unset in normal use.
static bool FaultInjected(const char *what) {
    const char *f = getenv("VOR_FAULT");
    return f && strcmp(f, what) == 0;
}

bool AtomicOpen(AtomicFile *af, const char *name, const char *mode) {
    af->fp = nullptr;
    if (FaultInjected("create")) {
        errno = ENOSPC;
        return false;
    }
    af->target = ResolveWritePath(name);
    af->temp.clear();
    if (af->target.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st;
    bool had_target = stat(af->target.c_str(), &st) == 0;
    if (had_target && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    size_t slash = af->target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : af->target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? af->target : af->target.substr(slash + 1);
    // The temporary name stays well within the file system's name limit whatever the target's length.
    std::string tmpl = dir + "." + base.substr(0, 64) + ".vor-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file private; the result gets the permissions a plain create would give it, or
    // those of the file it replaces.
    mode_t perm;
    if (had_target) {
        perm = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        perm = 0666 & ~mask;
    }
    if (fchmod(fd, perm) != 0) {
        int e = errno;
        close(fd);
        unlink(buf.data());
        errno = e;
        return false;
    }
    const char *fmode = strchr(mode, '+') ? "w+b" : "wb";
    FILE *fp = fdopen(fd, fmode);
    if (!fp) {
        int e = errno;
        close(fd);
        unlink(buf.data());
        errno = e;
        return false;
    }
    af->fp = fp;
    af->temp = buf.data();
    Pending.push_back({fp, af->temp});
    return true;
}

bool AtomicCommit(AtomicFile *af) {
    if (!af->fp)
        return false;
    bool ok = fflush(af->fp) == 0 && !ferror(af->fp);
    ok = (fclose(af->fp) == 0) && ok;
    af->fp = nullptr;
    Forget(af->temp);
    if (ok && FaultInjected("rename"))
        errno = EIO;
    else if (ok && rename(af->temp.c_str(), af->target.c_str()) == 0)
        return true;
    int e = errno;
    unlink(af->temp.c_str());
    errno = e;
    return false;
}

void AtomicAbort(AtomicFile *af) {
    if (af->fp) {
        fclose(af->fp);
        af->fp = nullptr;
        unlink(af->temp.c_str());
    }
    Forget(af->temp);
}

void AtomicAbortAll() {
    std::vector<PendingFile> all;
    all.swap(Pending);
    for (PendingFile &p : all) {
        fclose(p.fp);
        unlink(p.temp.c_str());
    }
}

void AtomicUnlinkPending() {
    for (const PendingFile &p : Pending)
        unlink(p.temp.c_str());
}

void ResetFiles() {
    AtomicAbortAll();
    Aliases.clear();
}
