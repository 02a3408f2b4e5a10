// The prompt's line editing. Apart from the console's one-key read, in a library of its own, so that a
// program that never reads a prompt line (vornodes) links no line-editing library.
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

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
