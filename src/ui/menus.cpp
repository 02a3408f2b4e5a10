// Menus and input boxes.
#include "menus.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fatal.h"
#include "gfx.h"
#include "mouse.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/printable.h"

// Argument-list menus take at most 30 items. A menu given as arrays may hold 32: the flowing Sector types
// need that many, and a box of 32 lines with its title still fits a 480-line screen.
enum { MaxMenuItems = 30, MaxArrayMenuItems = 32 };

// The scan code of a key that carries no character (cursor and function keys), else 0, so that a
// keypad digit with Num Lock on counts as its digit and not as a cursor key.
static int ExtendedScan(int key) {
    // The low byte of a key holds its character and the next byte its scan code. With 0x4800 the
    // character is 0 and the result is 0x48; with 0x4838 the character is "8" and the result is 0.
    int ch = key & 0xFF;
    return (ch == 0 || ch == 0xE0) ? (key >> 8) & 0xFF : 0;
}

// Hides are counted in mouse.cpp, so each call needs one ShowPointer before its function returns.
// Pairs may nest, as when DisplayMenuArray draws its lines through DisplayMenuText.
static void HidePointer() {
    if (UseMouse)
        HideMousePointer();
}

static void ShowPointer() {
    if (UseMouse)
        ShowMousePointer();
}

// A null text counts as empty, which lets titles and prompts be null. The int result keeps the
// pixel sums signed.
static int StrLen(const char *s) { return s != nullptr ? (int)strlen(s) : 0; }

// Numbered and highlighted lines take the colour the caller has set before the call; only the
// white mark or number is coloured here.
void DisplayMenuText(int x0, int y0, int line, const char *text, int highlightnum, Bool shownumbers) {
    HidePointer();
    int y = y0 + line * 10 + 8;
    if (shownumbers) {
        DrawScreenText(x0 + 26, y, "- %s", text);
        SetColor(15);
        if (line < 9)
            DrawScreenText(x0 + 10, y, "%d", line + 1);
        else
            DrawScreenText(x0 + 10, y, "%c", line + 56);
    } else if (highlightnum >= 1) {
        DrawScreenText(x0 + 10, y, "%s", text);
        // A position past the end of the text draws no mark, so text is not read beyond its end.
        // Character k stands at x0 + 10 + (k - 1) * 8, which is x0 + k * 8 + 2.
        if (highlightnum <= StrLen(text)) {
            SetColor(15);
            DrawScreenText(x0 + highlightnum * 8 + 2, y, "%c", text[highlightnum - 1]);
        }
    } else {
        // This replaces the caller's colour, so such a line looks the same whether or not it is
        // the current one.
        SetColor(8);
        DrawScreenText(x0 + 10, y, "%s", text);
    }
    ShowPointer();
}

