// WAD archive access: layering of patches, listings and their pauses, the layouts of built, grouped, saved,
// inserted and extracted files, and the fatal messages for broken WAD files.
#include "wads.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "fixtures.h"
#include "main.h"
#include "memory.h"
#include "testutil.h"

namespace {

std::deque<int> Keys; // scripted answers to the listing pauses; -1 (no terminal) once they run out
int KeysAsked = 0;
int ScriptedKey() {
    KeysAsked++;
    if (Keys.empty())
        return -1;
    int k = Keys.front();
    Keys.pop_front();
    return k;
}

struct WadsTest : ::testing::Test {
    ScratchDir dir;
    WadsTest() {
        ProgErrorThrows = true;
        CloseWadFiles();
        ListingGetKey = ScriptedKey;
        Keys.clear();
        KeysAsked = 0;
    }
    ~WadsTest() override {
        CloseWadFiles();
        SetHeapLimit(0);
    }
};

// Standard output while fn runs.
std::string Out(const std::function<void()> &fn) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    try {
        fn();
    } catch (...) {
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        throw;
    }
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The fatal message of fn, or "(no error)".
std::string Fatal(const std::function<void()> &fn) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    std::string msg = "(no error)";
    try {
        fn();
    } catch (const ProgErrorExit &e) {
        msg = e.message;
    }
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    return msg;
}

// Everything fn writes into a temporary stream.
std::string ToStream(const std::function<void(FILE *)> &fn) {
    FILE *f = tmpfile();
    fn(f);
    fflush(f);
    std::string s;
    rewind(f);
    int c;
    while ((c = getc(f)) != EOF)
        s.push_back((char)c);
    fclose(f);
    return s;
}

int32_t Le32(const std::string &b, size_t at) {
    return (int32_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 |
                     (uint32_t)(uint8_t)b[at + 3] << 24);
}

std::vector<MDirPtr> Nodes() {
    std::vector<MDirPtr> v;
    for (MDirPtr m = MasterDir; m; m = m->next)
        v.push_back(m);
    return v;
}

std::string NameOf(MDirPtr m) { return std::string(m->dir.name, strnlen(m->dir.name, 8)); }

std::string Bytes(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// The entry of the given name in a WAD file image, parsed independently of the module.
struct Parsed {
    std::string type;
    struct Entry {
        std::string name;
        int32_t start, size;
    };
    std::vector<Entry> dir;
};
Parsed Parse(const std::string &b) {
    Parsed p;
    p.type = b.substr(0, 4);
    int32_t n = Le32(b, 4), at = Le32(b, 8);
    for (int32_t i = 0; i < n; i++) {
        size_t e = (size_t)at + 16 * (size_t)i;
        p.dir.push_back({std::string(b.data() + e + 8, strnlen(b.data() + e + 8, 8)), Le32(b, e), Le32(b, e + 4)});
    }
    return p;
}

} // namespace

// ---- Layering ---------------------------------------------------------------------------------------------

TEST_F(WadsTest, LevelPatchReplacesTheLevelInPlace) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    std::string out = Out([] {
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("E1M1.WAD");
    });
    EXPECT_EQ(out, "\nLoading main WAD file: MAIN.WAD...\nLoading patch WAD file: E1M1.WAD...\n"
                   "   [Updating level E1M1]\n");
    WadBuilder main = fixtures::MainWad();
    std::vector<MDirPtr> nodes = Nodes();
    ASSERT_EQ(nodes.size(), main.lumps.size());
    WadPtr patch = WadFileList->next;
    ASSERT_NE(patch, nullptr);
    Parsed p = Parse(ReadFile("E1M1.WAD"));
    for (size_t i = 0; i < nodes.size(); i++) {
        EXPECT_EQ(NameOf(nodes[i]), main.lumps[i].name) << i;
        // E1M1 is the second entry; it and its ten lumps come from the patch, with the patch's offsets.
        bool fromPatch = i >= 1 && i <= 11;
        EXPECT_EQ(nodes[i]->wadfile, fromPatch ? patch : WadFileList) << i;
        if (fromPatch) {
            EXPECT_EQ(nodes[i]->dir.start, p.dir[i - 1].start) << i;
        }
    }
}

