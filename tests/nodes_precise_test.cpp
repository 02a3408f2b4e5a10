// The precise node builder: levels saved with it checked by the independent validator and by the engine's
// point location, on whole IWADs and on small levels made to show one fault each; its setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fatal.h"
#include "levels.h"
#include "levelsets.h"
#include "main.h"
#include "nodecheck.h"
#include "nodes.h"
#include "nodes_precise.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

struct PreciseNodes : ::testing::Test {
    ScratchDir scratch;
    PreciseNodes() {
        setenv("TMPDIR", scratch.path.c_str(), 1);
        ProgErrorThrows = true;
        ResetLevels();
        ResetNodes();
        InitSwap();
        Expert = TRUE;
        SplitFactor = 8;
    }
    ~PreciseNodes() override {
        CloseWadFiles();
        ResetLevels();
        ResetNodes();
        Expert = FALSE;
        NodeBuilder = "written";
        unsetenv("TMPDIR");
    }
};

// How far each Seg's offset is from the distance along its LineDef from its side's start to the Seg's start.
double WorstOffset(const nodecheck::LevelData &lv) {
    double worst = 0;
    for (const auto &g : lv.segs) {
        const auto &l = lv.lines[g.line];
        const auto &a = lv.vertexes[g.flip ? l.v2 : l.v1], &b = lv.vertexes[g.flip ? l.v1 : l.v2];
        const auto &s = lv.vertexes[g.v1];
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        worst = std::max(worst, std::fabs(g.dist - ((s.x - a.x) * dx + (s.y - a.y) * dy) / len));
    }
    return worst;
}

struct Tally {
    long wallpoints = 0, walllanded = 0, points = 0, landed = 0;
    void Add(const nodecheck::LevelData &lv) {
        nodecheck::Report r = nodecheck::Check(lv);
        points += r.points;
        landed += r.landed;
        nodecheck::WallSideCheck(lv, &wallpoints, &walllanded);
    }
    // At least as many of the same points land right as in other.
    bool WallsAtLeast(const Tally &o) const { return walllanded * o.wallpoints >= o.walllanded * wallpoints; }
    bool GridAtLeast(const Tally &o) const { return landed * o.points >= o.landed * points; }
};

// Saves level e, m of the open main WAD (source) with the builder named, reopens source, and returns the
// saved level as the validator reads it.
nodecheck::LevelData SaveWith(const char *builder, const std::string &source, int e, int m, const std::string &file) {
    NodeBuilder = builder;
    std::filesystem::remove(file);
    ReadLevelData(e, m);
    MadeMapChanges = TRUE;
    EXPECT_TRUE(SaveLevelData(file.c_str())) << builder << " E" << e << "M" << m;
    ForgetLevelData();
    CloseWadFiles();
    OpenMainWad(source.c_str());
    std::vector<nodecheck::LevelData> lv;
    std::string err;
    EXPECT_TRUE(nodecheck::ReadLevels(file, &lv, &err)) << err;
    return lv.empty() ? nodecheck::LevelData{} : lv[0];
}

struct LevelSet : PreciseNodes, ::testing::WithParamInterface<levelsets::Set> {};

