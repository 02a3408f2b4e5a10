// Test play: the level being edited, saved with fresh node data into a throwaway patch WAD, played in a
// game engine, and the editor back where it was.
#pragma once

#include <string>
#include <vector>

#include "vor.h"

// The setting "testplay": the engine's command line, words split at blanks (double quotes keep blanks in a
// word), with placeholders. Null or empty: the default engine for the game, found on the PATH.
extern const char *TestPlayCommand;
// The setting "testskill": the skill level the test play starts at (1 to 5).
extern int TestPlaySkill;

// What the placeholders of a test play command stand for.
struct TestPlayValues {
    std::string iwad;               // {iwad}: the main WAD as it was opened
    std::vector<std::string> files; // {files}: the open patch WADs in order, the level's file last
    std::string level;              // the level's name: "E2M4" or "MAP07"
    int skill = 3;                  // {skill}
    std::string linkdir;            // where {iwad:NAME} puts its link NAME to the main WAD
};

// The argument list of command with the placeholders replaced: {iwad}; {iwad:NAME} (a symbolic link named
// NAME to the main WAD, for engines that tell the game by the IWAD's name; made in linkdir); {files} (as a
// word of its own, quoted or not: one argument per file); {episode} and {mission} (of an ExMy level); {map} (the two
// digits of a MAPxx level); {warp} (as a word of its own: "E M" as two arguments for ExMy, "xx" for MAPxx) and {skill}.
// An unknown placeholder stays as it is. False, with why set, for an unclosed quote or a link that cannot be made.
bool TestPlayArguments(const std::string &command, const TestPlayValues &values, std::vector<std::string> *argv,
                       std::string *why);
// The default command for the main WAD: for Heretic chocolate-heretic, else dsda-doom; for Doom
// chocolate-doom, else dsda-doom; the first that the PATH has. Empty when there is none; then names tells
// which were looked for.
std::string DefaultTestPlayCommand(bool heretic, std::string *names);
// Whether the main WAD is Heretic's (by its lumps, else by its file name).
bool MainWadIsHeretic();

// The editor's test play command for level E{episode}M{mission}: saves a copy into a temporary folder,
// runs the engine until it ends while the editor's window keeps being drawn, removes the copy again, and
// reports a missing engine or one that failed (with the last lines of its output) in a message box. The
// level, its change flags and the open WAD files are left as they were.
void TestPlayLevel();
