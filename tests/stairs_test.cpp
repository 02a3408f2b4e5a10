// Staircases from a strip of selected Sectors and along a drawn path: the editor's F9 menu driven by
// scripts in-process (the result, its checks, undo and redo), the refusals, the saved level under the node
// checker, and a level with a staircase of Sectors running in chocolate-heretic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "edit.h"
#include "editobj.h"
#include "fixtures.h"
#include "games.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "mouse.h"
#include "nodecheck.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "stairs.h"
#include "swapmem.h"
#include "testutil.h"
#include "undo.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

constexpr int Cell = 64;

// A level drawn on a grid of 64-unit cells, each owned by a Sector or by none (solid). Walls face their
// Sector; a two-sided LineDef has the west (or north) Sector on its first side unless its pair of Sectors is
// listed in flipped. Paths are LineDefs without sides.
struct CellLevel {
    struct SectorDef {
        int floorh, ceilh;
        const char *flat;
    };
    std::vector<SectorDef> sectors;
    std::map<std::pair<int, int>, int> cells;
    std::set<std::pair<int, int>> flipped;
    std::vector<std::vector<std::pair<int, int>>> paths;
    std::pair<int, int> start{32, 32};

    int Sector(int floorh = 0, int ceilh = 128, const char *flat = "FLOOR03") {
        sectors.push_back({floorh, ceilh, flat});
        return (int)sectors.size() - 1;
    }
    // Cells x0..x1-1 by y0..y1-1 to sector.
    void Rect(int x0, int y0, int x1, int y1, int sector) {
        for (int x = x0; x < x1; x++)
            for (int y = y0; y < y1; y++)
                cells[{x, y}] = sector;
    }
    int At(int x, int y) const {
        auto it = cells.find({x, y});
        return it == cells.end() ? -1 : it->second;
    }
    LevelBuilder Build() const {
        LevelBuilder b;
        std::map<std::pair<int, int>, int> verts;
        auto v = [&](int x, int y) {
            auto it = verts.find({x, y});
            if (it != verts.end())
                return it->second;
            return verts[{x, y}] = b.Vertex(x, y);
        };
        // One LineDef from (x0, y0) to (x1, y1) with right Sector r and left Sector l (-1: none).
        auto line = [&](int x0, int y0, int x1, int y1, int r, int l) {
            if (r < 0) {
                std::swap(x0, x1);
                std::swap(y0, y1);
                std::swap(r, l);
            }
            if (l < 0)
                b.LineDef(v(x0, y0), v(x1, y1), b.SideDef(r), -1, 1);
            else
                b.LineDef(v(x0, y0), v(x1, y1), b.SideDef(r, "-", "-", "-"), b.SideDef(l, "-", "-", "-"), 4);
        };
        int minx = 1 << 20, miny = 1 << 20, maxx = -(1 << 20), maxy = -(1 << 20);
        for (const auto &[c, s] : cells) {
            minx = std::min(minx, c.first);
            miny = std::min(miny, c.second);
            maxx = std::max(maxx, c.first);
            maxy = std::max(maxy, c.second);
        }
        for (int x = minx - 1; x <= maxx; x++)
            for (int y = miny - 1; y <= maxy; y++) {
                // The edge east of cell (x, y): going south, its right side is the west cell.
                int w = At(x, y), e = At(x + 1, y);
                if (w != e && y >= miny) {
                    bool turn = flipped.count({std::min(w, e), std::max(w, e)});
                    int X = (x + 1) * Cell, Y0 = (y + 1) * Cell, Y1 = y * Cell;
                    if (turn)
                        line(X, Y1, X, Y0, e, w);
                    else
                        line(X, Y0, X, Y1, w, e);
                }
                // The edge north of cell (x, y): going west, its right side is the north cell.
                int s = At(x, y), n = At(x, y + 1);
                if (s != n && x >= minx) {
                    bool turn = flipped.count({std::min(s, n), std::max(s, n)});
                    int Y = (y + 1) * Cell, X0 = (x + 1) * Cell, X1 = x * Cell;
                    if (turn)
                        line(X1, Y, X0, Y, s, n);
                    else
                        line(X0, Y, X1, Y, n, s);
                }
            }
        for (const auto &p : paths)
            for (size_t i = 0; i + 1 < p.size(); i++)
                b.LineDef(v(p[i].first, p[i].second), v(p[i + 1].first, p[i + 1].second), -1, -1, 1);
        for (const SectorDef &s : sectors)
            b.Sector(s.floorh, s.ceilh, s.flat, "FLOOR03");
        b.Thing(start.first, start.second, 0, 1);
        return b;
    }
};

