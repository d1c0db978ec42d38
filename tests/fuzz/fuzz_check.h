// SPDX-License-Identifier: ISC
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Stops the run when a property that must hold for every input does not: libFuzzer then
// keeps the input as a crash, and the replay test fails.
#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s: %s\n", __FILE__, __LINE__,       \
                #condition, std::string(what).c_str());                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// The same for a check that names what went wrong, or gives "" when all is well.
#define FUZZ_CHECK_EMPTY(violation)                                                                \
    do {                                                                                           \
        const std::string fuzzViolation = (violation);                                             \
        FUZZ_CHECK(fuzzViolation.empty(), fuzzViolation);                                          \
    } while (false)
