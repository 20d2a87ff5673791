#pragma once
// Short display texts for large numbers: 12345 -> "12.3K", 1999999 -> "1.9M", 9999 -> "9.999".
// Both the decimal mark and the thousands mark are shown as '.'; the value is truncated to one
// decimal, never rounded up, so a counter never shows more than it holds.
#include <cstdint>
#include <string>

namespace Game::Scripts::Utils {

class KiloFormatter {
public:
    static std::string KiloFormat(int32_t n);
    static std::string KiloFormat(int64_t n);
};

} // namespace Game::Scripts::Utils
