// Little-endian fields and 8-byte names, as the WAD format stores them. Every read and write of a file
// field goes through these: never a struct copied from file data.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline uint16_t GetU16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline int16_t GetS16(const uint8_t *p) { return (int16_t)GetU16(p); }
inline int32_t Get32(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

// The low 16 (32) bits of v, low byte first.
inline void Put16(uint8_t *p, int v) {
    p[0] = (uint8_t)(v & 0xff);
    p[1] = (uint8_t)((v >> 8) & 0xff);
}
inline void Put32(uint8_t *p, int32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)((uint32_t)v >> (8 * i));
}
inline void Put16(std::vector<uint8_t> &out, int v) {
    out.push_back((uint8_t)(v & 0xff));
    out.push_back((uint8_t)((v >> 8) & 0xff));
}
inline void Put32(std::vector<uint8_t> &out, int32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

// An 8-byte name field from name: its first 8 characters, padded with zero bytes (a null name gives 8
// zero bytes). The field is not terminated when the name has 8 characters or more.
inline void SetName8(char field[8], const char *name) {
    size_t i = 0;
    for (; i < 8 && name && name[i]; i++)
        field[i] = name[i];
    for (; i < 8; i++)
        field[i] = '\0';
}
// Appends an 8-byte name field as it is, every byte, also those after a zero byte.
inline void PutName(std::vector<uint8_t> &out, const char *field) { out.insert(out.end(), field, field + 8); }
// Appends the 8-byte field that SetName8 makes of name.
inline void PutNameString(std::vector<uint8_t> &out, const char *name) {
    char field[8];
    SetName8(field, name);
    PutName(out, field);
}
// The field as a terminated string in a 9-byte buffer: its 8 bytes, up to its first zero byte.
inline void Name8(char out[9], const char *field) {
    memcpy(out, field, 8);
    out[8] = '\0';
}
