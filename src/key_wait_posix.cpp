#include "key_wait.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Long enough for the rest of an escape sequence to arrive from a terminal,
// even over a remote link, short enough that a lone Esc feels immediate.
constexpr int escape_wait_ms = 50;

constexpr unsigned char escape = 0x1b;

// What a signal handler needs to give the terminal its mode back.  It is set
// before the handlers are installed and cleared after they are removed, so a
// handler never sees it half written.
struct switched_terminal {
    int fd;
    termios saved_mode;
};
switched_terminal terminal_for_signals{-1, {}};

constexpr int restoring_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

struct signal_dispositions {
    struct sigaction previous[std::size(restoring_signals)];
};

void restore_and_die(int signal_number)
{
    if (terminal_for_signals.fd >= 0) {
        // Nothing can be done about a failure here; the process ends next.
        (void)tcsetattr(terminal_for_signals.fd, TCSANOW, &terminal_for_signals.saved_mode);
    }
    // The handler was reset to the default on entry, so this ends the
    // process by the same signal, as it would have ended without us.
    (void)raise(signal_number);
}

signal_dispositions install_restoring_handlers()
{
    signal_dispositions dispositions{};
    struct sigaction action {};
    action.sa_handler = restore_and_die;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
        sigaction(restoring_signals[i], nullptr, &dispositions.previous[i]);
        // A signal the caller chose to ignore stays ignored.
        if (dispositions.previous[i].sa_handler != SIG_IGN) {
            sigaction(restoring_signals[i], &action, nullptr);
        }
    }
    return dispositions;
}

void remove_restoring_handlers(const signal_dispositions& dispositions)
{
    for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
        sigaction(restoring_signals[i], &dispositions.previous[i], nullptr);
    }
}

// One byte at a time, no echo, and every control key is just a key.
// TCSANOW keeps whatever was typed ahead.
bool enable_raw_mode(int fd, const termios& saved_mode)
{
    termios raw = saved_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

void disable_raw_mode(int fd, const termios& saved_mode)
{
    tcsetattr(fd, TCSANOW, &saved_mode);
}

// -1 when the read fails or the terminal is gone.
int read_byte(int fd)
{
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = read(fd, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

// -1 when nothing arrives within the escape wait.
int read_byte_soon(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    for (;;) {
        const int events = poll(&ready, 1, escape_wait_ms);
        if (events > 0) {
            return read_byte(fd);
        }
        if (events < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

int utf8_continuation_count(int lead)
{
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 1;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 2;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 3;
    }
    return 0;
}

void consume_character_rest(int fd, int lead)
{
    for (int i = utf8_continuation_count(lead); i > 0; --i) {
        const int next = read_byte_soon(fd);
        if (next < 0x80 || next > 0xbf) {
            return;
        }
    }
}

// Parameters and intermediates up to the final byte; the Linux console's
// function keys put one more '[' in front of a letter (ESC [ [ A).
void consume_csi_rest(int fd)
{
    int next = read_byte_soon(fd);
    if (next == '[') {
        read_byte_soon(fd);
        return;
    }
    while (next >= 0x20 && next <= 0x3f) {
        next = read_byte_soon(fd);
    }
}

// After ESC: a lone Esc, a CSI or SS3 sequence, or Alt with a key, which may
// itself be a sequence.
void consume_escape_rest(int fd, bool after_alt)
{
    const int next = read_byte_soon(fd);
    if (next == '[') {
        consume_csi_rest(fd);
    } else if (next == 'O') {
        read_byte_soon(fd);
    } else if (next == escape && !after_alt) {
        consume_escape_rest(fd, true);
    } else if (next >= 0) {
        consume_character_rest(fd, next);
    }
}

// Reads one whole key, so that nothing of it is left for the shell.
void consume_key(int fd)
{
    const int first = read_byte(fd);
    if (first == escape) {
        consume_escape_rest(fd, false);
    } else if (first >= 0) {
        consume_character_rest(fd, first);
    }
}

void wait_on_terminal(int fd)
{
    // Fails when the device is no terminal after all, and then there is no
    // key to wait for.
    termios saved_mode{};
    if (tcgetattr(fd, &saved_mode) != 0) {
        return;
    }
    terminal_for_signals = {fd, saved_mode};
    // Orders the write before any handler that may run from here on.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const signal_dispositions dispositions = install_restoring_handlers();
    if (enable_raw_mode(fd, saved_mode)) {
        consume_key(fd);
        disable_raw_mode(fd, saved_mode);
    }
    remove_restoring_handlers(dispositions);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    terminal_for_signals = {-1, {}};
}

} // namespace

void wait_for_key()
{
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    wait_on_terminal(fd);
    close(fd);
}
