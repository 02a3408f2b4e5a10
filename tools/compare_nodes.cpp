// compare_nodes [WAD...]: builds every level of each WAD with both of VOR's node builders (written and
// precise) through the level saver, runs zdbsp on the same WAD in the same run, and checks all of them and
// the WAD's own (shipped) nodes with the independent validator. Without arguments the WADs are freedoom1,
// freedoom2 with its levels renamed to ExMy, and the Heretic test IWAD; a WAD that is missing is skipped
// with a note. Prints per WAD and builder: structure faults, the share of wall-side sample points that land
// in the Sector their side faces, the share of the validator's grid points, Segs, SSectors, the deepest
// tree, the farthest a Seg Vertex stands from its LineDef, and the times: VOR's node builds alone, its saves
// of the levels (node build, BLOCKMAP and the file written), and the whole process of vornodes rebuilding
// the WAD with one job (the vornodes beside this program); zdbsp's is its whole process on the WAD,
// single-threaded as it is. vornodes and zdbsp take turns. Each time is the shortest of three runs.
//
// Exit status 0 when every precise build is free of faults, lands at least as many wall-side points as
// zdbsp on every WAD (and as the shipped nodes on a Heretic WAD), keeps every Seg within half a unit of its
// LineDef and vornodes' whole process takes at most half of zdbsp's time; 1 when a goal is missed; 2 when a
// WAD cannot be read.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry.h"
#include "levels.h"
#include "levelsets.h"
#include "main.h"
#include "nodecheck.h"
#include "nodes.h"
#include "nodes_precise.h"
#include "swapmem.h"
#include "wads.h"

namespace fs = std::filesystem;

namespace {

const int Repeats = 3;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Figures {
    int levels = 0, faults = 0;
    long wallpoints = 0, walllanded = 0, points = 0, landed = 0;
    long segs = 0, subs = 0;
    int depth = 0;
    double farthest = 0, seconds = 0, build = 0, process = 0;
    double Wall() const { return wallpoints ? 100.0 * (double)walllanded / (double)wallpoints : 100.0; }
    double Grid() const { return points ? 100.0 * (double)landed / (double)points : 100.0; }
};

// Adds the validator's findings on the levels of file (those named, or all when names is empty).
bool Check(const std::string &file, const std::vector<std::string> &names, Figures *f, bool verbose) {
    std::vector<nodecheck::LevelData> lv;
    std::string err;
    if (!nodecheck::ReadLevels(file, &lv, &err)) {
        fprintf(stderr, "compare_nodes: %s\n", err.c_str());
        return false;
    }
    for (const auto &l : lv) {
        if (!names.empty() && std::find(names.begin(), names.end(), l.name) == names.end())
            continue;
        nodecheck::Report r = nodecheck::Check(l);
        f->levels++;
        f->faults += r.faults;
        if (verbose)
            for (const auto &m : r.messages)
                fprintf(stderr, "    %s %s: %s\n", file.c_str(), l.name.c_str(), m.c_str());
        f->points += r.points;
        f->landed += r.landed;
        nodecheck::WallSideCheck(l, &f->wallpoints, &f->walllanded);
        f->segs += (long)l.segs.size();
        f->subs += (long)l.subs.size();
        f->depth = std::max(f->depth, nodecheck::TreeDepth(l));
        f->farthest = std::max(f->farthest, nodecheck::GreatestSegDistance(l));
    }
    return true;
}

// The node build that a save of the level globals makes, without the BLOCKMAP, REJECT or the file.
void BuildNodesOnly(bool precise) {
    StartNodeBuild();
    if (precise) {
        BuildPreciseNodes();
        return;
    }
    SEPtr list = nullptr, tail = nullptr;
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef ld = LineDefs[n];
        const Vertex a = Vertexes[ld.start], b = Vertexes[ld.end];
        if (ld.sidedef1 >= 0)
            StoreInSegList(NewBuildSeg(ld.start, ld.end, ComputeAngle(b.x - a.x, b.y - a.y), n, 0, 0), &list, &tail);
        if (ld.sidedef2 >= 0)
            StoreInSegList(NewBuildSeg(ld.end, ld.start, ComputeAngle(a.x - b.x, a.y - b.y), n, 1, 0), &list, &tail);
    }
    ObjectsNeeded(ObjVertex, 0);
    int child = 0;
    if (list)
        CreateNodes(&Nodes, &child, list);
}

