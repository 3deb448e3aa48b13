#include "terminal_dialogue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string name_of(int signal_number)
{
#ifdef SIGRTMIN
    if (signal_number == SIGRTMIN) {
        return "RTMIN";
    }
    if (signal_number > SIGRTMIN) {
        return "RTMIN_" + std::to_string(signal_number - SIGRTMIN);
    }
#endif
    return sigabbrev_np(signal_number);
}

class ending_signal : public testing::TestWithParam<int> {};

// Every signal whose default action ends the process gives the terminal its
// mode back first, then ends the process by that same signal.  Of the
// real-time signals, the highest cannot be tested: qemu-user has no host
// signal left to carry them.
TEST_P(ending_signal, restores_the_terminal_and_ends_the_program_by_the_signal)
{
    const int signal_number = GetParam();
    terminal_session session;
    answer_both_prompts(session);
    session.send_signal(signal_number);
    const process_end end = session.wait_for_end();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.signal, signal_number) << "the program should end by the signal it got";
    EXPECT_TRUE(same_mode(session.mode(), session.mode_at_start()));
}

INSTANTIATE_TEST_SUITE_P(terminal_mode, ending_signal,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                         SIGPROF, SIGPIPE, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGILL, SIGTRAP, SIGABRT,
                                         SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGRTMIN, SIGRTMIN + 16),
                         [](const testing::TestParamInfo<int>& row) { return name_of(row.param); });

TEST(terminal_mode, signal_ignored_by_the_caller_stays_ignored)
{
    terminal_session session({.ignored_signal = SIGHUP});
    answer_both_prompts(session);
    session.send_signal(SIGHUP);
    EXPECT_TRUE(session.screen_stays_quiet(milliseconds(300)));
    session.type("x");
    expect_clean_end(session);
}

// A line editor's mode, as a shell sets it while it has the terminal.
termios line_editor_mode(termios mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    return mode;
}

class stopping_signal : public testing::TestWithParam<int> {};

// The test plays the shell: it takes the terminal while the program is
// stopped, sets a mode of its own, and brings the program back with `fg`.
TEST_P(stopping_signal, gives_the_shell_its_mode_for_the_stop_and_takes_the_terminal_again_after_it)
{
    const int signal_number = GetParam();
    terminal_session session({.starter = started_by::shell_in_foreground});
    answer_both_prompts(session);
    session.send_signal(signal_number);
    ASSERT_TRUE(session.wait_for_stop());
    if (signal_number != SIGSTOP) {
        // SIGSTOP cannot be caught; every other stop is seen before it happens.
        EXPECT_TRUE(same_mode(session.mode(), session.mode_at_start())) << "stopped with the terminal switched";
    }
    session.set_mode(line_editor_mode(session.mode_at_start()));
    session.continue_in_foreground();
    ASSERT_TRUE(session.wait_for_key_mode()) << "no key mode after the continue";
    EXPECT_TRUE(session.screen_stays_quiet(milliseconds(200))) << "the program went on without a key";
    session.type("x");
    expect_clean_end(session);
    EXPECT_TRUE(session.screen().ends_with(result_for_2_and_90)) << "the key was echoed";
    EXPECT_EQ(session.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(terminal_mode, stopping_signal, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP),
                         [](const testing::TestParamInfo<int>& row) { return name_of(row.param); });

// With no shell of its own in its session, nobody could continue the
// program, and the kernel does not stop it: the wait goes on as before.
TEST(terminal_mode, stop_in_an_orphaned_process_group_leaves_the_wait_as_it_was)
{
    terminal_session session;
    answer_both_prompts(session);
    session.send_signal(SIGTSTP);
    EXPECT_TRUE(session.screen_stays_quiet(milliseconds(200)));
    session.type("x");
    expect_clean_end(session);
    EXPECT_TRUE(session.screen().ends_with(result_for_2_and_90)) << "the key was echoed";
    EXPECT_EQ(session.unread_input(), "");
}

// `eintauchtiefe < answers &`: the result appears at once, and the key wait
// begins only once `fg` has brought the program to the foreground, so the
// mode it gives back at the end is the shell's own, not its line editor's.
TEST(terminal_mode, program_started_in_the_background_waits_for_the_foreground)
{
    const answers_file answers("2\n90\n");
    terminal_session session({.standard_input_file = answers.path(), .starter = started_by::shell_in_background});
    ASSERT_TRUE(session.wait_for_screen_ending("\r\n\r\nEintauchtiefe in 'mm' : 1.00")) << session.screen();
    ASSERT_TRUE(session.wait_for_stop()) << "a background job took the terminal";
    session.continue_in_foreground();
    ASSERT_TRUE(session.wait_for_key_mode());
    session.type("x");
    expect_clean_end(session);
    EXPECT_EQ(session.unread_input(), "");
}

} // namespace
