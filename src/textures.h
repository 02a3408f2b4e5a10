// Picture viewer: flats, wall textures and pictures drawn from the WAD data, and the texture and sprite
// choosers.
#pragma once

// Browses the sprites in graphics mode, starting at sname (at most 8 characters; null: the first sprite).
// x0, y0 place the chooser (-1 centres it); prompt is its title.
void ChooseSprite(int x0, int y0, const char *prompt, const char *sname);
