#pragma once

#include <cstdio>
#include <cstdlib>

namespace orvo::fuzz {

// Stops the run on a broken promise between readers: libFuzzer keeps the input that
// did it, as it does for a crash.
inline void expect(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace orvo::fuzz
