#pragma once

// Starts the built program the way a script would, but never on the
// terminal of whoever runs the tests: with pipes for standard input and
// output and no terminal or console at all.  Every wait has a deadline, so a
// broken build fails instead of hanging.

#include "program_command.h"

#include <chrono>
#include <string>
#include <string_view>

using std::chrono::milliseconds;

// An emulator (qemu-user, wine) takes its time to start, so its runs get more.
inline constexpr milliseconds patience{patience_ms};

struct process_end {
    bool finished;
    bool exited;
    int exit_status;
    int signal;
};

struct run_without_terminal_result {
    std::string output;
    std::string errors;
    process_end end;
};

enum class input_end { closed, left_open };

// Standard input and output are pipes; the program has no controlling
// terminal, or on Windows no console.
run_without_terminal_result run_without_terminal(std::string_view input, input_end after_input);
