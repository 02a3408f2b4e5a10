// Writes the fixture WADs (MAIN.WAD, E1M1.WAD, E4M1.WAD) into the directory named on the command line.
#include <cstdio>
#include <filesystem>

#include "fixtures.h"

int main(int argc, char **argv) {
    // An option such as --help is never taken for a directory name.
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: mkfixtures DIRECTORY\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    if (!fixtures::WriteAll(argv[1])) {
        fprintf(stderr, "mkfixtures: cannot write the fixtures into \"%s\"\n", argv[1]);
        return 1;
    }
    return 0;
}
