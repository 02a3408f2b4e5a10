// bench_nodes [IWAD]: rebuilds NODES, SEGS, SSECTORS, REJECT and BLOCKMAP of every level of the main WAD
// (freedoom1.wad by default) through the level saver, and runs zdbsp on the same levels in the same run.
// Prints per level and in total: time, Segs, SSectors, Nodes, split Segs and tree depth for both, and the
// ratio of the two times. zdbsp's time is the build time it reports itself (process start and WAD copying
// left out); VOR's is the whole save. Each is the shortest of three runs.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "levels.h"
#include "main.h"
#include "nodecheck.h"
#include "nodes.h"
#include "swapmem.h"
#include "wads.h"

namespace fs = std::filesystem;

namespace {

// Each build is timed this many times and the shortest kept, for both builders, against the noise of a
// busy machine.
const int Repeats = 3;

// Processor time of this process, and of its finished children, in seconds.
double OwnCpu() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}
double ChildCpu() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec +
           ((double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_usec) * 1e-6;
}

struct Figures {
    double seconds = 0, cpu = 0;
    long segs = 0, subs = 0, nodes = 0, splits = 0, depth = 0;
    int rechosen = 0;
};

Figures Measure(const std::string &file, const std::string &level, long sides) {
    Figures f;
    std::vector<nodecheck::LevelData> lv;
    std::string err;
    if (!nodecheck::ReadLevels(file, &lv, &err)) {
        fprintf(stderr, "bench_nodes: %s\n", err.c_str());
        exit(2);
    }
    for (auto &l : lv)
        if (l.name == level) {
            f.segs = (long)l.segs.size();
            f.subs = (long)l.subs.size();
            f.nodes = (long)l.nodes.size();
            f.splits = f.segs - sides;
            f.depth = nodecheck::TreeDepth(l);
        }
    return f;
}

// zdbsp's own report: a "----NAME----" line, then "   S seconds." for that level.
std::map<std::string, double> ZdbspTimes(const std::string &log) {
    std::map<std::string, double> t;
    FILE *f = fopen(log.c_str(), "r");
    char line[512];
    std::string cur;
    while (f && fgets(line, sizeof line, f)) {
        char name[64];
        double s;
        if (sscanf(line, " ----%63[^-]----", name) == 1)
            cur = name;
        else if (!cur.empty() && sscanf(line, " %lf seconds.", &s) == 1)
            t[cur] = s;
    }
    if (f)
        fclose(f);
    return t;
}

} // namespace