// cur is the line that would be chosen and prev the one last drawn bright. Keys and mouse only
// change cur, chosen or cancelled; the redraw happens at the top of the next pass. cur may lie
// outside the items while the mouse is dragged, so it is tested before it is used as an index.
int DisplayMenuArray(int x0, int y0, const char *menutitle, int numitems, const int *okkeys, const char *const *menustr,
                     const int *highlight) {
    if (numitems > MaxArrayMenuItems)
        numitems = MaxArrayMenuItems;
    if (numitems < 0)
        numitems = 0;
    // w is the panel's text width in characters. In a numbered menu the title starts 16 pixels
    // left of the item texts, so it counts two characters less than its length.
    int w = menutitle != nullptr ? StrLen(menutitle) - 2 : 1;
    for (int i = 0; i < numitems; i++)
        w = std::max(w, StrLen(menustr[i]));
    // The pixels beyond the text: 53 with the number column, 19 without. Ten characters thus give
    // a box 133 or 99 pixels wide.
    int e = okkeys != nullptr ? 19 : 53;
    Bool numbered = okkeys == nullptr;

    HidePointer();
    if (x0 < 0)
        x0 = (ScrMaxX - w * 8 - e) / 2;
    // Without a title the box is 16 pixels lower in height, 12 instead of 28 besides the lines,
    // and the added 16 keeps it centred.
    if (y0 < 0)
        y0 = (ScrMaxY + (menutitle != nullptr ? 0 : 16) - numitems * 10 - 28) / 2;
    // A box that would pass the right edge is moved left until it ends at ScrMaxX. This also
    // applies to a corner given by the caller.
    if (x0 > ScrMaxX - w * 8 - e)
        x0 = ScrMaxX - w * 8 - e;
    DrawScreenBox3D(x0, y0, x0 + w * 8 + e, y0 + numitems * 10 + (menutitle != nullptr ? 28 : 12));
    if (menutitle != nullptr) {
        SetColor(14);
        DrawScreenText(x0 + 10, y0 + 8, "%s", menutitle);
    }
    ShowPointer();

    // The title takes 16 pixels and DisplayMenuText adds 8 more, so the first item is drawn at y0
    // + 24, or at y0 + 8 without a title. pointerOffset below must stay equal to these offsets.
    int itemy = y0 + (menutitle != nullptr ? 16 : 0);
    auto drawLine = [&](int line, int colour) {
        // Skips prev = -1 on the first pass and a cur that the mouse has dragged off the items,
        // which would otherwise index menustr out of range.
        if (line < 0 || line >= numitems)
            return;
        SetColor(colour);
        DisplayMenuText(x0, itemy, line, menustr[line], highlight != nullptr ? highlight[line] : 1, numbered);
    };
    for (int i = 0; i < numitems; i++)
        drawLine(i, 0);

    int cur = 0, prev = -1;
    Bool chosen = 0, cancelled = 0;
    int oldbuttons = 0;
    // A menu line under the pointer; the same horizontal range serves every menu.
    int pointerOffset = menutitle != nullptr ? 24 : 8;
    while (!chosen && !cancelled) {
        // Only the line left and the line entered are redrawn, and only after a change, since the
        // loop spins while it polls the mouse.
        if (cur != prev) {
            drawLine(prev, 0);
            drawLine(cur, 15);
            prev = cur;
        }
        // With a mouse the loop polls and goes on to PlatReadKey only when a key is waiting,
        // because that call would block and leave the mouse unread. Without a mouse it simply
        // waits for the key.
        if (UseMouse) {
            int buttons = 0;
            GetMouseCoords(&PointerX, &PointerY, &buttons);
            if (buttons & 2) {
                cancelled = 1;
                break;
            }
            // While only the left button is down the bright line follows the pointer. With a title
            // and y0 = 100, PointerY = 147 gives (147 - 100 - 24) / 10 = 2, the third item. Below
            // the last item cur reaches numitems or more, and a release there ends as a cancel.
            // Beside the menu cur keeps its last value. The release itself makes the choice, so a
            // button held since before the menu opened works as press, drag and release.
            if (buttons == 1 && PointerX >= x0 && PointerX <= x0 + w * 8 + 53)
                cur = (PointerY - y0 - pointerOffset) / 10;
            else if (buttons == 0 && oldbuttons == 1)
                chosen = 1;
            oldbuttons = buttons;
            if (chosen)
                break;
            if (!PlatKeyWaiting())
                continue;
        }
        int key = PlatReadKey();
        int ch = key & 0xFF;
        int scan = ExtendedScan(key);
        int upper = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
        // From outside the items, Up enters at the last one and Down at the first; inside, both
        // wrap around. For the page keys the upper bound is kept at 0 or more, because std::clamp
        // needs its bounds in order even when the menu is empty.
        Bool inside = cur >= 0 && cur < numitems;
        if (ch == CharEnter)
            chosen = 1;
        else if (ch == CharEsc)
            cancelled = 1;
        else if (scan == ScanUp)
            cur = (inside && cur > 0) ? cur - 1 : numitems - 1;
        else if (scan == ScanDown)
            cur = (inside && cur < numitems - 1) ? cur + 1 : 0;
        else if (scan == ScanHome)
            cur = 0;
        else if (scan == ScanEnd)
            cur = numitems - 1;
        else if (scan == ScanPgUp)
            cur = std::clamp(cur - 5, 0, std::max(numitems - 1, 0));
        else if (scan == ScanPgDn)
            cur = std::clamp(cur + 5, 0, std::max(numitems - 1, 0));
        else if (ch >= '1' && ch <= '9' && ch - '0' <= numitems) {
            // A digit chooses at once, without Enter, in menus with their own keys too.
            cur = ch - '1';
            chosen = 1;
        } else if (upper >= 'A' && upper <= 'Z' && upper - 'A' + 10 <= numitems) {
            // Letters follow the digits, as in the numbered display: "A" is the tenth item.
            cur = upper - 'A' + 9;
            chosen = 1;
        } else if (okkeys != nullptr) {
            // The first item with a matching key wins. Letters were raised to upper case above, so
            // okkeys must hold capitals.
            int found = -1;
            for (int i = 0; i < numitems && found < 0; i++)
                if (okkeys[i] == upper)
                    found = i;
            if (found >= 0) {
                cur = found;
                chosen = 1;
            } else {
                Beep();
            }
        } else {
            Beep();
        }
    }
    // An empty menu, or a cur off the items, gives 0 just like a cancel. Valid results count from
    // 1.
    if (chosen && cur >= 0 && cur < numitems)
        return cur + 1;
    return 0;
}

