#pragma once

#include <cstddef>
#include <optional>

// Standard input as the dialogue reads it: whatever one read leaves unread
// stays here and is met by the next read.
struct input_stream {
    int fd;
    std::size_t begin;
    std::size_t end;
    bool exhausted;
    char bytes[4096];
};

input_stream make_input_stream(int fd);

// Skips white space, then reads the longest prefix that is a decimal number:
// an optional sign, digits with an optional '.' (at least one digit), then an
// optional exponent.  The value is the correctly rounded double.  When no
// number starts there, only the white space is consumed and nothing is
// returned.
std::optional<double> read_number(input_stream& input);

// Whether what is left unread runs on past the end of the current line (a CR
// or LF): from a terminal, keys typed ahead after the Enter of the last
// answer.
bool holds_keys_past_the_line_end(const input_stream& input);