TEST_F(WadsTest, LevelMissingFromMainIsAppendedWhole) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    std::string out = Out([] {
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("E4M1.WAD");
    });
    EXPECT_EQ(out, "\nLoading main WAD file: MAIN.WAD...\nLoading patch WAD file: E4M1.WAD...\n"
                   "   [Adding new entry E4M1]\n   [Updating entry PLAYPAL]\n   [Adding new entry MYPIC]\n");
    std::vector<MDirPtr> nodes = Nodes();
    WadBuilder main = fixtures::MainWad();
    ASSERT_EQ(nodes.size(), main.lumps.size() + 12);
    WadPtr patch = WadFileList->next;
    // No lump of E1M1 (or of any level of the main WAD) was taken over by E4M1's lumps.
    for (size_t i = 1; i < main.lumps.size(); i++)
        EXPECT_EQ(nodes[i]->wadfile, WadFileList) << NameOf(nodes[i]);
    EXPECT_EQ(nodes[0]->wadfile, patch); // PLAYPAL
    WadBuilder np = fixtures::NewLevelPatch();
    for (size_t k = 0; k < 11; k++) {
        MDirPtr m = nodes[main.lumps.size() + k];
        EXPECT_EQ(NameOf(m), np.lumps[k].name);
        EXPECT_EQ(m->wadfile, patch);
    }
    EXPECT_EQ(NameOf(nodes.back()), "MYPIC");
    // The appended level is found as a level: its THINGS are the first after its marker.
    MDirPtr marker = FindMasterDir(MasterDir, "E4M1");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(FindMasterDir(marker, "THINGS"), marker->next);
}

TEST_F(WadsTest, NewLevelsCutShortEndAtTheNextMarkerOrOtherEntry) {
    // A new level of two lumps, a whole new level and PLAYPAL: neither the second level nor PLAYPAL are
    // taken as lumps of the first, so nothing of E1M1 is replaced and PLAYPAL replaces the main one.
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    ASSERT_TRUE(WadBuilder("PWAD")
                    .Add("E4M1")
                    .Add("THINGS", {1})
                    .Add("LINEDEFS", {2})
                    .Add("E4M2")
                    .Add("THINGS", {3})
                    .Add("LINEDEFS", {4})
                    .Add("SIDEDEFS", {5})
                    .Add("VERTEXES", {6})
                    .Add("SEGS", {7})
                    .Add("SSECTORS", {8})
                    .Add("NODES", {9})
                    .Add("SECTORS", {10})
                    .Add("REJECT", {11})
                    .Add("BLOCKMAP", {12})
                    .Add("PLAYPAL", {13})
                    .Write("SHORT.WAD"));
    std::string out = Out([] {
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("SHORT.WAD");
    });
    EXPECT_EQ(out, "\nLoading main WAD file: MAIN.WAD...\nLoading patch WAD file: SHORT.WAD...\n"
                   "   [Adding new entry E4M1]\n   [Adding new entry E4M2]\n   [Updating entry PLAYPAL]\n");
    std::vector<MDirPtr> nodes = Nodes();
    WadBuilder main = fixtures::MainWad();
    ASSERT_EQ(nodes.size(), main.lumps.size() + 14);
    for (size_t i = 1; i < main.lumps.size(); i++)
        EXPECT_EQ(nodes[i]->wadfile, WadFileList) << NameOf(nodes[i]);
    EXPECT_EQ(nodes[0]->wadfile, WadFileList->next); // PLAYPAL
    MDirPtr e4m2 = FindMasterDir(MasterDir, "E4M2");
    ASSERT_NE(e4m2, nullptr);
    EXPECT_EQ(FindMasterDir(MasterDir, "E4M1")->next->next->next, e4m2);
    EXPECT_EQ(FindMasterDir(e4m2, "BLOCKMAP"), nodes.back());
}

TEST_F(WadsTest, PatchedLevelIsUpdatedAgainByALaterPatch) {
    // A second patch of the appended level E4M1 now finds it and replaces it in place.
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    WadBuilder again("PWAD");
    fixtures::Room(0, 0, 40, 100).AddTo(again, "E4M1");
    ASSERT_TRUE(again.Write("AGAIN.WAD"));
    std::string out = Out([] {
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("E4M1.WAD");
        OpenPatchWad("AGAIN.WAD");
        CloseUnusedWadFiles();
    });
    EXPECT_NE(out.find("Loading patch WAD file: AGAIN.WAD...\n   [Updating level E4M1]\n"), std::string::npos);
    MDirPtr marker = FindMasterDir(MasterDir, "E4M1");
    ASSERT_NE(marker, nullptr);
    int n = 0;
    for (MDirPtr m = marker; m && n < 11; m = m->next, n++)
        EXPECT_STREQ(m->wadfile->filename, "AGAIN.WAD");
    EXPECT_EQ(Nodes().size(), fixtures::MainWad().lumps.size() + 12);
}

TEST_F(WadsTest, LaterPatchWinsAndUnusedFilesClose) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    ASSERT_TRUE(WadBuilder("PWAD").Add("PLAYPAL", {1, 2, 3}).Write("ONE.WAD"));
    ASSERT_TRUE(WadBuilder("PWAD").Add("PLAYPAL", {4, 5}).Write("TWO.WAD"));
    Out([] {
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("ONE.WAD");
        OpenPatchWad("TWO.WAD");
    });
    ASSERT_STREQ(MasterDir->wadfile->filename, "TWO.WAD");
    EXPECT_EQ(MasterDir->dir.size, 2);
    CloseUnusedWadFiles();
    std::vector<std::string> open;
    for (WadPtr w = WadFileList; w; w = w->next)
        open.push_back(w->filename);
    EXPECT_EQ(open, (std::vector<std::string>{"MAIN.WAD", "TWO.WAD"}));
}

