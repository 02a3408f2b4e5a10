// The window back end: an SDL window showing the framebuffer scaled to fit, its keyboard and mouse events
// turned into BIOS key codes and logical mouse pixels.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platimpl.h"

namespace {

// (Never destroyed: the leak checker runs after static destructors.)
std::string &WindowTitle = *new std::string("VOR");

SDL_Window *window = nullptr;
SDL_Renderer *renderer = nullptr;
SDL_Texture *texture = nullptr;
int texWidth = 0, texHeight = 0;
std::vector<uint32_t> rgb;    // the frame being converted for the window
std::vector<uint8_t> shownFb; // the framebuffer as last shown
uint8_t shownPalette[768];
int shownPointerX = -1, shownPointerY = -1;
bool shownPointer = false;
bool mustShow = true; // the window needs a full present (new, resized, exposed)
Uint32 lastPresent = 0;
bool suppressText = false; // the text event of a key already turned into a Ctrl or Alt code

// The pointer the platform draws: X outline (black), O inside (white), hot spot at the top left.
const char *const pointerShape[] = {
    "X           ", "XX          ", "XOX         ", "XOOX        ", "XOOOX       ", "XOOOOX      ",
    "XOOOOOX     ", "XOOOOOOX    ", "XOOOOOOOX   ", "XOOOOOXXXX  ", "XOOXOOX     ", "XOX XOOX    ",
    "XX  XOOX    ", "X    XOOX   ", "     XOOX   ", "      XX    ",
};

// Twice the size on a display that has room for it, else the screen's own size.
int WindowScale(int width, int height) {
    SDL_DisplayMode dm;
    int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &dm) == 0 && dm.w >= 2 * width + 64 &&
        dm.h >= 2 * height + 96)
        return 2;
    return 1;
}

void UpdateScaling() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // Whole multiples keep the pixels square and sharp; a window smaller than the screen still shows all.
    SDL_RenderSetIntegerScale(renderer, (w >= texWidth && h >= texHeight) ? SDL_TRUE : SDL_FALSE);
    mustShow = true;
}

int ModsFromSdl(SDL_Keymod m) {
    int s = 0;
    if (m & KMOD_RSHIFT)
        s |= 0x01;
    if (m & KMOD_LSHIFT)
        s |= 0x02;
    if (m & KMOD_CTRL)
        s |= PLAT_MOD_CTRL;
    if (m & KMOD_ALT)
        s |= PLAT_MOD_ALT;
    return s;
}

// The key of an SDL key that has no text of its own (or is used with Ctrl or Alt); -1 for none.
int KeyOfSdl(const SDL_Keysym &ks, bool numLock) {
    switch (ks.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return PK_ENTER;
    case SDLK_ESCAPE: return PK_ESC;
    case SDLK_TAB: return PK_TAB;
    case SDLK_BACKSPACE: return PK_BACKSPACE;
    case SDLK_UP: return PK_UP;
    case SDLK_DOWN: return PK_DOWN;
    case SDLK_LEFT: return PK_LEFT;
    case SDLK_RIGHT: return PK_RIGHT;
    case SDLK_PAGEUP: return PK_PGUP;
    case SDLK_PAGEDOWN: return PK_PGDN;
    case SDLK_HOME: return PK_HOME;
    case SDLK_END: return PK_END;
    case SDLK_INSERT: return PK_INS;
    case SDLK_DELETE: return PK_DEL;
    default: break;
    }
    if (ks.sym >= SDLK_F1 && ks.sym <= SDLK_F12)
        return PK_F1 + (ks.sym - SDLK_F1);
    if (!numLock) {
        switch (ks.sym) {
        case SDLK_KP_8: return PK_UP;
        case SDLK_KP_2: return PK_DOWN;
        case SDLK_KP_4: return PK_LEFT;
        case SDLK_KP_6: return PK_RIGHT;
        case SDLK_KP_9: return PK_PGUP;
        case SDLK_KP_3: return PK_PGDN;
        case SDLK_KP_7: return PK_HOME;
        case SDLK_KP_1: return PK_END;
        case SDLK_KP_0: return PK_INS;
        case SDLK_KP_PERIOD: return PK_DEL;
        default: break;
        }
    }
    return -1;
}

// The PC's keyboard buffer holds 15 keys; like it, drop what comes beyond, so that a key held down while
// the program is busy does not run on long after it is let go.
void Queue(int code) {
    if (code != 0 && PlatIn.keys.size() < 15)
        PlatIn.keys.push_back(code);
}

