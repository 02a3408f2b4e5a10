// Node builder: crossing points, the choice of partition line against a plain search, splitting, the tree,
// the passed-over repeated line, and whole freedoom1 levels checked by the independent validator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "levels.h"
#include "main.h"
#include "memory.h"
#include "nodecheck.h"
#include "nodes.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

struct NodesTest : ::testing::Test {
    int oldfactor = SplitFactor;
    NodesTest() {
        ProgErrorThrows = true;
        ResetLevels();
        ResetNodes();
        InitSwap();
    }
    ~NodesTest() override {
        ResetNodes();
        ResetLevels();
        CloseWadFiles();
        SplitFactor = oldfactor;
    }
    // Replaces the Vertices with the given points.
    void SetVertices(const std::vector<std::pair<int, int>> &pts) {
        FreeFarMemory(Vertexes);
        Vertexes = nullptr;
        NumVertexes = (int)pts.size();
        if (pts.empty())
            return;
        Vertexes = (VPtr)GetFarMemory((uint32_t)pts.size() * sizeof(Vertex));
        for (size_t i = 0; i < pts.size(); i++)
            Vertexes[i] = {(int16_t)pts[i].first, (int16_t)pts[i].second};
    }
    // A Seg list of the given segments (x1, y1, x2, y2), two fresh Vertices each, in order. The Segs are
    // kept in segs; the list's links are the builder's business.
    SEPtr MakeList(const std::vector<std::array<int, 4>> &lines) {
        std::vector<std::pair<int, int>> pts;
        for (auto &l : lines) {
            pts.push_back({l[0], l[1]});
            pts.push_back({l[2], l[3]});
        }
        SetVertices(pts);
        SEPtr head = nullptr, tail = nullptr;
        segs.clear();
        for (size_t i = 0; i < lines.size(); i++) {
            SEPtr s = NewSeg(2 * (int)i, 2 * (int)i + 1, 0, (int)i, 0, 0);
            segs.push_back(s);
            StoreInSegList(s, &head, &tail);
        }
        owned = head;
        return head;
    }
    int IndexOf(SEPtr s) const {
        for (size_t i = 0; i < segs.size(); i++)
            if (segs[i] == s)
                return (int)i;
        return -1;
    }
    // Releases a list that never went into a build's results.
    void FreeList(SEPtr list) {
        while (list) {
            SEPtr n = list->next;
            FreeMemory(list);
            list = n;
        }
    }
    std::vector<SEPtr> segs;
    SEPtr owned = nullptr;
};

// The search as written, Seg for Seg: abandonment once the partial cost exceeds the best, equal costs
// keeping the earlier line. exclude is left out of the candidates.
SEPtr PlainFindNodeLine(SEPtr list, SEPtr exclude) {
    int best = 32767;
    SEPtr bestline = nullptr;
    for (SEPtr c = list; c; c = c->next) {
        if (c == exclude)
            continue;
        int px = Vertexes[c->start].x, py = Vertexes[c->start].y;
        int pdx = Vertexes[c->end].x - px, pdy = Vertexes[c->end].y - py;
        int splits = (pdx && pdy) ? 1 : 0, right = 0, left = 0;
        bool abandoned = false;
        auto side = [&](int v) {
            long a = (long)pdy * (Vertexes[v].x - px), b = (long)pdx * (Vertexes[v].y - py);
            return a > b ? 1 : a < b ? -1 : 0;
        };
        for (SEPtr q = list; q; q = q->next) {
            if (q == c) {
                right++;
                continue;
            }
            int s = side(q->start), e = side(q->end), x, y;
            int qdx = Vertexes[q->end].x - Vertexes[q->start].x, qdy = Vertexes[q->end].y - Vertexes[q->start].y;
            bool same = ((qdx > 0) == (pdx > 0)) && ((qdy > 0) == (pdy > 0));
            if (s && e && s != e && ComputeIntersection(&x, &y, c, q)) {
                splits++;
                right++;
                left++;
            } else if (s > 0 || (s == 0 && e > 0) || (s == 0 && e == 0 && same)) {
                right++;
            } else {
                left++;
            }
            if (std::max(right, left) + SplitFactor * splits > best) {
                abandoned = true;
                break;
            }
        }
        if (abandoned || !right || !left)
            continue;
        int cost = std::max(right, left) + SplitFactor * splits;
        if (cost < best) {
            best = cost;
            bestline = c;
        }
    }
    return bestline;
}

