// nodecheck FILE.wad [LEVEL...]: checks the node data of every level of the file (or of the levels named)
// and prints, per level, the faults found and the share of sample points that land in their own Sector.
// Exit status 1 when any level has a fault, 2 when the file cannot be read.
#include <cstdio>
#include <string>
#include <vector>

#include "nodecheck.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: nodecheck FILE.wad [LEVEL...]\n");
        return 2;
    }
    std::vector<nodecheck::LevelData> levels;
    std::string err;
    if (!nodecheck::ReadLevels(argv[1], &levels, &err)) {
        fprintf(stderr, "nodecheck: %s\n", err.c_str());
        return 2;
    }
    int faulty = 0, checked = 0;
    long points = 0, landed = 0;
    for (const auto &lv : levels) {
        bool wanted = argc == 2;
        for (int i = 2; i < argc; i++)
            wanted = wanted || lv.name == argv[i];
        if (!wanted)
            continue;
        nodecheck::Report r = nodecheck::Check(lv);
        checked++;
        points += r.points;
        landed += r.landed;
        printf("%-6s %6zu Segs %5zu SSectors %5zu Nodes depth %3d: %s, points landing right %ld/%ld (%.2f%%)\n",
               lv.name.c_str(), lv.segs.size(), lv.subs.size(), lv.nodes.size(), nodecheck::TreeDepth(lv),
               r.faults ? "FAULTY" : "structure OK", r.landed, r.points, 100.0 * r.Share());
        for (const auto &m : r.messages)
            printf("    %s\n", m.c_str());
        if (r.faults > (int)r.messages.size())
            printf("    ... %d faults in all\n", r.faults);
        if (r.faults)
            faulty++;
    }
    printf("%d levels checked, %d faulty; points landing right %ld/%ld (%.3f%%)\n", checked, faulty, landed, points,
           points ? 100.0 * (double)landed / (double)points : 100.0);
    return faulty ? 1 : 0;
}
