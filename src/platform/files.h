// Files, the way a DOS program expects them on Linux: every path component is matched without regard to
// case against what exists, "\" separates directories like "/", and output files are written atomically.
#pragma once

#include <cstdio>
#include <string>

// The path to use for name when reading: each component that does not exist as written is replaced by an
// existing entry of its directory that matches it ignoring case; the rest stays as written, with "\" turned
// into "/". A bare name that matches nothing in the current directory but was registered with
// SetFileAlias gives the alias's path.
std::string ResolvePath(const char *name);
// The same for creating, replacing or deleting: never through an alias, so a file found by a search
// elsewhere is never written.
std::string ResolveWritePath(const char *name);
FILE *VorOpen(const char *name, const char *mode); // fopen through ResolvePath (ResolveWritePath to write)
bool VorExists(const char *name);                  // the file can be opened for reading
int VorRemove(const char *name);
int VorRename(const char *from, const char *to);

// Where a main WAD named name is found. A name with a directory part, or one that exists in the current
// directory, is itself. Otherwise the first match ignoring case in $DOOMWADDIR, the directories of
// $DOOMWADPATH, $XDG_DATA_HOME/games/doom (or ~/.local/share/games/doom), /usr/local/share/games/doom and
// /usr/share/games/doom, the places the game engines look; "" when it is nowhere.
std::string FindMainWadFile(const char *name);
// Makes ResolvePath(name) give path (for reading) while nothing of that name is in the current directory.
void SetFileAlias(const char *name, const std::string &path);

// Atomic output: the data goes to a temporary file in the target's directory, renamed over the target by
// AtomicCommit. AtomicAbort (also run for every pending file when the program ends through ProgError)
// removes the temporary file and leaves any earlier file of that name untouched.
struct AtomicFile {
    FILE *fp = nullptr;
    std::string target; // resolved target path
    std::string temp;   // temporary file path
};
bool AtomicOpen(AtomicFile *af, const char *name, const char *mode); // false: cannot create (errno set)
bool AtomicCommit(AtomicFile *af); // flush, close, rename; false (and temp removed) on any failure
void AtomicAbort(AtomicFile *af);
void AtomicAbortAll(); // every file still pending
// Removes every pending temporary file without closing or freeing anything: for a signal handler, which
// must not enter the stream or heap functions.
void AtomicUnlinkPending();
// Tests: aborts every pending file and forgets every alias.
void ResetFiles();
