#include "case_names.h"
#include "terminal_dialogue.h"
#include "terminal_mode_posix.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The tests' own names for the signals, since sigabbrev_np is glibc's alone.
std::string name_of(int signal_number)
{
#ifdef SIGRTMIN
    if (signal_number == SIGRTMAX) {
        return "RTMAX";
    }
    if (signal_number == SIGRTMIN) {
        return "RTMIN";
    }
    if (signal_number > SIGRTMIN) {
        return "RTMIN_" + std::to_string(signal_number - SIGRTMIN);
    }
#endif
    struct signal_name {
        int number;
        const char* name;
    };
    static const signal_name names[] = {
        {SIGHUP, "HUP"},       {SIGINT, "INT"},     {SIGQUIT, "QUIT"},     {SIGTERM, "TERM"}, {SIGUSR1, "USR1"},
        {SIGUSR2, "USR2"},     {SIGALRM, "ALRM"},   {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGPIPE, "PIPE"},
        {SIGXCPU, "XCPU"},     {SIGXFSZ, "XFSZ"},   {SIGILL, "ILL"},       {SIGTRAP, "TRAP"}, {SIGABRT, "ABRT"},
        {SIGBUS, "BUS"},       {SIGFPE, "FPE"},     {SIGSEGV, "SEGV"},     {SIGSYS, "SYS"},   {SIGIO, "IO"},
        {SIGTSTP, "TSTP"},     {SIGTTIN, "TTIN"},   {SIGTTOU, "TTOU"},     {SIGSTOP, "STOP"}, {SIGCONT, "CONT"},
        {SIGWINCH, "WINCH"},   {SIGCHLD, "CHLD"},   {SIGURG, "URG"},
#ifdef SIGPWR
        {SIGPWR, "PWR"},
#endif
#ifdef SIGSTKFLT
        {SIGSTKFLT, "STKFLT"},
#endif
#ifdef SIGEMT
        {SIGEMT, "EMT"},
#endif
#ifdef SIGINFO
        {SIGINFO, "INFO"},
#endif
#ifdef __FreeBSD__
        {SIGTHR, "THR"},       {SIGLIBRT, "LIBRT"},
#endif
    };
    for (const signal_name& known : names) {
        if (known.number == signal_number) {
            return known.name;
        }
    }
    return std::to_string(signal_number);
}

std::string signal_row_name(const testing::TestParamInfo<int>& row)
{
    return name_of(row.param);
}

// The signals whose default action ends a process on this system.
std::vector<int> signals_that_end_a_process()
{
    std::vector<int> signals = {SIGHUP,
                                SIGINT,
                                SIGQUIT,
                                SIGTERM,
                                SIGUSR1,
                                SIGUSR2,
                                SIGALRM,
                                SIGVTALRM,
                                SIGPROF,
                                SIGPIPE,
                                SIGXCPU,
                                SIGXFSZ,
                                SIGILL,
                                SIGTRAP,
                                SIGABRT,
                                SIGBUS,
                                SIGFPE,
                                SIGSEGV,
                                SIGSYS};
#ifdef __linux__
    signals.insert(signals.end(), {SIGIO, SIGPWR});
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGEMT
    signals.push_back(SIGEMT);
#endif
#ifdef __FreeBSD__
    signals.insert(signals.end(), {SIGTHR, SIGLIBRT});
#endif
#ifdef SIGRTMIN
    signals.insert(signals.end(), {SIGRTMIN, SIGRTMIN + 16, SIGRTMAX});
#endif
    return signals;
}

// Signals that a process ignores by default on this system.
std::vector<int> signals_that_pass_by()
{
    std::vector<int> signals = {SIGWINCH, SIGCHLD, SIGURG};
#ifndef __linux__
    signals.push_back(SIGIO);
#endif
#ifdef SIGINFO
    signals.push_back(SIGINFO);
#endif
    return signals;
}

class ending_signal : public testing::TestWithParam<int> {};

