// Input files opened without blocking, and the bounded line reader of scripts and configuration files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/readers.h"
#include "testutil.h"

namespace {

struct Lines {
    std::vector<std::string> lines;
    LineStatus last;
    long consumed;
};

// Every line of text read within the limits, the status that ended the reading, and how many bytes of
// the stream were consumed by then.
Lines ReadAll(const std::string &text, size_t maxLine, uint64_t maxBytes) {
    FILE *f = fmemopen((void *)text.data(), text.size(), "rb");
    LineReader in{f, maxLine, maxBytes};
    Lines r;
    std::string line;
    while ((r.last = in.Next(&line)) == LINE_OK)
        r.lines.push_back(line);
    r.consumed = ftell(f);
    fclose(f);
    return r;
}

TEST(LineReader, LinesWithinTheLimitsAndWhatEndsTheReading) {
    using V = std::vector<std::string>;
    const struct {
        const char *what;
        std::string text;
        V lines;
        LineStatus last;
        uint64_t size = 1000;
    } cases[] = {
        {"plain", "a\nbb\n", V{"a", "bb"}, LINE_END},
        {"no final line end", "a\nbb", V{"a", "bb"}, LINE_END},
        {"CR LF", "a\r\n\r\nbb\r\n", V{"a", "", "bb"}, LINE_END},
        {"exactly the limit", "12345678\n", V{"12345678"}, LINE_END},
        {"the limit and CR LF", "12345678\r\n", V{"12345678"}, LINE_END},
        {"the limit at the end", "x\n12345678", V{"x", "12345678"}, LINE_END},
        {"one over", "x\n123456789\n", V{"x"}, LINE_LONG},
        {"one over at the end", "123456789", V{}, LINE_LONG},
        {"one over, a CR inside", "12345678\rx\n", V{}, LINE_LONG},
        {"a NUL", std::string("ok\nzoom\0 9\n", 11), V{"ok"}, LINE_NUL},
        {"exactly the size", "abcd\nefgh\n", V{"abcd", "efgh"}, LINE_END, 10},
        {"over the size", "abcd\nefgh\nX", V{"abcd", "efgh"}, LINE_BIG, 10},
    };
    for (const auto &c : cases) {
        Lines r = ReadAll(c.text, 8, c.size);
        EXPECT_EQ(r.lines, c.lines) << c.what;
        EXPECT_EQ(r.last, c.last) << c.what;
    }
}

TEST(LineReader, StopsReadingAtTheFirstByteBeyondALimit) {
    // An endless line is given up at its first character beyond the limit that is not a CR.
    EXPECT_EQ(ReadAll(std::string(100000, 'a'), 8, 1 << 20).consumed, 9);
    EXPECT_EQ(ReadAll("12345678\r" + std::string(100000, 'a'), 8, 1 << 20).consumed, 10);
    EXPECT_EQ(ReadAll(std::string(100000, '\0'), 8, 1 << 20).consumed, 1);
    EXPECT_EQ(ReadAll(std::string(100000, '\n'), 8, 1000).consumed, 1001);
    // /dev/zero as an input: the first byte ends it.
    FILE *zero = fopen("/dev/zero", "rb");
    ASSERT_NE(zero, nullptr);
    LineReader in{zero, 4096, 1 << 20};
    std::string line;
    EXPECT_EQ(in.Next(&line), LINE_NUL);
    EXPECT_EQ(in.number, 1);
    fclose(zero);
}

TEST(OpenInputFile, RefusesWhatCannotBeReadAsAFileWithTheReason) {
    ScratchDir dir;
    WriteFile("plain.wad", "PWAD");
    ASSERT_EQ(mkfifo("fifo.wad", 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory("folder.wad"));
    const struct {
        const char *name;
        bool regular, opens;
        int err;
        std::string why;
    } cases[] = {
        {"PLAIN.WAD", true, true, 0, ""}, // found whatever the case
        {"none.wad", true, false, ENOENT, "\"none.wad\": No such file or directory"},
        {"folder.wad", false, false, EISDIR, "\"folder.wad\": Is a directory"},
        {"fifo.wad", true, false, ENODEV, "\"fifo.wad\": not a regular file"},
        {"/dev/zero", true, false, ENODEV, "\"/dev/zero\": not a regular file"},
        {"/dev/zero", false, true, 0, ""}, // a script or configuration may be a device or a pipe
    };
    for (const auto &c : cases) {
        std::string why;
        errno = 0;
        FILE *f = OpenInputFile(c.name, c.regular, &why);
        EXPECT_EQ(f != nullptr, c.opens) << c.name;
        if (f) {
            fclose(f);
            continue;
        }
        EXPECT_EQ(errno, c.err) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

} // namespace
