// Running other programs with fork and execvp, their output read through a pipe.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The bound on what a result keeps, in bytes. Keep lets the text pass it for a while and
// PlatRunProcess makes the last cut, so callers get at most the final 16384 bytes.
const size_t KeptOutput = 16384;

// Directories usually carry the execute bit too, so access alone would accept them; hence the test
// for a regular file.
bool IsExecutable(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Cutting only beyond 32768 bytes avoids moving the tail on each read: after a cut to 16384, more
// than 16384 new bytes must arrive before the next one.
void Keep(std::string &out, const char *data, size_t n) {
    out.append(data, n);
    if (out.size() > 2 * KeptOutput)
        out.erase(0, out.size() - KeptOutput);
}

} // namespace

std::string PlatFindProgram(const std::string &name) {
    if (name.empty())
        return "";
    if (name.find('/') != std::string::npos)
        return IsExecutable(name) ? name : "";
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        // An empty PATH entry stands for the current directory: "/bin::/usr/bin" tries
        // "/bin/name", "./name", then "/usr/bin/name".
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (IsExecutable(full))
            return full;
        if (colon == std::string::npos)
            return "";
        from = colon + 1;
    }
}

PlatProcessResult PlatRunProcess(const std::vector<std::string> &argv, void (*idle)()) {
    PlatProcessResult r;
    if (argv.empty()) {
        r.output = "no program to run";
        return r;
    }
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // execvp finds the end of the arguments by this null. The list is built before the fork, so
    // the child allocates nothing for it.
    args.push_back(nullptr);

    // A second pipe, closed by a successful exec, carries the errno of a failed one.
    int out[2], report[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        r.output = std::string("cannot make a pipe: ") + strerror(errno);
        return r;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        r.output = std::string("cannot make a pipe: ") + strerror(errno);
        close(out[0]);
        close(out[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid < 0) {
        r.output = std::string("cannot start a process: ") + strerror(errno);
        for (int fd : {out[0], out[1], report[0], report[1]})
            close(fd);
        return r;
    }
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // The copies made by dup2 do not inherit O_CLOEXEC, so descriptors 1 and 2 outlive the
        // exec while the pipe's original ends close.
        dup2(out[1], 1);
        dup2(out[1], 2);
        // An ignored signal stays ignored across exec, so the default is restored for the new
        // program.
        signal(SIGPIPE, SIG_DFL);
        execvp(args[0], args.data());
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        // Unlike exit, this neither runs the parent's exit handlers nor flushes its copied stdio
        // buffers a second time.
        _exit(127);
    }
    // The parent's own write ends must go first: while they are open, neither pipe can report its
    // end.
    close(out[1]);
    close(report[1]);
    int e = 0;
    ssize_t n;
    // Blocks until exec closes the pipe (0 bytes) or the child sends its errno.
    while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    r.started = n <= 0;
    if (!r.started)
        r.output = "cannot run \"" + argv[0] + "\": " + strerror(e);

    // Until the program has ended and its output is read; a child of it that keeps the pipe open does not
    // hold the wait up once the program itself is gone and nothing more is waiting in the pipe.
    char buf[4096];
    bool open = true, ended = false;
    int status = 0;
    while (open || !ended) {
        bool gotdata = false;
        if (open) {
            struct pollfd p = {out[0], POLLIN, 0};
            // The 30 ms limit paces the idle calls; once the program has ended, only what is
            // already there is taken.
            if (poll(&p, 1, ended ? 0 : 30) > 0) {
                ssize_t got = read(out[0], buf, sizeof buf);
                if (got > 0) {
                    Keep(r.output, buf, (size_t)got);
                    gotdata = true;
                } else if (got == 0 || errno != EINTR) {
                    open = false;
                }
            }
        } else {
            // The program closed its output but still runs; sleeping keeps the same pace without
            // spinning.
            usleep(30000);
        }
        if (!ended) {
            pid_t w = waitpid(pid, &status, WNOHANG);
            ended = w == pid || (w < 0 && errno != EINTR);
        }
        if (ended && !gotdata)
            open = false;
        if (idle)
            idle();
    }
    close(out[0]);
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.status = 128 + WTERMSIG(status);
    if (r.output.size() > KeptOutput)
        r.output.erase(0, r.output.size() - KeptOutput);
    return r;
}
