// Type names: object types, edit modes, LineDef types and flags, Sector types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "names.h"
#include "vor.h"

// Checks the lookups that turn object types, LineDef types and flags, and Sector types into the
// text shown to a user. Each test walks a table of expected strings, and two of them first sweep a
// whole range of numbers for names that are missing or too long for their column. Numbers without
// a name must give a fixed placeholder text, so callers can pass a value straight from a level
// without checking it first.
TEST(Names, ObjectTypesAndEditModes) {
    // LineDefs and SideDefs share one edit mode. Reject and Blockmap have a type name but no mode,
    // so the two lookups accept different sets of numbers.
    struct Row {
        int objtype;
        const char *type, *mode;
    } rows[] = {
        {ObjThing, "Thing", "Things"},
        {ObjLineDef, "LineDef", "LineDefs & SideDefs"},
        {ObjSideDef, "SideDef", "LineDefs & SideDefs"},
        {ObjVertex, "Vertex", "Vertices"},
        {ObjSeg, "Segment", "Segments"},
        {ObjSSector, "SSector", "Seg-Sectors"},
        {ObjNode, "Node", "Nodes"},
        {ObjSector, "Sector", "Sectors"},
        {ObjReject, "Reject", "< Bug! >"},
        {ObjBlockmap, "Blockmap", "< Bug! >"},
        {0, "< Bug! >", "< Bug! >"},
        {11, "< Bug! >", "< Bug! >"},
        {-1, "< Bug! >", "< Bug! >"},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(GetObjectTypeName(r.objtype), r.type) << r.objtype;
        EXPECT_STREQ(GetEditModeName(r.objtype), r.mode) << r.objtype;
    }
}

TEST(Names, LineDefTypesFitTheirColumnsAndUnknownsHavePlaceholders) {
    for (int type = 0; type <= 107; type++) {
        const char *s = GetLineDefTypeName(type);
        // The short name is still read after this call, so the two lookups must not return the
        // same buffer.
        const char *l = GetLineDefTypeLongName(type);
        // More than three characters means that there is text after a prefix such as "W1 ".
        EXPECT_GT(strlen(s), 3u) << type;
        EXPECT_LE(strlen(s), 16u) << type;
        EXPECT_LE(strlen(l), 58u) << type;
        // The placeholder has 10 characters and would pass both length checks, so it is ruled out
        // by itself.
        EXPECT_STRNE(s, "?? UNKNOWN") << type;
    }
    // 108 is the first number past the named range, and the last two are the ends of a 16-bit
    // signed value.
    for (int type : {-1, 108, 200, 32767, -32768}) {
        EXPECT_STREQ(GetLineDefTypeName(type), "?? UNKNOWN");
        EXPECT_STREQ(GetLineDefTypeLongName(type), "?? UNKNOWN ?");
    }
    // Types 22 and 95 share a short name of exactly 16 characters, the limit; only the long names
    // tell them apart.
    struct Row {
        int type;
        const char *s, *l;
    } rows[] = {
        {0, "-- Normal", "-- Normal"},
        {1, "DR Door", "DR Open door (closes after 6 seconds)"},
        {22, "W1 Raise floor T", "W1 Raise floor to match Ne. floor, texture and type"},
        {95, "W1 Raise floor T", "W1 Raise floor to match Ne. floor, texture and type ?"},
        {44, "W1 Lower ceil. >", "W1 Lower ceiling to 8 above floor"},
        {78, "WR Lights Dim", "*WR Lights Dim to nearest"},
        {99, "AnimScrollsRight", "*-- Animated wall Scrolls to the Right"},
        {107, "S1 Build Stairs", "*S1 Build Stairs up 16"},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(GetLineDefTypeName(r.type), r.s);
        EXPECT_STREQ(GetLineDefTypeLongName(r.type), r.l);
    }
    // Type 72 repeats on every crossing what type 44 does once; its short name takes the same form.
    EXPECT_STREQ(GetLineDefTypeLongName(72), "WR Lower ceiling to 8 above floor");
    EXPECT_EQ(std::string(GetLineDefTypeName(72)).substr(0, 3), "WR ");
}

