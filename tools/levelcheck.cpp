// levelcheck WADFILE [ExMy ...]: loads each named level (every level of the file when none is named) and
// checks that every reference between its objects is sound. Exit status 0 when all are, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <string>

#include "levelcheck.h"
#include "levels.h"
#include "main.h"
#include "swapmem.h"
#include "wads.h"

namespace {

// A load failure and a broken reference both give false; the printed line tells them apart.
bool CheckOne(int episode, int mission) {
    try {
        ReadLevelData(episode, mission);
    } catch (const ProgErrorExit &e) {
        printf("E%dM%d: does not load: %s\n", episode, mission, e.message.c_str());
        // A load that threw may have left part of the level in the globals, so they are cleared
        // before the next level is read.
        ForgetLevelData();
        return false;
    }
    std::string fault = CheckLevelInvariant();
    // The counts are globals of the loaded level, so they are printed before ForgetLevelData.
    printf("E%dM%d: %d Things, %d LineDefs, %d SideDefs, %d Vertices, %d Sectors: %s\n", episode, mission, NumThings,
           NumLineDefs, NumSideDefs, NumVertexes, NumSectors, fault.empty() ? "sound" : fault.c_str());
    ForgetLevelData();
    return fault.empty();
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 2) {
        fprintf(stderr, "usage: levelcheck WADFILE [ExMy ...]\n");
        return 2;
    }
    // Set before any WAD is opened, because the handlers here and in CheckOne rely on errors
    // arriving as ProgErrorExit.
    ProgErrorThrows = true;
    InitSwap();
    try {
        OpenMainWad(argv[1]);
    } catch (const ProgErrorExit &e) {
        fprintf(stderr, "levelcheck: %s\n", e.message.c_str());
        return 2;
    }
    bool ok = true;
    int checked = 0;
    if (argc > 2) {
        for (int i = 2; i < argc; i++) {
            int episode, mission;
            // The starred one-letter fields are matched but not counted, so "e2m3" returns 2 and
            // yields episode 2, mission 3.
            if (sscanf(argv[i], "%*1[Ee]%d%*1[Mm]%d", &episode, &mission) != 2) {
                fprintf(stderr, "levelcheck: not a level name: %s\n", argv[i]);
                return 2;
            }
            // CheckOne stands left of && so that later levels are still checked after a fault.
            ok = CheckOne(episode, mission) && ok;
            checked++;
        }
    } else {
        for (MDirPtr dir = MasterDir; dir; dir = dir->next)
            if (IsLevelMarker(dir->dir.name)) {
                int episode = dir->dir.name[1] - '0', mission = dir->dir.name[3] - '0';
                ok = CheckOne(episode, mission) && ok;
                checked++;
            }
    }
    if (checked == 0)
        printf("no level found\n");
    CloseWadFiles();
    return ok ? 0 : 1;
}
