// The Thing catalogue: the colour groups of every known type in both colour sets, unknown types, names,
// angles and when flags.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "main.h"
#include "things.h"

namespace {

// Checks the catalogue lookups against tables written here by hand, so a wrong row shows up as a
// mismatch. The colour test walks the type ranges under both values of the global Colour2,
// collects the types it meets, then sweeps a wide span of numbers to show that the rest are
// unknown. The later tests pin exact strings and radii, including how results held in a reused
// buffer behave when the next lookup comes.
struct ColourGroup {
    std::vector<std::pair<int, int>> ranges; // inclusive type ranges
    int normal, alternate;
};

// The colours by kind of Thing, written out independently of the catalogue rows.
const ColourGroup Groups[] = {
    {{{1, 4}}, 2, 2},
    {{{11, 11}}, 10, 10},
    {{{5, 5}, {45, 46}, {64, 66}, {68, 69}}, 4, 4},
    {{{6, 7}, {9, 9}, {15, 15}, {43, 43}, {70, 70}, {90, 90}, {92, 92}, {2035, 2035}}, 12, 12},
    {{{53, 53}, {2001, 2001}, {2005, 2005}}, 1, 3},
    {{{2002, 2004}}, 1, 11},
    {{{10, 10}, {12, 13}, {16, 16}, {18, 23}, {54, 55}}, 3, 1},
    {{{8, 8}, {30, 36}, {75, 75}, {81, 86}}, 11, 9},
    {{{73, 73}, {79, 80}}, 9, 13},
    {{{17, 17}, {24, 29}, {37, 40}, {47, 49}, {76, 76}, {94, 96}}, 6, 6},
    {{{14, 14}, {44, 44}, {50, 52}, {56, 56}, {74, 74}, {87, 87}}, 15, 14},
    {{{41, 42}, {1200, 1209}}, 15, 12},
};

// Puts Colour2 back when the test's scope ends, also when a failed ASSERT returns early, so later
// tests see the old setting.
struct Colour2Guard {
    Bool saved = Colour2;
    ~Colour2Guard() { Colour2 = saved; }
};

// Compares only the nine characters before the number, so it holds for any type number.
bool IsUnknownName(const char *name) { return strncmp(name, "<UNKNOWN ", 9) == 0; }

} // namespace

TEST(ThingCatalogue, EveryTypeHasItsGroupColourInBothSetsAndNoOtherTypeIsKnown) {
    Colour2Guard guard;
    std::set<int> grouped;
    for (const ColourGroup &g : Groups)
        for (auto [lo, hi] : g.ranges)
            for (int type = lo; type <= hi; type++) {
                grouped.insert(type);
                Colour2 = FALSE;
                EXPECT_EQ(GetThingColour(type), g.normal) << "type " << type;
                Colour2 = TRUE;
                EXPECT_EQ(GetThingColour(type), g.alternate) << "type " << type;
                EXPECT_FALSE(IsUnknownName(GetThingName(type))) << "type " << type;
                // 111 is the radius reported for unknown types, so a known row must not have it.
                EXPECT_NE(GetThingRadius(type), 111) << "type " << type;
            }
    // The set keeps one copy of a repeated type, so a range listed twice or left out changes this
    // count.
    EXPECT_EQ(grouped.size(), 96u);
    // The sweep goes past both ends of the signed 16-bit range. ASSERT stops at the first bad type
    // instead of reporting thousands.
    for (int type = -40000; type <= 40000; type++)
        if (!grouped.count(type)) {
            ASSERT_TRUE(IsUnknownName(GetThingName(type))) << "type " << type;
            ASSERT_EQ(GetThingRadius(type), 111) << "type " << type;
        }
}

TEST(ThingCatalogue, NamesAndRadiiOfSampleRows) {
    struct Row {
        int type;
        const char *name;
        int radius;
    } rows[] = {
        {1, "Player 1 Start", 17},          {6, "Skull Boss", 50},
        {8, "Bag of Holding", 22},          {9, "Minatour", 50},
        {14, "Teleport Exit", 18},          {24, "Skull on a Rope (Rw/J)", 18},
        {25, "Skull on a Rope (Rw/J)", 18}, {27, "Skull & Snake Torch", 18},
        {41, "Water Sounds", 10},           {53, "Dragon Claw", 20},
        {56, "Badass Tel.Exit", 18},        {66, "Gargoyle", 27},
        {94, "Serpent w/Blue Ball", 18},    {1205, "BCKGRND Bell toll", 10},
        {2003, "Pheonix Rod", 20},          {2035, "Explosive Pod Plant", 27},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(GetThingName(r.type), r.name) << r.type;
        EXPECT_EQ(GetThingRadius(r.type), r.radius) << r.type;
    }
}

TEST(ThingCatalogue, UnknownTypesAreYellowInBothSetsAndNamedByNumber) {
    Colour2Guard guard;
    // Numbers are padded with zeros to four characters, sign included: -1 gives -001, while 12345
    // keeps all five digits.
    struct Row {
        int type;
        const char *name;
    } rows[] = {{0, "<UNKNOWN 0000>"},      {57, "<UNKNOWN 0057>"},       {-1, "<UNKNOWN -001>"},
                {12345, "<UNKNOWN 12345>"}, {-32768, "<UNKNOWN -32768>"}, {3004, "<UNKNOWN 3004>"}};
    for (const Row &r : rows) {
        EXPECT_STREQ(GetThingName(r.type), r.name);
        for (Bool c2 : {FALSE, TRUE}) {
            Colour2 = c2;
            // Colour 14 is also the alternate colour of a known group, so colour alone does not
            // mark a type as unknown.
            EXPECT_EQ(GetThingColour(r.type), 14);
        }
    }
    // The unknown name lives in one buffer that the next unknown name overwrites.
    const char *first = GetThingName(100);
    const char *second = GetThingName(101);
    // Compares addresses, not text.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "<UNKNOWN 0101>");
    // A known name does not touch that buffer.
    GetThingName(66);
    EXPECT_STREQ(second, "<UNKNOWN 0101>");
}

TEST(ThingCatalogue, AngleNamesAreExactMatches) {
    const char *names[8] = {"East", "NorthEast", "North", "NorthWest", "West", "SouthWest", "South", "SouthEast"};
    for (int i = 0; i < 8; i++)
        EXPECT_STREQ(GetAngleName(i * 45), names[i]);
    // Angles are neither wrapped nor rounded: 360 is not East, and 44 and 46 are not NorthEast.
    for (int angle : {360, -45, 46, 1, 44, 314, 720, -360})
        EXPECT_STREQ(GetAngleName(angle), "<ILLEGAL ANGLE>") << angle;
}

TEST(ThingCatalogue, WhenNamesInBitOrder) {
    // Each name carries its own trailing space, and bits from 0x20 up add nothing: 0x12 is 0x02
    // plus 0x10, giving "D3 Multi ".
    struct Row {
        int when;
        const char *names;
    } rows[] = {
        {0, ""},
        {0x20, ""},
        {0xFFE0, ""},
        {0x01, "D12 "},
        {0x05, "D12 D45 "},
        {0x08, "Deaf "},
        {0x12, "D3 Multi "},
        {0x1F, "D12 D3 D45 Deaf Multi "},
        {0x3F, "D12 D3 D45 Deaf Multi "},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(GetWhenName(r.when), r.names) << r.when;
    // Different flags return the same address, so a caller must use or copy one result before
    // asking for the next.
    EXPECT_EQ(GetWhenName(1), GetWhenName(2));
}