TEST_F(NodesTest, CrossingPoints) {
    struct Case {
        const char *what;
        std::array<int, 4> a, b;
        Bool usable;
        int x, y;
    } cases[] = {
        {"fraction towards zero (-3.7 -> -3)", {-100, 0, 100, 0}, {-4, -30, -3, 70}, TRUE, -3, 0},
        {"fraction towards zero in y", {0, -100, 0, 100}, {-30, -4, 70, -3}, TRUE, 0, -3},
        {"within 7 of the second Seg's start", {-100, 0, 100, 0}, {-4, -3, -3, 7}, FALSE, -3, 0},
        {"7 units off in y still counts as near", {-100, 0, 100, 0}, {7, -7, 7, 50}, FALSE, 7, 0},
        {"8 units off is usable", {-100, 0, 100, 0}, {7, -8, 7, 50}, TRUE, 7, 0},
        {"within 7 of the first Seg's end", {-100, 0, 100, 0}, {93, -50, 93, 50}, FALSE, 93, 0},
        {"8 from the first Seg's end", {-100, 0, 100, 0}, {92, -50, 92, 50}, TRUE, 92, 0},
        {"beyond both Segs: the lines' crossing", {0, 0, 10, 10}, {100, 0, 90, 10}, TRUE, 50, 50},
    };
    for (const Case &c : cases) {
        MakeList({c.a, c.b});
        int x = 12345, y = 12345;
        EXPECT_EQ(ComputeIntersection(&x, &y, segs[0], segs[1]), c.usable) << c.what;
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
        FreeList(owned);
    }
    MakeList({{0, 0, 64, 0}, {0, 10, -64, 10}});
    int x = 12345, y = 54321;
    EXPECT_FALSE(ComputeIntersection(&x, &y, segs[0], segs[1])) << "parallel";
    EXPECT_EQ(x, 12345);
    EXPECT_EQ(y, 54321);
    FreeList(owned);
}

// Hand-made lists whose best line is worked out on paper.
TEST_F(NodesTest, ChoosesByCostDiagonalPenaltyAndOrder) {
    // D (diagonal), H and U: H leaves D right and U left (cost 2), D leaves H and U left (cost 2 plus
    // the diagonal's one cut), U leaves nothing on its left.
    const std::vector<std::array<int, 4>> dhu = {{200, -100, 264, -36}, {0, 0, 64, 0}, {-300, 300, -236, 300}};
    struct Case {
        const char *what;
        std::vector<std::array<int, 4>> lines;
        int factor, expected;
    } cases[] = {
        {"convex room: no line", {{0, 0, 0, 64}, {0, 64, 64, 64}, {64, 64, 64, 0}, {64, 0, 0, 0}}, 8, -1},
        {"equal cost: the earlier wins", {{0, 0, 64, 0}, {64, 10, 0, 10}}, 8, 0},
        {"equal cost, other order", {{64, 10, 0, 10}, {0, 0, 64, 0}}, 8, 0},
        {"diagonal pays one cut", dhu, 8, 1},
        {"with no cut cost the diagonal ties and comes first", dhu, 0, 0},
        {"collinear, opposite ways: each has the other on its left", {{0, 0, 64, 0}, {128, 0, 96, 0}}, 8, 0},
    };
    for (const Case &c : cases) {
        SplitFactor = c.factor;
        StartNodeBuild();
        SEPtr list = MakeList(c.lines);
        EXPECT_EQ(IndexOf(FindNodeLine(list)), c.expected) << c.what;
        FreeList(list);
    }
}

