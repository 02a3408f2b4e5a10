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
//
// Only a regular file, or no file, is ever replaced. A directory, device, FIFO or socket at the name is
// refused, and so is a name that stands for one of the program's own streams (/dev/stdout, /dev/fd/N).
// A symbolic link is followed to its final target, which is then written atomically beside itself: the
// link stays a link. The new file gets the permission bits of the file it replaces (without setuid and
// setgid) or, when there was none, 0666 less the umask. Every failure sets errno and LastFileError.
struct AtomicFile {
    FILE *fp = nullptr;
    std::string target;   // resolved target path: the final target when the name is a symbolic link
    std::string temp;     // temporary file path ("" for a direct stream)
    std::string name;     // the name that messages give: as the caller gave it, or a link's final target
    bool direct = false;  // written straight to a stream (AtomicOpenStream): nothing is renamed
    int dirfd = -1;       // the target's directory, for the temporary file, the rename and the sync
    unsigned long id = 0; // which pending file this is
};
bool AtomicOpen(AtomicFile *af, const char *name, const char *mode); // false: cannot create (errno set)
// The same, but a symbolic link at the name is refused instead of followed.
bool AtomicOpenNoFollow(AtomicFile *af, const char *name, const char *mode);
// For listings: "-" and /dev/stdout are standard output, /dev/stderr standard error, and an existing
// character device or FIFO (a terminal, /dev/null, a pipe another program reads) is written directly;
// AtomicCommit then only flushes (and closes what it opened). Anything else is AtomicOpen.
bool AtomicOpenStream(AtomicFile *af, const char *name, const char *mode);
// Flush, sync the data to disk, close, rename over the target, sync the directory. false (errno and
// LastFileError set) on any failure: up to the rename the temporary file is removed and the old file is
// untouched; only when the directory cannot be synced after the rename is the new file already in place.
bool AtomicCommit(AtomicFile *af);
void AtomicAbort(AtomicFile *af); // also safe on a file already committed, aborted or never opened
void AtomicAbortAll();            // every file still pending
// Removes every pending temporary file without closing or freeing anything: for a signal handler, which
// must not enter the stream or heap functions.
void AtomicUnlinkPending();

// Owns an AtomicFile: when the owner goes out of scope uncommitted (an early return, an exception), the
// file is aborted, so no temporary file is left behind and the old file stays.
class AtomicOutput {
  public:
    AtomicOutput() = default;
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;
    ~AtomicOutput() { AtomicAbort(&af_); }
    bool Open(const char *name, const char *mode) { return AtomicOpen(&af_, name, mode); }
    bool OpenNoFollow(const char *name, const char *mode) { return AtomicOpenNoFollow(&af_, name, mode); }
    bool OpenStream(const char *name, const char *mode) { return AtomicOpenStream(&af_, name, mode); }
    bool Commit() { return AtomicCommit(&af_); }
    void Abort() { AtomicAbort(&af_); }
    FILE *fp() const { return af_.fp; }
    AtomicFile *get() { return &af_; }

  private:
    AtomicFile af_;
};

// Opens name for appending (a log), creating it with 0666 less the umask. A symbolic link, or anything but
// a regular file, at the name is refused. nullptr on failure, with errno and LastFileError set.
FILE *OpenAppendNoFollow(const char *name);

// The last failure of the functions above as "NAME": reason, NAME being the file that could not be
// created, written, synced or renamed, so that a caller can say `<what failed>: "NAME": reason`.
const std::string &LastFileError();
// The same for a failed write of err to fp: "NAME": reason when fp is a pending output file of this layer,
// otherwise the reason alone.
std::string StreamError(FILE *fp, int err);

// Tests: aborts every pending file and forgets every alias.
void ResetFiles();
