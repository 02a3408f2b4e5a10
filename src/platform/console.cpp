// The text-mode console's one-key read, from the controlling terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/console.h"

// Reads /dev/tty rather than standard input, so that commands piped into the prompt are never taken as
// answers to a listing's pause; without a controlling terminal the pause does not wait at all.
int PlatConsoleGetKey() {
    fflush(stdout);
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios old;
    if (tcgetattr(fd, &old) != 0) {
        close(fd);
        return -1;
    }
    struct termios raw = old;
    // Signals off too: Ctrl-C arrives as a byte, so the terminal is restored before it interrupts.
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        close(fd);
        return -1;
    }
    unsigned char c = 0;
    ssize_t n;
    do
        n = read(fd, &c, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1 && c == 27) {
        // A cursor or function key sends a sequence after the escape: take the rest of it now, so that it
        // does not answer the next pauses.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 1;
        tcsetattr(fd, TCSANOW, &raw);
        unsigned char rest[16];
        while (read(fd, rest, sizeof rest) > 0) {
        }
    }
    tcsetattr(fd, TCSANOW, &old);
    close(fd);
    if (n == 1 && c == old.c_cc[VINTR] && (old.c_lflag & ISIG))
        raise(SIGINT);
    return n == 1 ? c : -1;
}
