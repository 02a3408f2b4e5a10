// Mouse layer over the headless platform mouse, driven by input scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gfx.h"
#include "main.h"
#include "mouse.h"
#include "platform/platform.h"
#include "screen.h"

namespace {

struct MouseScreen : ::testing::Test {
    MouseScreen() {
        UseHeadlessScreen();
        CloseScreen();
    }
    ~MouseScreen() override {
        CloseScreen();
        unsetenv("VOR_MOUSE");
    }
    void Open(const std::string &script) {
        CloseScreen();
        OpenScreen(script);
        CheckMouseDriver();
    }
};

TEST_F(MouseScreen, PresenceTest) {
    setenv("VOR_MOUSE", "none", 1);
    Open("");
    EXPECT_EQ(UseMouse, 0);
    unsetenv("VOR_MOUSE");
    CheckMouseDriver(); // the editor checks again each time it opens a level
    EXPECT_EQ(UseMouse, 1);
}

TEST_F(MouseScreen, ShowAndHideAreCounted) {
    const struct {
        const char *calls; // S show, H hide, after the reset of CheckMouseDriver
        bool shown;
    } cases[] = {
        {"", false},                      // a reset leaves the pointer hidden
        {"S", true},     {"SS", true},    // shows never raise the count above visible
        {"SHS", true},   {"SHHS", false}, // two hides and one show leave it hidden
        {"SHHSS", true}, {"HS", false},   {"SSH", false},
    };
    for (const auto &c : cases) {
        Open("");
        ASSERT_EQ(UseMouse, 1);
        for (const char *p = c.calls; *p; p++) {
            if (*p == 'S')
                ShowMousePointer();
            else
                HideMousePointer();
        }
        EXPECT_EQ(MousePointerShown(), c.shown) << c.calls;
    }
    Open("");
    ShowMousePointer();
    CheckMouseDriver();
    EXPECT_FALSE(MousePointerShown()) << "a new check resets the pointer to hidden";
}

TEST_F(MouseScreen, ButtonsAndPosition) {
    Open("mouse 10 20\ndown left\ndown right\nup left\ndown middle\nup right\nmouse 30 40");
    const struct {
        int x, y, buttons;
    } reads[] = {{10, 20, 0}, {10, 20, 1}, {10, 20, 3}, {10, 20, 2}, {10, 20, 6}, {10, 20, 4}, {30, 40, 4}};
    for (const auto &r : reads) {
        int x = -1, y = -1, b = -1;
        GetMouseCoords(&x, &y, &b);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(b, r.buttons);
    }
}

TEST_F(MouseScreen, NullTargetsAreSkipped) {
    Open("mouse 15 25\ndown left\nwait 3");
    int x = -1, y = -1, b = -1;
    GetMouseCoords(nullptr, &y, &b);
    EXPECT_EQ(y, 25);
    EXPECT_EQ(b, 0);
    y = -1;
    GetMouseCoords(&x, nullptr, nullptr);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, -1);
    GetMouseCoords(nullptr, nullptr, &b);
    EXPECT_EQ(b, 1);
    // The editor passes the pointer globals.
    GetMouseCoords(&PointerX, &PointerY, nullptr);
    EXPECT_EQ(PointerX, 15);
    EXPECT_EQ(PointerY, 25);
}

TEST_F(MouseScreen, MovingAndLimiting) {
    Open("wait 1\nmouse 700 500\nmouse 0 0\nmouse 300 300\nwait 1");
    SetMouseCoords(100, 50);
    int x = -1, y = -1;
    GetMouseCoords(&x, &y, nullptr);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    ResetMouseLimits();
    GetMouseCoords(&x, &y, nullptr);
    EXPECT_EQ(x, ScrMaxX);
    EXPECT_EQ(y, ScrMaxY);
    SetMouseLimits(10, 20, 100, 200);
    GetMouseCoords(&x, &y, nullptr);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    GetMouseCoords(&x, &y, nullptr);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    SetMouseCoords(5, 500); // moved within the limits too
    GetMouseCoords(&x, &y, nullptr);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 200);
}

} // namespace
