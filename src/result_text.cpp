#include "result_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

two_decimals_text text_of(std::string_view text)
{
    two_decimals_text result{};
    std::memcpy(result.chars, text.data(), text.size());
    result.length = text.size();
    return result;
}

// A value lies exactly halfway between two hundredths only if it is k + 0.005
// in hundredths, that is an odd number of two-hundredths; a binary double can
// be that only with .125, .375, .625 or .875 as its fraction, so exactly when
// eight times it (an exact product) is an odd integer.
bool is_halfway_between_hundredths(double magnitude)
{
    const double eighths = magnitude * 8.0;
    return std::floor(eighths) == eighths && std::fmod(eighths, 2.0) == 1.0;
}

} // namespace

two_decimals_text format_two_decimals(double value)
{
    // The sign of a NaN depends on the processor that made it (0/0 has it
    // on x86, not on ARM) and means nothing to a reader.
    if (std::isnan(value)) {
        return text_of("nan");
    }
    const bool negative = std::signbit(value);
    if (std::isinf(value)) {
        return text_of(negative ? "-inf" : "inf");
    }
    const double magnitude = std::fabs(value);

    two_decimals_text result{};
    char* const first = result.chars;
    char* const room_end = result.chars + sizeof result.chars;
    char* digits = first;
    if (negative) {
        *digits++ = '-';
    }
    char* end = nullptr;
    if (is_halfway_between_hundredths(magnitude)) {
        // Three decimals show a tie exactly, ending in 125, 375, 625 or 875:
        // dropping the 5 and raising the 2 or 7 rounds away from zero, which
        // the library's own rounding would not, and never carries.
        end = std::to_chars(digits, room_end, magnitude, std::chars_format::fixed, 3).ptr - 1;
        ++end[-1];
    } else {
        // Not a tie, so correct rounding has only one answer.
        end = std::to_chars(digits, room_end, magnitude, std::chars_format::fixed, 2).ptr;
    }
    result.length = static_cast<std::size_t>(end - first);
    return result;
}
