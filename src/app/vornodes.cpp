// vornodes: the editor's node builder on the command line. Rebuilds SEGS, SSECTORS, NODES, REJECT and
// BLOCKMAP of the ExMy levels of a WAD file as the editor's save does after a geometry change, and copies
// every other entry as it is.
//
// The levels are built by up to -j worker processes (the builder works on the level globals), which take
// level numbers from a shared queue and write each level's ten new lumps into an anonymous memory file of
// that level. A worker that meets a fatal error, or dies, costs its level alone: that level is kept as it
// was and another worker takes the rest of the queue. A level alone in a file with little else is built in
// this process instead (see BuildHere), with the same result.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fatal.h"
#include "host.h"
#include "levels.h"
#include "nodes.h"
#include "nodes_precise.h"
#include "platform/files.h"
#include "swapmem.h"
#include "wads.h"

namespace {

const char *const Version = "vornodes (VOR) 1.0b";

// Exit statuses (also in the manual page).
enum { ExitOk = 0, ExitLevelKept = 1, ExitUsage = 2, ExitFile = 3 };

void PrintUsage(FILE *to) {
    fprintf(to, "Usage: vornodes IN.WAD [-o OUT.WAD] [-l E1M1,E2M3...] [-j N] [--mode written|precise] [-q] [-v]\n"
                "Rebuilds SEGS, SSECTORS, NODES, REJECT and BLOCKMAP of the ExMy levels of IN.WAD.\n"
                "  -o OUT.WAD  write the result to OUT.WAD (default: IN.WAD itself, the old file kept as .BAK)\n"
                "  -l LIST     only the levels named, separated by commas\n"
                "  -j N        build N levels at a time (default: one per processor)\n"
                "  --mode M    the node builder: written (the default) or precise\n"
                "  -q          print only errors\n"
                "  -v          also print the old and new size of each rebuilt lump\n"
                "  --help      this text\n"
                "  --version   the program's version\n");
}

struct Options {
    std::string in, out;
    bool outGiven = false;
    std::vector<std::string> levels;
    int jobs = 0;
    bool quiet = false, verbose = false;
};

[[noreturn]] __attribute__((format(printf, 1, 2))) void UsageError(const char *fmt, ...) {
    fprintf(stderr, "vornodes: ");
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fprintf(stderr, "\nTry \"vornodes --help\".\n");
    exit(ExitUsage);
}

// Names of the form ExMy with two digits, the levels the editor reads.
bool IsLevelName(const char *name) {
    return strnlen(name, 8) == 4 && name[0] == 'E' && name[2] == 'M' && name[1] >= '0' && name[1] <= '9' &&
           name[3] >= '0' && name[3] <= '9';
}

Options ParseArguments(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                UsageError("option %s needs a value", a);
            return argv[++i];
        };
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            PrintUsage(stdout);
            exit(ExitOk);
        } else if (!strcmp(a, "--version")) {
            printf("%s\n", Version);
            exit(ExitOk);
        } else if (!strcmp(a, "-o")) {
            o.out = value();
            o.outGiven = true;
        } else if (!strcmp(a, "-l")) {
            std::string list = value();
            size_t at = 0;
            while (at <= list.size()) {
                size_t comma = list.find(',', at);
                std::string name = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                for (char &c : name)
                    c = (char)toupper((unsigned char)c);
                if (!IsLevelName(name.c_str()))
                    UsageError("\"%s\" is not a level name of the form ExMy", name.c_str());
                if (std::find(o.levels.begin(), o.levels.end(), name) == o.levels.end())
                    o.levels.push_back(name);
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
        } else if (!strncmp(a, "-j", 2)) {
            const char *v = a[2] ? a + 2 : value();
            char *end = nullptr;
            long n = strtol(v, &end, 10);
            if (!end || *end || n < 1 || n > 1024)
                UsageError("-j needs a number of jobs from 1 to 1024, not \"%s\"", v);
            o.jobs = (int)n;
        } else if (!strcmp(a, "--mode")) {
            const char *v = value();
            if (!NodeBuilderKnown(v))
                UsageError("--mode needs written or precise, not \"%s\"", v);
            // The workers are forked after this and build with it.
            NodeBuilder = v;
        } else if (!strcmp(a, "-q")) {
            o.quiet = true;
        } else if (!strcmp(a, "-v")) {
            o.verbose = true;
        } else if (a[0] == '-' && a[1] != '\0') {
            UsageError("unknown option %s", a);
        } else if (o.in.empty()) {
            o.in = a;
        } else {
            UsageError("only one input file may be given (\"%s\" is a second)", a);
        }
    }
    if (o.in.empty())
        UsageError("no input file");
    if (o.jobs == 0) {
        cpu_set_t set;
        o.jobs = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        if (o.jobs < 1)
            o.jobs = 1;
    }
    return o;
}

