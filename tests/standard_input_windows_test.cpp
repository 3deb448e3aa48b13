// Ctrl+C and Ctrl+Break at a prompt, below the console event that wine
// cannot send: the handler is called as Windows calls it, and the reader is
// given a read that returns nothing, as one that a break cancels does.  A
// noted break stays noted, so each suite runs in a process of its own, in a
// terminal that gives it a console.  The reader's pauses, while it waits for
// a note, go through the test: wine's console calls alone take a varying
// tenth of a second here, so a note that comes late in that wait is timed
// by the pauses the reader asks for, not by the clock.

#include "program_runs.h"
#include "standard_input.h"
#include "standard_input_windows.h"
#include "windows_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <io.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

// What makes the test program the child that reads nothing, with Ctrl+C or
// Ctrl+Break noted before the read, or Ctrl+C late in the reader's wait.
constexpr std::string_view ctrl_c_before_the_read = "--read-nothing-after-ctrl-c";
constexpr std::string_view ctrl_break_before_the_read = "--read-nothing-after-ctrl-break";
constexpr std::string_view ctrl_c_late_in_the_wait = "--read-nothing-with-a-late-ctrl-c";

// Windows runs the handler on a thread of its own, a moment after the
// cancelled read has returned: this late in the reader's tenth of a second
// of waiting, its note must still be taken.
constexpr DWORD late_note_ms = 95;
std::atomic<DWORD> note_after_paused_ms{INFINITE};
std::atomic<DWORD> paused_ms{0};

// Well past the reader's wait for a note, and whatever wine's console calls
// take on top.
constexpr milliseconds well_past_the_break_wait{1000};

// Reads nothing, as a read cancelled by a break or ended by Ctrl+Z does, on
// a thread of its own.  A read that never returns is left asleep there, and
// ends with the test program.
class empty_read {
public:
    explicit empty_read(int fd)
    {
        const auto returned = std::make_shared<std::promise<void>>();
        done_ = returned->get_future();
        std::thread([returned, fd] {
            char nothing = 0;
            (void)read_standard_input(fd, &nothing, 0);
            returned->set_value();
        }).detach();
    }

    bool returns_within(milliseconds period) { return done_.wait_for(period) == std::future_status::ready; }

private:
    std::future<void> done_;
};

int console_descriptor()
{
    const HANDLE console = open_console_input();
    return console == INVALID_HANDLE_VALUE ? -1 : _open_osfhandle(reinterpret_cast<std::intptr_t>(console), _O_RDONLY);
}

// A pipe whose writer has closed it: its reader is at the end of the input.
int ended_pipe_descriptor()
{
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (CreatePipe(&reader, &writer, nullptr, 0) == FALSE) {
        return -1;
    }
    CloseHandle(writer);
    return _open_osfhandle(reinterpret_cast<std::intptr_t>(reader), _O_RDONLY);
}

// Without the handler in place, Windows' default action would end the
// program at once, before the reader could keep the next prompt back.
// Taking a handler out succeeds only where it was put in.
TEST(no_break, standard_input_takes_note_of_a_break)
{
    const int pipe = ended_pipe_descriptor();
    ASSERT_GE(pipe, 0);
    prepare_standard_input(pipe);
    EXPECT_NE(SetConsoleCtrlHandler(note_console_break, FALSE), FALSE) << "the handler was never put in";
}

// Ctrl+Z then Enter at a prompt: the end of the input, without a break.
TEST(no_break, empty_console_read_is_the_end_of_the_input)
{
    const int console = console_descriptor();
    ASSERT_GE(console, 0) << "the test needs a console";
    EXPECT_TRUE(empty_read(console).returns_within(patience));
}

class break_noted : public testing::Test {
protected:
    static void SetUpTestSuite() { (void)note_console_break(CTRL_C_EVENT); }
};

TEST_F(break_noted, leaves_the_process_to_windows_default_action)
{
    for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT}}) {
        EXPECT_EQ(note_console_break(event), FALSE) << "event " << event;
    }
}

// A reader that never returns is left to a child process, which the test
// ends: a thread asleep at the test program's end may get it killed.
void expect_child_reading_nothing_goes_on(std::string_view child_mode)
{
    wchar_t own_path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, own_path, MAX_PATH), 0U);
    // The modes are ASCII, so each character widens as it is.
    std::wstring command_line =
        std::wstring(L"\"") + own_path + L"\" " + std::wstring(child_mode.begin(), child_mode.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_NE(
        CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child),
        FALSE);
    const bool ended =
        WaitForSingleObject(child.hProcess, static_cast<DWORD>(well_past_the_break_wait.count())) == WAIT_OBJECT_0;
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    EXPECT_FALSE(ended) << "the next prompt would be written (exit status " << status << ")";
    TerminateProcess(child.hProcess, 0);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
}

TEST_F(break_noted, empty_console_read_waits_for_the_end)
{
    struct row {
        const char* note;
        std::string_view child;
    };
    for (const row& row : {row{"Ctrl+C before the read", ctrl_c_before_the_read},
                           row{"Ctrl+Break before the read", ctrl_break_before_the_read},
                           row{"Ctrl+C late in the reader's wait", ctrl_c_late_in_the_wait}}) {
        SCOPED_TRACE(std::string(row.note) + " noted");
        expect_child_reading_nothing_goes_on(row.child);
    }
}

// Only a console read is cancelled by a break: piped input at its end is
// just the end.
TEST_F(break_noted, piped_input_at_its_end_still_ends)
{
    const int pipe = ended_pipe_descriptor();
    ASSERT_GE(pipe, 0);
    EXPECT_TRUE(empty_read(pipe).returns_within(patience));
}

} // namespace

// The reader's pauses, by the name it calls them under in this test.
extern "C" void WINAPI sleep_seen_by_test(DWORD ms)
{
    if (ms != INFINITE && (paused_ms += ms) >= note_after_paused_ms) {
        (void)note_console_break(CTRL_C_EVENT);
    }
    Sleep(ms);
}

// windows.h declares the renamed Sleep as a DLL's, so the reader calls it
// through the pointer that an import table would hold, under the name that
// the compiler gives such a pointer: on 32-bit x86 with the leading
// underscore and the argument bytes of a stdcall function.
#ifdef _WIN64
#define SLEEP_IMPORT_NAME "__imp_sleep_seen_by_test"
#else
#define SLEEP_IMPORT_NAME "__imp__sleep_seen_by_test@4"
#endif
extern "C" {
extern void(WINAPI* const imported_sleep_seen_by_test)(DWORD) __asm__(SLEEP_IMPORT_NAME);
void(WINAPI* const imported_sleep_seen_by_test)(DWORD) = sleep_seen_by_test;
}

int main(int argc, char** argv)
{
    // The children of empty_console_read_waits_for_the_end.
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == ctrl_c_before_the_read || mode == ctrl_break_before_the_read || mode == ctrl_c_late_in_the_wait) {
        if (mode == ctrl_c_late_in_the_wait) {
            note_after_paused_ms = late_note_ms;
        } else {
            (void)note_console_break(mode == ctrl_c_before_the_read ? CTRL_C_EVENT : CTRL_BREAK_EVENT);
        }
        char nothing = 0;
        (void)read_standard_input(console_descriptor(), &nothing, 0);
        return 3;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
