// The core's side of the host hooks: the thin functions the core calls and their text-mode answers.
#include "host.h"

#include <cstdarg>
#include <cstdio>

#include "platform/printable.h"

// Forwards the core's sounds, dialogs and progress calls to the function pointers in Host, or
// answers for them here. Host starts zeroed, so each hook is null until installed and is tested
// before use. Dialogs and progress also need ScreenIsUp(), asked afresh on each call, while tones
// and LeaveScreen() need only their hook.
HostHooks Host = {};
Bool Quiet = 0, Quieter = 0, Expert = 0;

Bool ScreenIsUp() { return Host.screenUp && Host.screenUp(); }

void Beep() {
    // Quiet alone does not silence this tone.
    if (Quieter)
        return;
    if (Host.tone)
        Host.tone(640, 100);
}

void PlaySound(int freq, int msec) {
    if (Quiet)
        return;
    if (Host.tone)
        Host.tone(freq, msec);
}

void LeaveScreen() {
    if (Host.leaveScreen)
        Host.leaveScreen();
}

void DisplayMessage(int x0, int y0, const char *msg, ...) {
    // Messages name files, and a path may be long: the whole text is kept, and the screen wraps it.
    char text[4200];
    va_list args;
    va_start(args, msg);
    // Text beyond 4199 characters is cut, leaving room for the terminator.
    vsnprintf(text, sizeof text, msg, args);
    va_end(args);
    if (Host.message && ScreenIsUp())
        Host.message(x0, y0, text);
}

void Notify(int x0, int y0, const char *line1, const char *line2) {
    if (Host.notify && ScreenIsUp()) {
        Host.notify(x0, y0, line1, line2);
        return;
    }
    printf("[%s%s%s]\n", Printable(line1).c_str(), line2 ? " " : "", Printable(line2).c_str());
}

Bool Confirm(int x0, int y0, const char *line1, const char *line2) {
    if (Host.confirm && ScreenIsUp())
        return Host.confirm(x0, y0, line1, line2);
    int key = Host.textKey ? Host.textKey() : -1;
    if (key < 0)
        return TRUE;
    // Only the low byte counts, so 0x1559 gives 0x59, 'Y'; any other key, 0 included, means no.
    return (key & 0xFF) == 'Y' || (key & 0xFF) == 'y';
}

// Under Expert the short circuit skips Confirm(), so no typed-ahead key is consumed.
Bool AskUnlessExpert(const char *line1, const char *line2) { return Expert || Confirm(-1, -1, line1, line2); }

int ChooseFromMenu(int x0, int y0, const char *title, ...) {
    const char *items[32];
    int n = 0;
    va_list args;
    va_start(args, title);
    // Stops at the null or after 32 items; later ones are dropped.
    while (n < 32) {
        const char *item = va_arg(args, const char *);
        if (!item)
            break;
        items[n++] = item;
    }
    va_end(args);
    if (Host.choose && ScreenIsUp())
        return Host.choose(x0, y0, title, n, items);
    return 0;
}

Bool AskNumber(const char *prompt, int minv, int maxv, int *value) {
    if (Host.number && ScreenIsUp())
        return Host.number(prompt, minv, maxv, value);
    // *value stays untouched here.
    return FALSE;
}

void ProgressClear() {
    if (Host.progressClear && ScreenIsUp())
        Host.progressClear();
}

void ProgressBox(int y, const char *title) {
    if (Host.progressBox && ScreenIsUp())
        Host.progressBox(y, title);
}

// The value is passed on unclamped, so callers keep it within 0..1.
void ProgressMeter(int y, float value) {
    if (Host.progressMeter && ScreenIsUp())
        Host.progressMeter(y, value);
}
