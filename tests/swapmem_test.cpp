// Object swapping: which arrays go out, which come back, the temporary files and their failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "levels.h"
#include "main.h"
#include "memory.h"
#include "swapmem.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Searching backwards from position 0 can match only at the start, so this is a prefix test: names
// that merely contain {VOR} are not counted.
std::vector<std::string> SwapFiles(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("{VOR}", 0) == 0)
            names.push_back(e.path().string());
    return names;
}

// Each byte depends on its offset and on the element size, so shifted data or data from an array
// of another element size shows up. With 14-byte LineDefs the bytes run 14, 21, 28 and so on,
// modulo 256.
template <class T> void Fill(T **array, int *count, int n) {
    *count = n;
    *array = (T *)GetFarMemory(n * sizeof(T));
    uint8_t *bytes = (uint8_t *)*array;
    for (size_t i = 0; i < n * sizeof(T); i++)
        bytes[i] = (uint8_t)(i * 7 + sizeof(T));
}

// Must use the same formula as Fill. A null array counts as damaged, so one that is still swapped
// out fails the check instead of being read.
template <class T> bool Intact(const T *array, int n) {
    if (!array)
        return false;
    const uint8_t *bytes = (const uint8_t *)array;
    for (size_t i = 0; i < n * sizeof(T); i++)
        if (bytes[i] != (uint8_t)(i * 7 + sizeof(T)))
            return false;
    return true;
}

struct SwapTest : ::testing::Test {
    ScratchDir scratch;
    SwapTest() {
        ProgErrorThrows = true;
        // Swap files go to the scratch directory, where SwapFiles counts them, so this has to come
        // before anything is swapped out.
        setenv("TMPDIR", scratch.path.c_str(), 1);
        ResetLevels();
        ResetMemory();
        SetHeapLimit(0);
        InitSwap();
    }
    // The body runs before the scratch member is destroyed, so the level state is reset while the
    // directory still exists.
    ~SwapTest() override {
        ResetLevels();
        SetHeapLimit(0);
        unsetenv("TMPDIR");
    }
    // Every array filled; LineDefs above 32768 bytes so it goes out and back in several pieces.
    void FillAll() {
        Fill(&Things, &NumThings, 300);
        // 3000 records of 14 bytes make 42000 bytes.
        Fill(&LineDefs, &NumLineDefs, 3000);
        Fill(&SideDefs, &NumSideDefs, 400);
        Fill(&Vertexes, &NumVertexes, 500);
        Fill(&Sectors, &NumSectors, 60);
    }
};

TEST_F(SwapTest, OnlyTheNeededArraysComeBack) {
    FillAll();
    // An empty list: FreeSomeMemory then has nothing to bring back, and all five arrays stay out.
    ObjectsNeeded(0);
    FreeSomeMemory();
    EXPECT_EQ(SwapFiles(scratch.path).size(), 5u);
    for (const void *p : {(void *)Things, (void *)LineDefs, (void *)SideDefs, (void *)Vertexes, (void *)Sectors})
        EXPECT_EQ(p, nullptr);
    // While an array is out its handle holds the file's name, and its count keeps its value.
    EXPECT_EQ(fs::file_size(LineDefsH), 3000u * 14);
    EXPECT_EQ(fs::file_size(SectorsH), 60u * 26);

    ObjectsNeeded(ObjLineDef, ObjVertex, 0);
    EXPECT_TRUE(Intact(LineDefs, NumLineDefs));
    EXPECT_TRUE(Intact(Vertexes, NumVertexes));
    EXPECT_EQ(Things, nullptr);
    EXPECT_EQ(SideDefs, nullptr);
    EXPECT_EQ(Sectors, nullptr);
    // Reading an array back removes its file and sets the handle to dots again, so two of the five
    // files are gone.
    EXPECT_STREQ(LineDefsH, "...");
    EXPECT_EQ(SwapFiles(scratch.path).size(), 3u);

    // Any value not above 0 ends the list; codes of other object kinds are ignored.
    ObjectsNeeded(ObjSeg, ObjSector, -1, ObjThing);
    EXPECT_TRUE(Intact(Sectors, NumSectors));
    EXPECT_EQ(Things, nullptr);
    EXPECT_TRUE(NeedSectors && !NeedThings && !NeedLineDefs && !NeedVertexes);

    // FreeSomeMemory puts back what is needed at once.
    ObjectsNeeded(ObjThing, ObjSideDef, 0);
    FreeSomeMemory();
    EXPECT_TRUE(Intact(Things, NumThings));
    EXPECT_TRUE(Intact(SideDefs, NumSideDefs));
    EXPECT_EQ(LineDefs, nullptr);
}

