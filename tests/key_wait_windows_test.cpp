// The Windows key wait, driven through the console's input buffer: the test
// writes the records that a keyboard would make, starts the program on the
// same console and looks at what it leaves behind.  It needs a console of
// its own, so it runs in a terminal (wine makes the terminal the console).

#include "key_wait.h"
#include "key_wait_windows.h"
#include "program_runs.h"
#include "windows_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

INPUT_RECORD key(bool down, WORD virtual_key, WCHAR character, DWORD state = 0)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

INPUT_RECORD down(WORD virtual_key, WCHAR character = 0, DWORD state = 0)
{
    return key(true, virtual_key, character, state);
}

INPUT_RECORD up(WORD virtual_key, WCHAR character = 0, DWORD state = 0)
{
    return key(false, virtual_key, character, state);
}

// The console window gaining or losing the focus, a record that is no key.
INPUT_RECORD focus(bool gained)
{
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = gained ? TRUE : FALSE;
    return record;
}

// The mouse at column 10, row 5 of the console, with its buttons and what
// it did.
INPUT_RECORD mouse(DWORD buttons, DWORD flags)
{
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwMousePosition = {10, 5};
    record.Event.MouseEvent.dwButtonState = buttons;
    record.Event.MouseEvent.dwEventFlags = flags;
    return record;
}

// One notch of the wheel away from the user: WHEEL_DELTA in the high word,
// which read as a key's record would be F9 going down.
INPUT_RECORD wheel_notch()
{
    return mouse(static_cast<DWORD>(WHEEL_DELTA) << 16, MOUSE_WHEELED);
}

INPUT_RECORD menu(UINT command)
{
    INPUT_RECORD record{};
    record.EventType = MENU_EVENT;
    record.Event.MenuEvent.dwCommandId = command;
    return record;
}

// The console's buffer resized to 120 columns and 40 rows.
INPUT_RECORD buffer_resized()
{
    INPUT_RECORD record{};
    record.EventType = WINDOW_BUFFER_SIZE_EVENT;
    record.Event.WindowBufferSizeEvent.dwSize = {120, 40};
    return record;
}

// A record of another type whose bytes, read as a key's record, are `key`:
// the console writes records of other types only with their own fields, but
// the type alone must tell.
INPUT_RECORD reading_as(WORD event_type, const INPUT_RECORD& key)
{
    INPUT_RECORD record = key;
    record.EventType = event_type;
    return record;
}

// Key records as text, so that a failure shows them.
std::string describe(const INPUT_RECORD& record)
{
    const KEY_EVENT_RECORD& key_event = record.Event.KeyEvent;
    return std::string(key_event.bKeyDown != FALSE ? "down " : "up ") + std::to_string(key_event.wVirtualKeyCode) +
        " char " + std::to_string(key_event.uChar.UnicodeChar);
}

std::vector<std::string> describe(const std::vector<INPUT_RECORD>& records)
{
    std::vector<std::string> texts;
    texts.reserve(records.size());
    for (const INPUT_RECORD& record : records) {
        texts.push_back(describe(record));
    }
    return texts;
}

constexpr DWORD left_alt = LEFT_ALT_PRESSED;
constexpr WORD letter_a = 'A';
constexpr WORD letter_x = 'X';
// The key left of Backspace on a German keyboard: ´ and ` as dead keys.
constexpr WORD german_accent_key = VK_OEM_6;

// Alt held down while the digits are typed on the keypad, and the
// character they make coming with Alt's release.
std::vector<INPUT_RECORD> alt_numpad(const std::vector<WORD>& digit_keys, WCHAR character, DWORD alt = left_alt)
{
    std::vector<INPUT_RECORD> records{down(VK_MENU, 0, alt)};
    for (const WORD digit_key : digit_keys) {
        records.push_back(down(digit_key, 0, alt));
        records.push_back(up(digit_key, 0, alt));
    }
    records.push_back(up(VK_MENU, character));
    return records;
}

