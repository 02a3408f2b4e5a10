// The editor's operations on whole selections give exactly what the one-object-at-a-time versions give
// (tests/plainops.h): the same level bytes, the same selection list, the same flags, the same questions
// answered, the same screen and the same check messages, on random operation sequences over generated
// levels and freedoom1 levels. Also: the map-to-screen conversions against the long double ones, and the
// generated levels themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "edit.h"
#include "editobj.h"
#include "gfx.h"
#include "highlight.h"
#include "levelcheck.h"
#include "levelgen.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "memory.h"
#include "mouse.h"
#include "objects.h"
#include "plainops.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

// Everything an operation may change: the five arrays, the map bounds and the change flags.
struct World {
    std::vector<Thing> t;
    std::vector<LineDef> l;
    std::vector<SideDef> s;
    std::vector<Vertex> v;
    std::vector<Sector> sec;
    int minx, miny, maxx, maxy;
    Bool changes, mapchanges;
};

template <class T> std::vector<T> Copy(const T *a, int n) {
    return n > 0 ? std::vector<T>(a, a + n) : std::vector<T>();
}

World Snap() {
    ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
    return {Copy(Things, NumThings),
            Copy(LineDefs, NumLineDefs),
            Copy(SideDefs, NumSideDefs),
            Copy(Vertexes, NumVertexes),
            Copy(Sectors, NumSectors),
            MapMinX,
            MapMinY,
            MapMaxX,
            MapMaxY,
            MadeChanges,
            MadeMapChanges};
}

template <class T> void Put(T *&array, int &count, const std::vector<T> &v) {
    if (array)
        FreeFarMemory(array);
    PutArray(array, count, v);
}

void Restore(const World &w) {
    ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
    Put(Things, NumThings, w.t);
    Put(LineDefs, NumLineDefs, w.l);
    Put(SideDefs, NumSideDefs, w.s);
    Put(Vertexes, NumVertexes, w.v);
    Put(Sectors, NumSectors, w.sec);
    MapMinX = w.minx;
    MapMinY = w.miny;
    MapMaxX = w.maxx;
    MapMaxY = w.maxy;
    MadeChanges = w.changes;
    MadeMapChanges = w.mapchanges;
}

