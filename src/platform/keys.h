// Key codes as the keyboard calls return them: BIOS-style 16-bit codes, the scan code in the high byte and
// the character (0 for a key without one) in the low byte. The one vocabulary of every key the program
// tests for: whole codes (Key...), the character part (Char..., compared with code & 0xFF) and the scan
// part (Scan..., compared with code >> 8).
#pragma once

enum : int {
    KeyF1 = 0x3B00,
    KeyF2 = 0x3C00,
    KeyF3 = 0x3D00,
    KeyF4 = 0x3E00,
    KeyShiftF4 = 0x5700,
    KeyF5 = 0x3F00,
    KeyF8 = 0x4200,
    KeyF9 = 0x4300,
    KeyF10 = 0x4400,
    KeyUp = 0x4800,
    KeyDown = 0x5000,
    KeyLeft = 0x4B00,
    KeyRight = 0x4D00,
    KeyPgUp = 0x4900,
    KeyPgDn = 0x5100,
    KeyHome = 0x4700,
    KeyEnd = 0x4F00,
    KeyIns = 0x5200,
    KeyDel = 0x5300,
    KeyShiftTab = 0x0F00,
    KeyTab = 0x0F09,
    KeyEnter = 0x1C0D,
    KeyEsc = 0x011B,
    KeyAltF = 0x2100,
    KeyAltE = 0x1200,
    KeyAltS = 0x1F00,
    KeyAltM = 0x3200,
    KeyAltI = 0x1700,
    KeyAltO = 0x1800,
    KeyAltC = 0x2E00,
    KeyAltH = 0x2300,
    KeyAltV = 0x2F00,
    // Ctrl with Z and Y: a control character the written keys never use.
    KeyCtrlZ = 0x2C1A,
    KeyCtrlY = 0x1519,
    KeyCtrlT = 0x1414, // test play
};

// The character part.
enum : int {
    CharBackspace = 0x08,
    CharTab = 0x09,
    CharEnter = 0x0D,
    CharEsc = 0x1B,
};

// The scan part.
enum : int {
    ScanShiftTab = 0x0F,
    ScanHome = 0x47,
    ScanUp = 0x48,
    ScanPgUp = 0x49,
    ScanLeft = 0x4B,
    ScanRight = 0x4D,
    ScanEnd = 0x4F,
    ScanDown = 0x50,
    ScanPgDn = 0x51,
};
