// The map editor, driven headless: the editor loop runs in-process on small fixture levels with scripted
// keys and mouse actions, and the real program runs from its prompt for the golden map snapshots and the
// prompt's side of the editor.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "edit.h"
#include "editobj.h"
#include "fixtures.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "mouse.h"
#include "names.h"
#include "nodecheck.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "testutil.h"
#include "wads.h"

namespace {

std::vector<uint8_t> PngPixels(const std::string &path, int *w, int *h);

// ---- Fixtures ---------------------------------------------------------------------------------------------

// The main WAD of the fixture set with its E1M1 replaced by level (the other lumps stay).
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

struct EditorTest : ::testing::Test {
    ScratchDir dir;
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

    // Writes and opens the main WAD (and patches, whose names must be literals), reads the name lists and
    // the level and enters graphics mode, as EditLevel does before its loop.
    void Load(const WadBuilder &main, int episode = 1, int mission = 1,
              const std::vector<std::pair<const char *, WadBuilder>> &patches = {}) {
        ASSERT_TRUE(main.Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        for (const auto &p : patches) {
            ASSERT_TRUE(p.second.Write(p.first));
            OpenPatchWad(p.first);
        }
        ReadWTextureNames();
        ReadFTextureNames();
        InitGfx();
        CheckMouseDriver();
        ReadLevelData(episode, mission);
    }

    // Runs the editor loop with the script; every line of it must be taken and the loop must end by itself.
    // Each key is given a few polls to be read before the next line (a mouse move, a held Shift) changes
    // what it means, as a user's keys are read while the mouse rests.
    void Edit(const std::string &script, int episode = 1, int mission = 1) {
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
        PlatSetEventScript(paced.c_str());
        try {
            EditorLoop(episode, mission);
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << "editor ended with: " << e.message;
        }
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << "the editor left before the script was used up";
    }

    // The screen pixel of a map point for the view EditorLoop starts with on a level whose bounding box is
    // centred on (cx, cy), at the scale 1 / zoom (InitialScale when 0), on the 640x480 screen.
    static std::string MouseAt(int x, int y, int cx = 256, int cy = 256, int zoom = 0) {
        if (zoom == 0)
            zoom = InitialScale;
        int sx = 319 + (x - cx) / zoom;
        int sy = 239 - (y - cy) / zoom;
        return "mouse " + std::to_string(sx) + " " + std::to_string(sy) + "\nwait 3\n";
    }
};

// The default room: a 512-unit square with LineDefs 0 (0,0)-(0,512), 1 (0,512)-(512,512), 2
// (512,512)-(512,0), 3 (512,0)-(0,0), Vertices 0..3 in that order, Thing 0 a player start at (256,256), Thing
// 1 at (128,128).
WadBuilder RoomWad() { return fixtures::MainWad(); }

// An empty spot of the room at the default view, where nothing is picked.
const char *EmptySpot = "mouse 400 180\nwait 3\n";

// ---- View: scale, zoom, scrolling
// ---------------------------------------------------------------------------

TEST_F(EditorTest, StartClampsTheInitialScale) {
    struct Case {
        int initial, clamped;
        float scale;
    } cases[] = {{0, 1, 1.0f}, {30, 20, 1.0f / 20}, {5, 5, 0.2f}};
    for (const Case &c : cases) {
        Load(RoomWad());
        InitialScale = c.initial;
        Edit("key Esc\n");
        EXPECT_EQ(InitialScale, c.clamped);
        EXPECT_FLOAT_EQ(Scale, c.scale) << "initial " << c.initial;
        ResetAll();
    }
}

TEST_F(EditorTest, ZoomKeysFollowTheScaleSequenceAndStopAtTheLimits) {
    struct Case {
        int initial;
        const char *keys;
        float scale;
    } cases[] = {
        {1, "key +\nkey +\n", 4.0f},               // 1:1, 2:1, 4:1
        {1, "key +\nkey +\nkey =\nkey +\n", 4.0f}, // further zooming in beeps
        {2, "key -\n", 1.0f / 3},                  // below 1:1 in steps of one
        {1, "key -\n", 0.5f},                      // 1:1 to 1:2
        {20, "key -\nkey _\nkey -\n", 1.0f / 21},  // 1:20 to 1:21, then it stops
        {2, "key 5\n", 0.2f},
        {2, "key 0\n", 0.1f},
        {2, "key 9\nkey 1\n", 1.0f},
        {2, "key alt+m\nkey Up\nkey Enter\n", 1.0f / 3}, // "3D Preview", the last entry of the Modes menu
        // The same with the mouse: held down on "Modes" in the menu bar, moved onto the seventh line of the
        // menu that opens at (178, 19) and let go there. "View" opens no menu.
        {2, "mouse 200 5\ndown left\nwait 3\nmouse 200 92\nwait 3\nup left\nwait 3\n", 1.0f / 3},
        {2, "mouse 450 5\ndown left\nwait 3\nmouse 450 92\nwait 3\nup left\nwait 3\n", 0.5f},
    };
    for (const Case &c : cases) {
        Load(RoomWad());
        InitialScale = c.initial;
        Edit(std::string(c.keys) + "key Esc\n");
        EXPECT_FLOAT_EQ(Scale, c.scale) << c.keys << " from 1:" << c.initial;
        ResetAll();
    }
}

TEST_F(EditorTest, ScaleKeyKeepsThePointUnderThePointer) {
    Load(RoomWad());
    Edit("mouse 500 100\nwait 3\nkey 5\nwait 3\nkey Esc\n");
    // Before: (256 + 2 * (500 - 319), 256 + 2 * (239 - 100)) = (618, 534).
    EXPECT_FLOAT_EQ(Scale, 0.2f);
    EXPECT_NEAR(ScreenToMapX(500), 618, 5);
    EXPECT_NEAR(ScreenToMapY(100), 534, 5);
}

TEST_F(EditorTest, MouseWheelZoomsAroundThePointer) {
    struct Case {
        const char *steps;
        float scale;
    } cases[] = {
        {"wheel 1\n", 1.0f},
        {"wheel -2\n", 0.25f},
        {"wheel 1\nwait 3\nwheel 1\n", 2.0f},
        {"wheel 9\n", 4.0f}, // stops at the limit
    };
    for (const Case &c : cases) {
        Load(RoomWad());
        Edit(std::string("mouse 500 100\nwait 3\n") + c.steps + "wait 3\nkey Esc\n");
        EXPECT_FLOAT_EQ(Scale, c.scale) << c.steps;
        // (256 + 2 * (500 - 319), 256 + 2 * (239 - 100)) at the start, 1:2.
        EXPECT_NEAR(ScreenToMapX(500), 618, 4) << c.steps;
        EXPECT_NEAR(ScreenToMapY(100), 534, 4) << c.steps;
        ResetAll();
    }
}

TEST_F(EditorTest, SpaceHeldPansTheMapWithThePointer) {
    struct Case {
        const char *name, *script;
        int origx, origy, speed;
    } cases[] = {
        // The map point under the pointer moves with it: 50 pixels are 100 map units at 1:2.
        {"pan", "mouse 300 200\nwait 3\nhold space\nwait 3\nmouse 350 250\nwait 3\nrelease space\nwait 3\n", 256 - 100,
         256 + 100, 20},
        // A zoom in the middle: the rest of the move is taken at the new scale.
        {"pan and zoom",
         "mouse 300 200\nwait 3\nhold space\nwait 3\nmouse 350 200\nwait 3\nwheel 1\nwait 3\nmouse 400 200\n"
         "wait 3\nrelease space\nwait 3\n",
         -1, -1, 20},
        // Space without a move is the speed key, as before.
        {"press", "mouse 300 200\nwait 3\nhold space\nwait 3\nrelease space\nwait 3\n", 256, 256, 1},
        {"key", "mouse 300 200\nwait 3\nkey Space\n", 256, 256, 1},
        // Resting at the edge while panning does not scroll (the editor is left with Space still down).
        {"edge", "mouse 300 200\nwait 3\nhold space\nwait 3\nmouse 0 200\nwait 20\n", 256 + 600, 256, 20},
    };
    for (const Case &c : cases) {
        Load(RoomWad());
        int mapx = 256 + 2 * (300 - 319), mapy = 256 + 2 * (239 - 200);
        Edit(std::string(c.script) + "key Esc\n");
        if (c.origx != -1) {
            EXPECT_EQ(OrigX, c.origx) << c.name;
            EXPECT_EQ(OrigY, c.origy) << c.name;
        } else {
            // After the zoom to 1:1 the last 50 pixels are 50 map units; the grabbed point stays put.
            EXPECT_FLOAT_EQ(Scale, 1.0f);
            EXPECT_NEAR(ScreenToMapX(400), mapx, 2) << c.name;
            EXPECT_NEAR(ScreenToMapY(200), mapy, 2) << c.name;
        }
        EXPECT_EQ(MoveSpeed, c.speed) << c.name;
        ResetAll();
    }
}

TEST_F(EditorTest, HalfScreenScrollingStopsBeyondTheLevelBounds) {
    Load(RoomWad());
    // At 1:2 half a screen is 239 * 2 map units upwards; the second PgUp starts beyond MapMaxY (512).
    Edit("key PgUp\nkey PgUp\nkey End\nkey End\nkey Esc\n");
    EXPECT_EQ(OrigY, 256 + 478);
    EXPECT_EQ(OrigX, 256 + 638);
}

TEST_F(EditorTest, EdgeScrollingFollowsThePointerUnlessScrollLockIsOn) {
    for (bool scrolllock : {false, true}) {
        Load(RoomWad());
        std::string script = scrolllock ? "scrolllock\n" : "";
        script += "mouse 0 240\nwait 20\nkey Esc\n";
        Edit(script);
        if (scrolllock)
            EXPECT_EQ(OrigX, 256);
        else
            EXPECT_LT(OrigX, 256);
        // The view stops once the screen centre has passed the level's left bound.
        EXPECT_GE(OrigX, 0 - 40 * 2);
        ResetAll();
    }
}

TEST_F(EditorTest, PointerKeysMoveThePointerWithinTheScreen) {
    struct Case {
        const char *script;
        int x, y;
    } cases[] = {
        {"key Right\nkey Right\nkey Down\n", 319 + 40, 239 + 20},
        {"key Space\nkey Left\nkey Up\nkey Space\nkey Up\n", 319 - 1, 239 - 21}, // Space toggles 20 and 1
        {"mouse 630 10\nwait 3\nkey Right\nkey Up\n", 630, 10},                  // a step off the screen beeps
    };
    for (const Case &c : cases) {
        Load(RoomWad());
        Edit(std::string(c.script) + "key Esc\n");
        EXPECT_EQ(PointerX, c.x) << c.script;
        EXPECT_EQ(PointerY, c.y) << c.script;
        ResetAll();
    }
    // Without a mouse the editor draws its own pointer and the keys move it directly.
    setenv("VOR_MOUSE", "none", 1);
    Load(RoomWad());
    Edit("key Right\nkey Right\nkey Down\nkey Esc\n");
    EXPECT_FALSE(UseMouse);
    EXPECT_TRUE(FakeCursor);
    EXPECT_EQ(PointerX, 319 + 40);
    EXPECT_EQ(PointerY, 239 + 20);
}

TEST_F(EditorTest, JumpToAnObjectByNumber) {
    for (bool cancel : {false, true}) {
        Load(RoomWad());
        InitialScale = 1;
        Edit(std::string(cancel ? "key j\nkey Esc\n" : "key j\ntext 1\nkey Enter\n") + "key Esc\n");
        // Thing 1 stands at (128, 128); the view starts centred on (256, 256).
        EXPECT_EQ(OrigX, cancel ? 256 : 128);
        EXPECT_EQ(OrigY, cancel ? 256 : 128);
        ResetAll();
    }
}

TEST_F(EditorTest, SwappedButtonsMarkWithTheMiddleButton) {
    // The marking button selects Thing 1; over Thing 0, Del then deletes the selection, not Thing 0. The
    // other button opens the Thing dialog (left with Esc) and selects nothing, so Del takes Thing 0.
    struct Case {
        Bool swap;
        const char *button;
        int remaining;
    } cases[] = {{FALSE, "left", 1}, {TRUE, "middle", 1}, {FALSE, "middle", 2035}};
    for (const Case &c : cases) {
        Load(RoomWad());
        SwapButtons = c.swap;
        bool marks = c.remaining == 1;
        Edit(MouseAt(128, 128) + "down " + c.button + "\nwait 3\nup " + c.button + "\nwait 3\n" +
             (marks ? "" : "key Esc\nwait 3\n") + MouseAt(256, 256) + "key Del\nkey Esc\nkey y\n");
        ASSERT_EQ(NumThings, 1) << c.button << (c.swap ? " swapped" : "");
        EXPECT_EQ(Things[0].type, c.remaining) << c.button << (c.swap ? " swapped" : "");
        ResetAll();
    }
}

TEST_F(EditorTest, MergesTheLoopDoesNotSeeLeaveNoStaleCurrentObject) {
    // Vertex 3 (512, 0) dragged onto Vertex 2 (512, 512) merges into it, and Ins of a Vertex on Vertex 0
    // merges the new one away. Both leave the current object's number beyond the last Vertex; it must be
    // dropped, so that Del (Shift held, so that no picking replaces the current object) deletes nothing.
    struct Case {
        const char *name;
        std::string script;
        int vertexes;
    } cases[] = {
        {"drag", "key v\n" + MouseAt(512, 0) + "key d\n" + MouseAt(512, 512) + "hold shift\nkey d\n", 3},
        {"insert", "key v\n" + MouseAt(0, 0) + "hold shift\nkey Ins\n", 4},
    };
    for (const Case &c : cases) {
        Load(RoomWad());
        Expert = TRUE;
        Edit(c.script + "key Del\nrelease shift\nkey Esc\nkey y\n");
        EXPECT_EQ(NumVertexes, c.vertexes) << c.name;
        ResetAll();
    }
}

TEST_F(EditorTest, TheDrawnPointerAndRulersLeaveNoTrace) {
    // The screen after the rulers were switched on, moved about and switched off again is the screen of
    // before: every drawn pointer and ruler was erased where it was drawn. Without a mouse the editor draws
    // its own pointer all along.
    struct Case {
        bool mouse;
        const char *moves;
    } cases[] = {
        {true, "key r\nwait 3\nmouse 460 160\nwait 3\nmouse 420 200\nwait 3\nmouse 400 180\nwait 3\nkey r\n"},
        {false, "key Right\nkey Down\nkey r\nkey Left\nkey Up\nkey r\n"},
    };
    for (const Case &c : cases) {
        if (!c.mouse)
            setenv("VOR_MOUSE", "none", 1);
        Load(RoomWad());
        std::string start = c.mouse ? EmptySpot : "";
        Edit(start + "wait 5\nsnap before.png\n" + c.moves + "wait 5\nsnap after.png\nkey Esc\n");
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        std::vector<uint8_t> before = PngPixels("before.png", &w1, &h1), after = PngPixels("after.png", &w2, &h2);
        ASSERT_FALSE(before.empty());
        EXPECT_TRUE(before == after) << (c.mouse ? "with a mouse" : "without a mouse");
        ResetAll();
    }
}

// ---- Grid and insertion at the pointer
// ------------------------------------------------------------------------

TEST_F(EditorTest, GridKeysStepTheSpacingAndInsertionSnapsToIt) {
    Load(RoomWad());
    // Map point (100, 300): each spacing snaps it to a different place.
    std::string script = MouseAt(100, 300);
    for (int i = 0; i < 7; i++)
        script += "key g\nkey Ins\n"; // 256, 128, 64, 32, 16, 8, 0
    script += "hold shift\n";
    for (int i = 0; i < 6; i++)
        script += "key g\nwait 4\nkey Ins\nwait 4\n"; // 8, 16, 32, 64, 128, 256
    script += "release shift\n";
    script += MouseAt(100, -34) +
              "key g\nkey g\nkey g\nkey g\nkey g\nkey g\nkey g\nkey g\nkey g\nkey Ins\n"; // 256 -> 0, then
                                                                                          // 256, 128, 64
    script += "key Esc\nkey y\n";
    Edit(script);
    struct Pos {
        int x, y;
    } expected[] = {{0, 256},   {128, 256}, {128, 320}, {96, 288},  {96, 304},  {104, 304}, {100, 300},
                    {104, 304}, {96, 304},  {96, 288},  {128, 320}, {128, 256}, {0, 256},   {128, -64}};
    ASSERT_EQ(NumThings, 2 + (int)(sizeof(expected) / sizeof(expected[0])));
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); i++) {
        EXPECT_EQ(Things[2 + i].xpos, expected[i].x) << "Thing " << 2 + i;
        EXPECT_EQ(Things[2 + i].ypos, expected[i].y) << "Thing " << 2 + i;
    }
}

