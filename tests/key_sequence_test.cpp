#include "case_names.h"
#include "key_sequence_posix.h"
#include "terminal_session.h"

#include <gtest/gtest.h>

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

// Which timed wait a signal interrupts, counted from 1, and how many the
// reader has begun.
int interrupted_wait = 0;
int timed_waits = 0;

bool interrupt_this_wait(long timeout_ms)
{
    return timeout_ms > 0 && ++timed_waits == interrupted_wait;
}

} // namespace

// The key reader's waits come here, through key_sequence_test_hooks.cpp,
// and a wait that a signal interrupted ends as the kernel ends it: EINTR,
// before anything arrived.
int select_seen_by_test_hook(int count, fd_set* read_set, fd_set* write_set, fd_set* error_set, timeval* wait)
{
    if (wait != nullptr && interrupt_this_wait(wait->tv_sec * 1000 + wait->tv_usec / 1000)) {
        errno = EINTR;
        return -1;
    }
    return select(count, read_set, write_set, error_set, wait);
}

int poll_seen_by_test_hook(pollfd* descriptors, nfds_t count, int wait_ms)
{
    if (interrupt_this_wait(wait_ms)) {
        errno = EINTR;
        return -1;
    }
    return poll(descriptors, count, wait_ms);
}

namespace {

struct interrupted_case {
    const char* name;
    // The timed wait that the signal interrupts: for an arrow key typed in
    // one write, 1 is the wait for Esc, 2 for '[', 3 for 'A'.
    int wait;
};

void PrintTo(const interrupted_case& c, std::ostream* out)
{
    *out << c.name;
}

enum class terminal_descriptor { below_fd_setsize, past_fd_setsize };

constexpr rlim_t descriptors_wanted = FD_SETSIZE + 16;

// Exit statuses of the terminal's process.
constexpr int consumed_whole = 0;
constexpr int no_terminal = 1;
constexpr int bytes_left = 2;
constexpr int wait_never_seen = 3;
constexpr int typing_never_arrived = 4;
constexpr int key_not_read = 5;

// The terminal opened anew, as the key wait opens it, where no fd_set can
// hold it if asked.
int open_terminal(terminal_descriptor descriptor)
{
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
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

int read_arrow_key_with_a_wait_interrupted(int terminal, int wait, terminal_descriptor descriptor)
{
    termios key_mode{};
    tcgetattr(terminal, &key_mode);
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &key_mode);
    const int fd = open_terminal(descriptor);
    if (fd < 0) {
        return no_terminal;
    }
    if (!all_typed_has_arrived(fd, 3)) {
        return typing_never_arrived;
    }
    interrupted_wait = wait;
    if (consume_key(fd) != key_read::consumed) {
        return key_not_read;
    }
    if (timed_waits < wait) {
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
    if (descriptor == terminal_descriptor::past_fd_setsize) {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
            (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < descriptors_wanted)) {
            GTEST_SKIP() << "the limit on open descriptors cannot be raised past FD_SETSIZE here";
        }
    }
    const int wait = c.wait;
    const own_terminal_end run = run_on_a_terminal_of_its_own(
        [wait, descriptor = descriptor](int terminal) {
            return read_arrow_key_with_a_wait_interrupted(terminal, wait, descriptor);
        },
        as_job::in_an_orphaned_group,
        "\x1b[A");
    ASSERT_TRUE(run.end.finished);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exit_status, consumed_whole)
        << "1: no terminal; 2: bytes of the key left; 3: the wait never went through the test; "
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

} // namespace
