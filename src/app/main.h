// Program shell: the banner, the option table with the two readers that set the settings, and the
// command loop.
#pragma once

#include <cstdio>
#include <string>

#include "edit.h"
#include "fatal.h"
#include "gfx.h"
#include "host.h"
#include "objects.h"
#include "things.h"
#include "vor.h"
#include "wads.h"

// The 15-line credits banner, 54 characters a line (box-drawing characters as UTF-8).
void Credits(FILE *where);
void Usage(FILE *where);
// The GNU habits "--help" (the usage text) and "--version" anywhere among the arguments (after the program
// name): prints the answer and returns the exit status 0; -1 when neither is given.
int GnuOptions(int argc, char *argv[]);

// ---- Settings -------------------------------------------------------------------------------------------
// Every setting lives in the module that uses it (the headers above); this table binds them to their
// names on the command line and in the configuration file.
extern const char *CfgFile;
extern const char *const DefaultCfgFile; // CfgFile when no -config names another
extern const char *GameName;             // the `game` setting; null: chosen from the main WAD
extern const char **PatchWads;           // ends in a null entry; null when empty

// OPT_INTEGER is kept in 16 bits like the written settings; OPT_LONGINT, for sizes that outgrow them,
// in 32 (saturating at the limits of int instead of wrapping).
enum OptType { OPT_BOOLEAN, OPT_INTEGER, OPT_STRING, OPT_STRINGACC, OPT_STRINGLIST, OPT_LONGINT, OPT_END };

// One setting: its names, kind, the messages printed when it is set, and its variable.
struct OptDesc {
    const char *short_name; // after "-" or "+" on the command line; null when there is none
    const char *long_name;  // also the name in the configuration file; null only in the end marker
    int opt_type;           // OptType
    const char *msg_if_true;
    const char *msg_if_false;
    void *data_ptr;
};
extern OptDesc options[]; // ends with an OPT_END entry

// Where the configuration file name (without -config) is found: in the current folder, else in
// $XDG_CONFIG_HOME/vor/ ($HOME/.config/vor/ when that is unset); "" when in neither.
std::string FindConfigFile(const char *name);
// Reads the configuration file; a missing file is only a warning, every bad line is fatal.
void ParseConfigFileOptions(const char *filename);
// Reads the arguments after the program name. -?, -h and -help print the usage text and end the program
// with status 0; every bad argument is fatal.
void ParseCommandLineOptions(int argc, char *argv[]);
// Appends item (not copied) to the null-ended string list at *list.
void AppendItemToList(const char ***list, const char *item);
// Makes the `game` setting's game current, or the game the main WAD's lumps show when the setting is not
// given, and gives the default textures and heights that the user did not set the game's values. An unknown
// game or a malformed definition is fatal.
void ChooseGame();
// Gives the default textures and heights the user did not set the current game's values, and the window
// the game's name.
void ApplyGameDefaults();
// Tests: every setting back to its default, the patch list emptied, the log closed.
void ResetOptions();

// ---- Command loop ---------------------------------------------------------------------------------------
// The text prompt: reads commands from standard input until quit (or the end of the input).
void MainLoop();