// ---- Object numbers
// ---------------------------------------------------------------------------------------------

TEST_F(EditorTest, NextAndPreviousWrapAround) {
    // From no current object "P" gives the last Thing (1) and "N" the first; "N" on the last wraps to 0
    // and "P" on 0 wraps to the last. The Thing reached is deleted, the other one stays.
    struct Case {
        const char *keys;
        int kept;
    } cases[] = {{"key p\nkey n\n", 2035}, {"key n\nkey p\n", 1}};
    for (const Case &c : cases) {
        Load(RoomWad());
        Expert = TRUE;
        Edit(std::string(EmptySpot) + c.keys + "key Del\nkey Esc\nkey y\n");
        ASSERT_EQ(NumThings, 1) << c.keys;
        EXPECT_EQ(Things[0].type, c.kept) << c.keys;
        ResetAll();
    }
}

// ---- Modes and the selection they carry over
// -----------------------------------------------------------------

// Two rooms side by side: room A (Sector 0) with Vertices 0..3 and LineDefs 0..3 as in the default room,
// room B (Sector 1) the same at x + 1024 with Vertices 4..7 and LineDefs 4..7. Centred on (768, 256).
LevelBuilder TwoRooms() {
    LevelBuilder lb;
    lb.Sector(0, 128);
    lb.Sector(0, 128);
    lb.Room(0, 0, 512, 0);
    lb.Room(1024, 0, 512, 1);
    lb.Thing(256, 256, 0, 1);
    lb.Thing(1280, 256, 0, 2035);
    return lb;
}