// A character beyond the Basic Multilingual Plane as the console delivers
// it: each half of its surrogate pair going down and up, in that order.
std::vector<INPUT_RECORD> surrogate_pair(WCHAR high, WCHAR low)
{
    return {down(VK_PACKET, high), up(VK_PACKET, high), down(VK_PACKET, low), up(VK_PACKET, low)};
}

struct records_case {
    const char* name;
    std::vector<INPUT_RECORD> records;
    // Whether these records alone end the wait.
    bool end_the_wait;
    std::vector<INPUT_RECORD> left_behind;
    // Written one record at a time, with a pause between them.
    bool one_at_a_time = false;
};

void PrintTo(const records_case& c, std::ostream* out)
{
    *out << c.name;
}

class console_keys : public testing::TestWithParam<records_case> {
protected:
    void SetUp() override
    {
        input_ = open_console_input();
        ASSERT_NE(input_, INVALID_HANDLE_VALUE) << "the test needs a console";
        take_the_reads_of_ended_programs();
        FlushConsoleInputBuffer(input_);
        // A shell's mode, with virtual-terminal input on as Windows 10 has it.
        shell_mode_ = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
        SetConsoleMode(input_, shell_mode_);
        GetConsoleMode(input_, &shell_mode_);
    }

    void TearDown() override
    {
        if (program_.hProcess != nullptr) {
            TerminateProcess(program_.hProcess, 1);
            WaitForSingleObject(program_.hProcess, static_cast<DWORD>(patience.count()));
            CloseHandle(program_.hProcess);
            CloseHandle(program_.hThread);
        }
        CloseHandle(input_);
    }

    // A program that a case before had to end may leave its read of the
    // console behind under wine, and that read would take the first record
    // written in this case.  Records that are no keys are written until one
    // stays, so the case starts on a console that nobody else reads.
    void take_the_reads_of_ended_programs()
    {
        constexpr int most_left_behind = 16;
        for (int i = 0; i < most_left_behind; ++i) {
            write_records({focus(true)});
            DWORD pending = 0;
            if (GetNumberOfConsoleInputEvents(input_, &pending) != FALSE && pending > 0) {
                return;
            }
        }
    }

    // Standard input answers both prompts; the program has the console.
    bool start_program_on_the_console(DWORD creation_flags = 0)
    {
        pipe_ends answers;
        if (!make_pipe(answers, true)) {
            return false;
        }
        DWORD written = 0;
        WriteFile(answers.ours, "2\n90\n", 5, &written, nullptr);
        CloseHandle(answers.ours);
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
        const bool started = start_program(answers.child, nowhere, nowhere, creation_flags, program_);
        CloseHandle(answers.child);
        CloseHandle(nowhere);
        return started;
    }

    // The program has switched the console for the key wait.
    bool wait_for_key_mode()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            DWORD mode = 0;
            GetConsoleMode(input_, &mode);
            if ((mode & ENABLE_LINE_INPUT) == 0) {
                key_mode_ = mode;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    void write_records(const std::vector<INPUT_RECORD>& records)
    {
        DWORD written = 0;
        ASSERT_NE(WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written), FALSE);
        ASSERT_EQ(written, records.size());
    }