// Every signal whose default action ends the process gives the terminal its
// mode back first, then ends the process by that same signal.
TEST_P(ending_signal, restores_the_terminal_and_ends_the_program_by_the_signal)
{
    const int signal_number = GetParam();
#ifdef SIGRTMAX
    if (under_emulator && signal_number == SIGRTMAX) {
        GTEST_SKIP() << "qemu-user has no host signal left to carry the highest real-time signals";
    }
#endif
    terminal_session session;
    answer_both_prompts(session);
    session.send_signal(signal_number);
    const process_end end = session.wait_for_end();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.signal, signal_number) << "the program should end by the signal it got";
    EXPECT_TRUE(same_mode(session.mode(), session.mode_at_start()));
}

INSTANTIATE_TEST_SUITE_P(terminal_mode, ending_signal, testing::ValuesIn(signals_that_end_a_process()),
                         signal_row_name);

class passing_signal : public testing::TestWithParam<int> {};

TEST_P(passing_signal, leaves_the_wait_as_it_was)
{
    terminal_session session;
    answer_both_prompts(session);
    session.send_signal(GetParam());
    EXPECT_TRUE(session.screen_stays_quiet(milliseconds(200)));
    session.type("x");
    expect_clean_end(session);
    EXPECT_TRUE(session.screen().ends_with(result_for_2_and_90)) << "the key was echoed";
}

INSTANTIATE_TEST_SUITE_P(terminal_mode, passing_signal, testing::ValuesIn(signals_that_pass_by()), signal_row_name);

TEST(terminal_mode, signal_ignored_by_the_caller_stays_ignored)
{
    terminal_session session({.ignored_signals = {SIGHUP}});
    answer_both_prompts(session);
    session.send_signal(SIGHUP);
    EXPECT_TRUE(session.screen_stays_quiet(milliseconds(300)));
    session.type("x");
    expect_clean_end(session);
}

// On the BSDs and macOS, IEXTEN makes Ctrl+V and Ctrl+O special even
// without line input, and IXON holds Ctrl+S and Ctrl+Q everywhere.
TEST(terminal_mode, no_control_key_is_processed_during_the_wait)
{
    terminal_session session;
    answer_both_prompts(session);
    const termios mode = session.mode();
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(mode.c_iflag & IXON, 0U);
    EXPECT_EQ(mode.c_cc[VMIN], 1);
    EXPECT_EQ(mode.c_cc[VTIME], 0);
    session.type("x");
    expect_clean_end(session);
}

// A line editor's mode, as a shell sets it while it has the terminal.
termios line_editor_mode(termios mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    return mode;
}

// Stops the program in its key wait, checks that the shell stand-in got its
// terminal mode back, sets a line editor's mode and brings the program back
// with `fg`.
void stop_and_bring_back(terminal_session& session, int signal_number)
{
    session.send_signal(signal_number);
    ASSERT_TRUE(session.wait_for_stop());
    if (signal_number != SIGSTOP) {
        // SIGSTOP cannot be caught; every other stop is seen before it happens.
        EXPECT_TRUE(same_mode(session.mode(), session.mode_at_start())) << "stopped with the terminal switched";
    }
    session.set_mode(line_editor_mode(session.mode_at_start()));
    session.continue_in_foreground();
    ASSERT_TRUE(session.wait_for_key_mode()) << "no key mode after the continue";
}

class stopping_signal : public testing::TestWithParam<int> {};

