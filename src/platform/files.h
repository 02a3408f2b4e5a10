// Files, the way a DOS program expects them on Linux: the last path component is matched without regard to
// case against what exists, "\" separates directories like "/", and output files are written atomically.
#pragma once

#include <cstdio>
#include <string>

// The path to use for name: when a file whose last component matches name's ignoring case exists, its
// real path; otherwise name with "\" turned into "/".
std::string ResolvePath(const char *name);
FILE *VorOpen(const char *name, const char *mode); // fopen through ResolvePath
bool VorExists(const char *name);
int VorRemove(const char *name);
int VorRename(const char *from, const char *to);

// Atomic output: the data goes to a temporary file in the target's directory, renamed over the target by
// AtomicCommit. AtomicAbort (also run for every pending file when the program ends through ProgError)
// removes the temporary file and leaves any earlier file of that name untouched.
struct AtomicFile {
    FILE *fp = nullptr;
    std::string target; // resolved target path
    std::string temp;   // temporary file path
};
bool AtomicOpen(AtomicFile *af, const char *name, const char *mode); // false: cannot create (errno set)
bool AtomicCommit(AtomicFile *af);  // flush, close, rename; false (and temp removed) on any failure
void AtomicAbort(AtomicFile *af);
void AtomicAbortAll();              // every file still pending
