// A plain-text dump of the game tables as the editor shows them: every Thing type's name, colours and
// radius, every LineDef and Sector type's short and long name, and every type menu with its items
// formatted as the editor formats them. Two dumps compare equal only when every text is the same.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "main.h"
#include "names.h"
#include "things.h"

namespace gametables {

// One type menu: the label in its category menu, the title of its own menu (may be empty) and its
// types in menu order.
struct Menu {
    std::string label, title;
    std::vector<int> types;
};

struct Menus {
    std::vector<Menu> things, linedefs, sectors;
};

inline std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Every looked-up text for the types from -1 up to a bound past the largest known type, and the menus.
inline std::string Dump(const Menus &menus) {
    std::string out;
    Bool colour2 = Colour2;
    for (int type = -1; type <= 4100; type++) {
        std::string name = GetThingName(type);
        if (name.rfind("<UNKNOWN", 0) == 0 && type != -1 && type != 4100)
            continue;
        Colour2 = FALSE;
        int c1 = GetThingColour(type);
        Colour2 = TRUE;
        int c2 = GetThingColour(type);
        out += Format("thing %d \"%s\" %d %d %d\n", type, name.c_str(), c1, c2, GetThingRadius(type));
    }
    Colour2 = colour2;
    for (int type = -1; type <= 300; type++)
        out += Format("linedef %d \"%s\" \"%s\"\n", type, GetLineDefTypeName(type), GetLineDefTypeLongName(type));
    for (int type = -1; type <= 300; type++)
        out += Format("sector %d \"%s\" \"%s\"\n", type, GetSectorTypeName(type), GetSectorTypeLongName(type));
    for (const Menu &m : menus.things) {
        out += Format("thing menu \"%s\" \"%s\"\n", m.label.c_str(), m.title.c_str());
        for (int t : m.types)
            out += Format("  %s\n", GetThingName(t));
    }
    for (const Menu &m : menus.linedefs) {
        out += Format("linedef menu \"%s\"\n", m.label.c_str());
        int w = 0;
        for (int t : m.types)
            w = std::max(w, (int)strlen(GetLineDefTypeLongName(t)));
        for (int t : m.types)
            out += Format("  %-*s [%3d]\n", w, GetLineDefTypeLongName(t), t);
    }
    for (const Menu &m : menus.sectors) {
        out += Format("sector menu \"%s\" \"%s\"\n", m.label.c_str(), m.title.c_str());
        for (int t : m.types)
            out += Format("  %s\n", GetSectorTypeLongName(t));
    }
    return out;
}

} // namespace gametables