// The strip level: landing 0 (cells 0..1), the corridor Sectors 1..4 (one cell wide, two high, cells 2..5),
// landing 5 (cells 6..7) with the same floor flat, Sector 6 north of Sector 2, Sector 7 apart, and Sectors 8
// to 11 a block of four that closes a ring. The LineDefs between 2 and 3 are drawn the other way round.
CellLevel StripLevel() {
    CellLevel l;
    for (int i = 0; i < 12; i++)
        l.Sector();
    l.Rect(0, 0, 2, 2, 0);
    for (int k = 1; k <= 4; k++)
        l.Rect(1 + k, 0, 2 + k, 2, k);
    l.Rect(6, 0, 8, 2, 5);
    l.Rect(3, 2, 4, 4, 6);
    l.Rect(10, 0, 12, 2, 7);
    l.Rect(0, 6, 2, 8, 8);
    l.Rect(2, 6, 4, 8, 9);
    l.Rect(0, 8, 2, 10, 10);
    l.Rect(2, 8, 4, 10, 11);
    l.flipped.insert({2, 3});
    return l;
}
// The middle of Sector k (1..4) of the strip.
std::pair<int, int> StripMiddle(int k) { return {(1 + k) * Cell + Cell / 2, Cell}; }

// The path level: one room of 1024 by 1024 (Sector 0) around a solid pillar at 512..576, 512..576.
CellLevel PathRoom() {
    CellLevel l;
    l.Sector();
    l.Rect(0, 0, 16, 16, 0);
    l.cells.erase({8, 8});
    l.start = {128, 128};
    return l;
}

// The main WAD of the fixture set with its E1M1 replaced by level.
WadBuilder MainWadWith(const LevelBuilder &level) {
    WadBuilder w = fixtures::MainWad();
    WadBuilder out("IWAD");
    for (size_t i = 0; i < w.lumps.size(); i++) {
        if (w.lumps[i].name == "E1M1") {
            level.AddTo(out, "E1M1");
            i += 10;
        } else
            out.lumps.push_back(w.lumps[i]);
    }
    return out;
}

// The five level arrays with their counts, byte for byte.
std::string LevelBytes() {
    ObjectsNeeded(ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
    std::string out;
    auto add = [&out](const void *p, size_t n, int count) {
        out.append((const char *)&count, sizeof count);
        if (n)
            out.append((const char *)p, n);
    };
    add(Things, sizeof(Thing) * (size_t)NumThings, NumThings);
    add(LineDefs, sizeof(LineDef) * (size_t)NumLineDefs, NumLineDefs);
    add(SideDefs, sizeof(SideDef) * (size_t)NumSideDefs, NumSideDefs);
    add(Vertexes, sizeof(Vertex) * (size_t)NumVertexes, NumVertexes);
    add(Sectors, sizeof(Sector) * (size_t)NumSectors, NumSectors);
    return out;
}

std::string Name8(const char f[8]) { return std::string(f, strnlen(f, 8)); }

int SectorOf(int sd) { return sd >= 0 ? SideDefs[sd].sector : -1; }

// The sides that look at a higher floor and have no lower texture, for the floors given per Sector.
std::vector<int> MissingLowers(const std::vector<int> &floor) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    std::vector<int> missing;
    for (int n = 0; n < NumLineDefs; n++) {
        const LineDef &l = LineDefs[n];
        int a = SectorOf(l.sidedef1), b = SectorOf(l.sidedef2);
        if (a < 0 || b < 0)
            continue;
        if (floor[(size_t)a] < floor[(size_t)b] && Name8(SideDefs[l.sidedef1].tex2) == "-")
            missing.push_back(l.sidedef1);
        if (floor[(size_t)b] < floor[(size_t)a] && Name8(SideDefs[l.sidedef2].tex2) == "-")
            missing.push_back(l.sidedef2);
    }
    return missing;
}