bool HasLineDef(int x0, int y0, int x1, int y1) {
    for (int n = 0; n < NumLineDefs; n++) {
        const Vertex &a = Vertexes[LineDefs[n].start], &b = Vertexes[LineDefs[n].end];
        if (a.x == x0 && a.y == y0 && b.x == x1 && b.y == y1)
            return true;
    }
    return false;
}

bool HasVertex(int x, int y) {
    for (int n = 0; n < NumVertexes; n++)
        if (Vertexes[n].x == x && Vertexes[n].y == y)
            return true;
    return false;
}

// Whether the LineDef still has a first side.
bool Sided(int ld) { return LineDefs[ld].sidedef1 >= 0; }

// The end of a drag: a LineDef dragged so that its Vertices land on others merges them (room B's west wall
// onto room A's east wall joins the rooms), and a Vertex dragged without a selection is not left selected,
// so that Del then takes the Vertex under the pointer.
TEST_F(EditorTest, DragEndsMergeLandingVerticesAndLeaveNoSelectionBehind) {
    Load(MainWadWith(TwoRooms()));
    Expert = TRUE;
    Edit("key l\n" + MouseAt(1024, 256, 768) + "key d\n" + MouseAt(512, 256, 768) + "key d\nkey Esc\nkey y\n");
    EXPECT_EQ(NumVertexes, 6);
    for (int a = 0; a < NumVertexes; a++)
        for (int b = a + 1; b < NumVertexes; b++)
            EXPECT_FALSE(Vertexes[a].x == Vertexes[b].x && Vertexes[a].y == Vertexes[b].y) << a << " " << b;
    EXPECT_TRUE(HasVertex(512, 0));
    EXPECT_FALSE(HasVertex(1024, 0));
    ResetAll();

    Load(RoomWad());
    Expert = TRUE;
    Edit("key v\n" + MouseAt(512, 0) + "key d\n" + MouseAt(640, -64) + "key d\n" + MouseAt(0, 512) +
         "key Del\nkey Esc\nkey y\n");
    EXPECT_TRUE(HasVertex(640, -64));
    EXPECT_FALSE(HasVertex(0, 512));
    EXPECT_EQ(NumVertexes, 3);
}

