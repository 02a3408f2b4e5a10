// Test play from the editor: the throwaway copy of the level, the engine's command line and the run.
#include "testplay.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fatal.h"
#include "gfx.h"
#include "host.h"
#include "levels.h"
#include "menus.h"
#include "mouse.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "wads.h"

// Plays the level being edited in an external engine. TestPlayLevel takes the user's command or a
// default one, makes a temporary folder, lets TestPlayArguments turn the command into an argument
// list, saves a copy of the level in the folder and runs the engine. The folder must come before
// the arguments, because a placeholder may create a link in it, and the copy is written only once
// the arguments are usable. Links, copy and folder are removed after success and failure alike,
// and only then is a failed run reported with the end of its output.
const char *TestPlayCommand = nullptr;
int TestPlaySkill = 3;

namespace {

// The words of a command line: blanks separate them, double quotes keep blanks inside one.
bool SplitWords(const std::string &command, std::vector<std::string> *words, std::string *why) {
    std::string word;
    // inword is kept apart from word so that "" gives an empty argument instead of none. Quotes
    // only switch the meaning of blanks: -file "my map.wad" gives two words, without the quotes.
    bool inword = false, quoted = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inword = true;
        } else if (!quoted && isspace((unsigned char)c)) {
            if (inword)
                words->push_back(word);
            word.clear();
            inword = false;
        } else {
            word += c;
            inword = true;
        }
    }
    // Words found before the open quote are already in the list, so the caller must go by the
    // result and not by the list.
    if (quoted) {
        *why = "the test play command has an unclosed quote";
        return false;
    }
    if (inword)
        words->push_back(word);
    return true;
}

// Episode and mission of "ExMy", or the map number of "MAPxx"; false for other names.
bool LevelNumbers(const std::string &level, int *episode, int *mission, int *map) {
    *episode = *mission = *map = 0;
    // E2M3 gives 2 and 3 and leaves map at 0, while MAP07 sets only map to 7. Callers tell the two
    // forms apart by map being above 0.
    if (level.size() == 4 && toupper(level[0]) == 'E' && toupper(level[2]) == 'M' && isdigit(level[1]) &&
        isdigit(level[3])) {
        *episode = level[1] - '0';
        *mission = level[3] - '0';
        return true;
    }
    if (level.size() == 5 && strncasecmp(level.c_str(), "MAP", 3) == 0 && isdigit(level[3]) && isdigit(level[4])) {
        *map = (level[3] - '0') * 10 + (level[4] - '0');
        return true;
    }
    return false;
}

// The last lines of an engine's output that fit the message box, each cut to width.
std::vector<std::string> LastLines(const std::string &output, size_t count, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : output) {
        // Either character ends a line and empty lines are dropped, so a CR LF pair does not leave
        // a blank one. Other control characters, such as tabs, become blanks.
        if (c == '\n' || c == '\r') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += (unsigned char)c < 32 ? ' ' : c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    // Of 15 lines with a count of 12, the first 3 go; an engine's last words usually tell why it
    // stopped.
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - (long)count);
    for (std::string &l : lines)
        if (l.size() > width)
            l.resize(width);
    return lines;
}

// A box of text lines in the middle of the screen, the first in red; waits for a key.
void ReportBox(const std::vector<std::string> &lines) {
    // At least 30 characters, so that the instruction line fits. The texts are neither wrapped nor
    // cut here; the caller limits their length and number.
    size_t w = 30;
    for (const std::string &l : lines)
        w = std::max(w, l.size());
    int width = 20 + 8 * (int)w, height = 40 + 10 * (int)lines.size();
    int x0 = (ScrMaxX - width) / 2, y0 = (ScrMaxY - height) / 2;
    if (UseMouse)
        HideMousePointer();
    DrawScreenBox3D(x0, y0, x0 + width, y0 + height);
    for (size_t i = 0; i < lines.size(); i++) {
        SetColor(i == 0 ? 4 : 0);
        DrawScreenText(x0 + 10, y0 + 8 + 10 * (int)i, "%s", lines[i].c_str());
    }
    SetColor(14);
    DrawScreenText(x0 + 10, y0 + height - 18, "Press any key to continue...");
    PlatReadKey();
    if (UseMouse)
        ShowMousePointer();
}

// The callback that TestPlayLevel passes to PlatRunProcess for the time the engine runs.
void KeepDrawn() { PlatKeepWindowAlive(); }

} // namespace

