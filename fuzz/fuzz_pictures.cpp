// libFuzzer entry for the pictures target (see harness.h).
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzPictures(data, size); }
