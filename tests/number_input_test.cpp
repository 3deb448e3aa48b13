#include "number_input.h"

#include "case_names.h"
#include "input_rest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include "terminal_session.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <unistd.h>
#endif

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Standard input stand-in: a file holding the text, read through the same
// descriptor calls as the real one.
class text_input {
public:
    explicit text_input(const std::string& text) : file_(std::tmpfile())
    {
        EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), file_), text.size());
        EXPECT_EQ(std::fflush(file_), 0);
        std::rewind(file_);
        input_ = make_input_stream(fileno(file_));
    }
    ~text_input() { (void)std::fclose(file_); }
    text_input(const text_input&) = delete;
    text_input& operator=(const text_input&) = delete;

    std::optional<double> read() { return read_number(input_); }

    std::string unread() { return rest_of(input_); }

private:
    std::FILE* file_;
    input_stream input_{};
};

struct reading_case {
    const char* name;
    std::string text;
    std::optional<double> value;
    std::string unread;
};

void PrintTo(const reading_case& c, std::ostream* out)
{
    *out << c.name;
}

class one_reading : public testing::TestWithParam<reading_case> {};

TEST_P(one_reading, gives_value_and_leaves_the_rest)
{
    const reading_case& c = GetParam();
    text_input input(c.text);
    const std::optional<double> value = input.read();
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
        EXPECT_EQ(*value, *c.value);
        EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
    }
    EXPECT_EQ(input.unread(), c.unread);
}

const std::string half_way_above_one = "1.00000000000000011102230246251565404236316680908203125";

// multiple · 2^-power written out in full: multiple · 5^power, shifted
// `power` places behind the point.
std::string exact_decimal(std::uint64_t multiple, unsigned power)
{
    std::string digits = std::to_string(multiple); // most significant first
    for (unsigned i = 0; i < power; ++i) {
        unsigned carry = 0;
        for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
            const unsigned product = static_cast<unsigned>(*digit - '0') * 5 + carry;
            *digit = static_cast<char>('0' + product % 10);
            carry = product / 10;
        }
        if (carry != 0) {
            digits.insert(digits.begin(), static_cast<char>('0' + carry));
        }
    }
    return "0." + std::string(power - digits.size(), '0') + digits;
}

constexpr double smallest = std::numeric_limits<double>::denorm_min();

INSTANTIATE_TEST_SUITE_P(syntax, one_reading,
                         testing::Values(reading_case{"integer", "42\n", 42.0, "\n"},
                                         reading_case{"point_without_decimals", "5.\n", 5.0, "\n"},
                                         reading_case{"decimals_without_integer", ".5\n", 0.5, "\n"},
                                         reading_case{"plus_sign", "+5\n", 5.0, "\n"},
                                         reading_case{"minus_sign_then_point", "-.5\n", -0.5, "\n"},
                                         reading_case{"plus_sign_then_point", "+.5\n", 0.5, "\n"},
                                         reading_case{"minus_zero", "-0\n", -0.0, "\n"},
                                         reading_case{"exponent", "1e1\n", 10.0, "\n"},
                                         reading_case{"capital_exponent_with_sign", "1.5E+2 ", 150.0, " "},
                                         reading_case{"negative_exponent", "5e-3", 0.005, ""},
                                         reading_case{"point_then_exponent", "5.e3", 5000.0, ""},
                                         reading_case{"comma_ends_the_number", "2,5\n", 2.0, ",5\n"},
                                         reading_case{"word_after_number", "90 Grad\n", 90.0, " Grad\n"},
                                         reading_case{"exponent_without_digits", "5ex", 5.0, "ex"},
                                         reading_case{"exponent_sign_without_digits", "5e+x", 5.0, "e+x"},
                                         reading_case{"exponent_at_end_of_input", "5e", 5.0, "e"},
                                         reading_case{"hexadecimal_is_zero_then_text", "0x10", 0.0, "x10"},
                                         reading_case{"white_space_before", " \t\r\n\v\f\n7 ", 7.0, " "},
                                         reading_case{"exponent_alone", "e5\n", std::nullopt, "e5\n"},
                                         reading_case{"point_alone", ".\n", std::nullopt, ".\n"},
                                         reading_case{"sign_and_point", "+.x", std::nullopt, "+.x"},
                                         reading_case{"sign_alone", "-\n", std::nullopt, "-\n"},
                                         reading_case{"double_sign", "--1", std::nullopt, "--1"},
                                         reading_case{"inf_is_not_a_number", "inf\n", std::nullopt, "inf\n"},
                                         reading_case{"nan_is_not_a_number", "nan\n", std::nullopt, "nan\n"},
                                         reading_case{"word", "  Wort\n", std::nullopt, "Wort\n"},
                                         reading_case{"blank_lines_only", "\n \n\t", std::nullopt, ""},
                                         reading_case{"empty_input", "", std::nullopt, ""}),
                         by_case_name());

