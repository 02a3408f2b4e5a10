// Menus and input boxes: modal dialogs drawn on raised panels with their own keyboard (and, for menus,
// mouse) loop. None restores the screen beneath; the caller redraws. A negative x0 or y0 centres the box.
#pragma once

#include <cstddef>
#include <string>

#include "host.h"
#include "vor.h"

// A name from a file (at most max bytes, up to its first zero byte) as the editor's screens show it. The
// font has a glyph for every byte, so a control byte or one above 126 is shown as \xHH and cannot pass for
// other text.
std::string ScreenName(const char *name, size_t max = 8);
// Draws text at (x, y) in a field of chars characters: a longer text shows its end after a bold "<".
void DrawFieldText(int x, int y, const std::string &text, int chars);

// Draws menu line `line` (0-based) of a menu whose items start at (x0, y0): numbered ("1 - text") when
// shownumbers, else with character highlightnum (1-based) in white, or all dark grey when below 1.
void DisplayMenuText(int x0, int y0, int line, const char *text, int highlightnum, Bool shownumbers);
// Shows a menu of numitems (at most 32) items and returns the chosen one, 1..numitems, or 0 on cancel.
// Without okkeys it is a numbered menu; with them each item is also chosen by its key (upper case).
// menutitle may be null; highlight is ignored for numbered menus and may be null then.
int DisplayMenuArray(int x0, int y0, const char *menutitle, int numitems, const int *okkeys, const char *const *menustr,
                     const int *highlight);
// A numbered menu: the item texts follow the title, ending with a null pointer.
int DisplayMenu(int x0, int y0, const char *menutitle, ...);
// A pull-down menu: entries of four arguments each (const char *text, int return key code, int choice
// key, int highlight position) ending with a null text. Returns the chosen entry's key code, or 0.
int PullDownMenu(int x0, int y0, ...);

// An integer field at (x0, y0): edits *valp and returns the key code that ended the input (Enter with a
// value within minv..maxv, a cursor key, Tab, Shift-Tab, or Esc, which stores -32767).
int InputInteger(int x0, int y0, int *valp, int minv, int maxv);
// Asks for a number within minv..maxv starting from defv; -32767 when cancelled.
int InputIntegerValue(int x0, int y0, int minv, int maxv, int defv);

// Called by the name chooser with the preview rectangle and the name typed so far.
typedef void (*NameHookFunc)(int x1, int y1, int x2, int y2, const char *name);
// Lets the user choose a name of the sorted list; name (which must hold the longest name + 1 characters)
// comes back as a name of the list, or empty when cancelled or when the list is empty. width and height
// above 0 add a preview area that hookfunc (may be null) draws into.
void InputNameFromListWithFunc(int x0, int y0, const char *prompt, int listsize, const char *const *list, int listdisp,
                               char *name, int width, int height, NameHookFunc hookfunc);
// The name chooser with 5 visible lines and no preview.
void InputNameFromList(int x0, int y0, const char *prompt, int listsize, const char *const *list, char *name);
// Asks for a DOS-style file name of at most maxlen characters (filename holds maxlen + 1); empty on cancel.
// "\" and "/" both separate folders; folder names may be as long as the system allows, the file name
// itself has at most 8 characters and an extension of 3.
void InputFileName(int x0, int y0, const char *prompt, int maxlen, char *filename);

// The drawn answers to the core's Confirm, Notify and DisplayMessage (host.h), installed as its hooks. In
// each, a text too wide for the screen is wrapped onto further lines, a given corner moves as far as needed
// to keep the whole box on screen, and control bytes show escaped (\x1B).
// A yes/no question (prompt2 may be null): 1 for "Y" or "y", 0 for any other key.
Bool ConfirmOnScreen(int x0, int y0, const char *prompt1, const char *prompt2);
// A notice (prompt2 may be null); waits for any key.
void NotifyOnScreen(int x0, int y0, const char *prompt1, const char *prompt2);
// Clears the screen and shows the message in a box; does not wait.
void MessageOnScreen(int x0, int y0, const char *text);
// The "not implemented" notice; waits for any key.
void NotImplemented();
