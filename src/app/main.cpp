// Program shell: start-up, messages, options and the command loop.
#include "main.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "edit.h"
#include "games.h"
#include "gfx.h"
#include "levels.h"
#include "memory.h"
#include "nodes.h"
#include "nodes_precise.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/printable.h"
#include "platform/readers.h"
#include "recovery.h"
#include "swapmem.h"
#include "testplay.h"
#include "textures.h"
#include "uihost.h"
#include "undo.h"
#include "wads.h"

namespace {
// The variables of the settings given in the configuration file or on the command line, so that a game's
// defaults replace only the settings the user left alone.
// (Never destroyed: the leak checker runs after static destructors.)
std::set<const void *> &GivenOptions = *new std::set<const void *>;
// Every string the configuration reader made; ResetOptions releases them, so a setting given twice
// leaves no block behind.
// (Never destroyed: the leak checker runs after static destructors.)
std::vector<void *> &ConfigStrings = *new std::vector<void *>;
} // namespace

// ---- Settings -------------------------------------------------------------------------------------------

const char *const DefaultCfgFile = "VOR.INI";
const char *CfgFile = DefaultCfgFile;
const char *GameName = nullptr;
const char **PatchWads = nullptr;

OptDesc options[] = {
    {"d", "debug", OPT_BOOLEAN, "Debug mode ON", "Debug mode OFF", &Debug},
    {"q", "quiet", OPT_BOOLEAN, "Quiet mode ON", "Quiet mode OFF", &Quiet},
    {"qq", "quieter", OPT_BOOLEAN, "Quieter mode ON", "Quieter mode OFF", &Quieter},
    {"e", "expert", OPT_BOOLEAN, "Expert mode ON", "Expert mode OFF", &Expert},
    {"sb", "swapbuttons", OPT_BOOLEAN, "Mouse buttons swapped", "Mouse buttons restored", &SwapButtons},
    {"w", "main", OPT_STRING, "Main WAD file", nullptr, &MainWad},
    {nullptr, "game", OPT_STRING, "Game", nullptr, &GameName},
    {nullptr, "file", OPT_STRINGLIST, "Patch WAD file", nullptr, &PatchWads},
    {"pw", "pwad", OPT_STRINGACC, "Patch WAD file", nullptr, &PatchWads},
    {nullptr, "config", OPT_STRING, "Config file", nullptr, &CfgFile},
    {"z", "zoom", OPT_INTEGER, "Initial zoom factor", nullptr, &InitialScale},
    {"v", "video", OPT_INTEGER, "Default video mode", nullptr, &VideoMode},
    {nullptr, "bgi", OPT_STRING, "Default video driver", nullptr, &BGIDriver},
    {"fc", "fakecursor", OPT_BOOLEAN, "Fake cursor ON", "Fake cursor OFF", &FakeCursor},
    {"cc", "cirruscursor", OPT_BOOLEAN, "Cirrus hardware cursor ON", "Cirrus hardware cursor OFF", &CirrusCursor},
    {"c", "color2", OPT_BOOLEAN, "Alternate Things color set", "Normal Things color set", &Colour2},
    {"i", "infobar", OPT_BOOLEAN, "Info bar shown", "Info bar hidden", &InfoShown},
    {"a", "addselbox", OPT_BOOLEAN, "Additive selection box", "Select objects in box only", &AdditiveSelBox},
    {"sf", "splitfactor", OPT_INTEGER, "Split factor", nullptr, &SplitFactor},
    {nullptr, "nodes", OPT_STRING, "Node builder", nullptr, &NodeBuilder},
    {nullptr, "walltexture", OPT_STRING, "Default wall texture", nullptr, &DefaultWallTexture},
    {nullptr, "lowertexture", OPT_STRING, "Default lower wall texture", nullptr, &DefaultLowerTexture},
    {nullptr, "uppertexture", OPT_STRING, "Default upper wall texture", nullptr, &DefaultUpperTexture},
    {nullptr, "floortexture", OPT_STRING, "Default floor texture", nullptr, &DefaultFloorTexture},
    {nullptr, "ceiltexture", OPT_STRING, "Default ceiling texture", nullptr, &DefaultCeilingTexture},
    {nullptr, "floorheight", OPT_INTEGER, "Default floor height", nullptr, &DefaultFloorHeight},
    {nullptr, "ceilheight", OPT_INTEGER, "Default ceiling height", nullptr, &DefaultCeilingHeight},
    {"s0", "select0", OPT_BOOLEAN, "Select 0 by default", "No default selection", &Select0},
    {nullptr, "undomemory", OPT_LONGINT, "Undo memory (KB)", nullptr, &UndoMemory},
    {nullptr, "autosave", OPT_INTEGER, "Autosave interval (minutes)", nullptr, &AutosaveMinutes},
    {nullptr, "uizoom", OPT_INTEGER, "UI zoom", nullptr, &UIZoom},
    {nullptr, "testplay", OPT_STRING, "Test play command", nullptr, &TestPlayCommand},
    {nullptr, "testskill", OPT_INTEGER, "Test play skill", nullptr, &TestPlaySkill},
    {nullptr, nullptr, OPT_END, nullptr, nullptr, nullptr},
};