// The search takes shortcuts (a lower bound on each candidate's cost, a stop once no line can do better);
// on many small lists of every kind it must still choose exactly what the plain search chooses, and when
// asked again on the same list, what the plain search chooses without the first choice.
TEST_F(NodesTest, ChoiceMatchesPlainSearch) {
    std::mt19937 rng(12345);
    int repeats = 0;
    for (int trial = 0; trial < 600; trial++) {
        // Short walls along the axes, scattered like the rooms of a level, leave whole groups of Segs on
        // one side of most lines, which the search counts without testing each Seg.
        bool walls = trial % 4 == 3;
        // Most lists are short; every tenth, and every other list of walls, is long enough for the
        // eight-wide side tests and the early sample of lines.
        int n = trial % 10 == 9 || (walls && trial % 8 == 7) ? 64 + (int)(rng() % 300) : 2 + (int)(rng() % 70);
        // Coarse grids make collinear Segs, shared ends and ties common; fine ones make cuts near ends.
        int grid = trial % 3 == 0 ? 32 : trial % 3 == 1 ? 8 : 1;
        int span = trial % 3 == 2 ? 400 : 8;
        std::vector<std::array<int, 4>> lines;
        for (int i = 0; i < n; i++) {
            std::array<int, 4> l;
            for (int &v : l)
                v = ((int)(rng() % (2 * span + 1)) - span) * grid;
            if (walls) {
                int len = (1 + (int)(rng() % 4)) * std::max(grid, 4), dir = (int)(rng() % 9);
                l[2] = l[0] + (dir % 4 == 0 ? len : dir % 4 == 1 ? -len : dir == 8 ? len : 0);
                l[3] = l[1] + (dir % 4 == 2 ? len : dir % 4 == 3 ? -len : dir == 8 ? len : 0);
            }
            if (trial % 5 == 0 && i % 2 == 1)
                l = {lines.back()[2], lines.back()[3], lines.back()[0], lines.back()[1]}; // a two-sided wall
            lines.push_back(l);
        }
        static const int factors[] = {8, 0, 1, 3, 17, -2};
        SplitFactor = factors[trial % 6];
        StartNodeBuild();
        SEPtr list = MakeList(lines);
        SEPtr first = FindNodeLine(list);
        ASSERT_EQ(first, PlainFindNodeLine(list, nullptr)) << "trial " << trial << ", factor " << SplitFactor;
        SEPtr again = FindNodeLine(list);
        ASSERT_EQ(again, PlainFindNodeLine(list, first)) << "trial " << trial << " asked again";
        if (first) {
            EXPECT_NE(again, first);
        }
        repeats += first != nullptr && NodeLinesRechosen == 1;
        FreeList(list);
    }
    EXPECT_GT(repeats, 100) << "the second search must meet the repeated best line";
}

TEST_F(NodesTest, RepeatedLineIsPassedOverOrEndsInAnSSector) {
    SplitFactor = 8;
    // P, Q, R and T all cost 3; P comes first.
    SEPtr list = MakeList({{0, 0, 64, 0}, {128, 0, 96, 0}, {100, 0, 120, 0}, {0, -50, 64, -50}});
    StartNodeBuild();
    ASSERT_EQ(IndexOf(FindNodeLine(list)), 0);
    EXPECT_EQ(PlainFindNodeLine(list, nullptr), segs[0]) << "as written, the same line would be picked twice";
    EXPECT_EQ(IndexOf(FindNodeLine(list)), 1) << "the next best, Q, in its place";
    EXPECT_EQ(NodeLinesRechosen, 1);
    FreeList(list);

    // Only P divides P and U: left out, nothing divides the list, and it becomes an SSector.
    list = MakeList({{0, 0, 64, 0}, {0, 50, 64, 50}});
    StartNodeBuild();
    ASSERT_EQ(IndexOf(FindNodeLine(list)), 0);
    NPtr node = reinterpret_cast<NPtr>(1);
    int child = 0;
    EXPECT_FALSE(CreateNodes(&node, &child, list));
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(child, 0x8000);
    ASSERT_EQ(NumSSectors, 1);
    EXPECT_EQ(SSectors->num, 2);
}

