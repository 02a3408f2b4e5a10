// Picture viewer: flats, wall textures and pictures drawn from the WAD data, and the texture and sprite
// choosers. Every read is bounded by the entry it reads: malformed data is drawn as far as it is valid.
#pragma once

#include "walltex.h"

// The three picture hooks of the name chooser. Each draws the picture of that name into the box from
// (x0, y0) to (x1, y1), top-left corner at (x0, y0); a name with no entry gets a dark-grey cross (flats
// and pictures) or nothing (wall textures).

// The 64x64 flat; an entry shorter than 4096 bytes is drawn as far as it goes.
void DisplayFloorTexture(int x0, int y0, int x1, int y1, const char *texname);
// A picture (sprite or patch), clipped to the box; draws nothing while a key is waiting. A column whose
// posts run past the entry or past 512 bytes is drawn up to that point.
void DisplayPic(int x0, int y0, int x1, int y1, const char *picname);
// The wall texture assembled from its patches and clipped to its own size and the box, with "WxH" written
// in the label area left of the box; draws nothing while a key is waiting.
void DisplayWallTexture(int x0, int y0, int x1, int y1, const char *texname);

// The choosers switch to the picture mode while they are up. name holds at least 9 characters: in, the
// starting name; out, the name chosen, or empty when the user cancelled.
void ChooseFloorTexture(int x0, int y0, const char *prompt, int listsize, char **list, char *name);
void ChooseWallTexture(int x0, int y0, const char *prompt, int listsize, char **list, char *name);

// Browses the sprites in graphics mode, starting at sname (at most 8 characters; null: the first sprite).
// x0, y0 place the chooser (-1 centres it); prompt is its title.
void ChooseSprite(int x0, int y0, const char *prompt, const char *sname);

// qsort ordering of two sprite list entries (char * each): byte by byte, case-sensitive.
int SortSprites(const void *a, const void *b);
