// Text for people from bytes that came from outside: names read from WAD files, file names, script and
// configuration lines. Printed raw, such bytes could drive the user's terminal (an entry named ESC [2J
// clears it); printed through these, they cannot.
#pragma once

#include <cstddef>
#include <string>

// The len bytes at s as text safe to print: a control byte (below 32, and 127), a byte above 127 that is
// not part of a valid UTF-8 character from U+00A0 on, and with ascii every byte above 126, is written as
// \xHH (two upper-case hex digits). Everything else is kept; a backslash stays a backslash, so DOS paths
// read as typed and the result printed again is unchanged.
std::string Printable(const char *s, size_t len, bool ascii = false);
// The same for a terminated string (null: "").
std::string Printable(const char *s);
inline std::string Printable(const std::string &s) { return Printable(s.data(), s.size()); }
// An 8-character entry name field: up to its first zero byte, at most 8 characters.
std::string PrintableName(const char name[8]);

// The reason an operation on the file at path failed with error number err, as messages append it:
// "PATH": strerror(err), the path made printable.
std::string FileReason(const std::string &path, int err);
