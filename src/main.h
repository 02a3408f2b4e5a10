// Program shell: fatal errors, the debug log, sounds, the banner and every user setting.
#pragma once

#include <cstdio>
#include <string>

#include "vor.h"

// Ends the program with the message (exit status 5) after restoring text mode and releasing the level
// and the WAD files. Never returns.
[[noreturn]] void ProgError(const char *errstr, ...) __attribute__((format(printf, 1, 2)));

// Test builds set this: ProgError then throws ProgErrorExit with the formatted message instead of
// cleaning up and exiting, so unit tests can check fatal paths.
extern bool ProgErrorThrows;
struct ProgErrorExit {
    std::string message;
};

// Appends to VOR.LOG in debug mode; a message beginning with ':' gets the 24-character time stamp first.
void LogMessage(const char *logstr, ...) __attribute__((format(printf, 1, 2)));
void Beep();
void PlaySound(int freq, int msec);
void Credits(FILE *where);
void Usage(FILE *where);

// Settings (the options table).
extern FILE *logfile;
extern Bool Debug, Quiet, Quieter, Expert, SwapButtons, FakeCursor, CirrusCursor, Colour2, InfoShown,
    AdditiveSelBox, Select0;
extern const char *CfgFile;
extern const char *MainWad;
extern const char **PatchWads;
extern int InitialScale, VideoMode, SplitFactor;
extern const char *BGIDriver;
extern const char *DefaultWallTexture, *DefaultLowerTexture, *DefaultUpperTexture, *DefaultFloorTexture,
    *DefaultCeilingTexture;
extern int DefaultFloorHeight, DefaultCeilingHeight;