    void write_records_one_at_a_time(const std::vector<INPUT_RECORD>& records)
    {
        for (const INPUT_RECORD& record : records) {
            write_records({record});
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    bool program_ends_within(milliseconds period)
    {
        return WaitForSingleObject(program_.hProcess, static_cast<DWORD>(period.count())) == WAIT_OBJECT_0;
    }

    std::vector<INPUT_RECORD> key_records_left()
    {
        std::vector<INPUT_RECORD> left;
        DWORD pending = 0;
        while (GetNumberOfConsoleInputEvents(input_, &pending) != FALSE && pending > 0) {
            INPUT_RECORD record{};
            DWORD got = 0;
            ReadConsoleInputW(input_, &record, 1, &got);
            if (got == 1 && record.EventType == KEY_EVENT) {
                left.push_back(record);
            }
        }
        return left;
    }

    HANDLE input_ = INVALID_HANDLE_VALUE;
    DWORD shell_mode_ = 0;
    DWORD key_mode_ = 0;
    PROCESS_INFORMATION program_{};
};

TEST_P(console_keys, end_the_wait_or_are_passed_over_and_leave_nothing_of_the_key)
{
    const records_case& c = GetParam();
    ASSERT_TRUE(start_program_on_the_console());
    ASSERT_TRUE(wait_for_key_mode()) << "the program never switched the console";
    EXPECT_EQ(key_mode_ & ENABLE_VIRTUAL_TERMINAL_INPUT, 0U) << "an arrow would come as ESC [ A";
    EXPECT_EQ(key_mode_ & ENABLE_PROCESSED_INPUT, 0U) << "Ctrl+C would end the program";
    if (c.one_at_a_time) {
        write_records_one_at_a_time(c.records);
    } else {
        write_records(c.records);
    }
    if (c.end_the_wait) {
        ASSERT_TRUE(program_ends_within(patience)) << "the key did not end the wait";
    } else {
        ASSERT_FALSE(program_ends_within(milliseconds(300))) << "a key that does not count ended the wait";
        write_records({down(letter_x, L'x')});
        ASSERT_TRUE(program_ends_within(patience));
    }
    DWORD status = 1;
    GetExitCodeProcess(program_.hProcess, &status);
    EXPECT_EQ(status, 0U);
    EXPECT_EQ(describe(key_records_left()), describe(c.left_behind));
    DWORD mode_after = 0;
    GetConsoleMode(input_, &mode_after);
    EXPECT_EQ(mode_after, shell_mode_) << "the console was left switched";
}

using console_break = console_keys;

// Ctrl+Break still ends the program during the wait, as Windows' default
// action does, and the console gets its mode back first.  The program runs
// in a process group of its own, so that the break reaches it alone.
TEST_F(console_break, during_the_wait_restores_the_console_and_ends_the_program)
{
    ASSERT_TRUE(start_program_on_the_console(CREATE_NEW_PROCESS_GROUP));
    ASSERT_TRUE(wait_for_key_mode()) << "the program never switched the console";
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, program_.dwProcessId) == FALSE) {
        // Wine refuses to send console control events; a key ends the
        // program, so that the next test finds the console free.
        write_records({down(letter_x, L'x')});
        ASSERT_TRUE(program_ends_within(patience));
        GTEST_SKIP() << "this console cannot send Ctrl+Break to a process group";
    }
    ASSERT_TRUE(program_ends_within(patience)) << "Ctrl+Break did not end the program";
    DWORD status = 0;
    GetExitCodeProcess(program_.hProcess, &status);
    EXPECT_NE(status, 0U) << "ended as if by a key";
    DWORD mode_after = 0;
    GetConsoleMode(input_, &mode_after);
    EXPECT_EQ(mode_after, shell_mode_) << "the console was left switched";
}

using console_handler = console_keys;

// What Windows calls on Ctrl+Break or a closed window during the wait, called
// as Windows would, since wine sends no such event: the console gets its
// mode back, and Windows' default action is left to end the process.
TEST_F(console_handler, during_the_wait_gives_the_console_its_mode_back)
{
    std::thread waiting(wait_for_key);
    ASSERT_TRUE(wait_for_key_mode()) << "the wait never switched the console";
    EXPECT_EQ(restore_on_end(CTRL_CLOSE_EVENT), FALSE);
    DWORD mode_after = 0;
    GetConsoleMode(input_, &mode_after);
    EXPECT_EQ(mode_after, shell_mode_) << "the console was left switched";
    write_records({down(letter_x, L'x')});
    waiting.join();
}

