// The fatal-error exit and the debug log. Modules register the steps that rescue work and release what
// they hold, so that ProgError ends the program in its fixed order without knowing the modules.
#pragma once

#include <cstdio>
#include <string>

#include "vor.h"

// Ends the program with the message (exit status 5). In order: two beeps, the screen left for text mode
// (the host's hook), the rescue steps (unsaved work written out), the message and the rescue notices on
// standard output (and in the log), the release steps in their order, every pending output file
// removed. Never returns.
[[noreturn]] void ProgError(const char *errstr, ...) __attribute__((format(printf, 1, 2)));

// Test builds set this: ProgError then throws ProgErrorExit with the formatted message instead of
// cleaning up and exiting, so unit tests can check fatal paths.
extern bool ProgErrorThrows;
struct ProgErrorExit {
    std::string message;
};

// Appends to VOR.LOG in debug mode; a message beginning with ':' gets the 24-character time stamp first.
void LogMessage(const char *logstr, ...) __attribute__((format(printf, 1, 2)));

extern FILE *logfile; // the open debug log, or null
extern Bool Debug;    // setting: debug mode (the log is written)

// A rescue step runs before the message is printed and answers a line to print after it ("" for none).
typedef const char *(*FatalRescueStep)();
void OnFatalRescue(FatalRescueStep step);

// Release steps run after the message, lowest order first. The orders are fixed here so that the
// sequence does not depend on which module registered first: arrays out on disk are dropped before the
// level is released (reading them back only to free them needs memory, which may be what ran out).
enum FatalReleaseOrder {
    ReleaseSwap = 10,
    ReleaseLevel = 20,
    ReleaseNameLists = 30,
    ReleaseWadFiles = 40,
};
// Registers step (once, whatever the number of calls). A step marked nested also runs when a second fatal
// error interrupts the release of the first, where only what must not stay on disk is cleaned up.
void OnFatalRelease(int order, void (*step)(), bool nested = false);
