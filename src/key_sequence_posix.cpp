#include "key_sequence_posix.h"

#include <cerrno>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Long enough for the rest of an escape sequence to arrive from a terminal,
// even over a remote link, short enough that a lone Esc feels immediate.
// It applies to each further byte, so a sequence cut short never hangs.
constexpr int escape_wait_ms = 50;

constexpr int escape = 0x1b;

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

// For a descriptor that no fd_set can hold.  open() gives the lowest free
// descriptor, so the terminal is only there when every one below is taken,
// and no other can be found for it.  poll() serves a terminal on Linux and
// the BSDs; macOS's answers POLLNVAL, which counts as nothing arriving, so
// there the key still ends the wait but the rest of a sequence stays.
bool byte_arrives_by_poll_within(int fd, int wait_ms)
{
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, wait_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 && (readable.revents & POLLIN) != 0;
    }
}

// Whether a byte arrives within `wait_ms`.  select() and not poll(), because
// macOS's poll() does not serve terminal devices (it answers POLLNVAL), and
// one way for every system means the tests here run what a Mac runs.  Any
// failure counts as "nothing arrives", never as "ready".
bool byte_arrives_within(int fd, int wait_ms)
{
    if (fd < 0) {
        return false;
    }
    if (fd >= FD_SETSIZE) {
        return byte_arrives_by_poll_within(fd, wait_ms);
    }
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        // select() may change the time left, so it is set anew each time.
        timeval wait{0, static_cast<decltype(timeval::tv_usec)>(wait_ms) * 1000};
        const int ready = select(fd + 1, &readable, nullptr, nullptr, &wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 && FD_ISSET(fd, &readable);
    }
}

// -1 when nothing arrives within the escape wait.
int read_byte_soon(int fd)
{
    return byte_arrives_within(fd, escape_wait_ms) ? read_byte(fd) : -1;
}

// -1 when no byte is waiting already.
int read_byte_waiting(int fd)
{
    return byte_arrives_within(fd, 0) ? read_byte(fd) : -1;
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
    const int next = read_byte_soon(fd);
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

} // namespace

void consume_key(int fd)
{
    const int first = read_byte(fd);
    if (first == escape) {
        consume_escape_rest(fd, false);
    } else if (first >= 0) {
        consume_character_rest(fd, first);
    }
}
