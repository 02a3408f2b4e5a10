// Keyboard and mouse: BIOS key codes, the key queue, the shift state, the mouse state, and the input
// script that drives the headless screen (and, when given, the window).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/platform.h"
#include "platform/platimpl.h"
#include "platform/printable.h"
#include "platform/process.h"
#include "platform/readers.h"

PlatInputState PlatIn;

namespace {

// Until the program installs its own handler: the message, and the exit status of a fatal error.
[[noreturn]] void PrintAndExit(const char *message) {
    printf("\nProgram Error: *** %s ***\n", message);
    fflush(stdout);
    exit(5);
}

// A bad input script ends the program through the installed handler.
[[noreturn]] __attribute__((format(printf, 1, 2))) void ScriptError(const char *fmt, ...) {
    char message[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    PlatFatalError(message);
    PrintAndExit(message); // a handler that returned
}

} // namespace

void (*PlatFatalError)(const char *message) = PrintAndExit;

// ---- Key codes --------------------------------------------------------------------------------------------
namespace {

// The US keyboard: scan code and the unshifted and shifted character of each character key.
struct CharKey {
    uint8_t scan;
    char plain, shifted;
};
const CharKey charKeys[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},  {0x07, '6', '^'},
    {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'},  {0x0D, '=', '+'},
    {0x10, 'q', 'Q'},  {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'},
    {0x16, 'u', 'U'},  {0x17, 'i', 'I'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'},  {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},
    {0x31, 'n', 'N'},  {0x32, 'm', 'M'}, {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Keys with fixed codes: plain, with Shift, with Ctrl, with Alt (Alt wins over Ctrl, Ctrl over Shift).
struct NamedKey {
    const char *name;
    int id;
    uint16_t plain, shift, ctrl, alt;
};
const NamedKey namedKeys[] = {
    {"Enter", PK_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00}, {"Esc", PK_ESC, 0x011B, 0x011B, 0x011B, 0x0100},
    {"Tab", PK_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},     {"Backspace", PK_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {"Space", PK_SPACE, 0x3920, 0x3920, 0x3920, 0x3920}, {"Up", PK_UP, 0x4800, 0x4800, 0x8D00, 0x9800},
    {"Down", PK_DOWN, 0x5000, 0x5000, 0x9100, 0xA000},   {"Left", PK_LEFT, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {"Right", PK_RIGHT, 0x4D00, 0x4D00, 0x7400, 0x9D00}, {"PgUp", PK_PGUP, 0x4900, 0x4900, 0x8400, 0x9900},
    {"PgDn", PK_PGDN, 0x5100, 0x5100, 0x7600, 0xA100},   {"Home", PK_HOME, 0x4700, 0x4700, 0x7700, 0x9700},
    {"End", PK_END, 0x4F00, 0x4F00, 0x7500, 0x9F00},     {"Ins", PK_INS, 0x5200, 0x5200, 0x9200, 0xA200},
    {"Del", PK_DEL, 0x5300, 0x5300, 0x9300, 0xA300},     {"F1", PK_F1 + 0, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", PK_F1 + 1, 0x3C00, 0x5500, 0x5F00, 0x6900},   {"F3", PK_F1 + 2, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", PK_F1 + 3, 0x3E00, 0x5700, 0x6100, 0x6B00},   {"F5", PK_F1 + 4, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", PK_F1 + 5, 0x4000, 0x5900, 0x6300, 0x6D00},   {"F7", PK_F1 + 6, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", PK_F1 + 7, 0x4200, 0x5B00, 0x6500, 0x6F00},   {"F9", PK_F1 + 8, 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", PK_F1 + 9, 0x4400, 0x5D00, 0x6700, 0x7100},  {"F11", PK_F1 + 10, 0x8500, 0x8700, 0x8900, 0x8B00},
    {"F12", PK_F1 + 11, 0x8600, 0x8800, 0x8A00, 0x8C00},
};

// Ctrl with a sign: the few the PC keyboard gives a control character for.
struct CtrlSign {
    char c;
    uint16_t code;
};
const CtrlSign ctrlSigns[] = {{'[', 0x1A1B}, {'\\', 0x2B1C}, {']', 0x1B1D},
                              {'-', 0x0C1F}, {'2', 0x0300},  {'6', 0x071E}};

} // namespace

int PlatBiosKeyCode(int key, int mods) {
    for (const NamedKey &k : namedKeys)
        if (k.id == key)
            return (mods & PLAT_MOD_ALT) ? k.alt : (mods & PLAT_MOD_CTRL) ? k.ctrl : (mods & 3) ? k.shift : k.plain;
    if (key < 32 || key > 126)
        return 0;
    for (const CharKey &k : charKeys) {
        if (k.plain != key && k.shifted != key)
            continue;
        int lower = tolower(key);
        bool letter = lower >= 'a' && lower <= 'z';
        if (mods & PLAT_MOD_ALT) {
            if (key == ' ')
                return 0x3920;
            if (k.scan >= 0x02 && k.scan <= 0x0D) // the top row: Alt-1 .. Alt-= have codes of their own
                return (0x78 + k.scan - 0x02) << 8;
            return k.scan << 8;
        }
        if (mods & PLAT_MOD_CTRL) {
            if (letter)
                return k.scan << 8 | (lower - 'a' + 1);
            for (const CtrlSign &s : ctrlSigns)
                if (s.c == k.plain)
                    return s.code;
            return 0;
        }
        char c = (char)key;
        if (mods & 3)
            c = k.shifted; // Shift with a letter or a digit gives the character on the key's upper half
        return k.scan << 8 | (unsigned char)c;
    }
    return 0;
}

int PlatKeyByName(const char *name) {
    if (name == nullptr || name[0] == 0)
        return -1;
    if (name[1] == 0)
        return (unsigned char)name[0] >= 32 && (unsigned char)name[0] <= 126 ? (unsigned char)name[0] : -1;
    for (const NamedKey &k : namedKeys)
        if (strcasecmp(k.name, name) == 0)
            return k.id;
    return -1;
}

// ---- Input script -----------------------------------------------------------------------------------------
namespace {

bool ParseInt(const std::string &s, int *out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (*end != 0 || v < -1000000000L || v > 1000000000L)
        return false;
    *out = (int)v;
    return true;
}

int ButtonBit(const std::string &s) {
    if (strcasecmp(s.c_str(), "left") == 0)
        return 1;
    if (strcasecmp(s.c_str(), "right") == 0)
        return 2;
    if (strcasecmp(s.c_str(), "middle") == 0)
        return 4;
    return 0;
}

int ModBit(const std::string &s) {
    if (strcasecmp(s.c_str(), "shift") == 0)
        return PLAT_MOD_SHIFT;
    if (strcasecmp(s.c_str(), "ctrl") == 0)
        return PLAT_MOD_CTRL;
    if (strcasecmp(s.c_str(), "alt") == 0)
        return PLAT_MOD_ALT;
    return 0;
}

std::vector<std::string> Words(const std::string &s) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isspace((unsigned char)s[i]))
            i++;
        size_t j = i;
        while (j < s.size() && !isspace((unsigned char)s[j]))
            j++;
        if (j > i)
            w.push_back(s.substr(i, j - i));
        i = j;
    }
    return w;
}

} // namespace

bool PlatParseScript(const std::string &text, std::vector<PlatAction> *actions, std::string *error) {
    actions->clear();
    size_t pos = 0;
    int lineno = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        lineno++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        size_t cmdEnd = line.find_first_of(" \t", start);
        std::string cmd = line.substr(start, cmdEnd == std::string::npos ? std::string::npos : cmdEnd - start);
        // The rest after one separator: "text" keeps it verbatim, spaces and '#' included.
        std::string rest = cmdEnd == std::string::npos ? "" : line.substr(cmdEnd + 1);
        std::vector<std::string> args = Words(rest);
        auto fail = [&](const char *what) {
            *error = "input script line " + std::to_string(lineno) + ": " + what + ": " + line;
            return false;
        };
        PlatAction act;
        act.line = lineno;
        if (cmd == "key") {
            if (args.size() != 1)
                return fail("key wants one key name");
            std::string name = args[0];
            int mods = 0;
            for (;;) {
                size_t plus = name.find('+');
                if (plus == std::string::npos || plus == 0 || plus + 1 >= name.size())
                    break;
                int bit = ModBit(name.substr(0, plus));
                if (bit == 0)
                    break;
                mods |= bit;
                name = name.substr(plus + 1);
            }
            int key = PlatKeyByName(name.c_str());
            int code = key < 0 ? 0 : PlatBiosKeyCode(key, mods);
            if (code == 0)
                return fail("unknown key");
            act.kind = PA_KEY;
            act.a = code;
            act.b = mods;
            actions->push_back(act);
        } else if (cmd == "text") {
            if (rest.empty())
                return fail("text wants characters");
            for (unsigned char c : rest) {
                int code = PlatBiosKeyCode(c, 0);
                if (code == 0)
                    return fail("text has a character without a key");
                act.kind = PA_KEY;
                act.a = code;
                act.b = 0;
                actions->push_back(act);
            }
        } else if (cmd == "mouse") {
            if (args.size() != 2 || !ParseInt(args[0], &act.a) || !ParseInt(args[1], &act.b))
                return fail("mouse wants two numbers");
            act.kind = PA_MOUSE;
            actions->push_back(act);
        } else if (cmd == "down" || cmd == "up") {
            if (args.size() != 1 || (act.a = ButtonBit(args[0])) == 0)
                return fail("unknown button (left, right or middle)");
            act.kind = cmd == "down" ? PA_DOWN : PA_UP;
            actions->push_back(act);
        } else if ((cmd == "hold" || cmd == "release") && args.size() == 1 &&
                   strcasecmp(args[0].c_str(), "space") == 0) {
            // The Space bar held: its press is queued as a key, as the keyboard does.
            act.kind = cmd == "hold" ? PA_SPACE_DOWN : PA_SPACE_UP;
            act.a = PlatBiosKeyCode(PK_SPACE, 0);
            actions->push_back(act);
        } else if (cmd == "hold" || cmd == "release") {
            if (args.size() != 1 || (act.a = ModBit(args[0])) == 0)
                return fail("unknown modifier (shift, ctrl, alt or space)");
            act.kind = cmd == "hold" ? PA_HOLD : PA_RELEASE;
            actions->push_back(act);
        } else if (cmd == "wheel") {
            if (args.size() != 1 || !ParseInt(args[0], &act.a) || act.a == 0)
                return fail("wheel wants a number of steps other than 0");
            act.kind = PA_WHEEL;
            actions->push_back(act);
        } else if (cmd == "scrolllock") {
            if (!args.empty())
                return fail("scrolllock takes nothing");
            act.kind = PA_SCROLLLOCK;
            actions->push_back(act);
        } else if (cmd == "wait") {
            if (args.size() != 1 || !ParseInt(args[0], &act.a) || act.a < 0)
                return fail("wait wants a count of polls");
            act.kind = PA_WAIT;
            if (act.a > 0)
                actions->push_back(act);
        } else if (cmd == "snap") {
            if (args.size() != 1)
                return fail("snap wants one file name");
            act.kind = PA_SNAP;
            act.file = args[0];
            actions->push_back(act);
        } else {
            return fail("unknown action");
        }
    }
    return true;
}

// ---- Polling ----------------------------------------------------------------------------------------------
namespace {

std::vector<PlatAction> script;
size_t scriptNext = 0;
int waitLeft = 0;          // polls still to pass for the current wait line
bool scriptLoaded = false; // VOR_EVENTS read (or a script given by a test)
bool scriptGiven = false;  // a script exists at all
int pollsPastEnd = 0;

// Polls after the script ended that are let pass while keys are still queued, before the program is taken
// to be stuck (reading the mouse for ever while its keys wait).
const int maxPollsPastEnd = 10000;

// An input script is read line by line within these limits, so an endless source (VOR_EVENTS=/dev/zero)
// or a runaway generator ends with a message instead of taking all memory first.
constexpr size_t MaxScriptLine = 4096;       // characters of one line, its line end not counted
constexpr uint64_t MaxScriptBytes = 4 << 20; // bytes of the whole script

void LoadScript() {
    scriptLoaded = true;
    const char *path = getenv("VOR_EVENTS");
    if (path == nullptr || path[0] == 0)
        return;
    std::string why;
    FILE *fp = OpenInputFile(path, false, &why);
    if (fp == nullptr)
        ScriptError("cannot open the input script \"%s\": %s", Printable(path).c_str(), why.c_str());
    LineReader in{fp, MaxScriptLine, MaxScriptBytes};
    std::string text, line;
    LineStatus st;
    while ((st = in.Next(&line)) == LINE_OK) {
        text += line;
        text += '\n';
    }
    int err = errno;
    fclose(fp);
    const char *what = st == LINE_LONG ? "longer than 4096 characters" : st == LINE_NUL ? "holds a NUL byte" : nullptr;
    if (what)
        ScriptError("input script \"%s\" line %d: %s", Printable(path).c_str(), in.number, what);
    if (st == LINE_BIG)
        ScriptError("input script \"%s\" is longer than 4 MB", Printable(path).c_str());
    if (st == LINE_FAILED)
        ScriptError("cannot read the input script \"%s\": %s", Printable(path).c_str(), FileReason(path, err).c_str());
    std::string error;
    if (!PlatParseScript(text, &script, &error))
        ScriptError("%s", error.c_str());
    scriptGiven = true;
}

void ClampMouse() {
    PlatIn.mouseX = std::max(PlatIn.xmin, std::min(PlatIn.xmax, PlatIn.mouseX));
    PlatIn.mouseY = std::max(PlatIn.ymin, std::min(PlatIn.ymax, PlatIn.mouseY));
}

enum { STEP_ENDED, STEP_TAKEN, STEP_WAITED };

// Takes the next script line into the input state.
int ScriptStep() {
    if (!scriptLoaded)
        LoadScript();
    PlatIn.lineMods = 0;
    if (waitLeft > 0) {
        waitLeft--;
        return STEP_WAITED;
    }
    if (scriptNext >= script.size())
        return STEP_ENDED;
    const PlatAction &a = script[scriptNext++];
    switch (a.kind) {
    case PA_KEY:
        PlatIn.keys.push_back(a.a);
        PlatIn.lineMods = a.b;
        break;
    case PA_MOUSE:
        PlatIn.mouseX = a.a;
        PlatIn.mouseY = a.b;
        ClampMouse();
        if (PlatScr.open && !PlatScr.headless)
            WinWarpMouse(PlatIn.mouseX, PlatIn.mouseY);
        break;
    case PA_DOWN: PlatIn.buttons |= a.a; break;
    case PA_UP: PlatIn.buttons &= ~a.a; break;
    case PA_HOLD: PlatIn.heldMods |= a.a; break;
    case PA_RELEASE: PlatIn.heldMods &= ~a.a; break;
    case PA_SCROLLLOCK: PlatIn.scrollLock = !PlatIn.scrollLock; break;
    case PA_WHEEL: PlatIn.wheel += a.a; break;
    case PA_SPACE_DOWN:
        if (!PlatIn.spaceHeld)
            PlatIn.keys.push_back(a.a);
        PlatIn.spaceHeld = true;
        break;
    case PA_SPACE_UP: PlatIn.spaceHeld = false; break;
    case PA_WAIT: waitLeft = a.a - 1; return STEP_WAITED;
    case PA_SNAP:
        if (!PlatSavePNG(a.file.c_str()))
            ScriptError("input script line %d: cannot write the snapshot \"%s\"", a.line, a.file.c_str());
        break;
    }
    return STEP_TAKEN;
}

bool Windowed() { return PlatScr.open && !PlatScr.headless; }

// One input poll: one script line, then the window's events. Headless, or with a window and a script,
// running out of script with nothing queued ends the program. An idle window waits a little for events so
// that polling loops sleep instead of spinning; so does a scripted wait in a window, so that it can be seen.
void Poll() {
    int step = STEP_ENDED;
    if (!scriptLoaded)
        LoadScript();
    if (!PlatScr.open || PlatScr.headless || scriptGiven) {
        step = ScriptStep();
        if (step != STEP_ENDED)
            pollsPastEnd = 0;
        else if (PlatIn.keys.empty() || ++pollsPastEnd > maxPollsPastEnd)
            ScriptError("input script ended");
    }
    if (Windowed()) {
        bool changed = WinPresent(WIN_SHOW_CHANGED_PACED);
        bool input = WinPump(0);
        if (step != STEP_TAKEN && !changed && !input && PlatIn.keys.empty())
            WinPump(10);
    }
}

} // namespace

bool PlatKeyWaiting() {
    Poll();
    return !PlatIn.keys.empty();
}

int PlatReadKey() {
    for (;;) {
        if (!PlatIn.keys.empty()) {
            int k = PlatIn.keys.front();
            PlatIn.keys.pop_front();
            return k;
        }
        Poll();
        if (PlatIn.keys.empty() && Windowed() && !scriptGiven)
            WinPump(50); // nothing to do until a key comes
    }
}

void PlatKeepWindowAlive() {
    if (!Windowed())
        return;
    size_t before = PlatIn.keys.size();
    WinPump(0);
    WinPresent(WIN_SHOW_CHANGED_PACED);
    // Keys meant for the other program's window must not become editor commands afterwards.
    while (PlatIn.keys.size() > before)
        PlatIn.keys.pop_back();
}

int PlatShiftState() {
    int s = PlatIn.windowMods | PlatIn.heldMods | PlatIn.lineMods;
    if (PlatIn.scrollLock)
        s |= PLAT_MOD_SCROLL;
    return s;
}

bool PlatMousePresent() {
    const char *v = getenv("VOR_MOUSE");
    return !(v != nullptr && strcmp(v, "none") == 0);
}

void PlatMouseShow(bool shown) { PlatIn.pointerShown = shown; }

void PlatMouseRead(int *x, int *y, int *buttons) {
    Poll();
    if (x != nullptr)
        *x = PlatIn.mouseX;
    if (y != nullptr)
        *y = PlatIn.mouseY;
    if (buttons != nullptr)
        *buttons = PlatIn.buttons;
}

int PlatMouseWheel() {
    int steps = PlatIn.wheel;
    PlatIn.wheel = 0;
    return steps;
}

bool PlatSpaceHeld() { return PlatIn.spaceHeld; }

void PlatMouseSet(int x, int y) {
    PlatIn.mouseX = x;
    PlatIn.mouseY = y;
    ClampMouse();
    if (Windowed())
        WinWarpMouse(PlatIn.mouseX, PlatIn.mouseY);
}

void PlatMouseLimits(int xmin, int ymin, int xmax, int ymax) {
    PlatIn.xmin = std::min(xmin, xmax);
    PlatIn.xmax = std::max(xmin, xmax);
    PlatIn.ymin = std::min(ymin, ymax);
    PlatIn.ymax = std::max(ymin, ymax);
    ClampMouse();
}

void PlatSetEventScript(const char *text) {
    std::string error;
    script.clear();
    scriptNext = 0;
    waitLeft = 0;
    pollsPastEnd = 0;
    scriptLoaded = true;
    scriptGiven = text != nullptr;
    if (text != nullptr && !PlatParseScript(text, &script, &error))
        ScriptError("%s", error.c_str());
}

int PlatScriptLinesLeft() { return (int)(script.size() - scriptNext) + (waitLeft > 0 ? 1 : 0); }

void PlatResetInput() {
    PlatIn = PlatInputState();
    script.clear();
    scriptNext = 0;
    waitLeft = 0;
    scriptLoaded = false;
    scriptGiven = false;
    pollsPastEnd = 0;
}
