#include "case_names.h"
#include "key_sequence_posix.h"
#include "terminal_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>

// Below the whole program: the key reader on a terminal of its own, with
// its waits going through the test, which can then make a signal arrive in
// the middle of one of them, every time.

namespace {

// What one of the reader's waits answers.
enum class wait_answer {
    // What the system answers.
    system,
    // EINTR before anything arrived, as for a wait that a signal interrupted.
    interrupted,
    // A byte has arrived, whether or not one is there.
    byte_announced,
    // A failure, as for a terminal that has gone.
    failed,
    // Nothing has arrived within the time.
    nothing,
    // poll()'s POLLNVAL, as macOS answers for a terminal.
    invalid,
};

// The test's say in the reader's waits: called at the start of each wait
// that may block, with its number counted from 1 and the terminal.
wait_answer (*in_wait)(int wait_number, int fd) = nullptr;
// Every poll() of a descriptor answers POLLNVAL, with or without a wait, as
// macOS's does for a terminal.
bool every_poll_answers_pollnval = false;
int waits_begun = 0;
// The time limit of the wait that in_wait is called for, -1 for none, and
// of each of the first waits by their numbers.
int wait_ms_asked = 0;
std::array<int, 8> wait_ms_of_wait{};

wait_answer answer_for(int fd, int wait_ms)
{
    if (wait_ms == 0 || in_wait == nullptr) {
        return wait_answer::system;
    }
    wait_ms_asked = wait_ms;
    const int number = ++waits_begun;
    if (number < static_cast<int>(wait_ms_of_wait.size())) {
        wait_ms_of_wait[static_cast<std::size_t>(number)] = wait_ms;
    }
    return in_wait(number, fd);
}

// The answer, as select and poll give it; `system` is left to the caller.
int answer(wait_answer a)
{
    errno = a == wait_answer::interrupted ? EINTR : EIO;
    if (a == wait_answer::nothing) {
        return 0;
    }
    return a == wait_answer::byte_announced || a == wait_answer::invalid ? 1 : -1;
}

} // namespace

// The key reader's waits come here, through key_sequence_test_hooks.cpp.
int select_seen_by_test_hook(int count, fd_set* read_set, fd_set* write_set, fd_set* error_set, timeval* wait)
{
    const int fd = count - 1;
    const int wait_ms = wait == nullptr ? -1 : static_cast<int>(wait->tv_sec * 1000 + wait->tv_usec / 1000);
    const wait_answer a = answer_for(fd, wait_ms);
    return a == wait_answer::system ? select(count, read_set, write_set, error_set, wait) : answer(a);
}

// A poll() of no descriptor is a sleep, and goes through the test too.
int poll_seen_by_test_hook(pollfd* descriptors, nfds_t count, int wait_ms)
{
    wait_answer a = answer_for(count > 0 ? descriptors[0].fd : -1, wait_ms);
    if (count > 0 && every_poll_answers_pollnval) {
        a = wait_answer::invalid;
    }
    if (count > 0 && (a == wait_answer::byte_announced || a == wait_answer::invalid)) {
        descriptors[0].revents = a == wait_answer::invalid ? POLLNVAL : POLLIN;
    }
    return a == wait_answer::system ? poll(descriptors, count, wait_ms) : answer(a);
}

namespace {

struct interrupted_case {
    const char* name;
    // The timed wait that the signal interrupts: for an arrow key typed in
    // one write as the first wait begins, 1 is the wait for Esc, 2 for '[',
    // 3 for 'A'.
    int wait;
};

void PrintTo(const interrupted_case& c, std::ostream* out)
{
    *out << c.name;
}

enum class terminal_descriptor { below_fd_setsize, past_fd_setsize };

// The wait that the signal interrupts.
int interrupted_wait = 0;

constexpr rlim_t descriptors_wanted = FD_SETSIZE + 16;

// Exit statuses of the terminal's process.
constexpr int consumed_whole = 0;
constexpr int no_terminal = 1;
constexpr int bytes_left = 2;
constexpr int wait_never_seen = 3;
constexpr int typing_never_arrived = 4;
constexpr int key_not_read = 5;
constexpr int key_read_on = 6;
constexpr int wrong_time_limit = 7;
constexpr int slept_without_a_wait = 8;

// The terminal opened anew, as the key wait opens it, where no fd_set can
// hold it if asked.
int open_terminal(terminal_descriptor descriptor)
{
    const int fd = open_terminal_for_keys();
    if (fd < 0 || descriptor == terminal_descriptor::below_fd_setsize) {
        return fd;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = descriptors_wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || dup2(fd, FD_SETSIZE) != FD_SETSIZE) {
        return -1;
    }
    close(fd);
    return FD_SETSIZE;
}

bool all_typed_has_arrived(int fd, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int waiting = 0;
    while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return waiting >= count;
}

// One byte at a time, as in the key wait.
void enter_a_key_mode(int terminal)
{
    termios key_mode{};
    tcgetattr(terminal, &key_mode);
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &key_mode);
}

