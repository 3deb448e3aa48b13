#include "terminal_mode_posix.h"

#include <atomic>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace {

// What the signal handlers need: the terminal, the mode to give back and the
// key mode to take again after a stop.  It is set before the handlers are
// installed and cleared after they are removed, so a handler never sees it
// half written.
struct switched_terminal {
    int fd;
    termios saved_mode;
    termios key_mode;
};
switched_terminal terminal_for_signals{-1, {}, {}};

// Signals whose default action ends the process, besides the real-time
// ones.  Each system has a few of its own; SIGIO and SIGPWR end a process
// on Linux only, elsewhere they are ignored by default and must stay so.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,   SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE,
    SIGXCPU,   SIGXFSZ,  SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV,   SIGSYS,
#ifdef __linux__
    SIGIO,     SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef __FreeBSD__
    SIGTHR,    SIGLIBRT,
#endif
};
constexpr int stopping_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// One byte at a time, no echo, and every control key is just a key.
termios key_mode_of(const termios& saved_mode)
{
    termios raw = saved_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Whether the terminal is in the key mode that we set: compared flag by
// flag, since the driver keeps fields of its own in the structure.
bool in_our_key_mode(int fd)
{
    termios current{};
    if (tcgetattr(fd, &current) != 0) {
        return false;
    }
    const termios& ours = terminal_for_signals.key_mode;
    bool same = current.c_iflag == ours.c_iflag && current.c_oflag == ours.c_oflag && current.c_lflag == ours.c_lflag;
    for (std::size_t i = 0; i < NCCS; ++i) {
        same = same && current.c_cc[i] == ours.c_cc[i];
    }
    return same;
}

// TCSANOW keeps whatever was typed ahead.  Called from handlers too.
void set_mode(int fd, const termios& mode)
{
    // Nothing can be done about a failure, in a handler least of all.
    (void)tcsetattr(fd, TCSANOW, &mode);
}

// Taking the terminal needs the foreground: from the background it would
// change the mode under the shell that has the terminal now.
void take_terminal_again()
{
    const int fd = terminal_for_signals.fd;
    if (fd >= 0 && tcgetpgrp(fd) == getpgrp()) {
        set_mode(fd, terminal_for_signals.key_mode);
    }
}

// In the foreground the previous mode always goes back.  From the background
// (the terminal went to another group without stopping us) only while the
// terminal is still in our key mode: a mode that someone set since is theirs.
// The caller holds SIGTTOU back, as every handler here does, so that the
// kernel lets the call through from the background instead of stopping us.
void give_terminal_back()
{
    const int fd = terminal_for_signals.fd;
    if (fd >= 0 && (tcgetpgrp(fd) == getpgrp() || in_our_key_mode(fd))) {
        set_mode(fd, terminal_for_signals.saved_mode);
    }
}

// Async-signal-safe, unlike signal().
void set_default_action(int signal_number)
{
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
}

void restore_and_end(int signal_number)
{
    give_terminal_back();
    // SA_RESETHAND should have done this already, but macOS does not honour
    // it for SIGILL and SIGTRAP, and the raise would run this handler again
    // until the stack overflowed.  So the process ends by the same signal,
    // as it would have ended without us.
    set_default_action(signal_number);
    (void)raise(signal_number);
    // Still here: as the first process of a PID namespace (a container's),
    // the kernel ignores a signal whose action is the default.  The process
    // ends as a shell reports an end by that signal.
    _exit(128 + signal_number);
}

// The stop handler puts itself back in place after each stop.
void restore_and_stop(int signal_number);

// A handler runs with the stop signals and SIGCONT held back, so that a
// continue is handled only once the stop handler has finished.
struct sigaction handler_action(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : stopping_signals) {
        sigaddset(&action.sa_mask, signal_number);
    }
    sigaddset(&action.sa_mask, SIGCONT);
    return action;
}

struct sigaction stop_action()
{
    return handler_action(restore_and_stop, SA_RESTART);
}

// The shell gets its mode back for the time of the stop, as from any
// job-control program.  In an orphaned process group the kernel discards
// the stop, and the wait simply goes on.
void restore_and_stop(int signal_number)
{
    const int saved_errno = errno;
    give_terminal_back();
    set_default_action(signal_number);
    sigset_t just_this{};
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    // Held back while the handler runs, the signal stops the process the
    // moment it is let through.
    (void)raise(signal_number);
    // cppcheck-suppress unreachableCode ; raise returns: the signal is pending
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    const struct sigaction again = stop_action();
    sigaction(signal_number, &again, nullptr);
    take_terminal_again();
    errno = saved_errno;
}

// Also after SIGSTOP, which cannot be caught: whoever had the terminal in
// the meantime may have changed its mode.
void take_again_after_continue(int /*signal_number*/)
{
    const int saved_errno = errno;
    take_terminal_again();
    errno = saved_errno;
}

