#include "result_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// Every double is a multiple of 2^-1074, so this many decimals are exact.
constexpr int max_exact_decimals = 1074;

two_decimals_text text_of(std::string_view text)
{
    two_decimals_text result{};
    std::memcpy(result.chars, text.data(), text.size());
    result.length = text.size();
    return result;
}

// The exact expansion has as many decimals as the value has binary places
// after the point, and never fewer than the three that rounding looks at.
int exact_decimals_of(double magnitude)
{
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    const int binary_places = 53 - exponent;
    return binary_places < 3 ? 3 : binary_places > max_exact_decimals ? max_exact_decimals : binary_places;
}

// Adds one to the last digit of "ddd.dd", carrying through the point; returns
// true when the carry runs out of the leftmost digit.
bool increment_digits(char* first, char* last)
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
    char exact[2 + max_exact_decimals + 8];
    const char* const exact_end =
        std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::fixed, exact_decimals_of(magnitude)).ptr;
    const char* const point = std::find(static_cast<const char*>(exact), exact_end, '.');
    const std::size_t kept = static_cast<std::size_t>(point - exact) + 3;
    const bool round_up = point[3] >= '5';

    // Keep one place free in front for a carry such as 9.995 -> 10.00.
    two_decimals_text result{};
    char* const digits = result.chars + 2;
    std::memcpy(digits, exact, kept);
    char* first = digits;
    if (round_up && increment_digits(digits, digits + kept - 1)) {
        *--first = '1';
    }
    if (negative) {
        *--first = '-';
    }
    const std::size_t length = static_cast<std::size_t>(digits + kept - first);
    std::memmove(result.chars, first, length);
    result.length = length;
    return result;
}