std::vector<int> EditorFloors() {
    ObjectsNeeded(ObjSector, 0);
    std::vector<int> f;
    for (int s = 0; s < NumSectors; s++)
        f.push_back(Sectors[s].floorh);
    return f;
}

// The Sectors the game's stair builder raises from the Sector tagged tag: from each step, the Sector behind
// the first LineDef (by number) flagged two-sided whose first side is in the step and whose other Sector has
// the first step's floor flat.
std::vector<int> BuilderWalk(int tag) {
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    std::vector<int> walk;
    for (int s = 0; s < NumSectors && walk.empty(); s++)
        if (Sectors[s].tag == tag)
            walk.push_back(s);
    if (walk.empty())
        return walk;
    for (bool more = true; more;) {
        more = false;
        for (int n = 0; n < NumLineDefs && !more; n++) {
            const LineDef &l = LineDefs[n];
            if (!(l.flags & 4) || SectorOf(l.sidedef1) != walk.back() || SectorOf(l.sidedef2) < 0)
                continue;
            int next = SectorOf(l.sidedef2);
            if (memcmp(Sectors[next].floort, Sectors[walk[0]].floort, 8) != 0 ||
                std::find(walk.begin(), walk.end(), next) != walk.end())
                continue;
            walk.push_back(next);
            more = true;
        }
    }
    return walk;
}

// The script with a few polls after each key before the next line, as a user's keys are read while the mouse
// rests.
std::string Paced(const std::string &script) {
    std::string paced;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        std::string line = script.substr(at, end == std::string::npos ? std::string::npos : end - at);
        paced += line + "\n";
        at = end == std::string::npos ? script.size() : end + 1;
        if (line.rfind("key ", 0) == 0 && at < script.size())
            paced += "wait 3\n";
    }
    return paced;
}

struct StairsTest : ::testing::Test {
    ScratchDir dir;
    int cx = 0, cy = 0; // the middle of the loaded level's bounds, where the editor's view starts

    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }

    static void ResetAll() {
        UseHeadlessScreen();
        PlatReset();
        ResetGfx();
        ResetMouse();
        ResetLevels();
        CloseWadFiles();
        ResetEdit();
        ResetObjects();
        ResetGame();
        SetHeapLimit(0);
        Expert = FALSE;
        InitialScale = 2;
        Select0 = TRUE;
        InfoShown = TRUE;
        AdditiveSelBox = FALSE;
        SwapButtons = FALSE;
        FakeCursor = FALSE;
        Quiet = TRUE;
        MainWad = "MAIN.WAD";
        VideoMode = 2;
        BGIDriver = "VESA";
    }

    void Load(const CellLevel &level) {
        ASSERT_TRUE(MainWadWith(level.Build()).Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        ReadWTextureNames();
        ReadFTextureNames();
        InitGfx();
        CheckMouseDriver();
        ReadLevelData(1, 1);
        cx = (MapMinX + MapMaxX) / 2;
        cy = (MapMinY + MapMaxY) / 2;
    }

    // Runs the editor loop on the loaded level with the script (paced), which it must use up.
    void Edit(const std::string &script) {
        PlatSetEventScript(Paced(script).c_str());
        try {
            EditorLoop(1, 1);
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << "editor ended with: " << e.message;
        }
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << "the editor left before the script was used up";
    }

    // The pointer on map point (x, y) at the view the editor starts with (scale 1:2).
    std::string MouseAt(int x, int y) const {
        return "mouse " + std::to_string(319 + (x - cx) / 2) + " " + std::to_string(239 - (y - cy) / 2) + "\nwait 3\n";
    }
    std::string MouseAt(std::pair<int, int> p) const { return MouseAt(p.first, p.second); }

    // Sectors mode, the strip's Sectors marked in the order given, the pointer at from, F9, Stairs (3) or
    // Hidden stairs (4) with the offered step height.
    std::string StripScript(const std::vector<int> &marks, std::pair<int, int> from, bool hidden = false) const {
        std::string s = "key s\n";
        for (int k : marks)
            s += MouseAt(StripMiddle(k)) + "key m\n";
        return s + MouseAt(from) + (hidden ? "key F9\nkey 4\n" : "key F9\nkey 3\n") + "key Enter\nwait 3\n";
    }
    // LineDefs mode, the LineDefs at the given midpoints marked, the pointer at from, F9, Stairs with the
    // offered 8 steps of 8 units (a field each), 128 wide.
    std::string PathScript(const std::vector<std::pair<int, int>> &mids, std::pair<int, int> from,
                           bool hidden = false) const {
        std::string s = "key l\n";
        for (auto m : mids)
            s += MouseAt(m) + "key m\n";
        return s + MouseAt(from) + (hidden ? "key F9\nkey 4\n" : "key F9\nkey 3\n") +
               "key Enter\nkey Enter\nkey Enter\nwait 3\n";
    }

    // The level checks that ask a question when they find something: with no answer left in the script,
    // a question ends the editor's input, which fails the test.
    static void ExpectChecksPass(const std::string &what) {
        try {
            CheckSectors();
            CheckTextures();
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << what << ": a check complained: " << e.message;
        }
    }
};

