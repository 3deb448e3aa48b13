#include "key_sequence_posix.h"

#include "fd_set_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Long enough for the rest of an escape sequence to arrive from a terminal,
// even over a remote link, short enough that a lone Esc feels immediate.
// It applies to each further byte, so a sequence cut short never hangs.
constexpr int escape_wait_ms = 50;

// The byte after Esc belongs to its key only when it comes with it: a
// terminal sends a sequence, and Alt with a key, in one write, while keys
// typed one after another, however fast, come 10 ms apart or more.  Only
// once the byte after Esc has made it a sequence can the rest be awaited
// longer: until then the next byte may be the first of the shell's line.
constexpr int rest_of_a_key_ms = 5;

constexpr int escape = 0x1b;

// A wait without a time limit.
constexpr int until_something_comes = -1;

// What a wait for a byte finds.
enum class arrival { byte, none, interrupted, failed };

// Read only while the process group has the terminal: a byte typed once the
// terminal has gone to another group (a script that started us without job
// control has ended, and its shell has the terminal back) is that group's.
bool in_foreground(int fd)
{
    return tcgetpgrp(fd) == getpgrp();
}

// A byte read without waiting; nothing_yet when none has arrived, or when
// the terminal is no longer ours.
constexpr int nothing_yet = -1;
constexpr int read_failed = -2;

int read_byte(int fd)
{
    if (!in_foreground(fd)) {
        return nothing_yet;
    }
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = read(fd, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? nothing_yet : read_failed;
    }
}

// What a wait does when a signal interrupts it: the rest of a key is still
// awaited, while the wait for a key's first byte ends, so that its caller
// looks at once whether a continue (`bg`) left the terminal to the shell.
enum class on_signal { wait_on, end_the_wait };

// One wait by poll(), for a descriptor that no fd_set can hold.  open()
// gives the lowest free descriptor, so the terminal is only there when every
// one below is taken, and no other can be found for it.  poll() serves a
// terminal on Linux and the BSDs; macOS's answers POLLNVAL, and there the
// wait is slept through, an escape wait at the most: the read that follows
// cannot block, and tells whether a byte came.
arrival poll_once(int fd, int wait_ms)
{
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, wait_ms);
    if (ready < 0) {
        return errno == EINTR ? arrival::interrupted : arrival::failed;
    }
    if (ready > 0 && (readable.revents & POLLNVAL) != 0) {
        (void)poll(nullptr, 0, wait_ms < 0 ? escape_wait_ms : wait_ms);
        return arrival::byte;
    }
    return ready > 0 ? arrival::byte : arrival::none;
}

// One wait by select(), and not poll(), because macOS's poll() does not
// serve terminal devices (it answers POLLNVAL), and one way for every system
// means the tests here run what a Mac runs.  select() may change the time
// left, so each wait sets it anew.
arrival select_once(int fd, int wait_ms)
{
    fd_set readable = set_of_one(fd);
    timeval wait{0, static_cast<decltype(timeval::tv_usec)>(wait_ms) * 1000};
    const int ready = select(fd + 1, &readable, nullptr, nullptr, wait_ms < 0 ? nullptr : &wait);
    if (ready < 0) {
        return errno == EINTR ? arrival::interrupted : arrival::failed;
    }
    return ready > 0 && is_in(fd, readable) ? arrival::byte : arrival::none;
}

// Whether a byte arrives within `wait_ms`, or at all for
// until_something_comes.
arrival byte_arrives_within(int fd, int wait_ms, on_signal interrupted = on_signal::wait_on)
{
    for (;;) {
        const arrival found = fd >= FD_SETSIZE ? poll_once(fd, wait_ms) : select_once(fd, wait_ms);
        if (found != arrival::interrupted) {
            return found;
        }
        if (interrupted == on_signal::end_the_wait) {
            return arrival::none;
        }
    }
}

// Below 0 when nothing arrives within `wait_ms`.
int read_byte_within(int fd, int wait_ms)
{
    return byte_arrives_within(fd, wait_ms) == arrival::byte ? read_byte(fd) : nothing_yet;
}

