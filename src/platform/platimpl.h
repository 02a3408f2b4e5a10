// Inside the platform layer: the state the platform's files share, the window back end's entry points and
// the input script. Nothing outside src/platform/ (except the platform's own tests) includes this.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The screen: framebuffer, palette and drawing state, the same for both back ends.
struct PlatScreenState {
    bool open = false;
    bool headless = false; // chosen when the screen opens, from VOR_VIDEO
    int width = 0, height = 0, colours = 0;
    std::vector<uint8_t> fb; // width * height colour indexes
    uint8_t palette[768] = {};
    int colour = 15, bkcolour = 0, fillcolour = 15;
    int writemode = 0; // PLAT_COPY_PUT or PLAT_XOR_PUT
    int linestyle = 0, thickness = 1;
    unsigned pattern = 0xFFFF; // the 16-bit pattern in use, bit 15 first
    int vpLeft = 0, vpTop = 0, vpRight = 0, vpBottom = 0;
    bool vpClip = false;
    int zoom = 1; // the window shows each pixel as zoom x zoom (1: twice when the display has room)
};
extern PlatScreenState PlatScr;

// Keyboard and mouse as the program sees them, fed by the window's events and by the input script.
struct PlatInputState {
    std::deque<int> keys; // BIOS key codes waiting to be read
    int mouseX = 0, mouseY = 0, buttons = 0;
    int xmin = 0, ymin = 0, xmax = 639, ymax = 479;
    bool pointerShown = false;
    int windowMods = 0; // shift-state bits held on the real keyboard
    int heldMods = 0;   // shift-state bits held by "hold" lines of the script
    int lineMods = 0;   // shift-state bits of the last "key" line, held until the next line
    bool scrollLock = false;
    int wheel = 0;          // wheel steps not yet taken by PlatMouseWheel
    bool spaceHeld = false; // the Space bar is down (window, or a "hold space" line)
};
extern PlatInputState PlatIn;

// ---- Key codes --------------------------------------------------------------------------------------------
enum { PLAT_MOD_SHIFT = 0x02, PLAT_MOD_CTRL = 0x04, PLAT_MOD_ALT = 0x08, PLAT_MOD_SCROLL = 0x10 };
// Named keys without a character of their own (or with a fixed one); printable characters are their own name.
enum PlatKeyId {
    PK_ENTER = 256,
    PK_ESC,
    PK_TAB,
    PK_BACKSPACE,
    PK_SPACE,
    PK_UP,
    PK_DOWN,
    PK_LEFT,
    PK_RIGHT,
    PK_PGUP,
    PK_PGDN,
    PK_HOME,
    PK_END,
    PK_INS,
    PK_DEL,
    PK_F1,
    PK_F12 = PK_F1 + 11,
    PK_END_OF_IDS
};
// The BIOS key code of a key (a printable ASCII character 32..126 or a PlatKeyId) with the modifier bits
// mods (PLAT_MOD_*); 0 when the PC keyboard has no code for that combination.
int PlatBiosKeyCode(int key, int mods);
// The key of a script name: one printable character, or a name such as "Enter" or "F10" (any case); -1 if
// unknown.
int PlatKeyByName(const char *name);

// ---- Input script -----------------------------------------------------------------------------------------
enum PlatActionKind {
    PA_KEY,
    PA_MOUSE,
    PA_DOWN,
    PA_UP,
    PA_HOLD,
    PA_RELEASE,
    PA_SCROLLLOCK,
    PA_WAIT,
    PA_SNAP,
    PA_WHEEL,
    PA_SPACE_DOWN,
    PA_SPACE_UP
};
struct PlatAction {
    int kind = PA_WAIT;
    int a = 0, b = 0; // key code and modifiers; x and y; button bit; modifier bit; wait count
    std::string file; // snap
    int line = 0;     // line number in the script, for messages
};
void PlatResetInput();
// Parses a whole script into actions; false with a message naming the line on the first bad line.
bool PlatParseScript(const std::string &text, std::vector<PlatAction> *actions, std::string *error);

// ---- The window back end (window.cpp) ---------------------------------------------------------------------
bool WinOpen(int width, int height); // opens or resizes the window for the current screen size
void WinClose();
// Moves queued window events into the input state; with waitMs > 0 waits up to that long for one.
// Returns true when some input arrived.
bool WinPump(int waitMs);
// Shows the framebuffer (and the pointer): always, when it changed since the last time, or when it changed
// and the last frame is more than a few milliseconds old (for input polls, which may come in floods).
// Returns true when it showed a frame.
enum { WIN_SHOW_ALWAYS, WIN_SHOW_CHANGED, WIN_SHOW_CHANGED_PACED };
bool WinPresent(int when);
void WinWarpMouse(int x, int y);
void WinDelay(int msec);

// ---- The speaker (audio.cpp) ------------------------------------------------------------------------------
// Starts a square wave of freq Hz on SDL's audio, or stops it with 0; needs no window. The first tone opens
// the device; where there is none, that one probe is remembered and later tones only return.
void AudioTone(int freq);
void AudioClose(); // closes the device (also at exit) and forgets the probe
struct AudioStats {
    int probes = 0;            // device searches since the last AudioClose
    bool open = false;         // a device is open
    int rate = 0;              // its samples per second
    long long toneSamples = 0; // samples of tone produced
    long long edges = 0;       // level changes of the square wave within them
};
AudioStats AudioStatus();
