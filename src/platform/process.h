// Other programs: finding one on the PATH and running it to its end, without a shell, with its output
// kept.
#pragma once

#include <string>
#include <vector>

// The full name of the program name as the PATH finds it (a name with a "/" is taken as it is, if it is an
// executable file); empty when there is none.
std::string PlatFindProgram(const std::string &name);

struct PlatProcessResult {
    bool started = false; // false: the program could not be run (output says why)
    int status = -1;      // the exit status 0..255, or 128 + the signal that ended it
    std::string output;   // the last 16 kB of its standard output and standard error, interleaved
};

// Runs argv[0] (looked up on the PATH) with the arguments argv, each passed as it is: no shell sees them.
// The program reads from /dev/null and writes into a pipe that this side empties. Until it ends, idle (may
// be null) is called about every 30 ms, so the caller's window keeps being drawn.
PlatProcessResult PlatRunProcess(const std::vector<std::string> &argv, void (*idle)());

// Handles the window's events for a moment while another program runs: the window is redrawn, and keys
// pressed in it meanwhile are dropped. Does nothing headless.
void PlatKeepWindowAlive();