struct Entry {
    char name[9];
    int32_t start, size;
};

// One level to rebuild: its marker's place in the directory, the entries of its lumps after it, and what
// its worker sent back.
struct LevelJob {
    std::string name;
    size_t marker = 0, lumps = 0; // directory index of the marker; the level's entries after it
    int memfd = -1;               // where its worker writes the report
    bool done = false, built = false;
    std::string error;
    int64_t dataAt = 0;     // where the lumps begin in the memory file (built)
    int32_t size[10] = {};  // the sizes of the ten lumps (built)
    int depth = 0;          // of the tree (built)
    int64_t start[11] = {}; // where the data of the marker and each entry after it begin, once written
    double seconds = 0;
    int splits = 0;
};

// The level's entries after its marker: those named as one of the ten level lumps, each name once.
size_t LevelLumpCount(const std::vector<Entry> &dir, size_t marker) {
    bool seen[10] = {false};
    size_t n = 0;
    for (size_t i = marker + 1; i < dir.size() && n < 10; i++, n++) {
        int k = 0;
        while (k < 10 && strcmp(dir[i].name, LevelLumpName(k)) != 0)
            k++;
        if (k == 10 || seen[k])
            break;
        seen[k] = true;
    }
    return n;
}

// ---- The worker ----------------------------------------------------------------------------------------

bool WriteAll(int fd, const void *p, size_t n) {
    const char *c = (const char *)p;
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        c += w;
        n -= (size_t)w;
    }
    return true;
}

// The depth of the tree: the most Nodes on a way from the root (the last record) to an SSector.
int TreeDepth(const std::vector<uint8_t> &nodes) {
    const int n = (int)(nodes.size() / 28);
    if (n == 0)
        return 0;
    std::vector<int> depth(n, 0);
    // Children are written before their parent, so one pass in record order sees every child first.
    for (int i = 0; i < n; i++) {
        int d = 0;
        for (int c = 0; c < 2; c++) {
            int child = nodes[28 * i + 24 + 2 * c] | (nodes[28 * i + 25 + 2 * c] << 8);
            if (!(child & 0x8000) && child < i)
                d = std::max(d, depth[child]);
        }
        depth[i] = d + 1;
    }
    return depth[n - 1];
}

// The report a worker leaves in a level's memory file: status 0, the tree's depth, the sizes of the ten
// lumps and the lumps one after the other; or status 1 and the reason.
struct ReportHead {
    int32_t status, splits;
    double seconds;
    int32_t depth;
    uint32_t size[10]; // the lumps' (status 0), or the reason's in size[0] (status 1)
};

bool SendResult(int fd, int status, double seconds, int splits, const std::vector<uint8_t> *lumps,
                const std::string &why) {
    ReportHead head{};
    head.status = status;
    head.splits = splits;
    head.seconds = seconds;
    if (status == 0) {
        head.depth = TreeDepth(lumps[6]);
        for (int k = 0; k < 10; k++)
            head.size[k] = (uint32_t)lumps[k].size();
    } else {
        head.size[0] = (uint32_t)why.size();
    }
    if (!WriteAll(fd, &head, sizeof head))
        return false;
    if (status != 0)
        return WriteAll(fd, why.data(), why.size());
    for (int k = 0; k < 10; k++)
        if (!WriteAll(fd, lumps[k].data(), lumps[k].size()))
            return false;
    return true;
}

// What a worker tells the parent on its own pipe: that it starts a level, and that the level's report is
// complete. A worker that ends in the middle of a level leaves the start without its end.
struct Note {
    int32_t done; // 0: started, 1: report complete
    int32_t job;
};

// Builds level name of the input into lumps, opening the input first unless opened is set (and then
// setting it): the seconds since the start and the split Vertices go to *seconds and *splits. False with
// *why when the level cannot be rebuilt; a fatal error comes as ProgErrorExit.
bool BuildLevel(const Options &o, bool iwad, bool &opened, const std::string &name, int helpers,
                std::vector<uint8_t> *lumps, double *seconds, int *splits, const char **why) {
    auto t0 = std::chrono::steady_clock::now();
    if (!opened) {
        if (iwad)
            OpenMainWad(o.in.c_str());
        else
            OpenPatchWad(o.in.c_str());
        opened = true;
    }
    ReadLevelData(name[1] - '0', name[3] - '0');
    NodeBuildHelpers = helpers;
    const int vertexes = NumVertexes;
    if (!BuildLevelLumps(lumps, why))
        return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *splits = (int)(lumps[3].size() / 4) - vertexes;
    return true;
}

