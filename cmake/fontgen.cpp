// Build-time generator of the embedded 8x8 screen font: reads PSF console fonts (gzip-compressed, with a
// Unicode table), takes for each code page 437 character the glyph of its Unicode point from the first font
// that has it, and writes a C++ header with 256 glyphs of 8 rows (bit 7 the leftmost pixel).
// Usage: vor_fontgen OUTPUT.h FONT.psf.gz [FONT.psf.gz ...]
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The Unicode point of every code page 437 character. Codes 1..31 and 127 are the PC's graphic symbols,
// not control characters; code 0 is blank.
static const uint16_t cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The console fonts lack a few PC symbols: these take a look-alike point instead.
static const struct {
    // Tried only when no font has the character's own point. A code may appear more than once, and
    // its rows are tried in order: 16 asks all the fonts for 0x25B6 first, then for 0x25B8.
    uint16_t code, unicode;
} lookAlike[] = {{16, 0x25B6}, {16, 0x25B8}, {17, 0x25C0}, {17, 0x25C2}};
// ... and these are drawn here (peseta sign, infinity, intersection, identical-to).
static const struct {
    // The code indexes the output table and rows are its 8 bytes, bit 7 leftmost, so 0xFC lights
    // the six left pixels. These are the last resort: a glyph found in a font wins over the
    // drawing.
    uint16_t code;
    uint8_t rows[8];
} drawnHere[] = {
    {158, {0xF8, 0xCC, 0xCC, 0xFA, 0xC6, 0xCF, 0xC6, 0xC7}},
    {236, {0x00, 0x00, 0x6C, 0x92, 0x92, 0x6C, 0x00, 0x00}},
    {239, {0x00, 0x78, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x00}},
    {240, {0x00, 0xFC, 0x00, 0xFC, 0x00, 0xFC, 0x00, 0x00}},
};

// One loaded font. Row r of glyph g is glyphs[g * 8 + r], which holds because LoadPsf refuses any
// height but 8.
struct Font {
    std::string name;
    std::vector<uint8_t> glyphs; // height bytes per glyph, 8 pixels wide
    // From Unicode point to glyph number. It is filled with emplace, so when two glyphs claim the
    // same point the earlier one keeps it.
    std::map<uint32_t, int> byUnicode;
};

// Returns false so that a bool function can report and fail in one statement; main ignores the
// result and picks its own exit code.
static bool Fail(const std::string &msg) {
    fprintf(stderr, "vor_fontgen: %s\n", msg.c_str());
    return false;
}

// Appends the whole decompressed file to data. zlib passes a file that is not gzip-compressed
// through unchanged, so a plain .psf can be read as well.
static bool ReadGz(const char *path, std::vector<uint8_t> &data) {
    gzFile f = gzopen(path, "rb");
    if (f == nullptr)
        return Fail(std::string("cannot open the font ") + path + " (install console-setup-linux)");
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        data.insert(data.end(), buf, buf + n);
    // gzread gives 0 at the end of the data and a negative number on an error, so the value that
    // ended the loop tells the two apart.
    bool ok = n == 0;
    gzclose(f);
    return ok ? true : Fail(std::string("cannot decompress the font ") + path);
}

// Reads four little-endian bytes; the caller must make sure that o + 4 bytes exist. The top byte
// is cast before the shift because, as an int, 0x80 or more would be moved into the sign bit. The
// bytes 72 B5 4A 86 give 0x864AB572.
static uint32_t Le32(const std::vector<uint8_t> &d, size_t o) {
    return d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) | ((uint32_t)d[o + 3] << 24);
}

