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

// Adds one to the last digit of "ddd.dd", carrying through the point; returns
// true when the carry runs out of the leftmost digit.
bool increment_digits(const char* first, char* last)
{
    for (char* digit = last; digit >= first; --digit) {
        if (*digit == '.') {
            continue;
        }
        if (*digit != '9') {
            ++*digit;
            return false;
        }
        *digit = '0';
    }
    return true;
}

} // namespace

two_decimals_text format_two_decimals(double value)
{
    const bool negative = std::signbit(value);
    if (std::isnan(value)) {
        return text_of(negative ? "-nan" : "nan");
    }
    if (std::isinf(value)) {
        return text_of(negative ? "-inf" : "inf");
    }
    const double magnitude = std::fabs(value);

    // The first place stays free for a '-' and the second for a carry such
    // as 9.995 -> 10.00.
    two_decimals_text result{};
    char* const digits = result.chars + 2;
    char* const room_end = result.chars + sizeof result.chars;
    char* first = digits;
    char* end = nullptr;
    if (is_halfway_between_hundredths(magnitude)) {
        // Three decimals show a tie exactly; drop its final 5 and round away
        // from zero, which the library's own rounding would not.
        end = std::to_chars(digits, room_end, magnitude, std::chars_format::fixed, 3).ptr - 1;
        if (increment_digits(digits, end - 1)) {
            *--first = '1';
        }
    } else {
        // Not a tie, so correct rounding has only one answer.
        end = std::to_chars(digits, room_end, magnitude, std::chars_format::fixed, 2).ptr;
    }
    if (negative) {
        *--first = '-';
    }
    result.length = static_cast<std::size_t>(end - first);
    std::memmove(result.chars, first, result.length);
    return result;
}