// A worker: takes level numbers from the shared queue until it is empty and builds each in turn. After a
// fatal error the level state may be half released, so the worker reports the level and ends; the parent
// starts another for the rest of the queue.
[[noreturn]] void RunWorker(const Options &o, bool iwad, const std::vector<std::string> &names,
                            const std::vector<int> &helpers, const std::vector<int> &memfds, int queue, int notes,
                            const std::vector<pid_t> &kids) {
    // The WAD reader announces what it loads; the worker's only output is its reports.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    bool opened = false;
    for (;;) {
        int32_t job;
        ssize_t r;
        do
            r = read(queue, &job, sizeof job);
        while (r < 0 && errno == EINTR);
        if (r != (ssize_t)sizeof job || job < 0 || job >= (int32_t)names.size()) {
            // The queue is empty: the parent hears of the end at once, the workers this one started are
            // waited for.
            close(notes);
            for (pid_t k : kids)
                while (waitpid(k, nullptr, 0) < 0 && errno == EINTR) {
                }
            _exit(0);
        }
        Note start{0, job};
        if (!WriteAll(notes, &start, sizeof start))
            _exit(1);
        std::vector<uint8_t> lumps[10];
        bool fatal = false, sent;
        try {
            double seconds = 0;
            int splits = 0;
            const char *why = nullptr;
            if (BuildLevel(o, iwad, opened, names[job], helpers[job], lumps, &seconds, &splits, &why)) {
                sent = SendResult(memfds[job], 0, seconds, splits, lumps, "");
            } else {
                sent = SendResult(memfds[job], 1, 0, 0, nullptr, why);
            }
            ForgetLevelData();
        } catch (const ProgErrorExit &e) {
            sent = SendResult(memfds[job], 1, 0, 0, nullptr, e.message);
            fatal = true;
        }
        Note end{1, job};
        if (!sent || !WriteAll(notes, &end, sizeof end) || fatal)
            _exit(sent ? 0 : 1);
    }
}

// A level alone in its file, with less than this of other entries beside it, is built in the program
// itself: a worker would cost more (its start, its report, the copy of its lumps) than the copying of the
// other entries while it builds can save.
constexpr int64_t BuildHereBelow = 256 << 10;

// Builds the level of job in this process, as a worker would, and leaves its lumps in lumps.
void BuildHere(const Options &o, bool iwad, LevelJob &job, int helpers, std::vector<uint8_t> *lumps) {
    // The WAD reader announces what it loads, which does not belong in the report.
    fflush(stdout);
    const int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    try {
        bool opened = false;
        const char *why = nullptr;
        if (BuildLevel(o, iwad, opened, job.name, helpers, lumps, &job.seconds, &job.splits, &why)) {
            job.depth = TreeDepth(lumps[6]);
            for (int k = 0; k < 10; k++)
                job.size[k] = (int32_t)lumps[k].size();
            job.built = true;
        } else {
            job.error = why;
        }
    } catch (const ProgErrorExit &e) {
        // After a fatal error the level state may be half released: nothing more is asked of it.
        job.error = e.message;
    }
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    } else {
        close(1);
    }
    job.done = true;
}

// ---- Collecting the results ------------------------------------------------------------------------------

bool ReadAt(int fd, void *p, size_t n, off_t &at) {
    char *c = (char *)p;
    while (n > 0) {
        ssize_t r = pread(fd, c, n, at);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        c += r;
        n -= (size_t)r;
        at += r;
    }
    return true;
}

// Reads the report of job's worker; status is the worker's wait status when known, else -1. A built
// level's lumps stay in its memory file until they are written.
void Collect(LevelJob &job, int status) {
    job.done = true;
    off_t at = 0;
    ReportHead head;
    bool ok = ReadAt(job.memfd, &head, sizeof head, at);
    if (ok && head.status == 0) {
        int64_t total = at;
        for (int k = 0; k < 10; k++) {
            job.size[k] = (int32_t)head.size[k];
            total += head.size[k];
        }
        struct stat st;
        ok = fstat(job.memfd, &st) == 0 && st.st_size == total;
        job.built = ok;
        job.seconds = head.seconds;
        job.splits = head.splits;
        job.depth = head.depth;
        job.dataAt = at;
    } else if (ok) {
        ok = head.size[0] < 4096;
        if (ok) {
            job.error.resize(head.size[0]);
            ok = ReadAt(job.memfd, job.error.data(), head.size[0], at);
        }
    }
    if (!ok) {
        job.built = false;
        char why[80];
        if (status >= 0 && WIFSIGNALED(status))
            snprintf(why, sizeof why, "its build ended on signal %d", WTERMSIG(status));
        else
            snprintf(why, sizeof why, "its build ended without a result");
        job.error = why;
    }
    if (!job.built) {
        close(job.memfd);
        job.memfd = -1;
    }
}