TEST_F(SwapTest, EmptyArrayIsNeverWrittenAndAHandleOfDotsTouchesNoFile) {
    // The other four arrays stay null with a count of 0, so one file is expected.
    Fill(&Things, &NumThings, 10);
    FreeSomeMemory();
    EXPECT_STREQ(SectorsH, "...");
    EXPECT_STREQ(VertexesH, "...");
    EXPECT_EQ(SwapFiles(scratch.path).size(), 1u);
    char handle[128] = "...";
    EXPECT_EQ(SwapIn(handle, 100), nullptr);
    EXPECT_EQ(SwapFiles(scratch.path).size(), 1u);
}

TEST_F(SwapTest, NothingRemainsAfterForgetLevelData) {
    FillAll();
    ObjectsNeeded(0);
    FreeSomeMemory();
    ObjectsNeeded(ObjSideDef, 0); // one back in memory, four still out
    ForgetLevelData();
    EXPECT_TRUE(SwapFiles(scratch.path).empty());
    EXPECT_EQ(NumLineDefs, 0);
    EXPECT_EQ(LineDefs, nullptr);
    for (const char *h : {ThingsH, LineDefsH, SideDefsH, VertexesH, SectorsH})
        EXPECT_STREQ(h, "...");
}

// The allocation that reads an array back may itself run short: the array being read is left alone by the
// nested FreeSomeMemory (no second read of the same file), the others make room.
TEST_F(SwapTest, NestedFreeSomeMemoryLeavesTheArrayBeingReadAlone) {
    Fill(&Things, &NumThings, 1000);     // 12288 held
    Fill(&LineDefs, &NumLineDefs, 1000); // 16384 held
    SwapOut(LineDefs, LineDefsH, NumLineDefs * sizeof(LineDef));
    // SwapOut gets the pointer by value, so the caller has to clear it; null marks the array as
    // out.
    LineDefs = nullptr;
    // One byte less than LineDefs needs on top of what is held now, so reading it back has to push
    // Things out.
    SetHeapLimit(HeapHeld() + 16384 - 1);
    ObjectsNeeded(ObjLineDef, 0);
    EXPECT_TRUE(Intact(LineDefs, NumLineDefs));
    EXPECT_EQ(Things, nullptr);
    EXPECT_EQ(SwapFiles(scratch.path).size(), 1u); // only the Things file
    SetHeapLimit(0);
    ObjectsNeeded(ObjThing, 0);
    EXPECT_TRUE(Intact(Things, NumThings));
}

// Takes a plain function pointer, so the lambdas passed in cannot capture and work on globals
// alone. The fallback text equals no expected message, so a call that does not fail is noticed.
std::string Fatal(void (*fn)()) {
    try {
        fn();
    } catch (const ProgErrorExit &e) {
        return e.message;
    }
    return "(no fatal error)";
}

TEST_F(SwapTest, FileFailuresAreFatalWithTheirMessages) {
    Fill(&Things, &NumThings, 100);
    std::string missing = scratch / "no/such/dir";
    setenv("TMPDIR", missing.c_str(), 1);
    std::string msg = Fatal([] { FreeSomeMemory(); });
    // Only the start is compared, because the rest of the temporary name is not known here.
    EXPECT_EQ(msg.rfind("error creating temporary file \"" + missing + "/{VOR}", 0), 0u) << msg;
    setenv("TMPDIR", scratch.path.c_str(), 1);

    FreeSomeMemory();
    std::string name = ThingsH;
    // The file still opens but is too short for 100 Things, so the read fails rather than the
    // open.
    fs::resize_file(name, 500);
    EXPECT_EQ(Fatal([] { ObjectsNeeded(ObjThing, 0); }), "error reading from temporary file \"" + name + "\"");

    // Things is still out after the failed read, so pointing its handle at a name that does not
    // exist makes the next attempt fail on opening.
    snprintf(ThingsH, sizeof ThingsH, "%s", (scratch / "{VOR}gone").c_str());
    EXPECT_EQ(Fatal([] { ObjectsNeeded(ObjThing, 0); }),
              "error opening temporary file \"" + (scratch / "{VOR}gone") + "\"");
}

} // namespace