// The test plays the shell: it takes the terminal while the program is
// stopped, sets a mode of its own, and brings the program back with `fg`;
// the second stop must go as the first.
TEST_P(stopping_signal, gives_the_shell_its_mode_for_each_stop_and_takes_the_terminal_again_after_it)
{
    const int signal_number = GetParam();
    terminal_session session({.starter = started_by::shell_in_foreground});
    answer_both_prompts(session);
    for (const char* stop : {"first", "second"}) {
        SCOPED_TRACE(std::string(stop) + " stop");
        stop_and_bring_back(session, signal_number);
    }
    EXPECT_TRUE(session.screen_stays_quiet(milliseconds(200))) << "the program went on without a key";
    session.type("x");
    expect_clean_end(session);
    EXPECT_TRUE(session.screen().ends_with(result_for_2_and_90)) << "the key was echoed";
    EXPECT_EQ(session.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(terminal_mode, stopping_signal, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP),
                         signal_row_name);

// A continue reaches the process even when SIGCONT is ignored, and whoever
// had the terminal meanwhile may have changed its mode.
TEST(terminal_mode, continue_takes_the_terminal_again_even_when_the_caller_ignores_sigcont)
{
    terminal_session session({.ignored_signals = {SIGCONT}, .starter = started_by::shell_in_foreground});
    answer_both_prompts(session);
    stop_and_bring_back(session, SIGSTOP);
    session.type("x");
    expect_clean_end(session);
    EXPECT_EQ(session.unread_input(), "");
}

// `bg` continues the program without the terminal, and reading the
// terminal from the background then stops it again.  It gives the terminal
// its mode back only while the terminal is still in its key mode: a mode
// that the shell set meanwhile (its line editor's, at its prompt) is the
// shell's, however little it differs.
struct mode_set_meanwhile_case {
    const char* name;
    // From the key mode, or from the mode the program found at its start.
    void (*change)(termios& key_mode, const termios& at_start);
    bool still_ours;
};

void PrintTo(const mode_set_meanwhile_case& c, std::ostream* out)
{
    *out << c.name;
}

class mode_set_meanwhile : public testing::TestWithParam<mode_set_meanwhile_case> {};

TEST_P(mode_set_meanwhile, is_given_back_from_the_background_only_where_it_is_still_the_key_mode)
{
    const mode_set_meanwhile_case& c = GetParam();
    terminal_session session({.starter = started_by::shell_in_foreground});
    answer_both_prompts(session);
    termios set_meanwhile = session.mode();
    c.change(set_meanwhile, session.mode_at_start());
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_for_stop());
    session.set_mode(set_meanwhile);
    session.continue_in_background();
    ASSERT_TRUE(session.wait_for_stop()) << "the program read the terminal from the background";
    EXPECT_TRUE(same_mode(session.mode(), c.still_ours ? session.mode_at_start() : set_meanwhile))
        << "the program changed the mode from the background";
    session.continue_in_foreground();
    ASSERT_TRUE(session.wait_for_key_mode());
    session.type("x");
    expect_clean_end(session);
    EXPECT_EQ(session.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(
    terminal_mode, mode_set_meanwhile,
    testing::Values(
        mode_set_meanwhile_case{
            "a_line_editors_mode", [](termios& m, const termios& start) { m = line_editor_mode(start); }, false},
        mode_set_meanwhile_case{"the_key_mode_itself", [](termios&, const termios&) {}, true},
        mode_set_meanwhile_case{"another_input_flag", [](termios& m, const termios&) { m.c_iflag ^= IUTF8; }, false},
        mode_set_meanwhile_case{"another_output_flag", [](termios& m, const termios&) { m.c_oflag ^= ONLCR; }, false},
        mode_set_meanwhile_case{"another_local_flag", [](termios& m, const termios&) { m.c_lflag ^= ECHOK; }, false},
        mode_set_meanwhile_case{
            "another_interrupt_character", [](termios& m, const termios&) { m.c_cc[VINTR] = 7; }, false},
        mode_set_meanwhile_case{"another_vmin", [](termios& m, const termios&) { m.c_cc[VMIN] = 2; }, false}),
    by_case_name());

// The key mode hands over every byte as it comes, whatever VMIN and VTIME
// the caller's mode held.
TEST(terminal_mode, key_mode_takes_one_byte_at_a_time_whatever_the_callers_vmin_and_vtime)
{
    terminal_session session;
    ASSERT_TRUE(session.wait_for_screen_ending(title_and_width_prompt)) << session.screen();
    termios callers = session.mode();
    callers.c_cc[VMIN] = 0;
    callers.c_cc[VTIME] = 10;
    session.set_mode(callers);
    session.type("2\r");
    ASSERT_TRUE(session.wait_for_screen_ending(angle_prompt)) << session.screen();
    session.type("90\r");
    ASSERT_TRUE(session.wait_for_screen_ending(result_for_2_and_90)) << session.screen();
    ASSERT_TRUE(session.wait_for_key_mode());
    EXPECT_EQ(session.mode().c_cc[VMIN], 1);
    EXPECT_EQ(session.mode().c_cc[VTIME], 0);
    session.type("x");
    const process_end end = session.wait_for_end();
    ASSERT_TRUE(end.finished) << "the program is still waiting";
    EXPECT_TRUE(same_mode(session.mode(), callers)) << "the caller's mode did not come back";
}

// With standard input closed the terminal opens as descriptor 0, which a stop
// and `fg` must take again as any other.
TEST(terminal_mode, terminal_as_descriptor_0_is_taken_again_after_a_stop)
{
    terminal_session session({.standard_input_closed = true, .starter = started_by::shell_in_foreground});
    ASSERT_TRUE(session.wait_for_screen_ending(result_for_2_and_90.substr(0, result_for_2_and_90.size() - 4) + "nan"))
        << session.screen();
    ASSERT_TRUE(session.wait_for_key_mode());
    stop_and_bring_back(session, SIGTSTP);
    session.type("x");
    expect_clean_end(session);
}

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

// With SIGTTOU ignored nothing would stop the program until it had the
// terminal, and switching the terminal from the background would change it
// under the shell's line editor: it ends without a wait, as it does without
// a terminal.
TEST(terminal_mode, program_started_in_the_background_with_sigttou_ignored_leaves_the_terminal_alone)
{
    const answers_file answers("2\n90\n");
    terminal_session session({.standard_input_file = answers.path(),
                              .ignored_signals = {SIGTTOU},
                              .starter = started_by::shell_in_background});
    const termios shell_mode = line_editor_mode(session.mode_at_start());
    const process_end end = session.wait_for_end();
    ASSERT_TRUE(end.finished) << "the program waits in the background" << session.screen();
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_TRUE(session.screen().ends_with("\r\n\r\nEintauchtiefe in 'mm' : 1.00")) << session.screen();
    EXPECT_TRUE(same_mode(session.mode(), shell_mode)) << "the program changed the shell's mode";
}

struct ignored_at_start_case {
    const char* name;
    std::vector<int> ignored_signals;
    bool answers_from_a_file;
    bool waits_for_a_key;
};

void PrintTo(const ignored_at_start_case& c, std::ostream* out)
{
    *out << c.name;
}

class ignored_at_start : public testing::TestWithParam<ignored_at_start_case> {};

// SIGINT and SIGQUIT ignored with the answers away from the terminal is how
// a shell without job control starts `eintauchtiefe < answers &`: the
// program shows its result and ends without touching the terminal.  Typed
// answers, or either signal alone, still get the key wait.
TEST_P(ignored_at_start, decide_whether_the_program_waits_for_a_key)
{
    const ignored_at_start_case& c = GetParam();
    const answers_file answers("2\n90\n");
    terminal_session session({.standard_input_file = c.answers_from_a_file ? answers.path() : nullptr,
                              .ignored_signals = c.ignored_signals});
    if (!c.answers_from_a_file) {
        answer_both_prompts(session);
    }
    ASSERT_TRUE(session.wait_for_screen_ending(result_for_2_and_90)) << session.screen();
    if (c.waits_for_a_key) {
        ASSERT_TRUE(session.wait_for_key_mode());
        EXPECT_TRUE(session.screen_stays_quiet(milliseconds(200)));
        session.type("x");
        expect_clean_end(session);
        EXPECT_EQ(session.unread_input(), "");
        return;
    }
    expect_clean_end(session);
    EXPECT_TRUE(session.screen().ends_with(result_for_2_and_90)) << session.screen();
}

INSTANTIATE_TEST_SUITE_P(
    terminal_mode, ignored_at_start,
    testing::Values(
        ignored_at_start_case{"sigint_and_sigquit_with_answers_from_a_file", {SIGINT, SIGQUIT}, true, false},
        ignored_at_start_case{"sigint_and_sigquit_with_typed_answers", {SIGINT, SIGQUIT}, false, true},
        ignored_at_start_case{"sigint_alone_with_answers_from_a_file", {SIGINT}, true, true},
        ignored_at_start_case{"sigquit_alone_with_answers_from_a_file", {SIGQUIT}, true, true},
        ignored_at_start_case{"none_with_answers_from_a_file", {}, true, true}),
    by_case_name());

class started_by_a_script : public testing::TestWithParam<script_case> {};

// What a script leaves to the shell that ran it: the terminal in the mode
// from before, the next line whole, and no program still running.
TEST_P(started_by_a_script, leaves_the_shell_its_mode_and_its_next_line)
{
    const script_case& c = GetParam();
    const script_run run = run_from_a_script(c, "echo hello\r");
    EXPECT_TRUE(run.program_ended) << "the program went on waiting";
    EXPECT_EQ(run.line_read_by_the_shell, "echo hello\n") << "the program took what was typed for the shell";
    EXPECT_TRUE(run.mode_as_before) << "the shell got the terminal switched";
    // A script's background job must leave the mode alone even for a moment,
    // in which its shell may take the terminal back.
    EXPECT_EQ(run.mode_ever_switched, c.start == script_starts_the_program::as_foreground_command)
        << "the mode was switched, or the switch went unseen";
}

constexpr auto async = script_starts_the_program::as_asynchronous_list;
constexpr auto foreground = script_starts_the_program::as_foreground_command;
constexpr auto keeping = shell_takes_the_terminal_back::keeping_the_mode_it_finds;
constexpr auto leaving = shell_takes_the_terminal_back::leaving_the_mode_alone;

INSTANTIATE_TEST_SUITE_P(
    terminal_mode, started_by_a_script,
    testing::Values(
        // `sh -c 'eintauchtiefe < answers & sleep 2'` from bash, zsh, mksh,
        // fish or busybox sh, which read the terminal's mode the instant they
        // take it back, and from dash or ksh93, which do not.
        script_case{"asynchronous_list_to_a_shell_that_keeps_the_mode", async, then_the_script::ends, keeping, ""},
        script_case{"asynchronous_list_to_a_shell_that_leaves_the_mode", async, then_the_script::ends, leaving, ""},
        // A line typed while that script still sleeps.
        script_case{"asynchronous_list_with_a_line_typed_ahead",
                    async,
                    then_the_script::goes_on_while_typed_at,
                    keeping,
                    "echo hello\r"},
        // The program in its key wait as the script's foreground command, and
        // the script killed by SIGKILL: the shell, dash say, gets the
        // terminal back without a stop and leaves its mode alone.
        script_case{"foreground_command_of_a_killed_script", foreground, then_the_script::is_killed, leaving, ""}),
    by_case_name());

// A script's foreground command waits for its key like any other.
TEST(terminal_mode, foreground_command_of_a_script_waits_for_the_key)
{
    const script_run run = run_from_a_script(
        {"foreground_command", foreground, then_the_script::goes_on_while_typed_at, keeping, "x"}, "echo hello\r");
    EXPECT_TRUE(run.key_mode_seen) << "the program did not wait for its key";
    EXPECT_TRUE(run.program_ended) << "the key did not end the wait";
    EXPECT_EQ(run.line_read_by_the_shell, "echo hello\n");
    EXPECT_TRUE(run.mode_as_before) << "the terminal was left switched";
}

// Ctrl+C while the script runs interrupts the script: the program started
// in its background must not have turned Ctrl+C into a key.
TEST(terminal_mode, ctrl_c_interrupts_a_script_that_started_the_program_in_its_background)
{
    const script_run run =
        run_from_a_script({"ctrl_c", async, then_the_script::goes_on_while_typed_at, keeping, "\x03"}, "echo hello\r");
    EXPECT_TRUE(run.script_interrupted) << "Ctrl+C did not reach the script";
    EXPECT_FALSE(run.mode_ever_switched) << "the terminal was switched for a moment";
    EXPECT_TRUE(run.program_ended);
    EXPECT_TRUE(run.mode_as_before) << "the terminal was left switched";
}

// As the first process of a PID namespace (`docker run -it`, `unshare --pid
// --fork`), the kernel ignores a signal whose action is the default, so the
// signal raised again after giving the terminal back cannot end the program.
TEST(terminal_mode, first_process_of_a_pid_namespace_ends_by_sigterm_as_a_shell_reports_it)
{
    if (under_emulator) {
        GTEST_SKIP() << "qemu-user as the first process of a PID namespace waits for a signal it never gets";
    }
    if (!can_make_a_pid_namespace()) {
        GTEST_SKIP() << "cannot make a PID namespace here (it needs root and unshare)";
    }
    terminal_session session({.first_process_of_a_pid_namespace = true});
    answer_both_prompts(session);
    session.send_signal(SIGTERM);
    const process_end end = session.wait_for_end();
    ASSERT_TRUE(end.finished) << "the program went on waiting";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.exit_status, 128 + SIGTERM);
    EXPECT_TRUE(same_mode(session.mode(), session.mode_at_start())) << "the terminal was left switched";
}

// Below the whole program: the handlers themselves.

// What the test does right after the terminal code has given the terminal
// its line mode back, and right after it has set the key mode; each once.
void (*after_the_terminal_is_given_back)() = nullptr;
void (*after_the_key_mode_is_set)() = nullptr;
// The key mode fails to be set, as on a terminal hung up in between.
bool key_mode_refused = false;

} // namespace