TEST_F(WadsTest, ReadingAPatchTwiceReusesItsRecord) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    std::string out = Out([] {
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("E4M1.WAD");
    });
    WadPtr first = WadFileList->next;
    size_t count = Nodes().size();
    // The same name again, from another string: the record is found by its name and reused.
    static std::string again = "E4M1.WAD";
    out = Out([] { OpenPatchWad(again.c_str()); });
    EXPECT_EQ(out, "Loading patch WAD file: E4M1.WAD...\n   [Updating level E4M1]\n   [Updating entry PLAYPAL]\n"
                   "   [Updating entry MYPIC]\n");
    EXPECT_EQ(WadFileList->next, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(Nodes().size(), count);
}

TEST_F(WadsTest, MissingPatchIsSkippedWithAWarning) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    Out([] { OpenMainWad("MAIN.WAD"); });
    std::string out = Out([] { OpenPatchWad("NOPE.WAD"); });
    EXPECT_EQ(out, "Warning: patch WAD file \"NOPE.WAD\" doesn't exist.  Ignored.\n");
    EXPECT_EQ(WadFileList->next, nullptr);
    EXPECT_EQ(Nodes().size(), fixtures::MainWad().lumps.size());
}

TEST_F(WadsTest, PatchLevelOutOfOrderOrCutShort) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    Out([] { OpenMainWad("MAIN.WAD"); });
    // LINEDEFS before THINGS: the first entry out of place is named.
    ASSERT_TRUE(WadBuilder("PWAD").Add("E1M2").Add("LINEDEFS").Add("THINGS").Write("BAD.WAD"));
    EXPECT_EQ(Fatal([] { OpenPatchWad("BAD.WAD"); }),
              "\"BAD.WAD\" is not an understandable PWAD file (error with LINEDEFS)");
    // A level of three lumps is accepted; the rest of E1M2 keeps its source.
    ASSERT_TRUE(WadBuilder("PWAD").Add("E1M2").Add("THINGS", {9}).Add("LINEDEFS").Write("SHORT.WAD"));
    EXPECT_EQ(Out([] { OpenPatchWad("SHORT.WAD"); }),
              "Loading patch WAD file: SHORT.WAD...\n   [Updating level E1M2]\n");
    MDirPtr m = FindMasterDir(MasterDir, "E1M2");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->next->next->wadfile->filename, "SHORT.WAD");
    EXPECT_STREQ(m->next->next->next->wadfile->filename, "MAIN.WAD");
}

TEST_F(WadsTest, NameLookups) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    Out([] { OpenMainWad("MAIN.WAD"); });
    MDirPtr e1m2 = FindMasterDir(MasterDir, "E1M2");
    ASSERT_NE(e1m2, nullptr);
    EXPECT_EQ(FindMasterDir(MasterDir, "e1m2"), nullptr); // case-sensitive
    EXPECT_EQ(FindMasterEntry("e1m2"), e1m2);             // the prompt's lookup ignores case
    EXPECT_EQ(FindMasterDir(e1m2, "THINGS"), e1m2->next); // from a node: that level's lump
    EXPECT_EQ(FindMasterDir(MasterDir, "FLOOR03X"), nullptr);
    // Only the first 8 characters count.
    EXPECT_NE(FindMasterDir(MasterDir, "FLTWAWA1XYZ"), nullptr);
    EXPECT_TRUE(IsLevelMarker("E4M1"));
    for (const char *n : {"E1M", "E1M10", "X1M1", "E1X1", "MAP01"})
        EXPECT_FALSE(IsLevelMarker(n)) << n;
}

// ---- Broken files -----------------------------------------------------------------------------------------