void Row(FILE *out, const char *set, const char *who, const Figures &f) {
    char process[16] = "        -";
    if (f.process > 0)
        snprintf(process, sizeof process, "%9.3f", f.process);
    fprintf(out, "%-10s %-8s %6d %7.3f%% %7.3f%% %7ld %6ld %5d %6.3f %8.3f %8.3f %s\n", set, who, f.faults, f.Wall(),
            f.Grid(), f.segs, f.subs, f.depth, f.farthest, f.build, f.seconds, process);
}

// Wall seconds of the shell command, or -1 when it fails.
double Timed(const std::string &cmd) {
    const double t0 = Now();
    const int rc = system(cmd.c_str());
    return rc == 0 ? Now() - t0 : -1;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::pair<std::string, std::string>> sets; // (label, path)
    if (argc > 1) {
        for (int i = 1; i < argc; i++)
            sets.push_back({fs::path(argv[i]).stem().string(), fs::absolute(argv[i]).string()});
    } else {
        for (const levelsets::Set &s : levelsets::Sets())
            sets.push_back({s.label, s.path});
    }
    const fs::path vornodes = fs::absolute(fs::path(argv[0])).parent_path() / "vornodes";
    const bool havevornodes = fs::exists(vornodes);
    fs::path dir = fs::temp_directory_path() / ("vorcompare." + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    InitSwap();
    Expert = TRUE;
    // The saver's and the WAD module's lines would bury the table.
    FILE *out = fdopen(dup(fileno(stdout)), "w");
    if (!freopen("vor.log", "w", stdout))
        return 2;
    bool goals = true;
    std::vector<std::string> table;
    if (!havevornodes)
        fprintf(out, "(no %s: no whole-process time for precise)\n", vornodes.c_str());
    fprintf(out, "%-10s %-8s %6s %8s %8s %7s %6s %5s %6s %8s %8s %9s\n", "set", "builder", "faults", "walls", "grid",
            "Segs", "SSect", "depth", "off", "build s", "save s", "process s");
    for (auto &[label, path] : sets) {
        if (!fs::exists(path)) {
            fprintf(out, "%-10s SKIPPED: %s is missing\n", label.c_str(), path.c_str());
            continue;
        }
        std::string source = path;
        bool doom2 = false;
        {
            std::vector<nodecheck::LevelData> probe;
            std::string err;
            if (!nodecheck::ReadLevels(path, &probe, &err)) {
                fprintf(stderr, "compare_nodes: %s\n", err.c_str());
                return 2;
            }
            for (auto &l : probe)
                doom2 = doom2 || l.name.compare(0, 3, "MAP") == 0;
        }
        if (doom2) {
            source = (dir / (label + "_exmy.wad")).string();
            if (!levelsets::RenameLevels(path, source, true)) {
                fprintf(stderr, "compare_nodes: cannot copy %s with its levels renamed\n", path.c_str());
                return 2;
            }
        }
        OpenMainWad(source.c_str());
        std::vector<std::pair<int, int>> levels;
        std::vector<std::string> names;
        for (MDirPtr m = MasterDir; m; m = m->next)
            if (IsLevelMarker(m->dir.name)) {
                levels.push_back({m->dir.name[1] - '0', m->dir.name[3] - '0'});
                names.push_back(std::string(m->dir.name, strnlen(m->dir.name, 8)));
            }
        Figures fig[4]; // written, precise, zdbsp, shipped
        const char *modes[2] = {"written", "precise"};
        for (int mode = 0; mode < 2; mode++) {
            NodeBuilder = modes[mode];
            double total = 0, buildtotal = 0;
            for (size_t k = 0; k < levels.size(); k++) {
                std::string file = std::string(modes[mode]) + "_" + label + "_" + names[k] + ".wad";
                double best = 1e9;
                for (int rep = 0; rep < Repeats; rep++) {
                    remove(file.c_str());
                    ReadLevelData(levels[k].first, levels[k].second);
                    MadeMapChanges = TRUE;
                    double t0 = Now();
                    Bool saved = SaveLevelData(file.c_str());
                    best = std::min(best, Now() - t0);
                    ForgetLevelData();
                    CloseWadFiles();
                    OpenMainWad(source.c_str());
                    if (!saved) {
                        fprintf(stderr, "compare_nodes: %s %s of %s not saved\n", modes[mode], names[k].c_str(),
                                label.c_str());
                        fig[mode].faults++;
                        break;
                    }
                }
                // The node build alone, in memory: the Segs, SSectors and Nodes of the level.
                double build = 1e9;
                for (int rep = 0; rep < Repeats; rep++) {
                    ReadLevelData(levels[k].first, levels[k].second);
                    double t0 = Now();
                    BuildNodesOnly(mode == 1);
                    build = std::min(build, Now() - t0);
                    ForgetSegs();
                    ForgetLevelData();
                }
                buildtotal += build;
                total += best;
                if (!Check(file, {names[k]}, &fig[mode], mode == 1))
                    fig[mode].faults++;
            }
            fig[mode].seconds = total;
            fig[mode].build = buildtotal;
        }
        CloseWadFiles();
        NodeBuilder = "written";

        std::string zout = (dir / ("zdbsp_" + label + ".wad")).string();
        double zbest = 1e9, vbest = 1e9;
        const std::string vcmd = "'" + vornodes.string() + "' --mode precise -j 1 -q '" + source + "' -o '" +
                                 (dir / ("vornodes_" + label + ".wad")).string() + "' > vornodes.log 2>&1";
        for (int rep = 0; rep < Repeats; rep++) {
            const double z = Timed("zdbsp -R -q -o '" + zout + "' '" + source + "' > zdbsp.log 2>&1");
            if (z < 0) {
                fprintf(out, "%-10s zdbsp    SKIPPED: zdbsp failed or is not installed\n", label.c_str());
                zbest = 0;
                break;
            }
            zbest = std::min(zbest, z);
            if (havevornodes) {
                const double v = Timed(vcmd);
                if (v < 0) {
                    fprintf(stderr, "compare_nodes: vornodes failed on %s\n", source.c_str());
                    fig[1].faults++;
                    vbest = 0;
                    break;
                }
                vbest = std::min(vbest, v);
            }
        }
        bool havez = zbest > 0 && Check(zout, {}, &fig[2], false);
        fig[2].seconds = fig[2].build = fig[2].process = zbest;
        fig[1].process = havevornodes && vbest < 1e9 ? vbest : 0;
        if (!Check(source, {}, &fig[3], false))
            return 2;

        const char *who[4] = {"written", "precise", "zdbsp", "shipped"};
        for (int i = 0; i < 4; i++)
            if (i != 2 || havez)
                Row(out, label.c_str(), who[i], fig[i]);
        const Figures &p = fig[1];
        bool heretic = label.find("blasphem") != std::string::npos || label.find("heretic") != std::string::npos;
        std::vector<std::string> missed;
        if (p.faults)
            missed.push_back("faults");
        if (p.farthest > 0.5)
            missed.push_back("a Seg more than 0.5 units off its LineDef");
        if (havez && p.walllanded * fig[2].wallpoints < fig[2].walllanded * p.wallpoints)
            missed.push_back("fewer wall points than zdbsp");
        if (heretic && p.walllanded * fig[3].wallpoints < fig[3].walllanded * p.wallpoints)
            missed.push_back("fewer wall points than the shipped nodes");
        if (havez && havevornodes && p.process > 0.5 * fig[2].seconds)
            missed.push_back("vornodes slower than half of zdbsp's time");
        if (havez)
            fprintf(out,
                    "%-10s precise/zdbsp: wall points %ld/%ld against %ld/%ld (shipped %ld/%ld), Segs %.3f, depth %d "
                    "against %d, build time %.3f, save time %.3f, whole process %.3f\n",
                    label.c_str(), p.walllanded, p.wallpoints, fig[2].walllanded, fig[2].wallpoints, fig[3].walllanded,
                    fig[3].wallpoints, (double)p.segs / (double)fig[2].segs, p.depth, fig[2].depth,
                    p.build / fig[2].seconds, p.seconds / fig[2].seconds, p.process / fig[2].seconds);
        for (const auto &m : missed)
            fprintf(out, "%-10s GOAL MISSED: %s\n", label.c_str(), m.c_str());
        goals = goals && missed.empty();
        fflush(out);
    }
    fprintf(out,
            "(walls: wall-side points landing in their Sector; grid: the validator's points inside Sectors;\n"
            " off: the farthest Seg Vertex from its LineDef; files in %s)\n",
            dir.c_str());
    fclose(out);
    return goals ? 0 : 1;
}