int main(int argc, char **argv) {
    const char *iwad = argc > 1 ? argv[1] : "/usr/share/games/doom/freedoom1.wad";
    fs::path dir = fs::temp_directory_path() / ("vorbench." + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    InitSwap();
    Expert = TRUE;
    // The saver's and the WAD module's loading lines would bury the table.
    FILE *quiet = freopen("bench.log", "w", stdout);
    (void)quiet;
    OpenMainWad(iwad);
    std::vector<std::pair<int, int>> levels;
    for (MDirPtr m = MasterDir; m; m = m->next)
        if (IsLevelMarker(m->dir.name))
            levels.push_back({m->dir.name[1] - '0', m->dir.name[3] - '0'});

    std::vector<std::string> names;
    std::map<std::string, Figures> vor;
    std::map<std::string, long> sides;
    for (auto [e, m] : levels) {
        char name[8], copy[32], out[32];
        snprintf(name, sizeof name, "E%dM%d", e, m);
        snprintf(copy, sizeof copy, "in_%s.wad", name);
        snprintf(out, sizeof out, "vor_%s.wad", name);
        names.push_back(name);
        // The level as it stands, for zdbsp: the same objects, the old node data copied.
        ReadLevelData(e, m);
        MadeMapChanges = FALSE;
        SaveLevelData(copy);
        CloseWadFiles();
        OpenMainWad(iwad);

        double best = 1e9, bestcpu = 1e9;
        long s = 0;
        int rechosen = 0;
        for (int rep = 0; rep < Repeats; rep++) {
            ReadLevelData(e, m);
            s = 0;
            for (int i = 0; i < NumLineDefs; i++)
                s += (LineDefs[i].sidedef1 >= 0) + (LineDefs[i].sidedef2 >= 0);
            MadeMapChanges = TRUE;
            double c0 = OwnCpu();
            auto t0 = std::chrono::steady_clock::now();
            SaveLevelData(out);
            auto t1 = std::chrono::steady_clock::now();
            bestcpu = std::min(bestcpu, OwnCpu() - c0);
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
            rechosen = NodeLinesRechosen;
            ForgetLevelData();
            CloseWadFiles();
            OpenMainWad(iwad);
        }
        sides[name] = s;
        Figures f = Measure(out, name, s);
        f.seconds = best;
        f.cpu = bestcpu;
        f.rechosen = rechosen;
        vor[name] = f;
    }
    CloseWadFiles();

    std::map<std::string, Figures> zd;
    std::string zlog = (dir / "zdbsp.log").string();
    double zwall = 0;
    std::map<std::string, double> zbest;
    for (const std::string &name : names) {
        double wall = 1e9, cpu = 1e9;
        for (int rep = 0; rep < Repeats; rep++) {
            remove(zlog.c_str());
            std::string cmd = "zdbsp -R -q -o zd_" + name + ".wad in_" + name + ".wad > " + zlog + " 2>&1";
            double c0 = ChildCpu();
            auto t0 = std::chrono::steady_clock::now();
            int rc = system(cmd.c_str());
            wall = std::min(wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            cpu = std::min(cpu, ChildCpu() - c0);
            if (rc != 0) {
                fprintf(stderr, "bench_nodes: zdbsp failed on %s (is it installed?)\n", name.c_str());
                return 2;
            }
            auto ztimes = ZdbspTimes(zlog);
            double t = ztimes.count(name) ? ztimes[name] : 0;
            zbest[name] = rep == 0 ? t : std::min(zbest[name], t);
        }
        zwall += wall;
        zd[name] = Measure("zd_" + name + ".wad", name, sides[name]);
        zd[name].seconds = zbest[name];
        zd[name].cpu = cpu;
    }

    fprintf(stderr, "%-5s | %9s %6s %5s %5s %6s %5s %4s | %9s %6s %5s %5s %6s %5s\n", "level", "VOR s", "Segs", "SSect",
            "Nodes", "splits", "depth", "re", "zdbsp s", "Segs", "SSect", "Nodes", "splits", "depth");
    Figures tv, tz;
    for (const std::string &name : names) {
        const Figures &a = vor[name], &b = zd[name];
        fprintf(stderr, "%-5s | %9.4f %6ld %5ld %5ld %6ld %5ld %4d | %9.4f %6ld %5ld %5ld %6ld %5ld\n", name.c_str(),
                a.seconds, a.segs, a.subs, a.nodes, a.splits, a.depth, a.rechosen, b.seconds, b.segs, b.subs, b.nodes,
                b.splits, b.depth);
        for (Figures *t : {&tv, &tz}) {
            const Figures &x = t == &tv ? a : b;
            t->seconds += x.seconds;
            t->cpu += x.cpu;
            t->segs += x.segs;
            t->subs += x.subs;
            t->nodes += x.nodes;
            t->splits += x.splits;
            t->depth = std::max(t->depth, x.depth);
            t->rechosen += x.rechosen;
        }
    }
    fprintf(stderr, "%-5s | %9.4f %6ld %5ld %5ld %6ld %5ld %4d | %9.4f %6ld %5ld %5ld %6ld %5ld\n", "total", tv.seconds,
            tv.segs, tv.subs, tv.nodes, tv.splits, tv.depth, tv.rechosen, tz.seconds, tz.segs, tz.subs, tz.nodes,
            tz.splits, tz.depth);
    fprintf(stderr, "VOR / zdbsp time: %.3f (zdbsp's reported build times); %.3f (zdbsp's whole runs, %.3f s)\n",
            tv.seconds / tz.seconds, tv.seconds / zwall, zwall);
    fprintf(stderr, "processor time: VOR %.3f s, zdbsp %.3f s (whole runs, process start included): %.3f\n", tv.cpu,
            tz.cpu, tv.cpu / tz.cpu);
    fprintf(stderr, "(re: searches where the previous line was best again and the next best was taken)\n");
    fprintf(stderr, "files in %s\n", dir.c_str());
    return 0;
}