void ResetOptions() {
    if (logfile)
        fclose(logfile);
    logfile = nullptr;
    Debug = Quiet = Quieter = Expert = SwapButtons = FakeCursor = CirrusCursor = Colour2 = AdditiveSelBox = 0;
    InfoShown = Select0 = 1;
    CfgFile = DefaultCfgFile;
    MainWad = "HERETIC.WAD";
    GameName = nullptr;
    GivenOptions.clear();
    ResetGame();
    PlatSetTitle("VOR");
    if (PatchWads)
        FreeMemory(PatchWads);
    PatchWads = nullptr;
    for (void *p : ConfigStrings)
        FreeMemory(p);
    ConfigStrings.clear();
    InitialScale = 8;
    VideoMode = 2;
    SplitFactor = 8;
    UIZoom = 1;
    NodeBuilder = "written";
    BGIDriver = "VESA";
    DefaultWallTexture = "GRSTNPB";
    DefaultLowerTexture = "WOODWL";
    DefaultUpperTexture = "GRSTNPB";
    DefaultFloorTexture = "FLOOR03";
    DefaultCeilingTexture = "FLOOR03";
    DefaultFloorHeight = 0;
    DefaultCeilingHeight = 128;
    UndoMemory = 32768;
    AutosaveMinutes = 5;
    TestPlayCommand = nullptr;
    TestPlaySkill = 3;
}

// ---- Banner and usage ---------------------------------------------------------------------------------

void Credits(FILE *where) {
    static const char *const banner[] = {
        "/----------------------------------------------------\\",
        "|            ║   ║ ╔═══╗ ╔═══╗                       |",
        "|            ╚╗ ╔╝ ║   ║ ╠══╦╝  Heretic Map Editor   |",
        "|             ╚═╝  ╚═══╝ ╩  ╚═  V-1.0b               |",
        "|                                                    |",
        "|  A level editor and WAD utility for Heretic,       |",
        "|  written for Linux by the VOR team.                |",
        "|                                                    |",
        "|  Node builder, editor, checks and WAD tools:       |",
        "|  the VOR developers.                               |",
        "|                                                    |",
        "|  Heretic is a game by Raven Software.              |",
        "|  Use at your own risk; keep copies of your levels. |",
        "|  Bug reports: the project's issue tracker.         |",
        "\\----------------------------------------------------/",
    };
    for (const char *line : banner)
        fprintf(where, "%s\n", line);
}

void Usage(FILE *where) {
    static const char *const text[] = {
        "Usage:",
        "VOR [-w <main_wad_file>] [-d] [-sb] [-c] [-q] [-qq] [-e] [-a] [-i] [-z <zoom>] [-bgi <driver>] [-v "
        "<mode>] "
        "[-fc] [-config <ini_file>] [-pw <pwad_file>] [-file <pwad_files>...]",
        "   -w    Gives the name of the main wad file (also -main).  Default is HERETIC.WAD",
        "   -game Chooses the game definition (heretic, doom, doom2, ...); default: from the main wad file.",
        "   -d    Enter debug mode (also -debug).",
        "   -c    Use the alternate Things color set (also -color2).",
        "   -q    Suppresses some sounds (also -quiet).",
        "   -qq   Suppresses all sounds (also -quieter).",
        "   -e    Stops prompts for confirmation (also -expert).",
        "   -a    To have an additive selection box (also -addselbox).",
        "   -i    Show the info bar in the editors (also -infobar).",
        "   -z    Set the initial zoom factor for the editors (also -zoom).",
        "   -v    Set the default video mode number (also -video).",
        "   -bgi  Set the default video driver (*.BGI file).",
        "   -fc   Use a \"fake\" mouse cursor (also -fakecursor).",
        "   -sb   Swaps the mouse buttons (also -swapbuttons).",
        "   -pw   To add one patch wad file to be loaded; may be repeated (also -pwad).",
        "   -file To add a list of patch wad files to be loaded.",
        "   -config Gives the name of the config file.",
        "Put a '+' instead of a '-' before boolean options to reverse their effect.",
    };
    for (const char *line : text)
        fprintf(where, "%s\n", line);
}

int GnuOptions(int argc, char *argv[]) {
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "--help")) {
            Usage(stdout);
            printf("   --help    Shows this text.\n   --version Shows the version.\n");
            return 0;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("VOR V-1.0b, Heretic Map Editor\n");
            return 0;
        }
    }
    return -1;
}

std::string FindConfigFile(const char *name) {
    if (VorExists(name))
        return name;
    std::string dir;
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    // An empty or relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    if (xdg != nullptr && xdg[0] == '/')
        dir = xdg;
    else if (home != nullptr && home[0] != '\0')
        dir = std::string(home) + "/.config";
    else
        return "";
    std::string path = dir + "/vor/" + name;
    return VorExists(path.c_str()) ? path : "";
}

// ---- Option readers -------------------------------------------------------------------------------------