// ---- A strip of Sectors --------------------------------------------------------------------------------------

TEST_F(StairsTest, StripClimbsFromTheEndNearestThePointerWithRisersTextured) {
    struct Case {
        const char *name;
        std::vector<int> marks;
        std::pair<int, int> pointer;
        std::vector<int> floors; // of Sectors 1..4
    } cases[] = {
        {"pointer in the first end", {1, 2, 3, 4}, StripMiddle(1), {0, 16, 32, 48}},
        {"pointer in the other end", {1, 2, 3, 4}, StripMiddle(4), {48, 32, 16, 0}},
        {"marked in any order, pointer in an end", {3, 1, 4, 2}, StripMiddle(1), {0, 16, 32, 48}},
        {"pointer beyond the other end", {1, 2, 3, 4}, {7 * Cell, Cell}, {48, 32, 16, 0}},
        {"a strip of two", {2, 3}, StripMiddle(3), {0, 16, 0, 0}},
    };
    for (const Case &c : cases) {
        Load(StripLevel());
        Edit(StripScript(c.marks, c.pointer) + "key Esc\nkey y\n");
        ObjectsNeeded(ObjSector, 0);
        std::vector<int> got;
        for (int k = 1; k <= 4; k++)
            got.push_back(Sectors[k].floorh);
        EXPECT_EQ(got, c.floors) << c.name;
        EXPECT_EQ(NumSectors, 12) << c.name;
        EXPECT_TRUE(MissingLowers(EditorFloors()).empty()) << c.name;
        ExpectChecksPass(c.name);
        ResetAll();
    }
}

TEST_F(StairsTest, HiddenStripRisesInTheGameAlongTheStripOnly) {
    Load(StripLevel());
    // Landing 5 has the steps' floor flat, so the LineDefs from Sector 4 into it, drawn with their first
    // side in Sector 4, would lead the game's builder out; the LineDefs between 2 and 3 are drawn the wrong
    // way round for it.
    Edit(StripScript({1, 2, 3, 4}, StripMiddle(1), true) + "key Esc\nkey y\n");
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjSector, 0);
    for (int k = 1; k <= 4; k++)
        EXPECT_EQ(Sectors[k].floorh, 0) << k;
    int tag = Sectors[1].tag;
    ASSERT_GT(tag, 0);
    EXPECT_EQ(BuilderWalk(tag), (std::vector<int>{1, 2, 3, 4}));
    // The triggers: the walk-over 16-unit builder on the LineDefs from landing 0 onto Sector 1, nowhere else.
    std::set<int> triggers;
    for (int n = 0; n < NumLineDefs; n++)
        if (LineDefs[n].tag == tag) {
            EXPECT_EQ(LineDefs[n].type, 106) << n;
            std::set<int> sides = {SectorOf(LineDefs[n].sidedef1), SectorOf(LineDefs[n].sidedef2)};
            EXPECT_EQ(sides, (std::set<int>{0, 1})) << n;
            triggers.insert(n);
        }
    EXPECT_EQ(triggers.size(), 2u) << "both LineDefs between landing 0 and Sector 1";
    // Once the stairs have risen (16, 32, 48, 64), every riser has its lower texture.
    std::vector<int> game = EditorFloors();
    for (int k = 1; k <= 4; k++)
        game[(size_t)k] = 16 * k;
    EXPECT_TRUE(MissingLowers(game).empty());
    ExpectChecksPass("hidden stairs");
}