TEST_F(NodesTest, ConvexRoomIsOneSSector) {
    SplitFactor = 8;
    SEPtr list = MakeList({{0, 0, 0, 64}, {0, 64, 64, 64}, {64, 64, 64, 0}, {64, 0, 0, 0}});
    StartNodeBuild();
    NPtr node = nullptr;
    int child = -1;
    EXPECT_FALSE(CreateNodes(&node, &child, list));
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(child, 0x8000);
    ASSERT_EQ(NumSSectors, 1);
    EXPECT_EQ(SSectors->first, 0);
    EXPECT_EQ(SSectors->num, 4);
    EXPECT_EQ(NumSegs, 4);
    EXPECT_EQ(Segs, segs[0]);
    EXPECT_EQ(LastSeg, segs[3]);
}

// P cuts K 30 units above K's start: a new Vertex exactly at the crossing, the upper piece on the left with
// its distance along the side, both halves SSectors numbered right first, and the boxes of each side.
TEST_F(NodesTest, SplitCutsAtTheCrossingAndBuildsTheTree) {
    SplitFactor = 8;
    SEPtr list = MakeList({{0, 0, 64, 0}, {-50, -30, -50, 70}});
    segs[1]->dist = 5;
    StartNodeBuild();
    NPtr root = nullptr;
    int child = -1;
    ASSERT_TRUE(CreateNodes(&root, &child, list));
    Nodes = root;
    EXPECT_EQ(child, 0);
    ASSERT_EQ(NumVertexes, 5);
    EXPECT_EQ(Vertexes[4].x, -50);
    EXPECT_EQ(Vertexes[4].y, 0);
    EXPECT_EQ(segs[1]->end, 4);
    EXPECT_EQ(root->x, 0);
    EXPECT_EQ(root->y, 0);
    EXPECT_EQ(root->dx, 64);
    EXPECT_EQ(root->dy, 0);
    EXPECT_EQ(root->child1, (int16_t)0x8000);
    EXPECT_EQ(root->child2, (int16_t)0x8001);
    EXPECT_EQ(root->node1, nullptr);
    EXPECT_EQ(root->node2, nullptr);
    EXPECT_EQ(root->minx1, -50);
    EXPECT_EQ(root->maxx1, 64);
    EXPECT_EQ(root->miny1, -30);
    EXPECT_EQ(root->maxy1, 0);
    EXPECT_EQ(root->minx2, -50);
    EXPECT_EQ(root->maxx2, -50);
    EXPECT_EQ(root->miny2, 0);
    EXPECT_EQ(root->maxy2, 70);
    ASSERT_EQ(NumSSectors, 2);
    EXPECT_EQ(SSectors->num, 2);
    EXPECT_EQ(SSectors->next->first, 2);
    EXPECT_EQ(SSectors->next->num, 1);
    ASSERT_EQ(NumSegs, 3);
    SEPtr piece = LastSeg;
    EXPECT_EQ(piece->start, 4);
    EXPECT_EQ(piece->end, 3);
    EXPECT_EQ(piece->linedef, 1);
    EXPECT_EQ(piece->dist, 35) << "old dist plus the 30 units to the crossing";
}

// Seg K crosses P's line 5 units from its own start: not cut, it goes with its start to the right; a Seg
// on P's line running the other way goes left, one running P's way right.
TEST_F(NodesTest, NearCrossingsAndCollinearSegsGoToTheirSide) {
    SplitFactor = 8;
    SEPtr list = MakeList({{0, 0, 64, 0}, {-50, -5, -50, 40}, {0, 50, 64, 50}, {300, 0, 200, 0}, {100, 0, 150, 0}});
    StartNodeBuild();
    ASSERT_EQ(IndexOf(FindNodeLine(list)), 0);
    StartNodeBuild();
    NPtr root = nullptr;
    int child = -1;
    ASSERT_TRUE(CreateNodes(&root, &child, list));
    Nodes = root;
    EXPECT_EQ(NumVertexes, 10) << "no Vertex added";
    // Collect which side each Seg ended under, by walking the SSectors under the root's two children.
    std::vector<int> sideOf(5, -1);
    std::vector<std::vector<SEPtr>> subsegs;
    SEPtr s = Segs;
    for (SSPtr ss = SSectors; ss; ss = ss->next) {
        subsegs.emplace_back();
        for (int i = 0; i < ss->num; i++, s = s->next)
            subsegs.back().push_back(s);
    }
    std::function<void(NPtr, int, int)> mark = [&](NPtr n, int under, int side) {
        if (under & 0x8000) {
            for (SEPtr g : subsegs[under & 0x7fff])
                sideOf[IndexOf(g)] = side;
            return;
        }
        mark(n->node1, n->child1, side);
        mark(n->node2, n->child2, side);
    };
    mark(root->node1, root->child1, 0);
    mark(root->node2, root->child2, 1);
    EXPECT_EQ(sideOf, (std::vector<int>{0, 0, 1, 1, 0}));
}