namespace {

// A decimal number as the option readers and the prompt read it: leading blanks, an optional sign, then
// digits up to the first other character (none: 0). Kept in 16 bits, as the settings are: the digits are
// accumulated modulo 65536, which gives exactly the low 16 bits of the full value.
int ReadInt16(const char *s) {
    while (isspace((unsigned char)*s))
        s++;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9')
        v = (v * 10 + (uint32_t)(*s++ - '0')) & 0xFFFF;
    if (neg)
        v = (0x10000 - v) & 0xFFFF;
    return (int)(int16_t)v;
}

// The same number kept in 32 bits: a value beyond the range of int stops at its nearer limit.
int ReadInt32(const char *s) {
    while (isspace((unsigned char)*s))
        s++;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    const int64_t limit = neg ? -(int64_t)INT32_MIN : INT32_MAX;
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        if (v > limit)
            v = limit;
    }
    return (int)(neg ? -v : v);
}

char *CopyString(const char *s, size_t len) {
    char *copy = (char *)GetMemory((uint32_t)len + 1);
    memcpy(copy, s, len);
    copy[len] = '\0';
    return copy;
}

char *ConfigString(const char *s, size_t len) {
    ConfigStrings.push_back(CopyString(s, len));
    return (char *)ConfigStrings.back();
}

void AnnounceString(const OptDesc *o, const char *value) {
    if (o->msg_if_true)
        printf("%s: %s.\n", o->msg_if_true, Printable(value).c_str());
}

void SetBoolean(const OptDesc *o, Bool value) {
    *(Bool *)o->data_ptr = value;
    const char *msg = value ? o->msg_if_true : o->msg_if_false;
    if (msg)
        printf("%s.\n", msg);
}

void SetInteger(const OptDesc *o, const char *value) {
    *(int *)o->data_ptr = o->opt_type == OPT_LONGINT ? ReadInt32(value) : ReadInt16(value);
    if (o->msg_if_true)
        printf("%s: %d.\n", o->msg_if_true, *(int *)o->data_ptr);
}

// The settings that take one of a few words refuse any other.
bool StringValueKnown(const OptDesc *o, const char *value) {
    return o->data_ptr != (void *)&NodeBuilder || NodeBuilderKnown(value);
}

void AppendAnnounced(const OptDesc *o, const char *item) {
    AppendItemToList((const char ***)o->data_ptr, item);
    AnnounceString(o, item);
}

} // namespace

void AppendItemToList(const char ***list, const char *item) {
    size_t n = 0;
    if (*list == nullptr) {
        *list = (const char **)GetMemory(2 * sizeof(const char *));
    } else {
        while ((*list)[n])
            n++;
        *list = (const char **)ResizeMemory(*list, (uint32_t)((n + 2) * sizeof(const char *)));
    }
    (*list)[n] = item;
    (*list)[n + 1] = nullptr;
}

// Limits of the configuration file: an endless or binary file (-config /dev/zero) ends with a message,
// and no line is ever cut in two and half applied.
constexpr size_t MaxConfigLine = 1023;       // characters of one line, its line end not counted
constexpr uint64_t MaxConfigBytes = 1 << 20; // bytes of the whole file

void ParseConfigFileOptions(const char *filename) {
    std::string why;
    FILE *f = OpenInputFile(filename, false, &why);
    if (!f) {
        if (errno == ENOENT || errno == ENOTDIR) {
            printf("Warning: Configuration file not found (%s)\n", Printable(filename).c_str());
            return;
        }
        ProgError("error opening configuration file \"%s\": %s", filename, why.c_str());
    }
    LineReader in{f, MaxConfigLine, MaxConfigBytes};
    std::string text;
    for (;;) {
        LineStatus st = in.Next(&text);
        if (st == LINE_END)
            break;
        if (st != LINE_OK) {
            int err = errno;
            fclose(f);
            if (st == LINE_LONG)
                ProgError("invalid line in %s (longer than %d characters)", filename, (int)MaxConfigLine);
            if (st == LINE_NUL)
                ProgError("invalid line in %s (holds a NUL byte)", filename);
            if (st == LINE_BIG)
                ProgError("invalid configuration file %s (longer than 1 MB)", filename);
            ProgError("error reading configuration file \"%s\": %s", filename,
                      FileReason(ResolvePath(filename), err).c_str());
        }
        if (text.empty() || text[0] == '#')
            continue;
        char line[MaxConfigLine + 1];
        snprintf(line, sizeof line, "%s", text.c_str());
        char *p = line;
        while (isspace((unsigned char)*p))
            p++;
        char *name = p;
        while (*p && *p != '=' && !isspace((unsigned char)*p))
            p++;
        if (*p == '\0') {
            fclose(f);
            ProgError("invalid line in %s (ends prematurely)", filename);
        }
        if (*p == '=') {
            *p++ = '\0';
        } else {
            *p++ = '\0';
            while (isspace((unsigned char)*p))
                p++;
            if (*p != '=') {
                fclose(f);
                ProgError("invalid line in %s (no '=')", filename);
            }
            p++;
        }
        while (isspace((unsigned char)*p))
            p++;
        char *value = p;
        const OptDesc *o = options;
        while (o->opt_type != OPT_END && strcasecmp(o->long_name, name) != 0)
            o++;
        if (o->opt_type == OPT_END) {
            fclose(f);
            ProgError("Invalid option in %s: \"%s\"", filename, name);
        }
        GivenOptions.insert(o->data_ptr);
        switch (o->opt_type) {
        case OPT_BOOLEAN:
            if (!strcasecmp(value, "yes") || !strcasecmp(value, "true") || !strcasecmp(value, "on") ||
                !strcmp(value, "1")) {
                SetBoolean(o, 1);
            } else if (!strcasecmp(value, "no") || !strcasecmp(value, "false") || !strcasecmp(value, "off") ||
                       !strcmp(value, "0")) {
                SetBoolean(o, 0);
            } else {
                fclose(f);
                ProgError("invalid value for option %s: \"%s\"", name, value);
            }
            break;
        case OPT_INTEGER:
        case OPT_LONGINT: SetInteger(o, value); break;
        case OPT_STRING:
            if (!StringValueKnown(o, value)) {
                fclose(f);
                ProgError("invalid value for option %s: \"%s\"", name, value);
            }
            *(const char **)o->data_ptr = ConfigString(value, strlen(value));
            AnnounceString(o, value);
            break;
        case OPT_STRINGACC: AppendAnnounced(o, ConfigString(value, strlen(value))); break;
        case OPT_STRINGLIST:
            for (char *w = value; *w;) {
                if (isspace((unsigned char)*w)) {
                    w++;
                    continue;
                }
                char *end = w;
                while (*end && !isspace((unsigned char)*end))
                    end++;
                AppendAnnounced(o, ConfigString(w, (size_t)(end - w)));
                w = end;
            }
            break;
        default: fclose(f); ProgError("unknown option type (BUG!)");
        }
    }
    fclose(f);
}