// Decodes one UTF-8 character at d[*pos] (bounded by end); returns false on a malformed sequence.
static bool Utf8(const std::vector<uint8_t> &d, size_t *pos, size_t end, uint32_t *cp) {
    uint8_t c = d[*pos];
    // The lead byte tells how many continuation bytes follow: 0x41 has none, 0xC3 one, 0xE2 two,
    // 0xF0 three. A byte that cannot lead a character, such as 0x80, gives -1.
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // The last byte of the character is at *pos + more and must lie before end; otherwise the
    // reads below would run past the data.
    if (more < 0 || *pos + more >= end)
        return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // followers. For E2 98 BA, v starts as 2, becomes 0x98 with the next six bits, and ends as
    // 0x263A.
    uint32_t v = more == 0 ? c : c & (0x3F >> more);
    for (int i = 1; i <= more; i++)
        v = (v << 6) | (d[*pos + i] & 0x3F);
    *pos += more + 1;
    *cp = v;
    return true;
}

// Reads either PSF version into the same form: the header gives count, height and start, the
// bitmaps are copied, and the Unicode table behind them is turned into byUnicode. On false a
// message has been printed and font may be partly filled.
static bool LoadPsf(const char *path, Font &font) {
    std::vector<uint8_t> d;
    if (!ReadGz(path, d))
        return false;
    font.name = path;
    size_t count, height, start, table;
    bool psf2 = false;
    // Version 1 has a 4-byte header: the two magic bytes, a mode byte and the height. Mode bit 0
    // means 512 glyphs instead of 256, and bit 1 says that a Unicode table follows. The width is 8
    // pixels by definition, so it needs no test here.
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 1) ? 512 : 256;
        height = d[3];
        start = 4;
        if (!(d[2] & 0x02))
            return Fail(std::string(path) + " has no Unicode table");
    } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572) {
        psf2 = true;
        // Version 2 states its own header length, so the glyphs are found through that field and
        // not at a fixed offset of 32.
        start = Le32(d, 8);
        count = Le32(d, 16);
        height = Le32(d, 24);
        if (!(Le32(d, 12) & 1))
            return Fail(std::string(path) + " has no Unicode table");
        // The field at 20 is the size of one glyph in bytes. It equals the height only when a row
        // takes a single byte, which is what the 8-pixel layout of glyphs needs.
        if (Le32(d, 20) != height || Le32(d, 28) != 8)
            return Fail(std::string(path) + " is not an 8-pixel-wide font");
    } else {
        return Fail(std::string(path) + " is not a PSF font");
    }
    if (height != 8)
        return Fail(std::string(path) + " is not an 8x8 font");
    // The Unicode table begins right after the bitmaps: a version 1 font of 256 glyphs has it at 4
    // + 256 * 8 = 2052.
    table = start + count * height;
    if (table > d.size())
        return Fail(std::string(path) + " is truncated");
    font.glyphs.assign(d.begin() + start, d.begin() + table);
    size_t p = table;
    // The table has one entry per glyph, in glyph order, so g advances each time an end mark is
    // met. If the data stops early the remaining glyphs simply get no point; g stays below count,
    // so a stored number has its bitmap in glyphs.
    for (size_t g = 0; g < count && p < d.size(); g++) {
        bool inSequence = false; // after a sequence marker come combining sequences, not single points
        if (!psf2) {
            // Version 1 entries are little-endian 16-bit values ended by 0xFFFF; the condition
            // asks for a complete pair of bytes.
            while (p + 1 < d.size()) {
                uint32_t v = d[p] | (d[p + 1] << 8);
                p += 2;
                if (v == 0xFFFF)
                    break;
                // What follows the marker, up to the end of this glyph's entry, is skipped.
                // Storing those values would make a base letter point to the glyph of a combined
                // character.
                if (v == 0xFFFE)
                    inSequence = true;
                else if (!inSequence)
                    font.byUnicode.emplace(v, (int)g);
            }
        } else {
            while (p < d.size()) {
                uint8_t c = d[p];
                // Version 2 entries are UTF-8, in which the bytes 0xFE and 0xFF do not occur. They
                // serve as sequence marker and end mark and must be tested before decoding, since
                // Utf8 would refuse them.
                if (c == 0xFF) {
                    p++;
                    break;
                }
                if (c == 0xFE) {
                    inSequence = true;
                    p++;
                    continue;
                }
                uint32_t v;
                // Characters inside a sequence are decoded too, although they are not stored,
                // because Utf8 is what moves p past them.
                if (!Utf8(d, &p, d.size(), &v))
                    return Fail(std::string(path) + " has a malformed Unicode table");
                if (!inSequence)
                    font.byUnicode.emplace(v, (int)g);
            }
        }
    }
    return true;
}

