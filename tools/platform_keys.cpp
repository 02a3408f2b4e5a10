// Opens the platform screen, then prints every key read as "key XXXX shift SS" (hex) until Esc, and after
// an "m" the mouse position, buttons and wheel steps; it draws each code on the screen too, and at the end saves the
// screen to the PNG named by the argument, if any.
// With --zoom=N the window shows each pixel N times over.
// With --poll it waits for each key the way the editor does, polling the mouse and the keyboard in turn.
// The window smoke test compares what it prints and saves in a real window and headless.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

int main(int argc, char **argv) {
    const char *snap = nullptr;
    bool poll = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--poll") == 0)
            poll = true;
        else if (strncmp(argv[i], "--zoom=", 7) == 0)
            PlatSetWindowZoom(atoi(argv[i] + 7));
        else
            snap = argv[i];
    }
    if (!PlatOpenScreen(640, 480, 16)) {
        fprintf(stderr, "cannot open the screen\n");
        return 1;
    }
    PlatSetColor(15);
    PlatOutText(8, 8, "Type keys; Esc ends.");
    printf("ready\n");
    fflush(stdout);
    for (int line = 0;; line++) {
        while (poll && !PlatKeyWaiting()) {
            int x, y, b;
            PlatMouseRead(&x, &y, &b);
        }
        int key = PlatReadKey();
        int shift = PlatShiftState();
        char buf[40];
        snprintf(buf, sizeof buf, "key %04X shift %02X", key, shift);
        printf("%s\n", buf);
        if ((key & 0xFF) == 'm') {
            int x, y, b;
            PlatMouseRead(&x, &y, &b);
            int wheel = PlatMouseWheel();
            printf("mouse %d %d buttons %d wheel %d\n", x, y, b, wheel);
        }
        fflush(stdout);
        PlatSetFillColor(0);
        PlatBar(8, 24 + (line % 40) * 10, 300, 32 + (line % 40) * 10);
        buf[8] = 0; // the screen shows the key code only: the shift state depends on how long keys are held
        PlatOutText(8, 24 + (line % 40) * 10, buf);
        if ((key & 0xFF) == 27)
            break;
    }
    if (snap != nullptr && snap[0] != 0 && !PlatSavePNG(snap)) {
        fprintf(stderr, "cannot write %s\n", snap);
        return 1;
    }
    PlatCloseScreen();
    return 0;
}