// ---- The output file ---------------------------------------------------------------------------------------

void Put32(uint8_t *p, int32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)((uint32_t)v >> (8 * i));
}

// Copies size bytes at offset from in to the output's end, in the kernel where it can: between files of
// one file system, or from a memory file.
bool CopyRange(int in, int out, off_t offset, size_t size) {
    while (size > 0) {
        ssize_t n = copy_file_range(in, &offset, out, nullptr, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size -= (size_t)n;
    }
    while (size > 0) {
        ssize_t n = sendfile(out, in, &offset, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size -= (size_t)n;
    }
    static char buf[1 << 16];
    while (size > 0) {
        size_t want = std::min(size, sizeof buf);
        ssize_t n = pread(in, buf, want, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !WriteAll(out, buf, (size_t)n))
            return false;
        offset += n;
        size -= (size_t)n;
    }
    return true;
}

// A file that the output replaces (the old output, or in place the old backup) is opened before it is
// replaced, so that its space is freed only when that descriptor is closed: a large file's blocks take the
// file system milliseconds to free (more where it discards them on the disk), and nothing need wait for that.
int HoldReplaced(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Closes the held files. Those that have lost their last name and are large are closed by a child
// process, which holds none of the program's streams, so that the program ends without waiting for their
// space to be freed; where no child can be started they are closed here.
void ReleaseReplaced(const std::vector<int> &held) {
    std::vector<int> later;
    for (int fd : held) {
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink == 0 && st.st_size >= (1 << 20))
            later.push_back(fd);
        else if (fd >= 0)
            close(fd);
    }
    if (later.empty())
        return;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 0; fd < 3; fd++)
            close(fd);
        for (int fd : later)
            close(fd);
        _exit(0);
    }
    for (int fd : later)
        close(fd);
}

// The process that runs main: helper processes of a build it makes itself share its temporary file's
// name, which only this process may remove.
pid_t MainProcess = 0;

// An interrupted run leaves no temporary file behind.
void OnSignal(int sig) {
    if (getpid() == MainProcess)
        AtomicUnlinkPending();
    _exit(128 + sig);
}