// Below 0 when nothing arrives within the escape wait.
int read_byte_soon(int fd)
{
    return read_byte_within(fd, escape_wait_ms);
}

// Below 0 when no byte is waiting already.
int read_byte_waiting(int fd)
{
    return byte_arrives_within(fd, 0) == arrival::byte ? read_byte(fd) : nothing_yet;
}

// Nothing tells a process when its terminal goes to another group.  The
// leader of its own group is told all the same, by a stop or a hangup; any
// other process looks every escape wait (bench/idle_wait.py measures both).
int first_byte_wait_ms()
{
    return getpgrp() == getpid() ? until_something_comes : escape_wait_ms;
}

// The key's first byte, read only while the terminal is ours.
key_read read_first_byte(int fd, int& first)
{
    const int wait_ms = first_byte_wait_ms();
    for (;;) {
        const arrival arrived = byte_arrives_within(fd, wait_ms, on_signal::end_the_wait);
        if (arrived == arrival::failed) {
            return key_read::failed;
        }
        if (!in_foreground(fd)) {
            return key_read::foreground_lost;
        }
        if (arrived == arrival::byte) {
            first = read_byte(fd);
            if (first == read_failed) {
                return key_read::failed;
            }
            if (first >= 0) {
                return key_read::consumed;
            }
        }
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

// A terminal sends a character's bytes in one write, so its continuation
// bytes are taken only when they are waiting already.  On a terminal that
// is not UTF-8 (Latin-1 sends ä as the single byte e4), a key typed soon
// after is then a key of its own.
void consume_character_rest(int fd, int lead)
{
    for (int i = utf8_continuation_count(lead); i > 0; --i) {
        const int next = read_byte_waiting(fd);
        if (next < 0x80 || next > 0xbf) {
            return;
        }
    }
}

// Parameter and intermediate bytes up to the final byte.  rxvt ends its
// shifted editing keys with '$' (ESC [ 7 $), which in a key is final too.
void consume_parameters_and_final(int fd, int next)
{
    while (next >= 0x20 && next <= 0x3f && next != '$') {
        next = read_byte_soon(fd);
    }
}

// After ESC [.  The Linux console's function keys put one more '[' in front
// of a letter (ESC [ [ A).
void consume_csi_rest(int fd)
{
    const int next = read_byte_soon(fd);
    if (next == '[') {
        read_byte_soon(fd);
        return;
    }
    consume_parameters_and_final(fd, next);
}

// After ESC: a lone Esc, a CSI sequence, an SS3 sequence (ESC O P, or with
// a modifier ESC O 2 P and ESC O 1 ; 2 P), or Alt with a key, which may
// itself be a sequence.
void consume_escape_rest(int fd, bool after_alt)
{
    const int next = read_byte_within(fd, rest_of_a_key_ms);
    if (next == '[') {
        consume_csi_rest(fd);
    } else if (next == 'O') {
        consume_parameters_and_final(fd, read_byte_soon(fd));
    } else if (next == escape && !after_alt) {
        consume_escape_rest(fd, true);
    } else if (next >= 0) {
        consume_character_rest(fd, next);
    }
}

// Whether bytes were typed before the wait began.  Nothing tells when they
// came, nor what follows an Esc among them without taking it, and it may be
// the first byte of the shell's next line: such an Esc is a key alone.
bool typed_ahead(int fd)
{
    int waiting = 0;
    return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

} // namespace

int open_terminal_for_keys()
{
    return open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

key_read consume_key(int fd)
{
    const bool escape_may_lead_a_key = !typed_ahead(fd);
    int first = 0;
    const key_read read = read_first_byte(fd, first);
    if (read != key_read::consumed) {
        return read;
    }
    if (first == escape) {
        if (escape_may_lead_a_key) {
            consume_escape_rest(fd, false);
        }
    } else {
        consume_character_rest(fd, first);
    }
    return key_read::consumed;
}
