// Wall texture records of TEXTURE1 and TEXTURE2, and bounded reads of WAD entries.
#pragma once

#include <cstdint>

#include "wads.h"

// A wall texture record found in TEXTURE1 or TEXTURE2. Only records whose fixed part lies inside their
// entry count, and only the patch placements that the entry holds.
struct TextureRecord {
    MDirPtr entry;
    int32_t offset; // of the record within the entry
    int width, height;
    int numpatches; // as many as the entry holds
};

// Reads up to size bytes of the entry from offset on into buf; answers the number read, which is less when
// the entry ends first (0 for an offset outside it).
int32_t ReadEntry(MDirPtr entry, int32_t offset, int32_t size, void *buf);
// The whole entry in a new far block (release with FreeFarMemory); null for an empty entry.
uint8_t *ReadWholeEntry(MDirPtr entry, int32_t *size);
// Looks the wall texture up, TEXTURE1 first, then TEXTURE2, ignoring case; false when there is none.
bool FindTexture(const char *texname, TextureRecord *rec);

// Width and height of the wall texture named texname (TEXTURE1 first, then TEXTURE2, case ignored), or
// -1 and -1 when there is none.
void GetWallTextureSize(int *xsize, int *ysize, const char *texname);
