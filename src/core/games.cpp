// Game definitions: the built-in Heretic tables, the definition file reader, the search for the files,
// the choice of the game from the main WAD and the level names of each naming scheme.
#include "games.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "fatal.h"
#include "names.h"
#include "things.h"
#include "wads.h"

#ifndef VOR_GAMES_DATADIR
// A build that defines its own path before this point keeps it. Either way it is the last
// directory GameSearchDirs lists, so a definition found earlier wins.
#define VOR_GAMES_DATADIR "/usr/local/share/vor/games"
#endif

namespace {

Game MakeBuiltin() {
    Game g;
    g.name = "heretic";
    g.title = "Heretic";
    // One entry for each episode, holding its number of missions. With these four, ValidLevel
    // accepts E4M1 and refuses E4M2.
    g.missions = {9, 9, 9, 1};
    AddBuiltinThings(g.things);
    AddBuiltinTypeNames(g.linedefs, g.sectors);
    // These literal lists do not pass through AddToMenu, so its rules (at most 32 types in a menu,
    // none twice) must be kept by hand when a list is edited.
    g.thingmenus = {
        {"Player", "Select Start Position Type", {1, 2, 3, 4, 11}},
        {"Enemy", "Select Enemy", {66, 5, 68, 69, 45, 46, 64, 65, 90, 70, 92, 15, 2035, 43, 7, 9, 6}},
        {"Weapon", "Select Weapon", {2005, 2001, 53, 2004, 2003, 2002, 10, 12, 18, 19, 54, 55, 20, 21, 16, 13, 22, 23}},
        {"Bonus", "Select Bonus", {81, 82, 83, 84, 85, 86, 8, 34, 30, 35, 33, 75, 32, 31, 36, 80, 73, 79}},
        {"Obsticle/Decoration",
         "Select Obsticle/Decoration",
         {44, 27, 28, 29, 76, 94, 96, 95, 39, 40, 37, 38, 47, 87, 50, 51, 48, 49}},
        {"Teleporters", "Select Teleport Things", {14, 56, 74, 52}},
        {"Sounds", "Select Sounds", {42, 41, 1200, 1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209}},
    };
    g.linedefmenus = {
        {"Normal", "", {0}},
        {"Doors...", "", {1,  26,  27,  28, 63, 29, 90, 4,  31, 32, 34, 33,
                          61, 100, 103, 50, 86, 2,  46, 42, 75, 3,  76, 16}},
        {"Ceilings...", "", {43, 41, 72, 44, 40}},
        {"Floors (raise)...", "", {69, 18, 20, 22, 95, 47, 5,   14, 30, 93, 59, 66,
                                   67, 15, 92, 58, 96, 64, 101, 91, 24, 65, 94, 56}},
        {"Floors (lower)...", "", {45, 60, 102, 82, 83, 19, 38, 70, 71, 98, 36, 23, 84, 68, 37, 9, 21}},
        {"Lifts & Moving things...", "", {62, 88, 10, 77, 6, 73, 74, 57, 87, 53, 89, 54, 7, 8}},
        {"Special...", "", {48, 99, 85, 78, 11, 52, 51, 97, 39, 81, 13, 79, 35, 80, 12, 104, 17, 105, 106, 107, 101}},
    };
    // The loops below fill these two menus. Types 20 to 51 are exactly 32 items, the most
    // AddToMenu would let a menu hold, so the first menu has no room for another.
    GameMenu flowing{"Choose a Flowing Type", "Choose a flowing type behavior", {}};
    GameMenu other{"Choose Another Special Type", "Choose another special behavior", {}};
    for (int t = 20; t <= 51; t++)
        flowing.types.push_back(t);
    for (int t = 0; t <= 16; t++)
        other.types.push_back(t);
    g.sectormenus = {flowing, other};
    g.walltexture = "GRSTNPB";
    g.uppertexture = "GRSTNPB";
    g.lowertexture = "WOODWL";
    g.floortexture = "FLOOR03";
    g.ceiltexture = "FLOOR03";
    g.doortexture = "DOORSTON";
    g.doortrack = "METL2";
    g.lifttexture = "METL2"; // the plate Heretic's own levels put under lifts
    g.liftinside = "SKULLSB1";
    g.sky = "F_SKY1";
    g.players = {1, 2, 3, 4};
    // Each inner list is one complete signature: all of its lumps must be present. The lists are
    // alternatives to each other.
    g.detect = {{"E1M1", "ENDTEXT"}, {"E1M1", "MUS_E1M1"}};
    return g;
}

// (Never destroyed: the leak checker runs after static destructors.)
Game &Builtin = *new Game(MakeBuiltin());
// Must stay below Builtin: objects of one file are initialized in the order they are written, and
// this copies Builtin. It is a separate copy, so changing the current game leaves the tables
// ResetGame returns to intact.
Game &Current = *new Game(Builtin);

// ---- The reader ---------------------------------------------------------------------------------------

struct Reader {
    // The path and line serve the error messages. Each included file gets a Reader of its own, so
    // a message names the file and line where the fault stands, not the include line that led
    // there.
    std::string path;
    int line = 0;
    int depth = 0; // of include lines, to stop an include loop