void ClampMouse() {
    PlatIn.mouseX = std::max(PlatIn.xmin, std::min(PlatIn.xmax, PlatIn.mouseX));
    PlatIn.mouseY = std::max(PlatIn.ymin, std::min(PlatIn.ymax, PlatIn.mouseY));
}

// Returns true for an event that is input to the program.
bool Handle(const SDL_Event &ev) {
    switch (ev.type) {
    case SDL_KEYDOWN: {
        const SDL_Keysym &ks = ev.key.keysym;
        PlatIn.windowMods = ModsFromSdl(SDL_GetModState());
        if (ks.scancode == SDL_SCANCODE_SPACE)
            PlatIn.spaceHeld = true;
        if (ks.scancode == SDL_SCANCODE_SCROLLLOCK) {
            if (!ev.key.repeat)
                PlatIn.scrollLock = !PlatIn.scrollLock;
            return true;
        }
        suppressText = false;
        int mods = PlatIn.windowMods;
        if (ks.mod & KMOD_MODE) // AltGr: the character it gives comes as text
            mods &= ~(PLAT_MOD_CTRL | PLAT_MOD_ALT);
        int key = KeyOfSdl(ks, (ks.mod & KMOD_NUM) != 0);
        if (key >= 0) {
            Queue(PlatBiosKeyCode(key, mods));
            return true;
        }
        // Character keys come as text, in the user's layout; with Ctrl or Alt they are commands instead.
        if ((mods & (PLAT_MOD_CTRL | PLAT_MOD_ALT)) && ks.sym >= 32 && ks.sym <= 126) {
            Queue(PlatBiosKeyCode((int)ks.sym, mods));
            suppressText = true;
        }
        return true;
    }
    case SDL_KEYUP:
        PlatIn.windowMods = ModsFromSdl(SDL_GetModState());
        if (ev.key.keysym.scancode == SDL_SCANCODE_SPACE)
            PlatIn.spaceHeld = false;
        return true;
    case SDL_MOUSEWHEEL:
        PlatIn.wheel += ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
        return true;
    case SDL_TEXTINPUT:
        if (suppressText) {
            suppressText = false;
            return true;
        }
        for (const char *p = ev.text.text; *p != 0; p++)
            if ((unsigned char)*p >= 32 && (unsigned char)*p <= 126)
                Queue(PlatBiosKeyCode((unsigned char)*p, 0));
        return true;
    case SDL_MOUSEMOTION:
        PlatIn.mouseX = ev.motion.x;
        PlatIn.mouseY = ev.motion.y;
        ClampMouse();
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int bit = ev.button.button == SDL_BUTTON_LEFT     ? 1
                  : ev.button.button == SDL_BUTTON_RIGHT  ? 2
                  : ev.button.button == SDL_BUTTON_MIDDLE ? 4
                                                          : 0;
        if (ev.type == SDL_MOUSEBUTTONDOWN)
            PlatIn.buttons |= bit;
        else
            PlatIn.buttons &= ~bit;
        PlatIn.mouseX = ev.button.x;
        PlatIn.mouseY = ev.button.y;
        ClampMouse();
        return true;
    }
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            UpdateScaling();
        else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED)
            mustShow = true;
        else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            PlatIn.windowMods = 0; // keys let go elsewhere never send their release here
            PlatIn.spaceHeld = false;
        }
        return false;
    default:
        // The window's close button is not honoured: the editor is left through its own commands, so that
        // no stray click loses unsaved work.
        return false;
    }
}

} // namespace

bool WinOpen(int width, int height) {
    if (window == nullptr) {
        // Ctrl-C in the terminal must still stop the program, not become a window event.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // With no display at all (as over ssh) SDL falls back to drivers whose windows nobody sees; the
        // program would then wait for keys for ever. That is no screen: VOR_VIDEO=headless runs without one.
        const char *driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        int scale = PlatScr.zoom > 1 ? PlatScr.zoom : WindowScale(width, height);
        window = SDL_CreateWindow(WindowTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                                  height * scale, SDL_WINDOW_RESIZABLE);
        if (window != nullptr)
            renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr) {
            WinClose();
            return false;
        }
        SDL_ShowCursor(SDL_DISABLE);
        SDL_StartTextInput();
        SDL_RaiseWindow(window); // the keys typed next are for it
    } else if (width != texWidth || height != texHeight) {
        int scale = PlatScr.zoom > 1 ? PlatScr.zoom : WindowScale(width, height);
        SDL_SetWindowSize(window, width * scale, height * scale);
    }
    if (texture == nullptr || width != texWidth || height != texHeight) {
        if (texture != nullptr)
            SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture == nullptr) {
            WinClose();
            return false;
        }
        texWidth = width;
        texHeight = height;
        SDL_RenderSetLogicalSize(renderer, width, height);
    }
    rgb.assign((size_t)width * height, 0);
    shownFb.clear();
    UpdateScaling();
    return true;
}

