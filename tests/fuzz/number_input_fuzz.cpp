// Feeds arbitrary bytes to the number reader and checks it against a
// separate matcher for the accepted syntax and against std::from_chars.

#include "input_rest.h"
#include "number_input.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The furthest the reader may look beyond what it consumes: "e+" and a digit.
constexpr std::size_t lookahead = 3;

struct expected_reading {
    std::size_t consumed;
    std::optional<double> value;
};

bool digit_at(std::string_view text, std::size_t at)
{
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

std::size_t digits_from(std::string_view text, std::size_t at)
{
    while (digit_at(text, at)) {
        ++at;
    }
    return at;
}

// The accepted syntax, written out position by position.
expected_reading expected_for(std::string_view text)
{
    std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string_view::npos) {
        return {text.size(), std::nullopt};
    }
    const std::size_t white_space = at;
    if (text[at] == '+' || text[at] == '-') {
        ++at;
    }
    const std::size_t integer_end = digits_from(text, at);
    std::size_t end = integer_end;
    if (end < text.size() && text[end] == '.') {
        end = digits_from(text, end + 1);
    }
    const bool has_digit = integer_end > at || end > integer_end + 1;
    if (!has_digit) {
        return {white_space, std::nullopt};
    }
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        if (digit_at(text, exponent)) {
            end = digits_from(text, exponent);
        }
    }
    // from_chars takes no '+'.
    const std::size_t start = text[white_space] == '+' ? white_space + 1 : white_space;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
    if (ptr != text.data() + end) {
        std::abort();
    }
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; the C library gives the
        // infinity or the zero, with the number's sign.
        value = std::strtod(std::string(text.substr(start, end - start)).c_str(), nullptr);
    }
    return {end, value};
}

struct actual_reading {
    std::optional<double> value;
    std::string unread;
    bool wanted_more;
};

// The text comes through a pipe; with `more_may_follow` the pipe stays open
// and empty reads fail at once, which shows whether the reader asked for
// more than it was given.
actual_reading read_through_pipe(std::string_view text, bool more_may_follow)
{
    int ends[2];
    if (pipe(ends) != 0) {
        std::abort();
    }
    if (write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::abort();
    }
    if (more_may_follow) {
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
    } else {
        close(ends[1]);
    }
    input_stream input = make_input_stream(ends[0]);
    const std::optional<double> value = read_number(input);
    const bool wanted_more = input.exhausted;
    actual_reading reading{value, rest_of(input), wanted_more};
    close(ends[0]);
    if (more_may_follow) {
        close(ends[1]);
    }
    return reading;
}

bool same(std::optional<double> a, std::optional<double> b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Bit for bit, so that -0.0 and 0.0 differ.
    return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Stays well inside a pipe's buffer.
    if (size > 32768) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const expected_reading expected = expected_for(text);

    const actual_reading whole = read_through_pipe(text, false);
    if (!same(whole.value, expected.value) || whole.unread != text.substr(expected.consumed)) {
        std::abort();
    }
    // Given only the number and its lookahead, with more input possibly on
    // its way, the reader must neither wait for it nor read differently.
    if (expected.consumed + lookahead <= size) {
        const actual_reading bounded = read_through_pipe(text.substr(0, expected.consumed + lookahead), true);
        if (bounded.wanted_more || !same(bounded.value, expected.value)) {
            std::abort();
        }
    }
    return 0;
}
