#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep. A breach is a finding: it aborts, so that libFuzzer keeps
// the input that caused it.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (false)
