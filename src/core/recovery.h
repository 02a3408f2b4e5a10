// Recovery of unsaved work: when the program is about to end with a level that has unsaved changes, its
// objects go to a new patch WAD named after the level, so nothing the user did is lost; while the editor
// holds unsaved changes, the same file is also written now and then as the level's autosave.
#pragma once

#include <string>

#include "vor.h"

// Minutes between autosaves while the editor holds unsaved changes (setting "autosave"); 0 or less: none.
extern int AutosaveMinutes;

// When the editor holds a level (Level set) with unsaved changes (MadeChanges), writes it as a patch WAD of
// that level alone named LEVEL.RC1, LEVEL.RC2, ... (the first name no file has). The five object arrays are
// written as the editor holds them (without the split Vertices of a node build under way); the level's old
// node lumps and its original Vertices are copied only while its geometry is unchanged and its file is as it
// was read, else the node lumps are written empty (the level then loads as needing a rebuild).
// The file goes to the first folder that takes it whole: beside the patch WAD the level came from (the
// current directory for a level of the main WAD), the current directory, $XDG_STATE_HOME/vor (or
// ~/.local/state/vor), then $TMPDIR (or /tmp). It appears under its name only once completely written and
// synced; no file is ever replaced. An object array that cannot be had (its swap file gone) is written
// empty and named in the notice. Takes nothing from the heap budget and never ends the program: it answers
// the name written, "" when there was nothing to save, or null when no folder took the level. The name
// stays valid until the next call.
const char *WriteRecoveryFile();
// The line to print with a fatal message after WriteRecoveryFile answered name: the file, and what it
// lacks or where it could not go. Empty when name is "". Valid until the next call.
const char *RecoveryNotice(const char *name);
// Makes the terminating signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2) and,
// as far as the program can still run, the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) save the
// unsaved level first (as above), say so, remove the swap files and then end the program as the signal
// would have. A signal ignored at start-up stays ignored.
void InstallRecoverySignals();

// ---- Autosave ----------------------------------------------------------------------------------------------
// The autosave of a level is LEVEL.AUTO in the folder its recovery files go to (the same fallbacks), the
// same patch WAD as a recovery file. It is replaced by each autosave of that level and removed by a clean
// save or when the editor is left normally.

// Called by the editor between its passes, never inside a drag or a dialog, with the time in milliseconds.
// Writes the autosave once the level has held unsaved changes for AutosaveMinutes since they began or
// since the last autosave. The level is written at once; syncing it and renaming it over the last one is
// left to a thread of its own, as a busy disk may take longer than a frame. Also notes where the level's
// recovery files go, for a signal handler, which cannot search folders. With inplace the autosave is in
// place when the call returns (a clock that is virtual does not wait for the disk, so autosaves would
// otherwise be skipped while one is under way). Answers the name of the autosave begun, or null when none
// was begun this time.
const char *AutosaveTick(long long nowms, bool inplace);
// Waits until an autosave begun is in place (or has failed, which the log tells).
void FinishAutosave();
// Removes the autosave this run wrote for the level being edited (after a clean save, or when the editor is
// left normally) and restarts the clock.
void RemoveAutosave();
// The name of the newest autosave of the level whose marker is level that is newer than the file the level
// comes from, or "" when there is none.
std::string NewerAutosave(MDirPtr level);
// Prints a line for every level of the master directory that has a newer autosave, naming the file.
void ReportNewerAutosaves();
// Tests: forgets the autosave clock, the name written and the folder noted.
void ResetRecovery();