// The terminal in key mode, opened as the key wait opens it, once `count`
// typed bytes have arrived there; minus the exit status to end with when not.
int key_terminal_once_typed(int terminal, int count,
                            terminal_descriptor descriptor = terminal_descriptor::below_fd_setsize)
{
    enter_a_key_mode(terminal);
    const int fd = open_terminal(descriptor);
    if (fd < 0) {
        return -no_terminal;
    }
    return all_typed_has_arrived(fd, count) ? fd : -typing_never_arrived;
}

int read_arrow_key_with_a_wait_interrupted(int terminal, int wait, terminal_descriptor descriptor)
{
    const int fd = key_terminal_once_typed(terminal, 0, descriptor);
    if (fd < 0) {
        return -fd;
    }
    interrupted_wait = wait;
    in_wait = [](int wait_number, int) {
        // Typed while the reader waits: an Esc typed ahead is a key alone.
        if (wait_number == 1) {
            type_at_own_terminal("\x1b[A");
        }
        return wait_number == interrupted_wait ? wait_answer::interrupted : wait_answer::system;
    };
    if (consume_key(fd) != key_read::consumed) {
        return key_not_read;
    }
    if (waits_begun < wait) {
        return wait_never_seen;
    }
    char rest = 0;
    return read(fd, &rest, 1) == 1 ? bytes_left : consumed_whole;
}

class interrupted_wait_for : public testing::TestWithParam<std::tuple<interrupted_case, terminal_descriptor>> {};

// A signal (a shell's `fg`, `kill -CONT`, a resized window) may arrive while
// the reader waits for a byte: the wait goes on, and the key stays one key.
TEST_P(interrupted_wait_for, a_byte_goes_on_and_the_key_is_consumed_whole)
{
    const auto& [c, descriptor] = GetParam();
    if (descriptor == terminal_descriptor::past_fd_setsize && !can_take_every_descriptor_below_fd_setsize()) {
        GTEST_SKIP() << "the limit on open descriptors cannot be raised past FD_SETSIZE here";
    }
    const int wait = c.wait;
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [wait, descriptor = descriptor](int terminal) {
            return read_arrow_key_with_a_wait_interrupted(terminal, wait, descriptor);
        },
        as_job::in_an_orphaned_group,
        {},
        typing::by_the_body);
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, consumed_whole)
        << "1: no terminal; 2: other bytes than the key's left; 3: the wait never went through the test; "
           "4: the typing never arrived; 5: no key read";
}

std::string interrupted_row_name(const testing::TestParamInfo<std::tuple<interrupted_case, terminal_descriptor>>& row)
{
    const auto& [c, descriptor] = row.param;
    return std::string(c.name) + (descriptor == terminal_descriptor::past_fd_setsize ? "_past_fd_setsize" : "");
}

INSTANTIATE_TEST_SUITE_P(
    key_sequence, interrupted_wait_for,
    testing::Combine(testing::Values(interrupted_case{"escape", 1}, interrupted_case{"bracket_after_escape", 2},
                                     interrupted_case{"final_byte", 3}),
                     testing::Values(terminal_descriptor::below_fd_setsize, terminal_descriptor::past_fd_setsize)),
    interrupted_row_name);