TEST_F(WadsTest, MalformedFilesEndWithTheirMessage) {
    auto header = [](const char *type, int32_t n, int32_t at) {
        std::vector<uint8_t> v(type, type + 4);
        WadBuilder::Put32(v, n);
        WadBuilder::Put32(v, at);
        return v;
    };
    auto withEntry = [](int32_t start, int32_t size) {
        return WadBuilder("IWAD").Add("A", {1, 2, 3, 4}).AddEntry("BAD", start, size).Bytes();
    };
    std::vector<uint8_t> big = header("IWAD", 1, 12);
    big.resize(12 + 16);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"empty file", {}, "\"X.WAD\" is not a valid WAD file"},
        {"wrong type", header("JUNK", 0, 12), "\"X.WAD\" is not a valid WAD file"},
        {"short header", {'I', 'W', 'A', 'D', 1, 0}, "\"X.WAD\" is too short to hold a WAD header"},
        {"negative size", header("IWAD", -1, 12), "\"X.WAD\" has a negative directory size (-1 entries)"},
        {"directory past the end", header("IWAD", 2, 12),
         "\"X.WAD\": the directory (2 entries at offset 12) goes beyond the end of the file (12 bytes)"},
        {"negative directory offset", header("IWAD", 0, -4),
         "\"X.WAD\": the directory (0 entries at offset -4) goes beyond the end of the file (12 bytes)"},
        {"entry past the end", withEntry(10, 40),
         "\"X.WAD\": directory entry 1 (BAD, offset 10, size 40) lies outside the file (48 bytes)"},
        {"entry size negative", withEntry(12, -1),
         "\"X.WAD\": directory entry 1 (BAD, offset 12, size -1) lies outside the file (48 bytes)"},
        {"entry offset negative", withEntry(-12, 4),
         "\"X.WAD\": directory entry 1 (BAD, offset -12, size 4) lies outside the file (48 bytes)"},
        {"entry wraps past 2 GB", withEntry(0x7ffffff0, 0x20),
         "\"X.WAD\": directory entry 1 (BAD, offset 2147483632, size 32) lies outside the file (48 bytes)"},
    };
    for (const Case &c : cases) {
        WriteFile("X.WAD", Bytes(c.bytes));
        EXPECT_EQ(Fatal([] { OpenMainWad("X.WAD"); }), c.message) << c.what;
        EXPECT_EQ(WadFileList, nullptr) << c.what; // nothing half-opened is left in the list
        CloseWadFiles();
    }
    EXPECT_EQ(Fatal([] { OpenMainWad("NONE.WAD"); }),
              "error opening \"NONE.WAD\": \"NONE.WAD\": No such file or directory");
}

// The type alone is not a header: every length short of the two counts after it is refused as too short.
TEST_F(WadsTest, AHeaderCutAfterItsTypeIsTooShort) {
    for (size_t size = 4; size < 12; size++) {
        std::vector<uint8_t> bytes = {'P', 'W', 'A', 'D', 0, 0, 0, 0, 12, 0, 0, 0};
        bytes.resize(size);
        WriteFile("X.WAD", Bytes(bytes));
        EXPECT_EQ(Fatal([] { OpenPatchWad("X.WAD"); }), "\"X.WAD\" is too short to hold a WAD header") << size;
        EXPECT_EQ(WadFileList, nullptr) << size;
        CloseWadFiles();
    }
}

TEST_F(WadsTest, WrongKindOfWadFile) {
    ASSERT_TRUE(WadBuilder("PWAD").Add("A", {1}).Write("P.WAD"));
    ASSERT_TRUE(WadBuilder("IWAD").Add("A", {1}).Write("I.WAD"));
    EXPECT_EQ(Fatal([] { OpenMainWad("P.WAD"); }), "\"P.WAD\" is not the main WAD file");
    CloseWadFiles();
    Out([] { OpenMainWad("I.WAD"); });
    EXPECT_EQ(Fatal([] { OpenPatchWad("I.WAD"); }), "\"I.WAD\" is not a patch WAD file");
}

