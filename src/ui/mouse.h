// Mouse layer: presence test and the few pointer services the program uses, over the platform mouse.
// Positions are screen pixels; buttons are bits: 1 left, 2 right, 4 middle.
#pragma once

#include "vor.h"

extern Bool UseMouse; // 1 when a mouse answered the last CheckMouseDriver

// Resets the mouse (pointer hidden) and sets UseMouse to whether one is present.
void CheckMouseDriver();
// Show and hide are counted: the pointer is visible only when every hide has been matched by a show.
void ShowMousePointer();
void HideMousePointer();
// Whether the hides and shows so far leave the pointer visible.
Bool MousePointerShown();
// One read of the position and buttons; each result is stored only where its pointer is not null.
void GetMouseCoords(int *x, int *y, int *buttons);
void SetMouseCoords(int x, int y);
// Restricts the pointer to x0..x1 and y0..y1.
void SetMouseLimits(int x0, int y0, int x1, int y1);
// Restricts the pointer to the screen: 0..ScrMaxX and 0..ScrMaxY.
void ResetMouseLimits();

// Test support: no mouse checked yet, pointer hidden count cleared.
void ResetMouse();
