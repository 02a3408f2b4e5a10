// Memory functions: rounded allocation with one retry after swapping the level arrays out, under a budget.
#include "memory.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fatal.h"
#include "swapmem.h"

namespace {

// Every block carries its rounded size in front of it, so resize and free keep the held count exact.
// The header is 16 bytes to keep the caller's block aligned for any type.
struct BlockHeader {
    uint64_t size;
    uint64_t magic;
};
constexpr uint64_t BlockMagic = 0x564f52424c4f434bull; // "VORBLOCK"
static_assert(sizeof(BlockHeader) == 16);

bool LimitRead = false;
uint64_t Limit = 0; // 0: unlimited
uint64_t Held = 0;
MemoryReliefFunc Relief = nullptr;

void ReadLimitFromEnvironment() {
    Limit = 0;
    const char *env = getenv("VOR_HEAP_LIMIT");
    if (env && *env) {
        char *end = nullptr;
        unsigned long long v = strtoull(env, &end, 10);
        if (end && *end == '\0')
            Limit = v;
    }
    LimitRead = true;
}

void CheckLimitRead() {
    if (!LimitRead)
        ReadLimitFromEnvironment();
}

// Requests of 1024 bytes or more go up to the next multiple of 4096; 64 bits cannot wrap here.
uint64_t RoundSize(uint32_t size) {
    if (size < 1024)
        return size;
    return ((uint64_t)size + 4095) & ~(uint64_t)4095;
}

BlockHeader *HeaderOf(void *ptr) {
    BlockHeader *h = (BlockHeader *)ptr - 1;
    if (h->magic != BlockMagic)
        ProgError("BUG: memory block %p was not allocated by the memory functions", ptr);
    return h;
}

bool FitsBudget(uint64_t release, uint64_t want) {
    CheckLimitRead();
    return Limit == 0 || Held - release + want <= Limit;
}

// One allocation attempt; nullptr when the budget or the heap says no.
void *TryAllocate(uint64_t size) {
    if (!FitsBudget(0, size))
        return nullptr;
    BlockHeader *h = (BlockHeader *)malloc(sizeof(BlockHeader) + size);
    if (!h)
        return nullptr;
    h->size = size;
    h->magic = BlockMagic;
    Held += size;
    return h + 1;
}

// One reallocation attempt; nullptr (old block untouched) when the budget or the heap says no.
void *TryResize(void *old, uint64_t size) {
    BlockHeader *h = HeaderOf(old);
    uint64_t oldsize = h->size;
    if (!FitsBudget(oldsize, size))
        return nullptr;
    BlockHeader *n = (BlockHeader *)realloc(h, sizeof(BlockHeader) + size);
    if (!n)
        return nullptr;
    n->size = size;
    Held = Held - oldsize + size;
    return n + 1;
}

// kind ("" or "far ") names the request in the fatal message.
void *Allocate(uint32_t size, const char *kind) {
    uint64_t rounded = RoundSize(size);
    void *p = TryAllocate(rounded);
    while (!p && Relief && Relief())
        p = TryAllocate(rounded);
    if (!p) {
        FreeSomeMemory();
        p = TryAllocate(rounded);
        if (!p)
            ProgError("out of memory (cannot allocate %lu %sbytes)", (unsigned long)rounded, kind);
    }
    return p;
}

void *Resize(void *old, uint32_t size, const char *kind) {
    if (!old)
        return Allocate(size, kind);
    uint64_t rounded = RoundSize(size);
    void *p = TryResize(old, rounded);
    while (!p && Relief && Relief())
        p = TryResize(old, rounded);
    if (!p) {
        // The block being resized may be one of the level arrays: it must stay where it is while the
        // others go out, or the retry would resize a block that swapping has already freed.
        FreeSomeMemoryExcept(old);
        p = TryResize(old, rounded);
        if (!p)
            ProgError("out of memory (cannot reallocate %lu %sbytes)", (unsigned long)rounded, kind);
    }
    return p;
}

void Release(void *ptr) {
    if (!ptr)
        return;
    BlockHeader *h = HeaderOf(ptr);
    Held -= h->size;
    h->magic = 0;
    free(h);
}

} // namespace

void *GetMemory(uint32_t size) { return Allocate(size, ""); }

void *ResizeMemory(void *old, uint32_t size) { return Resize(old, size, ""); }

void FreeMemory(void *ptr) { Release(ptr); }

void *GetFarMemory(uint32_t size) { return Allocate(size, "far "); }

void *ResizeFarMemory(void *old, uint32_t size) { return Resize(old, size, "far "); }

void FreeFarMemory(void *ptr) { Release(ptr); }

void SetHeapLimit(uint64_t bytes) {
    Limit = bytes;
    LimitRead = true;
}

uint64_t HeapLimit() {
    CheckLimitRead();
    return Limit;
}

uint64_t HeapHeld() { return Held; }

uint64_t HeapFree() {
    CheckLimitRead();
    if (Limit != 0)
        return Held >= Limit ? 0 : Limit - Held;
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pagesize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pagesize <= 0)
        return UINT32_MAX;
    return (uint64_t)pages * (uint64_t)pagesize;
}

void SetMemoryReliefHook(MemoryReliefFunc hook) { Relief = hook; }

void ResetMemory() { ReadLimitFromEnvironment(); }