struct FreedoomNodes : NodesTest {};

// Every level of freedoom1 builds without a fatal error and passes the independent validator; the levels
// where the written search picks a line twice are among them.
TEST_F(FreedoomNodes, EveryLevelBuildsAndValidates) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    ScratchDir scratch;
    setenv("TMPDIR", scratch.path.c_str(), 1);
    Expert = TRUE;
    SplitFactor = 8;
    OpenMainWad(FreedoomWad());
    std::vector<std::string> names;
    for (MDirPtr m = MasterDir; m; m = m->next)
        if (IsLevelMarker(m->dir.name))
            names.push_back(std::string(m->dir.name, 4));
    ASSERT_EQ(names.size(), 36u);
    int rechosenLevels = 0;
    long points = 0, landed = 0;
    for (const std::string &name : names) {
        ReadLevelData(name[1] - '0', name[3] - '0');
        MadeMapChanges = TRUE;
        std::string out = name + ".WAD";
        try {
            ASSERT_TRUE(SaveLevelData(out.c_str())) << name;
        } catch (const ProgErrorExit &e) {
            FAIL() << name << ": " << e.message;
        }
        rechosenLevels += NodeLinesRechosen > 0;
        ForgetLevelData();
        std::vector<nodecheck::LevelData> lv;
        std::string err;
        ASSERT_TRUE(nodecheck::ReadLevels(out, &lv, &err)) << err;
        ASSERT_EQ(lv.size(), 1u);
        nodecheck::Report r = nodecheck::Check(lv[0]);
        EXPECT_EQ(r.faults, 0) << name << ": " << (r.messages.empty() ? "" : r.messages[0]);
        EXPECT_GT(r.Share(), 0.97) << name;
        points += r.points;
        landed += r.landed;
        CloseWadFiles();
        OpenMainWad(FreedoomWad());
    }
    EXPECT_GE(rechosenLevels, 10);
    EXPECT_GT((double)landed / (double)points, 0.995);
    Expert = FALSE;
    unsetenv("TMPDIR");
}

} // namespace

namespace {

// The shortcuts of the search change no choice: every freedoom1 level saved with them and with the plain
// search is the same bytes (23 of them pass over a repeated line on the way).
TEST_F(FreedoomNodes, ShortcutsGiveTheTreeOfThePlainSearch) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    ScratchDir scratch;
    setenv("TMPDIR", scratch.path.c_str(), 1);
    Expert = TRUE;
    OpenMainWad(FreedoomWad());
    for (const char *name :
         {"E1M1", "E1M2", "E1M3", "E1M4", "E1M5", "E1M6", "E1M7", "E1M8", "E1M9", "E2M1", "E2M2", "E2M3",
          "E2M4", "E2M5", "E2M6", "E2M7", "E2M8", "E2M9", "E3M1", "E3M2", "E3M3", "E3M4", "E3M5", "E3M6",
          "E3M7", "E3M8", "E3M9", "E4M1", "E4M2", "E4M3", "E4M4", "E4M5", "E4M6", "E4M7", "E4M8", "E4M9"}) {
        std::string files[2];
        for (int plain = 0; plain < 2; plain++) {
            PlainNodeSearch = plain;
            ReadLevelData(name[1] - '0', name[3] - '0');
            MadeMapChanges = TRUE;
            files[plain] = std::string(name) + (plain ? "P.WAD" : "S.WAD");
            ASSERT_TRUE(SaveLevelData(files[plain].c_str()));
            ForgetLevelData();
            CloseWadFiles();
            OpenMainWad(FreedoomWad());
        }
        PlainNodeSearch = FALSE;
        std::string a = ReadFile(files[0]), b = ReadFile(files[1]);
        EXPECT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b) << name;
    }
    Expert = FALSE;
    unsetenv("TMPDIR");
}

} // namespace

