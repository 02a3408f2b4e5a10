// Mouse layer over the platform mouse.
#include "mouse.h"

#include "gfx.h"
#include "platform/platform.h"

Bool UseMouse = 0;

// The pointer's show level, counted as a PC mouse driver counts it: -1 after a reset (hidden), each hide
// lowers it, each show raises it up to 0, and the pointer is visible at 0 only.
static int showLevel = -1;

void CheckMouseDriver() {
    UseMouse = PlatMousePresent() ? 1 : 0;
    showLevel = -1;
    PlatMouseShow(false);
}

void ShowMousePointer() {
    if (showLevel < 0)
        showLevel++;
    PlatMouseShow(showLevel == 0);
}

void HideMousePointer() {
    showLevel--;
    PlatMouseShow(false);
}

Bool MousePointerShown() { return showLevel == 0; }

void GetMouseCoords(int *x, int *y, int *buttons) {
    int mx = 0, my = 0, mb = 0;
    PlatMouseRead(&mx, &my, &mb);
    if (x != nullptr)
        *x = mx;
    if (y != nullptr)
        *y = my;
    if (buttons != nullptr)
        *buttons = mb;
}

void SetMouseCoords(int x, int y) { PlatMouseSet(x, y); }

void SetMouseLimits(int x0, int y0, int x1, int y1) { PlatMouseLimits(x0, y0, x1, y1); }

void ResetMouseLimits() { PlatMouseLimits(0, 0, ScrMaxX, ScrMaxY); }

void ResetMouse() {
    UseMouse = 0;
    showLevel = -1;
}
