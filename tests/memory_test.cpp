// The memory functions: rounding, the budget, the retry through swapping and the fatal messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "levels.h"
#include "main.h"
#include "memory.h"
#include "swapmem.h"
#include "testutil.h"

namespace {

struct MemoryTest : ::testing::Test {
    ScratchDir scratch;
    MemoryTest() {
        ProgErrorThrows = true;
        setenv("TMPDIR", scratch.path.c_str(), 1);
        ResetLevels();
        ResetMemory();
        SetHeapLimit(0);
    }
    ~MemoryTest() override {
        ResetLevels();
        SetHeapLimit(0);
        unsetenv("TMPDIR");
    }
};

std::string FatalMessage(void (*fn)()) {
    try {
        fn();
    } catch (const ProgErrorExit &e) {
        return e.message;
    }
    return "(no fatal error)";
}

TEST_F(MemoryTest, RequestsOf1024BytesOrMoreRoundUpTo4096) {
    struct Case {
        uint32_t request;
        uint64_t held;
    } cases[] = {{0, 0},       {1, 1},       {1023, 1023},   {1024, 4096},
                 {4096, 4096}, {4097, 8192}, {61441, 65536}, {100000, 102400}};
    for (const Case &c : cases) {
        for (bool far : {false, true}) {
            uint64_t before = HeapHeld();
            void *p = far ? GetFarMemory(c.request) : GetMemory(c.request);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(HeapHeld() - before, c.held) << c.request << (far ? " far" : " near");
            memset(p, 0xab, c.request); // the whole request is usable (ASan checks)
            if (far)
                FreeFarMemory(p);
            else
                FreeMemory(p);
            EXPECT_EQ(HeapHeld(), before);
        }
    }
}

TEST_F(MemoryTest, ResizeKeepsContentsAndCount) {
    uint64_t before = HeapHeld();
    char *p = (char *)GetMemory(10);
    memcpy(p, "0123456789", 10);
    p = (char *)ResizeMemory(p, 5000);
    EXPECT_EQ(std::string(p, 10), "0123456789");
    EXPECT_EQ(HeapHeld() - before, 8192u);
    p = (char *)ResizeFarMemory(p, 300000);
    EXPECT_EQ(std::string(p, 10), "0123456789");
    EXPECT_EQ(HeapHeld() - before, 303104u);
    p = (char *)ResizeFarMemory(p, 3);
    EXPECT_EQ(std::string(p, 3), "012");
    EXPECT_EQ(HeapHeld() - before, 3u);
    FreeMemory(p); // either family frees either family's block
    EXPECT_EQ(HeapHeld(), before);
}

TEST_F(MemoryTest, BudgetLimitsAndReportsFreeBytes) {
    SetHeapLimit(HeapHeld() + 20000);
    EXPECT_EQ(HeapFree(), 20000u);
    void *p = GetMemory(8192);
    EXPECT_EQ(HeapFree(), 20000u - 8192u);
    FreeMemory(p);
    EXPECT_EQ(HeapFree(), 20000u);
    SetHeapLimit(0);
    EXPECT_GT(HeapFree(), 0u);
    setenv("VOR_HEAP_LIMIT", "123456", 1);
    ResetMemory();
    EXPECT_EQ(HeapLimit(), 123456u);
    unsetenv("VOR_HEAP_LIMIT");
    ResetMemory();
    EXPECT_EQ(HeapLimit(), 0u);
}

// Nothing to swap out: the retry fails too and each function ends with its own message, naming the
// rounded size (computed wide enough that a request near 4 GB does not wrap to a small number).
TEST_F(MemoryTest, ExhaustedBudgetEndsWithTheMessageOfEachFunction) {
    SetHeapLimit(HeapHeld() + 4096);
    EXPECT_EQ(FatalMessage([] { GetMemory(5000); }), "out of memory (cannot allocate 8192 bytes)");
    EXPECT_EQ(FatalMessage([] { GetFarMemory(0xFFFFF001u); }), "out of memory (cannot allocate 4294967296 far bytes)");
    static void *block;
    block = GetMemory(100);
    EXPECT_EQ(FatalMessage([] { block = ResizeMemory(block, 4097); }), "out of memory (cannot reallocate 8192 bytes)");
    EXPECT_EQ(FatalMessage([] { block = ResizeFarMemory(block, 70000); }),
              "out of memory (cannot reallocate 73728 far bytes)");
    FreeMemory(block); // a failed resize leaves the old block valid
}

void LoadThings(int n) {
    NumThings = n;
    Things = (TPtr)GetFarMemory(n * sizeof(Thing));
    for (int i = 0; i < n; i++)
        Things[i] = Thing{(int16_t)i, (int16_t)-i, 90, (int16_t)(i % 7), 7};
}

// A failed first attempt swaps the level arrays out and the second attempt is served.
TEST_F(MemoryTest, FailedAllocationSwapsArraysOutAndRetries) {
    LoadThings(2000); // 20000 bytes, 20480 held
    SetHeapLimit(HeapHeld() + 8192);
    void *p = GetFarMemory(12000);
    EXPECT_EQ(Things, nullptr);
    EXPECT_NE(std::string(ThingsH).find("/{VOR}"), std::string::npos) << ThingsH;
    EXPECT_EQ(NumThings, 2000);
    FreeFarMemory(p);
    ObjectsNeeded(ObjThing, 0);
    ASSERT_NE(Things, nullptr);
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(Things[i].xpos, i);
    EXPECT_STREQ(ThingsH, "...");
}

// Resizing a level array when memory is short: the other arrays go out, the one being resized stays and
// keeps its contents (swapping it out too would leave the retry working on a freed block).
TEST_F(MemoryTest, ResizeOfALevelArrayUnderPressureKeepsThatArray) {
    LoadThings(1000);
    NumLineDefs = 500;
    LineDefs = (LDPtr)GetFarMemory(500 * sizeof(LineDef)); // 7000 bytes, 8192 held
    for (int i = 0; i < 500; i++)
        LineDefs[i] = LineDef{(int16_t)i, (int16_t)(i + 1), 1, 0, 0, (int16_t)i, -1};
    SetHeapLimit(HeapHeld() + 4096);
    LineDefs = (LDPtr)ResizeFarMemory(LineDefs, 1000 * sizeof(LineDef)); // needs 8192 more
    NumLineDefs = 1000;
    EXPECT_EQ(Things, nullptr);
    EXPECT_STREQ(LineDefsH, "...");
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(LineDefs[i].sidedef1, i);
}

} // namespace
