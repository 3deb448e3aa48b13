#pragma once

#include <cstddef>
#include <string_view>

// Room for a sign, the 309 digits of the largest double, the point and three
// decimals.
struct two_decimals_text {
    char chars[320];
    std::size_t length;

    std::string_view view() const { return {chars, length}; }
};

// The value in fixed point with exactly two decimals, rounded half away from
// zero on its exact binary value: 0.125 gives "0.13", -0.125 gives "-0.13".
// Every negative value keeps its '-', also -0.0 and values that round to zero.
// Infinities give "inf" or "-inf", and every NaN gives "nan", whatever its sign.
two_decimals_text format_two_decimals(double value);