// The terminal code under test calls this instead of tcsetattr.
extern "C" int tcsetattr_seen_by_test(int fd, int when, const termios* mode)
{
    if (key_mode_refused && (mode->c_lflag & ICANON) == 0) {
        errno = EIO;
        return -1;
    }
    const int result = tcsetattr(fd, when, mode);
    void (*&next)() = (mode->c_lflag & ICANON) != 0 ? after_the_terminal_is_given_back : after_the_key_mode_is_set;
    if (next != nullptr) {
        void (*const act)() = next;
        next = nullptr;
        act();
    }
    return result;
}

namespace {

struct late_signal_case {
    const char* name;
    void (*arrives)();
    as_job job;
    // The signal that is to end the process once the terminal is back, or 0.
    int ends_by = 0;
    // The signal whose handler gives the terminal back, or 0 where the wait
    // ends and leaves the key mode.
    int being_handled = 0;
};

void PrintTo(const late_signal_case& c, std::ostream* out)
{
    *out << c.name;
}

class late_signal : public testing::TestWithParam<late_signal_case> {};

// A continue (`kill -CONT`, a shell's `bg`) or a stop and `fg` that arrives
// while the wait gives the terminal back and puts the dispositions back, or
// while a signal's handler gives it back before the signal ends the
// process, must not switch the terminal again: the program would end and
// leave the shell without echo.  A signal that ends the process still ends
// it, once the terminal is back.
TEST_P(late_signal, while_the_key_mode_is_left_does_not_switch_the_terminal_again)
{
    const late_signal_case& c = GetParam();
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [&c](int terminal) {
            const key_mode_state mode = enter_key_mode(terminal);
            if (!mode.entered) {
                return 1;
            }
            after_the_terminal_is_given_back = c.arrives;
            if (c.being_handled != 0) {
                (void)raise(c.being_handled);
                return 3;
            }
            leave_key_mode(mode);
            return after_the_terminal_is_given_back == nullptr ? 0 : 2;
        },
        c.job);
    ASSERT_TRUE(run.end.finished);
    EXPECT_EQ(run.end.signal, c.ends_by) << "exit status " << run.end.exit_status;
    if (c.ends_by == 0) {
        EXPECT_EQ(run.end.exit_status, 0) << "2: the terminal was never given back";
    }
    EXPECT_TRUE(run.mode_as_before) << "the terminal was left switched";
}

