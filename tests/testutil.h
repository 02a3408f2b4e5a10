// Shared test helpers: a scratch directory per test, running the real vor binary, reading files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wadbuilder.h"

inline const char *FreedoomWad() { return "/usr/share/games/doom/freedoom1.wad"; }
inline bool HaveFreedoom() { return std::filesystem::exists(FreedoomWad()); }

// A fresh, empty directory for one test, removed afterwards; the test's working directory while it lives.
struct ScratchDir {
    std::filesystem::path path;
    std::filesystem::path old;
    ScratchDir() {
        char tmpl[] = "/tmp/vortest.XXXXXX";
        path = mkdtemp(tmpl);
        old = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    ~ScratchDir() {
        std::filesystem::current_path(old);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs the vor binary in the current directory with args, feeding input on standard input; standard
// output and standard error are captured together.
inline RunResult RunVor(const std::string &args, const std::string &input, const std::string &env = "") {
    WriteFile(".vor_stdin", input);
    // Tests stay silent on machines with a sound card; env may choose another driver.
    std::string cmd = "setsid -w env SDL_AUDIODRIVER=dummy env " + env + " " + VOR_BINARY + std::string(" ") + args +
                      " < .vor_stdin > .vor_stdout 2>&1";
    RunResult r;
    int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadFile(".vor_stdout");
    std::remove(".vor_stdin");
    std::remove(".vor_stdout");
    return r;
}

// The entries of the WAD file at path by name (the last of a name wins); empty when it is not a WAD.
inline std::map<std::string, std::string> WadLumps(const std::string &path) {
    std::map<std::string, std::string> lumps;
    std::string f = ReadFile(path);
    auto s32 = [&f](size_t at) {
        return (int32_t)((uint32_t)(uint8_t)f[at] | ((uint32_t)(uint8_t)f[at + 1] << 8) |
                         ((uint32_t)(uint8_t)f[at + 2] << 16) | ((uint32_t)(uint8_t)f[at + 3] << 24));
    };
    if (f.size() < 12 || (f.compare(0, 4, "PWAD") != 0 && f.compare(0, 4, "IWAD") != 0))
        return lumps;
    int32_t n = s32(4), dir = s32(8);
    for (int32_t i = 0; i < n && dir >= 0 && (size_t)dir + 16 * (size_t)(i + 1) <= f.size(); i++) {
        size_t e = (size_t)dir + 16 * (size_t)i;
        int32_t start = s32(e), size = s32(e + 4);
        std::string name(f.data() + e + 8, strnlen(f.data() + e + 8, 8));
        if (start >= 0 && size >= 0 && (size_t)start + (size_t)size <= f.size())
            lumps[name] = f.substr((size_t)start, (size_t)size);
    }
    return lumps;
}

// The free Heretic-compatible IWAD kept beside the repository (with its licence files); VOR_HERETIC_WAD
// names it for a checkout kept elsewhere (a git worktree).
inline const char *HereticWad() {
    const char *env = getenv("VOR_HERETIC_WAD");
    return env && *env ? env : VOR_SOURCE_DIR "/../shared/iwads/blasphem.wad";
}
inline bool HaveHereticWad() { return std::filesystem::exists(HereticWad()); }
