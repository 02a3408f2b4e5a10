// Picture viewer: flats, pictures and wall textures read straight from the WAD entries, and the choosers
// that show them beside a name list.
#include "textures.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "bytes.h"
#include "fatal.h"
#include "gfx.h"
#include "host.h"
#include "memory.h"
#include "menus.h"
#include "mouse.h"
#include "platform/platform.h"
#include "walltex.h"

namespace {

// Bytes of column data read in one block, and the most a column's posts may take.
const int32_t WindowSize = 61440;
const int32_t ColumnSize = 512;

void DrawCross(int x0, int y0, int x1, int y1) {
    SetColor(8);
    DrawScreenLine(x0, y0, x1, y1);
    DrawScreenLine(x0, y1, x1, y0);
}

// Draws one column's posts from data (avail bytes, the column's own bytes only) at screen column x.
// Answers whether the column ended properly with a top row of 255.
bool DrawColumn(const uint8_t *data, int32_t avail, int x, int y0, int y1) {
    avail = std::min(avail, ColumnSize);
    int32_t i = 0;
    while (i < avail) {
        int row = data[i];
        if (row == 255)
            return true;
        if (i + 1 >= avail)
            return false;
        int n = data[i + 1];
        int32_t pix = i + 3;
        int valid = (int)std::max<int32_t>(0, std::min<int32_t>(n, avail - pix));
        for (int j = 0; j < valid; j++) {
            int y = y0 + row + j;
            if (y > y1)
                break;
            if (y >= y0)
                PlatPutPixel(x, y, data[pix + j]);
        }
        if (valid < n)
            return false;
        i += n + 4;
    }
    return false;
}

void HidePointer() {
    if (UseMouse)
        HideMousePointer();
}

void ShowPointer() {
    if (UseMouse)
        ShowMousePointer();
}

// Runs the name chooser in the picture mode. In the editor's own 256-colour modes (GfxMode below -1) the
// caller's position stands; in the picture mode the chooser goes to (cx, cy).
void RunChooser(int x0, int y0, int cx, int cy, const char *prompt, int listsize, char **list, int listdisp, char *name,
                int width, int height, NameHookFunc hook) {
    HidePointer();
    SwitchToVGA256();
    if (GfxMode >= -1) {
        x0 = cx;
        y0 = cy;
    }
    InputNameFromListWithFunc(x0, y0, prompt, listsize, list, listdisp, name, width, height, hook);
    SwitchToVGA16();
    ShowPointer();
}

} // namespace

void DisplayFloorTexture(int x0, int y0, int x1, int y1, const char *texname) {
    MDirPtr entry = FindMasterDir(MasterDir, texname);
    if (entry == nullptr) {
        DrawCross(x0, y0, x1, y1);
        return;
    }
    FarBlock<> owner(4096);
    uint8_t *flat = owner.get();
    int32_t got = ReadEntry(entry, 0, 4096, flat);
    // Only the rows (and the part of a row) that the entry holds, and only what fits in the box.
    int w = std::min(64, x1 - x0 + 1);
    int rows = std::min<int32_t>(got / 64, y1 - y0 + 1);
    PlatSetWriteMode(PLAT_COPY_PUT);
    if (w > 0 && rows > 0) {
        FarBlock<> img((uint32_t)(w * rows));
        for (int y = 0; y < rows; y++)
            memcpy(img.get() + y * w, flat + y * 64, (size_t)w);
        PlatPutImage(x0, y0, w, rows, img.get());
    }
    int rest = std::min<int32_t>(got % 64, w);
    if (rows == got / 64 && rows < y1 - y0 + 1 && rest > 0)
        PlatPutImage(x0, y0 + rows, rest, 1, flat + rows * 64);
}

void DisplayPic(int x0, int y0, int x1, int y1, const char *picname) {
    if (PlatKeyWaiting())
        return;
    MDirPtr entry = FindMasterDir(MasterDir, picname);
    if (entry == nullptr) {
        DrawCross(x0, y0, x1, y1);
        return;
    }
    int32_t size = entry->dir.size;
    uint8_t header[8];
    if (ReadEntry(entry, 0, 8, header) < 8)
        return;
    int32_t width = std::min<int32_t>(GetU16(header), (size - 8) / 4);
    if (width <= 0)
        return;
    FarBlock<> tableOwner((uint32_t)(4 * width));
    uint8_t *table = tableOwner.get();
    ReadEntry(entry, 8, 4 * width, table);

    int32_t first = Get32(table);
    FarBlock<> windowOwner((uint32_t)WindowSize);
    uint8_t *window = windowOwner.get();
    int32_t windowlen = ReadEntry(entry, first, WindowSize, window);
    bool broken = false;
    for (int32_t c = 0; c < width; c++) {
        int x = x0 + c;
        if (x > x1)
            break;
        int32_t o = Get32(table + 4 * c);
        // Offsets are any 32-bit values: their distance can exceed 32 bits.
        int64_t rel = (int64_t)o - first;
        if (rel >= 0 && rel < WindowSize - ColumnSize && rel < windowlen) {
            broken |= !DrawColumn(window + rel, windowlen - (int32_t)rel, x, y0, y1);
        } else {
            MemoryBlock<> column(ColumnSize);
            int32_t got = ReadEntry(entry, o, ColumnSize, column.get());
            broken |= !DrawColumn(column.get(), got, x, y0, y1);
        }
    }
    if (broken)
        LogMessage("Picture %.8s has a column that does not end within its data; drawn as far as it goes.\n", picname);
}