INSTANTIATE_TEST_SUITE_P(
    terminal_mode_handlers, late_signal,
    testing::Values(late_signal_case{"continue", [] { (void)raise(SIGCONT); }, as_job::in_an_orphaned_group},
                    late_signal_case{
                        "stop_and_fg", [] { (void)raise(SIGTSTP); }, as_job::continued_at_once_after_each_stop},
                    late_signal_case{"terminate", [] { (void)raise(SIGTERM); }, as_job::in_an_orphaned_group, SIGTERM},
                    late_signal_case{"continue_while_sigterm_ends_it",
                                     [] { (void)raise(SIGCONT); },
                                     as_job::in_an_orphaned_group,
                                     SIGTERM,
                                     SIGTERM},
                    late_signal_case{"stop_and_fg_while_sigterm_ends_it",
                                     [] { (void)raise(SIGTSTP); },
                                     as_job::continued_at_once_after_each_stop,
                                     SIGTERM,
                                     SIGTERM}),
    by_case_name());

// A handler may run between a call that failed and the look at its errno
// (the key reader's wait goes on after EINTR), so it leaves errno as it
// found it, even when a terminal call of its own has failed.
struct errno_case {
    const char* name;
    int signal_number;
    // Where the handler's terminal call fails.
    void (**failing_call)();
    as_job job;
};

