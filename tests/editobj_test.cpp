// The information panel and the level checks, on small levels built in memory, answered by scripted keys
// on the headless screen. The debug log records every reported problem, which the tests read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "editobj.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "memory.h"
#include "mouse.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"

namespace {

SideDef Side(int sector, const char *upper = "-", const char *lower = "-", const char *normal = "-") {
    return SideRecord(sector, upper, lower, normal);
}

Sector Sec(int floorh, int ceilh, const char *ceilt = "FLOOR03", int tag = 0) {
    return SectorRecord(floorh, ceilh, "FLOOR03", ceilt, tag);
}

struct Level {
    std::vector<Thing> things;
    std::vector<LineDef> linedefs;
    std::vector<SideDef> sidedefs;
    std::vector<Vertex> vertexes;
    std::vector<Sector> sectors;

    int V(int x, int y) {
        vertexes.push_back({(int16_t)x, (int16_t)y});
        return (int)vertexes.size() - 1;
    }
    int L(int v1, int v2, int s1, int s2 = -1, int flags = 1) {
        linedefs.push_back({(int16_t)v1, (int16_t)v2, (int16_t)flags, 0, 0, (int16_t)s1, (int16_t)s2});
        return (int)linedefs.size() - 1;
    }
    int S(const SideDef &s) {
        sidedefs.push_back(s);
        return (int)sidedefs.size() - 1;
    }
    // A square room of sector s, drawn clockwise so that the first sides face inwards.
    void Room(int x0, int y0, int size, int s, const char *normal = "GRSTNPB") {
        int a = V(x0, y0), b = V(x0, y0 + size), c = V(x0 + size, y0 + size), d = V(x0 + size, y0);
        L(a, b, S(Side(s, "-", "-", normal)));
        L(b, c, S(Side(s, "-", "-", normal)));
        L(c, d, S(Side(s, "-", "-", normal)));
        L(d, a, S(Side(s, "-", "-", normal)));
    }
    void Install() const {
        PutArray(Things, NumThings, things);
        PutArray(LineDefs, NumLineDefs, linedefs);
        PutArray(SideDefs, NumSideDefs, sidedefs);
        PutArray(Vertexes, NumVertexes, vertexes);
        PutArray(Sectors, NumSectors, sectors);
        MapMinX = MapMinY = -1000;
        MapMaxX = MapMaxY = 1000;
    }
};

struct Checks : ::testing::Test {
    char logname[64] = "/tmp/vorchecklog.XXXXXX";
    Checks() {
        UseHeadlessScreen();
        Reset();
        int fd = mkstemp(logname);
        close(fd);
        logfile = fopen(logname, "w");
        Debug = TRUE;
        Expert = FALSE;
        Quiet = Quieter = TRUE;
    }
    ~Checks() override {
        if (logfile)
            fclose(logfile);
        logfile = nullptr;
        Debug = FALSE;
        Expert = FALSE;
        remove(logname);
        Reset();
    }
    void Reset() {
        ForgetLevelData();
        CloseScreen();
        MadeChanges = MadeMapChanges = FALSE;
    }
    // Opens the headless screen with the keys the dialogs will read.
    void Open(const std::string &script) { OpenScreen(script); }
    std::string Log() {
        fflush(logfile);
        FILE *f = fopen(logname, "r");
        std::string s;
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
        return s;
    }
    // The colours other than the panel grey (7) in a text line of a panel box.
    std::set<int> LineColours(int x0, int x1, int y) {
        std::set<int> c;
        const uint8_t *fb = PlatFramebuffer();
        for (int yy = y; yy < y + 8; yy++)
            for (int x = x0; x < x1; x++)
                if (fb[yy * (ScrMaxX + 1) + x] != 7)
                    c.insert(fb[yy * (ScrMaxX + 1) + x]);
        return c;
    }
};

Thing Th(int type) { return Thing{0, 0, 0, (int16_t)type, 7}; }

TEST_F(Checks, StartingPositions) {
    struct Case {
        std::vector<int> types;
        bool expert;
        const char *keys; // answers to the questions; an unexpected question ends the script
        Bool result;
        const char *asked; // start of the question, or "" when none may be asked
    } cases[] = {
        {{2, 3, 4}, false, "key y", TRUE, "ARRRGGHH"},
        {{2, 3, 4}, false, "key n", FALSE, "ARRRGGHH"},
        {{2, 3, 4}, true, "key n", FALSE, "ARRRGGHH"}, // expert mode still asks about player 1
        {{1, 3, 4}, false, "key n", TRUE, "player 2"},
        {{1, 3, 4}, false, "key y", FALSE, "player 2"},
        {{1, 2, 3, 4, 11, 11, 11}, false, "key n", TRUE, "only 3 DeathMatch"},
        {{1, 2, 3, 4, 11}, false, "key y", FALSE, "only one DeathMatch"},
        {{1, 2, 3, 4}, false, "key n", TRUE, "no DeathMatch"},
        {{1, 2, 3, 4, 11, 11, 11, 11}, false, "", TRUE, ""},
        {{1}, true, "", TRUE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        Reset();
        Level lv;
        for (int t : c.types)
            lv.things.push_back(Th(t));
        lv.Install();
        Expert = c.expert;
        Open(std::string(c.keys) + "\nkey x");
        EXPECT_EQ(CheckStartingPos(), c.result);
        // Exactly the question's answer was consumed: the next key is still waiting.
        EXPECT_EQ(PlatReadKey() & 0xFF, 'x');
    }
}

TEST_F(Checks, CrossReferenceRepairs) {
    Level lv;
    lv.sectors.push_back(Sec(0, 128));
    lv.Room(0, 0, 256, 0);            // LineDefs 0..3, vertices 0..3
    lv.linedefs[1].flags = 0;         // one-sided without the impassible bit
    lv.linedefs[2].flags = 1 | 4;     // one-sided with the two-sided bit
    lv.L(0, 1, lv.S(Side(0)));        // 4: redundant with LineDef 0
    lv.L(1, 0, lv.S(Side(0)));        // 5: redundant too, drawn the other way
    lv.V(500, 500);                   // vertex 4: unused
    lv.S(Side(0));                    // SideDef 6: unused
    lv.sectors.push_back(Sec(0, 64)); // Sector 1: unused
    lv.Install();
    Expert = TRUE;
    Open("");
    CheckCrossReferences();
    EXPECT_EQ(NumLineDefs, 4);
    EXPECT_EQ(NumVertexes, 4);
    EXPECT_EQ(NumSideDefs, 4);
    EXPECT_EQ(NumSectors, 1);
    ObjectsNeeded(ObjLineDef, 0);
    EXPECT_EQ(LineDefs[1].flags, 1);
    EXPECT_EQ(LineDefs[2].flags, 1);
    EXPECT_TRUE(MadeChanges);
}

TEST_F(Checks, CrossReferenceFatalStopsAtFirst) {
    Level lv;
    lv.sectors.push_back(Sec(0, 128));
    lv.Room(0, 0, 256, 0);
    lv.linedefs[2].sidedef1 = -1;
    lv.linedefs[3].start = lv.linedefs[3].end;
    lv.Install();
    Open("key Space");
    CheckCrossReferences();
    std::string log = Log();
    EXPECT_NE(log.find("\tERROR: LineDef #2 has no first SideDef!\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("LineDef #3"), std::string::npos) << log;
}

// Each fault that the cross-reference check cannot repair is reported with the LineDef it is found on.
TEST_F(Checks, CrossReferenceFaultsOfOneLineDef) {
    struct Case {
        const char *what;
        void (*spoil)(LineDef &);
        const char *message;
    } cases[] = {
        {"no first side", [](LineDef &ld) { ld.sidedef1 = -1; }, "ERROR: LineDef #2 has no first SideDef!"},
        {"one SideDef on both sides", [](LineDef &ld) { ld.sidedef2 = ld.sidedef1; },
         "ERROR: LineDef #2 uses the same SideDef twice (#2)"},
        {"one Vertex at both ends", [](LineDef &ld) { ld.end = ld.start; },
         "ERROR: LineDef #2 uses the same Vertex twice (#2)"},
    };
    for (const Case &c : cases) {
        Level lv;
        lv.sectors.push_back(Sec(0, 128));
        lv.Room(0, 0, 256, 0);
        c.spoil(lv.linedefs[2]);
        lv.Install();
        Open("key Space");
        long from = ftell(logfile);
        CheckCrossReferences();
        std::string log = Log().substr(from);
        EXPECT_NE(log.find(std::string("\t") + c.message + "\n"), std::string::npos) << c.what << ":\n" << log;
        Reset();
    }
}

TEST_F(Checks, SectorClosure) {
    Level lv;
    lv.sectors.push_back(Sec(0, 128));
    lv.Room(0, 0, 256, 0);
    lv.Install();
    Open("");
    CheckSectors(); // a closed room asks nothing: an empty script would end the program
    EXPECT_EQ(Log(), "\nVerifying Sectors...\n");

    Reset();
    std::swap(lv.linedefs[1].start, lv.linedefs[1].end); // reversed without swapping its sides
    lv.Install();
    Open("key Space\nkey Esc");
    fclose(logfile);
    logfile = fopen(logname, "w");
    CheckSectors();
    // LineDef 1 now runs from Vertex 2 to Vertex 1: nothing starts at 1 and nothing ends at 2.
    std::string log = Log();
    EXPECT_NE(log.find("\tSector #0 is not closed!\n\tThere is no SideDef starting at Vertex #1\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\tThere is no SideDef ending at Vertex #2\n"), std::string::npos) << log;
}

TEST_F(Checks, MissingTexturesRepairedWithDefaults) {
    Level lv;
    lv.sectors.push_back(Sec(0, 128));
    lv.sectors.push_back(Sec(0, 64));
    lv.Room(0, 0, 256, 0);
    lv.Room(256, 0, 256, 1);
    // A two-sided LineDef between the high room (first side) and the low room (second side).
    int a = lv.V(600, 0), b = lv.V(600, 100);
    int front = lv.S(Side(0, "-", "-", "-"));
    int back = lv.S(Side(1, "-", "-", "-"));
    lv.L(a, b, front, back, 4);
    lv.Install();
    DefaultUpperTexture = "UPPER";
    Open("key Space");
    CheckTextures();
    ObjectsNeeded(ObjSideDef, 0);
    EXPECT_EQ(std::string(SideDefs[8].tex1, 8), std::string("UPPER\0\0\0", 8));
    EXPECT_EQ(std::string(SideDefs[9].tex1, 8), std::string("-\0\0\0\0\0\0\0", 8));
    EXPECT_TRUE(MadeChanges);
    DefaultUpperTexture = "GRSTNPB";

    // With sky above both sides the missing upper texture is not reported: nothing is asked.
    Reset();
    strncpy(lv.sectors[0].ceilt, "F_SKY1", 8);
    strncpy(lv.sectors[1].ceilt, "F_SKY1", 8);
    lv.Install();
    Open("");
    CheckTextures();
}

TEST_F(Checks, SectorHeightsFatal) {
    for (int ceil : {1023, 1024}) {
        Reset();
        Level lv;
        lv.sectors.push_back(Sec(0, ceil));
        lv.Room(0, 0, 256, 0);
        lv.Install();
        fclose(logfile);
        logfile = fopen(logname, "w");
        Open(ceil == 1024 ? "key Space" : "");
        CheckTextures();
        bool reported = Log().find("has its ceiling too high") != std::string::npos;
        EXPECT_EQ(reported, ceil == 1024);
    }
}

TEST_F(Checks, TextureNamesIgnoreCase) {
    char a[] = "FLOOR03", b[] = "GRSTNPB";
    char *list[] = {a, b};
    EXPECT_TRUE(IsTextureNameInList("grstnpb", list, 2));
    EXPECT_TRUE(IsTextureNameInList("FLOOR03X", list, 2) == FALSE);
    EXPECT_FALSE(IsTextureNameInList("FLOOR0", list, 2));
}

TEST_F(Checks, PanelTextureColours) {
    // Upper texture colour in the first SideDef box: grey when not needed, red when needed and "-",
    // black when needed and present.
    struct Case {
        int ceil0, ceil1;
        const char *upper;
        bool twosided;
        int colour;
        int backsector = 1;
    } cases[] = {
        {128, 64, "-", false, 8},
        {128, 64, "-", true, 4},
        {128, 64, "STONE", true, 0},
        {64, 128, "-", true, 8},
        // A second SideDef without a Sector counts as no Sector: nothing is needed above the first side.
        {128, 64, "-", true, 8, -1},
    };
    for (const Case &c : cases) {
        Reset();
        Level lv;
        lv.sectors.push_back(Sec(0, c.ceil0));
        lv.sectors.push_back(Sec(0, c.ceil1));
        int a = lv.V(0, 0), b = lv.V(0, 100);
        int front = lv.S(Side(0, c.upper));
        int back = c.twosided ? lv.S(Side(c.backsector)) : -1;
        lv.L(a, b, front, back);
        lv.Install();
        InfoShown = FALSE;
        Open("");
        DisplayObjectInfo(ObjLineDef, 0);
        int y0 = ScrMaxY - 80;
        EXPECT_EQ(LineColours(225, 430, y0 + 30), std::set<int>{c.colour}) << c.upper << c.twosided;
        // A missing second SideDef shows the placeholder in the second box.
        std::set<int> second = LineColours(445, 630, y0 + 20);
        EXPECT_EQ(second.count(0), c.twosided ? 1u : 0u);
    }
    InfoShown = TRUE;
}

} // namespace
