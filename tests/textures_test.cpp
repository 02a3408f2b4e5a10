// The picture viewer on small fixture WADs and on freedoom1: pictures, flats and wall textures drawn pixel
// for pixel on the headless screen, broken picture data drawn without a crash, and the choosers compared
// with golden screens.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gfx.h"
#include "levels.h"
#include "main.h"
#include "memory.h"
#include "mouse.h"
#include "platform/platform.h"
#include "screen.h"
#include "testutil.h"
#include "textures.h"
#include "wads.h"

namespace {

// One post of a picture column: its top row and its pixels.
struct Post {
    int top;
    std::vector<uint8_t> pixels;
};
typedef std::vector<Post> Column;

// A column offset that PictureOf fills in itself.
const int32_t Keep = INT32_MIN;

// A picture lump from its columns; offsets, where given and not Keep, replace the column offsets.
std::vector<uint8_t> PictureOf(const std::vector<Column> &columns, int height, std::vector<int32_t> offsets = {}) {
    std::vector<uint8_t> v;
    WadBuilder::Put16(v, (int)columns.size());
    WadBuilder::Put16(v, height);
    WadBuilder::Put16(v, 0);
    WadBuilder::Put16(v, 0);
    size_t table = v.size();
    v.resize(v.size() + 4 * columns.size());
    for (size_t c = 0; c < columns.size(); c++) {
        bool own = c < offsets.size() && offsets[c] != Keep;
        WadBuilder::Set32(v, table + 4 * c, own ? offsets[c] : (int32_t)v.size());
        for (const Post &p : columns[c]) {
            v.push_back((uint8_t)p.top);
            v.push_back((uint8_t)p.pixels.size());
            v.push_back(0);
            v.insert(v.end(), p.pixels.begin(), p.pixels.end());
            v.push_back(0);
        }
        v.push_back(255);
    }
    return v;
}

// A column of posts at the given tops, each of len pixels coloured seed, seed + 1, ...
Column Posts(std::vector<int> tops, int len, int seed) {
    Column col;
    for (int t : tops) {
        Post p{t, {}};
        for (int i = 0; i < len; i++)
            p.pixels.push_back((uint8_t)(seed++));
        col.push_back(p);
    }
    return col;
}

// The main fixture WAD with extra lumps inserted before the entry named before.
WadBuilder WadWith(std::vector<std::pair<std::string, std::vector<uint8_t>>> extra, const char *before = "S_END") {
    WadBuilder w = fixtures::MainWad();
    size_t at = 0;
    while (at < w.lumps.size() && w.lumps[at].name != before)
        at++;
    for (auto &e : extra) {
        WadBuilder::Lump l;
        l.name = e.first;
        l.data = e.second;
        w.lumps.insert(w.lumps.begin() + (long)at++, l);
    }
    return w;
}

// A headless screen over a WAD written in a scratch directory.
struct Viewer : ::testing::Test {
    ScratchDir dir;
    Viewer() {
        UseHeadlessScreen();
        Close();
    }
    ~Viewer() override { Close(); }
    void Close() {
        ResetLevels();
        CloseWadFiles();
        CloseScreen();
    }
    // Opens wad as the main WAD and the 16-colour screen, with script as the input.
    void Open(const WadBuilder &wad, const std::string &script = "wait 100000") {
        ASSERT_TRUE(wad.Write(dir / "MAIN.WAD"));
        OpenMainWad((dir / "MAIN.WAD").c_str());
        OpenScreen(script);
    }
    void OpenScreen(const std::string &script) {
        ResetGfx();
        PlatReset();
        ::OpenScreen(script);
    }
    // Every pixel of the screen outside the rectangle is still 0.
    bool UntouchedOutside(int x0, int y0, int x1, int y1) const {
        for (int y = 0; y <= ScrMaxY; y++)
            for (int x = 0; x <= ScrMaxX; x++)
                if ((x < x0 || x > x1 || y < y0 || y > y1) && Pixel(x, y) != 0)
                    return false;
        return true;
    }
};

// Pixels expected from a picture drawn with its corner at (x0, y0), clipped to the box; -1 where the
// picture is transparent.
std::map<std::pair<int, int>, int> Expected(const std::vector<Column> &cols, int x0, int y0, int x1, int y1) {
    std::map<std::pair<int, int>, int> px;
    for (size_t c = 0; c < cols.size(); c++)
        for (const Post &p : cols[c])
            for (size_t j = 0; j < p.pixels.size(); j++) {
                int x = x0 + (int)c, y = y0 + p.top + (int)j;
                if (x <= x1 && y <= y1)
                    px[{x, y}] = p.pixels[j];
            }
    return px;
}

// ---- Pictures ------------------------------------------------------------------------------------------

TEST_F(Viewer, PictureWithSeveralPostsIsDrawnExactlyAndClippedToTheBox) {
    // Posts with gaps between them, one column empty, one post starting below the first row.
    std::vector<Column> cols = {
        Posts({0, 6, 20}, 3, 10), {}, Posts({2}, 30, 40), Posts({0, 4}, 4, 90), Posts({27}, 5, 120)};
    Open(WadWith({{"MULTA1", PictureOf(cols, 32)}}));
    const struct {
        int x1, y1; // box corner; (x0, y0) is (100, 50)
    } boxes[] = {{400, 400}, {102, 70}, {100, 50}};
    for (const auto &b : boxes) {
        PlatClearDevice();
        DisplayPic(100, 50, b.x1, b.y1, "MULTA1");
        auto want = Expected(cols, 100, 50, b.x1, b.y1);
        for (int y = 50; y <= 50 + 35; y++)
            for (int x = 100; x < 106; x++) {
                auto it = want.find({x, y});
                ASSERT_EQ(Pixel(x, y), it == want.end() ? 0 : it->second)
                    << "(" << x << "," << y << ") box to " << b.x1 << "," << b.y1;
            }
        EXPECT_TRUE(UntouchedOutside(100, 50, b.x1, b.y1));
    }
}

TEST_F(Viewer, MissingPictureGetsADarkGreyCrossAndAWaitingKeyStopsDrawing) {
    Open(fixtures::MainWad(), "wait 1\nkey a\nwait 1000");
    DisplayPic(10, 10, 60, 40, "NOSUCH");
    EXPECT_EQ(Pixel(10, 10), 8);
    EXPECT_EQ(Pixel(60, 40), 8);
    EXPECT_EQ(Pixel(10, 40), 8);
    EXPECT_EQ(Pixel(35, 10), 0);
    PlatClearDevice();
    DisplayPic(10, 10, 60, 40, "IMPXB1"); // the key is waiting: nothing at all
    EXPECT_TRUE(UntouchedOutside(0, 0, -1, -1));
    PlatReadKey();
    DisplayPic(10, 10, 60, 40, "IMPXB1");
    EXPECT_EQ(Pixel(10, 10), 96); // fixture colour base + x * 8 + y
    EXPECT_EQ(Pixel(12, 13), 96 + 16 + 3);
}

// Broken pictures: the valid columns are drawn in full, nothing lands outside the box, and the program
// goes on.
TEST_F(Viewer, MalformedPicturesAreDrawnAsFarAsTheyAreValid) {
    std::vector<Column> good = {Posts({0}, 4, 10), Posts({0}, 4, 20), Posts({0}, 4, 30)};
    std::vector<uint8_t> base = PictureOf(good, 4);

    // A column of 200 empty posts never reaches its end marker within 512 bytes.
    Column endless;
    for (int i = 0; i < 200; i++)
        endless.push_back({0, {}});
    std::vector<uint8_t> noend = PictureOf({good[0], endless, good[2]}, 4);

    std::vector<uint8_t> truncated = base;
    truncated.resize(truncated.size() - 5); // the last post keeps only its first pixel

    std::vector<uint8_t> widetable = base;
    widetable[0] = 0xFF; // 65535 columns claimed, three offsets present
    widetable[1] = 0xFF;

    const struct {
        const char *what;
        std::vector<uint8_t> lump;
        std::vector<int> drawncols; // columns whose four pixels appear in full
        int partialcol;             // a column drawn only in its first row, or -1
    } cases[] = {
        {"offset past the entry", PictureOf(good, 4, {Keep, 1 << 20, Keep}), {0, 2}, -1},
        {"negative offset", PictureOf(good, 4, {Keep, -7, Keep}), {0, 2}, -1},
        {"offset into the header", PictureOf(good, 4, {Keep, 2, Keep}), {0, 2}, -1},
        {"offset at the last byte", PictureOf(good, 4, {Keep, Keep, (int32_t)base.size() - 1}), {0, 1}, -1},
        {"first offset past the entry", PictureOf(good, 4, {1 << 30, Keep, Keep}), {1, 2}, -1},
        {"column without an end in 512 bytes", noend, {0, 2}, -1},
        {"post running past the entry", truncated, {0, 1}, 2},
        {"more columns than offsets", widetable, {0, 1, 2}, -1},
        {"header only", std::vector<uint8_t>(base.begin(), base.begin() + 8), {}, -1},
        {"shorter than a header", std::vector<uint8_t>(base.begin(), base.begin() + 3), {}, -1},
        {"empty entry", {}, {}, -1},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> lumps;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        lumps.push_back({"BAD" + std::to_string(i), cases[i].lump});
    Open(WadWith(lumps));
    const int bx0 = 200, by0 = 100, bx1 = 260, by1 = 140;
    for (size_t i = 0; i < lumps.size(); i++) {
        const auto &c = cases[i];
        PlatClearDevice();
        ASSERT_NO_THROW(DisplayPic(bx0, by0, bx1, by1, lumps[i].first.c_str())) << c.what;
        for (int col : c.drawncols)
            for (int y = 0; y < 4; y++)
                EXPECT_EQ(Pixel(bx0 + col, by0 + y), 10 * (col + 1) + y) << c.what << " column " << col;
        if (c.partialcol >= 0) {
            EXPECT_EQ(Pixel(bx0 + c.partialcol, by0), 10 * (c.partialcol + 1)) << c.what;
            for (int y = 1; y < 4; y++)
                EXPECT_EQ(Pixel(bx0 + c.partialcol, by0 + y), 0) << c.what;
        }
        if (c.drawncols.empty()) {
            EXPECT_TRUE(UntouchedOutside(0, 0, -1, -1)) << c.what;
        }
        EXPECT_TRUE(UntouchedOutside(bx0, by0, bx1, by1)) << c.what;
    }
}

TEST_F(Viewer, PictureColumnsOutsideTheReadWindowAreReadOnTheirOwn) {
    // The second column's data lies 70000 bytes after the first: beyond the block read at once.
    std::vector<Column> cols = {Posts({0}, 8, 1), Posts({3}, 8, 50)};
    std::vector<uint8_t> lump = PictureOf(cols, 16);
    size_t second = lump.size();
    lump.resize(second + 70000, 0);
    Column far = cols[1];
    for (const Post &p : far) {
        lump.push_back((uint8_t)p.top);
        lump.push_back((uint8_t)p.pixels.size());
        lump.push_back(0);
        lump.insert(lump.end(), p.pixels.begin(), p.pixels.end());
        lump.push_back(0);
    }
    lump.push_back(255);
    WadBuilder::Set32(lump, 12, (int32_t)(second + 70000));
    Open(WadWith({{"FARPIC", lump}}));
    DisplayPic(0, 0, 100, 100, "FARPIC");
    auto want = Expected(cols, 0, 0, 100, 100);
    for (const auto &p : want)
        EXPECT_EQ(Pixel(p.first.first, p.first.second), p.second);
    EXPECT_TRUE(UntouchedOutside(0, 0, 1, 10));
}

// ---- Flats ---------------------------------------------------------------------------------------------

TEST_F(Viewer, FlatsAreDrawnWholeOrAsFarAsTheEntryGoes) {
    std::vector<uint8_t> shortflat = fixtures::Flat(3);
    shortflat.resize(64 * 2 + 10);
    Open(WadWith({{"SHORTFL", shortflat}}, "F1_END"));
    DisplayFloorTexture(300, 200, 363, 263, "FLOOR04");
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 5)
            ASSERT_EQ(Pixel(300 + x, 200 + y), (64 + x + y) & 255) << x << "," << y;
    EXPECT_TRUE(UntouchedOutside(300, 200, 363, 263));

    PlatClearDevice();
    DisplayFloorTexture(300, 200, 363, 263, "SHORTFL");
    EXPECT_EQ(Pixel(363, 201), (3 + 63 + 1) & 255);
    EXPECT_EQ(Pixel(309, 202), 3 + 9 + 2);
    EXPECT_TRUE(UntouchedOutside(300, 200, 363, 201) || Pixel(310, 202) == 0);
    EXPECT_EQ(Pixel(310, 202), 0);
    EXPECT_TRUE(UntouchedOutside(300, 200, 363, 202));

    PlatClearDevice();
    DisplayFloorTexture(300, 200, 363, 263, "NOFLAT");
    EXPECT_EQ(Pixel(300, 200), 8);
    EXPECT_EQ(Pixel(363, 200), 8);
    EXPECT_EQ(Pixel(331, 231), 8);
}

// ---- Wall textures -------------------------------------------------------------------------------------

// A texture 40 x 30 of two patches: the first starts above and left of it, the second hangs over its
// right and bottom edges; TEXTURE2 holds a texture of the same name that must not be used.
WadBuilder TextureWad() {
    WadBuilder w = fixtures::MainWad();
    for (auto &l : w.lumps) {
        if (l.name == "TEXTURE1")
            l.data = fixtures::TextureLump({{"GRSTNPB", 64, 128, {{0, 0, 0}, {1, 32, 0}}},
                                            {"ClipTex", 40, 30, {{3, -8, -4}, {4, 30, 20}, {9, 0, 0}}}});
        if (l.name == "TEXTURE2")
            l.data = fixtures::TextureLump({{"WOODWL", 128, 64, {{2, 0, 0}, {2, 64, 0}}}, {"CLIPTEX", 8, 8, {}}});
        if (l.name == "PNAMES")
            l.data = fixtures::Pnames({"WALL00", "WALL01", "WALL02", "bigpat", "SMALLPAT"});
    }
    w.Add("BIGPAT", PictureOf({Posts({0}, 64, 0), Posts({0}, 64, 0)}, 64)); // replaced below
    std::vector<Column> big, small;
    for (int x = 0; x < 32; x++)
        big.push_back(Posts({0}, 64, x));
    for (int x = 0; x < 16; x++)
        small.push_back(Posts({0}, 16, 100 + x));
    w.lumps.back().data = PictureOf(big, 64);
    w.Add("SMALLPAT", PictureOf(small, 16));
    return w;
}

TEST_F(Viewer, WallTextureIsAssembledFromItsPatchesAndClippedToItsSize) {
    Open(TextureWad());
    const int x0 = 300, y0 = 100;
    DisplayWallTexture(x0, y0, x0 + 255, y0 + 127, "cliptex");
    // The model: the big patch's pixel (px, py) is px + py; the small one's is 100 + px + py.
    for (int ty = 0; ty < 30; ty++)
        for (int tx = 0; tx < 40; tx++) {
            int want = (tx + 8) < 32 ? (tx + 8) + (ty + 4) : 0;
            if (tx >= 30 && ty >= 20)
                want = 100 + (tx - 30) + (ty - 20);
            ASSERT_EQ(Pixel(x0 + tx, y0 + ty), want) << tx << "," << ty;
        }
    for (int y = y0; y < y0 + 128; y++)
        for (int x = x0; x < x0 + 256; x++)
            if (x >= x0 + 40 || y >= y0 + 30) {
                ASSERT_EQ(Pixel(x, y), 0) << "drawn outside the texture at " << x << "," << y;
            }
    // The size label area is light grey with black text.
    int grey = 0, black = 0;
    for (int y = y0 + 40; y <= y0 + 50; y++)
        for (int x = x0 - 171; x <= x0 - 110; x++) {
            grey += Pixel(x, y) == 7;
            black += Pixel(x, y) == 0;
        }
    EXPECT_GT(grey, 0);
    EXPECT_GT(black, 20);
    EXPECT_TRUE(UntouchedOutside(x0 - 171, y0, x0 + 255, y0 + 127));

    // An unknown name clears the label area and draws nothing else.
    PlatClearDevice();
    DisplayWallTexture(x0, y0, x0 + 255, y0 + 127, "NOTEX");
    EXPECT_EQ(Pixel(x0 - 171, y0 + 40), 7);
    EXPECT_EQ(Pixel(x0 - 110, y0 + 50), 7);
    EXPECT_TRUE(UntouchedOutside(x0 - 171, y0 + 40, x0 - 110, y0 + 50));
}

TEST_F(Viewer, WallTextureSizes) {
    Open(TextureWad());
    const struct {
        const char *name;
        int w, h;
    } cases[] = {
        {"GRSTNPB", 64, 128}, {"grstnpb", 64, 128}, {"CLIPTEX", 40, 30}, // TEXTURE1 before TEXTURE2
        {"WOODWL", 128, 64},  {"WOODWL1", -1, -1},  {"GRSTNP", -1, -1},  {"", -1, -1}, {"-", -1, -1},
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        GetWallTextureSize(&w, &h, c.name);
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

TEST_F(Viewer, BrokenTextureTablesAreReadAsFarAsTheyAreValid) {
    std::vector<uint8_t> t1 = fixtures::TextureLump({{"GOOD", 16, 16, {{0, 0, 0}}}, {"CUT", 16, 16, {{0, 0, 0}}}});
    WadBuilder::Set32(t1, 0, 1000); // count far beyond the table
    t1.resize(t1.size() - 4);       // the last record loses part of its only placement
    WadBuilder w = fixtures::MainWad();
    for (auto &l : w.lumps) {
        if (l.name == "TEXTURE1")
            l.data = t1;
        if (l.name == "TEXTURE2")
            l.data = {1, 0};
        if (l.name == "PNAMES")
            l.data = fixtures::Pnames({"WALL01"});
    }
    Open(w);
    int tw = 0, th = 0;
    GetWallTextureSize(&tw, &th, "CUT");
    EXPECT_EQ(tw, 16);
    GetWallTextureSize(&tw, &th, "WOODWL");
    EXPECT_EQ(tw, -1);
    ASSERT_NO_THROW(DisplayWallTexture(300, 100, 555, 227, "CUT"));
    EXPECT_TRUE(UntouchedOutside(300 - 171, 100, 555, 227));
    EXPECT_EQ(Pixel(300, 100), 0); // no whole placement: no patch drawn
    DisplayWallTexture(300, 100, 555, 227, "GOOD");
    EXPECT_EQ(Pixel(300, 100), 48); // WALL01's first pixel
}

// ---- Choosers and golden screens -------------------------------------------------------------------------

uint64_t PixelsHash(const std::vector<uint8_t> &px) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : px)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// The RGB pixels of a PNG, row by row; when rect is given only those of the rectangle x0, y0, x1, y1
// (edges included).
std::vector<uint8_t> PngPixels(const std::string &path, const int *rect = nullptr) {
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> px;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return px;
    img.format = PNG_FORMAT_RGB;
    px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr))
        px.clear();
    if (rect == nullptr || px.empty())
        return px;
    std::vector<uint8_t> part;
    for (int y = rect[1]; y <= rect[3] && y < (int)img.height; y++)
        for (int x = rect[0]; x <= rect[2] && x < (int)img.width; x++)
            part.insert(part.end(), px.begin() + 3 * ((size_t)y * img.width + x),
                        px.begin() + 3 * ((size_t)y * img.width + x) + 3);
    return part;
}

