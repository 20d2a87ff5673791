#pragma once
// What a fuzz target asserts: a broken property stops the run with a message, and libFuzzer keeps
// the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, detail)                                                                         \
    do {                                                                                                      \
        if (!(condition)) {                                                                                   \
            std::fprintf(stderr, "fuzz check failed: %s (%s)\n", #condition, std::string(detail).c_str());    \
            std::abort();                                                                                     \
        }                                                                                                     \
    } while (0)

namespace Fuzz {

// Our own texts and escaped client bytes: printable ASCII and nothing else.
inline bool PlainAscii(const std::string& text) {
    for (const char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

} // namespace Fuzz