TEST_F(StairsTest, StripsThatAreNoStripChangeNothing) {
    struct Case {
        const char *name;
        std::vector<int> sectors;
        int rise;
        bool hidden;
        std::string reason;
    } cases[] = {
        {"one Sector", {2}, 16, false, "Stairs need a strip of two or more Sectors"},
        {"a gap",
         {1, 2, 7},
         16,
         false,
         "The Sectors are not a strip: Sector #7 shares no two-sided LineDef with the others"},
        {"a branch", {1, 2, 3, 6}, 16, false, "The Sectors are not a strip: Sector #2 touches three or more of them"},
        {"a ring", {8, 9, 11, 10}, 16, false, "The Sectors are not a strip: they close a ring"},
        {"through a ceiling", {1, 2, 3, 4}, 64, false, "Sector #4: the step would be above its ceiling (192)"},
    };
    for (const Case &c : cases) {
        Load(StripLevel());
        std::string before = LevelBytes();
        EXPECT_EQ(StairsFromSectorStrip(c.sectors, StripMiddle(1).first, StripMiddle(1).second, c.rise, c.hidden),
                  c.reason)
            << c.name;
        EXPECT_TRUE(LevelBytes() == before) << c.name << ": the level changed";
        EXPECT_FALSE(MadeChanges) << c.name;
        ResetAll();
    }
}

TEST_F(StairsTest, StairBuildingTypeComesFromTheGame) {
    EXPECT_EQ(StairBuilderType(8), 8);
    EXPECT_EQ(StairBuilderType(16), 106);
    SetGame(ReadGameFile(VOR_SOURCE_DIR "/data/games/doom.txt"));
    EXPECT_EQ(StairBuilderType(8), 8);
    EXPECT_EQ(StairBuilderType(16), 100);
    // A game without one: hidden stairs are refused, plain ones are made.
    Game none = BuiltinGame();
    std::erase_if(none.linedefs, [](const GameTypeName &t) { return t.name.find("tairs") != std::string::npos; });
    SetGame(none);
    EXPECT_EQ(StairBuilderType(8), -1);
    Load(StripLevel());
    SetGame(none);
    std::string before = LevelBytes();
    EXPECT_EQ(StairsFromSectorStrip({1, 2}, 0, 0, 8, true), "This game has no walk-over stair-building LineDef type");
    EXPECT_EQ(InsertStaircase(0, 32, 64, 1, 8, 8, 8, true), "This game has no walk-over stair-building LineDef type");
    EXPECT_TRUE(LevelBytes() == before) << "the level changed";
    EXPECT_EQ(StairsFromSectorStrip({1, 2}, 0, 0, 8, false), "");
}

// ---- A drawn path --------------------------------------------------------------------------------------------

// The point at distance s along the path, and the Sector the editor picks there.
std::pair<int, int> AlongPath(const std::vector<std::pair<int, int>> &p, double s) {
    for (size_t i = 0; i + 1 < p.size(); i++) {
        double dx = p[i + 1].first - p[i].first, dy = p[i + 1].second - p[i].second, len = std::hypot(dx, dy);
        if (s <= len || i + 2 == p.size())
            return {(int)std::lround(p[i].first + dx * s / len), (int)std::lround(p[i].second + dy * s / len)};
        s -= len;
    }
    return p.back();
}