// Gathers the texts into an array and shows it as a numbered menu, since it passes no keys.
// Reading stops at the null or after 30 items; the end mark must be a null of pointer type, as
// va_arg reads a pointer.
int DisplayMenu(int x0, int y0, const char *menutitle, ...) {
    const char *items[MaxMenuItems];
    int n = 0;
    va_list args;
    va_start(args, menutitle);
    while (n < MaxMenuItems) {
        const char *item = va_arg(args, const char *);
        if (item == nullptr)
            break;
        items[n++] = item;
    }
    va_end(args);
    return DisplayMenuArray(x0, y0, menutitle, n, nullptr, items, nullptr);
}

// Collects the entries into parallel arrays, so the position that DisplayMenuArray returns finds
// the entry's return code. The final null text stands alone, without the three numbers.
int PullDownMenu(int x0, int y0, ...) {
    const char *texts[MaxMenuItems];
    int retkeys[MaxMenuItems], okkeys[MaxMenuItems], highlight[MaxMenuItems];
    int n = 0;
    va_list args;
    va_start(args, y0);
    while (n < MaxMenuItems) {
        const char *text = va_arg(args, const char *);
        if (text == nullptr)
            break;
        texts[n] = text;
        retkeys[n] = va_arg(args, int);
        okkeys[n] = va_arg(args, int);
        highlight[n] = va_arg(args, int);
        // A return code of 0 would look like a cancel, a choice key of 0 would match function
        // keys, whose character is 0, and a highlight of 0 would show the line grey.
        if (retkeys[n] == 0 || okkeys[n] == 0 || highlight[n] == 0) {
            va_end(args);
            ProgError("BUG: PullDownMenu() called with invalid arguments");
        }
        n++;
    }
    va_end(args);
    int choice = DisplayMenuArray(x0, y0, nullptr, n, okkeys, texts, highlight);
    return choice > 0 ? retkeys[choice - 1] : 0;
}

