// Owners of memory blocks: the block goes back to its family when the owner ends, also when a fatal error
// unwinds past it, and a moved or released block is freed once, by whoever holds it last.
#include <gtest/gtest.h>

#include "fatal.h"
#include "memory.h"

namespace {

struct MemoryOwnerTest : ::testing::Test {
    MemoryOwnerTest() {
        ProgErrorThrows = true;
        ResetMemory();
    }
    ~MemoryOwnerTest() override { ResetMemory(); }
};

TEST_F(MemoryOwnerTest, BlocksGoBackWhenTheOwnerEndsEvenThroughAFatalError) {
    const uint64_t before = HeapHeld();
    try {
        FarBlock<> far(100000);
        MemoryBlock<int> near(64 * sizeof(int));
        near[63] = 7;
        EXPECT_GT(HeapHeld(), before + 100000);
        ProgError("unwound");
    } catch (const ProgErrorExit &e) {
        EXPECT_EQ(e.message, "unwound");
    }
    EXPECT_EQ(HeapHeld(), before);
}

TEST_F(MemoryOwnerTest, MovedAndReleasedBlocksAreFreedOnce) {
    const uint64_t before = HeapHeld();
    uint8_t *kept = nullptr;
    {
        FarBlock<> a(4096);
        FarBlock<> b(std::move(a));
        EXPECT_FALSE(a);
        ASSERT_TRUE(b);
        FarBlock<> c(512);
        c = std::move(b); // c's own block goes back at once
        EXPECT_FALSE(b);
        FarBlock<> d(256);
        kept = d.release();
        EXPECT_FALSE(d);
        EXPECT_GE(HeapHeld(), before + 4096 + 256);
    }
    EXPECT_GT(HeapHeld(), before) << "the released block is the caller's";
    FreeFarMemory(kept);
    EXPECT_EQ(HeapHeld(), before);
}

} // namespace
