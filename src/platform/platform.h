// The platform layer: VOR's own replacement for the PC's graphics library, mouse driver, BIOS keyboard,
// speaker and console. Only files under src/platform/ talk to SDL, the terminal or the operating system's
// window and audio services. Two back ends share one 8-bit framebuffer: a real SDL window, and a headless
// one (VOR_VIDEO=headless) whose input comes from a script (VOR_EVENTS) and whose screen can be saved as PNG.
#pragma once

#include <cstdint>

// ---- Screen -----------------------------------------------------------------------------------------------
// Opens the graphics screen of width x height pixels; colours is 16 (standard VGA colours loaded) or 256
// (palette set with PlatSetPalette). Opens the window, or the headless framebuffer. Returns false when the
// mode cannot be had. Calling it while a screen is open changes the mode in place.
bool PlatOpenScreen(int width, int height, int colours);
void PlatCloseScreen(); // back to text mode: the window closes
// The window opened next shows every screen pixel as zoom x zoom window pixels (1 to 4, clamped); with 1
// it is twice the size when the display has room for that. The window can be resized freely after.
void PlatSetWindowZoom(int zoom);
bool PlatScreenIsOpen();
int PlatScreenWidth();
int PlatScreenHeight();
uint8_t *PlatFramebuffer(); // width*height colour indexes, row by row
// Loads count colours from rgb (3 bytes each, 0..255) starting at index first.
void PlatSetPalette(int first, int count, const uint8_t *rgb);
const uint8_t *PlatPalette(); // 768 bytes: the current palette
// Shows the framebuffer (and the drawn pointer) in the window; cheap when nothing changed. Input polls and
// delays present by themselves, so the program need not call it.
void PlatPresent();
bool PlatSavePNG(const char *filename); // the framebuffer in the current palette
// The window's title (copied), now and for windows opened later; "VOR" until set.
void PlatSetTitle(const char *title);

// ---- Drawing primitives (the program's own, writing the framebuffer) --------------------------------------
// The write mode applies to lines, circles and images; bars, pixels and text always copy. Text and bars are
// never styled; lines take the style and thickness, circles are always one pixel wide and solid.
enum { PLAT_COPY_PUT = 0, PLAT_XOR_PUT = 1 };
enum { PLAT_SOLID_LINE = 0, PLAT_DOTTED_LINE = 1, PLAT_CENTER_LINE = 2, PLAT_DASHED_LINE = 3, PLAT_USERBIT_LINE = 4 };
enum { PLAT_NORM_WIDTH = 1, PLAT_THICK_WIDTH = 3 };
void PlatSetColor(int colour); // colour index as stored in the framebuffer (no translation here)
int PlatGetColor();
void PlatSetBkColor(int colour);
int PlatGetBkColor();
void PlatSetLineStyle(int style, unsigned pattern, int thickness);
void PlatSetWriteMode(int mode);
int PlatGetWriteMode();
void PlatSetFillColor(int colour); // solid fill colour for PlatBar
// Viewport: drawing coordinates are relative to (left, top); with clip set nothing is drawn outside it.
void PlatSetViewport(int left, int top, int right, int bottom, bool clip);
void PlatClearDevice(); // whole screen to the background colour, viewport reset
void PlatClearViewport();
void PlatLine(int x1, int y1, int x2, int y2);
// Lines one after the other, as PlatLine draws them.
struct PlatSegment {
    int x1, y1, x2, y2;
};
void PlatLines(const PlatSegment *lines, int count);
// The four sides of a box as PlatLines draws them: from (x0, y0) to (x0, y1), on to (x1, y1), to (x1, y0) and back.
void PlatBoxLines(int x0, int y0, int x1, int y1);
void PlatCircle(int x, int y, int radius);
void PlatBar(int left, int top, int right, int bottom); // filled, fill colour, no outline
void PlatPutPixel(int x, int y, int colour);
int PlatGetPixel(int x, int y);
// Copies a width x height block of colour indexes to (x, y), clipped, honouring the write mode.
void PlatPutImage(int x, int y, int width, int height, const uint8_t *pixels);
void PlatOutText(int x, int y, const char *text); // code page 437, 8x8 font, current colour

// ---- Keyboard (BIOS-style 16-bit key codes: scan code high byte, character low byte) ----------------------
bool PlatKeyWaiting(); // a key is queued (also pumps window events)
int PlatReadKey();     // blocks until a key comes, without burning the CPU
int PlatShiftState();  // bits: 0/1 Shift, 2 Ctrl, 3 Alt, 4 Scroll Lock

// ---- Mouse ------------------------------------------------------------------------------------------------
bool PlatMousePresent();
void PlatMouseShow(bool shown); // the pointer is drawn by the platform over the framebuffer when shown
void PlatMouseRead(int *x, int *y, int *buttons); // logical pixels; buttons 1 left, 2 right, 4 middle
void PlatMouseSet(int x, int y);
void PlatMouseLimits(int xmin, int ymin, int xmax, int ymax);
// The mouse wheel's steps since the last call (positive: turned away from the user), then none again.
// Takes no poll of its own: the steps are those the last poll (a mouse read, a key test) brought.
int PlatMouseWheel();
// The Space bar is down now. Its press is also queued as a key; holding it is what this tells.
bool PlatSpaceHeld();

// ---- Speaker and time -------------------------------------------------------------------------------------
// Starts a tone (square wave) on the sound device, with or without the window; silent headless and where
// there is no device. PlatNoSound stops it.
void PlatSound(int freq);
void PlatNoSound();
void PlatDelay(int msec); // headless: virtual time, returns at once

// ---- Console (text mode) ----------------------------------------------------------------------------------
#include "platform/console.h"

// ---- Fatal errors ---------------------------------------------------------------------------------------
// Called with the message when the input script cannot be read or has a bad line, or ends while input is
// still wanted; must not return. The program installs its own fatal exit; the default prints the message
// and ends with status 5.
extern void (*PlatFatalError)(const char *message);

// ---- Scripted input and tests -----------------------------------------------------------------------------
// Replaces the input script (the VOR_EVENTS file) with text in the same format; null means no script. A bad
// line ends the program through PlatFatalError naming the line.
void PlatSetEventScript(const char *text);
int PlatScriptLinesLeft();   // script lines (a pending wait counts as one) not yet taken
long long PlatVirtualTime(); // headless: milliseconds of PlatDelay so far
// Milliseconds from an arbitrary start: the virtual time headless, the real time otherwise.
long long PlatTicks();
bool PlatTimeIsVirtual(); // headless: delays return at once
// Closes the screen and the sound device and forgets every state: drawing settings, keys, mouse, script,
// virtual time. The back end (VOR_VIDEO), the script (VOR_EVENTS) and the sound device are found again when
// next needed.
void PlatReset();