// Exit code 2 means wrong usage, 1 a failure, 0 success. The output is opened only after all fonts
// are loaded and all characters found, so a failure before that leaves an existing header
// untouched.
int main(int argc, char **argv) {
    if (argc < 3) {
        Fail("usage: vor_fontgen OUTPUT.h FONT.psf.gz...");
        return 2;
    }
    // The order of the command line is kept, and it is the order of preference in take.
    std::vector<Font> fonts(argc - 2);
    for (int i = 2; i < argc; i++)
        if (!LoadPsf(argv[i], fonts[i - 2]))
            return 1;
    // Zeroed because the loop below starts at 1: code 0 gets its blank glyph from here.
    uint8_t out[256][8] = {};
    std::string missing;
    // The first font that has the point gives the glyph; false when none has it.
    auto take = [&](int c, uint32_t unicode, bool mirror) {
        for (const Font &f : fonts) {
            auto it = f.byUnicode.find(unicode);
            if (it == f.byUnicode.end())
                continue;
            for (int r = 0; r < 8; r++) {
                uint8_t row = f.glyphs[it->second * 8 + r];
                if (mirror) {
                    uint8_t m = 0;
                    // Bit b moves to bit 7 - b, so the row 0xFE becomes 0x7F.
                    for (int b = 0; b < 8; b++)
                        if (row & (1 << b))
                            m |= 0x80 >> b;
                    row = m;
                }
                out[c][r] = row;
            }
            return true;
        }
        return false;
    };
    // The sources are tried from best to worst: the exact point, a look-alike, the mirrored not
    // sign for 169, the drawing above. Once found is set the later ones are passed over.
    for (int c = 1; c < 256; c++) {
        bool found = take(c, cp437[c], false);
        for (const auto &l : lookAlike)
            if (!found && l.code == c)
                found = take(c, l.unicode, false);
        if (!found && c == 169) // the reversed not sign is the not sign mirrored
            found = take(c, 0x00AC, true);
        for (const auto &g : drawnHere)
            if (!found && g.code == c) {
                for (int r = 0; r < 8; r++)
                    out[c][r] = g.rows[r];
                found = true;
            }
        // Missing characters are gathered instead of ending the loop, so one run names them all.
        if (!found) {
            char buf[32];
            snprintf(buf, sizeof buf, " %d (U+%04X)", c, cp437[c]);
            missing += buf;
        }
    }
    if (!missing.empty()) {
        Fail("no glyph in the given fonts for the code page 437 characters" + missing);
        return 1;
    }
    FILE *fp = fopen(argv[1], "w");
    if (fp == nullptr) {
        Fail(std::string("cannot write ") + argv[1]);
        return 1;
    }
    fprintf(fp, "// Generated at build time by vor_fontgen from the console fonts:\n");
    for (const Font &f : fonts)
        fprintf(fp, "//   %s\n", f.name.c_str());
    fprintf(fp,
            "// The 8x8 code page 437 font: 8 rows per character, bit 7 the leftmost pixel.\n#pragma once\n"
            "#include <cstdint>\nstatic const uint8_t Cp437Font8x8[256][8] = {\n");
    for (int c = 0; c < 256; c++) {
        fprintf(fp, "    {");
        for (int r = 0; r < 8; r++)
            fprintf(fp, "0x%02X%s", out[c][r], r < 7 ? ", " : "");
        fprintf(fp, "}, // %d\n", c);
    }
    fprintf(fp, "};\n");
    // fclose writes out what is still buffered, so its failure must also fail the build step.
    return fclose(fp) == 0 ? 0 : 1;
}