template <class T> bool SameBytes(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Where two worlds differ, or "" when they are the same.
std::string Difference(const World &a, const World &b) {
    std::string d;
    if (!SameBytes(a.t, b.t))
        d += " Things";
    if (!SameBytes(a.l, b.l))
        d += " LineDefs";
    if (!SameBytes(a.s, b.s))
        d += " SideDefs";
    if (!SameBytes(a.v, b.v))
        d += " Vertices";
    if (!SameBytes(a.sec, b.sec))
        d += " Sectors";
    if (a.minx != b.minx || a.miny != b.miny || a.maxx != b.maxx || a.maxy != b.maxy)
        d += " bounds";
    if (a.changes != b.changes || a.mapchanges != b.mapchanges)
        d += " flags";
    return d;
}

SelPtr List(const std::vector<int> &nums) {
    SelPtr list = nullptr;
    for (auto it = nums.rbegin(); it != nums.rend(); ++it)
        SelectObject(&list, *it);
    return list;
}

std::vector<int> Nums(SelPtr list) {
    std::vector<int> v;
    for (; list; list = list->next)
        v.push_back(list->objnum);
    return v;
}

// What one run of an operation leaves besides the level.
struct Outcome {
    World world;
    std::vector<int> list;
    std::vector<uint8_t> screen;
    std::string log;
    int keysleft = 0;
    bool stopped = false; // the script of answers ran out
};

struct ScaleOps : ::testing::Test {
    std::mt19937 rng{20261224};
    std::string answers;                // the key script each run starts with
    std::map<std::string, int> changed; // by operation, the runs that changed the level
    ScaleOps() {
        UseHeadlessScreen();
        Reset();
        Expert = TRUE;
    }
    ~ScaleOps() override { Reset(); }
    static void Reset() {
        PlatReset();
        ResetGfx();
        ResetMouse();
        ResetLevels();
        ResetSwap();
        ResetObjects();
        CloseWadFiles();
        Expert = FALSE;
        Debug = FALSE;
        Quiet = Quieter = TRUE;
        DefaultWallTexture = "GRSTNPB";
        DefaultUpperTexture = "GRSTNPB";
    }

    int Rand(int n) { return n <= 0 ? 0 : (int)(rng() % (unsigned)n); }

    // Runs op on a fresh screen over the answers, with the log caught.
    Outcome RunOnce(const World &start, const std::vector<int> &sel, const std::function<void(SelPtr *)> &op) {
        Restore(start);
        ResetGfx();
        PlatReset();
        // The script ends in Esc keys, which stop a check at its next message: a check that ran out of
        // keys would end the program in the middle, holding its marks.
        OpenScreen(answers + "key Esc\nkey Esc\nkey Esc");
        ClearScreen();
        char *logbuf = nullptr;
        size_t loglen = 0;
        FILE *oldlog = logfile;
        logfile = open_memstream(&logbuf, &loglen);
        Debug = TRUE;
        Outcome out;
        SelPtr list = List(sel);
        try {
            op(&list);
        } catch (const ProgErrorExit &) {
            out.stopped = true;
        }
        Debug = FALSE;
        fclose(logfile);
        logfile = oldlog;
        out.log.assign(logbuf, loglen);
        free(logbuf);
        out.list = Nums(list);
        ForgetSelection(&list);
        out.world = Snap();
        const uint8_t *fb = PlatFramebuffer();
        out.screen.assign(fb, fb + PlatScreenWidth() * (ScrMaxY + 1));
        out.keysleft = PlatScriptLinesLeft();
        return out;
    }

    // Runs the plain and the fast version of an operation from the same level and selection and expects
    // the same outcome; the level is left as both left it.
    void Same(const std::string &what, const std::vector<int> &sel, const std::function<void(SelPtr *)> &plainop,
              const std::function<void(SelPtr *)> &fastop) {
        World start = Snap();
        start.changes = start.mapchanges = FALSE;
        Outcome a = RunOnce(start, sel, plainop);
        Outcome b = RunOnce(start, sel, fastop);
        std::string diff = Difference(a.world, b.world);
        EXPECT_EQ(diff, "") << what;
        EXPECT_EQ(a.list, b.list) << what;
        EXPECT_TRUE(a.screen == b.screen) << what << ": the screens differ";
        EXPECT_EQ(a.log, b.log) << what;
        EXPECT_EQ(a.keysleft, b.keysleft) << what << ": not the same questions";
        EXPECT_EQ(a.stopped, b.stopped) << what;
        if (b.log.find("not closed") != std::string::npos)
            changed["unclosed reported"]++;
        if (Difference(start, b.world) != "")
            changed[what.substr(what.find(' ', what.find("kind") + 5) + 1)]++;
        Restore(b.world);
    }

    std::vector<int> Some(int count, int wanted, bool duplicates = false) {
        std::vector<int> v;
        if (count <= 0)
            return v;
        std::vector<char> taken((size_t)count, 0);
        for (int k = 0; k < wanted && (int)v.size() < count; k++) {
            int n = Rand(count);
            if (taken[(size_t)n])
                continue;
            taken[(size_t)n] = 1;
            v.push_back(n);
        }
        // A number listed twice names, once the first is deleted, the object after it: keep that one there.
        if (duplicates && !v.empty() && v[0] + 1 < count - (int)v.size())
            v.insert(v.begin() + Rand((int)v.size()), v[0]);
        return v;
    }

    // The two-sided LineDefs with a Sector on both sides, which can be joined.
    std::vector<int> Joinable(int wanted) {
        std::vector<int> v;
        for (int n : Some(NumLineDefs, wanted * 4)) {
            const LineDef &ld = LineDefs[n];
            if ((int)v.size() < wanted && ld.sidedef1 >= 0 && ld.sidedef2 >= 0 && SideDefs[ld.sidedef1].sector >= 0 &&
                SideDefs[ld.sidedef2].sector >= 0)
                v.push_back(n);
        }
        return v;
    }

    // The Vertices that are the start of exactly one LineDef and the end of exactly one other.
    std::vector<int> JoinableVertices() {
        ObjectsNeeded(ObjLineDef, 0);
        std::vector<int> starts((size_t)NumVertexes, 0), ends((size_t)NumVertexes, 0);
        std::vector<char> loop((size_t)NumVertexes, 0);
        for (int n = 0; n < NumLineDefs; n++) {
            starts[(size_t)LineDefs[n].start]++;
            ends[(size_t)LineDefs[n].end]++;
            if (LineDefs[n].start == LineDefs[n].end)
                loop[(size_t)LineDefs[n].start] = 1;
        }
        std::vector<int> v;
        for (int n = 0; n < NumVertexes; n++)
            if (starts[(size_t)n] == 1 && ends[(size_t)n] == 1 && !loop[(size_t)n])
                v.push_back(n);
        return v;
    }

    // One random operation of the editor, compared; scale is the share of the level a selection takes.
    void RandomStep(int step, double scale) {
        static const int types[] = {ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector};
        int kind = Rand(18);
        std::string what = "step " + std::to_string(step) + ", kind " + std::to_string(kind);
        auto sized = [&](int count) { return 1 + Rand(std::max(1, (int)(count * scale))); };
        switch (kind) {
        case 0: {
            int type = types[Rand(5)];
            int count = GetMaxObjectNum(type) + 1;
            std::vector<int> sel = Some(count, sized(count), Rand(3) == 0);
            Same(
                what + " delete type " + std::to_string(type), sel,
                [type](SelPtr *l) { plain::DeleteObjects(type, l); }, [type](SelPtr *l) { DeleteObjects(type, l); });
            break;
        }
        case 1:
        case 2: {
            // The end of a drag: Vertices moved by a few grid steps, so that some land on Vertices or LineDefs.
            std::vector<int> sel = Some(NumVertexes, sized(NumVertexes));
            int dx = 8 * (Rand(7) - 3), dy = 8 * (Rand(7) - 3);
            SelPtr moved = List(sel);
            MoveObjectsToCoords(ObjVertex, nullptr, 0, 0, 0);
            MoveObjectsToCoords(ObjVertex, moved, dx, dy, 0);
            ForgetSelection(&moved);
            Same(
                what + " drag", sel, [](SelPtr *l) { plain::AutoMergeVertices(l); },
                [](SelPtr *l) { AutoMergeVertices(l); });
            break;
        }
        case 3: {
            // A Vertex dropped onto the other end of one of its LineDefs, or onto a LineDef's middle.
            if (NumLineDefs == 0)
                break;
            const LineDef ld = LineDefs[Rand(NumLineDefs)];
            int v = ld.start;
            Vertexes[v] = Rand(2) ? Vertexes[ld.end]
                                  : Vertex{(int16_t)((Vertexes[ld.start].x + Vertexes[ld.end].x) / 2),
                                           (int16_t)((Vertexes[ld.start].y + Vertexes[ld.end].y) / 2)};
            Same(
                what + " drop", {v}, [](SelPtr *l) { plain::AutoMergeVertices(l); },
                [](SelPtr *l) { AutoMergeVertices(l); });
            break;
        }
        case 4: {
            // Copied LineDefs dropped back where they were, or one grid step aside: many merges.
            std::vector<int> sel = Some(NumLineDefs, sized(NumLineDefs));
            SelPtr copies = List(sel);
            if (!CopyObjects(ObjLineDef, copies)) {
                ForgetSelection(&copies);
                break;
            }
            if (Rand(2)) {
                MoveObjectsToCoords(ObjLineDef, nullptr, 0, 0, 0);
                MoveObjectsToCoords(ObjLineDef, copies, 8, 0, 0);
            }
            std::vector<int> verts;
            std::vector<char> seen((size_t)NumVertexes, 0);
            for (int n : Nums(copies))
                for (int e : {(int)LineDefs[n].start, (int)LineDefs[n].end})
                    if (!seen[(size_t)e]) {
                        seen[(size_t)e] = 1;
                        verts.insert(verts.begin(), e);
                    }
            ForgetSelection(&copies);
            Same(
                what + " copy and drop", verts, [](SelPtr *l) { plain::AutoMergeVertices(l); },
                [](SelPtr *l) { AutoMergeVertices(l); });
            break;
        }
        case 5: {
            std::vector<int> sel = Some(NumVertexes, 2 + Rand(20), Rand(3) == 0);
            Same(
                what + " merge Vertices", sel, [](SelPtr *l) { plain::MergeVertices(l); },
                [](SelPtr *l) { MergeVertices(l); });
            break;
        }
        case 6: {
            std::vector<int> sel = Some(NumSectors, sized(NumSectors), Rand(3) == 0);
            Same(
                what + " merge Sectors", sel, [](SelPtr *l) { plain::MergeSectors(l); },
                [](SelPtr *l) { MergeSectors(l); });
            break;
        }
        case 7: {
            std::vector<int> sel = Joinable(sized(NumLineDefs));
            Same(
                what + " join Sectors", sel, [](SelPtr *l) { plain::DeleteLineDefsJoinSectors(l); },
                [](SelPtr *l) { DeleteLineDefsJoinSectors(l); });
            break;
        }
        case 8:
            Same(
                what + " cross-references", {}, [](SelPtr *) { plain::CheckCrossReferences(); },
                [](SelPtr *) { CheckCrossReferences(); });
            break;
        case 9: {
            static const int pairs[][2] = {{ObjSector, ObjLineDef},
                                           {ObjLineDef, ObjVertex},
                                           {ObjLineDef, ObjSector},
                                           {ObjVertex, ObjLineDef},
                                           {ObjThing, ObjVertex}};
            const int *p = pairs[Rand(5)];
            int from = p[0], to = p[1];
            int count = GetMaxObjectNum(from) + 1;
            std::vector<int> sel = Some(count, Rand(2) ? count : sized(count));
            Same(
                what + " mode switch", sel, [from, to](SelPtr *l) { plain::ConvertSelection(from, to, l); },
                [from, to](SelPtr *l) { ConvertSelection(from, to, l); });
            break;
        }
        case 10: {
            std::vector<int> base = Some(NumLineDefs, sized(NumLineDefs)), old = Some(NumLineDefs, sized(NumLineDefs));
            auto run = [base](const std::function<void(SelPtr *, SelPtr *)> &add) {
                return [base, add](SelPtr *l) {
                    SelPtr target = List(base);
                    add(&target, l);
                    ForgetSelection(l);
                    *l = target;
                };
            };
            Same(what + " additive box", old, run(plain::AddToSelection), run(AddToSelection));
            break;
        }
        case 11: {
            int type = Rand(2) ? ObjSector : ObjLineDef;
            int count = GetMaxObjectNum(type) + 1;
            std::vector<int> sel = Some(count, Rand(2) ? count : sized(count));
            Scale = 1.0f / (1 + Rand(8));
            OrigX = (MapMinX + MapMaxX) / 2 + Rand(512) - 256;
            OrigY = (MapMinY + MapMaxY) / 2 + Rand(512) - 256;
            Same(
                what + " highlight", sel, [type](SelPtr *l) { plain::HighlightSelection(type, *l); },
                [type](SelPtr *l) { HighlightSelection(type, *l); });
            break;
        }
        case 12: {
            std::vector<int> sel = Some(NumSideDefs, sized(NumSideDefs));
            Same(
                what + " align Y", sel, [](SelPtr *l) { plain::AlignTexturesY(l); },
                [](SelPtr *l) { AlignTexturesY(l); });
            break;
        }
        case 13: {
            std::vector<int> sel = Some(NumSectors, sized(NumSectors));
            Same(
                what + " copy Sectors", sel, [](SelPtr *l) { plain::CopyObjects(ObjSector, *l); },
                [](SelPtr *l) { CopyObjects(ObjSector, *l); });
            break;
        }
        case 14:
            Same(
                what + " check Sectors", {}, [](SelPtr *) { plain::CheckSectors(); }, [](SelPtr *) { CheckSectors(); });
            break;
        case 15: {
            // A run of LineDefs end to end, by their sides on one side, with a menu choice and an offset.
            if (NumLineDefs == 0)
                break;
            int choice = 1 + Rand(8), side = choice <= 4 ? 1 : 2;
            std::vector<int> sel;
            std::vector<char> used((size_t)NumLineDefs, 0);
            for (int l = Rand(NumLineDefs); l >= 0 && (int)sel.size() < 12;) {
                used[(size_t)l] = 1;
                int sd = side == 1 ? LineDefs[l].sidedef1 : LineDefs[l].sidedef2;
                sel.push_back(sd >= 0 ? sd : Rand(NumSideDefs));
                int after = -1;
                for (int n = 0; n < NumLineDefs && after < 0; n++)
                    if (!used[(size_t)n] && LineDefs[n].start == LineDefs[l].end)
                        after = n;
                l = after;
            }
            std::string saved = answers;
            answers = "text " + std::to_string(choice) + "\n" + (choice % 2 == 0 ? "text 5\nkey Enter\n" : "") + saved;
            Same(
                what + " align X", sel, [](SelPtr *l) { plain::AlignTexturesX(l); },
                [](SelPtr *l) { AlignTexturesX(l); });
            answers = saved;
            break;
        }
        case 16: {
            // A Sector cut between the starts of two of its LineDefs (some are refused with a notice).
            if (NumLineDefs == 0)
                break;
            int a = Rand(NumLineDefs);
            int s = LineDefs[a].sidedef1 >= 0 ? SideDefs[LineDefs[a].sidedef1].sector : -1;
            std::vector<int> same;
            for (int n = 0; n < NumLineDefs; n++)
                if (LineDefs[n].sidedef1 >= 0 && SideDefs[LineDefs[n].sidedef1].sector == s && n != a)
                    same.push_back(n);
            if (same.empty())
                break;
            int v1 = LineDefs[a].start, v2 = LineDefs[same[(size_t)Rand((int)same.size())]].start;
            if (v1 == v2)
                break;
            Same(
                what + " split Sector", {}, [v1, v2](SelPtr *) { plain::SplitSector(v1, v2); },
                [v1, v2](SelPtr *) { SplitSector(v1, v2); });
            break;
        }
        case 17: {
            // Vertices deleted and their LineDefs joined: mostly ones that can be, in random order, with a few
            // that cannot (each a notice) and now and then one listed twice.
            std::vector<int> sel, joinable = JoinableVertices();
            std::shuffle(joinable.begin(), joinable.end(), rng);
            joinable.resize(std::min(joinable.size(), (size_t)sized((int)joinable.size())));
            for (int v : joinable) {
                if (Rand(8) == 0)
                    sel.push_back(Rand(NumVertexes));
                sel.push_back(v);
                if (Rand(16) == 0)
                    sel.push_back(v);
            }
            Same(
                what + " join LineDefs", sel, [](SelPtr *l) { plain::DeleteVerticesJoinLineDefs(*l); },
                [](SelPtr *l) { DeleteVerticesJoinLineDefs(*l); });
            break;
        }
        }
    }
};

void LoadGenerated(int linedefs, levelgen::Tagging tagging) {
    levelgen::Level g = levelgen::MakeGrid(linedefs, tagging);
    MemLevel lv;
    lv.t = g.things;
    lv.v = g.vertexes;
    lv.l = g.linedefs;
    lv.s = g.sidedefs;
    lv.sec = g.sectors;
    lv.Load();
    MapMinX = MapMinY = 32767;
    MapMaxX = MapMaxY = -32768;
    for (const Vertex &v : g.vertexes) {
        MapMinX = std::min(MapMinX, (int)v.x);
        MapMaxX = std::max(MapMaxX, (int)v.x);
        MapMinY = std::min(MapMinY, (int)v.y);
        MapMaxY = std::max(MapMaxY, (int)v.y);
    }
}

// Keys for the checks' notices (any key goes on) and for questions, when not Expert.
std::string KeyScript(std::mt19937 &rng, int count, bool yesno) {
    std::string s;
    for (int k = 0; k < count; k++)
        s += yesno ? (rng() % 3 ? "key y\n" : "key n\n") : "key Space\n";
    return s;
}

TEST_F(ScaleOps, RandomOperationsOnGeneratedLevelsMatchThePlainVersions) {
    for (auto tagging : {levelgen::Tagging::Realistic, levelgen::Tagging::Heavy}) {
        LoadGenerated(600, tagging);
        answers = KeyScript(rng, 40, false);
        for (int step = 0; step < 300 && !HasFailure(); step++)
            RandomStep(step, step % 10 == 0 ? 1.0 : 0.1);
        EXPECT_EQ(CheckLevelInvariant(), "");
    }
    // The sequences did merge, split, delete and join: the comparisons were not of levels left alone.
    for (const char *op : {"drag", "drop", "copy and drop", "merge Vertices", "merge Sectors", "join Sectors",
                           "split Sector", "join LineDefs", "unclosed reported"})
        EXPECT_GE(changed[op], 3) << op;
}

// Without Expert every question is asked: the same questions in the same order, answered from one script.
TEST_F(ScaleOps, QuestionsComeInTheSameOrder) {
    Expert = FALSE;
    LoadGenerated(600, levelgen::Tagging::Realistic);
    for (int step = 0; step < 80 && !HasFailure(); step++) {
        answers = KeyScript(rng, 12, true);
        RandomStep(step, 0.1);
    }
}

// Joining at Vertices where the order matters: each box's corners in turn (the third join leaves a LineDef
// from the last corner to itself, which cannot be joined), a number listed twice (then the next Vertex),
// numbers past the end, and notices that run out of keys part way, after some joins were made.
TEST_F(ScaleOps, JoinsAtVerticesMatchThePlainVersion) {
    LoadGenerated(600, levelgen::Tagging::Realistic);
    std::vector<int> joinable = JoinableVertices();
    ASSERT_GE(joinable.size(), 40u);
    std::vector<int> descending(joinable.rbegin(), joinable.rend());
    std::vector<int> mixed;
    for (size_t k = 0; k < joinable.size(); k++) {
        mixed.push_back(joinable[k]);
        if (k % 5 == 0)
            mixed.push_back(joinable[k]);
        if (k % 7 == 0)
            mixed.push_back(Rand(NumVertexes));
    }
    mixed.push_back(NumVertexes + 2);
    const struct {
        const char *what;
        std::vector<int> sel;
        int keys;
    } cases[] = {
        {"all joinable, ascending", joinable, 0},
        {"all joinable, descending", descending, 0},
        {"duplicates, others and past the end", mixed, 200},
        {"keys run out", mixed, 2},
        {"the first Vertex twice", {joinable[0], joinable[0], joinable[1]}, 5},
    };
    const World start = Snap();
    for (const auto &c : cases) {
        Restore(start);
        answers = KeyScript(rng, c.keys, false);
        Same(
            c.what, c.sel, [](SelPtr *l) { plain::DeleteVerticesJoinLineDefs(*l); },
            [](SelPtr *l) { DeleteVerticesJoinLineDefs(*l); });
        EXPECT_NE(Difference(start, Snap()), "") << c.what << ": nothing was joined";
    }
}

// The freedoom1 levels, each with whole-level operations and a run of random ones on small selections.
TEST_F(ScaleOps, FreedoomLevelsMatchThePlainVersions) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    OpenMainWad(FreedoomWad());
    for (const char *name : {"E1M1", "E1M5", "E2M4", "E3M2", "E4M7"}) {
        ReadLevelData(name[1] - '0', name[3] - '0');
        answers = KeyScript(rng, 200, false);
        Same(
            std::string(name) + " check Sectors", {}, [](SelPtr *) { plain::CheckSectors(); },
            [](SelPtr *) { CheckSectors(); });
        std::vector<int> all;
        for (int n = 0; n < NumVertexes; n++)
            all.insert(all.begin(), n);
        Same(
            std::string(name) + " all Vertices dragged", all, [](SelPtr *l) { plain::AutoMergeVertices(l); },
            [](SelPtr *l) { AutoMergeVertices(l); });
        std::vector<int> joinable = JoinableVertices();
        Same(
            std::string(name) + " all joinable Vertices joined", joinable,
            [](SelPtr *l) { plain::DeleteVerticesJoinLineDefs(*l); },
            [](SelPtr *l) { DeleteVerticesJoinLineDefs(*l); });
        for (int step = 0; step < 30 && !HasFailure(); step++)
            RandomStep(step, 0.02);
        ForgetLevelData();
    }
}