void ParseCommandLineOptions(int argc, char *argv[]) {
    for (int i = 0; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-' && arg[0] != '+')
            ProgError("options must start with '-' or '+'");
        if (!strcmp(arg, "-?") || !strcasecmp(arg, "-h") || !strcasecmp(arg, "-help")) {
            Usage(stdout);
            exit(0);
        }
        const char *name = arg + 1;
        const OptDesc *o = options;
        while (o->opt_type != OPT_END && !(o->short_name && !strcasecmp(o->short_name, name)) &&
               strcasecmp(o->long_name, name) != 0)
            o++;
        if (o->opt_type == OPT_END)
            ProgError("invalid argument: \"%s\"", arg);
        GivenOptions.insert(o->data_ptr);
        switch (o->opt_type) {
        case OPT_BOOLEAN: SetBoolean(o, arg[0] == '-'); break;
        case OPT_INTEGER:
        case OPT_LONGINT:
        case OPT_STRING:
        case OPT_STRINGACC:
        case OPT_STRINGLIST:
            if (i + 1 >= argc)
                ProgError("missing argument after \"%s\"", arg);
            if (o->opt_type == OPT_INTEGER || o->opt_type == OPT_LONGINT) {
                SetInteger(o, argv[++i]);
            } else if (o->opt_type == OPT_STRING) {
                if (!StringValueKnown(o, argv[i + 1]))
                    ProgError("invalid value for option %s: \"%s\"", arg, argv[i + 1]);
                *(const char **)o->data_ptr = argv[++i];
                AnnounceString(o, argv[i]);
            } else if (o->opt_type == OPT_STRINGACC) {
                AppendAnnounced(o, argv[++i]);
            } else {
                while (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '+')
                    AppendAnnounced(o, argv[++i]);
            }
            break;
        default: ProgError("unknown option type (BUG!)");
        }
    }
}

void ChooseGame() {
    if (GameName != nullptr && *GameName) {
        std::string name = GameName;
        for (char &c : name)
            c = (char)tolower((unsigned char)c);
        if (!SelectGame(name)) {
            std::string dirs;
            for (const std::string &d : GameSearchDirs())
                dirs += (dirs.empty() ? "" : ", ") + d;
            ProgError("unknown game \"%s\": no file %s.txt in %s", GameName, name.c_str(), dirs.c_str());
        }
    } else {
        SelectGame(DetectGame());
    }
    ApplyGameDefaults();
}

void ApplyGameDefaults() {
    const Game &g = CurrentGame();
    struct {
        const char **text;
        const std::string *value;
    } texts[] = {{&DefaultWallTexture, &g.walltexture},
                 {&DefaultUpperTexture, &g.uppertexture},
                 {&DefaultLowerTexture, &g.lowertexture},
                 {&DefaultFloorTexture, &g.floortexture},
                 {&DefaultCeilingTexture, &g.ceiltexture}};
    for (const auto &t : texts)
        if (!GivenOptions.count(t.text))
            *t.text = t.value->c_str();
    if (!GivenOptions.count(&DefaultFloorHeight))
        DefaultFloorHeight = g.floorheight;
    if (!GivenOptions.count(&DefaultCeilingHeight))
        DefaultCeilingHeight = g.ceilheight;
    PlatSetTitle(("VOR - " + g.title).c_str());
}

// ---- Command loop ---------------------------------------------------------------------------------------

