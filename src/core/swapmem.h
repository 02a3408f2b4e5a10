// Object swapping: the level arrays go out to temporary files when memory runs short and come back when an
// operation declares that it needs them.
#pragma once

#include <cstdint>

#include "vor.h"

// The need flags of the running operation.
extern Bool NeedThings, NeedLineDefs, NeedSideDefs, NeedVertexes, NeedSectors;
// The temporary file holding each array, or "..." when that array is not out on disk.
extern char ThingsH[128], LineDefsH[128], SideDefsH[128], VertexesH[128], SectorsH[128];

// Marks all five arrays as resident (no temporary files). Called once at start-up.
void InitSwap();
// Declares exactly the arrays the running operation needs (object type codes, ended by a value not above
// 0; codes other than the five level arrays are ignored) and reads back those that are out on disk.
void ObjectsNeeded(int objtype, ...);
// Reads back every needed array that is out on disk.
void SwapInObjects();
// Writes every loaded array to its own temporary file and releases it, then reads back the needed ones.
void FreeSomeMemory();
// FreeSomeMemory, but the array whose block is keep stays in memory where it is (the block that a failed
// resize is about to retry on).
void FreeSomeMemoryExcept(const void *keep);
// Writes size bytes of ptr to a new temporary file named in handle and releases ptr. Fatal on any failure.
void SwapOut(void *ptr, char *handle, uint32_t size);
// Reads the array back from the file named in handle into a new block and deletes the file; nullptr and no
// file touched when the handle is "...".
void *SwapIn(char *handle, uint32_t size);
// The file that holds the array of handle: the handle's file while the array is out, the file being read
// back while SwapIn is at it (its handle is already cleared), else nullptr. For the recovery of unsaved work.
const char *SwapFileOf(const char *handle);
// The directory where the temporary files are made: $TMPDIR, or /tmp.
const char *SwapDirectory();
// Tests: removes any temporary file still named by a handle, marks all arrays resident, clears the needs.
void ResetSwap();