TEST_F(EditorTest, ModeChangesCarryTheSelectionOver) {
    // After each change the pointer rests on an object outside the expected selection, so Del deletes the
    // carried selection when there is one and that object otherwise.
    auto at = [](int x, int y) { return MouseAt(x, y, 768, 256, 4); };
    struct Case {
        const char *name;
        std::string script;
        std::function<void()> check;
    } cases[] = {
        {"vertices to linedefs: the LineDef between two selected Vertices",
         "key v\n" + at(0, 0) + "key m\n" + at(0, 512) + "key m\nkey Tab\n" + at(1536, 256) + "key Del\n",
         [] {
             EXPECT_EQ(NumLineDefs, 7);
             EXPECT_FALSE(HasLineDef(0, 0, 0, 512));
             EXPECT_TRUE(HasLineDef(1536, 512, 1536, 0));
         }},
        {"linedefs to vertices: both ends",
         "key l\n" + at(0, 256) + "key m\nkey shift+Tab\n" + at(1536, 0) + "key Del\n",
         [] {
             EXPECT_EQ(NumVertexes, 6);
             EXPECT_FALSE(HasVertex(0, 0));
             EXPECT_FALSE(HasVertex(0, 512));
             EXPECT_TRUE(HasVertex(1536, 0));
             EXPECT_EQ(NumLineDefs, 5);
         }},
        {"sectors to linedefs: every wall of the Sector",
         "key s\n" + at(256, 128) + "key m\nkey shift+Tab\n" + at(1536, 256) + "key Del\n",
         [] {
             EXPECT_EQ(NumLineDefs, 4);
             EXPECT_TRUE(HasLineDef(1536, 512, 1536, 0));
             EXPECT_FALSE(HasLineDef(0, 0, 0, 512));
         }},
        {"linedefs to sectors: the Sector all of whose walls are selected",
         "key l\n" + at(0, 256) + "key m\n" + at(256, 512) + "key m\n" + at(512, 256) + "key m\n" + at(256, 0) +
             "key m\nkey Tab\n" + at(1280, 128) + "key Del\n",
         [] {
             EXPECT_EQ(NumSectors, 1);
             EXPECT_FALSE(Sided(0));
             EXPECT_TRUE(Sided(4));
         }},
        {"linedefs to sectors: one wall short, nothing carried",
         "key l\n" + at(0, 256) + "key m\n" + at(256, 512) + "key m\n" + at(512, 256) + "key m\nkey Tab\n" +
             at(1280, 128) + "key Del\n",
         [] {
             EXPECT_EQ(NumSectors, 1);
             EXPECT_TRUE(Sided(0));
             EXPECT_FALSE(Sided(4));
         }},
        {"things to vertices is not carried", at(1280, 256) + "key m\nkey Tab\n" + at(1536, 0) + "key Del\n",
         [] {
             EXPECT_FALSE(HasVertex(1536, 0));
             EXPECT_TRUE(HasVertex(0, 512));
             EXPECT_EQ(NumThings, 2);
         }},
        {"L in LineDefs mode clears the selection",
         "key l\n" + at(0, 256) + "key m\nkey l\n" + at(1536, 256) + "key Del\n",
         [] {
             EXPECT_TRUE(HasLineDef(0, 0, 0, 512));
             EXPECT_FALSE(HasLineDef(1536, 512, 1536, 0));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load(MainWadWith(TwoRooms()));
        InitialScale = 4;
        Expert = TRUE;
        Edit(c.script + "key Esc\nkey y\n");
        c.check();
        ResetAll();
    }
}

// ---- Selection with the mouse
// ---------------------------------------------------------------------------------

TEST_F(EditorTest, ShiftDragWithTheLeftButtonSelectsTheObjectsInTheBox) {
    Load(RoomWad());
    Expert = TRUE;
    // A box around Thing 1 (128, 128) only; Del then deletes the selection.
    Edit(MouseAt(64, 64) + "hold shift\ndown left\nwait 4\n" + MouseAt(192, 192) + "up left\nwait 4\nrelease shift\n" +
         "wait 3\nkey Del\nkey Esc\nkey y\n");
    ASSERT_EQ(NumThings, 1);
    EXPECT_EQ(Things[0].type, 1);
}

TEST_F(EditorTest, RightButtonDragsTheObjectUnderThePointer) {
    Load(RoomWad());
    // At 1:2 a move of 20 pixels is 40 map units; Things are dragged without grid.
    Edit(MouseAt(128, 128) + "down right\nwait 4\nmouse 275 303\nwait 4\nmouse 275 283\nwait 4\nup right\nwait 4\n" +
         "key Esc\nkey y\n");
    ASSERT_EQ(NumThings, 2);
    EXPECT_EQ(Things[1].xpos, 168);
    EXPECT_EQ(Things[1].ypos, 168);
    EXPECT_EQ(Things[0].xpos, 256);
}

// ---- Ins, Del and O
// ---------------------------------------------------------------------------------------------

TEST_F(EditorTest, InsertJoinsSelectedVerticesThenBuildsASectorOnTheLineDefs) {
    Load(RoomWad());
    // Vertices 0 (0,0), 2 (512,512) and 1 (0,512), in this order, with Shift: the chain 0-2, 2-1 and the
    // closing 1-0; 2-1 and 1-0 exist already (LineDefs 1 and 0), so only 0 -> 2 is new.
    Edit("key v\n" + MouseAt(0, 0) + "key m\n" + MouseAt(512, 512) + "key m\n" + MouseAt(0, 512) + "key m\n" +
         EmptySpot + "hold shift\nkey Ins\nwait 4\nrelease shift\nwait 3\n" +
         // Ins again at once, in LineDefs mode with the chain selected: a new Sector on the three LineDefs.
         "key Ins\nwait 3\n" +
         // LineDef 0 now has two sides: a Sector on it alone is refused with a message.
         "key l\n" + MouseAt(0, 256) + "key m\nkey Ins\nkey Space\n" + "key Esc\nkey y\n");
    ASSERT_EQ(NumLineDefs, 5);
    EXPECT_EQ(LineDefs[4].start, 0);
    EXPECT_EQ(LineDefs[4].end, 2);
    ASSERT_EQ(NumSectors, 2);
    // The new LineDef got its first side in the new Sector; LineDefs 0 and 1 became two-sided.
    ASSERT_GE(LineDefs[4].sidedef1, 0);
    EXPECT_EQ(SideDefs[LineDefs[4].sidedef1].sector, 1);
    for (int ld : {0, 1}) {
        EXPECT_EQ(LineDefs[ld].flags, 4) << ld;
        ASSERT_GE(LineDefs[ld].sidedef2, 0) << ld;
        EXPECT_EQ(SideDefs[LineDefs[ld].sidedef2].sector, 1) << ld;
        EXPECT_EQ(std::string(SideDefs[LineDefs[ld].sidedef2].tex3, 8), std::string("-\0\0\0\0\0\0\0", 8));
        EXPECT_EQ(std::string(SideDefs[LineDefs[ld].sidedef1].tex3, 8), std::string("-\0\0\0\0\0\0\0", 8));
    }
    EXPECT_EQ(LineDefs[2].sidedef2, -1);
    // The new Sector took the neighbour's heights, flats and light, not its special or tag.
    EXPECT_EQ(Sectors[1].floorh, 0);
    EXPECT_EQ(Sectors[1].ceilh, 128);
    EXPECT_EQ(Sectors[1].light, 160);
    EXPECT_EQ(std::string(Sectors[1].floort, 7), "FLOOR03");
}

TEST_F(EditorTest, InsertWithoutShiftJoinsTheChainOnly) {
    Load(RoomWad());
    // Vertices 0, 2 and then 3: 0 -> 2 and 2 -> 3 (LineDef 2 runs 2 -> 3 already); no closing LineDef.
    Edit("key v\n" + MouseAt(0, 0) + "key m\n" + MouseAt(512, 512) + "key m\n" + MouseAt(512, 0) + "key m\n" +
         EmptySpot + "key Ins\nkey Esc\nkey y\n");
    ASSERT_EQ(NumLineDefs, 5);
    EXPECT_EQ(LineDefs[4].start, 0);
    EXPECT_EQ(LineDefs[4].end, 2);
    EXPECT_EQ(LineDefs[4].sidedef1, -1);
    EXPECT_EQ(LineDefs[4].sidedef2, -1);
}

TEST_F(EditorTest, InsertLineDefAsksForItsVertices) {
    for (bool cancel : {true, false}) {
        Load(RoomWad());
        // Enter in the first field moves on to the second; Enter there confirms.
        Edit(std::string("key l\n") + EmptySpot + "key Ins\n" + (cancel ? "key Esc\n" : "key Enter\nkey Enter\n") +
             "key Esc\nkey y\n");
        EXPECT_EQ(NumLineDefs, cancel ? 4 : 5) << (cancel ? "cancelled" : "confirmed");
        ResetAll();
    }
}

TEST_F(EditorTest, StandardObjectLeavesItsLineDefsSelected) {
    Load(RoomWad());
    Expert = TRUE;
    // F9, a rectangle of the default size inside the room: the editor is then in LineDefs mode with the new
    // LineDefs selected, so Del removes exactly them.
    Edit(std::string(EmptySpot) + "key F9\nkey 1\nkey Enter\nkey Enter\nwait 3\n" + EmptySpot +
         "key Del\nkey Esc\nkey y\n");
    EXPECT_EQ(NumVertexes, 8);
    EXPECT_EQ(NumLineDefs, 4);
    EXPECT_EQ(NumThings, 2);
    EXPECT_TRUE(HasLineDef(0, 0, 0, 512));
}

// The Sector each step's middle lies in, from the front step on, for a staircase climbing east from x.
std::vector<int> StepSectors(int x, int y, int steps, int depth) {
    std::vector<int> v;
    for (int k = 0; k < steps; k++)
        v.push_back(GetCurObject(ObjSector, x + k * depth + depth / 2, y, x + k * depth + depth / 2, y));
    return v;
}

TEST_F(EditorTest, StairsFromTheObjectsMenuAreClosedRisingStepsUndoneInOneStep) {
    for (bool undo : {false, true}) {
        Load(RoomWad());
        // F9 at (128, 256) in the room (floor 0, ceiling 128), "Stairs", the offered 8 steps of 8 units,
        // 128 wide and 32 deep.
        Edit(MouseAt(128, 256) + "key F9\nkey 3\nkey Enter\nkey Enter\nkey Enter\nkey Enter\nwait 3\n" +
             // Undone, nothing is left to lose, and Esc leaves without a question.
             (undo ? "key ctrl+z\nkey Esc\n" : "key Esc\nkey y\n"));
        if (undo) {
            EXPECT_EQ(NumSectors, 1);
            EXPECT_EQ(NumLineDefs, 4);
            EXPECT_EQ(NumSideDefs, 4);
            EXPECT_EQ(NumVertexes, 4);
            ResetAll();
            continue;
        }
        ASSERT_EQ(NumSectors, 9);
        EXPECT_EQ(NumLineDefs, 4 + 25);
        EXPECT_EQ(NumSideDefs, 4 + 50);
        EXPECT_EQ(NumVertexes, 4 + 18);
        EXPECT_EQ(StepSectors(128, 256, 8, 32), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        for (int k = 0; k < 8; k++) {
            EXPECT_EQ(Sectors[1 + k].floorh, 8 * (k + 1));
            EXPECT_EQ(Sectors[1 + k].ceilh, 128);
        }
        // Beside, in front of and behind the stairs: the room.
        for (auto [x, y] : {std::pair{64, 256}, {400, 256}, {256, 160}, {256, 352}})
            EXPECT_EQ(GetCurObject(ObjSector, x, y, x, y), 0) << x << "," << y;
        // The level check finds every Sector closed (it would ask about one that is not, and the script has
        // no answer left).
        try {
            CheckSectors();
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << "the check complained: " << e.message;
        }
        ResetAll();
    }
}

TEST_F(EditorTest, HiddenStairsAreFlatAndRiseWhereTheGameFollowsThem) {
    Load(RoomWad());
    ASSERT_EQ(InsertStaircase(0, 128, 256, 4, 16, 128, 32, true), "");
    ASSERT_EQ(NumSectors, 5);
    EXPECT_EQ(StepSectors(128, 256, 4, 32), (std::vector<int>{1, 2, 3, 4}));
    for (int k = 1; k <= 4; k++)
        EXPECT_EQ(Sectors[k].floorh, 0);
    int tag = Sectors[1].tag;
    EXPECT_GT(tag, 0);
    // The trigger: the LineDef of the first step's front edge, which the player walks over.
    int trigger = -1;
    for (int n = 0; n < NumLineDefs; n++)
        if (LineDefs[n].tag == tag)
            trigger = n;
    ASSERT_GE(trigger, 0);
    EXPECT_EQ(LineDefs[trigger].type, 106); // 16 units a step
    EXPECT_EQ(Vertexes[LineDefs[trigger].start].x, 128);
    EXPECT_EQ(Vertexes[LineDefs[trigger].end].x, 128);
    // The game's stair builder: from the tagged Sector, the next step is the second side of a two-sided
    // LineDef whose first side is in the current step and whose floor texture is the same.
    std::vector<int> walk = {1};
    for (bool more = true; more;) {
        more = false;
        for (int n = 0; n < NumLineDefs && !more; n++) {
            const LineDef &l = LineDefs[n];
            if (!(l.flags & 4) || l.sidedef1 < 0 || l.sidedef2 < 0 || SideDefs[l.sidedef1].sector != walk.back())
                continue;
            int next = SideDefs[l.sidedef2].sector;
            if (memcmp(Sectors[next].floort, Sectors[1].floort, 8) != 0 ||
                std::find(walk.begin(), walk.end(), next) != walk.end())
                continue;
            walk.push_back(next);
            more = true;
        }
    }
    EXPECT_EQ(walk, (std::vector<int>{1, 2, 3, 4})) << "the room has the same floor texture and is never taken";
}

TEST_F(EditorTest, StairsThatDoNotFitChangeNothing) {
    struct Case {
        const char *name;
        int sector, x, y, steps, rise, width, depth;
        const char *reason;
    } cases[] = {
        {"past the east wall", 0, 400, 256, 8, 8, 128, 32, "The stairs do not fit in Sector #0"},
        {"wider than the room", 0, 128, 256, 2, 8, 600, 32, "The stairs do not fit in Sector #0"},
        {"through the ceiling", 0, 128, 256, 8, 17, 128, 32, "The top step would be above the ceiling (136)"},
        {"no Sector", -1, 128, 256, 2, 8, 128, 32, "The stairs must be inside a Sector"},
    };
    for (const Case &c : cases) {
        Load(RoomWad());
        EXPECT_EQ(InsertStaircase(c.sector, c.x, c.y, c.steps, c.rise, c.width, c.depth, false), c.reason) << c.name;
        EXPECT_EQ(NumSectors, 1) << c.name;
        EXPECT_EQ(NumLineDefs, 4) << c.name;
        EXPECT_EQ(NumVertexes, 4) << c.name;
        ResetAll();
    }
}

TEST_F(EditorTest, DeleteAsksExceptForThings) {
    struct Case {
        const char *name;
        std::string script;
        int things, vertexes, linedefs;
    } cases[] = {
        {"thing, no question", MouseAt(128, 128) + "key Del\nkey Esc\nkey y\n", 1, 4, 4},
        // Nothing changed, so Esc leaves without a question.
        {"vertex, answered no", "key v\n" + MouseAt(0, 0) + "key Del\nkey n\nkey Esc\n", 2, 4, 4},
        {"vertex, answered yes", "key v\n" + MouseAt(0, 0) + "key Del\nkey y\nkey Esc\nkey y\n", 2, 3, 2},
    };
    for (const Case &c : cases) {
        Load(RoomWad());
        Edit(c.script);
        EXPECT_EQ(NumThings, c.things) << c.name;
        EXPECT_EQ(NumVertexes, c.vertexes) << c.name;
        EXPECT_EQ(NumLineDefs, c.linedefs) << c.name;
        ResetAll();
    }
}

TEST_F(EditorTest, AfterAModeChangeDelHitsOnlyTheObjectUnderThePointer) {
    // With the pointer on empty space no object may be current in the new mode, so Del beeps; on an
    // object that object is the one deleted. Each script ends in Esc, which leaves at once only when
    // nothing changed.
    struct Case {
        const char *name;
        std::string script;
        int vertexes, linedefs;
        bool gone00; // Vertex (0,0), object 0 of the Vertices, was deleted
    } cases[] = {
        {"linedefs, empty space", std::string(EmptySpot) + "key l\nkey Del\nkey Esc\n", 4, 4, false},
        {"vertices, empty space", std::string(EmptySpot) + "key v\nkey Del\nkey Esc\n", 4, 4, false},
        {"vertices after tab, empty space", std::string(EmptySpot) + "key Tab\nkey Del\nkey Esc\n", 4, 4, false},
        {"vertices, on (512,0)", MouseAt(512, 0) + "key v\nkey Del\nkey y\nkey Esc\nkey y\n", 3, 2, false},
    };
    for (const Case &c : cases) {
        Load(RoomWad());
        Edit(c.script);
        EXPECT_EQ(NumVertexes, c.vertexes) << c.name;
        EXPECT_EQ(NumLineDefs, c.linedefs) << c.name;
        EXPECT_EQ(HasVertex(0, 0), !c.gone00) << c.name;
        if (c.vertexes == 3) {
            EXPECT_FALSE(HasVertex(512, 0)) << c.name;
        }
        ResetAll();
    }
}

TEST_F(EditorTest, CopyDragsTheCopyAndLeavesTheOriginal) {
    Load(RoomWad());
    Edit(MouseAt(128, 128) + "key o\nwait 3\nmouse 275 303\nwait 4\nkey d\nwait 3\nkey Esc\nkey y\n");
    ASSERT_EQ(NumThings, 3);
    EXPECT_EQ(Things[1].xpos, 128);
    EXPECT_EQ(Things[1].ypos, 128);
    EXPECT_EQ(Things[2].type, Things[1].type);
    EXPECT_EQ(Things[2].xpos, 168);
    EXPECT_EQ(Things[2].ypos, 128);
}

// ---- Leaving and saving
// ------------------------------------------------------------------------------------------

TEST_F(EditorTest, QuitAndEscWithoutChangesLeaveAtOnce) {
    // "Quit" of the File menu is chosen by its letter.
    for (const char *keys : {"key q\n", "key Esc\n", "key alt+f\nkey q\n"}) {
        Load(RoomWad());
        Expert = TRUE; // no questions about the missing multi-player starts
        Edit(keys);
        EXPECT_FALSE(std::filesystem::exists("E1M1.WAD")) << keys;
        ResetAll();
    }
}

TEST_F(EditorTest, EscWithUnsavedChangesAsksFirst) {
    Load(RoomWad());
    // "n" keeps the editor open: the second Ins is carried out; "y" then leaves without saving.
    Edit(std::string(EmptySpot) + "key Ins\nkey Esc\nkey n\nkey Ins\nkey Esc\nkey y\n");
    EXPECT_EQ(NumThings, 4);
    EXPECT_TRUE(MadeChanges);
    EXPECT_FALSE(std::filesystem::exists("E1M1.WAD"));
}

// The number of entries and the names of a WAD file's directory.
std::vector<std::string> WadNames(const std::string &path) {
    std::string data = ReadFile(path);
    std::vector<std::string> names;
    if (data.size() < 12)
        return names;
    auto get32 = [&data](size_t at) {
        return (int32_t)((uint8_t)data[at] | (uint8_t)data[at + 1] << 8 | (uint8_t)data[at + 2] << 16 |
                         (uint32_t)(uint8_t)data[at + 3] << 24);
    };
    int32_t count = get32(4), start = get32(8);
    for (int32_t i = 0; i < count && (size_t)start + 16 * (i + 1) <= data.size(); i++)
        names.push_back(std::string(data.c_str() + start + 16 * i + 8, strnlen(data.c_str() + start + 16 * i + 8, 8)));
    return names;
}

TEST_F(EditorTest, QuitWithChangesSavesUnderTheLevelName) {
    Load(RoomWad());
    Expert = TRUE;
    Edit(std::string(EmptySpot) + "key Ins\nkey q\nkey Enter\n");
    std::vector<std::string> names = WadNames("E1M1.WAD");
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "E1M1");
    EXPECT_FALSE(MadeChanges);
}

TEST_F(EditorTest, CancelledFileNameKeepsEditing) {
    Load(RoomWad());
    Expert = TRUE;
    // Esc in the file name box cancels "Q"; the editor stays (the later F2 saves) and the changes too.
    Edit(std::string(EmptySpot) + "key Ins\nkey q\nkey Esc\nwait 3\nkey F2\ntext OTHER.WAD\nkey Enter\nkey Esc\n");
    EXPECT_FALSE(std::filesystem::exists("E1M1.WAD"));
    EXPECT_EQ(WadNames("OTHER.WAD").size(), 11u);
}

TEST_F(EditorTest, TheMainWadNameIsRefusedInAnyCase) {
    Load(RoomWad());
    Expert = TRUE;
    std::string before = ReadFile("MAIN.WAD");
    Edit(std::string(EmptySpot) + "key Ins\nkey q\ntext main.wad\nkey Enter\ntext OUT.WAD\nkey Enter\n");
    EXPECT_EQ(ReadFile("MAIN.WAD"), before);
    EXPECT_EQ(WadNames("OUT.WAD").size(), 11u);
}

TEST_F(EditorTest, SavingOverAnOpenPatchKeepsItsOtherLevelsAndNeverReplacesABackupInUse) {
    // MYLEVELS.WAD holds E1M1 and E1M2; E1M1 is edited and saved twice into it.
    WadBuilder patch("PWAD");
    fixtures::Room(1024, 1024).AddTo(patch, "E1M1");
    fixtures::Room(2048, 0).AddTo(patch, "E1M2");
    Load(RoomWad(), 1, 1, {{"MYLEVELS.WAD", patch}});
    Expert = TRUE;
    std::string original = ReadFile("MYLEVELS.WAD");
    std::string spot = MouseAt(1024 + 400, 1024 + 100, 1024 + 256, 1024 + 256);
    Edit(spot + "key Ins\nkey F2\nkey Enter\nwait 3\nkey Esc\n");
    ASSERT_EQ(ReadFile("MYLEVELS.BAK"), original);
    std::string firstsave = ReadFile("MYLEVELS.WAD");
    std::vector<std::string> names = WadNames("MYLEVELS.WAD");
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names[11], "E1M2") << "the other level stays in the file";
    // E1M2 is read from the new file now, so the second save may replace the first backup.
    MDirPtr e1m2 = FindMasterDir(MasterDir, "E1M2");
    ASSERT_NE(e1m2, nullptr);
    EXPECT_STRCASEEQ(e1m2->wadfile->filename, "MYLEVELS.WAD");
    Edit(spot + "key Ins\nkey F2\nkey Enter\nwait 3\nkey Esc\n");
    EXPECT_EQ(ReadFile("MYLEVELS.BAK"), firstsave);
    EXPECT_EQ(WadNames("MYLEVELS.WAD").size(), 22u);
    EXPECT_EQ(NumThings, 4);
    ResetAll();

    // A backup name that an open WAD still reads from is never replaced: the next free name is taken.
    WadBuilder old("PWAD");
    fixtures::Room(2048, 0).AddTo(old, "E1M2");
    WadBuilder one("PWAD");
    fixtures::Room(1024, 1024).AddTo(one, "E1M1");
    Load(RoomWad(), 1, 1, {{"MYLEVELS.BAK", old}, {"MYLEVELS.WAD", one}});
    Expert = TRUE;
    std::string backup = ReadFile("MYLEVELS.BAK");
    original = ReadFile("MYLEVELS.WAD");
    Edit(spot + "key Ins\nkey F2\nkey Enter\nwait 3\nkey Esc\n");
    EXPECT_EQ(ReadFile("MYLEVELS.BAK"), backup);
    EXPECT_EQ(ReadFile("MYLEVELS.BA1"), original);
    e1m2 = FindMasterDir(MasterDir, "E1M2");
    ASSERT_NE(e1m2, nullptr);
    EXPECT_STRCASEEQ(e1m2->wadfile->filename, "MYLEVELS.BAK");
}

TEST_F(EditorTest, SavingOverAnOpenPatchOfALongNameBacksItUpUnderItsWholeName) {
    // 700 characters of folders: the offered name and its backup are longer than a fixed name buffer.
    static const std::string path = [] {
        std::string p;
        while (p.size() < 690)
            p += "LEVELS/";
        return p + "MY.WAD";
    }();
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    WadBuilder patch("PWAD");
    fixtures::Room(1024, 1024).AddTo(patch, "E1M1");
    Load(RoomWad(), 1, 1, {{path.c_str(), patch}});
    Expert = TRUE;
    std::string original = ReadFile(path);
    std::string spot = MouseAt(1024 + 400, 1024 + 100, 1024 + 256, 1024 + 256);
    Edit(spot + "key Ins\nkey F2\nkey Enter\nwait 3\nkey Esc\n");
    EXPECT_EQ(ReadFile(path.substr(0, path.size() - 4) + ".BAK"), original);
    EXPECT_EQ(WadNames(path).size(), 11u);
}

TEST_F(EditorTest, ALevelWithoutAPlayerStartIsSavedOnlyWhenTheUserInsists) {
    Load(RoomWad());
    Expert = TRUE;
    // Thing 0, the player start, is deleted; "Q" asks, and "n" goes back to editing (F2 then saves).
    Edit(MouseAt(256, 256) + "key Del\nkey q\nkey n\nwait 3\nkey F2\nkey y\nkey Enter\nwait 3\nkey Esc\n");
    EXPECT_EQ(NumThings, 1);
    EXPECT_EQ(WadNames("E1M1.WAD").size(), 11u);
}

TEST_F(EditorTest, AFailedSaveKeepsTheChangesAndTheEditorOpen) {
    Load(RoomWad());
    Expert = TRUE;
    // A directory that does not exist: the saver reports it (any key), "Q" stays in the editor, and Esc
    // still asks about the unsaved changes.
    Edit(std::string(EmptySpot) + "key Ins\nkey q\ntext NODIR\\X.WAD\nkey Enter\nkey Space\nwait 3\nkey Esc\nkey y\n");
    EXPECT_TRUE(MadeChanges);
    EXPECT_FALSE(std::filesystem::exists("NODIR"));
}

TEST_F(EditorTest, AFailedBackupCancelsTheSave) {
    WadBuilder patch("PWAD");
    fixtures::Room(1024, 1024).AddTo(patch, "E1M1");
    Load(RoomWad(), 1, 1, {{"MYLEVEL.WAD", patch}});
    Expert = TRUE;
    // The open file has gone from the disk (its data is still read through the open stream), so it cannot
    // be renamed to its backup name: the user is told, nothing is written, the changes stay.
    std::filesystem::remove("MYLEVEL.WAD");
    Edit(MouseAt(1024 + 400, 1024 + 100, 1024 + 256, 1024 + 256) +
         "key Ins\nkey F2\nkey Enter\nkey Space\nwait 3\nkey Esc\nkey y\n");
    EXPECT_TRUE(MadeChanges);
    EXPECT_FALSE(std::filesystem::exists("MYLEVEL.WAD"));
    EXPECT_FALSE(std::filesystem::exists("MYLEVEL.BAK"));
    EXPECT_STREQ(Level->wadfile->filename, "MYLEVEL.WAD");
}

TEST_F(EditorTest, NewAndRenumberedLevelsStartWithChangedGeometry) {
    // A Vertex that no LineDef uses, before the room's: loading drops it and renumbers the others.
    LevelBuilder renumbered;
    renumbered.Vertex(-64, -64);
    int s = renumbered.Sector(0, 128);
    renumbered.Room(0, 0, 512, s);
    renumbered.Thing(256, 256, 90, 1);
    renumbered.segs.assign(12, 0);
    renumbered.ssectors.assign(4, 0);
    // The same room with node data, and without any (as a recovery file leaves it out).
    LevelBuilder withnodes = fixtures::Room(0, 0), nonodes = fixtures::Room(0, 0);
    withnodes.segs.assign(12, 0);
    withnodes.ssectors.assign(4, 0);
    struct Case {
        const char *name;
        WadBuilder wad;
        Bool newlevel, mapchanges;
    } cases[] = {
        {"edit", MainWadWith(withnodes), FALSE, FALSE},
        {"edit, no node data", MainWadWith(nonodes), FALSE, TRUE},
        {"create", RoomWad(), TRUE, TRUE},
        {"edit, renumbered on loading", MainWadWith(renumbered), FALSE, TRUE},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.wad.Write("MAIN.WAD"));
        OpenMainWad("MAIN.WAD");
        // Only geometry changes: Esc leaves without a question.
        PlatSetEventScript("key Esc\n");
        try {
            EditLevel(1, 1, c.newlevel);
        } catch (const ProgErrorExit &e) {
            ADD_FAILURE() << c.name << ": " << e.message;
        }
        EXPECT_EQ(PlatScriptLinesLeft(), 0) << c.name;
        EXPECT_EQ(MadeMapChanges, c.mapchanges) << c.name;
        EXPECT_EQ(GfxMode, 0) << c.name;
        ResetAll();
    }
}