// The conversions in double give what the long double ones give, over every 16-bit map coordinate and
// screen position at the editor's scales and at odd ones, with the wrap at the 16-bit edges.
TEST(MapToScreen, DoubleMatchesLongDouble) {
    std::mt19937 rng(7);
    std::vector<float> scales = {1.0f / 64, 1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 6, 1.0f / 4, 1.0f / 3,
                                 1.0f / 2,  1.0f,      2.0f,      4.0f,     0.3f,     0.7f,     1.0f / 7};
    for (int k = 0; k < 20; k++)
        scales.push_back(std::uniform_real_distribution<float>(0.01f, 8.0f)(rng));
    int savex = OrigX, savey = OrigY;
    float saves = Scale;
    for (float s : scales)
        for (int orig : {0, 1234, -32768, 32767}) {
            Scale = s;
            OrigX = orig;
            OrigY = -orig;
            for (int c = -32768 - 10; c <= 32767 + 10; c++) {
                ASSERT_EQ(MapToScreenX(c), plain::MapToScreenX(c)) << s << " " << orig << " " << c;
                ASSERT_EQ(MapToScreenY(c), plain::MapToScreenY(c)) << s << " " << orig << " " << c;
                ASSERT_EQ(ScreenToMapX(c), plain::ScreenToMapX(c)) << s << " " << orig << " " << c;
                ASSERT_EQ(ScreenToMapY(c), plain::ScreenToMapY(c)) << s << " " << orig << " " << c;
            }
        }
    OrigX = savex;
    OrigY = savey;
    Scale = saves;
}

