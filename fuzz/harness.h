// The fuzz targets: each takes one input, runs one reader of untrusted data over it with fatal errors
// turned into exceptions, and leaves every module as it found it. The libFuzzer programs (fuzz/fuzz_*.cpp)
// and the replay test (tests/fuzz_replay_test.cpp) call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

// The first 4 bytes (little-endian) are the length of the main WAD image that follows; the rest is a patch
// WAD. Opens the main WAD, layers the patch over it, lists both directories and dumps the first entry.
int FuzzWads(const uint8_t *data, size_t size);
// The input is a WAD image (its type forced to IWAD); reads the first two levels its directory names.
int FuzzLevel(const uint8_t *data, size_t size);
// The input is a WAD image (type forced to IWAD); reads the first level its directory names and saves it
// with the node data rebuilt.
int FuzzLevelSave(const uint8_t *data, size_t size);
// The input is a WAD image (type forced to IWAD); reads the wall and floor texture name lists.
int FuzzTextureNames(const uint8_t *data, size_t size);
// The input is a WAD image (type forced to IWAD); draws its first non-empty entries as pictures and flats,
// its first wall textures, and loads its palette, on the headless screen (markers skipped).
int FuzzPictures(const uint8_t *data, size_t size);
// The input is a configuration file.
int FuzzConfig(const uint8_t *data, size_t size);
// The input is a command line: arguments separated by zero bytes.
int FuzzCommandLine(const uint8_t *data, size_t size);

// The targets by name, for the programs and the replay test: the corpus directory of each is its name.
struct FuzzTarget {
    const char *name;
    int (*run)(const uint8_t *data, size_t size);
};
extern const FuzzTarget FuzzTargets[];
extern const int NumFuzzTargets;