// Each pass redraws the field and handles one key. The ending key is returned so that a caller
// with several fields can move between them. Cursor keys and Tab end the input even when the value
// is out of range; only Enter checks it.
int InputInteger(int x0, int y0, int *valp, int minv, int maxv) {
    // Kept as a sign and a magnitude so that "-" can be typed before the digits and "-0" shown.
    Bool neg = *valp < 0;
    int mag = neg ? -*valp : *valp;
    // The first character typed replaces the starting value, while Backspace edits it: from 128,
    // "5" gives 5 but Backspace gives 12.
    Bool first = 1;
    DrawScreenBoxHollow(x0, y0, x0 + 61, y0 + 13);
    int key;
    for (;;) {
        int value = neg ? -mag : mag;
        Bool ok = value >= minv && value <= maxv;
        SetColor(0);
        DrawScreenBox(x0 + 1, y0 + 1, x0 + 60, y0 + 12);
        // A value out of range shows in grey, and Enter then only beeps. It must still be allowed
        // while typing, as 1 is on the way to 15 when minv is 10.
        SetColor(ok ? 15 : 7);
        DrawScreenText(x0 + 3, y0 + 3, neg ? "-%d" : "%d", mag);
        key = PlatReadKey();
        int ch = key & 0xFF;
        int scan = ExtendedScan(key);
        if (first && ch > 32) {
            first = 0;
            neg = 0;
            mag = 0;
        }
        // The limit keeps typed magnitudes at 32749 or less (3274 * 10 + 9), so no typed number
        // can equal the 32767 that Esc stores as its mark. After 3275 a further digit beeps.
        if (ch >= '0' && ch <= '9' && mag <= 3274)
            mag = mag * 10 + (ch - '0');
        else if (ch == CharBackspace && mag > 0)
            mag /= 10;
        else if (ch == CharBackspace && neg)
            neg = 0;
        else if (ch == '-')
            neg = !neg;
        else if (ch == CharEnter && ok)
            break;
        else if (scan == ScanUp || scan == ScanDown || scan == ScanLeft || scan == ScanRight || ch == CharTab ||
                 scan == ScanShiftTab)
            break;
        else if (ch == CharEsc) {
            // Stores -32767 whatever minv is, so callers can tell a cancel from the value alone.
            neg = 1;
            mag = 32767;
            break;
        } else
            Beep();
    }
    *valp = neg ? -mag : mag;
    return key;
}

int InputIntegerValue(int x0, int y0, int minv, int maxv, int defv) {
    HidePointer();
    char prompt[80];
    snprintf(prompt, sizeof prompt, "Enter a decimal number between %d and %d:", minv, maxv);
    int len = StrLen(prompt);
    if (x0 < 0)
        x0 = (ScrMaxX - len * 8 - 25) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 55) / 2;
    DrawScreenBox3D(x0, y0, x0 + len * 8 + 25, y0 + 55);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
    int val = defv;
    for (;;) {
        // InputInteger also ends on cursor keys and Tab, which have no use with a single field.
        // They beep and the editing resumes with the value typed so far, where the next digit
        // starts a new number. After Esc val already holds -32767.
        int ch = InputInteger(x0 + 10, y0 + 28, &val, minv, maxv) & 0xFF;
        if (ch == CharEnter || ch == CharEsc)
            break;
        Beep();
    }
    ShowPointer();
    return val;
}

// Copies a list name into the chooser's buffer of w + 1 characters.
static void TakeName(char *name, const char *entry, int w) {
    // A longer entry is cut to w characters. Filling the rest of the buffer with zeros ends the
    // name and leaves no tail of a longer one before it.
    int n = std::min(StrLen(entry), w);
    memcpy(name, entry, n);
    memset(name + n, 0, w + 1 - n);
}

std::string ScreenName(const char *name, size_t max) {
    // At most max bytes are looked at, so a name that fills its 8 bytes without a zero is handled.
    // With SIZE_MAX the name must end in a zero byte.
    return name != nullptr ? Printable(name, strnlen(name, max), true) : std::string();
}

void DrawFieldText(int x, int y, const std::string &text, int chars) {
    int l = (int)text.size();
    // With 14 characters in a field of 10, the "<" is followed by the last 9, from index 5 on, so
    // the end being typed stays visible.
    if (l > chars && chars > 1) {
        // Two arrows 2 pixels apart make one bold mark before the visible tail.
        DrawScreenText(x - 2, y, "<");
        DrawScreenText(x, y, "<%s", text.c_str() + l - (chars - 1));
    } else {
        DrawScreenText(x, y, "%s", text.c_str());
    }
}