// The terminal goes to the shell's process group while the reader waits
// for the rest of a key after Esc, and `x` is typed then: the key ends at
// Esc, and `x` stays for the group that has the terminal.  A read from the
// background would be stopped and, after `fg`, take `x` as part of the key.
TEST(key_sequence, rest_of_a_key_is_not_read_once_the_terminal_has_gone_to_another_group)
{
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [](int terminal) {
            const int fd = key_terminal_once_typed(terminal, 0);
            if (fd < 0) {
                return -fd;
            }
            in_wait = [](int wait_number, int fd_waited_on) {
                if (wait_number == 1) {
                    type_at_own_terminal("\x1bx");
                }
                if (wait_number == 2) {
                    // The shell, our parent, takes the terminal back.
                    tcsetpgrp(fd_waited_on, getpgid(getppid()));
                }
                return wait_answer::system;
            };
            if (consume_key(fd) != key_read::consumed) {
                return key_not_read;
            }
            if (waits_begun < 2) {
                return wait_never_seen;
            }
            int waiting = 0;
            return ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 1 ? consumed_whole : key_read_on;
        },
        as_job::continued_at_once_after_each_stop,
        {},
        typing::by_the_body);
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, consumed_whole)
        << "1: no terminal; 3: the wait never went through the test; 4: the typing never arrived; 5: no key read; "
           "6: x was read as part of the key";
}

// The byte after Esc belongs to its key when it comes with the Esc or within
// the short wait after it, and then a sequence's further bytes are awaited
// as long as a slow link may take.  Each part is typed as a wait begins.
struct after_escape_case {
    const char* name;
    // Typed as the first wait begins, and as wait `second_at` does.
    std::string_view first;
    std::string_view second;
    int second_at;
    // Of each wait from the second on, its time limit; 0 for a wait that
    // must not happen.
    std::array<int, 4> wait_ms;
    // Typed before the reader begins, and how many bytes it must leave.
    std::string_view typed_ahead = {};
    int left = 0;
};

void PrintTo(const after_escape_case& c, std::ostream* out)
{
    *out << c.name;
}

class after_escape : public testing::TestWithParam<after_escape_case> {};

const after_escape_case* after_escape_running = nullptr;

TEST_P(after_escape, the_key_is_consumed_whole_with_a_short_wait_for_its_second_byte)
{
    after_escape_running = &GetParam();
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [](int terminal) {
            const int fd = key_terminal_once_typed(terminal, 0);
            if (fd < 0) {
                return -fd;
            }
            type_at_own_terminal(after_escape_running->typed_ahead);
            in_wait = [](int wait_number, int) {
                if (wait_number == 1) {
                    type_at_own_terminal(after_escape_running->first);
                }
                if (wait_number == after_escape_running->second_at) {
                    type_at_own_terminal(after_escape_running->second);
                }
                return wait_answer::system;
            };
            if (consume_key(fd) != key_read::consumed) {
                return key_not_read;
            }
            for (std::size_t i = 0; i < after_escape_running->wait_ms.size(); ++i) {
                const int wanted = after_escape_running->wait_ms[i];
                if (wanted != 0 && wait_ms_of_wait[i + 2] != wanted) {
                    return wrong_time_limit;
                }
            }
            const std::size_t waits_wanted = 1 +
                static_cast<std::size_t>(std::count_if(after_escape_running->wait_ms.begin(),
                                                       after_escape_running->wait_ms.end(),
                                                       [](int wait_ms) { return wait_ms != 0; }));
            if (static_cast<std::size_t>(waits_begun) != waits_wanted) {
                return wait_never_seen;
            }
            int waiting = 0;
            return ioctl(fd, FIONREAD, &waiting) == 0 && waiting == after_escape_running->left ? consumed_whole
                                                                                               : bytes_left;
        },
        as_job::in_an_orphaned_group,
        {},
        typing::by_the_body);
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, consumed_whole)
        << "1: no terminal; 2: other bytes than the key's left; 3: another number of waits; 5: no key read; "
           "7: a wait had another time limit";
}

