// Times `build` of a new main WAD from freedoom1.wad against cp of the same file, side by side, and prints
// the ratio. Run: bench_build [WAD] [benchmark flags]. Both write into the same scratch directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "main.h"
#include "wads.h"

extern char **environ;

namespace {

std::string Source = "/usr/share/games/doom/freedoom1.wad";
std::string Scratch;

// Runs fn with standard output sent to the null device: the progress lines would cost a terminal more
// than the copy itself.
template <class F> void Silenced(F fn) {
    fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, 1);
    if (null >= 0)
        close(null);
    fn();
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
}

void BM_Build(benchmark::State &state) {
    std::string out = Scratch + "/BUILT.WAD";
    for (auto _ : state) {
        Silenced([&] { BuildNewMainWad(out.c_str(), FALSE); });
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)std::filesystem::file_size(Source));
}

void BM_Cp(benchmark::State &state) {
    std::string out = Scratch + "/COPY.WAD";
    for (auto _ : state) {
        pid_t pid;
        const char *argv[] = {"cp", Source.c_str(), out.c_str(), nullptr};
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, (char **)argv, environ) != 0) {
            state.SkipWithError("cannot run cp");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)std::filesystem::file_size(Source));
}

// Keeps the mean time per iteration of each benchmark so that the ratio can be printed at the end.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.iterations > 0 && r.run_type == Run::RT_Iteration)
                seconds[r.benchmark_name()] = r.real_accumulated_time / (double)r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    if (argc > 1 && argv[1][0] != '-') {
        Source = argv[1];
        argv[1] = argv[0];
        argc--;
        argv++;
    }
    benchmark::Initialize(&argc, argv);
    char tmpl[] = "/tmp/vorbench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    Scratch = tmpl;
    if (!std::filesystem::exists(Source)) {
        fprintf(stderr, "bench_build: \"%s\" not found\n", Source.c_str());
        return 1;
    }
    Silenced([] { OpenMainWad(Source.c_str()); });
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    CloseWadFiles();
    std::filesystem::remove_all(Scratch);
    if (reporter.seconds.count("BM_Build/real_time") && reporter.seconds.count("BM_Cp/real_time")) {
        double b = reporter.seconds["BM_Build/real_time"], c = reporter.seconds["BM_Cp/real_time"];
        fprintf(stderr, "build %.2f ms, cp %.2f ms: build/cp = %.2f (goal: 1.5 or less)\n", b * 1e3, c * 1e3, b / c);
    }
    benchmark::Shutdown();
    return 0;
}
