// The fatal-error exit and the debug log.
#include "fatal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host.h"
#include "platform/files.h"
#include "platform/printable.h"

bool ProgErrorThrows = false;
FILE *logfile = nullptr;
Bool Debug = 0;

namespace {

// Fixed tables (constant-initialized): modules register from their static initializers, which may run
// before any constructor of this file.
struct ReleaseStep {
    int order;
    void (*step)();
    bool nested;
};
constexpr int MaxSteps = 16;
ReleaseStep Releases[MaxSteps];
int NumReleases = 0;
FatalRescueStep Rescues[MaxSteps];
int NumRescues = 0;

void RunReleases(bool nestedOnly) {
    for (int i = 0; i < NumReleases; i++)
        if (!nestedOnly || Releases[i].nested)
            Releases[i].step();
}

} // namespace

void OnFatalRescue(FatalRescueStep step) {
    for (int i = 0; i < NumRescues; i++)
        if (Rescues[i] == step)
            return;
    if (NumRescues < MaxSteps)
        Rescues[NumRescues++] = step;
}

void OnFatalRelease(int order, void (*step)(), bool nested) {
    for (int i = 0; i < NumReleases; i++)
        if (Releases[i].step == step)
            return;
    if (NumReleases == MaxSteps)
        return;
    // Kept sorted by order; equal orders keep their registration order.
    int at = NumReleases;
    while (at > 0 && Releases[at - 1].order > order) {
        Releases[at] = Releases[at - 1];
        at--;
    }
    Releases[at] = {order, step, nested};
    NumReleases++;
}

[[noreturn]] void ProgError(const char *errstr, ...) {
    static bool ending = false;
    char msg[2048];
    va_list ap;
    va_start(ap, errstr);
    vsnprintf(msg, sizeof msg, errstr, ap);
    va_end(ap);
    // Names in the message come from files and users: none may reach the terminal or the log raw.
    snprintf(msg, sizeof msg, "%s", Printable(msg).c_str());
    if (ProgErrorThrows)
        throw ProgErrorExit{msg};
    if (ending) {
        // A second fatal error while releasing everything after the first: stop at once, but never leave a
        // half-written output file behind.
        printf("\nProgram Error: *** %s ***\n", msg);
        AtomicAbortAll();
        RunReleases(true);
        fflush(stdout);
        exit(5);
    }
    ending = true;
    Beep();
    Beep();
    LeaveScreen();
    // The editor's unsaved work is written out before anything is released.
    std::string notices;
    for (int i = 0; i < NumRescues; i++) {
        const char *notice = Rescues[i]();
        if (notice && *notice) {
            notices += notice;
            notices += '\n';
        }
    }
    printf("\nProgram Error: *** %s ***\n", msg);
    fputs(notices.c_str(), stdout);
    if (Debug && logfile)
        fprintf(logfile, "\nProgram Error: *** %s ***\n%s", msg, notices.c_str());
    RunReleases(false);
    AtomicAbortAll();
    fflush(stdout);
    exit(5);
}

void LogMessage(const char *logstr, ...) {
    if (!Debug || !logfile)
        return;
    if (logstr[0] == ':') {
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        char stamp[32];
        // Weekday, month, blank-padded day, time and year: always 24 characters (C locale names).
        strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &tm);
        fputs(stamp, logfile);
    }
    va_list ap, again;
    va_start(ap, logstr);
    va_copy(again, ap);
    int len = vsnprintf(nullptr, 0, logstr, ap);
    va_end(ap);
    std::string text(len > 0 ? (size_t)len : 0, '\0');
    if (len > 0)
        vsnprintf(text.data(), text.size() + 1, logstr, again);
    va_end(again);
    // Line ends and tabs are the message's own; any other control byte came with a name.
    std::string out;
    for (const char *p = text.c_str(); *p;) {
        size_t n = strcspn(p, "\n\t");
        out += Printable(p, n);
        if (p[n])
            out += p[n++];
        p += n;
    }
    fputs(out.c_str(), logfile);
    fflush(logfile);
}