INSTANTIATE_TEST_SUITE_P(
    key_sequence, after_escape,
    testing::Values(after_escape_case{"arrow_in_one_write", "\x1b[A", "", 0, {5, 50, 0}},
                    // A slow link may split what the terminal sent in one write.
                    after_escape_case{"arrow_split_after_its_escape", "\x1b", "[A", 2, {5, 50, 0}},
                    after_escape_case{"arrow_split_after_its_bracket", "\x1b[", "A", 3, {5, 50, 0}},
                    after_escape_case{"f1_split_after_its_o", "\x1bO", "P", 3, {5, 50, 0}},
                    after_escape_case{"alt_with_a_letter", "\x1bx", "", 0, {5, 0, 0}},
                    after_escape_case{"alt_with_an_arrow", "\x1b\x1b[A", "", 0, {5, 5, 50}},
                    after_escape_case{"lone_escape", "\x1b", "", 0, {5, 0, 0}},
                    // ECMA-48's parameter bytes run to '?', its intermediate
                    // bytes from the space on, and the final byte ends it.
                    after_escape_case{
                        "csi_with_a_private_parameter_and_an_intermediate", "\x1b[? A", "", 0, {5, 50, 50, 50}},
                    // Alt with a character of two, three and four bytes, each
                    // taken whole and no further, where the next key came
                    // with it: the bounds of each length's lead byte, and a
                    // continuation byte of 0x80.
                    after_escape_case{"alt_with_a_degree_sign", "\x1b\xc2\xb0x", "", 0, {5, 0, 0}, {}, 1},
                    after_escape_case{"alt_with_a_dagger", "\x1b\xe2\x80\xa0x", "", 0, {5, 0, 0}, {}, 1},
                    after_escape_case{"alt_with_a_euro_sign", "\x1b\xe2\x82\xacx", "", 0, {5, 0, 0}, {}, 1},
                    after_escape_case{"alt_with_an_emoji", "\x1b\xf0\x9f\x98\x80x", "", 0, {5, 0, 0}, {}, 1},
                    after_escape_case{"alt_with_the_last_character", "\x1b\xf4\x8f\xbf\xbfx", "", 0, {5, 0, 0}, {}, 1},
                    // Typed ahead, an Esc is a key alone, even where it is
                    // all that was typed and a key comes at once after it.
                    after_escape_case{"escape_typed_ahead_alone", "x", "", 0, {0, 0, 0}, "\x1b", 1}),
    by_case_name());

// A wait may say that a byte came which another reader of the process
// group has taken by the time of the read: that read must not block, and
// the reader waits on.  Here the test is the other reader, and the wait
// after it fails, which ends the reader.
TEST(key_sequence, byte_taken_by_another_reader_leaves_the_reader_waiting_not_blocked)
{
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [](int terminal) {
            const int fd = key_terminal_once_typed(terminal, 1);
            if (fd < 0) {
                return -fd;
            }
            in_wait = [](int wait_number, int fd_waited_on) {
                if (wait_number == 1) {
                    char taken = 0;
                    return read(fd_waited_on, &taken, 1) == 1 ? wait_answer::byte_announced : wait_answer::failed;
                }
                return wait_answer::failed;
            };
            if (consume_key(fd) != key_read::failed) {
                return key_read_on;
            }
            return waits_begun == 2 ? consumed_whole : wait_never_seen;
        },
        as_job::in_an_orphaned_group,
        "x");
    ASSERT_TRUE(run.end.finished) << "the read blocked";
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, consumed_whole)
        << "1: no terminal; 3: the reader did not wait again; 4: the typing never arrived; 6: a key was read";
}

// Linux tells no one when a terminal goes to another group.  A job of a
// job-control shell leads its own group and is told by a stop or a hangup,
// so its wait for the key sleeps until a byte comes; any other process
// looks every escape wait.
struct first_wait_case {
    const char* name;
    as_job job;
    int wait_ms;
};

void PrintTo(const first_wait_case& c, std::ostream* out)
{
    *out << c.name;
}

class first_wait : public testing::TestWithParam<first_wait_case> {};

// The time limit that the first wait must have, and the one the sleep had.
int wait_ms_wanted = 0;
int slept_ms = 0;

TEST_P(first_wait, sleeps_as_long_as_the_process_group_allows)
{
    const first_wait_case& c = GetParam();
    wait_ms_wanted = c.wait_ms;
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [](int terminal) {
            const int fd = key_terminal_once_typed(terminal, 1);
            if (fd < 0) {
                return -fd;
            }
            in_wait = [](int, int) { return wait_answer::system; };
            if (consume_key(fd) != key_read::consumed) {
                return key_not_read;
            }
            if (waits_begun < 1) {
                return wait_never_seen;
            }
            return wait_ms_asked == wait_ms_wanted ? consumed_whole : wrong_time_limit;
        },
        c.job,
        "x");
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, consumed_whole)
        << "1: no terminal; 3: the wait never went through the test; 4: the typing never arrived; 5: no key read; "
           "7: the first wait had another time limit";
}