// Nor does one that fails in a level it builds itself. The fault then comes again with the action it had
// before (the default, or a sanitizer's report); an abort is raised again with its default action.
struct sigaction FaultActions[NSIG];
void OnFault(int sig, siginfo_t *info, void *) {
    if (getpid() == MainProcess)
        AtomicUnlinkPending();
    if (sig != SIGABRT && info && info->si_code > 0) {
        sigaction(sig, &FaultActions[sig], nullptr);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

int main(int argc, char **argv) {
    Options o = ParseArguments(argc, argv);
    // The memory of one level is kept for the next rather than given back to the system and asked for again,
    // a page at a time, by the next level: here the first touch of a page costs more than most of what is
    // then done with it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    MainProcess = getpid();
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        signal(sig, OnSignal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction sa {};
        sa.sa_sigaction = OnFault;
        sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &FaultActions[sig]);
    }
    // The core's fatal errors come back here as exceptions: the input's, and each worker's for its level.
    ProgErrorThrows = true;
    Quiet = Quieter = TRUE;
    Expert = TRUE;
    InitSwap();

    std::vector<Entry> dir;
    bool iwad = false;
    try {
        WadPtr wad = BasicWadOpen(o.in.c_str());
        iwad = memcmp(wad->type, "IWAD", 4) == 0;
        for (int32_t i = 0; i < wad->dirsize; i++) {
            Entry e{};
            memcpy(e.name, wad->directory[i].name, 8);
            e.start = wad->directory[i].start;
            e.size = wad->directory[i].size;
            dir.push_back(e);
        }
        CloseWadFiles();
    } catch (const ProgErrorExit &e) {
        fprintf(stderr, "vornodes: %s\n", e.message.c_str());
        return ExitFile;
    }

    std::vector<LevelJob> jobs;
    int status = ExitOk;
    for (size_t i = 0; i < dir.size(); i++) {
        if (!IsLevelName(dir[i].name))
            continue;
        if (!o.levels.empty() && std::find(o.levels.begin(), o.levels.end(), dir[i].name) == o.levels.end())
            continue;
        LevelJob job;
        job.name = dir[i].name;
        job.marker = i;
        job.lumps = LevelLumpCount(dir, i);
        jobs.push_back(std::move(job));
    }
    for (const std::string &want : o.levels)
        if (std::none_of(jobs.begin(), jobs.end(), [&](const LevelJob &j) { return j.name == want; })) {
            fprintf(stderr, "vornodes: there is no level %s in \"%s\"\n", want.c_str(), o.in.c_str());
            return ExitUsage;
        }
    // The editor reads a level by its name, so only the first of two levels of one name could be read.
    for (size_t a = 0; a < jobs.size(); a++)
        for (size_t b = a + 1; b < jobs.size(); b++)
            if (jobs[b].name == jobs[a].name && jobs[b].error.empty()) {
                jobs[b].done = true;
                jobs[b].error = "a level of this name comes before it in the file";
            }

    // The largest levels first, so that the last worker to finish is a small one.
    std::vector<size_t> order;
    for (size_t j = 0; j < jobs.size(); j++)
        if (!jobs[j].done)
            order.push_back(j);
    auto weight = [&](size_t j) {
        int64_t w = 0;
        for (size_t k = jobs[j].marker + 1; k <= jobs[j].marker + jobs[j].lumps; k++)
            if (!strcmp(dir[k].name, "LINEDEFS"))
                w = dir[k].size;
        return w;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight(a) > weight(b); });
    // A level of more than its share of the work (the work spread evenly over the jobs) would end after
    // the rest: for each share or part of one beyond the first it gets a helper process for parts of its
    // tree, up to three.
    int64_t total = 0;
    for (size_t j : order)
        total += weight(j);
    std::vector<int> helpers(jobs.size(), 0);
    if (o.jobs > 1 && total > 0)
        for (size_t j : order)
            helpers[j] =
                (int)std::clamp<int64_t>((weight(j) * o.jobs + total - 1) / total - 1, 0, std::min(3, o.jobs - 1));

    std::vector<char> inlevel(dir.size(), 0);
    for (const LevelJob &job : jobs)
        for (size_t k = job.marker; k <= job.marker + job.lumps; k++)
            inlevel[k] = 1;
    size_t toBuild = 0;
    for (size_t j : order)
        toBuild += !jobs[j].done;
    int64_t copied = 0; // bytes of the entries copied as they are
    for (size_t i = 0; i < dir.size(); i++)
        if (!inlevel[i])
            copied += std::max(dir[i].size, 0);
    const bool here = toBuild == 1 && copied < BuildHereBelow;

    auto wall0 = std::chrono::steady_clock::now();
    // Every level's memory file is made before the first worker, which sees them all.
    std::vector<std::string> names;
    std::vector<int> memfds;
    for (LevelJob &job : jobs) {
        names.push_back(job.name);
        if (!job.done && !here) {
            job.memfd = memfd_create("vornodes", MFD_CLOEXEC);
            if (job.memfd < 0) {
                job.done = true;
                job.error = std::string("no memory file for its build: ") + strerror(errno);
            }
        }
        memfds.push_back(job.memfd);
    }
    int queue[2] = {-1, -1};
    if (pipe2(queue, O_CLOEXEC) != 0) {
        fprintf(stderr, "vornodes: no pipe for the workers: %s\n", strerror(errno));
        return ExitFile;
    }
    // One job builds the levels in the order their data go into the file (see sequence below), so that
    // each is written while the next is built; more jobs take the largest first.
    std::vector<size_t> queueOrder(order);
    if (o.jobs == 1)
        std::reverse(queueOrder.begin(), queueOrder.end());
    for (size_t j : queueOrder) {
        if (jobs[j].done || here)
            continue;
        int32_t n = (int32_t)j;
        WriteAll(queue[1], &n, sizeof n);
    }
    close(queue[1]);
    size_t left = here ? 0 : toBuild; // levels queued and not yet started by any worker
    const int workers = (int)std::min<size_t>((size_t)o.jobs, left);
    struct Worker {
        pid_t pid; // 0 for a worker another worker started
        int notes;
        int job; // the level it is building, or -1
    };
    std::vector<Worker> live;
    auto startWorker = [&]() {
        int notes[2];
        if (pipe2(notes, O_CLOEXEC) != 0)
            return false;
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
            close(notes[0]);
            for (const Worker &w : live)
                close(w.notes);
            RunWorker(o, iwad, names, helpers, memfds, queue[0], notes[1], {});
        }
        close(notes[1]);
        if (pid < 0) {
            close(notes[0]);
            return false;
        }
        live.push_back({pid, notes[0], -1});
        return true;
    };
    // The first workers start as a tree, each forking half of the ones after it, so that all of them run
    // after a few forks' time rather than one fork per worker in turn.
    auto startTree = [&](int count) {
        std::vector<std::array<int, 2>> pipes;
        for (int k = 0; k < count; k++) {
            std::array<int, 2> p;
            if (pipe2(p.data(), O_CLOEXEC) != 0)
                break;
            pipes.push_back(p);
        }
        count = (int)pipes.size();
        if (count == 0)
            return;
        fflush(stdout);
        fflush(stderr);
        pid_t root = fork();
        if (root == 0) {
            int lo = 0, hi = count;
            std::vector<pid_t> kids;
            while (hi - lo > 1) {
                int mid = lo + (hi - lo) / 2;
                pid_t kid = fork();
                if (kid == 0) {
                    lo = mid;
                    kids.clear();
                    continue;
                }
                if (kid > 0)
                    kids.push_back(kid);
                // A worker that could not be started closes its pipe with the rest below: the parent
                // sees it end with levels left and starts another.
                hi = mid;
            }
            for (int k = 0; k < count; k++) {
                close(pipes[k][0]);
                if (k != lo)
                    close(pipes[k][1]);
            }
            RunWorker(o, iwad, names, helpers, memfds, queue[0], pipes[lo][1], kids);
        }
        for (int k = 0; k < count; k++) {
            close(pipes[k][1]);
            if (root < 0)
                close(pipes[k][0]);
            else
                live.push_back({k == 0 ? root : 0, pipes[k][0], -1});
        }
    };
    // The output's state, for writing the levels as they come in (see flushReady).
    int in = -1, out = -1;
    bool writeok = false;
    int64_t offset = 12;
    // The levels' data follow the copied entries smallest level first (the reverse of the queue), so that
    // most can be written while the largest ones are still being built; the order depends on the input
    // alone, so the file is the same whatever the number of jobs.
    std::vector<size_t> sequence(order.rbegin(), order.rend());
    std::vector<uint8_t> hereLumps[10]; // the lumps of a level built here
    for (size_t j = 0; j < jobs.size(); j++)
        if (std::find(order.begin(), order.end(), j) == order.end())
            sequence.push_back(j);
    size_t written = 0; // the levels of sequence whose data are written
    auto writeJob = [&](LevelJob &job) {
        if (!writeok)
            return;
        if (job.built) {
            job.start[0] = offset;
            int64_t bytes = 0;
            for (int k = 0; k < 10; k++) {
                job.start[k + 1] = offset + bytes;
                bytes += job.size[k];
            }
            if (job.memfd >= 0) {
                // Straight from the memory file, in the kernel.
                writeok = CopyRange(job.memfd, out, job.dataAt, (size_t)bytes);
                close(job.memfd);
                job.memfd = -1;
            } else {
                for (int k = 0; k < 10 && writeok; k++)
                    writeok = WriteAll(out, hereLumps[k].data(), hereLumps[k].size());
            }
            offset += bytes;
            // On its way to the disk at once, as the copied entries are, so that the commit waits for less.
            if (writeok)
                sync_file_range(out, job.start[0], offset - job.start[0], SYNC_FILE_RANGE_WRITE);
        } else {
            // Kept as it was: the level's own entries, copied.
            for (size_t k = job.marker; k <= job.marker + job.lumps && writeok; k++) {
                job.start[k - job.marker] = offset;
                if (dir[k].size > 0)
                    writeok = CopyRange(in, out, dir[k].start, (size_t)dir[k].size);
                offset += std::max(dir[k].size, 0);
            }
        }
        if (offset > INT32_MAX)
            writeok = false;
    };
    auto flushReady = [&]() {
        while (writeok && written < sequence.size() && jobs[sequence[written]].done)
            writeJob(jobs[sequence[written++]]);
    };
    auto queued = [&]() {
        int bytes = 0;
        return ioctl(queue[0], FIONREAD, &bytes) != 0 || bytes > 0;
    };
    // Reads what the workers say until every one has ended; a worker that ends while levels are left is
    // replaced.
    auto serve = [&]() {
        while (!live.empty()) {
            std::vector<pollfd> fds;
            for (const Worker &w : live)
                fds.push_back({w.notes, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (size_t i = 0; i < fds.size(); i++) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                Worker &w = live[i];
                Note note;
                ssize_t r = read(w.notes, &note, sizeof note);
                if (r == (ssize_t)sizeof note) {
                    if (note.done == 0) {
                        w.job = note.job;
                        left--;
                    } else {
                        Collect(jobs[note.job], 0);
                        w.job = -1;
                        flushReady();
                    }
                    continue;
                }
                // The worker has ended (its status is known only for the parent's own children that have
                // already exited).
                int st = -1;
                if (w.pid > 0 && waitpid(w.pid, &st, WNOHANG) <= 0)
                    st = -1;
                if (w.job >= 0) {
                    Collect(jobs[w.job], st);
                    flushReady();
                }
                close(w.notes);
                w.pid = -1;
            }
            size_t before = live.size();
            live.erase(std::remove_if(live.begin(), live.end(), [](const Worker &w) { return w.pid < 0; }), live.end());
            // The start notes of other workers may not have been read yet: only levels still in the queue
            // call for a new worker, else every worker that ends at the queue's end would be replaced by
            // one that ends at once.
            for (size_t k = live.size(); k < before && left > 0 && queued(); k++)
                startWorker();
        }
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    };
    startTree(workers);
    if (live.empty() && left > 0)
        startWorker();

    // The output: the header, the data of every copied entry (while the workers build), then the rebuilt
    // levels' lumps in file order, then the directory in the input's order.
    const bool inplace = !o.outGiven || [&] {
        std::error_code ec;
        return std::filesystem::equivalent(ResolvePath(o.in.c_str()), ResolvePath(o.out.c_str()), ec);
    }();
    const std::string target = o.outGiven ? o.out : o.in;
    // Every way out before the commit, an early return as much as an exception, removes the temporary file.
    AtomicOutput output;
    AtomicFile &af = *output.get();
    in = open(ResolvePath(o.in.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
    writeok = in >= 0 && output.Open(target.c_str(), "wb");
    if (!writeok) {
        fprintf(stderr, "vornodes: cannot %s \"%s\": %s\n", in < 0 ? "read" : "create",
                in < 0 ? o.in.c_str() : target.c_str(), strerror(errno));
        // The levels not yet taken are taken from the queue here, so the workers end after the one they
        // are building.
        fcntl(queue[0], F_SETFL, O_NONBLOCK);
        int32_t dropped;
        while (read(queue[0], &dropped, sizeof dropped) == (ssize_t)sizeof dropped)
            left--;
        serve();
        return ExitFile;
    }
    out = fileno(af.fp);
    std::vector<int32_t> newstart(dir.size(), 0);
    std::vector<char> rebuilt(dir.size(), 0); // 1: an entry of a rebuilt level, replaced
    uint8_t header[12] = {'P', 'W', 'A', 'D'};
    memcpy(header, iwad ? "IWAD" : "PWAD", 4);
    writeok = WriteAll(out, header, sizeof header);
    // Runs of entries that follow each other in the input are copied as one.
    for (size_t i = 0; writeok && i < dir.size();) {
        if (inlevel[i] || dir[i].size <= 0) {
            newstart[i] = (int32_t)offset;
            i++;
            continue;
        }
        size_t j = i;
        int64_t from = dir[i].start, end = (int64_t)dir[i].start + dir[i].size;
        newstart[i] = (int32_t)offset;
        // The few bytes that pad entries to a multiple of four between them are copied with them.
        while (j + 1 < dir.size() && !inlevel[j + 1] && dir[j + 1].size > 0 && dir[j + 1].start >= end &&
               dir[j + 1].start - end < 8) {
            end = dir[j + 1].start;
            j++;
            newstart[j] = (int32_t)(offset + (dir[j].start - from));
            end += dir[j].size;
        }
        writeok = CopyRange(in, out, from, (size_t)(end - from));
        offset += end - from;
        i = j + 1;
    }
    // The copied entries are most of the file: their way to the disk starts now, while the levels are
    // built, so that the commit's sync waits only for the rest.
    if (writeok)
        sync_file_range(out, 0, offset, SYNC_FILE_RANGE_WRITE);
    // The file that the new one replaces (written elsewhere) or the backup that the old file replaces (in
    // place) is released when its name is taken, page by page of what is cached of it. That happens here,
    // while the levels are built; the file itself is left as it is.
    {
        std::string old = inplace ? "" : af.target;
        if (inplace) {
            char name[1024];
            BackupFileName(target.c_str(), name, sizeof name);
            old = ResolveWritePath(name);
        }
        int fd = old.empty() ? -1 : open(old.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (fd >= 0)
            close(fd);
    }
    if (here)
        for (size_t j : order)
            if (!jobs[j].done)
                BuildHere(o, iwad, jobs[j], helpers[j], hereLumps);
    flushReady();
    serve();
    // Levels whose build never reported are kept as they were.
    while (written < sequence.size())
        writeJob(jobs[sequence[written++]]);
    close(queue[0]);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    std::vector<uint8_t> directory;
    auto entry = [&](int32_t start, int32_t size, const char *name) {
        uint8_t b[16] = {0};
        Put32(b, start);
        Put32(b + 4, size);
        memcpy(b + 8, name, strnlen(name, 8));
        directory.insert(directory.end(), b, b + 16);
    };
    long totals[5] = {0, 0, 0, 0, 0};
    double cpu = 0;
    int builtCount = 0;
    size_t next = 0; // the first directory entry not yet listed
    for (LevelJob &job : jobs) {
        for (; next < job.marker; next++)
            if (!inlevel[next])
                entry(newstart[next], dir[next].size, dir[next].name);
        if (job.built) {
            entry((int32_t)job.start[0], 0, job.name.c_str());
            for (int k = 0; k < 10; k++)
                entry((int32_t)job.start[k + 1], job.size[k], LevelLumpName(k));
        } else {
            for (size_t k = job.marker; k <= job.marker + job.lumps; k++)
                entry((int32_t)job.start[k - job.marker], dir[k].size, dir[k].name);
        }
        next = job.marker + job.lumps + 1;
        if (job.built) {
            builtCount++;
            int segs = job.size[4] / 12, ssectors = job.size[5] / 4, nodes = job.size[6] / 28, depth = job.depth;
            totals[0] += segs;
            totals[1] += ssectors;
            totals[2] += nodes;
            totals[3] = std::max<long>(totals[3], depth);
            totals[4] += job.splits;
            cpu += job.seconds;
            if (!o.quiet) {
                printf("%-5s %7d segs %7d subsectors %7d nodes  depth %3d %6d split vertices %8.3f s\n",
                       job.name.c_str(), segs, ssectors, nodes, depth, job.splits, job.seconds);
                if (o.verbose)
                    for (int k = 3; k < 10; k++) {
                        if (k == 7)
                            continue;
                        int32_t old = -1;
                        for (size_t e = job.marker + 1; e <= job.marker + job.lumps; e++)
                            if (!strcmp(dir[e].name, LevelLumpName(k)))
                                old = dir[e].size;
                        printf("      %-8s %9d -> %9d bytes\n", LevelLumpName(k), old < 0 ? 0 : old, job.size[k]);
                    }
            }
        } else {
            fprintf(stderr, "vornodes: %s in \"%s\" is left as it was: %s\n", job.name.c_str(), o.in.c_str(),
                    job.error.c_str());
            status = ExitLevelKept;
        }
    }
    for (; next < dir.size(); next++)
        if (!inlevel[next])
            entry(newstart[next], dir[next].size, dir[next].name);

    uint8_t fields[8];
    Put32(fields, (int32_t)dir.size());
    Put32(fields + 4, (int32_t)offset);
    writeok = writeok && WriteAll(out, directory.data(), directory.size()) && pwrite(out, fields, 8, 4) == 8;
    close(in);
    if (!writeok) {
        int e = errno;
        output.Abort();
        fprintf(stderr, "vornodes: cannot write \"%s\": %s\n", target.c_str(),
                offset > INT32_MAX ? "the file would pass 2 GB" : strerror(e));
        return ExitFile;
    }
    if (inplace && builtCount == 0) {
        // Nothing changed: the file stays as it is, with no backup.
        output.Abort();
        return status;
    }
    // In place, the old file is kept under the editor's backup name. It is linked there before the new
    // file takes its name, so one of the two files stands under the name at every moment; where links
    // cannot be made it is renamed aside just before the commit, and back if the commit fails.
    std::string backup, link;
    bool linked = false, renamed = false;
    if (inplace) {
        char name[1024];
        BackupFileName(target.c_str(), name, sizeof name);
        backup = ResolveWritePath(name);
        link = backup + ".vornodes-" + std::to_string((long)getpid());
        linked = linkat(AT_FDCWD, af.target.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked)
            renamed = rename(af.target.c_str(), backup.c_str()) == 0;
        if (!linked && !renamed) {
            int e = errno;
            output.Abort();
            fprintf(stderr, "vornodes: cannot rename \"%s\" to \"%s\": %s\n", target.c_str(), name, strerror(e));
            return ExitFile;
        }
        backup = name;
    }
    std::vector<int> held;
    if (!inplace)
        held.push_back(HoldReplaced(af.target));
    else if (linked)
        held.push_back(HoldReplaced(ResolveWritePath(backup.c_str())));
    if (!output.Commit()) {
        for (int fd : held)
            if (fd >= 0)
                close(fd);
        if (linked)
            unlink(link.c_str());
        if (renamed)
            VorRename(backup.c_str(), target.c_str());
        fprintf(stderr, "vornodes: cannot write \"%s\": %s\n", target.c_str(), LastFileError().c_str());
        return ExitFile;
    }
    if (linked && rename(link.c_str(), ResolveWritePath(backup.c_str()).c_str()) != 0) {
        fprintf(stderr, "vornodes: \"%s\" is written, but the old file is left as \"%s\": %s\n", target.c_str(),
                link.c_str(), strerror(errno));
        backup = link;
    }
    ReleaseReplaced(held);
    if (!o.quiet) {
        printf("total %7ld segs %7ld subsectors %7ld nodes  depth %3ld %6ld split vertices %8.3f s", totals[0],
               totals[1], totals[2], totals[3], totals[4], cpu);
        printf("  (%d of %zu levels, %.3f s wall with %d jobs)\n", builtCount, jobs.size(), wall,
               std::min<int>(o.jobs, (int)std::max<size_t>(order.size(), 1)));
        if (inplace)
            printf("%s written; the old file is %s\n", target.c_str(), backup.c_str());
    }
    return status;
}
