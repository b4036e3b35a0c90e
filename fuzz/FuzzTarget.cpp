// The entry point of every fuzz target; the build names the harness it runs.
#include <cstddef>
#include <cstdint>

#include "harness/Harnesses.h"

#ifndef QUORVANE_FUZZ_HARNESS
#error "QUORVANE_FUZZ_HARNESS names the harness of this target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvane::fuzz::QUORVANE_FUZZ_HARNESS(data, size);
    return 0;
}