INSTANTIATE_TEST_SUITE_P(
    key_sequence, first_wait,
    testing::Values(first_wait_case{"job_that_leads_its_group", as_job::continued_at_once_after_each_stop, -1},
                    first_wait_case{"process_in_another_group", as_job::in_an_orphaned_group, 50}),
    by_case_name());

// Such a process's wait for the key's first byte ends with nothing each
// escape wait, and is waited again until the key comes: by select() below
// FD_SETSIZE and by poll() past it, where no fd_set can hold the terminal.
class first_wait_ending_with_nothing : public testing::TestWithParam<terminal_descriptor> {};

terminal_descriptor descriptor_waited_on = terminal_descriptor::below_fd_setsize;

TEST_P(first_wait_ending_with_nothing, is_waited_again_until_the_key_comes)
{
    descriptor_waited_on = GetParam();
    if (descriptor_waited_on == terminal_descriptor::past_fd_setsize && !can_take_every_descriptor_below_fd_setsize()) {
        GTEST_SKIP() << "the limit on open descriptors cannot be raised past FD_SETSIZE here";
    }
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [](int terminal) {
            const int fd = key_terminal_once_typed(terminal, 0, descriptor_waited_on);
            if (fd < 0) {
                return -fd;
            }
            in_wait = [](int wait_number, int) {
                if (wait_number == 2) {
                    type_at_own_terminal("x");
                }
                return wait_answer::system;
            };
            if (consume_key(fd) != key_read::consumed) {
                return key_not_read;
            }
            return waits_begun == 2 ? consumed_whole : wait_never_seen;
        },
        as_job::in_an_orphaned_group,
        {},
        typing::by_the_body);
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, consumed_whole)
        << "1: no terminal; 3: another number of waits than two; 5: no key read";
}

INSTANTIATE_TEST_SUITE_P(key_sequence, first_wait_ending_with_nothing,
                         testing::Values(terminal_descriptor::below_fd_setsize, terminal_descriptor::past_fd_setsize),
                         [](const testing::TestParamInfo<terminal_descriptor>& row) {
                             return std::string(row.param == terminal_descriptor::past_fd_setsize ? "past" : "below") +
                                 "_fd_setsize";
                         });

// macOS's poll() answers POLLNVAL for a terminal, whatever the wait, so
// there a wait sleeps and then tries a read.  Without a time limit for the
// wait, the sleep must still end within the escape wait, or a key would
// never be read; a look without waiting, for the rest of a character typed
// in one write, must not sleep at all.
TEST(key_sequence, sleep_after_pollnval_lasts_no_longer_than_the_wait_and_an_escape_wait_at_the_most)
{
    if (!can_take_every_descriptor_below_fd_setsize()) {
        GTEST_SKIP() << "the limit on open descriptors cannot be raised past FD_SETSIZE here";
    }
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [](int terminal) {
            const int fd = key_terminal_once_typed(terminal, 2, terminal_descriptor::past_fd_setsize);
            if (fd < 0) {
                return -fd;
            }
            every_poll_answers_pollnval = true;
            // The terminal's wait, then sleeps, each counted; a sleep of no
            // time is not.
            in_wait = [](int wait_number, int) {
                if (wait_number > 1) {
                    slept_ms = wait_ms_asked;
                }
                return wait_answer::nothing;
            };
            if (consume_key(fd) != key_read::consumed) {
                return key_not_read;
            }
            if (waits_begun < 2) {
                return wait_never_seen;
            }
            if (waits_begun > 2) {
                return slept_without_a_wait;
            }
            if (slept_ms <= 0 || slept_ms > 50) {
                return wrong_time_limit;
            }
            char rest = 0;
            return read(fd, &rest, 1) == 1 ? bytes_left : consumed_whole;
        },
        as_job::continued_at_once_after_each_stop,
        "\xc3\xa4");
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, consumed_whole)
        << "1: no terminal; 2: the character's rest was left; 3: the reader did not sleep after POLLNVAL; "
           "4: the typing never arrived; 5: no key read; 7: the sleep had no limit or a longer one; "
           "8: the look without waiting slept";
}

} // namespace