// The typed name is the only state: each pass finds its place in the list, draws the list from
// there and handles one key. The list keys work by copying an entry into name. The list must be
// sorted in strcmp order, or the search stops at the wrong place.
void InputNameFromListWithFunc(int x0, int y0, const char *prompt, int listsize, const char *const *list, int listdisp,
                               char *name, int width, int height, NameHookFunc hookfunc) {
    // The code below reads list[pos] without a test and needs at least one entry.
    if (listsize <= 0) {
        name[0] = '\0';
        return;
    }
    // w bounds the names, shown the width of the longest as the screen shows it.
    int w = 1, shown = 1;
    // The two widths differ because one control byte is shown as four characters, such as \x1B.
    for (int i = 0; i < listsize; i++) {
        w = std::max(w, StrLen(list[i]));
        shown = std::max(shown, (int)ScreenName(list[i], SIZE_MAX).size());
    }
    // Cuts the starting name to w characters and clears the rest, so the buffer must have w + 1
    // bytes even when the name is short.
    int len = (int)strnlen(name, w);
    memset(name + len, 0, w + 1 - len);

    // The prompt starts 100 pixels left of the list, so 12 of its characters are not counted. A
    // prompt of 30 gives 18 * 8 + 110 = 254 pixels and ends at 250.
    int listw = std::max(shown, StrLen(prompt) - 12) * 8 + 110;
    int boxw = listw + (width > 0 ? width + 10 : 0);
    int boxh = height > 65 ? height + 20 : 85;
    if (x0 < 0)
        x0 = (ScrMaxX - boxw) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - boxh) / 2;
    // The preview lies right of the list and is cut at the screen's edges, so the hook may get a
    // rectangle smaller than width by height.
    int x1 = std::min(x0 + listw + 3, ScrMaxX);
    int y1 = std::min(y0 + 11, ScrMaxY);
    int x2 = std::min(x1 + width - 1, ScrMaxX);
    int y2 = std::min(y1 + height - 1, ScrMaxY);

    DrawScreenBox3D(x0, y0, x0 + boxw, y0 + boxh);
    DrawScreenBoxHollow(x0 + 10, y0 + 28, x0 + 101, y0 + 41);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);
    if (width > 0) {
        SetColor(15);
        // The white box is shifted down and right and the grey one up and left. Once the black
        // area covers their middle, only a thin raised or sunken edge remains.
        DrawScreenBox(x1, y1, x2 + 1, y2 + 1);
        SetColor(8);
        DrawScreenBox(x1 - 1, y1 - 1, x2, y2);
    }

    Bool first = 1;
    for (;;) {
        int pos = 0;
        // Finds the first entry not before the typed name. With ABLE, BAKER and CHARLIE, typing
        // "B" stops at BAKER, which Tab then completes. The bound keeps pos on the last entry when
        // the name sorts after all of them.
        while (pos < listsize - 1 && strcmp(list[pos], name) < 0)
            pos++;
        Bool valid = strcmp(list[pos], name) == 0;

        SetColor(7);
        DrawScreenBox(x0 + 110, y0 + 30, x0 + 110 + shown * 8, y0 + 30 + listdisp * 10);
        SetColor(0);
        for (int i = 0; i < listdisp && pos + i < listsize; i++)
            DrawScreenText(x0 + 110, y0 + 30 + i * 10, "%s", ScreenName(list[pos + i], SIZE_MAX).c_str());
        SetColor(0);
        DrawScreenBox(x0 + 11, y0 + 29, x0 + 100, y0 + 40);
        SetColor(valid ? 15 : 7);
        DrawFieldText(x0 + 13, y0 + 31, ScreenName(name, SIZE_MAX), 10);
        if (hookfunc != nullptr) {
            // The old preview is cleared before each call, and the hook runs after every key, so
            // it also gets names that are not in the list.
            SetColor(0);
            DrawScreenBox(x1, y1, x2, y2);
            hookfunc(x1, y1, x2, y2, name);
        }

        int key = PlatReadKey();
        int ch = key & 0xFF;
        int scan = ExtendedScan(key);
        if (first && ch > 32) {
            first = 0;
            memset(name, 0, w + 1);
        }
        int l = StrLen(name);
        if (ch > 32) {
            // Character w is the last that fits, with its zero at name[w].
            if (l < w) {
                name[l] = (char)((ch >= 'a' && ch <= 'z') ? ch - 32 : ch);
                name[l + 1] = '\0';
            } else {
                Beep();
            }
        } else if (ch == CharBackspace) {
            if (l > 0)
                name[l - 1] = '\0';
        } else if (scan == ScanDown) {
            if (pos < listsize - 1)
                TakeName(name, list[pos + 1], w);
        } else if (scan == ScanUp) {
            if (pos > 0)
                TakeName(name, list[pos - 1], w);
        } else if (scan == ScanPgDn) {
            // Near the end of the list Page Down does nothing, as pos + listdisp would pass the
            // last entry. Page Up instead stops at the first.
            if (pos < listsize - listdisp)
                TakeName(name, list[pos + listdisp], w);
        } else if (scan == ScanPgUp) {
            if (pos > 0)
                TakeName(name, list[pos >= listdisp ? pos - listdisp : 0], w);
        } else if (scan == ScanEnd) {
            TakeName(name, list[listsize - 1], w);
        } else if (scan == ScanHome) {
            TakeName(name, list[0], w);
        } else if (ch == CharTab) {
            TakeName(name, list[pos], w);
        } else if (ch == CharEnter) {
            // Enter accepts only an exact entry, so the caller gets a name of the list or, after
            // Esc, an empty one.
            if (valid)
                break;
            Beep();
        } else if (ch == CharEsc) {
            name[0] = '\0';
            break;
        } else {
            Beep();
        }
    }
}

