// The headless 640x480 16-colour screen of the in-process tests: opened over an input script, read back
// pixel by pixel, and checked for a text in a colour in its 8x8 cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gfx.h"
#include "main.h"
#include "mouse.h"
#include "platform/platform.h"

// Makes ProgError throw and the next screen headless, with no events file or mouse choice taken from outside.
inline void UseHeadlessScreen() {
    ProgErrorThrows = true;
    setenv("VOR_VIDEO", "headless", 1);
    unsetenv("VOR_EVENTS");
    unsetenv("VOR_MOUSE");
}

// Closes the screen, the mouse layer and the platform layer, as at a fresh start.
inline void CloseScreen() {
    ResetGfx();
    ResetMouse();
    PlatReset();
}

// Enters the 16-colour graphics mode with the script (one action per line) as the input.
inline void OpenScreen(const std::string &script) {
    PlatSetEventScript((script + "\n").c_str());
    VideoMode = 0;
    InitGfx();
}

inline int Pixel(int x, int y) { return PlatFramebuffer()[y * PlatScreenWidth() + x]; }

// Pixels of a colour within a rectangle (edges included).
inline int CountColour(int x0, int y0, int x1, int y1, int colour) {
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            n += Pixel(x, y) == colour;
    return n;
}

// Whether the screen shows exactly this text in this colour in the text's 8x8 cells at (x, y): every pixel
// of the colour there belongs to the glyphs, and every glyph pixel has the colour. The text is drawn over a
// bar of another colour to learn its glyph pixels, then the cells are put back as they were.
inline bool TextShown(int x, int y, const std::string &text, int colour) {
    int w = 8 * (int)text.size(), width = PlatScreenWidth();
    uint8_t *fb = PlatFramebuffer();
    std::vector<uint8_t> saved;
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < w; i++)
            saved.push_back(fb[(y + j) * width + x + i]);
    PlatSetWriteMode(PLAT_COPY_PUT);
    PlatSetFillColor(colour == 1 ? 2 : 1);
    PlatBar(x, y, x + w - 1, y + 7);
    PlatSetColor(colour);
    PlatOutText(x, y, text.c_str());
    bool same = true;
    size_t k = 0;
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < w; i++, k++) {
            uint8_t &p = fb[(y + j) * width + x + i];
            if ((p == colour) != (saved[k] == colour))
                same = false;
            p = saved[k];
        }
    return same;
}

// Compares the screen with the golden screen of this name: a hash of the framebuffer kept in
// tests/golden/gfx_screens.txt. With VOR_UPDATE_GOLDEN=1 the entry is rewritten instead and the screen is
// written as a PNG beside it for review.
inline void ExpectGolden(const std::string &name) {
    uint64_t h = 1469598103934665603ull;
    const uint8_t *fb = PlatFramebuffer();
    for (int i = 0; i < PlatScreenWidth() * PlatScreenHeight(); i++)
        h = (h ^ fb[i]) * 1099511628211ull;
    char hash[24];
    snprintf(hash, sizeof hash, "%016llx", (unsigned long long)h);
    std::string file = std::string(VOR_SOURCE_DIR) + "/tests/golden/gfx_screens.txt";
    std::map<std::string, std::string> golden;
    {
        std::ifstream in(file);
        std::string n, v;
        while (in >> n >> v)
            golden[n] = v;
    }
    if (getenv("VOR_UPDATE_GOLDEN") != nullptr) {
        golden[name] = hash;
        std::ofstream out(file);
        for (const auto &g : golden)
            out << g.first << " " << g.second << "\n";
        PlatSavePNG((std::string(VOR_SOURCE_DIR) + "/tests/golden/gfx_" + name + ".png").c_str());
        return;
    }
    ASSERT_TRUE(golden.count(name)) << "no golden screen " << name << " (run with VOR_UPDATE_GOLDEN=1)";
    EXPECT_EQ(golden[name], hash) << "screen " << name << " changed";
}
