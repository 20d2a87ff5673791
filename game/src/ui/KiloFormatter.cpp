#include "game/ui/KiloFormatter.h"

namespace Game::Scripts::Utils {

namespace {

// Thousands groups, '.' between them ("N0" with the separator shown as '.').
std::string Grouped(uint64_t magnitude) {
    std::string digits = std::to_string(magnitude);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    const size_t lead = digits.size() % 3;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && i >= lead && (i - lead) % 3 == 0) out.push_back('.');
        out.push_back(digits[i]);
    }
    return out;
}

// Truncated to one decimal, the decimal shown only when it is not 0 ("{0:0.#}" + suffix).
std::string Abbreviated(uint64_t magnitude) {
    struct Band {
        uint64_t below;
        uint64_t divisor;
        char suffix;
    };
    static constexpr Band bands[] = {
        {1'000'000ull, 1'000ull, 'K'},
        {1'000'000'000ull, 1'000'000ull, 'M'},
        {1'000'000'000'000ull, 1'000'000'000ull, 'B'},
    };
    uint64_t divisor = 1'000'000'000'000ull;
    char suffix = 'T';
    for (const Band& band : bands) {
        if (magnitude < band.below) {
            divisor = band.divisor;
            suffix = band.suffix;
            break;
        }
    }
    const uint64_t tenths = magnitude / (divisor / 10);
    std::string out = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        out.push_back('.');
        out.push_back(static_cast<char>('0' + tenths % 10));
    }
    out.push_back(suffix);
    return out;
}

std::string Format(int64_t n) {
    const bool negative = n < 0;
    // The magnitude in unsigned arithmetic, so the most negative value has one as well.
    const uint64_t magnitude = negative ? 0ull - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const std::string body = magnitude > 9999 ? Abbreviated(magnitude) : Grouped(magnitude);
    return negative ? "-" + body : body;
}

} // namespace

// The 32-bit bands (K up to 999 999, M up to 999 999 999, B above) are the 64-bit ones cut at
// the 32-bit range, so both widths share one formatter.
std::string KiloFormatter::KiloFormat(int32_t n) { return Format(n); }

std::string KiloFormatter::KiloFormat(int64_t n) { return Format(n); }

} // namespace Game::Scripts::Utils