// Every level of the set, saved with the precise builder: no fault the validator knows, every Seg within
// half a unit of its LineDef and its offset within a unit of its place; as many wall-side and in-Sector
// points landing right as the written builder's nodes give, and on the Heretic IWAD as many of both as
// the shipped nodes.
TEST_P(LevelSet, EveryLevelValidatesAndLocatesPoints) {
    const levelsets::Set &set = GetParam();
    if (!std::filesystem::exists(set.path))
        GTEST_SKIP() << set.path << " is missing";
    std::string source = set.path;
    if (set.doom2) {
        source = scratch / "exmy.wad";
        ASSERT_TRUE(levelsets::RenameLevels(set.path, source, true));
    }
    OpenMainWad(source.c_str());
    std::vector<std::string> names;
    for (MDirPtr m = MasterDir; m; m = m->next)
        if (IsLevelMarker(m->dir.name))
            names.push_back(std::string(m->dir.name, strnlen(m->dir.name, 8)));
    ASSERT_FALSE(names.empty());
    Tally precise, written, shipped;
    for (const std::string &name : names) {
        const int e = name[1] - '0', m = name[3] - '0';
        nodecheck::LevelData lv = SaveWith("precise", source, e, m, "precise.wad");
        nodecheck::Report r = nodecheck::Check(lv);
        EXPECT_EQ(r.faults, 0) << set.label << " " << name << ": " << (r.messages.empty() ? "" : r.messages[0]);
        EXPECT_LE(nodecheck::GreatestSegDistance(lv), 0.5) << set.label << " " << name;
        EXPECT_LE(WorstOffset(lv), 1.0) << set.label << " " << name;
        precise.Add(lv);
        written.Add(SaveWith("written", source, e, m, "written.wad"));
    }
    std::vector<nodecheck::LevelData> own;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels(source, &own, &err)) << err;
    for (const auto &lv : own)
        shipped.Add(lv);
    printf("%s: wall-side points %ld/%ld precise, %ld/%ld written, %ld/%ld shipped; in-Sector points %ld/%ld precise, "
           "%ld/%ld shipped\n",
           set.label, precise.walllanded, precise.wallpoints, written.walllanded, written.wallpoints,
           shipped.walllanded, shipped.wallpoints, precise.landed, precise.points, shipped.landed, shipped.points);
    EXPECT_EQ(precise.wallpoints, shipped.wallpoints);
    EXPECT_TRUE(precise.WallsAtLeast(written));
    EXPECT_TRUE(precise.GridAtLeast(written));
    if (set.heretic) {
        EXPECT_TRUE(precise.WallsAtLeast(shipped));
        EXPECT_TRUE(precise.GridAtLeast(shipped));
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, LevelSet, ::testing::ValuesIn(levelsets::Sets()),
                         [](const ::testing::TestParamInfo<levelsets::Set> &p) { return std::string(p.param.label); });

// Writes lb as E1M1 of a main WAD and loads it.
void Load(const LevelBuilder &lb) {
    WadBuilder wad("IWAD");
    wad.Add("E1M1");
    wad.Add("THINGS", lb.things);
    wad.Add("LINEDEFS", lb.linedefs);
    wad.Add("SIDEDEFS", lb.sidedefs);
    wad.Add("VERTEXES", lb.vertexes);
    wad.Add("SECTORS", lb.sectors);
    ASSERT_TRUE(wad.Write("MAIN.WAD"));
    OpenMainWad("MAIN.WAD");
}

// Parallel sloped walls in one half of a room, rows of pillars in the other: the pillars' horizontal
// sides, as partitions, cut the walls at points off the unit grid (the written builder's Seg ends stand
// off the walls here). The precise builder's stay within half a unit, each Seg's offset is its place on
// its LineDef, and none of its Segs is without length or turned round.
TEST_F(PreciseNodes, CutsStayOnTheLineDefsOfSlopedWalls) {
    LevelBuilder lb;
    const int s = lb.Sector(0, 128), p = lb.Sector(0, 0);
    lb.Room(-2048, -2048, 4096, s);
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 30; j++) {
            const int x = 200 + 300 * i, y = -1900 + 128 * j + 7 * i;
            // A pillar, its first sides facing in.
            int a = lb.Vertex(x, y), b = lb.Vertex(x, y + 41), c = lb.Vertex(x + 37, y + 41), d = lb.Vertex(x + 37, y);
            lb.LineDef(a, b, lb.SideDef(p), lb.SideDef(s), 4);
            lb.LineDef(b, c, lb.SideDef(p), lb.SideDef(s), 4);
            lb.LineDef(c, d, lb.SideDef(p), lb.SideDef(s), 4);
            lb.LineDef(d, a, lb.SideDef(p), lb.SideDef(s), 4);
        }
    for (int m = 0; m < 14; m++) {
        const int y = -1900 + 200 * m;
        lb.LineDef(lb.Vertex(-1900, y), lb.Vertex(-300, y + 1117), lb.SideDef(s), lb.SideDef(s), 4);
    }
    lb.Thing(-100, 0, 90, 1);
    Load(lb);
    double off[2];
    int i = 0;
    for (const char *builder : {"written", "precise"}) {
        nodecheck::LevelData lv = SaveWith(builder, "MAIN.WAD", 1, 1, std::string(builder) + ".wad");
        nodecheck::Report r = nodecheck::Check(lv);
        EXPECT_EQ(r.faults, 0) << builder << ": " << (r.messages.empty() ? "" : r.messages[0]);
        off[i++] = nodecheck::GreatestSegDistance(lv);
        if (!strcmp(builder, "precise")) {
            EXPECT_LE(WorstOffset(lv), 1.0);
            for (const auto &g : lv.segs) {
                EXPECT_FALSE(lv.vertexes[g.v1].x == lv.vertexes[g.v2].x && lv.vertexes[g.v1].y == lv.vertexes[g.v2].y);
            }
        }
    }
    EXPECT_GT(off[0], 0.0) << "the level no longer makes cuts off the unit grid";
    EXPECT_LE(off[1], 0.5);
}

