#include "standard_input_windows.h"
#include "standard_input.h"

#include <atomic>
#include <fcntl.h>
#include <io.h>

namespace {

// Set by the console control handler, on a thread of Windows' own.
std::atomic<bool> console_break_noted{false};

bool is_console(int fd)
{
    DWORD mode = 0;
    // The C runtime hands the descriptor's handle over as an integer.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
    return GetConsoleMode(handle, &mode) != FALSE;
}

// The handler runs a moment after the read has returned, if at all.
constexpr DWORD break_wait_ms = 100;

bool console_break_within_a_moment()
{
    for (DWORD waited_ms = 0; !console_break_noted.load(); waited_ms += 5) {
        if (waited_ms >= break_wait_ms) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

} // namespace

// Ctrl+C or Ctrl+Break at a prompt: noted, and then Windows' default action
// ends the process, with its usual exit status.
BOOL WINAPI note_console_break(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        console_break_noted.store(true);
    }
    return FALSE;
}

void prepare_standard_input(int fd)
{
    // In text mode, a read whose data ends in CR blocks for one more byte to
    // see whether LF follows, and a front end that sends "2\r" through a pipe
    // and waits for the next prompt would wait forever.  CR and LF are white
    // space to the reader either way.
    (void)_setmode(fd, _O_BINARY);
    SetConsoleCtrlHandler(note_console_break, TRUE);
}

// A console hands its input over one line at a time and keeps the keys
// typed after the line as records, where the key wait finds them.
bool hands_over_keys_typed_ahead(int /*fd*/)
{
    return false;
}

// Only a terminal that hands keys over is read past the buffer for the
// rest of a line.
bool byte_arrived(int /*fd*/)
{
    return false;
}

long read_standard_input(int fd, char* into, std::size_t capacity)
{
    const long got = _read(fd, into, static_cast<unsigned>(capacity));
    // A console read that Ctrl+C or Ctrl+Break cancels returns nothing, as
    // Ctrl+Z does at the end of the input.  After a break the process is
    // ending, and not a word more may appear: no next prompt, no result.
    if (got == 0 && is_console(fd) && console_break_within_a_moment()) {
        Sleep(INFINITE);
    }
    return got;
}
