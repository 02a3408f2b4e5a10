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

// ---- The prompt's line editing ------------------------------------------------------------------------------
// libedit (BSD licence) rather than GNU readline (GPL): it gives the same editing keys, history and
// completion, through the same calls, and puts no licence terms on the program that links it.
#ifdef VOR_HAVE_LIBEDIT
#include <editline/readline.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const *commandNames = nullptr;
bool editingReady = false;
std::string historyPath;

// $XDG_STATE_HOME/vor/history, or $HOME/.local/state/vor/history; "" when neither is known.
std::string HistoryPath() {
    const char *state = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    std::string dir;
    if (state != nullptr && state[0] == '/')
        dir = state;
    else if (home != nullptr && home[0] == '/')
        dir = std::string(home) + "/.local/state";
    else
        return "";
    return dir + "/vor/history";
}

// Makes every missing folder of the path (not its last part).
void MakeFoldersFor(const std::string &path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
}

char *CommandGenerator(const char *text, int state) {
    static int next;
    static size_t len;
    if (state == 0) {
        next = 0;
        len = strlen(text);
    }
    while (commandNames != nullptr && commandNames[next] != nullptr) {
        const char *name = commandNames[next++];
        if (strncasecmp(name, text, len) == 0)
            return strdup(name);
    }
    return nullptr;
}

// The first word is a command name; every later word a file name.
char **Complete(const char *text, int start, int) {
    rl_attempted_completion_over = 1;
    bool first = true;
    for (int i = 0; i < start; i++)
        if (rl_line_buffer[i] != ' ')
            first = false;
    return rl_completion_matches(text, first ? CommandGenerator : rl_filename_completion_function);
}

void SetUpEditing() {
    editingReady = true;
    rl_readline_name = "vor";
    rl_attempted_completion_function = Complete;
    stifle_history(1000);
    historyPath = HistoryPath();
    if (!historyPath.empty())
        read_history(historyPath.c_str());
}

} // namespace

void PlatConsoleCommands(const char *const *names) { commandNames = names; }

int PlatConsoleReadLine(const char *prompt, char *line, size_t size) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || size == 0)
        return -1;
    if (!editingReady)
        SetUpEditing();
    fflush(stdout);
    char *got = readline(prompt);
    if (got == nullptr)
        return 0;
    snprintf(line, size, "%s", got);
    int result = strlen(got) > size - 1 ? 2 : 1;
    if (got[0] != '\0') {
        add_history(got);
        if (!historyPath.empty()) {
            MakeFoldersFor(historyPath);
            // Written after every line, so that the history survives a program that is stopped.
            write_history(historyPath.c_str());
        }
    }
    free(got);
    return result;
}
#else
void PlatConsoleCommands(const char *const *) {}

int PlatConsoleReadLine(const char *, char *, size_t) { return -1; }
#endif
