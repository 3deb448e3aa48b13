#pragma once

#include <cstddef>
#include <optional>

// Standard input as the dialogue reads it: whatever one read leaves unread
// stays here and is met by the next read.
struct input_stream {
    int fd;
    // From a terminal, one byte per read, so that nothing typed after the
    // answers is taken from it; from a file or a pipe, in blocks.
    bool byte_at_a_time;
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

// Consumes the rest of the current line, its end (a CR or an LF) included,
// but only as far as it has arrived: it never waits for more.  After the
// last answer, the rest of its line (" Grad") is part of the answer, and a
// key typed after the line's end stays for the key wait.
void skip_rest_of_arrived_line(input_stream& input);