void PrintTo(const errno_case& c, std::ostream* out)
{
    *out << c.name;
}

class handler_errno : public testing::TestWithParam<errno_case> {};

TEST_P(handler_errno, is_left_as_the_handler_found_it)
{
    const errno_case& c = GetParam();
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [&c](int terminal) {
            const key_mode_state mode = enter_key_mode(terminal);
            if (!mode.entered) {
                return 1;
            }
            // As a call fails on a terminal that has been hung up.
            *c.failing_call = [] { errno = EIO; };
            errno = EINTR;
            (void)raise(c.signal_number);
            const int after = errno;
            const bool call_failed = *c.failing_call == nullptr;
            leave_key_mode(mode);
            if (!call_failed) {
                return 2;
            }
            return after == EINTR ? 0 : 3;
        },
        c.job);
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, 0) << "1: no key mode; 2: the handler made no terminal call; 3: errno changed";
    EXPECT_TRUE(run.mode_as_before) << "the terminal was left switched";
}

INSTANTIATE_TEST_SUITE_P(
    terminal_mode_handlers, handler_errno,
    testing::Values(errno_case{"stop_and_fg",
                               SIGTSTP,
                               &after_the_terminal_is_given_back,
                               as_job::continued_at_once_after_each_stop},
                    errno_case{"continue", SIGCONT, &after_the_key_mode_is_set, as_job::in_an_orphaned_group}),
    by_case_name());