void InputNameFromList(int x0, int y0, const char *prompt, int listsize, const char *const *list, char *name) {
    // The chooser itself leaves the pointer alone, so it is hidden here for the whole dialog.
    HidePointer();
    InputNameFromListWithFunc(x0, y0, prompt, listsize, list, 5, name, 0, 0, nullptr);
    ShowPointer();
}

// DOS file name rules for the file itself: after an optional drive prefix and the folders, the name may
// have 8 characters and each extension 3. "\" and "/" both separate folders, and the folders, which name
// what exists on this system, may be as long as it allows (NAME_MAX each).
static Bool ValidFileName(const char *name) {
    const char *p = name;
    if (p[0] != '\0' && p[1] == ':')
        p += 2;
    // base ends just after the last separator: for C:\LEVELS\NEW.WAD it points at NEW.WAD. Only
    // that part falls under the 8 and 3 limits.
    const char *base = p;
    for (const char *q = p; *q != '\0'; q++)
        if (*q == '\\' || *q == '/')
            base = q + 1;
    int part = 0;
    for (const char *q = p; q < base; q++) {
        if (*q == '\\' || *q == '/')
            part = 0;
        else if (++part > NAME_MAX)
            return 0;
    }
    // budget counts the characters still allowed and each dot sets it to 3. E1M1.WAD leaves 4 of
    // 8, then uses all 3; a ninth character before the dot makes it -1. An empty name passes.
    int budget = 8;
    for (p = base; *p != '\0'; p++) {
        if (*p == '.')
            budget = 3;
        else if (--budget < 0)
            return 0;
    }
    return 1;
}