// Windows calls the handler only while it is in place, which is for the
// time of the wait: taking a handler out succeeds only where it was put in.
TEST_F(console_handler, is_in_place_for_the_time_of_the_wait_only)
{
    std::thread waiting(wait_for_key);
    ASSERT_TRUE(wait_for_key_mode()) << "the wait never switched the console";
    const bool in_place = SetConsoleCtrlHandler(restore_on_end, FALSE) != FALSE;
    if (in_place) {
        SetConsoleCtrlHandler(restore_on_end, TRUE);
    }
    write_records({down(letter_x, L'x')});
    waiting.join();
    EXPECT_TRUE(in_place) << "the handler was not in place during the wait";
    EXPECT_EQ(SetConsoleCtrlHandler(restore_on_end, FALSE), FALSE) << "the handler stayed after the wait";
}

INSTANTIATE_TEST_SUITE_P(
    key_wait, console_keys,
    testing::Values(
        // A key's release stays, as Windows programs pass over releases.
        records_case{"letter", {down(letter_x, L'x'), up(letter_x, L'x')}, true, {up(letter_x, L'x')}},
        records_case{"escape", {down(VK_ESCAPE, 0x1b)}, true, {}},
        records_case{"escape_without_its_character", {down(VK_ESCAPE)}, true, {}},
        records_case{"ctrl_c", {down(VK_CONTROL, 0, LEFT_CTRL_PRESSED), down('C', 0x03, LEFT_CTRL_PRESSED)}, true, {}},
        records_case{"arrow", {down(VK_UP, 0, ENHANCED_KEY)}, true, {}},
        records_case{"arrow_left", {down(VK_LEFT, 0, ENHANCED_KEY)}, true, {}},
        records_case{"arrow_right", {down(VK_RIGHT, 0, ENHANCED_KEY)}, true, {}},
        records_case{"arrow_down", {down(VK_DOWN, 0, ENHANCED_KEY)}, true, {}},
        records_case{"f1", {down(VK_F1)}, true, {}}, records_case{"f24", {down(VK_F24)}, true, {}},
        records_case{"delete", {down(VK_DELETE, 0, ENHANCED_KEY)}, true, {}},
        records_case{"alt_arrow", {down(VK_MENU, 0, left_alt), down(VK_UP, 0, left_alt | ENHANCED_KEY)}, true, {}},
        records_case{
            "shift_then_letter", {down(VK_SHIFT, 0, SHIFT_PRESSED), down(letter_a, L'A', SHIFT_PRESSED)}, true, {}},
        records_case{"character_beyond_the_basic_plane", {down(0, 0xd83d), down(0, 0xde00)}, true, {}},
        // The low half's release stays, as every key's release does.
        records_case{"emoji_as_the_console_delivers_it", surrogate_pair(0xd83d, 0xde00), true, {up(VK_PACKET, 0xde00)}},
        records_case{
            "emoji_written_one_record_at_a_time", surrogate_pair(0xd83d, 0xde00), true, {up(VK_PACKET, 0xde00)}, true},
        records_case{"lowest_surrogate_pair", surrogate_pair(0xd800, 0xdc00), true, {up(VK_PACKET, 0xdc00)}},
        records_case{"highest_surrogate_pair", surrogate_pair(0xdbff, 0xdfff), true, {up(VK_PACKET, 0xdfff)}},
        records_case{"focus_record_between_the_halves_of_a_pair",
                     {down(VK_PACKET, 0xd83d),
                      up(VK_PACKET, 0xd83d),
                      focus(true),
                      down(VK_PACKET, 0xde00),
                      up(VK_PACKET, 0xde00)},
                     true,
                     {up(VK_PACKET, 0xde00)}},
        records_case{"focus_record_reading_as_the_low_half_between_the_halves_of_a_pair",
                     {down(VK_PACKET, 0xd83d),
                      up(VK_PACKET, 0xd83d),
                      reading_as(FOCUS_EVENT, down(VK_PACKET, 0xde00)),
                      down(VK_PACKET, 0xde00),
                      up(VK_PACKET, 0xde00)},
                     true,
                     {up(VK_PACKET, 0xde00)}},
        records_case{"menu_record_reading_as_a_letter_between_the_halves_of_a_pair",
                     {down(VK_PACKET, 0xd83d),
                      up(VK_PACKET, 0xd83d),
                      reading_as(MENU_EVENT, down(letter_x, L'x')),
                      down(VK_PACKET, 0xde00),
                      up(VK_PACKET, 0xde00)},
                     true,
                     {up(VK_PACKET, 0xde00)}},
        records_case{"key_after_a_lone_high_half_stays",
                     {down(VK_PACKET, 0xd83d), down(letter_x, L'x')},
                     true,
                     {down(letter_x, L'x')}},
        records_case{"keypad_5_with_num_lock_off", {down(VK_CLEAR)}, true, {}},
        records_case{"home", {down(VK_HOME, 0, ENHANCED_KEY)}, true, {}},
        records_case{"end", {down(VK_END, 0, ENHANCED_KEY)}, true, {}},
        records_case{"page_up", {down(VK_PRIOR, 0, ENHANCED_KEY)}, true, {}},
        records_case{"page_down", {down(VK_NEXT, 0, ENHANCED_KEY)}, true, {}},
        records_case{"pause_break", {down(VK_PAUSE), up(VK_PAUSE)}, false, {}},
        // Records that are no keys, whatever their fields would mean in a
        // key's record.
        records_case{"mouse_wheel_notch", {wheel_notch()}, false, {}},
        records_case{"mouse_move", {mouse(0, MOUSE_MOVED)}, false, {}},
        records_case{"mouse_click", {mouse(FROM_LEFT_1ST_BUTTON_PRESSED, 0), mouse(0, 0)}, false, {}},
        records_case{"mouse_double_click", {mouse(RIGHTMOST_BUTTON_PRESSED, DOUBLE_CLICK)}, false, {}},
        records_case{
            "focus_menu_and_buffer_size", {focus(false), focus(true), menu(0x1f), buffer_resized()}, false, {}},
        records_case{"focus_record_reading_as_a_letter", {reading_as(FOCUS_EVENT, down(letter_x, L'x'))}, false, {}},
        records_case{"menu_record_reading_as_f1", {reading_as(MENU_EVENT, down(VK_F1))}, false, {}},
        records_case{"buffer_size_record_reading_as_an_arrow",
                     {reading_as(WINDOW_BUFFER_SIZE_EVENT, down(VK_UP, 0, ENHANCED_KEY))},
                     false,
                     {}},
        records_case{"modifiers_and_locks",
                     {down(VK_SHIFT),
                      up(VK_SHIFT),
                      down(VK_CONTROL),
                      down(VK_MENU),
                      down(VK_CAPITAL),
                      down(VK_NUMLOCK),
                      down(VK_SCROLL)},
                     false,
                     {}},
        records_case{"windows_and_apps_keys", {down(VK_LWIN), down(VK_RWIN), down(VK_APPS)}, false, {}},
        records_case{"windows_shift_s_for_a_screenshot",
                     {down(VK_LWIN), down(VK_SHIFT, 0, SHIFT_PRESSED), up(VK_SHIFT), up(VK_LWIN)},
                     false,
                     {}},
        records_case{"media_and_browser_keys",
                     {down(VK_VOLUME_UP), down(VK_MEDIA_PLAY_PAUSE), down(VK_BROWSER_BACK), down(VK_LAUNCH_MAIL)},
                     false,
                     {}},
        records_case{"dead_key_then_its_character",
                     {down(german_accent_key), up(german_accent_key), down(letter_a, 0xe1), up(letter_a, 0xe1)},
                     true,
                     {up(letter_a, 0xe1)}},
        records_case{"dead_key_alone", {down(german_accent_key), up(german_accent_key)}, false, {}},
        // Alt+0228: the digits, then ä with Alt's release; with Num Lock
        // off the keypad's digits come as its cursor keys.
        records_case{"alt_numpad_entry", alt_numpad({VK_NUMPAD0, VK_NUMPAD2, VK_NUMPAD2, VK_NUMPAD8}, 0xe4), true, {}},
        records_case{
            "alt_numpad_entry_with_num_lock_off", alt_numpad({VK_INSERT, VK_DOWN, VK_DOWN, VK_UP}, 0xe4), true, {}},
        // Alt+0252 (ü) with Num Lock off: the keypad's 5 comes as VK_CLEAR.
        records_case{"alt_numpad_entry_with_num_lock_off_and_a_5",
                     alt_numpad({VK_INSERT, VK_DOWN, VK_CLEAR, VK_DOWN}, 0xfc),
                     true,
                     {}},
        records_case{"alt_numpad_digits_without_a_character", alt_numpad({VK_NUMPAD0}, 0), false, {}},
        records_case{"right_alt_numpad_entry",
                     alt_numpad({VK_NUMPAD0, VK_NUMPAD2, VK_NUMPAD2, VK_NUMPAD8}, 0xe4, RIGHT_ALT_PRESSED),
                     true,
                     {}},
        records_case{"right_alt_numpad_entry_with_num_lock_off",
                     alt_numpad({VK_INSERT, VK_DOWN, VK_DOWN, VK_UP}, 0xe4, RIGHT_ALT_PRESSED),
                     true,
                     {}}),
    [](const testing::TestParamInfo<records_case>& row) { return std::string(row.param.name); });