// The stream holds 4096 bytes: a number whose sign or exponent is split by
// that edge must be read whole.
INSTANTIATE_TEST_SUITE_P(
    buffer_edge, one_reading,
    testing::Values(reading_case{"sign_last_in_the_buffer", std::string(4095, ' ') + "-5", -5.0, ""},
                    reading_case{"exponent_sign_last_in_the_buffer", std::string(4094, ' ') + "1e+2", 100.0, ""}),
    by_case_name());

INSTANTIATE_TEST_SUITE_P(
    rounding, one_reading,
    testing::Values(
        reading_case{"tenth", "0.1", 0.1, ""},
        reading_case{"largest", "1.7976931348623157e308", std::numeric_limits<double>::max(), ""},
        reading_case{"just_over_largest", "1.7976931348623159e308", infinity, ""},
        reading_case{"huge_exponent", "1e400", infinity, ""},
        reading_case{"negative_huge_exponent", "-1e400", -infinity, ""},
        reading_case{"tiny_exponent", "1e-400", 0.0, ""}, reading_case{"negative_tiny", "-1e-400", -0.0, ""},
        reading_case{"exponent_beyond_any_integer", "1e99999999999999999999999999 ", infinity, " "},
        reading_case{"negative_exponent_beyond_any_integer", "7e-99999999999999999999999999", 0.0, ""},
        reading_case{"zero_with_huge_exponent", "0e99999", 0.0, ""},
        reading_case{"smallest_subnormal", "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), ""},
        reading_case{
            "just_above_half_the_smallest", "2.4703282292062328e-324", std::numeric_limits<double>::denorm_min(), ""},
        reading_case{"just_below_half_the_smallest", "2.4703282292062327e-324", 0.0, ""},
        reading_case{"tie_rounds_to_even", half_way_above_one, 1.0, ""},
        // Ties between the smallest doubles need all of their 752 or 753
        // significant digits: with fewer kept, the dropped ones tip the scale.
        reading_case{"tie_of_752_digits_rounds_up_to_even", exact_decimal(3, 1075), 2 * smallest, ""},
        reading_case{"tie_of_753_digits_rounds_down_to_even", exact_decimal(5, 1075), 2 * smallest, ""},
        // Half way between the largest subnormal and the smallest normal
        // double, 768 significant digits.
        reading_case{"tie_of_768_digits_rounds_up_to_the_smallest_normal",
                     exact_decimal((std::uint64_t{1} << 53) - 1, 1075),
                     std::numeric_limits<double>::min(),
                     ""},
        reading_case{"digit_after_hundreds_of_dropped_zeros_rounds_up",
                     half_way_above_one + std::string(800, '0') + "1" + std::string(800, '0'),
                     std::nextafter(1.0, 2.0),
                     ""},
        reading_case{"fraction_with_exponent_far_below_any_integer", "0.7e-99999999999999999999", 0.0, ""},
        reading_case{"digit_far_beyond_the_tie_rounds_up",
                     half_way_above_one + std::string(3000, '0') + "1\n",
                     std::nextafter(1.0, 2.0),
                     "\n"},
        reading_case{"thousands_of_integer_digits", "1" + std::string(5000, '0') + "e-5000\n", 1.0, "\n"},
        reading_case{"thousands_of_leading_zeros", "0." + std::string(5000, '0') + "25e5001", 2.5, ""},
        reading_case{"number_longer_than_any_double", "1" + std::string(400, '0'), infinity, ""},
        reading_case{"fraction_shorter_than_any_double", "0." + std::string(400, '0') + "1", 0.0, ""}),
    by_case_name());

struct dialogue_case {
    const char* name;
    std::string text;
    std::vector<std::optional<double>> values;
    std::string unread;
};

void PrintTo(const dialogue_case& c, std::ostream* out)
{
    *out << c.name;
}

class successive_readings : public testing::TestWithParam<dialogue_case> {};

// What one read leaves is what the next one meets.
TEST_P(successive_readings, continue_where_the_last_stopped)
{
    const dialogue_case& c = GetParam();
    text_input input(c.text);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        EXPECT_EQ(input.read(), c.values[i]) << "read " << i;
    }
    EXPECT_EQ(input.unread(), c.unread);
}

INSTANTIATE_TEST_SUITE_P(
    number_input, successive_readings,
    testing::Values(dialogue_case{"one_line_answers_both", "10 90\n", {10.0, 90.0}, "\n"},
                    dialogue_case{"lines", "2\n90\n", {2.0, 90.0}, "\n"},
                    dialogue_case{"blank_lines_between", "\n\n2\n\n\n90\n", {2.0, 90.0}, "\n"},
                    dialogue_case{"comma_fails_the_second", "2,5\n", {2.0, std::nullopt, std::nullopt}, ",5\n"},
                    dialogue_case{"word_fails_both", "Wort\n3\n", {std::nullopt, std::nullopt}, "Wort\n3\n"},
                    dialogue_case{"end_of_input", "7", {7.0, std::nullopt, std::nullopt}, ""},
                    dialogue_case{"across_buffer_refills",
                                  std::string(4094, ' ') + "12.5 " + std::string(5000, '9') + " 3",
                                  {12.5, infinity, 3.0},
                                  ""}),
    by_case_name());