void InputFileName(int x0, int y0, const char *prompt, int maxlen, char *filename) {
    HidePointer();
    if (maxlen < 0)
        maxlen = 0;
    // Cuts a starting name longer than maxlen and clears the rest of the buffer up to its last
    // byte, filename[maxlen].
    int len = (int)strnlen(filename, maxlen);
    memset(filename + len, 0, maxlen + 1 - len);
    // At most 20 characters are visible; DrawFieldText shows the end of a longer path.
    int b = std::min(maxlen, 20);
    int boxw = std::max(b, StrLen(prompt)) * 8 + 26;
    if (x0 < 0)
        x0 = (ScrMaxX - boxw) / 2;
    if (y0 < 0)
        y0 = (ScrMaxY - 50) / 2;
    DrawScreenBox3D(x0, y0, x0 + boxw, y0 + 50);
    DrawScreenBoxHollow(x0 + 10, y0 + 28, x0 + b * 8 + 15, y0 + 41);
    SetColor(15);
    DrawScreenText(x0 + 10, y0 + 8, "%s", prompt);

    Bool first = 1;
    for (;;) {
        Bool valid = ValidFileName(filename);
        SetColor(0);
        DrawScreenBox(x0 + 11, y0 + 29, x0 + b * 8 + 14, y0 + 40);
        SetColor(valid ? 15 : 7);
        DrawFieldText(x0 + 13, y0 + 31, ScreenName(filename, SIZE_MAX), b);
        int l = StrLen(filename);
        int ch = PlatReadKey() & 0xFF;
        // As in the other fields, the first character typed replaces the proposed name, while
        // Backspace keeps and shortens it.
        if (first && ch > 32) {
            first = 0;
            memset(filename, 0, maxlen + 1);
            l = 0;
        }
        if (ch > 32) {
            if (l < maxlen) {
                filename[l] = (char)((ch >= 'a' && ch <= 'z') ? ch - 32 : ch);
                filename[l + 1] = '\0';
            } else {
                Beep();
            }
        } else if (ch == CharBackspace) {
            if (l > 0)
                filename[l - 1] = '\0';
        } else if (ch == CharEnter) {
            if (valid)
                break;
            Beep();
        } else if (ch == CharEsc) {
            filename[0] = '\0';
            break;
        } else {
            Beep();
        }
    }
    ShowPointer();
}

// Text for a box: made printable (the font shows ASCII only, and names in messages come from files), then
// broken at blanks into lines of at most width characters; a word longer than a line is cut. No text
// gives no lines. Beyond maxlines lines (a path of thousands of characters), the last line kept ends in
// "...".
static std::vector<std::string> BoxLines(const char *text, int width, int maxlines) {
    std::vector<std::string> lines;
    if (text == nullptr)
        return lines;
    // Escaping comes before wrapping, because it lengthens the text and the widths must count what
    // is drawn.
    std::string rest = Printable(text, strlen(text), true);
    width = std::max(width, 1);
    while ((int)rest.size() > width) {
        // The search starts at index width, so a blank just after a full line counts. With width
        // 5, "HELLO WORLD" gives "HELLO" and "WORLD", and the blank is dropped.
        size_t cut = rest.rfind(' ', (size_t)width);
        size_t next = cut;
        // Without a usable blank the word is cut at width and no character is lost. A blank at
        // index 0 is not used, as it would give an empty line.
        if (cut == std::string::npos || cut == 0)
            cut = next = (size_t)width;
        else
            next = cut + 1;
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, next);
    }
    // An empty text still gives one empty line, while a null text gives none.
    lines.push_back(rest);
    maxlines = std::max(maxlines, 1);
    if ((int)lines.size() > maxlines) {
        lines.resize((size_t)maxlines);
        std::string &last = lines.back();
        // Three characters are kept free, so the line stays within width: at 40, 37 characters and
        // the dots.
        last = last.substr(0, (size_t)std::max(0, std::min((int)last.size(), width - 3))) + "...";
    }
    return lines;
}

// A corner that keeps a box of w x h pixels on the screen: a negative one centres the box; a given one
// moves only as far as needed to keep the box's far edge on screen.
static int BoxCorner(int pos, int size, int max) {
    // The lower bound of 0 keeps the left or top edge visible when the box is larger than the
    // screen. Otherwise pos 500 with size 200 and max 639 becomes 439.
    if (pos < 0)
        return std::max(0, (max - size) / 2);
    return std::max(0, std::min(pos, max - size));
}