TEST_F(StairsTest, PathStairsFollowTheDrawnLineDefsAndReplaceThem) {
    // An L round the pillar's corner, drawn from its west end; the corner falls on the line between steps 4
    // and 5 with 8 steps.
    std::vector<std::pair<int, int>> path = {{192, 384}, {704, 384}, {704, 896}};
    for (bool fromfar : {false, true}) {
        CellLevel l = PathRoom();
        l.paths.push_back(path);
        Load(l);
        int walls = NumLineDefs - 2;
        // The pointer near the end the stairs start from.
        std::pair<int, int> from = fromfar ? std::pair{704, 860} : std::pair{224, 384};
        Edit(PathScript({{448, 384}, {704, 640}}, from) + "key Esc\nkey y\n");
        std::vector<std::pair<int, int>> walk = path;
        if (fromfar)
            std::reverse(walk.begin(), walk.end());
        ASSERT_EQ(NumSectors, 9) << fromfar;
        // Two sides and a riser or end per step, and the front: the path's two LineDefs are gone.
        EXPECT_EQ(NumLineDefs, walls + 3 * 8 + 1);
        ObjectsNeeded(ObjSector, 0);
        for (int k = 0; k < 8; k++) {
            auto [x, y] = AlongPath(walk, 128 * k + 64);
            int s = GetCurObject(ObjSector, x, y, x, y);
            EXPECT_EQ(s, 1 + k) << "step " << k << " at " << x << "," << y;
            if (s > 0) {
                EXPECT_EQ(Sectors[s].floorh, 8 * (k + 1)) << k;
            }
        }
        // Beside the steps, and where the path's ends were beyond them: the room.
        for (auto [x, y] : {std::pair{448, 300}, {448, 470}, {150, 384}, {704, 940}, {790, 640}})
            EXPECT_EQ(GetCurObject(ObjSector, x, y, x, y), 0) << x << "," << y;
        EXPECT_TRUE(MissingLowers(EditorFloors()).empty());
        ExpectChecksPass("path stairs");
        ResetAll();
    }
}

TEST_F(StairsTest, HiddenPathStairsAreLevelAndBuiltFromTheFrontLineDef) {
    CellLevel l = PathRoom();
    // A bend inside a step: 3 steps of a path of 960 units.
    std::vector<std::pair<int, int>> path = {{192, 256}, {672, 256}, {672, 736}};
    l.paths.push_back(path);
    Load(l);
    ASSERT_EQ(StairsAlongPath({NumLineDefs - 2, NumLineDefs - 1}, 192, 256, 3, 8, 128, true), "");
    ASSERT_EQ(NumSectors, 4);
    ObjectsNeeded(ObjLineDef, ObjSideDef, ObjVertex, ObjSector, 0);
    int tag = Sectors[1].tag;
    ASSERT_GT(tag, 0);
    EXPECT_EQ(BuilderWalk(tag), (std::vector<int>{1, 2, 3}));
    for (int k = 0; k < 3; k++) {
        auto [x, y] = AlongPath(path, 320.0 * k + 160);
        EXPECT_EQ(GetCurObject(ObjSector, x, y, x, y), 1 + k) << k;
        EXPECT_EQ(Sectors[1 + k].floorh, 0);
    }
    int trigger = -1;
    for (int n = 0; n < NumLineDefs; n++)
        if (LineDefs[n].tag == tag) {
            EXPECT_EQ(trigger, -1) << "one trigger";
            trigger = n;
        }
    ASSERT_GE(trigger, 0);
    EXPECT_EQ(LineDefs[trigger].type, 8);
    EXPECT_EQ(Vertexes[LineDefs[trigger].start].x, 192);
    EXPECT_EQ(Vertexes[LineDefs[trigger].end].x, 192);
    ExpectChecksPass("hidden path stairs");
}