std::string GoldenFile() { return std::string(VOR_SOURCE_DIR) + "/tests/golden/textures_screens.txt"; }

// Compares the snapshot file (taken by the input script), or the rectangle of it, with the golden hash of
// that name. With VOR_UPDATE_GOLDEN=1 the hash is stored and the snapshot kept beside it for review.
void ExpectGoldenSnapshot(const std::string &name, const std::string &snapfile, const int *rect = nullptr) {
    std::vector<uint8_t> px = PngPixels(snapfile, rect);
    ASSERT_FALSE(px.empty()) << "no snapshot " << snapfile;
    char hash[24];
    snprintf(hash, sizeof hash, "%016llx", (unsigned long long)PixelsHash(px));
    std::map<std::string, std::string> golden;
    {
        std::ifstream in(GoldenFile());
        std::string n, h;
        while (in >> n >> h)
            golden[n] = h;
    }
    if (getenv("VOR_UPDATE_GOLDEN") != nullptr) {
        golden[name] = hash;
        std::ofstream out(GoldenFile());
        for (const auto &g : golden)
            out << g.first << " " << g.second << "\n";
        std::filesystem::copy_file(snapfile, std::string(VOR_SOURCE_DIR) + "/tests/golden/textures_" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
        return;
    }
    ASSERT_TRUE(golden.count(name)) << "no golden screen " << name << " (run with VOR_UPDATE_GOLDEN=1)";
    EXPECT_EQ(golden[name], hash) << "screen " << name << " changed";
}

// The picture hooks poll the keyboard before they draw; each wait line lets one poll find no key.
const char *Settle = "wait 40\n";

TEST_F(Viewer, FloorChooserShowsTheFlatAndReturnsTheChoice) {
    Open(fixtures::MainWad(), std::string(Settle) + "key Down\n" + Settle + "snap floor.png\nkey Enter");
    ReadFTextureNames();
    char name[9] = "FLOOR03";
    ChooseFloorTexture(40, 40, "Choose a floor texture", NumFTexture, FTexture, name);
    EXPECT_STREQ(name, "FLOOR04");
    EXPECT_EQ(GfxMode, 2); // back in the editor's mode
    ExpectGoldenSnapshot("floor", "floor.png");

    OpenScreen(std::string(Settle) + "key Esc");
    strcpy(name, "FLOOR03");
    ChooseFloorTexture(40, 40, "Choose a floor texture", NumFTexture, FTexture, name);
    EXPECT_STREQ(name, "");
}

TEST_F(Viewer, WallChooserShowsTheTextureWithItsSize) {
    Open(TextureWad(), std::string(Settle) + "snap wall.png\nkey Enter");
    ReadWTextureNames();
    char name[9] = "CLIPTEX";
    ChooseWallTexture(40, 40, "Choose a wall texture", NumWTexture, WTexture, name);
    EXPECT_STREQ(name, "CLIPTEX");
    ExpectGoldenSnapshot("wall_two_patches", "wall.png");
}

TEST_F(Viewer, SpriteChooserStartsAtTheFirstSpriteInByteOrder) {
    std::vector<Column> cols = {Posts({0, 6, 20}, 3, 10), {}, Posts({2}, 30, 40), Posts({0, 4}, 4, 90)};
    // "0ABCA0" sorts before capitals, "IMPXa1" after them.
    Open(WadWith({{"IMPXa1", PictureOf(cols, 32)}, {"0ABCA0", PictureOf(cols, 32)}}),
         std::string(Settle) + "snap first.png\nkey End\n" + Settle + "snap last.png\nkey Esc");
    ChooseSprite(-1, -1, "Sprite viewer", nullptr);
    ExpectGoldenSnapshot("sprite_first", "first.png");
    ExpectGoldenSnapshot("sprite_last", "last.png");

    const char *names[] = {"IMPXa1", "IMPXB1", "0ABCA0", "IMPXA1", "IMPX"};
    std::vector<const char *> sorted(names, names + 5);
    qsort(sorted.data(), sorted.size(), sizeof(char *), SortSprites);
    const char *want[] = {"0ABCA0", "IMPX", "IMPXA1", "IMPXB1", "IMPXa1"};
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(sorted[i], want[i]);
}

TEST_F(Viewer, SpriteChooserWithoutSpritesSaysSo) {
    WadBuilder w = fixtures::MainWad();
    for (auto &l : w.lumps)
        if (l.name == "S_START")
            l.name = "X_START";
    Open(w, "snap none.png\nkey Esc");
    ChooseSprite(-1, -1, "Sprite viewer", nullptr);
    EXPECT_EQ(PlatScriptLinesLeft(), 0); // the notice waited for the key
    ExpectGoldenSnapshot("sprite_none", "none.png");
}

TEST_F(Viewer, ViewCommandAtThePromptBrowsesTheSprites) {
    ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
    WriteFile("events.txt", std::string(Settle) + "snap view.png\nkey Down\n" + Settle + "key Esc\n");
    RunResult r = RunVor("-w MAIN.WAD", "view impxb1\nquit\n", "VOR_VIDEO=headless VOR_EVENTS=events.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> px = PngPixels("view.png");
    ASSERT_FALSE(px.empty()) << r.out;
    ExpectGoldenSnapshot("view_command", "view.png");
}

TEST_F(Viewer, AltVInTheEditorBrowsesTheSprites) {
    ASSERT_TRUE(fixtures::MainWad().Write("MAIN.WAD"));
    WriteFile("events.txt", std::string("wait 3\nkey Alt+v\n") + Settle + "snap altv.png\nkey Esc\nwait 3\nkey Esc\n");
    // A fixed heap budget keeps the free memory that the editor shows the same from run to run.
    RunResult r =
        RunVor("-w MAIN.WAD", "edit 1 1\nquit\n", "VOR_VIDEO=headless VOR_EVENTS=events.txt VOR_HEAP_LIMIT=64000000");
    ASSERT_EQ(r.status, 0) << r.out;
    // Only the chooser: the editor's own screen around it is not this test's business.
    const int chooser[4] = {79, 165, 559, 313};
    ExpectGoldenSnapshot("editor_alt_v", "altv.png", chooser);
}

// ---- freedoom1 ---------------------------------------------------------------------------------------------

struct Freedoom : Viewer {
    void SetUp() override {
        if (!HaveFreedoom())
            GTEST_SKIP() << "freedoom1.wad is not installed";
    }
    void OpenFreedoom(const std::string &script) {
        OpenMainWad(FreedoomWad());
        OpenScreen(script);
    }
};

TEST_F(Freedoom, ChoosersShowTheGameData) {
    OpenFreedoom(std::string(Settle) + "snap wall.png\nkey Enter\n" + Settle + "snap sprite.png\nkey Esc\n" + Settle +
                 "snap flat.png\nkey Enter");
    ReadWTextureNames();
    ReadFTextureNames();
    char name[9] = "BIGDOOR2";
    ChooseWallTexture(0, 0, "Choose a wall texture", NumWTexture, WTexture, name);
    EXPECT_STREQ(name, "BIGDOOR2");
    ChooseSprite(-1, -1, "Sprite viewer", "trooa1");
    strcpy(name, "FLOOR0_1");
    ChooseFloorTexture(0, 0, "Choose a floor texture", NumFTexture, FTexture, name);
    EXPECT_STREQ(name, "FLOOR0_1");
    ExpectGoldenSnapshot("freedoom_wall", "wall.png");
    ExpectGoldenSnapshot("freedoom_sprite", "sprite.png");
    ExpectGoldenSnapshot("freedoom_flat", "flat.png");
}

// Every sprite, every patch and every wall texture of freedoom1 is drawn without an error.
TEST_F(Freedoom, EveryPictureAndTextureDraws) {
    OpenFreedoom("wait 1000000");
    ReadWTextureNames();
    int drawn = 0;
    MDirPtr start = FindMasterDir(MasterDir, "S_START");
    ASSERT_NE(start, nullptr);
    for (MDirPtr m = start->next; m != nullptr && strncmp(m->dir.name, "S_END", 8) != 0; m = m->next) {
        char n[9] = {0};
        memcpy(n, m->dir.name, 8);
        PlatClearDevice();
        ASSERT_NO_THROW(DisplayPic(0, 0, 255, 127, n)) << n;
        drawn++;
    }
    EXPECT_GT(drawn, 100);
    for (int i = 1; i < NumWTexture; i++) {
        int w = 0, h = 0;
        GetWallTextureSize(&w, &h, WTexture[i]);
        EXPECT_GT(w, 0) << WTexture[i];
        PlatClearDevice();
        ASSERT_NO_THROW(DisplayWallTexture(200, 100, 455, 227, WTexture[i])) << WTexture[i];
        EXPECT_TRUE(UntouchedOutside(200 - 171, 100, 455, 227)) << WTexture[i];
    }
}

} // namespace