void WinClose() {
    if (texture != nullptr)
        SDL_DestroyTexture(texture);
    if (renderer != nullptr)
        SDL_DestroyRenderer(renderer);
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    texWidth = texHeight = 0;
    rgb.clear();
    shownFb.clear();
    mustShow = true;
}

bool WinPump(int waitMs) {
    if (window == nullptr)
        return false;
    bool input = false;
    SDL_Event ev;
    if (waitMs > 0 && SDL_WaitEventTimeout(&ev, waitMs))
        input |= Handle(ev);
    while (SDL_PollEvent(&ev))
        input |= Handle(ev);
    if (mustShow)
        WinPresent(WIN_SHOW_ALWAYS);
    return input;
}

bool WinPresent(int when) {
    const bool force = when == WIN_SHOW_ALWAYS;
    if (window == nullptr || PlatScr.fb.empty())
        return false;
    const size_t n = PlatScr.fb.size();
    bool same = shownFb.size() == n && memcmp(shownFb.data(), PlatScr.fb.data(), n) == 0 &&
                memcmp(shownPalette, PlatScr.palette, sizeof shownPalette) == 0 &&
                shownPointer == PlatIn.pointerShown &&
                (!shownPointer || (shownPointerX == PlatIn.mouseX && shownPointerY == PlatIn.mouseY));
    if (same && !force && !mustShow)
        return false;
    Uint32 now = SDL_GetTicks();
    if (when == WIN_SHOW_CHANGED_PACED && !mustShow && now - lastPresent < 4)
        return false; // at most one frame every few milliseconds; the next poll shows the rest
    uint32_t pal[256];
    for (int i = 0; i < 256; i++)
        pal[i] =
            0xFF000000u | PlatScr.palette[3 * i] << 16 | PlatScr.palette[3 * i + 1] << 8 | PlatScr.palette[3 * i + 2];
    const uint8_t *src = PlatScr.fb.data();
    uint32_t *dst = rgb.data();
    for (size_t i = 0; i < n; i++)
        dst[i] = pal[src[i]];
    if (PlatIn.pointerShown) {
        for (int row = 0; row < (int)(sizeof pointerShape / sizeof pointerShape[0]); row++) {
            int y = PlatIn.mouseY + row;
            if (y < 0 || y >= texHeight)
                continue;
            for (int col = 0; pointerShape[row][col] != 0; col++) {
                int x = PlatIn.mouseX + col;
                char c = pointerShape[row][col];
                if (x >= 0 && x < texWidth && c != ' ')
                    dst[(size_t)y * texWidth + x] = c == 'X' ? 0xFF000000u : 0xFFFFFFFFu;
            }
        }
    }
    SDL_UpdateTexture(texture, nullptr, dst, texWidth * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    shownFb.assign(PlatScr.fb.begin(), PlatScr.fb.end());
    memcpy(shownPalette, PlatScr.palette, sizeof shownPalette);
    shownPointer = PlatIn.pointerShown;
    shownPointerX = PlatIn.mouseX;
    shownPointerY = PlatIn.mouseY;
    mustShow = false;
    lastPresent = now;
    return true;
}

void WinWarpMouse(int x, int y) {
    if (window == nullptr || !(SDL_GetWindowFlags(window) & SDL_WINDOW_MOUSE_FOCUS))
        return;
    int wx = 0, wy = 0;
    SDL_RenderLogicalToWindow(renderer, x + 0.5f, y + 0.5f, &wx, &wy);
    SDL_WarpMouseInWindow(window, wx, wy);
}

void WinDelay(int msec) { SDL_Delay((Uint32)msec); }

void PlatSetTitle(const char *title) {
    WindowTitle = title;
    if (window != nullptr)
        SDL_SetWindowTitle(window, title);
}