TEST_F(StairsTest, PathsThatCannotCarryStairsChangeNothing) {
    using Path = std::vector<std::pair<int, int>>;
    struct Case {
        const char *name;
        std::vector<Path> paths;
        int steps, rise, width;
        std::string reason; // a prefix of the message
        bool wall = false;  // a wall of the room selected too
    } cases[] = {
        {"past the west wall", {{{32, 256}, {32, 768}}}, 4, 8, 128, "The stairs do not fit in Sector #0"},
        {"across the pillar's walls", {{{192, 480}, {960, 480}}}, 3, 8, 128, "The stairs would cross LineDef #"},
        {"round the pillar", {{{192, 544}, {400, 544}, {960, 544}}}, 3, 8, 256, "The stairs would enclose LineDef #"},
        {"a ring",
         {{{128, 128}, {384, 128}, {384, 384}, {128, 128}}},
         4,
         8,
         64,
         "The LineDefs are not one open path: they close a ring"},
        {"a branch",
         {{{128, 128}, {384, 128}, {384, 384}}, {{384, 128}, {640, 128}}},
         4,
         8,
         64,
         "The LineDefs are not one open path: Vertex #"},
        {"in pieces",
         {{{128, 128}, {384, 128}}, {{128, 384}, {384, 384}}},
         4,
         8,
         64,
         "The LineDefs are not one open path: they are in pieces"},
        {"too short", {{{128, 128}, {168, 128}}}, 8, 8, 64, "The path is too short for 8 steps (40 units)"},
        {"turning back", {{{256, 256}, {512, 256}, {300, 300}}}, 4, 8, 64, "The path turns too sharply at (512, 256)"},
        {"too wide for its bend",
         {{{256, 256}, {512, 256}, {512, 512}}},
         8,
         8,
         400,
         "The path turns too sharply for steps that wide"},
        {"through the ceiling", {{{128, 128}, {640, 128}}}, 8, 17, 64, "The top step would be above the ceiling (136)"},
        {"a wall with it", {{{128, 128}, {384, 128}}}, 4, 8, 64, "LineDef #0 has sides", true},
    };
    for (const Case &c : cases) {
        CellLevel l = PathRoom();
        l.paths = c.paths;
        Load(l);
        std::vector<int> lines;
        int count = 0;
        for (const Path &p : c.paths)
            count += (int)p.size() - 1;
        for (int n = NumLineDefs - count; n < NumLineDefs; n++)
            lines.push_back(n);
        if (c.wall)
            lines.push_back(0);
        std::string before = LevelBytes();
        auto start = c.paths[0][0];
        std::string got = StairsAlongPath(lines, start.first, start.second, c.steps, c.rise, c.width, false);
        EXPECT_EQ(got.substr(0, c.reason.size()), c.reason) << c.name << ": " << got;
        EXPECT_TRUE(LevelBytes() == before) << c.name << ": the level changed";
        ResetAll();
    }
}

// ---- Undo, redo, the saved level ---------------------------------------------------------------------------

TEST_F(StairsTest, EachStaircaseIsOneStepOfUndoAndRedo) {
    CellLevel path = PathRoom();
    path.paths.push_back({{192, 384}, {704, 384}, {704, 896}});
    enum Kind { Strip, HiddenStrip, Path };
    struct Case {
        const char *name;
        CellLevel level;
        Kind kind;
    } cases[] = {
        {"strip", StripLevel(), Strip},
        {"hidden strip", StripLevel(), HiddenStrip},
        {"path", path, Path},
    };
    for (const Case &c : cases) {
        Load(c.level);
        std::string make = c.kind == Path ? PathScript({{448, 384}, {704, 640}}, {224, 384})
                                          : StripScript({1, 2, 3, 4}, StripMiddle(4), c.kind == HiddenStrip);
        std::string original = LevelBytes();
        Edit(make + "key Esc\nkey y\n");
        std::string made = LevelBytes();
        ASSERT_TRUE(made != original) << c.name << ": no staircase made";
        ResetAll();
        // Undone, the level is as loaded and there is nothing to save (Esc asks nothing).
        Load(c.level);
        Edit(make + "key ctrl+z\nkey Esc\n");
        EXPECT_TRUE(LevelBytes() == original) << c.name << ": not the level as loaded";
        EXPECT_FALSE(MadeChanges) << c.name;
        ResetAll();
        Load(c.level);
        Edit(make + "key ctrl+z\nkey ctrl+y\nkey Esc\nkey y\n");
        EXPECT_TRUE(LevelBytes() == made) << c.name << ": not the level as made";
        ResetAll();
    }
}