    // Callers rely on this not returning and carry on without an else. ProgError exits the
    // program, or throws when ProgErrorThrows is set, so anything held across a call to it needs a
    // cleanup path for the throw.
    [[noreturn]] void Fail(const std::string &why) const {
        ProgError("game definition \"%s\", line %d: %s", path.c_str(), line, why.c_str());
    }

    // The words of a line: blank-separated, or in double quotes (which may hold blanks); a '#' outside
    // quotes starts a comment.
    std::vector<std::string> Split(const std::string &s) const {
        std::vector<std::string> words;
        size_t i = 0;
        while (i < s.size()) {
            unsigned char c = (unsigned char)s[i];
            if (isspace(c)) {
                i++;
            } else if (c == '#') {
                // Reached only where a word would begin. A '#' in the middle of an unquoted word,
                // as in AB#1, is taken as part of that word by the loop below.
                break;
            } else if (c == '"') {
                size_t end = s.find('"', i + 1);
                if (end == std::string::npos)
                    Fail("a quoted text has no closing quote");
                // For "Imp" with its opening quote at 0, end is 4 and the word has 4 - 0 - 1 = 3
                // characters. Two quotes with nothing between them give an empty word, which still
                // counts as a word and which Text refuses.
                words.push_back(s.substr(i + 1, end - i - 1));
                i = end + 1;
                if (i < s.size() && !isspace((unsigned char)s[i]) && s[i] != '#')
                    Fail("a quoted text must be followed by a blank");
            } else {
                size_t end = i;
                while (end < s.size() && !isspace((unsigned char)s[end]) && s[end] != '"')
                    end++;
                // An opening quote also ends an unquoted word, so label"title" gives two words
                // even without a blank between them.
                words.push_back(s.substr(i, end - i));
                i = end;
            }
        }
        return words;
    }

    // Reads a whole decimal word within lo to hi, both included. The range is tested on the long
    // value, before the cast to int could change it.
    int Number(const std::string &w, int lo, int hi, const char *what) const {
        char *end = nullptr;
        // strtol sets errno when the value overflows but does not clear it on success, so an old
        // error would otherwise make a good number fail.
        errno = 0;
        long v = strtol(w.c_str(), &end, 10);
        if (w.empty() || *end != '\0' || errno != 0)
            Fail(std::string(what) + " \"" + w + "\" is not a number");
        if (v < lo || v > hi)
            Fail(std::string(what) + " " + w + " is not between " + std::to_string(lo) + " and " + std::to_string(hi));
        return (int)v;
    }

    std::string Text(const std::string &w, size_t maxlen, const char *what) const {
        if (w.empty())
            Fail(std::string(what) + " is empty");
        if (w.size() > maxlen)
            Fail(std::string(what) + " \"" + w + "\" is longer than " + std::to_string(maxlen) + " characters");
        return w;
    }

