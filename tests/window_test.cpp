// Real-window smoke test: under Xvfb a window opens, xdotool types real key events into it, and the key
// codes read and the final screen must equal those of the same keys given as a headless script; the same
// script driving the window must give the same again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

bool OnPath(const char *program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Xvfb on a display it picks itself; stopped when the fixture goes.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    bool Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                   (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1); // the display number, once the server is ready
        close(fds[0]);
        if (n <= 0)
            return false;
        display = ":" + std::to_string(atoi(buf));
        // The server has written its number; wait until a client really gets through, so that a slow
        // machine's start-up is not taken for the editor failing to open its window.
        std::string probe = "DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1";
        for (int i = 0; i < 100; i++) {
            if (std::system(probe.c_str()) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Runs the key echo tool in the background with the given environment; output to out.txt.
pid_t StartKeysTool(const std::vector<std::string> &env, const std::string &snap, const char *option = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        std::string tool = std::string(VOR_TOOLS_DIR) + "/platform_keys";
        execl(tool.c_str(), tool.c_str(), snap.c_str(), option, (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// Waits up to seconds for the child to end; kills it otherwise. Returns its exit status, -1 when killed.
int WaitFor(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; i++) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Only the key codes: the shift state at the moment of reading depends on how long a real key is held.
std::string KeyLines(const std::string &out) {
    std::string keys;
    size_t pos = 0;
    while ((pos = out.find("key ", pos)) != std::string::npos) {
        keys += out.substr(pos, 8) + "\n";
        pos += 8;
    }
    return keys;
}

// The id of the tool's window once it is mapped and the tool is ready; "" and the reason when it never
// came (the tool is then stopped).
void FindWindow(pid_t pid, const std::string &dispenv, std::string *wid, std::string *failure) {
    // A loaded machine (the whole suite in parallel, a sanitizer build) can take many seconds to map a
    // window: wait up to a minute before calling it missing.
    // Only a mapped window can take the focus: one still being mapped is not taken for found.
    int status = 0;
    bool ended = false;
    wid->clear();
    for (int i = 0; i < 600 && wid->empty() && !ended; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string cmd = dispenv + "xdotool search --onlyvisible --name '^VOR$' > wid.txt 2>/dev/null";
        if (std::system(cmd.c_str()) == 0 && ReadFile("out.txt").find("ready") != std::string::npos) {
            *wid = ReadFile("wid.txt");
            *wid = wid->substr(0, wid->find('\n'));
        }
        ended = wid->empty() && waitpid(pid, &status, WNOHANG) == pid;
    }
    if (wid->empty()) {
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        *failure = std::string(ended ? "the tool ended before its window appeared" : "no window appeared in a minute") +
                   "; the tool said: " + ReadFile("out.txt");
    }
}

TEST(WindowTest, RealKeysInAWindowGiveWhatTheHeadlessScriptGives) {
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ScratchDir dir;
    Xvfb x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";

    // The same keys as xdotool names and as script lines.
    const char *xkeys[] = {"a",  "shift+a", "3",    "plus",   "numbersign", "shift+Tab", "alt+f", "ctrl+a", "F1", "F10",
                           "Up", "Next",    "Home", "Delete", "Return",     "BackSpace", "space", "Escape"};
    const char *script = "key a\nkey A\nkey 3\nkey +\nkey #\nkey shift+Tab\nkey alt+f\nkey ctrl+a\nkey F1\n"
                         "key F10\nkey Up\nkey PgDn\nkey Home\nkey Del\nkey Enter\nkey Backspace\nkey Space\n"
                         "mouse 100 50\nwheel 3\nwheel -1\ndown right\nkey m\nwait 1\nup right\nkey Esc\n";

    // The display libraries that SDL loads keep allocations to the end (some in modules already unloaded,
    // which no suppression can name): leak checks stay for the headless run only.
    const std::string noLeakCheck = "ASAN_OPTIONS=detect_leaks=0";
    pid_t pid =
        StartKeysTool({"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "VOR_VIDEO=window", noLeakCheck}, "window.png");
    std::string dispenv = "DISPLAY=" + x.display + " ";
    std::string wid, failure;
    FindWindow(pid, dispenv, &wid, &failure);
    if (wid.empty())
        FAIL() << failure;
    std::string cmd = dispenv + "xdotool windowfocus --sync " + wid;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char *k : xkeys) {
        cmd = dispenv + "xdotool key --delay 30 " + k;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << k;
        if (strcmp(k, "space") == 0) {
            // The window is shown at twice the size on this large display: window pixel (201, 101) is
            // logical pixel (100, 50). The wheel turns three steps away and one back first.
            cmd = dispenv + "xdotool mousemove --window " + wid +
                  " 201 101 click 4 click 4 click 4 click 5 mousedown 3 sleep 0.2 key m";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            // The button stays down until the tool has read the "m" and the mouse with it: released at
            // once, a loaded machine may deliver the release in the same batch of events as the key.
            for (int i = 0; i < 600 && ReadFile("out.txt").find("mouse ") == std::string::npos; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cmd = dispenv + "xdotool mouseup 3";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
    }
    ASSERT_EQ(WaitFor(pid, 60), 0) << ReadFile("out.txt");
    std::string windowOut = ReadFile("out.txt");

    WriteFile("events.txt", script);
    pid = StartKeysTool({"VOR_VIDEO=headless", "VOR_EVENTS=" + (dir.path / "events.txt").string()}, "headless.png");
    ASSERT_EQ(WaitFor(pid, 60), 0) << ReadFile("out.txt");
    std::string headlessOut = ReadFile("out.txt");

    // The script drives a real window just as it drives the headless screen.
    pid = StartKeysTool({"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "VOR_VIDEO=window", noLeakCheck,
                         "VOR_EVENTS=" + (dir.path / "events.txt").string()},
                        "scripted.png");
    ASSERT_EQ(WaitFor(pid, 60), 0) << ReadFile("out.txt");
    std::string scriptedOut = ReadFile("out.txt");
    EXPECT_EQ(scriptedOut, headlessOut);
    EXPECT_TRUE(ReadFile("scripted.png") == ReadFile("headless.png"));

    EXPECT_EQ(KeyLines(windowOut).size(), 19u * 9) << windowOut;
    EXPECT_NE(windowOut.find("mouse 100 50 buttons 2 wheel 2"), std::string::npos) << windowOut;
    EXPECT_NE(headlessOut.find("mouse 100 50 buttons 2 wheel 2"), std::string::npos) << headlessOut;
    EXPECT_EQ(KeyLines(windowOut), KeyLines(headlessOut));
    std::string a = ReadFile("window.png"), b = ReadFile("headless.png");
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the two screens differ";
}

TEST(WindowTest, TheZoomSetsTheWindowSizeAndAResizedWindowStillMapsThePointer) {
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ScratchDir dir;
    Xvfb x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    pid_t pid = StartKeysTool(
        {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "VOR_VIDEO=window", "ASAN_OPTIONS=detect_leaks=0"}, "",
        "--zoom=3");
    std::string dispenv = "DISPLAY=" + x.display + " ", wid, failure;
    FindWindow(pid, dispenv, &wid, &failure);
    if (wid.empty())
        FAIL() << failure;
    std::string cmd = dispenv + "xdotool getwindowgeometry --shell " + wid + " > geometry.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string geometry = ReadFile("geometry.txt");
    EXPECT_NE(geometry.find("WIDTH=1920\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=1440\n"), std::string::npos) << geometry;
    // Each size, and the window pixel that shows screen pixel (100, 50): whole multiples centred while the
    // window is at least the screen's size, shrunk to fit (keeping the shape) when it is smaller.
    const struct {
        int w, h, x, y;
    } sizes[] = {{1000, 700, 180 + 100, 110 + 50}, {1300, 980, 10 + 200, 10 + 100}, {320, 240, 50, 25}};
    // At three times the size the window is larger than the display and centred on it: brought to the
    // top left corner first, so that every pixel the pointer goes to is on the display.
    cmd = dispenv + "xdotool windowmove --sync " + wid + " 0 0 windowfocus --sync " + wid;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    size_t seen = 0;
    for (const auto &s : sizes) {
        cmd = dispenv + "xdotool windowsize --sync " + wid + " " + std::to_string(s.w) + " " + std::to_string(s.h);
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cmd = dispenv + "xdotool mousemove --window " + wid + " " + std::to_string(s.x) + " " + std::to_string(s.y) +
              " sleep 0.2 key m";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string out;
        for (int i = 0; i < 600; i++) {
            out = ReadFile("out.txt");
            if (out.find("mouse ", seen) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        size_t at = out.find("mouse ", seen);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(at, out.find('\n', at) - at).substr(0, 12), "mouse 100 50")
            << s.w << "x" << s.h << ": " << out;
        seen = at + 1;
    }
    cmd = dispenv + "xdotool key Escape";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(WaitFor(pid, 60), 0) << ReadFile("out.txt");
}

} // namespace
