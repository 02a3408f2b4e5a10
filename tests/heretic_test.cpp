// VOR's Heretic tables against real Heretic data: the palette entries of the sixteen colours, the Thing
// catalogue and its sprites, the textures the door and lift recipes and the default settings name, and the
// level checks over every level of the IWAD. The IWAD is the free Heretic-compatible one kept beside the
// repository; without it every test here is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "editobj.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memlevel.h"
#include "objects.h"
#include "platform/platform.h"
#include "screen.h"
#include "swapmem.h"
#include "testutil.h"
#include "things.h"
#include "wads.h"

namespace {

struct Heretic : ::testing::Test {
    void SetUp() override {
        if (!HaveHereticWad())
            GTEST_SKIP() << "needs the Heretic IWAD at " << HereticWad();
        UseHeadlessScreen();
        CloseScreen();
        ResetLevels();
        InitSwap();
        Quiet = Quieter = TRUE;
        OpenMainWad(HereticWad());
    }
    void TearDown() override {
        ForgetLevelData();
        ForgetWTextureNames();
        ForgetFTextureNames();
        CloseScreen();
        CloseWadFiles();
        ResetLevels();
        BGIDriver = "VESA";
        VideoMode = 2;
        Expert = FALSE;
    }
    // The level marker names of the IWAD, in directory order.
    static std::vector<std::string> Levels() {
        std::vector<std::string> names;
        for (MDirPtr m = MasterDir; m; m = m->next) {
            std::string name(m->dir.name, strnlen(m->dir.name, 8));
            if (std::regex_match(name, std::regex("E[1-9]M[1-9]")))
                names.push_back(name);
        }
        return names;
    }
    // The entry names between two markers.
    static std::set<std::string> Between(const char *first, const char *last) {
        std::set<std::string> names;
        bool inside = false;
        for (MDirPtr m = MasterDir; m; m = m->next) {
            std::string name(m->dir.name, strnlen(m->dir.name, 8));
            if (name == last)
                break;
            if (inside)
                names.insert(name);
            inside = inside || name == first;
        }
        return names;
    }
};

TEST_F(Heretic, TheSixteenColoursAreTheFixedEntriesOfHereticsPalette) {
    static const int fixed[16] = {0, 198, 217, 202, 152, 174, 124, 26, 14, 204, 224, 206, 247, 176, 144, 255};
    VideoMode = 2;
    BGIDriver = "VESA";
    InitGfx();
    ASSERT_LT(GfxMode, 0) << "no 256-colour mode";
    const uint8_t *pal = PlatPalette();
    for (int c = 0; c < 16; c++)
        EXPECT_EQ(TranslateToDoomColor(c), fixed[c]) << "colour " << c << " on Heretic's own palette";

    // What those entries hold in Heretic's palette. It has no cyan and no magenta: cyan and light cyan are
    // pale blues there, magenta and light magenta dull reds; every other entry is the colour it stands for.
    auto rgb = [&](int c) { return std::vector<int>{pal[3 * fixed[c]], pal[3 * fixed[c] + 1], pal[3 * fixed[c] + 2]}; };
    auto sum = [&](int c) {
        auto v = rgb(c);
        return v[0] + v[1] + v[2];
    };
    auto grey = [&](int c) {
        auto v = rgb(c);
        return std::abs(v[0] - v[1]) < 8 && std::abs(v[1] - v[2]) < 8;
    };
    auto redmost = [&](int c) {
        auto v = rgb(c);
        return v[0] > v[1] + 40 && v[0] > v[2] + 20;
    };
    auto greenmost = [&](int c) {
        auto v = rgb(c);
        return v[1] > v[0] + 30 && v[1] > v[2] + 30;
    };
    auto bluemost = [&](int c) {
        auto v = rgb(c);
        return v[2] > v[0] + 30 && v[2] > v[1] + 30;
    };
    struct Row {
        int colour;
        const char *what;
        bool ok;
    } rows[] = {
        {0, "black", sum(0) == 0},
        {1, "blue", bluemost(1)},
        {2, "green", greenmost(2)},
        {3, "cyan: a pale blue", bluemost(3)},
        {4, "red", redmost(4)},
        {5, "magenta: a dull red", redmost(5)},
        {6, "brown: more red than green, more green than blue", rgb(6)[0] > rgb(6)[1] && rgb(6)[1] > rgb(6)[2] + 30},
        {7, "light grey", grey(7)},
        {8, "dark grey", grey(8) && sum(8) < sum(7)},
        {9, "light blue", bluemost(9)},
        {10, "light green", greenmost(10)},
        {11, "light cyan: a paler blue", rgb(11)[2] > rgb(11)[0] + 20},
        {12, "light red", redmost(12)},
        {13, "light magenta: a paler dull red", redmost(13)},
        {14, "yellow", rgb(14)[0] > 200 && rgb(14)[1] > 200 && rgb(14)[2] < 100},
        {15, "white", sum(15) == 3 * 255},
    };
    for (const Row &r : rows) {
        auto v = rgb(r.colour);
        EXPECT_TRUE(r.ok) << "colour " << r.colour << " (" << r.what << ") is entry " << fixed[r.colour] << " = "
                          << v[0] << "," << v[1] << "," << v[2];
    }
    // Each light colour is lighter than its dark one, so the map keeps its two shades apart.
    static const int shades[7][2] = {{1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {8, 7}, {7, 15}};
    for (const auto &s : shades)
        EXPECT_GT(sum(s[1]), sum(s[0])) << "colour " << s[1] << " against colour " << s[0];
}

TEST_F(Heretic, TheCatalogueKnowsEveryThingInEveryLevel) {
    std::vector<std::string> levels = Levels();
    ASSERT_EQ(levels.size(), 48u);
    std::map<int, std::set<std::string>> unknown;
    std::set<int> seen;
    for (const std::string &name : levels) {
        ReadLevelData(name[1] - '0', name[3] - '0');
        ObjectsNeeded(ObjThing, 0);
        for (int i = 0; i < NumThings; i++) {
            seen.insert(Things[i].type);
            if (strncmp(GetThingName(Things[i].type), "<UNKNOWN", 8) == 0)
                unknown[Things[i].type].insert(name);
        }
        ForgetLevelData();
    }
    for (const auto &[type, where] : unknown)
        ADD_FAILURE() << "Thing type " << type << " is not in the catalogue (" << *where.begin() << " and "
                      << where.size() - 1 << " more levels)";
    printf("%zu Thing types in the 48 levels, %zu of them unknown to the catalogue\n", seen.size(), unknown.size());
}

TEST_F(Heretic, EveryCatalogueThingHasItsSprite) {
    // The sprite the game shows for each type; empty for the types that are never seen in the game.
    static const std::map<int, const char *> sprites = {
        {1, "PLAY"},    {2, "PLAY"},    {3, "PLAY"},    {4, "PLAY"},    {5, "IMPX"},    {6, "HEAD"},  {7, "SRCR"},
        {8, "BAGH"},    {9, "MNTR"},    {10, "AMG1"},   {11, ""},       {12, "AMG2"},   {13, "AMM2"}, {14, ""},
        {15, "WZRD"},   {16, "AMM1"},   {17, "SKH1"},   {18, "AMC1"},   {19, "AMC2"},   {20, "AMS1"}, {21, "AMS2"},
        {22, "AMP1"},   {23, "AMP2"},   {24, "SKH2"},   {25, "SKH3"},   {26, "SKH4"},   {27, "SRTC"}, {28, "CHDL"},
        {29, "SMPL"},   {30, "EGGC"},   {31, "SHD2"},   {32, "SPHL"},   {33, "TRCH"},   {34, "FBMB"}, {35, "SPMP"},
        {36, "ATLP"},   {37, "STGS"},   {38, "STGL"},   {39, "STCS"},   {40, "STCL"},   {41, ""},     {42, ""},
        {43, "PPOD"},   {44, "BARL"},   {45, "MUMM"},   {46, "MUMM"},   {47, "BRPL"},   {48, "MOS1"}, {49, "MOS2"},
        {50, "WTRH"},   {51, "HCOR"},   {52, "TGLT"},   {53, "WBLS"},   {54, "AMB1"},   {55, "AMB2"}, {56, "TGLT"},
        {64, "KNIG"},   {65, "KNIG"},   {66, "IMPX"},   {68, "MUMM"},   {69, "MUMM"},   {70, "BEAS"}, {73, "AKYY"},
        {74, "TGLT"},   {75, "INVS"},   {76, "KFR1"},   {79, "BKYY"},   {80, "CKYY"},   {81, "PTN1"}, {82, "PTN2"},
        {83, "SOAR"},   {84, "INVU"},   {85, "SHLD"},   {86, "PWBK"},   {87, "VLCO"},   {90, "CLNK"}, {92, "SNKE"},
        {94, "KGZB"},   {95, "KGZG"},   {96, "KGZY"},   {1200, ""},     {1201, ""},     {1202, ""},   {1203, ""},
        {1204, ""},     {1205, ""},     {1206, ""},     {1207, ""},     {1208, ""},     {1209, ""},   {2001, "WBOW"},
        {2002, "WMCE"}, {2003, "WPHX"}, {2004, "WSKL"}, {2005, "WGNT"}, {2035, "PPOD"},
    };
    std::set<std::string> frames = Between("S_START", "S_END");
    ASSERT_GT(frames.size(), 1000u);
    int catalogued = 0;
    for (int type = 0; type < 32768; type++) {
        if (strncmp(GetThingName(type), "<UNKNOWN", 8) == 0)
            continue;
        catalogued++;
        auto it = sprites.find(type);
        if (it == sprites.end()) {
            ADD_FAILURE() << "no sprite known for catalogue type " << type << " " << GetThingName(type);
            continue;
        }
        if (!*it->second)
            continue;
        bool found = false;
        for (const char *rot : {"A0", "A1"})
            found = found || frames.count(std::string(it->second) + rot) > 0;
        EXPECT_TRUE(found) << GetThingName(type) << " (" << type << "): no sprite " << it->second << "A0 or "
                           << it->second << "A1";
    }
    EXPECT_EQ(catalogued, (int)sprites.size()) << "a row of the sprite table names a type the catalogue lacks";
}

// A row of three Sectors, west and east rooms around a middle one, as the door and lift recipes want.
MemLevel Row(int middlefloor) {
    MemLevel lv;
    int a = lv.Sec(0, 128), m = lv.Sec(middlefloor, 128), b = lv.Sec(0, 128);
    lv.Wall(0, 0, 0, 128, a);
    lv.Wall(0, 128, 128, 128, a);
    lv.Wall(128, 0, 0, 0, a);
    lv.Border(128, 0, 128, 128, m, a);
    lv.Wall(128, 128, 192, 128, m);
    lv.Wall(192, 0, 128, 0, m);
    lv.Border(192, 128, 192, 0, m, b);
    lv.Wall(192, 128, 320, 128, b);
    lv.Wall(320, 128, 320, 0, b);
    lv.Wall(320, 0, 192, 0, b);
    return lv;
}

TEST_F(Heretic, DoorsLiftsAndDefaultsUseTexturesOfTheIwad) {
    ReadWTextureNames();
    ReadFTextureNames();
    // Copies: loading a level made in memory releases the name lists.
    const std::set<std::string> walls(WTexture, WTexture + NumWTexture), flats(FTexture, FTexture + NumFTexture);
    auto wall = [&](const char *name) { return walls.count(name) > 0; };
    auto flat = [&](const char *name) { return flats.count(name) > 0; };
    for (const char *name : {DefaultWallTexture, DefaultLowerTexture, DefaultUpperTexture})
        EXPECT_TRUE(wall(name)) << "default wall texture " << name;
    for (const char *name : {DefaultFloorTexture, DefaultCeilingTexture})
        EXPECT_TRUE(flat(name)) << "default flat " << name;

    // Every texture on the walls after the recipe ran, lower and upper ones included.
    struct Recipe {
        const char *what;
        int middlefloor;
        void (*make)(int sector);
    } recipes[] = {{"door", 0, MakeDoorFromSector}, {"lift", 64, MakeLiftFromSector}};
    Expert = TRUE;
    for (const Recipe &r : recipes) {
        OpenScreen("");
        Row(r.middlefloor).Load();
        r.make(1);
        ASSERT_TRUE(MadeChanges) << r.what << " was not made";
        ObjectsNeeded(ObjSideDef, 0);
        for (int i = 0; i < NumSideDefs; i++)
            for (const char *tex : {SideDefs[i].tex1, SideDefs[i].tex2, SideDefs[i].tex3}) {
                std::string name(tex, strnlen(tex, 8));
                EXPECT_TRUE(name == "-" || wall(name.c_str())) << r.what << ": SideDef " << i << " has " << name;
            }
        ForgetLevelData();
        CloseScreen();
    }
}

// Every level through the checks of the check menu, each question answered with "continue" (the texture
// check then puts the default textures in), the cross-references with their repairs made. What they report
// is kept in the expected file; a change there is a change in the checks or in the tables they use.
TEST_F(Heretic, LevelChecksOverEveryLevel) {
    ReadWTextureNames();
    ReadFTextureNames();
    char logname[] = "/tmp/vorheretic.XXXXXX";
    close(mkstemp(logname));
    logfile = fopen(logname, "w");
    Debug = TRUE;
    std::string answers;
    for (int i = 0; i < 4000; i++)
        answers += "key Space\n";
    std::string report;
    for (const std::string &name : Levels()) {
        ReadLevelData(name[1] - '0', name[3] - '0');
        OpenScreen(answers);
        SCOPED_TRACE(name);
        long from = ftell(logfile);
        int before[4] = {NumVertexes, NumLineDefs, NumSideDefs, NumSectors};
        try {
            CheckSectors();
            CheckTextures();
            CheckTextureNames();
            Expert = TRUE;
            CheckCrossReferences();
            Expert = FALSE;
        } catch (const ProgErrorExit &e) {
            FAIL() << name << ": " << e.message;
        }
        int after[4] = {NumVertexes, NumLineDefs, NumSideDefs, NumSectors};
        ASSERT_GT(PlatScriptLinesLeft(), 0) << name << ": the checks asked more than there were answers";
        fflush(logfile);
        std::string log = ReadFile(logname).substr((size_t)from);
        // Each kind of line once, with its count: numbers stand for objects and vary from level to level.
        std::map<std::string, int> kinds;
        static const std::regex number("#[0-9]+");
        // Each line of a report (a report has one or two) begins with a tab.
        for (size_t at = 0; (at = log.find('\t', at)) != std::string::npos;) {
            size_t end = log.find('\n', at);
            kinds[std::regex_replace(log.substr(at + 1, end - at - 1), number, "#")]++;
            at = end;
        }
        std::string lines;
        for (const auto &[text, count] : kinds)
            lines += "  " + std::to_string(count) + "x " + text + "\n";
        static const char *const what[4] = {"Vertices", "LineDefs", "SideDefs", "Sectors"};
        for (int k = 0; k < 4; k++)
            if (after[k] != before[k])
                lines += "  repair: " + std::to_string(before[k] - after[k]) + " unused " + what[k] + " deleted\n";
        if (!lines.empty())
            report += name + "\n" + lines;
        ForgetLevelData();
        CloseScreen();
    }
    fclose(logfile);
    logfile = nullptr;
    Debug = FALSE;
    remove(logname);
    printf("%s", report.c_str());
    std::string expected = ReadFile(VOR_SOURCE_DIR "/tests/expected/heretic_checks.txt");
    EXPECT_EQ(report, expected);
    if (getenv("VOR_UPDATE_EXPECTED"))
        WriteFile(VOR_SOURCE_DIR "/tests/expected/heretic_checks.txt", report);
}

} // namespace
