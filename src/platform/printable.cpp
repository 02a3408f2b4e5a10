// Escaping of names from outside and the reasons of failed file operations. No dependencies, so every
// layer may use it.
#include "platform/printable.h"

#include <cstdint>
#include <cstring>

namespace {

// The length of the valid UTF-8 character of a printable code point (U+00A0 or above) starting at s[0]
// within len bytes, or 0 when there is none.
size_t PrintableUtf8(const unsigned char *s, size_t len) {
    size_t n = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (n == 0 || n > len || s[0] > 0xF4)
        return 0;
    uint32_t cp = s[0] & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls U+0080..U+009F.
    static const uint32_t least[5] = {0, 0, 0xA0, 0x800, 0x10000};
    if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return n;
}

} // namespace

std::string Printable(const char *s, size_t len, bool ascii) {
    static const char hex[] = "0123456789ABCDEF";
    const unsigned char *p = (const unsigned char *)s;
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len;) {
        unsigned char c = p[i];
        if (c >= 32 && c < 127) {
            out += (char)c;
            i++;
            continue;
        }
        size_t n = c > 127 && !ascii ? PrintableUtf8(p + i, len - i) : 0;
        if (n > 0) {
            out.append(s + i, n);
            i += n;
            continue;
        }
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
        i++;
    }
    return out;
}

std::string Printable(const char *s) { return s ? Printable(s, strlen(s)) : std::string(); }

std::string PrintableName(const char name[8]) { return Printable(name, strnlen(name, 8)); }

std::string FileReason(const std::string &path, int err) { return "\"" + Printable(path) + "\": " + strerror(err); }
