// Game definitions: everything that differs between the games VOR edits (Heretic, Doom, Doom II, or a
// user's own), read from plain text files. One game is current at a time; the Thing catalogue, the type
// names, the type menus, the checks, the door and lift recipes and the defaults all ask it.
#pragma once

#include <string>
#include <vector>

struct GameThing {
    int type;
    std::string name;
    int colour, colour2; // 0..15, in the normal and in the alternate colour set
    int radius;
    std::string sprite; // sprite name prefix for the sprite chooser; empty when there is none
};

struct GameTypeName {
    int type;
    std::string name, longname; // short (information panel) and long (menus)
};

// One type menu: its label in the category menu, its own title (may be empty) and its types in order.
struct GameMenu {
    std::string label, title;
    std::vector<int> types;
};

struct Game {
    std::string name;                   // the file name without ".txt", and the `game` setting's value
    std::string title;                  // as shown to the user: "Heretic", "Doom II"
    std::string file;                   // where the definition was read from; empty for the built-in Heretic tables
    bool mapnames = false;              // levels are MAP01..MAPnn, else ExMy
    std::vector<int> missions;          // ExMy: the number of missions of each episode
    int maps = 0;                       // MAPxx: the number of maps
    std::vector<GameThing> things;      // sorted by type
    std::vector<GameTypeName> linedefs; // sorted by type
    std::vector<GameTypeName> sectors;  // sorted by type
    std::vector<GameMenu> thingmenus, linedefmenus, sectormenus;
    std::string walltexture, uppertexture, lowertexture, floortexture, ceiltexture;
    int floorheight = 0, ceilheight = 128;
    std::string doortexture, doortrack;           // the door's face (upper texture outside) and its sides
    std::string lifttexture, liftinside;          // the lift's face from below outside, and from the lift down
    std::string sky;                              // the ceiling flat that shows the sky
    std::vector<int> players;                     // starting-position types of players 1, 2, ...
    int deathmatch = 11;                          // the deathmatch start type
    int newthing = 66;                            // the type of a Thing the user inserts
    std::vector<std::vector<std::string>> detect; // lump sets: a main WAD with every lump of one is this game
};

// The current game; the built-in Heretic tables until another is chosen.
const Game &CurrentGame();
// Back to the built-in Heretic tables (tests, and when no definition can be found).
void ResetGame();
// The built-in Heretic tables, as the program has always had them.
const Game &BuiltinGame();

// Reads the definition file path (following its `include` lines through the search directories). Every
// error ends the program through ProgError with the file name, the line number and the reason.
Game ReadGameFile(const std::string &path);
// The directories searched for NAME.txt, first match wins: $XDG_CONFIG_HOME/vor/games (or
// ~/.config/vor/games), "games" beside the program, and the install prefix's share/vor/games.
std::vector<std::string> GameSearchDirs();
// The file of game name in the search directories; empty when there is none.
std::string FindGameFile(const std::string &name);
// Makes game name current. False (and nothing changes) when no file of that name exists and the name is not
// "heretic"; heretic without a file is the built-in tables. A malformed file ends the program.
bool SelectGame(const std::string &name);
// The name of the game whose signature lumps are all in the master directory, trying every definition
// found in the search directories in alphabetical order; "heretic" when none matches.
std::string DetectGame();
// Makes g current (tests).
void SetGame(const Game &g);

// The level name of episode and mission ("E1M3"), or of map mission in a MAPxx game ("MAP12").
std::string GameLevelName(int episode, int mission);
// Reads a level name of the current game; a MAPxx game's levels are episode 1. False when the name is not
// one.
bool ParseLevelName(const char *name, int *episode, int *mission);
// Whether the level exists in the current game's numbering (ranges of the definition).
bool ValidLevel(int episode, int mission);
