// Graphics layer: mode entry and exit, the game palette, colour translation, the map-to-screen
// transformation, the drawing primitives in map and screen coordinates and the pointer with its rulers.
// Everything the editor draws goes through here to the platform framebuffer.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry.h"
#include "vor.h"

// 0 text mode; 2 the 16-colour 640x480 mode; negative: a 256-colour mode (-n for mode n of the driver
// named by BGIDriver, -1 also for the picture viewer's mode). Negative means colours go through the
// game palette.
extern int GfxMode;
// Settings: the video mode number and the 256-colour driver asked for at start-up.
extern int VideoMode;
extern const char *BGIDriver;
// The window shows each screen pixel this many times over (1 to 4); on a large video mode the screen then
// has fewer, larger pixels (never fewer than 640x480).
extern int UIZoom;
extern int ScrMaxX, ScrMaxY;       // width - 1 and height - 1 of the current mode
extern int ScrCenterX, ScrCenterY; // ScrMaxX / 2 and ScrMaxY / 2
extern int PointerX, PointerY;     // the pointer in pixels (written by the editor loop and the mouse)
extern int OrigX, OrigY;           // the map point shown at the screen centre
extern float Scale;                // pixels per map unit

// Enters graphics mode. The first call settles the mode for the run: the BGIDriver/VideoMode mode when
// VideoMode > 0 and it can be had, else the 16-colour mode. Ends through ProgError when no mode opens.
void InitGfx();
// Back to text mode (closes the window); nothing when already in text mode.
void TermGfx();
// From the 16-colour mode to the picture viewer's 256-colour mode. 0 when not in mode 2 or when the
// picture driver failed before (it is then never tried again).
Bool SwitchToVGA256();
// Back from the picture viewer's mode (GfxMode -1) to the 16-colour mode; 0 and nothing otherwise.
Bool SwitchToVGA16();

// Clears the whole screen to the background colour.
void ClearScreen();
// Sets the drawing colour; colours 0..15 are translated to the game palette in 256-colour modes.
void SetColor(int color);
// The palette index for standard colour number color (or color itself outside 0..15 or in mode >= 0).
int TranslateToDoomColor(int color);
// Loads palette playpalnum (0..13) of the PLAYPAL lump; no lump, a lump too short for that palette or a
// number out of range changes nothing.
void SetDoomPalette(int playpalnum);

// The map-to-screen conversions. The difference is taken in wrapping signed 16-bit arithmetic, scaled in
// floating point and truncated towards zero; the final addition wraps to 16 bits again.
int MapToScreenX(int x);
int MapToScreenY(int y);
int ScreenToMapX(int sx);
int ScreenToMapY(int sy);

// Drawing in map coordinates, in the current colour, line style and write mode.
void DrawMapLine(int mapXstart, int mapYstart, int mapXend, int mapYend);
void DrawMapCircle(int mapXcenter, int mapYcenter, int mapRadius);
// A line with an arrowhead 16 map units long and wide at its end.
void DrawMapVector(int mapXstart, int mapYstart, int mapXend, int mapYend);
// A 50-unit vector from the point in the binary angle's direction (65536 to the turn).
void DrawMapArrow(int mapXstart, int mapYstart, unsigned angle);
// True when nothing that DrawMapLine or DrawMapVector draws between the points (in any line width), nor
// anything within mapMargin map units of them, can show on the whole-screen map view (no viewport
// offset): both ends lie beyond the same screen edge.
Bool MapLineOffScreen(int mapXstart, int mapYstart, int mapXend, int mapYend, int mapMargin);
// DrawMapLine and DrawMapVector on the whole-screen map view, skipping what MapLineOffScreen finds
// invisible: the same pixels, without the work for lines that miss the screen.
void DrawMapLineOnScreen(int mapXstart, int mapYstart, int mapXend, int mapYend);
void DrawMapVectorOnScreen(int mapXstart, int mapYstart, int mapXend, int mapYend);

// The screen position of a map point, as MapToScreenX and MapToScreenY give it.
struct ScreenPoint {
    int x, y;
};
// The screen positions of Vertexes[0 .. NumVertexes) at the present scale and origin, for a redraw that
// draws many lines between them (the Vertices must be in memory).
void VerticesOnScreen(std::vector<ScreenPoint> &points);
// DrawMapLineOnScreen and DrawMapVectorOnScreen between map points already converted.
void DrawMapLineOnScreen(ScreenPoint start, ScreenPoint end);
void DrawMapVectorOnScreen(ScreenPoint start, ScreenPoint end);
// The four sides of the box with corners (x0, y0) and (x1, y1), as DrawMapLine draws them from (x0, y0)
// to (x0, y1), on to (x1, y1), to (x1, y0) and back; nothing when MapLineOffScreen(x0, y0, x1, y1, 0).
void DrawMapBoxOnScreen(int x0, int y0, int x1, int y1);
// The two diagonals of the box around (x, y) r map units wide either way, as DrawMapLineOnScreen draws
// them from (x - r, y - r) to (x + r, y + r) and from (x + r, y - r) to (x - r, y + r).
void DrawMapCrossOnScreen(int x, int y, int r);

// Drawing in screen pixels.
void DrawScreenLine(int Xstart, int Ystart, int Xend, int Yend);
void DrawScreenBox(int Xstart, int Ystart, int Xend, int Yend); // filled with the current colour, edges included
// A raised light-grey panel; leaves the drawing colour black for the text that follows.
void DrawScreenBox3D(int Xstart, int Ystart, int Xend, int Yend);
// A sunken black field; leaves the drawing colour white.
void DrawScreenBoxHollow(int Xstart, int Ystart, int Xend, int Yend);
// A progress bar filled in light green to value (clamped to 0..1); no frame.
void DrawScreenMeter(int Xstart, int Ystart, int Xend, int Yend, float value);
// printf-style text (at most 119 characters) with its top-left corner at the point; a negative coordinate
// takes the previous text's x, or the line 10 pixels below the previous text's line.
void DrawScreenText(int Xstart, int Ystart, const char *msg, ...) __attribute__((format(printf, 3, 4)));
// Draws, or erases when drawn again at the same place, the pointer cross or (rulers) the distance rulers,
// in exclusive-or mode.
void DrawPointer(Bool rulers);

// Test support: back to the state at program start (text mode, first InitGfx not yet done).
void ResetGfx();