TEST_F(EditorTest, BackupNames) {
    struct Case {
        const char *name, *backup;
    } cases[] = {{"MYLEVEL.WAD", "MYLEVEL.BAK"},
                 {"MYLEVEL", "MYLEVEL.BAK"},
                 {"A.B.WAD", "A.B.BAK"},
                 {"../dir.d/LEVEL", "../dir.d/LEVEL.BAK"}};
    for (const Case &c : cases) {
        char out[80];
        BackupFileName(c.name, out, sizeof(out));
        EXPECT_STREQ(out, c.backup);
    }
}

TEST_F(EditorTest, SaveUnderAnotherLevelName) {
    Load(RoomWad());
    Expert = TRUE;
    // F3: the file name first (default E1M1.WAD), then the target level E1M2.
    Edit(std::string(EmptySpot) + "key Ins\nkey F3\nkey Enter\ntext E1M2\nkey Enter\nwait 3\nkey Esc\n");
    std::string f3save = ReadFile("E1M1.WAD");
    std::vector<std::string> names = WadNames("E1M1.WAD");
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "E1M2");
    // The edited level, with its three Things, now stands as E1M2.
    MDirPtr things = FindMasterDir(FindMasterDir(MasterDir, "E1M2"), "THINGS");
    ASSERT_NE(things, nullptr);
    EXPECT_EQ(things->dir.size, 3 * 10);
    EXPECT_STREQ(things->wadfile->filename, "E1M1.WAD");
    // The editor now edits E1M2 from that file: the next save offers it, so it is backed up first.
    Edit(std::string(EmptySpot) + "key Ins\nkey F2\nkey Enter\nwait 3\nkey Esc\n", 1, 1);
    EXPECT_EQ(ReadFile("E1M1.BAK"), f3save);
    names = WadNames("E1M1.WAD");
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "E1M2");
}