// Below the console, which under wine keeps of a record that is no key
// only its own fields: every type of record that is no key, carrying the
// bytes of each kind of key's record, on its own and while the wait awaits
// the low half of a pair.  Each key's record itself counts, so that the
// rows carry bytes that a check of the fields alone would take for a key.
struct key_bytes {
    const char* name;
    INPUT_RECORD record;
    awaiting_low_half after_the_high_half;
};

struct no_key_type {
    const char* name;
    WORD event_type;
};

class record_of_another_type : public testing::TestWithParam<std::tuple<no_key_type, key_bytes>> {};

TEST_P(record_of_another_type, is_never_a_key_and_is_passed_over_between_the_halves_of_a_pair)
{
    const auto& [type, bytes] = GetParam();
    ASSERT_TRUE(counts_as_key(bytes.record)) << "the bytes themselves must read as a key";
    EXPECT_EQ(on_record_after_the_high_half(bytes.record), bytes.after_the_high_half);
    const INPUT_RECORD record = reading_as(type.event_type, bytes.record);
    EXPECT_FALSE(counts_as_key(record));
    EXPECT_EQ(on_record_after_the_high_half(record), awaiting_low_half::passes_over);
}

INSTANTIATE_TEST_SUITE_P(
    key_wait, record_of_another_type,
    testing::Combine(
        testing::Values(no_key_type{"focus", FOCUS_EVENT}, no_key_type{"menu", MENU_EVENT},
                        no_key_type{"buffer_size", WINDOW_BUFFER_SIZE_EVENT}, no_key_type{"mouse", MOUSE_EVENT}),
        testing::Values(key_bytes{"letter", down(letter_x, L'x'), awaiting_low_half::leaves_it},
                        key_bytes{"f1", down(VK_F1), awaiting_low_half::leaves_it},
                        key_bytes{"arrow", down(VK_UP, 0, ENHANCED_KEY), awaiting_low_half::leaves_it},
                        key_bytes{"low_half", down(VK_PACKET, 0xde00), awaiting_low_half::takes_it},
                        // The end of an Alt+numpad entry.
                        key_bytes{"alt_release_with_a_character", up(VK_MENU, 0xe4), awaiting_low_half::passes_over})),
    [](const testing::TestParamInfo<std::tuple<no_key_type, key_bytes>>& row) {
        return std::string(std::get<0>(row.param).name) + "_reading_as_" + std::get<1>(row.param).name;
    });

} // namespace