// The signals that the caller held back before the wait are the ones held
// back after it, no more and no fewer.
TEST(terminal_mode_handlers, leave_the_callers_signal_mask_as_it_was)
{
    const own_terminal_end run = run_on_a_terminal_of_its_own([](int terminal) {
        sigset_t callers_mask{};
        sigemptyset(&callers_mask);
        sigaddset(&callers_mask, SIGUSR2);
        sigaddset(&callers_mask, SIGWINCH);
        sigprocmask(SIG_SETMASK, &callers_mask, nullptr);
        const key_mode_state mode = enter_key_mode(terminal);
        if (!mode.entered) {
            return 1;
        }
        leave_key_mode(mode);
        sigset_t after{};
        sigprocmask(SIG_SETMASK, nullptr, &after);
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            if (sigismember(&after, signal_number) != sigismember(&callers_mask, signal_number)) {
                (void)std::fprintf(stderr, "signal %d is held back differently after the wait\n", signal_number);
                return 2;
            }
        }
        return 0;
    });
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, 0) << "1: no key mode; 2: the mask differs";
}

void callers_own_handler(int /*signal_number*/) {}

int highest_signal_number()
{
#ifdef SIGRTMAX
    return SIGRTMAX;
#else
    // Without real-time signals, NSIG counts every signal there is.
    return NSIG - 1;
#endif
}

