// cmake --install of the build this test belongs to, into a scratch prefix: the program, the manual, the
// README and the man page land where they belong, and the installed program runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

TEST(Install, IntoAPrefixGivesTheProgramTheManualAndTheManPage) {
    ScratchDir dir;
    std::string prefix = (fs::current_path() / "prefix").string();
    std::string cmd =
        std::string(VOR_CMAKE) + " --install " + VOR_TOOLS_DIR + " --prefix " + prefix + " > install.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile("install.log");
    for (const char *f : {"bin/vor", "share/doc/vor/VOR.TXT", "share/doc/vor/README.md", "share/man/man6/vor.6"})
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + f)) << f;
    EXPECT_EQ(ReadFile(prefix + "/share/doc/vor/VOR.TXT"), ReadFile(std::string(VOR_SOURCE_DIR) + "/docs/VOR.TXT"));
    cmd = prefix + "/bin/vor --version > version.txt 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
    EXPECT_EQ(ReadFile("version.txt"), "VOR V-1.0b, Heretic Map Editor\n");
}

} // namespace