TEST_F(WadsTest, ReadsOutsideTheFileAreFatal) {
    ASSERT_TRUE(WadBuilder("IWAD").Add("A", {1, 2, 3}).Write("I.WAD"));
    Out([] { OpenMainWad("I.WAD"); });
    std::vector<uint8_t> buf(70000);
    BasicWadSeek(WadFileList, 12);
    BasicWadRead(WadFileList, buf.data(), 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(Fatal([&] { BasicWadRead(WadFileList, buf.data(), 65536); }),
              "error reading from \"I.WAD\": a read of 65536 bytes");
    EXPECT_EQ(Fatal([&] {
                  BasicWadSeek(WadFileList, 40);
                  BasicWadRead(WadFileList, buf.data(), 8);
              }),
              "error reading from \"I.WAD\": \"I.WAD\": unexpected end of file");
    EXPECT_EQ(Fatal([] { BasicWadSeek(WadFileList, -1); }), "error reading from \"I.WAD\": offset -1");
}

TEST_F(WadsTest, DirectoryBeyond3840EntriesIsServed) {
    WadBuilder w("IWAD");
    for (int i = 0; i < 5000; i++)
        w.Add("L" + std::to_string(i), {(uint8_t)i});
    ASSERT_TRUE(w.Write("BIG.WAD"));
    Out([] { OpenMainWad("BIG.WAD"); });
    EXPECT_EQ(WadFileList->dirsize, 5000);
    MDirPtr last = FindMasterDir(MasterDir, "L4999");
    ASSERT_NE(last, nullptr);
    uint8_t b = 0;
    BasicWadSeek(last->wadfile, last->dir.start);
    BasicWadRead(last->wadfile, &b, 1);
    EXPECT_EQ(b, (uint8_t)4999);
}

// ---- Listings ---------------------------------------------------------------------------------------------

TEST_F(WadsTest, ListingsToAFile) {
    ASSERT_TRUE(WadBuilder("IWAD")
                    .Add("PLAYPAL", std::vector<uint8_t>(768))
                    .Marker("E1M1")
                    .Add("LONGNAME", {1, 2})
                    .Write("M.WAD"));
    ASSERT_TRUE(WadBuilder("PWAD").Add("NEWONE", {7, 7, 7}).Write("A_RATHER_LONG_NAME.WAD"));
    Out([] {
        OpenMainWad("M.WAD");
        OpenPatchWad("A_RATHER_LONG_NAME.WAD");
    });
    EXPECT_EQ(ToStream([](FILE *f) { ListMasterDirectory(f); }),
              "The Master Directory\n====================\n\n"
              "NAME____  FILE________________  SIZE__  START____\n"
              "PLAYPAL   M.WAD                    768  x0000000c\n"
              "E1M1      M.WAD                      0  x00000000\n"
              "LONGNAME  M.WAD                      2  x0000030c\n"
              "NEWONE    A_RATHER_LONG_NAME.WAD       3  x0000000c\n");
    EXPECT_EQ(ToStream([](FILE *f) { ListFileDirectory(f, WadFileList); }),
              "WAD File Directory\n==================\n\nWad File: M.WAD\n\n"
              "NAME____  SIZE__  START____  END______\n"
              "PLAYPAL      768  x0000000c  x0000030b\n"
              "E1M1           0  x00000000  xffffffff\n"
              "LONGNAME       2  x0000030c  x0000030d\n");
    EXPECT_EQ(KeysAsked, 0);
}

TEST_F(WadsTest, ListingsPauseEveryScreenful) {
    WadBuilder w("IWAD");
    for (int i = 0; i < 70; i++)
        w.Add("L" + std::to_string(i), {1});
    ASSERT_TRUE(w.Write("M.WAD"));
    Out([] { OpenMainWad("M.WAD"); });
    const std::string prompt = "[Q to abort, any other key to continue]";
    const std::string erase = "\r" + std::string(39, ' ') + "\r";
    // The master listing: 4 heading lines, then pauses after 20 and then after every 23 entries.
    Keys = {' ', 'x'};
    std::string out = Out([] { ListMasterDirectory(stdout); });
    EXPECT_EQ(KeysAsked, 3); // after 20, 43 and 66 entries; the last answer is "no terminal"
    size_t p1 = out.find(prompt), p2 = out.find(prompt, p1 + 1), p3 = out.find(prompt, p2 + 1);
    ASSERT_NE(p3, std::string::npos);
    EXPECT_EQ(out.substr(out.rfind('\n', p1 - 2) + 1, 4), "L19 ");
    EXPECT_EQ(out.substr(p1 + prompt.size() + erase.size(), 3), "L20");
    EXPECT_EQ(out.substr(p2 + prompt.size() + erase.size(), 3), "L43");
    EXPECT_EQ(out.substr(p3 + prompt.size() + erase.size(), 3), "L66");
    EXPECT_NE(out.find("L69 "), std::string::npos);

    // Q (or q) stops at once; the file listing pauses first after 18 entries.
    for (int key : {'q', 'Q'}) {
        Keys = {key};
        KeysAsked = 0;
        out = Out([] { ListFileDirectory(stdout, WadFileList); });
        EXPECT_EQ(KeysAsked, 1);
        EXPECT_NE(out.find("L17 "), std::string::npos);
        EXPECT_EQ(out.find("L18 "), std::string::npos);
        EXPECT_EQ(out.substr(out.size() - prompt.size() - erase.size()), prompt + erase);
    }
}

// ---- Building and grouping --------------------------------------------------------------------------------

TEST_F(WadsTest, BuildWritesEveryEntryBackToBack) {
    WadBuilder m("IWAD");
    m.Add("A", {1, 2, 3}).Marker("E1M1").Add("THINGS", {4, 5}).Add("B", {6});
    ASSERT_TRUE(m.Write("M.WAD"));
    ASSERT_TRUE(WadBuilder("PWAD").Add("B", {7, 8, 9, 10}).Add("NEW", {11}).Write("P.WAD"));
    std::string out = Out([] {
        OpenMainWad("M.WAD");
        OpenPatchWad("P.WAD");
        BuildNewMainWad("OUT.WAD", FALSE);
    });
    // A heap budget with room for the copy buffer only: the same file, no out-of-memory end.
    SetHeapLimit(HeapHeld() + 40000);
    Out([] { BuildNewMainWad("TIGHT.WAD", FALSE); });
    SetHeapLimit(0);
    EXPECT_NE(out.find("Building a new Main Wad file \"OUT.WAD\" (size approx 10000K)\n"), std::string::npos);
    EXPECT_NE(out.find("Outputting directory 0000...\r"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 29), std::string(28, ' ') + "\r");
    std::string header = "IWAD";
    header += std::string("\5\0\0\0\26\0\0\0", 8);
    std::string data = std::string("\1\2\3\4\5\7\10\11\12\13", 10);
    std::string dir;
    auto entry = [&](int32_t start, int32_t size, const char *name) {
        std::vector<uint8_t> e;
        WadBuilder::Put32(e, start);
        WadBuilder::Put32(e, size);
        WadBuilder::PutName(e, name);
        dir += Bytes(e);
    };
    entry(12, 3, "A");
    entry(0, 0, "E1M1"); // a marker at 0 stays at 0
    entry(15, 2, "THINGS");
    entry(17, 4, "B");
    entry(21, 1, "NEW");
    EXPECT_EQ(ReadFile("OUT.WAD"), header + data + dir);
    EXPECT_EQ(ReadFile("TIGHT.WAD"), header + data + dir);
}

TEST_F(WadsTest, GroupWritesOnlyPatchEntriesLaterPatchWinning) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    WadBuilder again("PWAD");
    fixtures::Room(0, 0, 99, 199).AddTo(again, "E1M1");
    ASSERT_TRUE(again.Write("AGAIN.WAD"));
    std::string out = Out([] {
        OpenMainWad("MAIN.WAD");
        OpenPatchWad("E1M1.WAD");
        OpenPatchWad("E4M1.WAD");
        OpenPatchWad("AGAIN.WAD");
        BuildNewMainWad("GRP.WAD", TRUE);
    });
    EXPECT_NE(out.find("Building a compound Patch Wad file \"GRP.WAD\".\n"), std::string::npos);
    std::string g = ReadFile("GRP.WAD");
    Parsed p = Parse(g);
    EXPECT_EQ(p.type, "PWAD");
    // Master order: PLAYPAL first, E1M1 (from AGAIN) once, then E4M1 and MYPIC appended at the end.
    std::vector<std::string> names;
    for (auto &e : p.dir)
        names.push_back(e.name);
    std::vector<std::string> level = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                      "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};
    std::vector<std::string> want = {"PLAYPAL", "E1M1"};
    want.insert(want.end(), level.begin(), level.end());
    want.push_back("E4M1");
    want.insert(want.end(), level.begin(), level.end());
    want.push_back("MYPIC");
    EXPECT_EQ(names, want);
    // Each entry's data is the data of the file that supplies it now.
    std::string agn = ReadFile("AGAIN.WAD");
    Parsed a = Parse(agn);
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(g.substr(p.dir[1 + i].start, p.dir[1 + i].size), agn.substr(a.dir[i].start, a.dir[i].size))
            << a.dir[i].name;
    EXPECT_EQ(p.dir[0].size, 768);
    // The data ends where the directory begins.
    EXPECT_EQ(p.dir.back().start + p.dir.back().size, Le32(g, 8));
    EXPECT_EQ(g.size(), (size_t)Le32(g, 8) + 16 * p.dir.size());
}

