// What the core asks of whoever runs it: a small table of hooks that a user interface installs. With no
// hook installed (or, for the dialogs, while no screen is up) the core gets the text-mode answers, so it
// runs, saves and builds nodes with no screen at all.
#pragma once

#include "vor.h"

struct HostHooks {
    Bool (*screenUp)();                                // a graphics screen is up; default: no
    void (*tone)(int freq, int msec);                  // sounds a tone and waits; default: silence, no wait
    void (*leaveScreen)();                             // before a fatal message: back to text mode; default: nothing
    void (*message)(int x0, int y0, const char *text); // a message box that does not wait
    void (*progressClear)();                           // an empty screen for the progress boxes that follow
    void (*progressBox)(int y, const char *title);     // a titled box with an empty meter at y
    void (*progressMeter)(int y, float value);         // the meter of the box at y, 0..1
    void (*nodeProgress)(int objtype); // the node builder's counters (ObjVertex, ObjSideDef, ObjSSector)
    void (*notify)(int x0, int y0, const char *line1, const char *line2);  // a notice; waits for a key
    Bool (*confirm)(int x0, int y0, const char *line1, const char *line2); // a yes/no question
    // A numbered menu of n items: 1..n, or 0 when cancelled.
    int (*choose)(int x0, int y0, const char *title, int n, const char *const *items);
    // A number within minv..maxv, *value in and out; false when cancelled.
    Bool (*number)(const char *prompt, int minv, int maxv, int *value);
    // Text mode: the next key of those typed ahead (an input script's), or -1 when there is none.
    int (*textKey)();
};

// The installed hooks; a null member gives the text-mode answer.
extern HostHooks Host;

// Settings the core reads.
extern Bool Quiet, Quieter; // no tones from PlaySound; no tones at all
extern Bool Expert;         // questions are not asked: every one is answered yes

// Whether the host has a graphics screen up (the dialogs below go to it then).
Bool ScreenIsUp();
// 640 Hz for 100 ms unless Quieter.
void Beep();
// A tone of freq Hz for msec ms unless Quiet.
void PlaySound(int freq, int msec);
// Before a fatal message: the host leaves its screen.
void LeaveScreen();

// Clears the screen and shows the printf-style message in a box; does not wait. Text mode: nothing.
void DisplayMessage(int x0, int y0, const char *msg, ...) __attribute__((format(printf, 3, 4)));
// A notice (line2 may be null); waits for any key. Text mode: "[line1 line2]" on standard output.
void Notify(int x0, int y0, const char *line1, const char *line2);
// A yes/no question (line2 may be null): 1 for yes ("Y" or "y"). Text mode: the answer of a key typed
// ahead, else yes, the answer Expert gives, since there is no one to ask.
Bool Confirm(int x0, int y0, const char *line1, const char *line2);
// A numbered menu (the items follow the title, ending with a null pointer): 1..n, or 0. Text mode: 0.
int ChooseFromMenu(int x0, int y0, const char *title, ...);
// The question unless Expert, which answers yes to every one.
Bool AskUnlessExpert(const char *line1, const char *line2);
// Asks for a number within minv..maxv starting from *value; false when cancelled. Text mode: cancelled.
Bool AskNumber(const char *prompt, int minv, int maxv, int *value);

// Progress of a long job in boxes at height y. Text mode: nothing.
void ProgressClear();
void ProgressBox(int y, const char *title);
void ProgressMeter(int y, float value);
