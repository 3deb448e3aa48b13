/*
 * Runs the program as a child process with its three standard streams on pipes, and collects what
 * it prints and how it ends. Input goes in first, then output and errors are polled side by side
 * until both pipes break or the deadline passes, and what is left of that time goes to waiting for
 * the process. The parent has to drop its copies of the child's pipe ends straight after the
 * start, since the polling takes a broken pipe as the end of output.
 */
#include "program_runs.h"
#include "utf8_path.h"
#include "windows_process.h"

#include <windows.h>

#include <cstdio>
#include <string>

// CONIN$ names the console's input even when standard input is redirected. Failure gives
// INVALID_HANDLE_VALUE, not null.
HANDLE open_console_input()
{
    return CreateFileW(L"CONIN$",
                       GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr,
                       OPEN_EXISTING,
                       0,
                       nullptr);
}

bool make_pipe(pipe_ends& ends, bool child_reads)
{
    // Both ends are created inheritable, and ours is taken out of inheritance below. Otherwise the
    // child would hold a copy of the write end of its own input and never see that input end.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, &inherited, 0) == FALSE) {
        (void)std::fprintf(stderr, "CreatePipe failed: error %lu\n", GetLastError());
        return false;
    }
    ends.ours = child_reads ? write_end : read_end;
    ends.child = child_reads ? read_end : write_end;
    return SetHandleInformation(ends.ours, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// On success the caller owns both handles in `process`.
bool start_program(HANDLE input, HANDLE output, HANDLE errors, DWORD creation_flags, PROCESS_INFORMATION& process)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    // The path is UTF-8; the narrow call would read it in the ANSI code page.
    std::wstring command_line = L"\"" + path_from_utf8(program_command[0]).wstring() + L"\"";
    // Where the addresses of wine's processes cannot be fixed, about one
    // start in 5,000 ends before anything of the program runs, when the
    // heap covers the address of Windows' shared user data: it is tried
    // again, and each failure is said with its error.
    constexpr int tries = 3;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        // CreateProcessW may write into the command line, hence the mutable string. The quotes
        // keep a path with spaces in one piece, and TRUE lets the child inherit the pipe ends.
        if (CreateProcessW(nullptr,
                           command_line.data(),
                           nullptr,
                           nullptr,
                           TRUE,
                           creation_flags,
                           nullptr,
                           nullptr,
                           &startup,
                           &process) != FALSE) {
            return true;
        }
        (void)std::fprintf(
            stderr, "starting the program failed (try %d of %d): error %lu\n", attempt, tries, GetLastError());
        Sleep(100);
    }
    return false;
}

namespace {

using clock_type = std::chrono::steady_clock;

// Nulling the handle makes a second call harmless, which the closing at the end of
// run_without_terminal relies on.
void close_handle(HANDLE& handle)
{
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

void write_all(HANDLE pipe, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == FALSE ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

// Appends what is there now; false once the writer has closed its end.
bool drain(HANDLE pipe, std::string& into)
{
    DWORD available = 0;
    // Peeking returns at once, where ReadFile on an empty pipe would block. With 10000 bytes
    // available, the loop reads at most 4096, 4096 and 1808.
    if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == FALSE) {
        return false;
    }
    while (available > 0) {
        char chunk[4096];
        DWORD got = 0;
        const DWORD wanted = available < sizeof chunk ? available : static_cast<DWORD>(sizeof chunk);
        if (ReadFile(pipe, chunk, wanted, &got, nullptr) == FALSE || got == 0) {
            return false;
        }
        into.append(chunk, got);
        available -= got;
    }
    return true;
}

} // namespace

run_without_terminal_result run_without_terminal(std::string_view input, input_end after_input)
{
    run_without_terminal_result result{};
    // This stays the result when a pipe, the start or the wait fails.
    result.end = {false, false, -1, 0};
    pipe_ends to_program;
    pipe_ends from_program;
    pipe_ends errors_from_program;
    if (!make_pipe(to_program, true) || !make_pipe(from_program, false) || !make_pipe(errors_from_program, false)) {
        return result;
    }
    PROCESS_INFORMATION process{};
    // Detached: the program has no console at all, so its key wait ends at once.
    const bool started =
        start_program(to_program.child, from_program.child, errors_from_program.child, DETACHED_PROCESS, process);
    close_handle(to_program.child);
    close_handle(from_program.child);
    close_handle(errors_from_program.child);
    if (started) {
        CloseHandle(process.hThread);
        write_all(to_program.ours, input);
        if (after_input == input_end::closed) {
            close_handle(to_program.ours);
        }
        const auto deadline = clock_type::now() + patience;
        bool output_open = true;
        bool errors_open = true;
        // A stream that has closed is not drained again, while the other goes on.
        while ((output_open || errors_open) && clock_type::now() < deadline) {
            output_open = output_open && drain(from_program.ours, result.output);
            errors_open = errors_open && drain(errors_from_program.ours, result.errors);
            Sleep(5);
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
        // A negative remainder cast to DWORD would become a huge wait: -3 would turn into
        // 4294967293 ms. Zero only checks whether the process has ended.
        if (WaitForSingleObject(process.hProcess, left > 0 ? static_cast<DWORD>(left) : 0) == WAIT_OBJECT_0) {
            DWORD status = 0;
            GetExitCodeProcess(process.hProcess, &status);
            result.end = {true, true, static_cast<int>(status), 0};
        } else {
            TerminateProcess(process.hProcess, 1);
        }
        CloseHandle(process.hProcess);
    }
    close_handle(to_program.ours);
    close_handle(from_program.ours);
    close_handle(errors_from_program.ours);
    return result;
}
