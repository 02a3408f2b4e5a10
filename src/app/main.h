// Program shell: fatal errors, the debug log, sounds, the banner, every user setting with the two readers
// that set them, and the command loop.
#pragma once

#include <cstdio>
#include <string>

#include "vor.h"

// Ends the program with the message (exit status 5) after restoring text mode and releasing the level,
// the name lists, the WAD files and any output file still being written. Never returns.
[[noreturn]] void ProgError(const char *errstr, ...) __attribute__((format(printf, 1, 2)));

// Test builds set this: ProgError then throws ProgErrorExit with the formatted message instead of
// cleaning up and exiting, so unit tests can check fatal paths.
extern bool ProgErrorThrows;
struct ProgErrorExit {
    std::string message;
};

// Appends to VOR.LOG in debug mode; a message beginning with ':' gets the 24-character time stamp first.
void LogMessage(const char *logstr, ...) __attribute__((format(printf, 1, 2)));
// 640 Hz for 100 ms unless Quieter.
void Beep();
// A tone of freq Hz for msec ms unless Quiet.
void PlaySound(int freq, int msec);
// The 15-line credits banner, 54 characters a line (box-drawing characters as UTF-8).
void Credits(FILE *where);
void Usage(FILE *where);

// ---- Settings -------------------------------------------------------------------------------------------
extern FILE *logfile;
extern Bool Debug, Quiet, Quieter, Expert, SwapButtons, FakeCursor, CirrusCursor, Colour2, InfoShown,
    AdditiveSelBox, Select0;
extern const char *CfgFile;
extern const char *MainWad;
extern const char **PatchWads; // ends in a null entry; null when empty
// The integer settings hold signed 16-bit values (the readers wrap what they read to 16 bits).
extern int InitialScale, VideoMode, SplitFactor;
extern const char *BGIDriver;
extern const char *DefaultWallTexture, *DefaultLowerTexture, *DefaultUpperTexture, *DefaultFloorTexture,
    *DefaultCeilingTexture;
extern int DefaultFloorHeight, DefaultCeilingHeight;

enum OptType { OPT_BOOLEAN, OPT_INTEGER, OPT_STRING, OPT_STRINGACC, OPT_STRINGLIST, OPT_END };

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

// Reads the configuration file; a missing file is only a warning, every bad line is fatal.
void ParseConfigFileOptions(const char *filename);
// Reads the arguments after the program name. -?, -h and -help print the usage text and end the program
// with status 0; every bad argument is fatal.
void ParseCommandLineOptions(int argc, char *argv[]);
// Appends item (not copied) to the null-ended string list at *list.
void AppendItemToList(const char ***list, const char *item);
// Tests: every setting back to its default, the patch list emptied, the log closed.
void ResetOptions();

// ---- Command loop ---------------------------------------------------------------------------------------
// The text prompt: reads commands from standard input until quit (or the end of the input).
void MainLoop();
