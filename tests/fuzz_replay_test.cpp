// Replays every saved fuzz input (the seed corpora in fuzz/corpus/NAME and each crash found so far,
// fuzz/crashes/NAME-*) through the same target functions the fuzzers run, with the normal compiler. Each
// input must leave nothing behind: no open WAD, no level, no memory block and no file descriptor.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../fuzz/harness.cpp"
#include "testutil.h"

namespace {

int OpenDescriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d && readdir(d))
        n++;
    if (d)
        closedir(d);
    return n;
}

std::vector<std::string> InputsOf(const std::string &target) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    fs::path corpus = fs::path(VOR_SOURCE_DIR) / "fuzz" / "corpus" / target;
    if (fs::is_directory(corpus))
        for (const auto &e : fs::directory_iterator(corpus))
            files.push_back(e.path().string());
    fs::path crashes = fs::path(VOR_SOURCE_DIR) / "fuzz" / "crashes";
    if (fs::is_directory(crashes))
        for (const auto &e : fs::directory_iterator(crashes))
            if (e.path().filename().string().rfind(target + "-", 0) == 0)
                files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

struct FuzzReplay : ::testing::TestWithParam<int> {};

TEST_P(FuzzReplay, EveryInputRunsCleanAndLeavesNothingBehind) {
    const FuzzTarget &t = FuzzTargets[GetParam()];
    std::vector<std::string> inputs = InputsOf(t.name);
    ASSERT_FALSE(inputs.empty()) << "no corpus for " << t.name;
    // The first run may open the headless screen, which stays open for the rest.
    std::string first = ReadFile(inputs[0]);
    t.run((const uint8_t *)first.data(), first.size());
    for (const std::string &path : inputs) {
        SCOPED_TRACE(path);
        std::string data = ReadFile(path);
        uint64_t held = HeapHeld();
        int fds = OpenDescriptors();
        EXPECT_EQ(t.run((const uint8_t *)data.data(), data.size()), 0);
        EXPECT_EQ(WadFileList, nullptr);
        EXPECT_EQ(MasterDir, nullptr);
        EXPECT_EQ(Level, nullptr);
        EXPECT_EQ(HeapHeld(), held);
        EXPECT_EQ(OpenDescriptors(), fds);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::Range(0, NumFuzzTargets),
                         [](const ::testing::TestParamInfo<int> &target) {
                             return std::string(FuzzTargets[target.param].name);
                         });

} // namespace
