#include "program_runs.h"
#include "terminal_session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// The program itself, or a cross-built one through its emulator.
[[noreturn]] void exec_program()
{
    execv(program_command[0], const_cast<char* const*>(program_command));
    _exit(127);
}

process_end wait_until(pid_t child, clock_type::time_point deadline)
{
    // A failed fork leaves no child, and kill(-1) would reach every process.
    if (child <= 0) {
        return {false, false, -1, 0};
    }
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return {true,
                    WIFEXITED(status),
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    WIFSIGNALED(status) ? WTERMSIG(status) : 0};
        }
        if (clock_type::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return {false, false, -1, 0};
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// Appends what arrives on fd until `done` says so, the deadline passes or the
// other side is closed; returns false on the deadline.
template <typename Done>
bool read_into(int fd, std::string& into, clock_type::time_point deadline, Done done)
{
    while (!done()) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        const int events = poll(&ready, 1, static_cast<int>(left));
        if (events < 0 && errno == EINTR) {
            continue;
        }
        if (events <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            return true;
        }
        into.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// pipe2 is not everywhere; nothing else runs while the tests set these up.
bool make_pipe(int (&ends)[2])
{
    return pipe(ends) == 0 && fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

run_without_terminal_result run_without_terminal(std::string_view input, input_end after_input)
{
    int to_program[2];
    int from_program[2];
    std::FILE* const errors = std::tmpfile();
    if (errors == nullptr || !make_pipe(to_program) || !make_pipe(from_program)) {
        return {"", "", {false, false, -1, 0}};
    }
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(to_program[0], 0);
        dup2(from_program[1], 1);
        dup2(fileno(errors), 2);
        exec_program();
    }
    close(to_program[0]);
    close(from_program[1]);
    write_all(to_program[1], input);
    if (after_input == input_end::closed) {
        close(to_program[1]);
    }
    const auto deadline = clock_type::now() + patience;
    run_without_terminal_result result{};
    read_into(from_program[0], result.output, deadline, [] { return false; });
    result.end = wait_until(child, deadline);
    if (after_input == input_end::left_open) {
        close(to_program[1]);
    }
    close(from_program[0]);
    std::rewind(errors);
    for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors)) {
        result.errors += static_cast<char>(c);
    }
    (void)std::fclose(errors);
    return result;
}

namespace {

// Standard input, output and error on the terminal, as a shell gives them.
void set_up_standard_files(int terminal, const session_start& start)
{
    if (start.standard_input_closed) {
        close(0);
    } else if (start.standard_input_file != nullptr) {
        dup2(open(start.standard_input_file, O_RDONLY), 0);
    } else {
        dup2(terminal, 0);
    }
    dup2(terminal, 1);
    dup2(terminal, 2);
}

// Plays a job-control shell as the session leader: starts the program as a
// job in a process group of its own, reports each stop on `reports` after
// taking the terminal back, and when told on `commands` gives the job the
// terminal and SIGCONT ('f', `fg`) or SIGCONT alone ('b', `bg`); it ends as
// the program ended.  While a
// job started in the background runs, the shell is at its prompt, and its
// line editor has the terminal in a mode of its own (no line input, no
// echo, but Ctrl+C still a signal), which it leaves before `fg`.
[[noreturn]] void run_as_shell(int terminal, bool in_foreground, int reports, int commands)
{
    // A shell hands the terminal around from the background; its jobs get
    // SIGTTOU as the shell itself was given it.
    struct sigaction inherited_sigttou {};
    sigaction(SIGTTOU, nullptr, &inherited_sigttou);
    (void)signal(SIGTTOU, SIG_IGN);
    termios shell_mode{};
    tcgetattr(terminal, &shell_mode);
    if (!in_foreground) {
        termios line_editor_mode = shell_mode;
        line_editor_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        tcsetattr(terminal, TCSANOW, &line_editor_mode);
    }
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        if (in_foreground) {
            tcsetpgrp(terminal, getpgrp());
        }
        sigaction(SIGTTOU, &inherited_sigttou, nullptr);
        close(reports);
        close(commands);
        exec_program();
    }
    if (job < 0) {
        _exit(127);
    }
    setpgid(job, job);
    if (in_foreground) {
        tcsetpgrp(terminal, job);
    }
    write_all(reports, {reinterpret_cast<const char*>(&job), sizeof job});
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job) {
            _exit(127);
        }
        if (!WIFSTOPPED(status)) {
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        tcsetpgrp(terminal, getpgrp());
        write_all(reports, "T");
        char command = 0;
        if (read(commands, &command, 1) != 1) {
            _exit(127);
        }
        if (command == 'f') {
            if (!in_foreground) {
                tcsetattr(terminal, TCSANOW, &shell_mode);
            }
            tcsetpgrp(terminal, job);
        }
        kill(-job, SIGCONT);
    }
}