TEST_F(WadsTest, FailedBuildLeavesTheOldFile) {
    WadBuilder m("IWAD");
    m.Add("A", std::vector<uint8_t>(100000, 1)).Add("B", {2});
    ASSERT_TRUE(m.Write("M.WAD"));
    WriteFile("OUT.WAD", "old contents");
    Out([] { OpenMainWad("M.WAD"); });
    // The main WAD shrinks under the open file: copying A runs out of data.
    ASSERT_EQ(truncate("M.WAD", 5000), 0);
    EXPECT_EQ(Fatal([] { BuildNewMainWad("OUT.WAD", FALSE); }),
              "error reading from file: \"M.WAD\": unexpected end of file");
    EXPECT_EQ(ReadFile("OUT.WAD"), "old contents");
    std::vector<std::string> left;
    for (auto &e : std::filesystem::directory_iterator(dir.path))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"M.WAD", "OUT.WAD"}));
}

TEST_F(WadsTest, BuildFromFreedoomKeepsEveryEntry) {
    if (!HaveFreedoom())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    static std::string name = FreedoomWad();
    Out([] {
        OpenMainWad(name.c_str());
        BuildNewMainWad("NEW.WAD", FALSE);
    });
    ASSERT_EQ(WadFileList->dirsize, 3081);
    std::string orig = ReadFile(name), built = ReadFile("NEW.WAD");
    Parsed o = Parse(orig), b = Parse(built);
    EXPECT_EQ(b.type, "IWAD");
    ASSERT_EQ(b.dir.size(), o.dir.size());
    size_t differ = 0;
    for (size_t i = 0; i < o.dir.size(); i++)
        if (b.dir[i].name != o.dir[i].name || b.dir[i].size != o.dir[i].size ||
            built.compare(b.dir[i].start, b.dir[i].size, orig, o.dir[i].start, o.dir[i].size) != 0)
            differ++;
    EXPECT_EQ(differ, 0u);
    // The new file opens as a main WAD in its turn.
    CloseWadFiles();
    Out([] { OpenMainWad("NEW.WAD"); });
    EXPECT_EQ(WadFileList->dirsize, 3081);
}