    // Folds the name to upper case, so f_sky1 in a definition becomes F_SKY1. The limit of 8 is
    // the width of a name field in a WAD.
    std::string Lump(const std::string &w, const char *what) const {
        std::string up = Text(w, 8, what);
        for (char &c : up)
            c = (char)toupper((unsigned char)c);
        return up;
    }
};

// A plain search, because the lists are sorted only when ReadGameFile has read everything. The
// pointer goes into the vector and is invalid once an element is added, so use it before any
// push_back.
template <typename T> T *FindType(std::vector<T> &list, int type) {
    for (T &t : list)
        if (t.type == type)
            return &t;
    return nullptr;
}

// Appends type to the menu with index current; a negative index means that no menu is open. A type
// already listed is passed over before the size test, so repeating one in a full menu is no error.
void AddToMenu(std::vector<GameMenu> &menus, int current, int type, const Reader &r) {
    if (current < 0)
        return;
    std::vector<int> &types = menus[(size_t)current].types;
    if (std::find(types.begin(), types.end(), type) != types.end())
        return;
    // The menus hold at most 32 items, and the editor's menu boxes fit the screen with that many.
    if (types.size() >= 32)
        r.Fail("a menu holds at most 32 types");
    types.push_back(type);
}

// Answers the index of the menu that the following type lines go into, or -1 for none. An index is
// used rather than a pointer because adding a menu may move the vector's elements.
int StartMenu(std::vector<GameMenu> &menus, const std::vector<std::string> &w, bool titled, const Reader &r) {
    // "-": the types that follow are in no menu.
    if (w.size() == 3 && w[2] == "-")
        return -1;
    if (w.size() != (titled ? 4u : 3u))
        r.Fail(titled ? "expected: menu " + w[1] + " \"label\" \"title\"" : "expected: menu " + w[1] + " \"label\"");
    if (w[2] == "-")
        return -1;
    // A label already in use reopens its menu, so a game can add types to a menu it got from an
    // include. The menu keeps its first title; the one on this line is ignored.
    for (size_t i = 0; i < menus.size(); i++)
        if (menus[i].label == w[2])
            return (int)i;
    if (menus.size() >= 20)
        r.Fail("at most 20 menus of one kind");
    menus.push_back({r.Text(w[2], 40, "a menu label"), titled ? r.Text(w[3], 50, "a menu title") : "", {}});
    return (int)menus.size() - 1;
}

// Declared ahead because the two functions call each other: ReadInto hands each line to ParseLine,
// and an include line there calls ReadInto again.
void ReadInto(Game &g, const std::string &path, int depth);

// Applies one line to g; w must not be empty. menu holds the open menu of each kind (things,
// linedefs, sectors), -1 for none, and lasts from line to line of one file. Each branch checks the
// number of words before it uses them.
void ParseLine(Game &g, Reader &r, const std::vector<std::string> &w, int menu[3]) {
    const std::string &k = w[0];
    auto want = [&](size_t n, const char *form) {
        if (w.size() != n)
            r.Fail(std::string("expected: ") + form);
    };
    if (k == "game") {
        want(3, "game NAME \"Title\"");
        g.name = r.Text(w[1], 32, "the game name");
        g.title = r.Text(w[2], 32, "the game title");
    } else if (k == "include") {
        want(2, "include NAME");
        // The name is looked up in the search directories, not beside the including file, so a
        // user's own copy of a definition also takes effect inside the games that include it.
        std::string file = FindGameFile(w[1]);
        if (file.empty())
            r.Fail("no definition \"" + w[1] + "\" to include");
        // The file first opened has depth 0, so files down to depth 8 are read. A file that
        // includes itself ends here with a message instead of recursing until the stack runs out.
        if (r.depth >= 8)
            r.Fail("include lines nested too deep");
        // The included lines write into the same g. What they set replaces what stood above the
        // include, the game name among it, and lines below the include override them in turn. The
        // detect lines of this game must also come below it, as the clearing that follows drops
        // the earlier ones.
        ReadInto(g, file, r.depth + 1);
        // A game that includes another is a game of its own: the signature is not inherited.
        g.detect.clear();
        // The included file may have added menus, and its own open menu ended with it. Types after
        // the include are in no menu until a new menu line.
        menu[0] = menu[1] = menu[2] = -1;
    } else if (k == "detect") {
        if (w.size() < 2)
            r.Fail("expected: detect LUMP...");
        // One detect line makes one set whose lumps must all be present; several lines are
        // alternatives.
        std::vector<std::string> set;
        for (size_t i = 1; i < w.size(); i++)
            set.push_back(r.Lump(w[i], "a lump name"));
        g.detect.push_back(set);
    } else if (k == "levels") {
        if (w.size() >= 2 && w[1] == "MAPxx") {
            want(3, "levels MAPxx COUNT");
            // Both forms of this keyword set all three fields, so that nothing is left of the
            // other scheme when an included file used it.
            g.mapnames = true;
            g.maps = r.Number(w[2], 1, 99, "the number of maps");
            g.missions.clear();
        } else if (w.size() >= 3 && w[1] == "ExMy") {
            // Eleven words are the keyword, the scheme and nine counts, which keeps the episode to
            // one digit. The line "levels ExMy 9 9 9 1" gives four episodes, the last with a
            // single mission.
            if (w.size() > 11)
                r.Fail("at most 9 episodes");
            g.mapnames = false;
            g.maps = 0;
            g.missions.clear();
            for (size_t i = 2; i < w.size(); i++)
                g.missions.push_back(r.Number(w[i], 1, 9, "the number of missions"));
        } else {
            r.Fail("expected: levels ExMy MISSIONS... or levels MAPxx COUNT");
        }
    } else if (k == "default") {
        want(3, "default SETTING VALUE");
        // Each row has exactly one of the two member pointers set, and that choice decides whether
        // the value is read as a name or as a number. A new setting needs only a row here.
        static const struct {
            const char *name;
            std::string Game::*text;
            int Game::*number;
        } defaults[] = {
            {"walltexture", &Game::walltexture, nullptr},   {"uppertexture", &Game::uppertexture, nullptr},
            {"lowertexture", &Game::lowertexture, nullptr}, {"floortexture", &Game::floortexture, nullptr},
            {"ceiltexture", &Game::ceiltexture, nullptr},   {"floorheight", nullptr, &Game::floorheight},
            {"ceilheight", nullptr, &Game::ceilheight},
        };
        for (const auto &d : defaults)
            if (w[1] == d.name) {
                if (d.text)
                    g.*d.text = r.Lump(w[2], "a texture name");
                else
                    g.*d.number = r.Number(w[2], -16384, 16383, "the height");
                return;
            }
        r.Fail("unknown default \"" + w[1] + "\"");
    } else if (k == "door" || k == "lift") {
        want(3, k == "door" ? "door FACE TRACK" : "lift OUTSIDE INSIDE");
        (k == "door" ? g.doortexture : g.lifttexture) = r.Lump(w[1], "a texture name");
        (k == "door" ? g.doortrack : g.liftinside) = r.Lump(w[2], "a texture name");
    } else if (k == "sky") {
        want(2, "sky FLAT");
        g.sky = r.Lump(w[1], "a flat name");
    } else if (k == "players") {
        if (w.size() < 2 || w.size() > 5)
            r.Fail("expected: players TYPE... (one to four types)");
        // The line replaces the whole list, so neither the preset types nor those of an included
        // file remain.
        g.players.clear();
        for (size_t i = 1; i < w.size(); i++)
            g.players.push_back(r.Number(w[i], 0, 32767, "the Thing type"));
    } else if (k == "deathmatch") {
        want(2, "deathmatch TYPE");
        g.deathmatch = r.Number(w[1], 0, 32767, "the Thing type");
    } else if (k == "newthing") {
        want(2, "newthing TYPE");
        g.newthing = r.Number(w[1], 0, 32767, "the Thing type");
    } else if (k == "menu") {
        if (w.size() < 2)
            r.Fail("expected: menu things|linedefs|sectors ...");
        // Each kind keeps its own open menu, so a sectors menu begun in between does not change
        // where the next thing line goes.
        if (w[1] == "things")
            menu[0] = StartMenu(g.thingmenus, w, true, r);
        else if (w[1] == "linedefs")
            menu[1] = StartMenu(g.linedefmenus, w, false, r);
        else if (w[1] == "sectors")
            menu[2] = StartMenu(g.sectormenus, w, true, r);
        else
            r.Fail("unknown menu kind \"" + w[1] + "\"");
    } else if (k == "thing") {
        // Seven words define a type or redefine it. Two words only add a type defined earlier to
        // the open menu, which is how one type gets into several menus.
        if (w.size() != 2 && w.size() != 7)
            r.Fail("expected: thing TYPE COLOUR COLOUR2 RADIUS SPRITE \"Name\", or thing TYPE");
        int type = r.Number(w[1], 0, 32767, "the Thing type");
        GameThing *t = FindType(g.things, type);
        if (w.size() == 2) {
            if (!t)
                r.Fail("Thing type " + w[1] + " is not defined yet");
        } else {
            // The members do not follow the order of the line: the name is its last word but the
            // second member. Braces evaluate from left to right, so a bad name is reported before
            // a bad colour.
            GameThing nt{type,
                         r.Text(w[6], 32, "the name"),
                         r.Number(w[2], 0, 15, "the colour"),
                         r.Number(w[3], 0, 15, "the colour"),
                         r.Number(w[4], 1, 512, "the radius"),
                         w[5] == "-" ? std::string() : r.Lump(w[5], "the sprite name")};
            // Searching backwards from position 0 can match only at the very start, so this tests
            // the prefix alone.
            if (nt.name.rfind("<UNKNOWN", 0) == 0)
                r.Fail("a name may not look like an unknown type's");
            // Redefining overwrites the entry in place, so a type occurs once in the list. Menus
            // hold type numbers, not entries, and need no change.
            if (t)
                *t = nt;
            else
                g.things.push_back(nt);
        }
        AddToMenu(g.thingmenus, menu[0], type, r);
    } else if (k == "linedef" || k == "sector") {
        bool ld = k == "linedef";
        std::vector<GameTypeName> &list = ld ? g.linedefs : g.sectors;
        if (w.size() != 2 && w.size() != 4)
            r.Fail("expected: " + k + " TYPE \"short name\" \"long name\", or " + k + " TYPE");
        int type = r.Number(w[1], 0, 32767, "the type");
        GameTypeName *t = FindType(list, type);
        if (w.size() == 2) {
            if (!t)
                r.Fail("type " + w[1] + " is not defined yet");
        } else {
            // The information panel's columns and the menu boxes have these widths.
            GameTypeName nt{type, r.Text(w[2], ld ? 16 : 17, "the short name"),
                            r.Text(w[3], ld ? 58 : 36, "the long name")};
            if (t)
                *t = nt;
            else
                list.push_back(nt);
        }
        AddToMenu(ld ? g.linedefmenus : g.sectormenus, menu[ld ? 1 : 2], type, r);
    } else {
        r.Fail("unknown keyword \"" + k + "\"");
    }
}

// Reads one file into g, which may already hold settings from an including file. The FILE is
// closed by hand on each way out that can throw.
void ReadInto(Game &g, const std::string &path, int depth) {
    Reader r;
    r.path = path;
    r.depth = depth;
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        ProgError("game definition \"%s\": %s", path.c_str(), strerror(errno));
    int menu[3] = {-1, -1, -1};
    std::string line;
    char buf[512];
    bool more = true;
    while (more) {
        line.clear();
        more = false;
        // A line longer than the buffer arrives in pieces: one of 600 characters takes two reads.
        // Leaving the loop with more still false means the file ended, or failed, before a line
        // end.
        while (fgets(buf, sizeof buf, f)) {
            line += buf;
            if (!line.empty() && line.back() == '\n') {
                more = true;
                break;
            }
        }
        // Nothing was read, so this is the end. A last line without a line end is still handled:
        // more is set again for it, and the next round stops here.
        if (!more && line.empty())
            break;
        more = true;
        r.line++;
        // The length counts the line end too. This stands outside the try block, so the file is
        // closed before Fail.
        if (line.size() > 1000) {
            fclose(f);
            r.Fail("the line is too long");
        }
        try {
            std::vector<std::string> w = r.Split(line);
            if (!w.empty())
                ParseLine(g, r, w, menu);
        } catch (...) {
            // Reached when ProgError throws instead of exiting. Without it, each rejected
            // definition would leave its file open, and one more for every level of include.
            fclose(f);
            throw;
        }
    }
    // fgets answers null both at the end and on a read error, so only this tells a complete file
    // from a cut one. It must be asked before fclose, after which f is invalid.
    bool bad = ferror(f) != 0;
    fclose(f);
    if (bad)
        ProgError("game definition \"%s\": read error", path.c_str());
}

// Follows the link Linux keeps to the running program, so the result does not depend on the
// working directory. It is empty when the link cannot be read.
std::string ProgramDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace

// The reference stays valid for the whole run, but ResetGame, SetGame and SelectGame assign new
// contents to the same object. Pointers into its lists or texts must not be kept across those
// calls.
const Game &CurrentGame() { return Current; }

const Game &BuiltinGame() { return Builtin; }

void ResetGame() { Current = Builtin; }

void SetGame(const Game &g) { Current = g; }

// Starts from an empty game with a few presets, not from the Heretic tables: things, types and
// menus come only from the file and its includes. Current is not touched, so DetectGame can read
// definitions just to look at them. Any fault ends in ProgError.
Game ReadGameFile(const std::string &path) {
    Game g;
    g.players = {1, 2, 3, 4};
    g.sky = "F_SKY1";
    g.missions = {9};
    ReadInto(g, path, 0);
    Reader r;
    r.path = path;
    r.line = 0;
    if (g.name.empty())
        ProgError("game definition \"%s\": no \"game\" line", path.c_str());
    // Every type a menu lists has a name; the texts a recipe writes are all given.
    for (const std::string *tex : {&g.walltexture, &g.uppertexture, &g.lowertexture, &g.floortexture, &g.ceiltexture,
                                   &g.doortexture, &g.doortrack, &g.lifttexture, &g.liftinside})
        if (tex->empty())
            ProgError("game definition \"%s\": the default textures and the door and lift textures must all "
                      "be given",
                      path.c_str());
    // Each type occurs once in its list, so the order after sorting is fully determined. The menus
    // are left alone and keep the order of the file.
    auto bytype = [](const auto &a, const auto &b) { return a.type < b.type; };
    std::sort(g.things.begin(), g.things.end(), bytype);
    std::sort(g.linedefs.begin(), g.linedefs.end(), bytype);
    std::sort(g.sectors.begin(), g.sectors.end(), bytype);
    // Set after reading, and always the file that was asked for, not one it includes.
    g.file = path;
    return g;
}

// The order is the priority: the user's directory, then those near the program, then the built-in
// path. HOME counts only when XDG_CONFIG_HOME is unset or empty. The directories need not exist.
std::vector<std::string> GameSearchDirs() {
    std::vector<std::string> dirs;
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    if (xdg && *xdg)
        dirs.push_back(std::string(xdg) + "/vor/games");
    else if (home && *home)
        dirs.push_back(std::string(home) + "/.config/vor/games");
    std::string bin = ProgramDir();
    if (!bin.empty()) {
        dirs.push_back(bin + "/games");
        dirs.push_back(bin + "/../share/vor/games");
    }
    dirs.push_back(VOR_GAMES_DATADIR);
    return dirs;
}

std::string FindGameFile(const std::string &name) {
    // A name is one file name: no directories, so a setting cannot reach elsewhere.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return "";
    for (const std::string &d : GameSearchDirs()) {
        std::string p = d + "/" + name + ".txt";
        std::error_code ec;
        // With the error code argument a missing or unreadable directory gives false instead of an
        // exception, and the search goes on.
        if (std::filesystem::is_regular_file(p, ec))
            return p;
    }
    return "";
}

// A heretic.txt in the search directories takes precedence over the built-in tables, which serve
// only when there is none. On false the current game is unchanged.
bool SelectGame(const std::string &name) {
    std::string file = FindGameFile(name);
    if (file.empty()) {
        if (name != "heretic")
            return false;
        Current = Builtin;
        return true;
    }
    Current = ReadGameFile(file);
    return true;
}

// Needs MasterDir filled from the main WAD first. Answers a name for SelectGame, the file name
// without .txt rather than the one on the game line. Every definition tried is read in full, so a
// faulty one ends in ProgError even if another game was meant.
std::string DetectGame() {
    std::map<std::string, std::string> files; // name -> first file found, in search order
    for (const std::string &d : GameSearchDirs()) {
        std::error_code ec;
        // A directory that cannot be opened sets ec, which ends its loop at once and leaves the
        // others to be searched.
        for (std::filesystem::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            std::filesystem::path p = it->path();
            if (p.extension() == ".txt" && it->is_regular_file(ec))
                files.emplace(p.stem().string(), p.string());
        }
    }
    // The map is ordered by name, so when several games match, the alphabetically first wins.
    // emplace kept the first path for each name, the same file FindGameFile would pick.
    for (const auto &[name, path] : files) {
        Game g = ReadGameFile(path);
        for (const std::vector<std::string> &set : g.detect) {
            bool all = true;
            for (const std::string &lump : set)
                all = all && FindMasterDir(MasterDir, lump.c_str()) != nullptr;
            if (all && !set.empty())
                return name;
        }
    }
    // Without any file the built-in tables still know Heretic's signature.
    return "heretic";
}

// In the MAPxx scheme the episode is ignored: mission 7 gives MAP07. Otherwise episode 2, mission
// 3 gives E2M3.
std::string GameLevelName(int episode, int mission) {
    char name[16];
    if (Current.mapnames)
        snprintf(name, sizeof name, "MAP%02d", mission);
    else
        snprintf(name, sizeof name, "E%dM%d", episode, mission);
    return name;
}

// Reads a name in the current game's scheme only, and writes the results only on success. The
// range is not checked against the game; ValidLevel does that.
bool ParseLevelName(const char *name, int *episode, int *mission) {
    int e = 0, m = 0, n = 0;
    if (Current.mapnames) {
        // %n stores how many characters were read and is not counted in the result. MAP07 gives m
        // = 7 and n = 5, where the name ends; in MAP071 the two-digit limit stops at the same
        // place, finds a 1 and refuses the name.
        if (sscanf(name, "MAP%2d%n", &m, &n) != 1 || name[n] != '\0' || m < 1)
            return false;
        // The MAPxx scheme has a single episode, numbered 1, which is the value ValidLevel
        // expects.
        e = 1;
    } else if (sscanf(name, "E%dM%d", &e, &m) != 2) {
        return false;
    }
    *episode = e;
    *mission = m;
    return true;
}

bool ValidLevel(int episode, int mission) {
    if (Current.mapnames)
        return episode == 1 && mission >= 1 && mission <= Current.maps;
    // The episode is tested against the list before it is used as an index, so the order of these
    // conditions matters. Episodes count from 1 and the list from 0.
    return episode >= 1 && episode <= (int)Current.missions.size() && mission >= 1 &&
           mission <= Current.missions[(size_t)episode - 1];
}
