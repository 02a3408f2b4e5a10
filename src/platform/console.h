// The text-mode console: the one service of the terminal that the core uses. It needs no window or sound
// system, so the core may use it.
#pragma once

// One key from the controlling terminal without echo; -1 when there is no terminal (then nothing is read).
int PlatConsoleGetKey();