// A crossing that falls a fraction of a unit from a Seg's end is no cut: the Seg goes whole to the side
// of its longer part, so no Seg has a length below a unit's half.
TEST_F(PreciseNodes, ACrossingNextToAnEndIsNoCut) {
    LevelBuilder lb;
    const int s = lb.Sector(0, 128);
    lb.Room(-1024, -1024, 2048, s);
    // A wall from (100, 100) to (900, 103) and one across it at x = 100.4 on its line: the crossing is
    // 0.4 units from the wall's start, its whole-unit point the start itself.
    lb.LineDef(lb.Vertex(100, 100), lb.Vertex(900, 103), lb.SideDef(s), lb.SideDef(s), 4);
    lb.LineDef(lb.Vertex(100, 300), lb.Vertex(101, -200), lb.SideDef(s), lb.SideDef(s), 4);
    lb.LineDef(lb.Vertex(300, 50), lb.Vertex(301, 900), lb.SideDef(s), lb.SideDef(s), 4);
    lb.Thing(500, 500, 90, 1);
    Load(lb);
    nodecheck::LevelData lv = SaveWith("precise", "MAIN.WAD", 1, 1, "precise.wad");
    nodecheck::Report r = nodecheck::Check(lv);
    EXPECT_EQ(r.faults, 0) << (r.messages.empty() ? "" : r.messages[0]);
    for (const auto &g : lv.segs) {
        const auto &a = lv.vertexes[g.v1], &b = lv.vertexes[g.v2];
        EXPECT_GE(std::hypot(b.x - a.x, b.y - a.y), 0.5) << "Seg on LineDef " << g.line;
    }
    EXPECT_LE(nodecheck::GreatestSegDistance(lv), 0.5);
}

// Two triangular rooms with a strip of void between their sloped walls (x + y = 512 and x + y = 640), each
// wall one-sided: one of them is the first partition. The engine puts a point exactly on a sloped partition
// on the partition's left; the Node along such a wall runs so that its left is the wall's own room, and a
// point exactly on either wall lands in that wall's room, not across the void in the other.
TEST_F(PreciseNodes, APointOnASlopedWallLiesInItsRoom) {
    LevelBuilder lb;
    const int a = lb.Sector(0, 128), b = lb.Sector(0, 128);
    auto triangle = [&](std::vector<std::pair<int, int>> corners, int sector) {
        std::vector<int> v;
        for (auto [x, y] : corners)
            v.push_back(lb.Vertex(x, y));
        for (size_t i = 0; i < v.size(); i++)
            lb.LineDef(v[i], v[(i + 1) % v.size()], lb.SideDef(sector));
    };
    // Corners in the order that puts each room right of its walls; the sloped wall first.
    triangle({{0, 512}, {512, 0}, {0, 0}}, a);
    triangle({{576, 64}, {64, 576}, {576, 576}}, b);
    lb.Thing(100, 100, 90, 1);
    Load(lb);
    nodecheck::LevelData lv = SaveWith("precise", "MAIN.WAD", 1, 1, "precise.wad");
    nodecheck::Report r = nodecheck::Check(lv);
    EXPECT_EQ(r.faults, 0) << (r.messages.empty() ? "" : r.messages[0]);
    ASSERT_FALSE(lv.nodes.empty());
    struct Point {
        int x, y, sector;
    } points[] = {{128, 384, a}, {256, 256, a}, {384, 128, a}, {192, 448, b}, {320, 320, b}, {448, 192, b}};
    for (const Point &p : points) {
        const int sub = nodecheck::Locate(lv, (int64_t)p.x * 65536, (int64_t)p.y * 65536);
        ASSERT_GE(sub, 0);
        EXPECT_EQ(nodecheck::SubSector(lv, sub), p.sector) << "(" << p.x << ", " << p.y << ")";
    }
}

