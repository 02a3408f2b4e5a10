// memsave MAIN.WAD PATCH.WAD LEVEL: the memory a save with a node rebuild costs. Loads LEVEL (ExMy) of
// PATCH.WAD over MAIN.WAD, then saves it as the editor does after a geometry change, and prints the level's
// size (its ten lumps as read), the process's resident size after loading and its peak during the save.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "levels.h"
#include "main.h"
#include "swapmem.h"
#include "wads.h"

namespace {

// The current resident size in KB, from the kernel's own accounting.
long ResidentKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

long PeakKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

// Resets the peak to the current resident size, so that the next peak read is the save's alone.
void ResetPeak() {
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (f) {
        fputs("5", f);
        fclose(f);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 || strlen(argv[3]) != 4) {
        fprintf(stderr, "usage: memsave MAIN.WAD PATCH.WAD ExMy\n");
        return 2;
    }
    InitSwap();
    Expert = TRUE;
    Quiet = Quieter = TRUE;
    fclose(stdout); // the loading lines
    OpenMainWad(argv[1]);
    OpenPatchWad(argv[2]);
    ReadLevelData(argv[3][1] - '0', argv[3][3] - '0');
    long levelBytes = 0;
    MDirPtr m = Level->next;
    for (int i = 0; i < 10 && m; i++, m = m->next)
        levelBytes += m->dir.size;
    MadeMapChanges = TRUE;
    long before = ResidentKb();
    ResetPeak();
    Bool ok = SaveLevelData("MEMSAVE.WAD");
    long peak = PeakKb();
    fprintf(stderr,
            "level %s: %ld bytes of lumps; resident before the save %ld KB, peak during it %ld KB (%+ld KB)%s\n",
            argv[3], levelBytes, before, peak, peak - before, ok ? "" : "; the save failed");
    remove("MEMSAVE.WAD");
    return ok ? 0 : 1;
}