// The question and notice boxes: a panel of at least minw characters with the white lines of prompt1 and
// prompt2 and a yellow instruction below them. A prompt too wide for the screen is wrapped onto further
// lines, and the box grows down by 10 pixels for each.
static void DrawQuestionBox(int x0, int y0, const char *prompt1, const char *prompt2, int minw, const char *help) {
    int maxw = (ScrMaxX - 22) / 8, maxlines = (ScrMaxY - 33) / 10;
    // prompt2 is wrapped first and gets at most half of the lines; prompt1 may use all that are
    // left, so a long first text cannot push out the second. A null prompt1 still takes one empty
    // line, a null prompt2 takes none.
    std::vector<std::string> second = BoxLines(prompt2, maxw, maxlines / 2);
    std::vector<std::string> lines = BoxLines(prompt1 != nullptr ? prompt1 : "", maxw, maxlines - (int)second.size());
    lines.insert(lines.end(), second.begin(), second.end());
    int w = std::max(minw, StrLen(help));
    for (const std::string &l : lines)
        w = std::max(w, (int)l.size());
    // Two lines give a height of 53, with the instruction at 38, one blank row below the text.
    int h = 33 + 10 * (int)lines.size();
    x0 = BoxCorner(x0, w * 8 + 22, ScrMaxX);
    y0 = BoxCorner(y0, h, ScrMaxY);
    DrawScreenBox3D(x0, y0, x0 + w * 8 + 22, y0 + h);
    SetColor(15);
    for (size_t i = 0; i < lines.size(); i++)
        DrawScreenText(x0 + 10, y0 + 8 + 10 * (int)i, "%s", lines[i].c_str());
    SetColor(14);
    DrawScreenText(x0 + 10, y0 + 18 + 10 * (int)lines.size(), "%s", help);
}

Bool ConfirmOnScreen(int x0, int y0, const char *prompt1, const char *prompt2) {
    HidePointer();
    DrawQuestionBox(x0, y0, prompt1, prompt2, 46, "Press Y to confirm, or any other key to cancel");
    int ch = PlatReadKey() & 0xFF;
    ShowPointer();
    // Cursor and function keys have no letter in the low byte and therefore count as a no.
    return ch == 'Y' || ch == 'y';
}

void NotifyOnScreen(int x0, int y0, const char *prompt1, const char *prompt2) {
    HidePointer();
    DrawQuestionBox(x0, y0, prompt1, prompt2, 30, "Press any key to continue...");
    PlatReadKey();
    ShowPointer();
}

void MessageOnScreen(int x0, int y0, const char *prompt) {
    HidePointer();
    ClearScreen();
    // The margins are 20 pixels on each side, wider than in the question boxes, and no instruction
    // line is added because nothing waits for a key.
    std::vector<std::string> lines = BoxLines(prompt, (ScrMaxX - 40) / 8, (ScrMaxY - 30) / 10);
    int len = 0;
    for (const std::string &l : lines)
        len = std::max(len, (int)l.size());
    int h = 30 + 10 * (int)lines.size();
    x0 = BoxCorner(x0, len * 8 + 40, ScrMaxX);
    y0 = BoxCorner(y0, h, ScrMaxY);
    DrawScreenBox3D(x0, y0, x0 + len * 8 + 40, y0 + h);
    SetColor(0);
    for (size_t i = 0; i < lines.size(); i++)
        DrawScreenText(x0 + 20, y0 + 17 + 10 * (int)i, "%s", lines[i].c_str());
    ShowPointer();
}

void NotImplemented() {
    HidePointer();
    // The corners are fixed and not worked out from ScrMaxX and ScrMaxY, so the screen must reach
    // at least to 500 by 260.
    DrawScreenBox3D(140, 220, 500, 260);
    SetColor(4);
    DrawScreenText(150, 230, "This function is not implemented... Yet!");
    SetColor(14);
    DrawScreenText(150, 245, "Press any key to return to the editor...");
    Beep();
    PlatReadKey();
    ShowPointer();
}