// Skipping what is off screen changes no pixel of the map, in every mode, zoomed out and in, with the view
// near the 16-bit edges where coordinates wrap onto the screen, and with a selection highlighted.
TEST_F(ScaleOps, MapDisplayIsTheSameWithoutTheOffScreenLines) {
    InfoShown = FALSE;
    LoadGenerated(3000, levelgen::Tagging::Heavy);
    // Some LineDefs and Things far out, near the edges of the 16-bit range.
    ObjectsNeeded(ObjThing, ObjLineDef, ObjVertex, 0);
    const int linex = Vertexes[100].x, liney = Vertexes[100].y; // a corner of the room grid
    for (int k = 0; k < 40; k++) {
        Vertexes[k].x = (int16_t)(k % 2 ? 32767 - k : -32768 + k);
        Vertexes[k + 40].y = (int16_t)(k % 2 ? 32760 : -32760);
        Things[k].xpos = (int16_t)(k % 2 ? 32767 - k : -32768 + k);
    }
    answers.clear();
    for (int mode : {ObjThing, ObjVertex, ObjLineDef, ObjSector})
        // Zoomed far out the Vertex boxes and the arrowheads shrink to a pixel or two.
        for (float scale : {1.0f / 64, 1.0f / 40, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f, 4.0f})
            for (int orig : {0, 1500, 32700, -32700, 1, 2}) {
                std::vector<int> sel = Some(GetMaxObjectNum(mode) + 1, 200);
                // 1 and 2: the room walls through that corner run a few pixels beyond the left or the
                // bottom edge, where arrowheads and thick lines reach in.
                auto view = [scale, orig, linex, liney]() {
                    Scale = scale;
                    OrigX = orig == 1 ? linex + (int)((ScrCenterX + 4) / scale) : orig == 2 ? linex : orig;
                    OrigY = orig == 2 ? liney + (int)((ScrCenterY + 4) / scale) : orig == 1 ? liney : -orig / 2;
                };
                Same(
                    "mode " + std::to_string(mode) + " scale " + std::to_string(scale) + " at " + std::to_string(orig),
                    sel,
                    [view, mode](SelPtr *l) {
                        view();
                        plain::DrawMap(mode, 64, TRUE);
                        plain::HighlightSelection(mode, *l);
                    },
                    [view, mode](SelPtr *l) {
                        view();
                        DrawMap(mode, 64, TRUE);
                        HighlightSelection(mode, *l);
                    });
            }
    InfoShown = TRUE;
}

// The benchmark's levels are what they claim: every kind within the 16-bit limit, the LineDef count asked
// for, and closed Sectors with nothing for the checks to report.
TEST_F(ScaleOps, GeneratedLevelsAreSoundAtEverySize) {
    for (int size : {1000, 20000, 32764}) {
        levelgen::Level g = levelgen::MakeGrid(size, levelgen::Tagging::Heavy);
        EXPECT_EQ((int)g.linedefs.size(), size);
        for (size_t n : {g.things.size(), g.vertexes.size(), g.sidedefs.size(), g.sectors.size()})
            EXPECT_LE(n, 32767u) << size;
        LoadGenerated(size, levelgen::Tagging::Heavy);
        EXPECT_EQ(CheckLevelInvariant(), "") << size;
        answers.clear();
        World start = Snap();
        Outcome o = RunOnce(start, {}, [](SelPtr *) {
            CheckSectors();
            CheckCrossReferences();
        });
        EXPECT_FALSE(o.stopped) << size << ": a check asked for a key";
        EXPECT_EQ(o.log, "\nVerifying Sectors...\n\nVerifying cross-references...\n") << size;
        EXPECT_EQ(Difference(o.world, start), "") << size;
    }
}

} // namespace
