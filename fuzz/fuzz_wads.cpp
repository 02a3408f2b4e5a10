// libFuzzer entry for the wads target (see harness.h).
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzWads(data, size); }
