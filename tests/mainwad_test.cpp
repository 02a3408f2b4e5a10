// The main WAD that ./run.sh opens when it is given none: scripts/mainwad.sh, run with the places it looks
// in pointed at scratch folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

TEST(MainWadScript, HereticFirstByNameThenFreedoom) {
    struct Case {
        const char *what;
        std::vector<std::string> files; // made under the scratch folder
        std::string expected;           // relative to the scratch folder, or as printed
    } cases[] = {
        {"nothing found", {}, "freedoom1.wad"},
        {"the current directory first", {"cwd/blasphem.wad", "waddir/blasphem.wad"}, "./blasphem.wad"},
        {"DOOMWADDIR before DOOMWADPATH", {"path1/heretic.wad", "waddir/heretic.wad"}, "waddir/heretic.wad"},
        {"the directories of DOOMWADPATH in order", {"path2/heretic1.wad", "path1/heretic1.wad"}, "path1/heretic1.wad"},
        {"the user's data folder",
         {"home/.local/share/games/doom/HERETIC.WAD"},
         "home/.local/share/games/doom/HERETIC.WAD"},
        // A name earlier in the list wins over a place earlier in the list.
        {"heretic.wad before HERETIC.WAD",
         {"cwd/HERETIC.WAD", "home/.local/share/games/doom/heretic.wad"},
         "home/.local/share/games/doom/heretic.wad"},
        {"heretic1.wad before blasphem.wad", {"cwd/blasphem.wad", "path2/heretic1.wad"}, "path2/heretic1.wad"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        for (const char *d : {"cwd", "waddir", "path1", "path2", "home"})
            fs::create_directory(d);
        for (const std::string &f : c.files) {
            fs::create_directories(fs::path(f).parent_path());
            WriteFile(f, "IWAD");
        }
        std::string cmd = "cd cwd && env -u XDG_DATA_HOME HOME=" + dir / "home" + " DOOMWADDIR=" + dir / "waddir" +
                          " DOOMWADPATH=" + dir / "path1" + ":" + dir / "path2" + " " + VOR_SOURCE_DIR +
                          "/scripts/mainwad.sh > ../out.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << c.what;
        std::string want = c.expected;
        if (want.find('/') != std::string::npos && want[0] != '.')
            want = dir / want;
        // The system's own folders may hold a Heretic IWAD on some machines: then only its name is known.
        std::string got = ReadFile("out.txt");
        if (c.files.empty() && got != "freedoom1.wad\n") {
            EXPECT_TRUE(got.rfind("/usr/", 0) == 0) << c.what << ": " << got;
            continue;
        }
        EXPECT_EQ(got, want + "\n") << c.what;
    }
}

} // namespace