// The real program, headless: a staircase made by the script, saved with Q, the saved file through the node
// checker.
TEST_F(StairsTest, SavedStaircasesPassTheNodeCheck) {
    CellLevel path = PathRoom();
    path.paths.push_back({{192, 384}, {704, 384}, {704, 896}});
    struct Case {
        const char *name;
        CellLevel level;
        bool strip;
    } cases[] = {{"strip", StripLevel(), true}, {"path", path, false}};
    for (const Case &c : cases) {
        Load(c.level); // for the view's middle
        std::string make =
            c.strip ? StripScript({1, 2, 3, 4}, StripMiddle(1)) : PathScript({{448, 384}, {704, 640}}, {224, 384});
        ResetAll();
        ASSERT_TRUE(MainWadWith(c.level.Build()).Write("MAIN.WAD"));
        WriteFile("events.txt", Paced(make + "key q\nwait 2\ntext SAVED.WAD\nkey Enter\nwait 2\n"));
        RunResult r = RunVor("-w MAIN.WAD -e -z 2", "edit 1 1\nquit\n", "VOR_VIDEO=headless VOR_EVENTS=events.txt");
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.out;
        std::vector<nodecheck::LevelData> lv;
        std::string err;
        ASSERT_TRUE(nodecheck::ReadLevels("SAVED.WAD", &lv, &err)) << c.name << ": " << err;
        ASSERT_EQ(lv.size(), 1u);
        EXPECT_EQ(lv[0].numsectors, c.strip ? 12 : 9) << c.name << ": the staircase is in the saved level";
        nodecheck::Report rep = nodecheck::Check(lv[0]);
        EXPECT_EQ(rep.faults, 0) << c.name << ": " << (rep.messages.empty() ? "" : rep.messages[0]);
        fs::remove("SAVED.WAD");
    }
}

// The strip staircase in the game: made and saved by the real program over the Heretic IWAD, checked, and
// played with -warp in chocolate-heretic under Xvfb for eight seconds. A busy machine sometimes ends the
// engine before its window opens: such a run is made again, up to three times.
TEST_F(StairsTest, StripStaircaseRunsInChocolateHeretic) {
    const char *chocolate = "/usr/games/chocolate-heretic";
    if (!HaveHereticWad())
        GTEST_SKIP() << "needs the Heretic IWAD at " << HereticWad();
    if (!fs::exists(chocolate) || std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs chocolate-heretic and xvfb-run";
    Load(StripLevel()); // for the view's middle
    std::string make = StripScript({1, 2, 3, 4}, StripMiddle(1));
    ResetAll();
    WadBuilder patch("PWAD");
    StripLevel().Build().AddTo(patch, "E1M1");
    ASSERT_TRUE(patch.Write("STRIP.WAD"));
    WriteFile("events.txt", Paced(make + "key q\nwait 2\ntext STAIRS.WAD\nkey Enter\nwait 2\n"));
    RunResult r = RunVor("-w " + std::string(HereticWad()) + " -pw STRIP.WAD -e -z 2", "edit 1 1\nquit\n",
                         "VOR_VIDEO=headless VOR_EVENTS=events.txt");
    ASSERT_EQ(r.status, 0) << r.out;

    std::vector<nodecheck::LevelData> lv;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels("STAIRS.WAD", &lv, &err)) << err;
    ASSERT_EQ(lv.size(), 1u);
    EXPECT_EQ(nodecheck::Check(lv[0]).faults, 0);
    OpenMainWad(HereticWad());
    OpenPatchWad("STAIRS.WAD");
    ReadLevelData(1, 1);
    ObjectsNeeded(ObjSector, 0);
    std::vector<int> floors;
    for (int k = 1; k <= 4; k++)
        floors.push_back(Sectors[k].floorh);
    EXPECT_EQ(floors, (std::vector<int>{0, 16, 32, 48}));
    ForgetLevelData();
    CloseWadFiles();

    std::string run = "H=$(mktemp -d); for try in 1 2 3; do : > choc.log; HOME=$H SDL_AUDIODRIVER=dummy "
                      "SDL_VIDEODRIVER=x11 setsid xvfb-run -a -s '-screen 0 800x600x24' " +
                      std::string(chocolate) + " -iwad " + HereticWad() +
                      " -file STAIRS.WAD -warp 1 1 -nosound -nomusic -nogui >> choc.log 2>&1 & P=$!; sleep 8; "
                      "A=; kill -0 $P 2>/dev/null && A=1; kill -- -$P 2>/dev/null; wait $P 2>/dev/null; "
                      "[ -n \"$A\" ] && break; done; [ -n \"$A\" ] && echo ALIVE >> choc.log; rm -rf $H\n";
    WriteFile("run.sh", run);
    ASSERT_EQ(std::system("bash run.sh"), 0);
    std::string log = ReadFile("choc.log");
    EXPECT_NE(log.find("STAIRS.WAD"), std::string::npos) << log;
    EXPECT_NE(log.find("ALIVE"), std::string::npos) << "the engine ended before its time:\n" << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}

} // namespace