// A new pseudo-terminal by the POSIX calls, which every system has under the
// same names, unlike openpty.
bool open_pseudo_terminal(int& controller, int& terminal)
{
    controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) {
        return false;
    }
    const char* const name = ptsname(controller);
    terminal = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY);
    return terminal >= 0;
}

// In a new child: a session of its own with the terminal as its controlling
// terminal, as a login gives one.  Signal tests end it by SIGQUIT or
// SIGSEGV: no core files.
void lead_a_session_on(int terminal)
{
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

// macOS and the BSDs revoke a terminal the moment its session leader exits:
// every descriptor still open on it stops working, and tcgetattr fails.
// Linux spares pseudo-terminals.  With EINTAUCHTIEFE_REVOKE_AT_LEADER_END=1
// the harness hangs the terminal up as soon as it has seen the leader end,
// so that a run here meets what the tests meet there.  TIOCVHANGUP needs
// root, and a run that asks for this and cannot have it fails.
void revoke_if_asked(int terminal)
{
    const char* const asked = std::getenv("EINTAUCHTIEFE_REVOKE_AT_LEADER_END");
    if (asked == nullptr || std::string_view(asked) != "1") {
        return;
    }
#ifdef TIOCVHANGUP
    if (ioctl(terminal, TIOCVHANGUP) == 0) {
        return;
    }
    ADD_FAILURE() << "cannot hang up the terminal as a revoke would: " << std::strerror(errno);
#else
    ADD_FAILURE() << "this system has no TIOCVHANGUP to hang up the terminal as a revoke would";
#endif
}

// Reads exactly one report of the shell stand-in, and nothing of the next,
// within the patience.
bool read_report(int reports, char* into, std::size_t size)
{
    const auto deadline = clock_type::now() + patience;
    std::size_t got = 0;
    while (got < size) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
        pollfd ready{reports, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t part = read(reports, into + got, size - got);
        if (part <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(part);
    }
    return true;
}

} // namespace

own_terminal_end run_on_a_terminal_of_its_own(const std::function<int(int terminal)>& body)
{
    int controller = -1;
    int terminal = -1;
    if (!open_pseudo_terminal(controller, terminal)) {
        return {{false, false, -1, 0}, false};
    }
    termios before{};
    tcgetattr(terminal, &before);
    const pid_t child = fork();
    if (child == 0) {
        lead_a_session_on(terminal);
        _exit(body(terminal));
    }
    const process_end end = wait_until(child, clock_type::now() + patience);
    revoke_if_asked(terminal);
    termios after{};
    tcgetattr(terminal, &after);
    close(controller);
    close(terminal);
    return {end, same_mode(before, after)};
}

terminal_session::terminal_session(session_start start)
{
    if (!open_pseudo_terminal(controller_, terminal_)) {
        return;
    }
    tcgetattr(terminal_, &mode_at_start_);
    const bool with_shell = start.starter != started_by::test;
    int reports[2] = {-1, -1};
    int commands[2] = {-1, -1};
    if (with_shell && (!make_pipe(reports) || !make_pipe(commands))) {
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        lead_a_session_on(terminal_);
        if (start.ignored_signal != 0) {
            (void)signal(start.ignored_signal, SIG_IGN);
        }
        set_up_standard_files(terminal_, start);
        close(controller_);
        if (terminal_ > 2) {
            close(terminal_);
        }
        if (with_shell) {
            // Standard output is the terminal now.
            run_as_shell(1, start.starter == started_by::shell_in_foreground, reports[1], commands[0]);
        }
        exec_program();
    }
    program_ = child_;
    if (with_shell) {
        close(reports[1]);
        close(commands[0]);
        shell_reports_ = reports[0];
        shell_commands_ = commands[1];
        if (!read_report(shell_reports_, reinterpret_cast<char*>(&program_), sizeof program_)) {
            program_ = -1;
        }
    }
}

bool terminal_session::wait_for_stop()
{
    char report = 0;
    return read_report(shell_reports_, &report, 1) && report == 'T';
}

void terminal_session::continue_in_foreground()
{
    write_all(shell_commands_, "f");
}

void terminal_session::continue_in_background()
{
    write_all(shell_commands_, "b");
}

terminal_session::~terminal_session()
{
    if (child_ > 0 && !ended_) {
        if (program_ > 0 && program_ != child_) {
            kill(program_, SIGKILL);
        }
        wait_until(child_, clock_type::now());
        revoke_if_asked(terminal_);
    }
    close(controller_);
    close(terminal_);
    close(shell_reports_);
    close(shell_commands_);
}

bool terminal_session::wait_for_screen_ending(std::string_view text)
{
    return read_into(
        controller_, screen_, clock_type::now() + patience, [&] { return std::string_view(screen_).ends_with(text); });
}

bool terminal_session::screen_stays_quiet(milliseconds period)
{
    const std::size_t before = screen_.size();
    read_into(controller_, screen_, clock_type::now() + period, [&] { return screen_.size() != before; });
    return screen_.size() == before;
}

bool terminal_session::wait_for_key_mode()
{
    const auto deadline = clock_type::now() + patience;
    // A line editor's mode has no line input either, but keeps Ctrl+C a signal.
    while ((mode().c_lflag & (ICANON | ISIG)) != 0) {
        if (clock_type::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

void terminal_session::type(std::string_view keys)
{
    write_all(controller_, keys);
}

bool terminal_session::wait_until_typing_is_read()
{
    const auto deadline = clock_type::now() + patience;
    int waiting = 0;
    while (ioctl(terminal_, FIONREAD, &waiting) == 0 && waiting > 0) {
        if (clock_type::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return waiting == 0;
}

void terminal_session::send_signal(int signal_number)
{
    // Never kill(-1), which would reach every process we may signal.
    if (program_ > 0) {
        kill(program_, signal_number);
    }
}

process_end terminal_session::wait_for_end(milliseconds timeout)
{
    const process_end end = wait_until(child_, clock_type::now() + timeout);
    ended_ = true;
    revoke_if_asked(terminal_);
    // Collect whatever the program wrote last.
    read_into(controller_, screen_, clock_type::now() + milliseconds(50), [] { return false; });
    return end;
}

void terminal_session::set_mode(const termios& mode)
{
    tcsetattr(terminal_, TCSANOW, &mode);
}

termios terminal_session::mode() const
{
    termios current{};
    tcgetattr(terminal_, &current);
    return current;
}

std::string terminal_session::unread_input()
{
    // Only in non-canonical mode does the queue hand out a partial line.
    termios drain = mode();
    drain.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    drain.c_cc[VMIN] = 0;
    drain.c_cc[VTIME] = 0;
    tcsetattr(terminal_, TCSANOW, &drain);
    std::string unread;
    char chunk[256];
    for (ssize_t got = 0; (got = read(terminal_, chunk, sizeof chunk)) > 0;) {
        unread.append(chunk, static_cast<std::size_t>(got));
    }
    tcsetattr(terminal_, TCSANOW, &mode_at_start_);
    return unread;
}

bool same_mode(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
        std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
        cfgetospeed(&a) == cfgetospeed(&b);
}
