// Names from outside made safe to print, and the reason text of failed file operations.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/printable.h"

namespace {

TEST(Printable, ControlAndBrokenBytesAreEscapedPrintableTextIsKept) {
    const struct {
        std::string in, out, ascii; // ascii: the result for the screen's font
    } cases[] = {
        {"E1M1", "E1M1", "E1M1"},
        {"\x1b]2;owned\x07", "\\x1B]2;owned\\x07", "\\x1B]2;owned\\x07"},
        {"\x1b[2J\x1b[8m", "\\x1B[2J\\x1B[8m", "\\x1B[2J\\x1B[8m"},
        {"A\tB\rC\nD", "A\\x09B\\x0DC\\x0AD", "A\\x09B\\x0DC\\x0AD"},
        {"DEL\x7f", "DEL\\x7F", "DEL\\x7F"},
        {std::string("NUL\0X", 5), "NUL\\x00X", "NUL\\x00X"},
        {"LEVELS\\E1M1.WAD", "LEVELS\\E1M1.WAD", "LEVELS\\E1M1.WAD"}, // a backslash stays
        {"caf\xc3\xa9.wad", "caf\xc3\xa9.wad", "caf\\xC3\\xA9.wad"},  // UTF-8 text kept for the terminal
        {"\xe2\x82\xac", "\xe2\x82\xac", "\\xE2\\x82\\xAC"},
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J", "\\xC2\\x9B2J"}, // the C1 control CSI
        {"\x9b"
         "2J",
         "\\x9B2J", "\\x9B2J"},                                 // a lone byte above 127
        {"\xc0\xaf", "\\xC0\\xAF", "\\xC0\\xAF"},               // an overlong "/"
        {"\xed\xa0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"\xe2\x82", "\\xE2\\x82", "\\xE2\\x82"},               // cut short
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Printable(c.in), c.out) << c.in;
        EXPECT_EQ(Printable(c.in.data(), c.in.size(), true), c.ascii) << c.in;
        // Printing the result again changes nothing.
        EXPECT_EQ(Printable(c.out), c.out) << c.in;
    }
    EXPECT_EQ(Printable((const char *)nullptr), "");
}

TEST(Printable, EntryNamesEndAtTheirZeroByteOrAfterEightCharacters) {
    const char full[8] = {'\x1b', '[', '2', 'J', 'A', 'B', 'C', 'D'};
    const char shorter[8] = {'T', 'H', 'I', 'N', 'G', 'S', 0, 'X'};
    EXPECT_EQ(PrintableName(full), "\\x1B[2JABCD");
    EXPECT_EQ(PrintableName(shorter), "THINGS");
}

TEST(Printable, FileReasonNamesThePathAndTheSystemsReason) {
    EXPECT_EQ(FileReason("NODIR/OUT.TXT", ENOENT), "\"NODIR/OUT.TXT\": No such file or directory");
    EXPECT_EQ(FileReason("\x1b[2J", EISDIR), "\"\\x1B[2J\": Is a directory");
}

} // namespace