bool TestPlayArguments(const std::string &command, const TestPlayValues &values, std::vector<std::string> *argv,
                       std::string *why) {
    std::vector<std::string> words;
    if (!SplitWords(command, &words, why))
        return false;
    int episode, mission, map;
    // The result is not needed: for a name of neither form all three numbers are 0.
    LevelNumbers(values.level, &episode, &mission, &map);
    char mapdigits[8];
    snprintf(mapdigits, sizeof mapdigits, "%02d", map);
    argv->clear();
    for (const std::string &word : words) {
        if (word == "{files}") {
            argv->insert(argv->end(), values.files.begin(), values.files.end());
            continue;
        }
        if (word == "{warp}") {
            // MAP07 gives the one argument "07", E2M3 the two arguments "2" and "3".
            if (map > 0) {
                argv->push_back(mapdigits);
            } else {
                argv->push_back(std::to_string(episode));
                argv->push_back(std::to_string(mission));
            }
            continue;
        }
        std::string out;
        for (size_t i = 0; i < word.size();) {
            // A "{" without a closing "}" is copied like any other character.
            size_t close = word[i] == '{' ? word.find('}', i) : std::string::npos;
            if (close == std::string::npos) {
                out += word[i++];
                continue;
            }
            std::string name = word.substr(i + 1, close - i - 1), value;
            bool known = true;
            if (name == "iwad")
                value = values.iwad;
            else if (name == "episode")
                value = std::to_string(episode);
            else if (name == "mission")
                value = std::to_string(mission);
            else if (name == "map")
                value = mapdigits;
            else if (name == "skill")
                value = std::to_string(values.skill);
            else if (name.compare(0, 5, "iwad:") == 0 && name.size() > 5 && name.find('/') == std::string::npos) {
                // The link points at the main WAD by its absolute name, wherever the engine runs.
                value = values.linkdir + "/" + name.substr(5);
                // The link's name has no slash, so it lies directly in linkdir. realpath returns
                // null when the main WAD cannot be found, and its result must be freed. An
                // existing link is accepted, so the placeholder may occur twice in a command.
                char *target = realpath(values.iwad.c_str(), nullptr);
                bool made = target && (symlink(target, value.c_str()) == 0 || errno == EEXIST);
                free(target);
                if (!made) {
                    *why = "cannot make the link " + value + " to " + values.iwad + ": " + strerror(errno);
                    return false;
                }
            } else
                known = false;
            // An unknown placeholder stays as written, braces included.
            out += known ? value : word.substr(i, close - i + 1);
            i = close + 1;
        }
        argv->push_back(out);
    }
    return true;
}

std::string DefaultTestPlayCommand(bool heretic, std::string *names) {
    struct Engine {
        const char *program, *command;
    };
    // The order is the order of preference. The dsda-doom entry goes through a link, so that the
    // engine sees the main WAD under the name heretic.wad.
    static const Engine hereticEngines[] = {
        {"chocolate-heretic", "chocolate-heretic -iwad {iwad} -file {files} -warp {warp} -skill {skill}"},
        {"dsda-doom", "dsda-doom -iwad {iwad:heretic.wad} -file {files} -warp {warp} -skill {skill}"},
    };
    static const Engine doomEngines[] = {
        {"chocolate-doom", "chocolate-doom -iwad {iwad} -file {files} -warp {warp} -skill {skill}"},
        {"dsda-doom", "dsda-doom -iwad {iwad} -file {files} -warp {warp} -skill {skill}"},
    };
    // names collects the programs not found, joined by " nor ", to complete the caller's sentence
    // that starts with "neither".
    names->clear();
    for (const Engine &e : heretic ? hereticEngines : doomEngines) {
        if (!PlatFindProgram(e.program).empty())
            return e.command;
        *names += (names->empty() ? "" : " nor ") + std::string(e.program);
    }
    return "";
}

// One of the lumps is enough. Only when none is found does the file name decide.
bool MainWadIsHeretic() {
    // Lumps that only Heretic's IWAD has: its menu title, status bar and end text.
    for (const char *lump : {"M_HTIC", "BARBACK", "ENDTEXT"})
        if (FindMasterDir(MasterDir, lump))
            return true;
    std::string name = WadFileList && WadFileList->filename ? WadFileList->filename : "";
    for (char &c : name)
        c = (char)tolower((unsigned char)c);
    // The whole stored name is searched in lower case, so a matching folder in the path counts as
    // well.
    return name.find("heretic") != std::string::npos || name.find("blasphem") != std::string::npos;
}