namespace {

constexpr int MaxLine = 119;

enum { READ_LINE, READ_END, READ_LONG, READ_NUL };

// One line of standard input into line (MaxLine + 1 characters), the line end, and a carriage return
// before it, removed. A line of more than MaxLine characters, or one holding a NUL byte, is read to its end
// and answered READ_LONG or READ_NUL: a cut line could name another file than the one typed. READ_END at
// the end of the input, and also when one line goes on for more than a megabyte (the input is no text).
int ReadCommandLine(char *line) {
    char buf[MaxLine + 2];
    size_t n = 0, total = 0;
    bool any = false, nul = false;
    int c;
    while ((c = getchar()) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (++total > ((size_t)1 << 20))
            return READ_END;
        nul |= c == 0;
        if (n < sizeof buf)
            buf[n++] = (char)c;
    }
    if (n == total && n > 0 && buf[n - 1] == '\r')
        n = --total;
    memcpy(line, buf, std::min(n, (size_t)MaxLine));
    line[std::min(n, (size_t)MaxLine)] = '\0';
    if (!any)
        return READ_END;
    if (nul)
        return READ_NUL;
    return total > (size_t)MaxLine ? READ_LONG : READ_LINE;
}

// A word read as a decimal number, as the level numbers are: leading digits only, 0 when there are none.
// Saturates instead of overflowing; any such number is out of range anyway.
long ReadNumber(const char *s) {
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    long v = 0;
    while (*s >= '0' && *s <= '9') {
        if (v < 100000000)
            v = v * 10 + (*s - '0');
        s++;
    }
    return neg ? -v : v;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The open WAD file that name means: one opened under that name (ignoring case), or else one that is the
// very same file on disk under another spelling of its path.
WadPtr FindOpenWad(const char *name) {
    for (WadPtr w = WadFileList; w; w = w->next)
        if (!strcasecmp(w->filename, name))
            return w;
    std::string path = ResolveWritePath(name);
    for (WadPtr w = WadFileList; w; w = w->next)
        if (SameFile(path, ResolvePath(w->filename)))
            return w;
    return nullptr;
}

bool IsOpenWad(const char *name) { return FindOpenWad(name) != nullptr; }

bool ValidObjectName(const char *name) { return strlen(name) <= 8 && !strchr(name, '.'); }

// Opens the output file of a command typed at the prompt; stream: a listing, which may also go straight to
// standard output ("-" or /dev/stdout), a terminal or a pipe. When it cannot be created, says so with the
// reason and answers null: a typing error in a file name is no reason to end the program.
FILE *CreateOutput(AtomicOutput &out, const char *name, const char *mode, bool stream = false) {
    if (stream ? out.OpenStream(name, mode) : out.Open(name, mode))
        return out.fp();
    printf("[error opening output file \"%s\": %s]\n", Printable(name).c_str(), Printable(LastFileError()).c_str());
    return nullptr;
}

// An entry name for a new file: the entry is named in the file and the file after it, so the name may hold
// no path separator (it would write elsewhere than NAME.WAD) and only printable ASCII characters.
bool ValidNewEntryName(const char *name) {
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\' || (unsigned char)*p <= ' ' || (unsigned char)*p >= 127)
            return false;
    return true;
}

void FinishOutput(AtomicOutput &out, const char *name) {
    if (!out.Commit())
        ProgError("error writing to file \"%s\": %s", name, LastFileError().c_str());
}

// A listing or dump into a text file: the banner, what write puts there, and the closing line.
template <typename Writer> void WriteTextFile(const char *name, Writer write) {
    AtomicOutput out;
    FILE *f = CreateOutput(out, name, "w", true);
    if (!f)
        return;
    Credits(f);
    write(f);
    fprintf(f, "\nEnd of file.\n");
    FinishOutput(out, name);
}

void PrintHelp() {
    static const char *const text[] = {
        "?                                 -- to Uhhh...Duh...I duuno?",
        "B[uild] <WadFile>                 -- to build a new main WAD file",
        "C[reate] [episode [level]]        -- to create and edit a new (empty) level",
        "D[ump] <DirEntry> [outfile]       -- to dump a directory entry in hex",
        "E[dit] [episode [level]]          -- to edit a game level saving results to",
        "                                          a patch wad file",
        "G[roup] <WadFile>                 -- to group all patch wads in a file",
        "I[nsert] <RawFile> <DirEntry>     -- to insert a raw file in a patch wad file",
        "L[ist] <WadFile> [outfile]        -- to list the directory of a wadfile",
        "F[ind] out your IQ                -- to display current users intellegence",
        "M[aster] [outfile]                -- to list the master directory",
        "Q[uit]                            -- to quit",
        "A[ssemble] Quakefile.wad          -- to assemble quake from hidden files",
        "R[ead] <WadFile>                  -- to read a new wad patch file",
        "S[ave] <DirEntry> <WadFile>       -- to save one object to a separate file",
        "V[iew] [SpriteName]               -- to display the sprites",
        "W[ads]                            -- to display the open wads",
        "X[tract] <DirEntry> <RawFile>     -- to save (extract) one object to a raw file",
    };
    for (const char *line : text)
        printf("%s\n", line);
}

void ListWads() {
    WadPtr w = WadFileList;
    if (!w)
        return;
    printf("%-20s  IWAD  (Main wad file)\n", Printable(w->filename).c_str());
    for (w = w->next; w; w = w->next) {
        char name[9] = "";
        if (w->dirsize > 0) {
            memcpy(name, w->directory[0].name, 8);
            name[8] = '\0';
        }
        if (name[0] == 'E' && name[1] && name[2] == 'M' && name[3])
            printf("%-20s  PWAD  (Patch wad file for episode %s level %s)\n", Printable(w->filename).c_str(),
                   Printable(name + 1, 1).c_str(), Printable(name + 3, 1).c_str());
        else
            printf("%-20s  PWAD  (Patch wad file for %s)\n", Printable(w->filename).c_str(), Printable(name).c_str());
    }
}

void EditCommand(char **words, int nwords, Bool newlevel) {
    const Game &game = CurrentGame();
    long episode = 0, level = 0;
    if (game.mapnames) {
        // One number, with or without its "MAP": "12" and "MAP12" are the same map.
        if (nwords > 1) {
            const char *w = strncmp(words[1], "MAP", 3) == 0 ? words[1] + 3 : words[1];
            episode = 1;
            level = ReadNumber(w);
            if (level < 1 || level > game.maps) {
                printf("[Invalid game map number (%s).]\n", Printable(words[1]).c_str());
                return;
            }
        }
        EditLevel((int)episode, (int)level, newlevel);
        return;
    }
    long episodes = (long)game.missions.size();
    if (nwords > 1) {
        episode = ReadNumber(words[1]);
        if (episode < 1 || episode > episodes) {
            printf("[Invalid game episode number (%s).]\n", Printable(words[1]).c_str());
            return;
        }
    }
    if (nwords > 2) {
        level = ReadNumber(words[2]);
        if (level < 1 || level > game.missions[(size_t)episode - 1]) {
            printf("[Invalid game level number (%s).]\n", Printable(words[2]).c_str());
            return;
        }
    }
    EditLevel((int)episode, (int)level, newlevel);
}

void BuildCommand(char **words, int nwords, Bool patchonly) {
    if (patchonly) {
        int count = 0;
        for (WadPtr w = WadFileList; w; w = w->next)
            count++;
        if (count < 3) {
            printf("[You need at least two open wad files if you want to group them.]\n");
            return;
        }
    }
    if (nwords < 2) {
        printf("[Wad file name argument missing.]\n");
        return;
    }
    if (IsOpenWad(words[1])) {
        printf("[File \"%s\" is opened and cannot be overwritten.]\n", Printable(words[1]).c_str());
        return;
    }
    BuildNewMainWad(words[1], patchonly);
}

// Refuses an output file that is an open WAD: a listing written over it would destroy it.
bool RefuseOpenOutput(const char *name) {
    if (!IsOpenWad(name))
        return false;
    printf("[File \"%s\" is opened and cannot be overwritten.]\n", Printable(name).c_str());
    return true;
}

void ListCommand(char **words, int nwords) {
    if (nwords < 2) {
        printf("[Wad file name argument missing.]\n");
        return;
    }
    WadPtr wad = FindOpenWad(words[1]);
    if (!wad) {
        printf("[Wad file \"%s\" is not open.]\n", Printable(words[1]).c_str());
        return;
    }
    if (nwords < 3) {
        ListFileDirectory(stdout, wad);
        return;
    }
    if (RefuseOpenOutput(words[2]))
        return;
    printf("Outputting directory of \"%s\" to \"%s\".\n", Printable(wad->filename).c_str(),
           Printable(words[2]).c_str());
    WriteTextFile(words[2], [wad](FILE *f) { ListFileDirectory(f, wad); });
}

void MasterCommand(char **words, int nwords) {
    if (nwords < 2) {
        ListMasterDirectory(stdout);
        return;
    }
    if (RefuseOpenOutput(words[1]))
        return;
    printf("Outputting master directory to \"%s\".\n", Printable(words[1]).c_str());
    WriteTextFile(words[1], [](FILE *f) { ListMasterDirectory(f); });
}

void ReadCommand(char **words, int nwords) {
    if (nwords < 2) {
        printf("[Wad file name argument missing.]\n");
        return;
    }
    // The file's record refers to this copy for as long as the file is open, and records do not own their
    // names: the copies kept are listed here so they stay accounted for until the program ends.
    // (Never destroyed: the leak checker runs after static destructors.)
    static std::vector<char *> &kept = *new std::vector<char *>;
    char *name = CopyString(words[1], strlen(words[1]));
    OpenPatchWad(name);
    CloseUnusedWadFiles();
    for (WadPtr w = WadFileList; w; w = w->next)
        if (w->filename == name) {
            kept.push_back(name);
            return;
        }
    FreeMemory(name);
}

void DumpCommand(char **words, int nwords) {
    if (nwords < 2) {
        printf("[Object name argument missing.]\n");
        return;
    }
    if (nwords < 3) {
        DumpDirectoryEntry(stdout, words[1]);
        return;
    }
    if (RefuseOpenOutput(words[2]))
        return;
    printf("Outputting directory entry data to \"%s\".\n", Printable(words[2]).c_str());
    const char *entry = words[1];
    // A missing entry says so and leaves any file of that name as it was, instead of replacing it with
    // an empty dump.
    if (!FindMasterEntry(entry)) {
        printf("[Entry not in master directory]\n");
        return;
    }
    WriteTextFile(words[2], [entry](FILE *f) { DumpDirectoryEntry(f, entry); });
}

void ViewCommand(char **words, int nwords) {
    InitGfx();
    ChooseSprite(-1, -1, "Sprite viewer", nwords > 1 ? words[1] : nullptr);
    TermGfx();
}

// Writes one entry (save and extract) into name. The entry is looked up first: when it is missing, no file
// is created or changed.
void SaveEntryCommand(const char *entry, const char *name, Bool (*save)(FILE *, const char *)) {
    if (!FindMasterEntry(entry)) {
        printf("[Entry not in master directory]\n");
        return;
    }
    printf("Saving directory entry data to \"%s\".\n", Printable(name).c_str());
    AtomicOutput out;
    FILE *f = CreateOutput(out, name, "wb");
    if (!f)
        return;
    if (save(f, entry))
        FinishOutput(out, name);
}

// Save and extract: checks the entry name and the output file in words, printing nofile when the file is
// not given and inuse when it is an open WAD, then writes the entry with save.
void SaveEntryWords(char **words, int nwords, const char *nofile, const char *inuse,
                    Bool (*save)(FILE *, const char *)) {
    if (nwords < 2) {
        printf("[Object name argument missing.]\n");
        return;
    }
    if (!ValidObjectName(words[1])) {
        printf("[Invalid object name.]\n");
        return;
    }
    if (nwords < 3) {
        printf("%s\n", nofile);
        return;
    }
    if (IsOpenWad(words[2])) {
        printf("%s\n", inuse);
        return;
    }
    SaveEntryCommand(words[1], words[2], save);
}

void SaveCommand(char **words, int nwords) {
    SaveEntryWords(words, nwords, "[Wad file name argument missing.]",
                   "[This Wad file is already in use.  You may not overwrite it.]", SaveDirectoryEntry);
}

void InsertCommand(char **words, int nwords) {
    if (nwords < 2) {
        printf("[Raw file name argument missing.]\n");
        return;
    }
    if (nwords < 3) {
        printf("[Object name argument missing.]\n");
        return;
    }
    if (!ValidObjectName(words[2]) || !ValidNewEntryName(words[2])) {
        printf("[Invalid object name.]\n");
        return;
    }
    std::string why;
    FILE *raw = OpenInputFile(words[1], true, &why);
    if (!raw) {
        printf("[error opening input file \"%s\": %s]\n", Printable(words[1]).c_str(), why.c_str());
        return;
    }
    char outname[16];
    snprintf(outname, sizeof outname, "%s.WAD", words[2]);
    if (IsOpenWad(outname)) {
        printf("[This Wad file is already in use (%s).  You may not overwrite it.]\n", Printable(outname).c_str());
        fclose(raw);
        return;
    }
    printf("Including new object %s in \"%s\".\n", Printable(words[2]).c_str(), Printable(outname).c_str());
    AtomicOutput out;
    FILE *f = CreateOutput(out, outname, "wb");
    if (!f) {
        fclose(raw);
        return;
    }
    SaveEntryFromRawFile(f, raw, words[2], words[1]);
    fclose(raw);
    FinishOutput(out, outname);
}

void ExtractCommand(char **words, int nwords) {
    SaveEntryWords(words, nwords, "[Raw file name argument missing.]",
                   "[You may not overwrite an opened Wad file with raw data.]", SaveEntryToRawFile);
}

void Assemble() {
    printf("\n\nProcessing hidden quake files in HERETIC.EXE");
    for (int i = 0; i < 25; i++) {
        fflush(stdout);
        PlatDelay(500);
        printf(".");
    }
    printf("\n");
    fflush(stdout);
    PlatDelay(2000);
    printf("... ");
    fflush(stdout);
    PlatDelay(1000);
    printf("Yea right... that would be nice, wouldn't it?\n\n\n");
}

bool Is(const char *word, const char *a, const char *b = nullptr, const char *c = nullptr) {
    return !strcmp(word, a) || (b && !strcmp(word, b)) || (c && !strcmp(word, c));
}

} // namespace

void MainLoop() {
    // Tab completes these at the head of a line (in a terminal).
    static const char *const commandNames[] = {"build",  "create", "dump",   "edit", "extract", "group",
                                               "insert", "list",   "master", "quit", "read",    "save",
                                               "view",   "wads",   "xtract", nullptr};
    PlatConsoleCommands(commandNames);
    char line[MaxLine + 1];
    for (;;) {
        printf("\n");
        // In a terminal the line is edited there, with the prompt; piped commands are read as they come.
        int edited = PlatConsoleReadLine("[? for help]> ", line, sizeof line);
        int got = edited == 0 ? READ_END : edited == 2 ? READ_LONG : READ_LINE;
        if (edited < 0) {
            printf("[? for help]> ");
            fflush(stdout);
            got = ReadCommandLine(line);
        }
        printf("\n");
        if (got == READ_LONG) {
            printf("[Line too long (more than %d characters); nothing done.]\n", MaxLine);
            continue;
        }
        if (got == READ_NUL) {
            printf("[Line holds a NUL byte; nothing done.]\n");
            continue;
        }
        if (got == READ_END) {
            // The end of the input (a script without quit, or Ctrl-D) ends the program as quit does.
            printf("Goodbye...\n");
            return;
        }
        for (char *p = line; *p; p++)
            if (*p >= 'a' && *p <= 'z')
                *p = (char)(*p - 'a' + 'A');
        // Only the blank separates words: a tab is part of a word.
        char *words[MaxLine / 2 + 2];
        int nwords = 0;
        for (char *p = line; *p;) {
            if (*p == ' ') {
                *p++ = '\0';
                continue;
            }
            words[nwords++] = p;
            while (*p && *p != ' ')
                p++;
        }
        if (nwords == 0) {
            printf("[Please enter a command or ? for help.]\n");
            continue;
        }
        const char *com = words[0];
        if (Is(com, "?"))
            PrintHelp();
        else if (Is(com, "WADS", "W"))
            ListWads();
        else if (Is(com, "QUIT", "Q")) {
            printf("Goodbye...\n");
            return;
        } else if (Is(com, "EDIT", "E"))
            EditCommand(words, nwords, 0);
        else if (Is(com, "CREATE", "C"))
            EditCommand(words, nwords, 1);
        else if (Is(com, "BUILD", "B"))
            BuildCommand(words, nwords, 0);
        else if (Is(com, "GROUP", "G"))
            BuildCommand(words, nwords, 1);
        else if (Is(com, "LIST", "L"))
            ListCommand(words, nwords);
        else if (Is(com, "MASTER", "M"))
            MasterCommand(words, nwords);
        else if (Is(com, "READ", "R"))
            ReadCommand(words, nwords);
        else if (Is(com, "DUMP", "D"))
            DumpCommand(words, nwords);
        else if (Is(com, "VIEW", "V"))
            ViewCommand(words, nwords);
        else if (Is(com, "SAVE", "S"))
            SaveCommand(words, nwords);
        else if (Is(com, "INSERT", "I"))
            InsertCommand(words, nwords);
        else if (Is(com, "XTRACT", "EXTRACT", "X"))
            ExtractCommand(words, nwords);
        else if (Is(com, "A"))
            Assemble();
        else
            printf("[Unknown command \"%s\"!]\n", Printable(com).c_str());
    }
}

// ---- Start-up -------------------------------------------------------------------------------------------

#ifndef VOR_LIBRARY
int main(int argc, char *argv[]) {
    int gnu = GnuOptions(argc - 1, argv + 1);
    if (gnu >= 0)
        return gnu;
    Credits(stdout);
    InstallUiHooks();
    argc--;
    argv++;
    InitSwap();
    InstallRecoverySignals();
    // The configuration file must be known before it is read, so its option is looked for first; the
    // command line proper is read after the file and wins over it.
    for (int i = 0; i < argc - 1; i++)
        if (!strcmp(argv[i], "-config")) {
            CfgFile = argv[i + 1];
            break;
        }
    bool cfggiven = CfgFile != DefaultCfgFile;
    std::string cfg = cfggiven ? std::string(CfgFile) : FindConfigFile(CfgFile);
    ParseConfigFileOptions(cfg.empty() ? CfgFile : cfg.c_str());
    ParseCommandLineOptions(argc, argv);
    if (Debug) {
        // Appended to, never replaced; a link planted at the name is not followed.
        logfile = OpenAppendNoFollow("VOR.LOG");
        if (!logfile)
            printf("Warning: Could not open log file \"%s\": %s", "VOR.LOG", LastFileError().c_str());
        LogMessage(": Welcome to VOR!\n");
    }
    if (Quieter)
        Quiet = 1;
    // A main WAD that is not here is looked for where the game engines look. The record keeps the name as
    // given, so the prompt's listings and file names refer to it as the user typed it.
    std::string found = FindMainWadFile(MainWad);
    if (!found.empty() && found != ResolveWritePath(MainWad))
        SetFileAlias(MainWad, found);
    OpenMainWad(MainWad);
    // The game is the main WAD's, and it must be known before the patches are read: it says which entries
    // begin a level.
    ChooseGame();
    for (const char **p = PatchWads; p && *p; p++) {
        for (char *c = (char *)*p; *c; c++)
            if (*c >= 'a' && *c <= 'z')
                *c = (char)(*c - 'a' + 'A');
        OpenPatchWad(*p);
    }
    CloseUnusedWadFiles();
    ReportNewerAutosaves();
    MainLoop();
    CloseWadFiles();
    LogMessage(": The end!\n\n\n");
    if (logfile)
        fclose(logfile);
    logfile = nullptr;
    return 0;
}
#endif
