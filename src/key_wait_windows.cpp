#include "key_wait.h"

#include <windows.h>

#include <atomic>

namespace {

// What the console control handler needs to give the console its mode back;
// set only while the mode is switched.  Windows runs the handler on a thread
// of its own, hence atomics: the mode is stored before the handle that
// publishes it.
struct switched_console {
    std::atomic<HANDLE> input;
    std::atomic<DWORD> saved_mode;
};
switched_console console_for_handler{INVALID_HANDLE_VALUE, 0};

// Ctrl+Break, closing the window or logging off still end the process;
// the console gets its mode back first.
BOOL WINAPI restore_on_end(DWORD)
{
    const HANDLE input = console_for_handler.input.load();
    if (input != INVALID_HANDLE_VALUE) {
        SetConsoleMode(input, console_for_handler.saved_mode.load());
    }
    return FALSE;
}

// Modifier and lock keys on their own do not count as a key press.
bool is_modifier_or_lock(WORD virtual_key)
{
    switch (virtual_key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// One input record is one whole key, so reading it leaves nothing of the key
// behind; key releases, mouse and window events are passed over.
void read_key_press(HANDLE input)
{
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputW(input, &record, 1, &count) == FALSE || count == 0) {
            return;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE &&
            !is_modifier_or_lock(record.Event.KeyEvent.wVirtualKeyCode)) {
            return;
        }
    }
}

} // namespace

void wait_for_key()
{
    // The console itself, not standard input, so the wait also holds when
    // standard input is redirected.
    const HANDLE input = CreateFileW(L"CONIN$",
                                     GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr,
                                     OPEN_EXISTING,
                                     0,
                                     nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD saved_mode = 0;
    if (GetConsoleMode(input, &saved_mode) != FALSE) {
        console_for_handler.saved_mode.store(saved_mode);
        console_for_handler.input.store(input);
        SetConsoleCtrlHandler(restore_on_end, TRUE);
        // Without line input, echo and processed input, Ctrl+C is a key.
        const DWORD key_mode =
            saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
        if (SetConsoleMode(input, key_mode) != FALSE) {
            read_key_press(input);
            SetConsoleMode(input, saved_mode);
        }
        SetConsoleCtrlHandler(restore_on_end, FALSE);
        console_for_handler.input.store(INVALID_HANDLE_VALUE);
    }
    CloseHandle(input);
}
