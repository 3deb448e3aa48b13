#include "number_input.h"

#include "standard_input.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

constexpr int end_of_input = -1;

// More significant digits than any double needs to be rounded correctly; the
// digits after them only matter as "zero or not".
constexpr std::size_t max_kept_digits = 800;

// Beyond these exponents every value is an infinity or a zero, and the bounds
// keep the arithmetic on them far from integer overflow.
constexpr std::int64_t exponent_bound = 1'000'000'000'000'000;

struct decimal_digits {
    char kept[max_kept_digits + 1];
    std::size_t count;
    bool dropped_non_zero;
    std::int64_t exponent; // the value is the kept digits times 10^exponent
};

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_sign(int c)
{
    return c == '+' || c == '-';
}

std::int64_t bounded(std::int64_t value)
{
    return value > exponent_bound ? exponent_bound : value < -exponent_bound ? -exponent_bound : value;
}

// Reads until `count` bytes are buffered or the input ends; blocks only when
// fewer are there, so a complete line never waits for the next one.
bool fill(input_stream& input, std::size_t count)
{
    while (input.end - input.begin < count && !input.exhausted) {
        if (input.begin > 0) {
            std::memmove(input.bytes, input.bytes + input.begin, input.end - input.begin);
            input.end -= input.begin;
            input.begin = 0;
        }
        const std::size_t room = input.byte_at_a_time ? 1 : sizeof input.bytes - input.end;
        const long got = read_standard_input(input.fd, input.bytes + input.end, room);
        if (got > 0) {
            input.end += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // End of input stays the end, as a terminal's Ctrl+D does for stdio.
            input.exhausted = true;
        }
    }
    return input.end - input.begin >= count;
}

int peek(input_stream& input, std::size_t offset)
{
    if (!fill(input, offset + 1)) {
        return end_of_input;
    }
    return static_cast<unsigned char>(input.bytes[input.begin + offset]);
}

void consume(input_stream& input, std::size_t count)
{
    input.begin += count;
}

void add_digit(decimal_digits& digits, int c, bool after_point)
{
    if (digits.count == 0 && c == '0') {
        // A leading zero carries no significance, only a place.
        digits.exponent -= after_point ? 1 : 0;
    } else if (digits.count < max_kept_digits) {
        digits.kept[digits.count++] = static_cast<char>(c);
        digits.exponent -= after_point ? 1 : 0;
    } else {
        digits.dropped_non_zero = digits.dropped_non_zero || c != '0';
        digits.exponent += after_point ? 0 : 1;
    }
    digits.exponent = bounded(digits.exponent);
}

void skip_white_space(input_stream& input)
{
    while (is_space(peek(input, 0))) {
        consume(input, 1);
    }
}

// Decided before anything is consumed, so that text which is no number stays
// unread for whatever reads next.
bool number_starts_here(input_stream& input)
{
    const std::size_t sign_length = is_sign(peek(input, 0)) ? 1 : 0;
    const int first = peek(input, sign_length);
    return is_digit(first) || (first == '.' && is_digit(peek(input, sign_length + 1)));
}

void read_digit_run(input_stream& input, decimal_digits& digits, bool after_point)
{
    for (int c = peek(input, 0); is_digit(c); c = peek(input, 0)) {
        add_digit(digits, c, after_point);
        consume(input, 1);
    }
}

void read_mantissa(input_stream& input, decimal_digits& digits)
{
    read_digit_run(input, digits, false);
    if (peek(input, 0) == '.') {
        consume(input, 1);
        read_digit_run(input, digits, true);
    }
}

// An 'e' counts only with digits after it; otherwise it is left unread.
void read_exponent(input_stream& input, decimal_digits& digits)
{
    const int e = peek(input, 0);
    if (e != 'e' && e != 'E') {
        return;
    }
    const int sign = peek(input, 1);
    const std::size_t sign_length = is_sign(sign) ? 1 : 0;
    if (!is_digit(peek(input, 1 + sign_length))) {
        return;
    }
    consume(input, 1 + sign_length);
    std::int64_t exponent = 0;
    for (int c = peek(input, 0); is_digit(c); c = peek(input, 0)) {
        exponent = bounded(exponent * 10 + (c - '0'));
        consume(input, 1);
    }
    digits.exponent = bounded(digits.exponent + (sign == '-' ? -exponent : exponent));
}

double magnitude_of(decimal_digits& digits)
{
    if (digits.count == 0) {
        return 0.0;
    }
    if (digits.dropped_non_zero) {
        // One non-zero digit stands for all dropped ones: the value then lies
        // strictly between its neighbours, which is all rounding needs.
        digits.kept[digits.count++] = '1';
        digits.exponent -= 1;
    }
    const std::int64_t leading_exponent = digits.exponent + static_cast<std::int64_t>(digits.count);
    if (leading_exponent > 310) {
        return std::numeric_limits<double>::infinity();
    }
    if (leading_exponent < -330) {
        return 0.0;
    }
    char text[max_kept_digits + 1 + 16];
    std::memcpy(text, digits.kept, digits.count);
    char* end = text + digits.count;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, digits.exponent).ptr;
    *end = '\0';
#ifdef _WIN32
    // MinGW's strtod rounds some ties between subnormals wrongly: it reads
    // 3 * 2^-1075, written out in full, as the smallest normal double.
    // libstdc++'s own conversion rounds every one correctly; it leaves the
    // value alone when the result is a zero or an infinity.
    double value = 0.0;
    if (std::from_chars(text, end, value).ec == std::errc::result_out_of_range) {
        return leading_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
#else
    // glibc's conversion rounds correctly and, unlike from_chars, brings no
    // exception or allocator machinery into the program's start.  The text
    // has no decimal point, so no locale can change its meaning.
    return std::strtod(text, nullptr);
#endif
}

} // namespace

input_stream make_input_stream(int fd)
{
    prepare_standard_input(fd);
    // The bytes need no clearing: only those between begin and end are read.
    input_stream input;
    input.fd = fd;
    input.byte_at_a_time = hands_over_keys_typed_ahead(fd);
    input.begin = 0;
    input.end = 0;
    input.exhausted = false;
    return input;
}

std::optional<double> read_number(input_stream& input)
{
    skip_white_space(input);
    if (!number_starts_here(input)) {
        return std::nullopt;
    }
    const int sign = peek(input, 0);
    if (is_sign(sign)) {
        consume(input, 1);
    }
    // Only the first `count` digits are ever read, so they need no clearing.
    decimal_digits digits;
    digits.count = 0;
    digits.dropped_non_zero = false;
    digits.exponent = 0;
    read_mantissa(input, digits);
    read_exponent(input, digits);
    const double magnitude = magnitude_of(digits);
    return sign == '-' ? -magnitude : magnitude;
}

void skip_rest_of_arrived_line(input_stream& input)
{
    for (;;) {
        const bool buffered = input.begin < input.end;
        if (!buffered && (input.exhausted || !input.byte_at_a_time || !byte_arrived(input.fd))) {
            return;
        }
        const int c = peek(input, 0);
        if (c == end_of_input) {
            return;
        }
        consume(input, 1);
        if (c == '\r' || c == '\n') {
            return;
        }
    }
}