// ---- Map display
// ---------------------------------------------------------------------------------------------

// Horizontal LineDefs 400 units long, one per rule, 100 units apart; the colour expected in each mode
// (Things, LineDefs, Vertices, Sectors) is sampled at the middle of each.
struct ColourLine {
    int flags, type, tag, side1sector, side2sector; // sector -2: no side
    int things, linedefs, vertexes, sectors;
};
const ColourLine ColourLines[] = {
    {1, 0, 0, 0, -2, 15, 15, 7, 15}, // impassable
    {0, 0, 0, 0, -2, 7, 7, 7, 7},    // plain
    {1, 0, 5, 0, -2, 15, 12, 7, 15}, // tagged, no type
    {1, 1, 5, 0, -2, 15, 13, 7, 15}, // typed and tagged
    {1, 1, 0, 0, -2, 15, 10, 7, 15}, // typed
    {4, 0, 0, 1, 2, 7, 7, 7, 11},    // first side tagged, second side special: the special wins
    {4, 0, 0, 2, 1, 7, 7, 7, 10},    // swapped: the tag wins
    {1, 0, 0, 2, -2, 15, 15, 7, 9},  // first side special
    {1, 0, 0, -2, 0, 15, 15, 7, 12}, // no first side
};

LevelBuilder ColourLevel() {
    LevelBuilder lb;
    lb.Sector(0, 128);                                  // 0: plain
    lb.Sector(0, 128, "FLOOR03", "FLOOR03", 160, 0, 3); // 1: tag 3
    lb.Sector(0, 128, "FLOOR03", "FLOOR03", 160, 9, 0); // 2: special 9
    int y = 0;
    for (const ColourLine &c : ColourLines) {
        int a = lb.Vertex(0, y), b = lb.Vertex(400, y);
        int s1 = c.side1sector >= -1 ? lb.SideDef(c.side1sector) : -1;
        int s2 = c.side2sector >= -1 ? lb.SideDef(c.side2sector) : -1;
        lb.LineDef(a, b, s1, s2, c.flags, c.type, c.tag);
        y += 100;
    }
    lb.Thing(600, 400, 0, 1);
    return lb;
}

