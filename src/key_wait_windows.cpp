#include "key_wait_windows.h"
#include "key_wait.h"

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

// The keys that count without producing a character.  Esc produces one on
// Windows, but not every console reports it (wine's does not).  VK_CLEAR is
// the keypad's 5 with Num Lock off, a key like its neighbours.
bool is_function_cursor_or_editing_key(WORD virtual_key)
{
    return (virtual_key >= VK_F1 && virtual_key <= VK_F24) || (virtual_key >= VK_PRIOR && virtual_key <= VK_DOWN) ||
        virtual_key == VK_INSERT || virtual_key == VK_DELETE || virtual_key == VK_ESCAPE || virtual_key == VK_CLEAR;
}

// A digit of Alt+numpad entry (Alt+0228 for ä), also with Num Lock off,
// when the keypad's digits arrive as its cursor keys (without ENHANCED_KEY,
// which only the separate cursor block has).
bool is_alt_numpad_digit(const KEY_EVENT_RECORD& key)
{
    if ((key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) == 0) {
        return false;
    }
    const WORD virtual_key = key.wVirtualKeyCode;
    if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9) {
        return true;
    }
    const bool keypad_cursor_key =
        (virtual_key >= VK_PRIOR && virtual_key <= VK_DOWN) || virtual_key == VK_INSERT || virtual_key == VK_CLEAR;
    return keypad_cursor_key && (key.dwControlKeyState & ENHANCED_KEY) == 0;
}

bool is_high_surrogate(WCHAR unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool is_low_surrogate_going_down(const INPUT_RECORD& record)
{
    const WCHAR unit = record.Event.KeyEvent.uChar.UnicodeChar;
    return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE && unit >= 0xdc00 && unit <= 0xdfff;
}

} // namespace

// A key counts when it goes down and produces a character, or is a
// function, cursor or editing key.  Passed over: modifiers and lock keys,
// the Windows and Apps keys, media and browser keys, a dead key (whose
// character comes with the next key) and the digits of Alt+numpad entry,
// whose character comes with Alt's release.
bool counts_as_key(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT) {
        return false;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (key.bKeyDown == FALSE) {
        return key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar != 0;
    }
    if (is_alt_numpad_digit(key)) {
        return false;
    }
    return key.uChar.UnicodeChar != 0 || is_function_cursor_or_editing_key(key.wVirtualKeyCode);
}

awaiting_low_half on_record_after_the_high_half(const INPUT_RECORD& next)
{
    if (is_low_surrogate_going_down(next)) {
        return awaiting_low_half::takes_it;
    }
    if (next.EventType != KEY_EVENT || next.Event.KeyEvent.bKeyDown == FALSE) {
        return awaiting_low_half::passes_over;
    }
    return awaiting_low_half::leaves_it;
}

namespace {

// The console writes a pair's records together; a little patience covers
// one that writes them one at a time.
constexpr DWORD pair_wait_ms = 50;
// Down and up of each half, with room for a stray record between them.
constexpr int most_records_of_a_pair = 8;

// A character beyond the Basic Multilingual Plane comes as a UTF-16
// surrogate pair: the high half going down and up, then the low half going
// down and up.  Reads on to the low half's key-down, passing over releases
// and records that are no keys; a key going down that is not the low half
// is another key and stays.  The low half's release stays too, as every
// key's release does.
void consume_low_surrogate(HANDLE input)
{
    for (int i = 0; i < most_records_of_a_pair; ++i) {
        INPUT_RECORD next{};
        DWORD count = 0;
        if (WaitForSingleObject(input, pair_wait_ms) != WAIT_OBJECT_0 ||
            PeekConsoleInputW(input, &next, 1, &count) == FALSE || count == 0) {
            return;
        }
        const awaiting_low_half step = on_record_after_the_high_half(next);
        if (step == awaiting_low_half::leaves_it) {
            return;
        }
        ReadConsoleInputW(input, &next, 1, &count);
        if (step == awaiting_low_half::takes_it) {
            return;
        }
    }
}

// One input record is one whole key, so reading it leaves nothing of the key
// behind; whatever does not count is read and passed over.
void read_key_press(HANDLE input)
{
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputW(input, &record, 1, &count) == FALSE || count == 0) {
            return;
        }
        if (counts_as_key(record)) {
            if (is_high_surrogate(record.Event.KeyEvent.uChar.UnicodeChar)) {
                consume_low_surrogate(input);
            }
            return;
        }
    }
}

} // namespace

// Ctrl+Break, closing the window or logging off still end the process;
// the console gets its mode back first.
BOOL WINAPI restore_on_end(DWORD /*event*/)
{
    const HANDLE input = console_for_handler.input.load();
    if (input != INVALID_HANDLE_VALUE) {
        SetConsoleMode(input, console_for_handler.saved_mode.load());
    }
    return FALSE;
}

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
        // Without virtual-terminal input, an arrow is one record, not the
        // records of ESC [ A, whose tail would be left for the next program.
        const DWORD key_mode = saved_mode &
            ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                ENABLE_VIRTUAL_TERMINAL_INPUT);
        if (SetConsoleMode(input, key_mode) != FALSE) {
            read_key_press(input);
            SetConsoleMode(input, saved_mode);
        }
        SetConsoleCtrlHandler(restore_on_end, FALSE);
        console_for_handler.input.store(INVALID_HANDLE_VALUE);
    }
    CloseHandle(input);
}
