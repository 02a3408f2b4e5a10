// Development scaffolding while the modules are written side by side: weak placeholder definitions of
// entry points that another module calls before its owner has written them. A real definition in the
// owning module replaces the placeholder at link time. This file is removed once every module is in.
#include "main.h"

// Used by the level reader (levels).
#include "gfx.h"
#include "menus.h"
__attribute__((weak)) int GfxMode = 0;
__attribute__((weak)) void DisplayMessage(int, int, const char *, ...) {}

// Used by the WAD module (wads): the files layer and the console key read.
#include <cerrno>
#include "platform/files.h"
#include "platform/platform.h"
__attribute__((weak)) std::string ResolvePath(const char *name) { return name; }
__attribute__((weak)) FILE *VorOpen(const char *name, const char *mode) { return fopen(name, mode); }
__attribute__((weak)) bool AtomicOpen(AtomicFile *af, const char *name, const char *mode) {
    af->target = name;
    af->temp = std::string(name) + ".tmp";
    af->fp = fopen(af->temp.c_str(), mode);
    return af->fp != nullptr;
}
__attribute__((weak)) bool AtomicCommit(AtomicFile *af) {
    bool ok = fclose(af->fp) == 0;
    af->fp = nullptr;
    ok = ok && rename(af->temp.c_str(), af->target.c_str()) == 0;
    if (!ok)
        remove(af->temp.c_str());
    return ok;
}
__attribute__((weak)) void AtomicAbort(AtomicFile *af) {
    if (af->fp)
        fclose(af->fp);
    af->fp = nullptr;
    remove(af->temp.c_str());
}
__attribute__((weak)) int PlatConsoleGetKey() { return -1; }