TEST_F(EditorTest, DrawMapColoursEachLineDefByTheModesRules) {
    Load(MainWadWith(ColourLevel()));
    CenterMapAroundCoords(300, 400);
    Scale = 0.25f;
    const int modes[] = {ObjThing, ObjLineDef, ObjVertex, ObjSector};
    for (int m = 0; m < 4; m++) {
        DrawMap(modes[m], 0, TRUE);
        const uint8_t *fb = PlatFramebuffer();
        int y = 0;
        for (const ColourLine &c : ColourLines) {
            int expected = m == 0 ? c.things : m == 1 ? c.linedefs : m == 2 ? c.vertexes : c.sectors;
            int sx = MapToScreenX(200), sy = MapToScreenY(y);
            EXPECT_EQ(fb[sy * PlatScreenWidth() + sx], TranslateToDoomColor(expected))
                << "mode " << modes[m] << " line at y " << y;
            y += 100;
        }
    }
}

TEST_F(EditorTest, DrawMapShowsTheGridOnlyWhenAskedFor) {
    Load(RoomWad());
    CenterMapAroundCoords(0, 0);
    Scale = 1.0f;
    struct Case {
        int grid;
        Bool drawgrid;
        bool shown;
    } cases[] = {{64, TRUE, true}, {0, TRUE, false}, {64, FALSE, false}};
    for (const Case &c : cases) {
        DrawMap(ObjThing, c.grid, c.drawgrid);
        const uint8_t *fb = PlatFramebuffer();
        int blue = TranslateToDoomColor(1);
        // The column of x = -320 (a multiple of 64, clear of the level) and the column half a spacing away.
        int col = MapToScreenX(-192), between = MapToScreenX(-224);
        int oncol = 0, onbetween = 0;
        for (int sy = 30; sy < ScrMaxY - 30; sy++) {
            oncol += fb[sy * PlatScreenWidth() + col] == blue;
            onbetween += fb[sy * PlatScreenWidth() + between] == blue;
        }
        EXPECT_EQ(oncol > 0, c.shown) << "grid " << c.grid << " drawgrid " << c.drawgrid;
        // The horizontal grid lines cross the in-between column; the dashes leave gaps in the vertical one.
        EXPECT_LT(onbetween, c.shown ? oncol : 1);
        EXPECT_LT(oncol, ScrMaxY - 60);
    }
}

// Whether the rectangle of text at (x, y) that DrawMap left equals the text drawn afresh on the same panel.
// The rectangle runs on for `extra` pixels to catch anything drawn after the text.
testing::AssertionResult InfoBarTextIs(const std::vector<uint8_t> &screen, int x, const char *text, int colour = 0,
                                       int extra = 16) {
    DrawScreenBox3D(0, ScrMaxY - 11, ScrMaxX, ScrMaxY);
    SetColor(colour);
    DrawScreenText(x, ScrMaxY - 8, "%s", text);
    const uint8_t *fb = PlatFramebuffer();
    int w = PlatScreenWidth();
    for (int sy = ScrMaxY - 8; sy < ScrMaxY; sy++)
        for (int sx = x; sx < x + 8 * (int)strlen(text) + extra && sx <= ScrMaxX; sx++)
            if (fb[sy * w + sx] != screen[sy * w + sx])
                return testing::AssertionFailure()
                       << "the information bar differs from \"" << text << "\" at (" << sx << ", " << sy << ")";
    return testing::AssertionSuccess();
}

TEST_F(EditorTest, InformationBarShowsModeLevelChangesAndScale) {
    Load(RoomWad());
    struct Case {
        Bool changes, mapchanges;
        int mode;
        float scale;
        int grid;
        const char *left, *right;
    } cases[] = {
        {FALSE, FALSE, ObjThing, 0.25f, 64, "Editing Things on E1M1", "Scale: 1/4  Grid: 64"},
        {TRUE, FALSE, ObjVertex, 2.0f, 0, "Editing Vertices on E1M1 *", "Scale: 2/1  Grid: 0"},
        {TRUE, TRUE, ObjSector, 1.0f, 8, "Editing Sectors on E1M1 #", "Scale: 1/1  Grid: 8"},
    };
    for (const Case &c : cases) {
        MadeChanges = c.changes;
        MadeMapChanges = c.mapchanges;
        Scale = c.scale;
        DrawMap(c.mode, c.grid, FALSE);
        std::vector<uint8_t> screen(PlatFramebuffer(), PlatFramebuffer() + PlatScreenWidth() * PlatScreenHeight());
        EXPECT_TRUE(InfoBarTextIs(screen, 5, c.left));
        EXPECT_TRUE(InfoBarTextIs(screen, ScrMaxX - 176, c.right));
    }
    // The free memory: red under 50000 bytes, light red under 20000, at most eight digits (placed further
    // right in LineDefs mode).
    struct Mem {
        uint64_t free;
        int mode;
        const char *text;
        int colour;
    } mem[] = {
        {10000, ObjThing, "Free mem: 10000", 12},
        {30000, ObjVertex, "Free mem: 30000", 4},
        {60000, ObjSector, "Free mem: 60000", 0},
        {5000000000ull, ObjLineDef, "Free mem: 99999999", 0},
    };
    for (const Mem &m : mem) {
        SetHeapLimit(HeapHeld() + m.free);
        DrawMap(m.mode, 0, FALSE);
        std::vector<uint8_t> screen(PlatFramebuffer(), PlatFramebuffer() + PlatScreenWidth() * PlatScreenHeight());
        // A blank (8 pixels) follows even the widest figure in LineDefs mode.
        EXPECT_TRUE(
            InfoBarTextIs(screen, m.mode == ObjLineDef ? ScrCenterX - 10 : ScrCenterX - 50, m.text, m.colour, 8));
    }
    SetHeapLimit(0);
}

TEST_F(EditorTest, InformationBarKeepsABlankBetweenItsFieldsAtEveryWidth) {
    // The widest free memory figure in the mode with the longest name, on every screen size: the eight
    // columns after the left text and before the scale carry no text, and the free memory is shown in
    // full wherever the screen has room for it.
    const std::string freetext = "Free mem: 99999999";
    for (int mode = 0; mode <= 7; mode++) {
        ResetAll();
        VideoMode = mode;
        BGIDriver = "VESA";
        Load(RoomWad());
        SetHeapLimit(HeapHeld() + 5000000000ull);
        MadeMapChanges = TRUE;
        Scale = 0.5f;
        DrawMap(ObjLineDef, 0, FALSE);
        std::vector<uint8_t> screen(PlatFramebuffer(), PlatFramebuffer() + PlatScreenWidth() * PlatScreenHeight());
        int w = PlatScreenWidth();
        uint8_t panel = screen[(ScrMaxY - 9) * w + ScrMaxX / 2];
        auto blank = [&](int x0, int x1) {
            for (int sy = ScrMaxY - 8; sy < ScrMaxY; sy++)
                for (int sx = std::max(0, x0); sx < x1; sx++)
                    if (screen[sy * w + sx] != panel)
                        return false;
            return true;
        };
        const std::string left = std::string("Editing ") + GetEditModeName(ObjLineDef) + " on E1M1 #";
        int leftEnd = 5 + 8 * (int)left.size();
        EXPECT_TRUE(InfoBarTextIs(screen, 5, left.c_str(), 0, 0)) << "width " << w;
        int scaleX = ScrMaxX - 176;
        // At 320 pixels the mode text and the scale overlap by themselves; only the free memory is asked
        // to stay out of their way there.
        if (scaleX >= leftEnd + 8) {
            EXPECT_TRUE(InfoBarTextIs(screen, scaleX, "Scale: 1/2  Grid: 0", 0, 0)) << "width " << w;
            EXPECT_TRUE(blank(scaleX - 8, scaleX)) << "width " << w;
            EXPECT_TRUE(blank(leftEnd, leftEnd + 8)) << "width " << w;
        }
        bool roomy = scaleX - 8 - (leftEnd + 8) >= 8 * (int)freetext.size();
        int found = -1;
        for (int x = leftEnd + 8; x + 8 * (int)freetext.size() <= scaleX - 8 && found < 0; x++)
            if (InfoBarTextIs(screen, x, freetext.c_str(), 0, 0))
                found = x;
        EXPECT_EQ(found >= 0, roomy) << "width " << w;
        SetHeapLimit(0);
    }
}