// The setting: "-nodes" and "nodes =" take written or precise, in any case, and refuse anything else with
// the option's name and the value.
TEST_F(PreciseNodes, TheSettingTakesWrittenOrPrecise) {
    struct Case {
        std::vector<std::string> args;
        const char *ini;
        const char *expect; // the builder chosen, or null when refused
        const char *error;
    } cases[] = {
        {{"-nodes", "precise"}, nullptr, "precise", nullptr},
        {{"-nodes", "PRECISE"}, nullptr, "precise", nullptr},
        {{"-nodes", "written"}, "nodes = precise\n", "written", nullptr},
        {{}, "nodes = precise\n", "precise", nullptr},
        {{"-nodes", "fast"}, nullptr, nullptr, "invalid value for option -nodes: \"fast\""},
        {{}, "nodes = zdbsp\n", nullptr, "invalid value for option nodes: \"zdbsp\""},
    };
    for (const Case &c : cases) {
        ResetOptions();
        std::string what = c.ini ? c.ini : "";
        for (const auto &a : c.args)
            what += " " + a;
        std::vector<char *> argv;
        for (const auto &a : c.args)
            argv.push_back((char *)a.c_str());
        try {
            if (c.ini) {
                WriteFile("T.INI", c.ini);
                ParseConfigFileOptions("T.INI");
            }
            ParseCommandLineOptions((int)argv.size(), argv.data());
            ASSERT_NE(c.expect, nullptr) << what << " was taken";
            EXPECT_EQ(PreciseNodesSelected(), !strcmp(c.expect, "precise")) << what;
        } catch (const ProgErrorExit &e) {
            ASSERT_NE(c.error, nullptr) << what << ": " << e.message;
            EXPECT_NE(e.message.find(c.error), std::string::npos) << e.message;
        }
    }
    ResetOptions();
    EXPECT_FALSE(PreciseNodesSelected());
}

} // namespace

namespace {

// vornodes builds with the builder its --mode names: its precise level has the node lumps of the editor's
// precise save; an unknown mode is a usage error.
TEST_F(PreciseNodes, VornodesModeChoosesTheBuilder) {
    if (!HaveFreedoom())
        GTEST_SKIP() << FreedoomWad() << " is missing";
    OpenMainWad(FreedoomWad());
    nodecheck::LevelData saved = SaveWith("precise", FreedoomWad(), 1, 1, "saved.wad");
    CloseWadFiles();
    const std::string cmd = std::string(VORNODES_BINARY) + " " + FreedoomWad() + " -o out.wad -l E1M1 -q";
    EXPECT_EQ(std::system((cmd + " --mode precise").c_str()), 0);
    std::vector<nodecheck::LevelData> lv;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels("out.wad", &lv, &err)) << err;
    const nodecheck::LevelData *built = nullptr;
    for (const auto &l : lv)
        if (l.name == "E1M1")
            built = &l;
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->segs.size(), saved.segs.size());
    ASSERT_EQ(built->nodes.size(), saved.nodes.size());
    for (size_t i = 0; i < saved.nodes.size(); i++)
        EXPECT_TRUE(built->nodes[i].x == saved.nodes[i].x && built->nodes[i].y == saved.nodes[i].y &&
                    built->nodes[i].dx == saved.nodes[i].dx && built->nodes[i].dy == saved.nodes[i].dy)
            << "Node " << i;
    EXPECT_EQ(nodecheck::Check(*built).faults, 0);
    EXPECT_LE(nodecheck::GreatestSegDistance(*built), 0.5);
    const int rc = std::system((cmd + " --mode fast 2> err.txt").c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);
    EXPECT_NE(ReadFile("err.txt").find("--mode needs written or precise, not \"fast\""), std::string::npos);
}

} // namespace