// The string has nine slots, from bit 0x0100 on the left down to 0x0001 on the right. A set bit
// writes its two letters and a clear one a single dash, so the length grows with the number of set
// bits.
TEST(Names, CompactFlagStrings) {
    // 0x0014 gives four dashes, Lo for 0x0010, a dash, 2S for 0x0004 and two dashes. With all nine
    // bits set the text is cut after 13 characters and ends in "|". Bits above 0x0100 leave no
    // trace, so 0xFFFF reads like 0x01FF.
    struct Row {
        int flags;
        const char *s;
    } rows[] = {
        {0, "---------"},        {0x0200, "---------"},      {0x0005, "------2S-Im"},
        {0x0001, "--------Im"},  {0x0100, "Ma--------"},     {0x01FF, "MaInSoSeLoUp2|"},
        {0x0014, "----Lo-2S--"}, {0xFFFF, "MaInSoSeLoUp2|"}, {0x0060, "--SoSe-----"},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(GetLineDefFlagsName(r.flags), r.s) << std::hex << r.flags;
    // This compares addresses, not text: both calls return the same buffer, so a result must be
    // used or copied before the next call.
    EXPECT_EQ(GetLineDefFlagsName(1), GetLineDefFlagsName(2));
}

TEST(Names, FlagLongNamesNameTheHighestKnownBit) {
    // 0x0180 takes the text of 0x0100, and 0x0003 that of 0x0002.
    struct Row {
        int flags;
        const char *l;
    } rows[] = {
        {0x0001, "Impassible"},
        {0x0002, "Monsters cannot cross this line"},
        {0x0004, "Two-sided (may be transparent)"},
        {0x0008, "Upper texture is \"unpegged\""},
        {0x0010, "Lower texture is \"unpegged\""},
        {0x0020, "Secret (shown as normal on the map)"},
        {0x0040, "Blocks sound"},
        {0x0080, "Invisible on the map"},
        {0x0100, "Already on the map at startup"},
        {0x0180, "Already on the map at startup"},
        {0x0003, "Monsters cannot cross this line"},
        {0, "UNKNOWN"},
        {0x0200, "UNKNOWN"},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(GetLineDefFlagsLongName(r.flags), r.l) << std::hex << r.flags;
}

TEST(Names, SectorTypes) {
    for (int type = 0; type <= 51; type++) {
        // 17 to 19 are a gap inside the named range; the loop further down expects the placeholder
        // for them.
        if (type >= 17 && type <= 19)
            continue;
        EXPECT_STRNE(GetSectorTypeName(type), "DO NOT USE!") << type;
        EXPECT_LE(strlen(GetSectorTypeName(type)), 17u) << type;
        EXPECT_LE(strlen(GetSectorTypeLongName(type)), 36u) << type;
    }
    // 52 is the first number past the end. Unlike LineDef types, the short and long placeholders
    // are the same here.
    for (int type : {17, 18, 19, 52, -1, 255, 32767}) {
        EXPECT_STREQ(GetSectorTypeName(type), "DO NOT USE!") << type;
        EXPECT_STREQ(GetSectorTypeLongName(type), "DO NOT USE!") << type;
    }
    struct Row {
        int type;
        const char *s, *l;
    } rows[] = {
        {0, "Normal", "Normal"},
        {4, "EastFlow & -5%", "-5% & Blinks & Flows East Strong"},
        {16, "-10to12% health", "-10 to 12% health/Heavy Lava"},
        {20, "East Weak Anim", "Flows East/Weak/Animated"},
        {29, "North VVStrong", "Flows North/VeryVery Strong"},
        {51, "West Strong", "Flows West/Strong"},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(GetSectorTypeName(r.type), r.s);
        EXPECT_STREQ(GetSectorTypeLongName(r.type), r.l);
    }
}
