// Recovery of unsaved work: when the program is about to end with a level that has unsaved changes, its
// objects go to a new patch WAD beside the level's file, so nothing the user did is lost.
#pragma once

// When the editor holds a level (Level set) with unsaved changes (MadeChanges), writes the five object
// arrays, with the level's old node lumps copied, as a patch WAD of that level alone named LEVEL.RC1,
// LEVEL.RC2, ... (the first name no file has) in the directory of the file the level came from, or in the
// current directory when that one cannot take it. Never replaces a file, takes nothing from the heap
// budget and never ends the program: it answers the name written, "" when there was nothing to save, or null
// when the level could not be saved (a partial file is removed). The name stays valid until the next call.
const char *WriteRecoveryFile();
// The line to print with a fatal message after WriteRecoveryFile answered name; empty when name is "".
// Valid until the next call.
const char *RecoveryNotice(const char *name);
// Makes SIGTERM, SIGHUP and SIGINT save the unsaved level first (as above), say so, remove the swap files
// and then end the program as the signal would have. A signal ignored at start-up stays ignored.
void InstallRecoverySignals();
