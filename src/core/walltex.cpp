// Wall texture records of TEXTURE1 and TEXTURE2, and bounded reads of WAD entries.
#include "walltex.h"

#include <strings.h>

#include <algorithm>

#include "bytes.h"
#include "memory.h"

// BasicWadRead takes less than 64 KB at a time.
int32_t ReadEntry(MDirPtr entry, int32_t offset, int32_t size, void *buf) {
    if (offset < 0 || size <= 0 || offset >= entry->dir.size)
        return 0;
    size = std::min(size, entry->dir.size - offset);
    BasicWadSeek(entry->wadfile, entry->dir.start + offset);
    uint8_t *p = (uint8_t *)buf;
    for (int32_t done = 0; done < size;) {
        int32_t piece = std::min<int32_t>(size - done, 32768);
        BasicWadRead(entry->wadfile, p + done, piece);
        done += piece;
    }
    return size;
}

uint8_t *ReadWholeEntry(MDirPtr entry, int32_t *size) {
    *size = entry->dir.size;
    if (*size <= 0)
        return nullptr;
    uint8_t *buf = (uint8_t *)GetFarMemory((uint32_t)*size);
    ReadEntry(entry, 0, *size, buf);
    return buf;
}

namespace {

// Looks texname up in one texture entry. strncasecmp stops at the first zero byte, so a record name is
// compared over its 8 bytes at most and a shorter wanted name must match it up to its terminator.
bool FindTextureIn(const char *lumpname, const char *texname, TextureRecord *rec) {
    MDirPtr entry = FindMasterDir(MasterDir, lumpname);
    if (entry == nullptr)
        return false;
    int32_t size = 0;
    FarBlock<> owner(ReadWholeEntry(entry, &size));
    const uint8_t *data = owner.get();
    bool found = false;
    if (data != nullptr && size >= 4) {
        int32_t count = Get32(data);
        if (count < 0)
            count = 0;
        count = std::min(count, (size - 4) / 4);
        for (int32_t i = 0; i < count && !found; i++) {
            int32_t off = Get32(data + 4 + 4 * i);
            if (off < 0 || off > size - 22)
                continue;
            if (strncasecmp((const char *)data + off, texname, 8) != 0)
                continue;
            found = true;
            rec->entry = entry;
            rec->offset = off;
            rec->width = GetU16(data + off + 12);
            rec->height = GetU16(data + off + 14);
            rec->numpatches = std::min<int32_t>(GetU16(data + off + 20), (size - off - 22) / 10);
        }
    }
    return found;
}

} // namespace

// TEXTURE1 wins over TEXTURE2.
bool FindTexture(const char *texname, TextureRecord *rec) {
    return FindTextureIn("TEXTURE1", texname, rec) || FindTextureIn("TEXTURE2", texname, rec);
}

void GetWallTextureSize(int *xsize, int *ysize, const char *texname) {
    TextureRecord rec;
    if (FindTexture(texname, &rec)) {
        *xsize = rec.width;
        *ysize = rec.height;
    } else {
        *xsize = -1;
        *ysize = -1;
    }
}