// Installs the handler and notes what it replaced, so that it can be put
// back; false when there is no room left to note it.
bool replace_disposition(key_mode_state& mode, int signal_number, const struct sigaction& action)
{
    if (mode.replaced_count == max_replaced_dispositions) {
        return false;
    }
    replaced_disposition& replaced = mode.replaced[mode.replaced_count];
    if (sigaction(signal_number, &action, &replaced.previous) != 0) {
        return false;
    }
    replaced.signal_number = signal_number;
    ++mode.replaced_count;
    return true;
}

// A signal the caller chose to ignore stays ignored.
void install_unless_ignored(key_mode_state& mode, int signal_number, const struct sigaction& action)
{
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        replace_disposition(mode, signal_number, action);
    }
}

// The stop and continue handlers come first: should the room for replaced
// dispositions ever run out, it runs out in the long lists after them.
void install_handlers(key_mode_state& mode)
{
    const struct sigaction stopping = stop_action();
    for (const int signal_number : stopping_signals) {
        install_unless_ignored(mode, signal_number, stopping);
    }
    // Ignoring SIGCONT does not keep a process from continuing.  Without
    // SA_RESTART, so that a continue ends the wait for a key on every system,
    // and the wait looks whether it came with the terminal (`fg`) or without
    // it (`bg`).
    replace_disposition(mode, SIGCONT, handler_action(take_again_after_continue, 0));
    const struct sigaction ending = handler_action(restore_and_end, static_cast<int>(SA_RESETHAND | SA_NODEFER));
    for (const int signal_number : ending_signals) {
        install_unless_ignored(mode, signal_number, ending);
    }
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        install_unless_ignored(mode, signal_number, ending);
    }
#endif
}

void remove_handlers(const key_mode_state& mode)
{
    for (std::size_t i = 0; i < mode.replaced_count; ++i) {
        sigaction(mode.replaced[i].signal_number, &mode.replaced[i].previous, nullptr);
    }
}

// Ignored or held back, SIGTTOU cannot stop the process, and the kernel
// lets a terminal call from the background go through instead.
bool sigttou_cannot_stop_us()
{
    struct sigaction current {};
    sigset_t blocked{};
    sigemptyset(&blocked);
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    return (sigaction(SIGTTOU, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) ||
        sigismember(&blocked, SIGTTOU) == 1;
}

// A job started in the background (`eintauchtiefe < answers &`) must not
// take the mode of the shell's line editor for its own.  Like any
// job-control program it lets the terminal stop it until the shell brings
// it to the foreground.  False when there is no terminal to wait for, when
// the process group is orphaned and can never get there, or when SIGTTOU
// cannot stop us: then nothing would hold us until we have the terminal,
// and switching it from the background would change it under the shell.
bool wait_for_foreground(int fd)
{
    for (;;) {
        const pid_t foreground = tcgetpgrp(fd);
        if (foreground < 0) {
            return false;
        }
        if (foreground == getpgrp()) {
            return true;
        }
        if (sigttou_cannot_stop_us()) {
            return false;
        }
        // tcdrain changes nothing, but from the background it stops the
        // group with SIGTTOU, as POSIX asks of every terminal control call,
        // and returns once we are in the foreground; in an orphaned group it
        // fails instead.
        if (tcdrain(fd) != 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (tcgetpgrp(fd) != getpgrp()) {
            // A system that did not stop us: nothing will.
            return false;
        }
    }
}

// Holds back every signal; returns the mask to put back.
sigset_t hold_every_signal()
{
    sigset_t every_signal{};
    sigset_t callers_mask{};
    sigfillset(&every_signal);
    sigprocmask(SIG_BLOCK, &every_signal, &callers_mask);
    return callers_mask;
}

} // namespace

key_mode_state enter_key_mode(int fd)
{
    key_mode_state mode{};
    termios saved_mode{};
    // tcgetattr fails when the device is no terminal after all.
    if (!wait_for_foreground(fd) || tcgetattr(fd, &saved_mode) != 0) {
        return mode;
    }
    terminal_for_signals = {fd, saved_mode, key_mode_of(saved_mode)};
    // Orders the write before any handler that may run from here on.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    install_handlers(mode);
    mode.entered = tcsetattr(fd, TCSANOW, &terminal_for_signals.key_mode) == 0;
    if (!mode.entered) {
        leave_key_mode(mode);
    }
    return mode;
}

// Every signal is held back while the terminal and the dispositions go back:
// a continue handled in between would switch the terminal again, and a stop
// would take it again on `fg`, leaving the shell without echo after we end.
// Whatever arrived meanwhile meets the caller's own dispositions, and a stop
// then happens with the line mode in place.
void leave_key_mode(const key_mode_state& mode)
{
    const sigset_t callers_mask = hold_every_signal();
    give_terminal_back();
    remove_handlers(mode);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    terminal_for_signals = {-1, {}, {}};
    sigprocmask(SIG_SETMASK, &callers_mask, nullptr);
}

bool take_the_terminal_again_once_ours(int fd)
{
    // Held back, SIGTTOU lets the give-back through from the background.
    const sigset_t callers_mask = hold_every_signal();
    give_terminal_back();
    sigprocmask(SIG_SETMASK, &callers_mask, nullptr);
    if (!wait_for_foreground(fd)) {
        return false;
    }
    take_terminal_again();
    return true;
}
