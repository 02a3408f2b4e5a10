// Memory functions. None of them ever returns a null block: on failure the level arrays are swapped out
// (FreeSomeMemory) and the request is tried once more, then the program ends through ProgError.
#pragma once

#include <cstddef>
#include <cstdint>

void *GetMemory(uint32_t size);                   // near family: sizes below 64 KB
void *ResizeMemory(void *old, uint32_t size);
void FreeMemory(void *ptr);
void *GetFarMemory(uint32_t size);                // far family: any size
void *ResizeFarMemory(void *old, uint32_t size);
void FreeFarMemory(void *ptr);