#ifndef _WIN32

// A pseudo-terminal as a line editor leaves it: every byte handed over as it
// comes, CR left as CR (the harness's other_terminal).  What is typed is all
// there before the reads begin, so a reader that reads ahead takes what the
// next reader should get.
class typed_terminal {
public:
    explicit typed_terminal(std::string_view typed)
    {
        terminal_.type(typed);
        fd_ = open(terminal_.path(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd_, 0);
        input_ = make_input_stream(fd_);
    }
    ~typed_terminal() { close(fd_); }
    typed_terminal(const typed_terminal&) = delete;
    typed_terminal& operator=(const typed_terminal&) = delete;

    input_stream& input() { return input_; }
    void type(std::string_view keys) { terminal_.type(keys); }
    // What the next reader of the terminal gets: nothing of the stream's
    // buffer, which a reader that takes no more than it needs keeps empty.
    std::string left_in_the_terminal() { return terminal_.unread_input(); }

private:
    other_terminal terminal_;
    int fd_ = -1;
    input_stream input_{};
};

struct terminal_case {
    const char* name;
    std::string typed;
    std::optional<double> width;
    std::optional<double> angle;
    std::string left_in_the_terminal;
};

void PrintTo(const terminal_case& c, std::ostream* out)
{
    *out << c.name;
}

class from_a_terminal : public testing::TestWithParam<terminal_case> {};

// Both answers and the rest of the angle's line are the reader's; whatever
// follows stays in the terminal for the key wait and the shell.
TEST_P(from_a_terminal, takes_the_answers_and_the_rest_of_their_line_and_nothing_after)
{
    const terminal_case& c = GetParam();
    typed_terminal terminal(c.typed);
    EXPECT_EQ(read_number(terminal.input()), c.width);
    EXPECT_EQ(read_number(terminal.input()), c.angle);
    skip_rest_of_arrived_line(terminal.input());
    EXPECT_EQ(terminal.input().end - terminal.input().begin, 0U) << "bytes left over in the reader's buffer";
    EXPECT_EQ(terminal.left_in_the_terminal(), c.left_in_the_terminal);
}

INSTANTIATE_TEST_SUITE_P(number_input, from_a_terminal,
                         testing::Values(terminal_case{"lines_ended_by_cr", "2\r90\rx", 2.0, 90.0, "x"},
                                         terminal_case{"lines_ended_by_lf", "2\n90\nx", 2.0, 90.0, "x"},
                                         // Two line ends, and the second is typed after the answer.
                                         terminal_case{"cr_then_lf", "2\r90\r\nls\r", 2.0, 90.0, "\nls\r"},
                                         terminal_case{"lf_then_cr", "2\n90\n\rls\n", 2.0, 90.0, "\rls\n"},
                                         terminal_case{"word_after_the_angle", "2\r90 Grad\rxy", 2.0, 90.0, "xy"},
                                         terminal_case{"both_on_one_line", "2 90\rx", 2.0, 90.0, "x"},
                                         terminal_case{
                                             "blank_lines_before_the_answers", "\r\n\r2\r\r90\rx", 2.0, 90.0, "x"},
                                         terminal_case{"exponent_at_the_line_end", "2\r9e1\rx", 2.0, 90.0, "x"},
                                         terminal_case{"comma_fails_the_angle", "2,5\rx", 2.0, std::nullopt, "x"},
                                         terminal_case{"word_fails_both", "Wort\rx", std::nullopt, std::nullopt, "x"}),
                         by_case_name());

// The rest of the angle's line is taken only as far as it has come: with no
// line end after it, the next key is the key wait's, not the line's end.
TEST(from_a_terminal_without_a_line_end, the_rest_of_the_line_is_never_waited_for)
{
    typed_terminal terminal("2\r90x");
    EXPECT_EQ(read_number(terminal.input()), 2.0);
    EXPECT_EQ(read_number(terminal.input()), 90.0);
    std::future<void> skipped =
        std::async(std::launch::async, [&terminal] { skip_rest_of_arrived_line(terminal.input()); });
    const bool waited = skipped.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
    if (waited) {
        terminal.type("\r");
    }
    skipped.wait();
    EXPECT_FALSE(waited) << "the reader waited for the line's end";
    terminal.type("k");
    EXPECT_EQ(terminal.left_in_the_terminal(), "k");
}

#endif

} // namespace
