// The text-mode console: the one service of the terminal that the core uses. It needs no window or sound
// system, so the core may use it.
#pragma once

#include <cstddef>

// One key from the controlling terminal without echo; -1 when there is no terminal (then nothing is read).
int PlatConsoleGetKey();
// One line for the prompt with line editing (cursor keys, history, Ctrl-A/E/K/U, Tab completion), when
// standard input and output are both a terminal: 1 with the line in line, 2 when it was longer than size - 1
// characters (line then holds the start), 0 at the end of the input; -1, reading nothing, when they are not a terminal
// (or the program was built without line editing), so that piped commands are read by the caller as ever. Lines typed
// are kept in $XDG_STATE_HOME/vor/history (~/.local/state/vor/history) for the next run.
int PlatConsoleReadLine(const char *prompt, char *line, size_t size);
// The names Tab completes as the first word of a line (null-ended, kept by reference); later words
// complete as file names.
void PlatConsoleCommands(const char *const *names);