// ---- Dump -------------------------------------------------------------------------------------------------

TEST_F(WadsTest, DumpShowsWholeLines) {
    WadBuilder m("IWAD");
    std::vector<uint8_t> after;
    for (int i = 0; i < 20; i++)
        after.push_back((uint8_t)('a' + i));
    m.Add("HIGH", {0x7F, 0x80, 0x9E, 0xB3, 0xC4, 0xDB, 0xE0, 0xE1, 0xEC, 0xF8, 0xFB, 0xFD, 0xFE, 0xFF, 0x20, 0x41});
    m.Add("FIVE", {'H', 'i', 0, 31, 200}).Add("AFTER", after).Add("EMPTY");
    ASSERT_TRUE(m.Write("M.WAD"));
    Out([] { OpenMainWad("M.WAD"); });
    // Five bytes of the entry, then eleven of the next entry fill the line. The byte C8 shows as the
    // character it is in code page 437, written in UTF-8 like all text the program puts out.
    EXPECT_EQ(ToStream([](FILE *f) { DumpDirectoryEntry(f, "five"); }),
              "Contents of entry FIVE (size = 5 bytes):\n"
              "0000:  48 69 00 1F C8 61 62 63 64 65 66 67 68 69 6A 6B   Hi  \u255A"
              "abcdefghijk\n");
    EXPECT_EQ(ToStream([](FILE *f) { DumpDirectoryEntry(f, "HIGH"); }),
              "Contents of entry HIGH (size = 16 bytes):\n"
              "0000:  7F 80 9E B3 C4 DB E0 E1 EC F8 FB FD FE FF 20 41   "
              "\x7F\u00C7\u20A7\u2502\u2500\u2588\u03B1\u00DF\u221E\u00B0\u221A\u00B2\u25A0\u00A0 A\n");
    EXPECT_EQ(ToStream([](FILE *f) { DumpDirectoryEntry(f, "EMPTY"); }), "Contents of entry EMPTY (size = 0 bytes):\n");
    // The last entry's data ends just before the directory: its 20 bytes take two lines, the second filled
    // from the directory; offsets count within the entry.
    std::string two = ToStream([](FILE *f) { DumpDirectoryEntry(f, "AFTER"); });
    EXPECT_NE(two.find("\n0010:  71 72 73 74 0C 00 00 00"), std::string::npos) << two;
    EXPECT_EQ(Out([] { DumpDirectoryEntry(stdout, "NOSUCH"); }), "[Entry not in master directory]\n");
}

TEST_F(WadsTest, DumpStopsShortAtTheEndOfTheFile) {
    // An entry of 3 bytes as the last thing in the file (directory first).
    std::vector<uint8_t> b = {'P', 'W', 'A', 'D', 1, 0, 0, 0, 12, 0, 0, 0, 28, 0, 0, 0, 3, 0, 0, 0};
    WadBuilder::PutName(b, "TAIL");
    b.insert(b.end(), {'x', 'y', 'z'});
    b[0] = 'I';
    WriteFile("M.WAD", Bytes(b));
    Out([] { OpenMainWad("M.WAD"); });
    EXPECT_EQ(ToStream([](FILE *f) { DumpDirectoryEntry(f, "TAIL"); }),
              "Contents of entry TAIL (size = 3 bytes):\n0000:  78 79 7A   xyz\n");
}

TEST_F(WadsTest, DumpOfSharedNamePagesAndSkips) {
    ASSERT_TRUE(fixtures::WriteAll(dir.path.string()));
    Out([] { OpenMainWad("MAIN.WAD"); });
    // PLAYPAL is 14 x 768 bytes: 672 lines. The first pause comes after 18 lines (the counter starts at 5).
    const std::string erase = "\r" + std::string(68, ' ') + "\r";
    Keys = {'s'};
    std::string out = Out([] { DumpDirectoryEntry(stdout, "PLAYPAL"); });
    EXPECT_EQ(KeysAsked, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 18);
    EXPECT_NE(out.find("0110: "), std::string::npos);
    EXPECT_EQ(out.find("0120: "), std::string::npos);
    const std::string pause = "[2% - Q to abort, S to skip this entry, any other key to continue]" + erase;
    ASSERT_GT(out.size(), pause.size());
    EXPECT_EQ(out.substr(out.size() - pause.size()), pause);

    // THINGS: every level's entry in turn; S skips to the next level's, which starts at offset 0 again.
    // Each THINGS is 20 bytes (2 lines), so 3 levels give 3 headers and 6 lines with no pause.
    KeysAsked = 0;
    out = Out([] { DumpDirectoryEntry(stdout, "THINGS"); });
    EXPECT_EQ(KeysAsked, 0);
    size_t headers = 0;
    for (size_t at = 0; (at = out.find("Contents of entry THINGS (size = 20 bytes):\n", at)) != std::string::npos; at++)
        headers++;
    EXPECT_EQ(headers, 3u);
    // Q ends the whole operation at its first pause.
    Keys = {'Q'};
    KeysAsked = 0;
    out = Out([] { DumpDirectoryEntry(stdout, "FLOOR03"); });
    EXPECT_EQ(KeysAsked, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 18);
}