void DisplayWallTexture(int x0, int y0, int x1, int y1, const char *texname) {
    if (PlatKeyWaiting())
        return;
    TextureRecord rec;
    bool found = FindTexture(texname, &rec);
    SetColor(7);
    DrawScreenBox(x0 - 171, y0 + 40, x0 - 110, y0 + 50);
    if (!found)
        return;
    SetColor(0);
    DrawScreenText(x0 - 171, y0 + 40, "%dx%d", rec.width, rec.height);
    if (PlatKeyWaiting())
        return;
    // The last column and row of the texture; patches hanging over it are clipped.
    if (x1 > x0 + rec.width - 1)
        x1 = x0 + rec.width - 1;
    if (y1 > y0 + rec.height - 1)
        y1 = y0 + rec.height - 1;
    if (x1 < x0 || y1 < y0)
        return;

    MDirPtr pnames = FindMasterDir(MasterDir, "PNAMES");
    int32_t pnsize = 0;
    FarBlock<> pnOwner(pnames != nullptr ? ReadWholeEntry(pnames, &pnsize) : nullptr);
    const uint8_t *pn = pnOwner.get();
    int32_t numpnames = pn != nullptr && pnsize >= 4 ? std::min(Get32(pn), (pnsize - 4) / 8) : 0;
    FarBlock<> patches;
    if (rec.numpatches > 0) {
        patches = FarBlock<>((uint32_t)(10 * rec.numpatches));
        ReadEntry(rec.entry, rec.offset + 22, 10 * rec.numpatches, patches.get());
    }

    PlatSetViewport(x0, y0, x1, y1, true);
    for (int p = 0; p < rec.numpatches; p++) {
        const uint8_t *pl = patches.get() + 10 * p;
        int xorig = (int16_t)GetU16(pl), yorig = (int16_t)GetU16(pl + 2);
        int num = GetU16(pl + 4);
        if (num >= numpnames)
            continue;
        char name[9];
        for (int i = 0; i < 8; i++)
            name[i] = (char)toupper(pn[4 + 8 * num + i]);
        name[8] = '\0';
        DisplayPic(xorig, yorig, x1 - x0, y1 - y0, name);
    }
    PlatSetViewport(0, 0, ScrMaxX, ScrMaxY, true);
}

void ChooseFloorTexture(int x0, int y0, const char *prompt, int listsize, char **list, char *name) {
    RunChooser(x0, y0, -1, -1, prompt, listsize, list, 5, name, 64, 64, DisplayFloorTexture);
}

void ChooseWallTexture(int x0, int y0, const char *prompt, int listsize, char **list, char *name) {
    RunChooser(x0, y0, 0, -1, prompt, listsize, list, 11, name, 256, 128, DisplayWallTexture);
}

int SortSprites(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

void ChooseSprite(int x0, int y0, const char *prompt, const char *sname) {
    MDirPtr start = FindMasterDir(MasterDir, "S_START");
    int count = 0;
    if (start != nullptr)
        for (MDirPtr m = start->next; m != nullptr && strncmp(m->dir.name, "S_END", 8) != 0; m = m->next)
            count++;
    if (count == 0) {
        // Nothing to browse: say so rather than open an empty chooser.
        HidePointer();
        Beep();
        Notify(-1, -1, "There are no sprites in the open WAD files", "(no entries between S_START and S_END).");
        ShowPointer();
        return;
    }
    char **list = (char **)GetFarMemory((uint32_t)(count * sizeof(char *)));
    MDirPtr m = start->next;
    for (int i = 0; i < count; i++, m = m->next) {
        list[i] = (char *)GetMemory(9);
        memcpy(list[i], m->dir.name, 8);
        list[i][8] = '\0';
    }
    qsort(list, (size_t)count, sizeof(char *), SortSprites);

    char name[9];
    if (sname != nullptr) {
        // The prompt's argument may be typed in lower case; sprite names are upper case, as the chooser
        // makes every typed letter.
        int i = 0;
        for (; i < 8 && sname[i] != '\0'; i++)
            name[i] = (char)toupper((unsigned char)sname[i]);
        name[i] = '\0';
    } else {
        memcpy(name, list[0], 9);
    }
    RunChooser(x0, y0, 0, -1, prompt, count, list, 11, name, 256, 128, DisplayPic);

    for (int i = 0; i < count; i++)
        FreeMemory(list[i]);
    FreeFarMemory(list);
}
