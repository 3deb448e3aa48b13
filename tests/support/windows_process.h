#pragma once

// Starting the Windows program under test with standard handles of the
// test's choosing; shared by the run without a console and by the test that
// gives it the console.

#include <windows.h>

struct pipe_ends {
    HANDLE ours = nullptr;
    HANDLE child = nullptr;
};

// The console's input, as a program reads it for keys; INVALID_HANDLE_VALUE
// without a console.
HANDLE open_console_input();

// A pipe whose child end is inherited and whose own end is not.
bool make_pipe(pipe_ends& ends, bool child_reads);

// Starts the program with these standard handles, which it inherits;
// `creation_flags` as CreateProcess takes them (DETACHED_PROCESS: no console).
bool start_program(HANDLE input, HANDLE output, HANDLE errors, DWORD creation_flags, PROCESS_INFORMATION& process);
