// Opens the platform screen, then prints every key read as "key XXXX shift SS" (hex) until Esc, drawing
// each code on the screen too, and at the end saves the screen to the PNG named by the argument, if any.
// The window smoke test compares what it prints and saves in a real window and headless.
#include <cstdio>

#include "platform/platform.h"

int main(int argc, char **argv)
{
    if (!PlatOpenScreen(640, 480, 16)) {
        fprintf(stderr, "cannot open the screen\n");
        return 1;
    }
    PlatSetColor(15);
    PlatOutText(8, 8, "Type keys; Esc ends.");
    printf("ready\n");
    fflush(stdout);
    for (int line = 0;; line++) {
        int key = PlatReadKey();
        int shift = PlatShiftState();
        char buf[40];
        snprintf(buf, sizeof buf, "key %04X shift %02X", key, shift);
        printf("%s\n", buf);
        fflush(stdout);
        PlatSetFillColor(0);
        PlatBar(8, 24 + (line % 40) * 10, 300, 32 + (line % 40) * 10);
        buf[8] = 0; // the screen shows the key code only: the shift state depends on how long keys are held
        PlatOutText(8, 24 + (line % 40) * 10, buf);
        if ((key & 0xFF) == 27)
            break;
    }
    if (argc > 1 && !PlatSavePNG(argv[1])) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    PlatCloseScreen();
    return 0;
}
