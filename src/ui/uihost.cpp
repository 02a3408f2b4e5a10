// The user interface's answers to the core's host hooks.
#include "uihost.h"

#include <cstring>

#include "fatal.h"
#include "gfx.h"
#include "host.h"
#include "menus.h"
#include "mouse.h"
#include "nodes.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace {

Bool GraphicsUp() { return GfxMode != 0; }

void SpeakerTone(int freq, int msec) {
    PlatSound(freq);
    PlatDelay(msec);
    PlatNoSound();
}

// A fatal message is printed in text mode, after a second's pause so the screen can be seen.
void LeaveGraphics() {
    if (GfxMode != 0) {
        PlatDelay(1000);
        TermGfx();
    }
}

void HidePointerIfMouse() {
    if (UseMouse)
        HideMousePointer();
}

void ShowPointerIfMouse() {
    if (UseMouse)
        ShowMousePointer();
}

void ClearForProgress() {
    HidePointerIfMouse();
    ClearScreen();
    ShowPointerIfMouse();
}

void DrawProgressBox(int y, const char *title) {
    HidePointerIfMouse();
    DrawScreenBox3D(218, y, ScrMaxX, y + 55);
    SetColor(15);
    DrawScreenText(225, y + 10, "%s", title);
    DrawScreenBoxHollow(225, y + 28, ScrMaxX - 10, y + 48);
    DrawScreenMeter(225, y + 28, ScrMaxX - 10, y + 48, 0.0f);
    ShowPointerIfMouse();
}

void DrawProgressMeter(int y, float value) {
    HidePointerIfMouse();
    DrawScreenMeter(225, y + 28, ScrMaxX - 10, y + 48, value);
    ShowPointerIfMouse();
}

// The node builder's counters in boxes down the left edge; the Seg count also moves the meter of the
// first progress box.
void DrawNodeProgress(int objtype) {
    HidePointerIfMouse();
    switch (objtype) {
    case ObjVertex:
        DrawScreenBox3D(0, 0, 203, 22);
        DrawScreenText(10, 8, "Number of Vertices: %d", NumVertexes);
        break;
    case ObjSideDef:
        DrawScreenBox3D(0, 30, 203, 52);
        DrawScreenText(10, 38, "Number of SideDefs: %d", NumSideDefs);
        break;
    case ObjSSector: {
        DrawScreenBox3D(0, 60, 203, 92);
        DrawScreenText(10, 68, "Number of Segs:     %d", NumSegs);
        DrawScreenText(10, 78, "Number of SSectors: %d", NumSSectors);
        // One Seg per SideDef plus one per split point: the final count, estimated.
        int expected = NumSideDefs + NumVertexes - SavedNumVertexes;
        DrawScreenMeter(225, 28, ScrMaxX - 10, 48, expected > 0 ? (float)NumSegs / (float)expected : 0.0f);
        break;
    }
    }
    ShowPointerIfMouse();
}

int ChooseOnScreen(int x0, int y0, const char *title, int n, const char *const *items) {
    return DisplayMenuArray(x0, y0, title, n, nullptr, items, nullptr);
}

// A centred box with the prompt over a number field; Enter takes the number, Esc cancels, any other key
// that ends the field beeps and edits on.
Bool NumberOnScreen(const char *prompt, int minv, int maxv, int *value) {
    int len = (int)strlen(prompt);
    int x0 = (ScrMaxX - 25 - 8 * len) / 2, y0 = (ScrMaxY - 55) / 2;
    HidePointerIfMouse();
    DrawScreenBox3D(x0, y0, x0 + 25 + 8 * len, y0 + 55);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
    int key;
    for (;;) {
        key = InputInteger(x0 + 10, y0 + 28, value, minv, maxv);
        if ((key & 0xFF) == CharEnter || (key & 0xFF) == CharEsc)
            break;
        Beep();
    }
    ShowPointerIfMouse();
    return (key & 0xFF) != CharEsc;
}

// Keys typed ahead in text mode come only from an input script: the terminal belongs to the prompt.
int ScriptKey() { return PlatScriptLinesLeft() > 0 ? PlatReadKey() : -1; }

[[noreturn]] void PlatformFatal(const char *message) { ProgError("%s", message); }

} // namespace

void InstallUiHooks() {
    Host.screenUp = GraphicsUp;
    Host.tone = SpeakerTone;
    Host.leaveScreen = LeaveGraphics;
    Host.message = MessageOnScreen;
    Host.progressClear = ClearForProgress;
    Host.progressBox = DrawProgressBox;
    Host.progressMeter = DrawProgressMeter;
    Host.nodeProgress = DrawNodeProgress;
    Host.notify = NotifyOnScreen;
    Host.confirm = ConfirmOnScreen;
    Host.choose = ChooseOnScreen;
    Host.number = NumberOnScreen;
    Host.textKey = ScriptKey;
    PlatFatalError = PlatformFatal;
}

[[maybe_unused]] static const bool UiHooksInstalled = (InstallUiHooks(), true);