// ---- Single entries ---------------------------------------------------------------------------------------

TEST_F(WadsTest, SaveExtractAndInsertLayouts) {
    WadBuilder m("IWAD");
    m.Add("PLAYPAL", {9, 9}).Marker("E1M1").Add("THINGS", {1, 2, 3}).Marker("E1M2").Add("THINGS", {4});
    ASSERT_TRUE(m.Write("M.WAD"));
    Out([] { OpenMainWad("M.WAD"); });
    // save: the first THINGS, as a one-entry patch WAD with its directory before the data.
    Bool ok = FALSE;
    EXPECT_EQ(ToStream([&](FILE *f) { ok = SaveDirectoryEntry(f, "things"); }),
              std::string("PWAD\1\0\0\0\14\0\0\0\34\0\0\0\3\0\0\0THINGS\0\0\1\2\3", 31));
    EXPECT_TRUE(ok);
    // extract: the data alone.
    EXPECT_EQ(ToStream([&](FILE *f) { ok = SaveEntryToRawFile(f, "THINGS"); }), "\1\2\3");
    EXPECT_TRUE(ok);
    // An entry of size 0.
    EXPECT_EQ(ToStream([&](FILE *f) { SaveEntryToRawFile(f, "E1M2"); }), "");
    // A missing entry: the message, nothing written, and a FALSE answer so the caller keeps no file.
    std::string written, out;
    out = Out([&] { written = ToStream([&](FILE *f) { ok = SaveDirectoryEntry(f, "NOSUCH"); }); });
    EXPECT_EQ(out, "[Entry not in master directory]\n");
    EXPECT_EQ(written, "");
    EXPECT_FALSE(ok);
    out = Out([&] { written = ToStream([&](FILE *f) { ok = SaveEntryToRawFile(f, "NOSUCH"); }); });
    EXPECT_EQ(out, "[Entry not in master directory]\n");
    EXPECT_EQ(written, "");
    EXPECT_FALSE(ok);

    // insert: the raw file wrapped; names are cut to 8 characters; an empty raw file gives 28 bytes.
    struct Case {
        std::string raw, name, want;
    } cases[] = {
        {"abc", "MYPIC", std::string("PWAD\1\0\0\0\14\0\0\0\34\0\0\0\3\0\0\0MYPIC\0\0\0abc", 31)},
        {"", "EMPTY", std::string("PWAD\1\0\0\0\14\0\0\0\34\0\0\0\0\0\0\0EMPTY\0\0\0", 28)},
        {"z", "NINECHARS", std::string("PWAD\1\0\0\0\14\0\0\0\34\0\0\0\1\0\0\0NINECHARz", 29)},
    };
    for (const Case &c : cases) {
        WriteFile("RAW.BIN", c.raw);
        FILE *raw = fopen("RAW.BIN", "rb");
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(ToStream([&](FILE *f) { SaveEntryFromRawFile(f, raw, c.name.c_str()); }), c.want) << c.name;
        fclose(raw);
    }
    // A big raw file goes through in 32 KB pieces unchanged.
    std::string big(100003, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 7);
    WriteFile("RAW.BIN", big);
    FILE *raw = fopen("RAW.BIN", "rb");
    std::string wad = ToStream([&](FILE *f) { SaveEntryFromRawFile(f, raw, "BIG"); });
    fclose(raw);
    EXPECT_EQ(Le32(wad, 16), 100003);
    EXPECT_EQ(wad.substr(28), big);
}

TEST_F(WadsTest, ExistsFollowsReadability) {
    WriteFile("THERE.TXT", "x");
    EXPECT_TRUE(Exists("THERE.TXT"));
    EXPECT_FALSE(Exists("NOT_THERE.TXT"));
    // A directory opens for reading on Linux but holds no data: read of it is a missing patch, not a
    // fatal "not a valid WAD file".
    std::filesystem::create_directory("ADIR");
    EXPECT_FALSE(Exists("ADIR"));
}