void TestPlayLevel() {
    if (!WadFileList || !Level) {
        Beep();
        return;
    }
    // A directory name may fill all 8 bytes without a zero byte, so its length is bounded here.
    std::string level(Level->dir.name, strnlen(Level->dir.name, 8));
    bool heretic = MainWadIsHeretic();
    // A null or empty setting means that a default engine is searched for; looked is filled only
    // in that case.
    std::string command = TestPlayCommand && *TestPlayCommand ? TestPlayCommand : "", looked;
    if (command.empty())
        command = DefaultTestPlayCommand(heretic, &looked);
    if (command.empty()) {
        Beep();
        std::string l1 = "No engine to test the level in: neither " + looked + " is on the PATH.";
        const char *l2 = "Name one with the setting testplay (in VOR.INI or -testplay).";
        LogMessage("test play: %s\ntest play: %s\n", l1.c_str(), l2);
        Notify(-1, -1, l1.c_str(), l2);
        return;
    }

    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorplay.XXXXXX";
    // mkdtemp replaces the six X in place, so dir then holds the folder's real name. From here on
    // the function must reach the removal below before it returns.
    if (!mkdtemp(dir.data())) {
        Beep();
        LogMessage("test play: Cannot make a temporary folder for the test play: %s\n", strerror(errno));
        Notify(-1, -1, "Cannot make a temporary folder for the test play:", strerror(errno));
        return;
    }
    std::string file = dir + "/" + level + ".WAD";
    TestPlayValues values;
    values.iwad = WadFileList->filename;
    // The first WAD of the list is the main one, passed separately. The copy goes last, since
    // engines let later files replace the lumps of earlier ones.
    for (WadPtr w = WadFileList->next; w; w = w->next)
        if (w->filename)
            values.files.push_back(w->filename);
    values.files.push_back(file);
    values.level = level;
    values.skill = TestPlaySkill;
    values.linkdir = dir;

    std::vector<std::string> argv;
    std::string why;
    bool ok = TestPlayArguments(command, values, &argv, &why);
    if (!ok) {
        Beep();
        LogMessage("test play: The test play command cannot be used: %s\n", why.c_str());
        Notify(-1, -1, "The test play command cannot be used:", why.c_str());
    } else if (argv.empty()) {
        Beep();
        // A command of blanks only is not empty above but gives no words, and argv[0] is needed
        // below.
        Notify(-1, -1, "The test play command is empty.", nullptr);
        ok = false;
    } else {
        ok = SaveLevelCopy(file.c_str());
    }
    PlatProcessResult run;
    if (ok) {
        LogMessage(": Test play of %s in %s\n", level.c_str(), argv[0].c_str());
        DisplayMessage(-1, -1, "Playing %s in %s...", level.c_str(), argv[0].c_str());
        run = PlatRunProcess(argv, KeepDrawn);
    }
    // The copy, the links and the folder go, whatever happened.
    for (const std::string &w : argv)
        if (w.compare(0, dir.size() + 1, dir + "/") == 0)
            unlink(w.c_str());
    // The arguments lack the copy when the command has no {files} or could not be used, so it is
    // removed by name too; a second unlink just fails. rmdir must come last, as it removes only an
    // empty folder.
    unlink(file.c_str());
    rmdir(dir.c_str());
    if (!ok)
        return;
    // A status above 128 stands for 128 plus a signal number, so 139 reads as signal 11.
    if (!run.started || run.status != 0) {
        char head[160];
        if (!run.started)
            snprintf(head, sizeof head, "The engine could not be started.");
        else if (run.status > 128)
            snprintf(head, sizeof head, "%.60s was ended by signal %d.", argv[0].c_str(), run.status - 128);
        else
            snprintf(head, sizeof head, "%.60s ended with status %d.", argv[0].c_str(), run.status);
        // The empty second line sets the headline, which ReportBox draws in red, apart from the
        // output.
        std::vector<std::string> lines{head, ""};
        for (const std::string &l : LastLines(run.output, 12, std::string::npos)) {
            lines.push_back(l);
            // With ScrMaxX = 639 a line keeps at most 79 - 6 = 73 characters, which gives a box of
            // 20 + 8 * 73 = 604 pixels.
            if (lines.back().size() > (size_t)std::max(30, ScrMaxX / 8 - 6))
                lines.back().resize((size_t)std::max(30, ScrMaxX / 8 - 6));
        }
        LogMessage("test play: %s\n", head);
        // The lines are taken from the output again because those in the box may have been cut;
        // the log gets them in full.
        for (const std::string &l : LastLines(run.output, 12, std::string::npos))
            LogMessage("test play: %s\n", l.c_str());
        Beep();
        ReportBox(lines);
    }
}