// The flags a caller sets; the C library may add flags of its own when a
// disposition is set (glibc's SA_RESTORER).
bool same_disposition(const struct sigaction& a, const struct sigaction& b)
{
    constexpr auto callers_flags = static_cast<int>(SA_RESTART | SA_NODEFER | SA_RESETHAND | SA_SIGINFO | SA_ONSTACK);
    return a.sa_handler == b.sa_handler && (a.sa_flags & callers_flags) == (b.sa_flags & callers_flags);
}

// The caller's dispositions, real-time signals up to the highest included,
// are all there again after the wait, or when the terminal refuses the key
// mode and there is no wait; a handler of its own too.  Returns the first
// signal that differs, or 0.
int dispositions_afterwards_are_the_callers(int terminal, bool refused)
{
    constexpr int room = 256;
    const int highest = highest_signal_number();
    if (highest >= room) {
        return 255;
    }
    struct sigaction own {};
    own.sa_handler = callers_own_handler;
    own.sa_flags = SA_RESTART;
    sigemptyset(&own.sa_mask);
    sigaction(SIGUSR1, &own, nullptr);
    sigaction(highest, &own, nullptr);
    std::array<struct sigaction, room> before{};
    for (int signal_number = 1; signal_number <= highest; ++signal_number) {
        sigaction(signal_number, nullptr, &before[static_cast<std::size_t>(signal_number)]);
    }
    key_mode_refused = refused;
    const key_mode_state mode = enter_key_mode(terminal);
    if (mode.entered == refused) {
        return 254;
    }
    if (mode.entered) {
        struct sigaction during {};
        sigaction(highest, nullptr, &during);
        if (!under_emulator && during.sa_handler == callers_own_handler) {
            (void)std::fprintf(stderr, "signal %d is not handled during the wait\n", highest);
            return highest;
        }
        leave_key_mode(mode);
    }
    for (int signal_number = 1; signal_number <= highest; ++signal_number) {
        struct sigaction after {};
        sigaction(signal_number, nullptr, &after);
        if (!same_disposition(after, before[static_cast<std::size_t>(signal_number)])) {
            (void)std::fprintf(stderr, "signal %d was not put back\n", signal_number);
            return signal_number;
        }
    }
    return 0;
}

class put_back : public testing::TestWithParam<bool> {};

TEST_P(put_back, every_disposition_they_replaced)
{
    const bool refused = GetParam();
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [refused](int terminal) { return dispositions_afterwards_are_the_callers(terminal, refused); });
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, 0)
        << "the first signal that differs, or 254 when the key mode was taken or refused otherwise than asked";
    EXPECT_TRUE(run.mode_as_before);
}

INSTANTIATE_TEST_SUITE_P(terminal_mode_handlers, put_back, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "when_the_terminal_refuses_the_key_mode"
                                                          : "after_the_wait");
                         });

class kept_handler : public testing::TestWithParam<int> {};

// macOS does not honour SA_RESETHAND for SIGILL and SIGTRAP: the handler
// stays in place while it runs, which is simulated here by taking the flag
// away.  The process must still end by the signal, not by a stack overflow.
TEST_P(kept_handler, still_ends_the_process_by_the_signal)
{
    const int signal_number = GetParam();
    const own_terminal_end run = run_on_a_terminal_of_its_own([signal_number](int terminal) {
        const key_mode_state mode = enter_key_mode(terminal);
        if (!mode.entered) {
            return 1;
        }
        struct sigaction handler {};
        sigaction(signal_number, nullptr, &handler);
        handler.sa_flags &= ~static_cast<int>(SA_RESETHAND);
        sigaction(signal_number, &handler, nullptr);
        (void)raise(signal_number);
        return 2;
    });
    ASSERT_TRUE(run.end.finished);
    EXPECT_EQ(run.end.signal, signal_number) << "exit status " << run.end.exit_status;
    EXPECT_TRUE(run.mode_as_before) << "the terminal was left switched";
}

INSTANTIATE_TEST_SUITE_P(terminal_mode_handlers, kept_handler, testing::Values(SIGILL, SIGTRAP, SIGTERM),
                         signal_row_name);

} // namespace
