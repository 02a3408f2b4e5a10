// Program shell: start-up, messages, options and the command loop.
#include "main.h"

#include <cstdarg>
#include <cstdlib>

bool ProgErrorThrows = false;

[[noreturn]] void ProgError(const char *errstr, ...) {
    char msg[1024];
    va_list ap;
    va_start(ap, errstr);
    // Cuts the text to 1023 characters plus the terminator, whichever exit follows.
    vsnprintf(msg, sizeof msg, errstr, ap);
    va_end(ap);
    if (ProgErrorThrows)
        throw ProgErrorExit{msg};
    printf("\nProgram Error: *** %s ***\n", msg);
    exit(5);
}

#ifndef VOR_LIBRARY
// Defining VOR_LIBRARY leaves this out, so a linking program can supply its own main.
int main(int, char **) { return 0; }
#endif
