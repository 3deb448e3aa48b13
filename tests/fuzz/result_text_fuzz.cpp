// Turns arbitrary bit patterns into doubles and checks the two-decimal text
// against the C library's exact "%.2f", which differs only at exact ties.

#include "result_text.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// glibc prints the exact value's digits; a tie shows as a 5 followed by
// nothing but zeros, and then the text must be the one further from zero.
// A NaN shows without the sign that glibc would give it.
std::string expected_for(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    // Room for the 309 integer digits of the largest double and all 1074
    // decimals of the smallest.
    char exact[1400];
    if (std::snprintf(exact, sizeof exact, "%.1074f", value) >= static_cast<int>(sizeof exact)) {
        std::abort();
    }
    const char* const point = std::strchr(exact, '.');
    const bool tie = point != nullptr && point[3] == '5' && std::strspn(point + 4, "0") == std::strlen(point + 4);
    char text[400];
    if (tie) {
        // glibc's printf rounds in the current rounding mode: away from
        // zero is upward for a positive value and downward for a negative.
        (void)std::fesetround(std::signbit(value) ? FE_DOWNWARD : FE_UPWARD);
    }
    const int length = std::snprintf(text, sizeof text, "%.2f", value);
    (void)std::fesetround(FE_TONEAREST);
    if (length >= static_cast<int>(sizeof text)) {
        std::abort();
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size != sizeof(double)) {
        return 0;
    }
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    const two_decimals_text text = format_two_decimals(value);
    const std::string_view shown = text.view();

    if (shown != expected_for(value)) {
        std::abort();
    }
    if (!std::isnan(value) && std::signbit(value) != shown.starts_with('-')) {
        std::abort();
    }
    if (std::isfinite(value)) {
        double parsed = 0;
        const char* const begin = shown.data() + (shown.starts_with('-') ? 1 : 0);
        if (std::from_chars(begin, shown.data() + shown.size(), parsed).ec != std::errc{}) {
            std::abort();
        }
        // Within half a hundredth, allowing for the rounding of the parse.
        if (std::fabs(parsed - std::fabs(value)) > 0.005 + std::fabs(value) * 1e-15) {
            std::abort();
        }
    }
    return 0;
}