namespace {

// Everything a build leaves for the saver, as numbers: the stop, the Vertices, the final Segs SSector by
// SSector, the tree in preorder with its boxes and children, and the lines passed over again.
std::vector<int> BuildResults(NPtr root, int rootchild) {
    std::vector<int> r = {NodeBuildOverLimit ? 1 : 0, NumVertexes, NumSegs, NumSSectors, NodeLinesRechosen, rootchild};
    for (int v = 0; v < NumVertexes; v++)
        r.insert(r.end(), {Vertexes[v].x, Vertexes[v].y});
    for (SEPtr s = Segs; s; s = s->next)
        r.insert(r.end(), {s->start, s->end, s->angle, s->linedef, s->flip, s->dist});
    for (SSPtr ss = SSectors; ss; ss = ss->next)
        r.insert(r.end(), {ss->first, ss->num});
    std::function<void(NPtr)> walk = [&](NPtr n) {
        if (!n) {
            r.push_back(-99999);
            return;
        }
        r.insert(r.end(), {n->x, n->y, n->dx, n->dy, n->miny1, n->maxy1, n->minx1, n->maxx1, n->miny2, n->maxy2,
                           n->minx2, n->maxx2, n->child1, n->child2});
        walk(n->node1);
        walk(n->node2);
    };
    walk(root);
    return r;
}

// Subtrees built by helper processes give the tree built in one process, number for number: in an
// ordinary build, and in one that meets the Vertex limit on the way, where the helpers' parts must be
// built again in order; and when every helper dies before it sends its part, which is then built here.
TEST_F(NodesTest, HelperProcessesBuildTheSameTree) {
    std::mt19937 rng(7);
    std::vector<std::array<int, 4>> walls, crossing;
    // Short walls at random, many of them cut by the first lines.
    for (int i = 0; i < 6000; i++) {
        int x = (int)(rng() % 12000) - 6000, y = (int)(rng() % 12000) - 6000;
        walls.push_back({x, y, x + (int)(rng() % 301) - 150, y + (int)(rng() % 301) - 150});
    }
    // Long walls across one another: far more pieces than Vertex numbers.
    for (int i = 0; i < 900; i++) {
        int c = -5400 + 12 * i;
        crossing.push_back({-5500, c, 5500, c});
        crossing.push_back({c + 5, 5500, c + 5, -5500});
    }
    const struct {
        const char *what;
        const std::vector<std::array<int, 4>> &lines;
        bool overlimit;
        int helpers; // at least this many started
    } cases[] = {{"random walls", walls, false, 3}, {"crossing walls", crossing, true, 1}};
    for (const auto &c : cases) {
        std::vector<int> results[3];
        int started = 0;
        for (int run : {0, 1, 2}) {
            const int helpers = run == 0 ? 0 : 3;
            if (run == 2)
                setenv("VOR_FAULT", "helper", 1);
            ResetNodes();
            StartNodeBuild();
            SEPtr list = MakeList(c.lines);
            NodeBuildHelpers = helpers;
            NPtr root = nullptr;
            int child = 0;
            try {
                CreateNodes(&root, &child, list);
            } catch (const ProgErrorExit &e) {
                ADD_FAILURE() << c.what << ": " << e.message;
            }
            NodeBuildHelpers = 0;
            unsetenv("VOR_FAULT");
            EXPECT_EQ(NodeBuildOverLimit != nullptr, c.overlimit) << c.what;
            results[run] = BuildResults(root, child);
            if (run == 1)
                started = NodeBuildHelpersStarted;
            ForgetSegs();
        }
        EXPECT_GE(started, c.helpers) << c.what << ": the build started too few helpers to show anything";
        EXPECT_GT(results[0].size(), 1000u) << c.what;
        EXPECT_TRUE(results[0] == results[1]) << c.what;
        EXPECT_TRUE(results[0] == results[2]) << c.what << ", the helpers dying";
    }
}

} // namespace