TEST_F(EditorTest, GoToObjectZoomsUntilTheObjectIsPicked) {
    struct Case {
        int distance;
        float scale;
    } cases[] = {{5, 1.0f}, {3, 2.0f}, {1, 4.0f}};
    for (const Case &c : cases) {
        LevelBuilder lb = fixtures::Room(0, 0);
        lb.Thing(1000, 1000, 0, 2035);
        lb.Thing(1000 + c.distance, 1000, 0, 2035);
        Load(MainWadWith(lb));
        Scale = 1.0f;
        GoToObject(ObjThing, 3);
        EXPECT_EQ(OrigX, 1000 + c.distance);
        EXPECT_EQ(OrigY, 1000);
        EXPECT_FLOAT_EQ(Scale, c.scale) << "distance " << c.distance;
        EXPECT_EQ(PointerX, ScrCenterX);
        ResetAll();
    }
}

TEST_F(EditorTest, GoToObjectLooksIntoARingSectorFromItsFirstWall) {
    // Sector 0 is a ring around Sector 1; its reference point (256, 256) lies in the hole.
    LevelBuilder lb;
    int outer = lb.Sector(0, 128), inner = lb.Sector(0, 128);
    lb.Room(0, 0, 512, outer);
    int e = lb.Vertex(128, 128), f = lb.Vertex(128, 384), g = lb.Vertex(384, 384), h = lb.Vertex(384, 128);
    lb.LineDef(e, f, lb.SideDef(inner), lb.SideDef(outer), 4);
    lb.LineDef(f, g, lb.SideDef(inner), lb.SideDef(outer), 4);
    lb.LineDef(g, h, lb.SideDef(inner), lb.SideDef(outer), 4);
    lb.LineDef(h, e, lb.SideDef(inner), lb.SideDef(outer), 4);
    lb.Thing(256, 256, 0, 1);
    Load(MainWadWith(lb));
    Scale = 0.5f;
    GoToObject(ObjSector, 0);
    // LineDef 0 runs (0,0)-(0,512): from its middle (0, 256) a 36th of the way to (256, 256).
    EXPECT_EQ(OrigX, 7);
    EXPECT_EQ(OrigY, 256);
    EXPECT_FLOAT_EQ(Scale, 0.5f);
}

// ---- The real program
// --------------------------------------------------------------------------------------------

std::string Env(const std::string &script) {
    WriteFile("events.txt", script);
    return "VOR_VIDEO=headless VOR_EVENTS=events.txt";
}

TEST(EditorProgram, EditOfAMissingLevelAnswersAtThePrompt) {
    ScratchDir dir;
    ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
    RunResult r = RunVor("-w MAIN.WAD", "edit 3 1\nquit\n", Env(""));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[Level E3M1 is not in the open WAD files.]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Goodbye"), std::string::npos) << r.out;
}

TEST(EditorProgram, CreateStartsAnEmptyLevelThatSavesWithNewNodes) {
    ScratchDir dir;
    ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
    // A Thing at the pointer, then Q; the level has no player start, which "y" accepts. The new level
    // counts as changed geometry, and expert mode answers the rebuild question.
    RunResult r = RunVor("-w MAIN.WAD -e", "create 1 2\nquit\n", Env("key Ins\nkey q\nkey y\nkey Enter\n"));
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> names = WadNames("E1M2.WAD");
    ASSERT_EQ(names.size(), 11u) << r.out;
    EXPECT_EQ(names[0], "E1M2");
}

TEST(EditorProgram, AVertexMovedOnFreedoomIsSavedWithRebuiltNodes) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    ScratchDir dir;
    // Vertices mode, "N" makes a Vertex current (Vertex 0, or the one the pointer then rests on), "D" drags
    // it to the map point under the pointer and a second "D" drops it 16 pixels further right; F2 saves,
    // rebuilding the nodes.
    std::string script = "key v\nwait 3\nkey n\nwait 3\nkey d\nwait 3\nmouse 335 239\nwait 4\nkey d\nwait 3\n"
                         "key F2\nwait 3\nkey Enter\nwait 3\nkey Esc\n";
    RunResult r = RunVor(std::string("-w ") + FreedoomWad() + " -e", "edit 1 1\nquit\n", Env(script));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<nodecheck::LevelData> levels;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels("E1M1.WAD", &levels, &err)) << err << r.out;
    ASSERT_EQ(levels.size(), 1u);
    nodecheck::Report rep = nodecheck::Check(levels[0]);
    EXPECT_EQ(rep.faults, 0) << (rep.messages.empty() ? "" : rep.messages[0]);
    // The LineDefs are all there, in their order, and those at the moved Vertex (a few) end elsewhere.
    std::vector<nodecheck::LevelData> original;
    ASSERT_TRUE(nodecheck::ReadLevels(FreedoomWad(), &original, &err)) << err;
    const nodecheck::LevelData &before = original[0], &after = levels[0];
    ASSERT_EQ(before.name, "E1M1");
    ASSERT_EQ(after.lines.size(), before.lines.size());
    int moved = 0;
    for (size_t i = 0; i < before.lines.size(); i++) {
        const nodecheck::Vtx &a0 = before.vertexes[before.lines[i].v1], &b0 = before.vertexes[before.lines[i].v2];
        const nodecheck::Vtx &a1 = after.vertexes[after.lines[i].v1], &b1 = after.vertexes[after.lines[i].v2];
        moved += a0.x != a1.x || a0.y != a1.y || b0.x != b1.x || b0.y != b1.y;
    }
    EXPECT_GE(moved, 1);
    EXPECT_LE(moved, 8);
    std::vector<std::string> names = WadNames("E1M1.WAD");
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "E1M1");
}

// Decoded pixels of a PNG as palette indexes, or empty when it cannot be read.
std::vector<uint8_t> PngPixels(const std::string &path, int *w, int *h) {
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> px;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return px;
    img.format = PNG_FORMAT_RGB;
    px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
        px.clear();
        return px;
    }
    *w = (int)img.width;
    *h = (int)img.height;
    return px;
}

TEST(EditorProgram, MapSnapshotsInEachModeMatchTheGoldenImages) {
    ScratchDir dir;
    ASSERT_TRUE(MainWadWith(ColourLevel()).Write("MAIN.WAD"));
    const char *modes[] = {"things", "linedefs", "vertices", "sectors", "help"};
    const char *keys[] = {"t", "l", "v", "s"};
    std::string script = "mouse 600 300\nwait 3\n";
    for (int i = 0; i < 4; i++)
        script += std::string("key ") + keys[i] + "\nwait 4\nsnap " + modes[i] + ".png\n";
    // The help screen of the Sectors mode, taken while it waits for its key.
    script += "key F1\nwait 4\nsnap help.png\nkey x\nwait 4\nkey Esc\n";
    // The 16-colour mode, and a heap budget so that the free memory shown is the same on every run.
    RunResult r = RunVor("-w MAIN.WAD -v 0 -z 4 +s0", "edit 1 1\nquit\n", Env(script) + " VOR_HEAP_LIMIT=64000000");
    ASSERT_EQ(r.status, 0) << r.out;
    bool update = getenv("VOR_UPDATE_GOLDEN") != nullptr;
    for (const char *m : modes) {
        std::string golden = std::string(VOR_SOURCE_DIR) + "/tests/golden/edit_" + m + ".png";
        if (update) {
            std::filesystem::copy_file(std::string(m) + ".png", golden,
                                       std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        std::vector<uint8_t> got = PngPixels(std::string(m) + ".png", &w1, &h1);
        std::vector<uint8_t> want = PngPixels(golden, &w2, &h2);
        ASSERT_FALSE(got.empty()) << m;
        ASSERT_FALSE(want.empty()) << golden << " (make it with VOR_UPDATE_GOLDEN=1)";
        ASSERT_EQ(w1, w2);
        ASSERT_EQ(h1, h2);
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); i++)
            differ += got[i] != want[i];
        EXPECT_EQ(differ, 0u) << "snapshot of the " << m << " mode differs from " << golden;
    }
}

} // namespace
