// Memory functions. None of them ever returns a null block: on failure the level arrays are swapped out
// (FreeSomeMemory) and the request is tried once more, then the program ends through ProgError.
#pragma once

#include <cstddef>
#include <cstdint>

void *GetMemory(uint32_t size); // near family: sizes below 64 KB
void *ResizeMemory(void *old, uint32_t size);
void FreeMemory(void *ptr);
void *GetFarMemory(uint32_t size); // far family: any size
void *ResizeFarMemory(void *old, uint32_t size);
void FreeFarMemory(void *ptr);

// Owns one block of a memory family and releases it when it goes out of scope, also when a fatal error
// unwinds past it (the test build's throwing ProgError): no cleanup path of its own is needed. Moves, never
// copies; release() gives the block up to the caller.
template <class T, void *(*Get)(uint32_t), void (*Free)(void *)> class BlockOwner {
  public:
    BlockOwner() = default;
    explicit BlockOwner(uint32_t bytes) : p_((T *)Get(bytes)) {}
    explicit BlockOwner(T *adopt) : p_(adopt) {}
    BlockOwner(BlockOwner &&o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    BlockOwner &operator=(BlockOwner &&o) noexcept {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    BlockOwner(const BlockOwner &) = delete;
    BlockOwner &operator=(const BlockOwner &) = delete;
    ~BlockOwner() { reset(); }
    T *get() const { return p_; }
    T &operator[](size_t i) const { return p_[i]; }
    explicit operator bool() const { return p_ != nullptr; }
    T *release() {
        T *q = p_;
        p_ = nullptr;
        return q;
    }
    void reset() {
        if (p_)
            Free(p_);
        p_ = nullptr;
    }

  private:
    T *p_ = nullptr;
};
template <class T = uint8_t> using MemoryBlock = BlockOwner<T, GetMemory, FreeMemory>;
template <class T = uint8_t> using FarBlock = BlockOwner<T, GetFarMemory, FreeFarMemory>;

// The heap budget: the total bytes of live blocks the program may hold. An allocation that would go over it
// fails as a real one does (so the swapping layer is exercised). The environment variable VOR_HEAP_LIMIT
// (bytes) sets it on first use; unset, empty or 0 means unlimited.
void SetHeapLimit(uint64_t bytes); // 0: unlimited
uint64_t HeapLimit();              // 0 when unlimited
uint64_t HeapHeld();               // bytes in live blocks, as requested after rounding
// Bytes that may still be allocated: the budget minus what is held, or, with no budget, the memory the
// system reports available.
uint64_t HeapFree();
// A function the allocators call when a request does not fit, before the level arrays are swapped out:
// it releases one block of something that can be done without (the oldest undo step) and returns true,
// or returns false when it has nothing left. Null: none.
typedef int (*MemoryReliefFunc)();
void SetMemoryReliefHook(MemoryReliefFunc hook);
// Back to the budget of the environment (tests); the count of held bytes stays true to the live blocks.
void ResetMemory();
