#include "result_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace {

struct text_case {
    double value;
    const char* text;
};

// Several values show the same text, so a row is named by its value, in
// the shortest digits that give back the same double.
void PrintTo(const text_case& c, std::ostream* out)
{
    char value[32];
    const std::to_chars_result written = std::to_chars(value, value + sizeof value, c.value);
    *out << std::string_view(value, static_cast<std::size_t>(written.ptr - value)) << "_shows_" << c.text;
}

class two_decimals : public testing::TestWithParam<text_case> {};

TEST_P(two_decimals, shows_the_value)
{
    const text_case c = GetParam();
    EXPECT_EQ(format_two_decimals(c.value).view(), c.text);
}

INSTANTIATE_TEST_SUITE_P(ordinary, two_decimals,
                         testing::Values(text_case{1.000796644031489, "1.00"}, text_case{186.70165387405441, "186.70"},
                                         text_case{-313.94119879345664, "-313.94"}, text_case{0.0, "0.00"},
                                         text_case{5.0, "5.00"}, text_case{1234567.891, "1234567.89"}));

// Exact ties go away from zero; values that only look like ties go by their
// exact binary value, even where multiplying by 100 would round them to one.
INSTANTIATE_TEST_SUITE_P(ties, two_decimals,
                         testing::Values(text_case{0.125, "0.13"}, text_case{-0.125, "-0.13"}, text_case{0.625, "0.63"},
                                         text_case{1.125, "1.13"}, text_case{0.375, "0.38"}, text_case{-2.875, "-2.88"},
                                         text_case{562949953421312.125, "562949953421312.13"}, text_case{0.015, "0.01"},
                                         text_case{-0.015, "-0.01"}, text_case{0.005, "0.01"}, text_case{9.995, "9.99"},
                                         text_case{99.996, "100.00"}, text_case{-999.999, "-1000.00"}));

INSTANTIATE_TEST_SUITE_P(signs_and_extremes, two_decimals,
                         testing::Values(text_case{-0.0, "-0.00"}, text_case{-0.001, "-0.00"},
                                         text_case{-0.0049999, "-0.00"}, text_case{DBL_TRUE_MIN, "0.00"},
                                         text_case{-DBL_TRUE_MIN, "-0.00"},
                                         text_case{std::numeric_limits<double>::infinity(), "inf"},
                                         text_case{-std::numeric_limits<double>::infinity(), "-inf"},
                                         text_case{std::numeric_limits<double>::quiet_NaN(), "nan"},
                                         text_case{-std::numeric_limits<double>::quiet_NaN(), "nan"}));

// Integers have no tie to break, so the C library's digits are the reference.
TEST(two_decimals, huge_values_show_every_digit)
{
    for (const double value : {1e300, -1e300, DBL_MAX, 9007199254740993.0, 123456789012345678.0}) {
        char expected[400];
        ASSERT_GT(std::snprintf(expected, sizeof expected, "%.2f", value), 0);
        EXPECT_EQ(format_two_decimals(value).view(), expected) << value;
    }
}

} // namespace
