/*
 * Starts external programs with fork and exec. run_to_end collects a program's standard output and
 * error through two pipes until both close, then reaps it and reports its exit code. ChildProcess
 * keeps a program running with output discarded and errors piped, and asks the kernel to end it
 * when this process dies. Its running() polls the child without blocking while gathering stderr,
 * and stop() terminates and reaps it; the destructor and move assignment both call stop().
 */
#include "worker/child_process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dbc {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

std::expected<Pipe, std::string> make_pipe() {
    std::array<int, 2> fds{};
    // Both ends are close-on-exec. dup2 gives the child descriptors 0–2 without that flag, so only
    // those survive the exec.
    if (pipe2(fds.data(), O_CLOEXEC) != 0)
        return std::unexpected(std::string("Cannot create a pipe: ") + std::strerror(errno));
    return Pipe{fds[0], fds[1]};
}

// fork + exec; between them only async-signal-safe calls. `out` may be -1 (then /dev/null).
std::expected<pid_t, std::string> spawn(std::vector<std::string> const& argv, int out, int err,
                                        bool die_with_parent) {
    if (argv.empty())
        return std::unexpected(std::string("Nothing to run"));
    // The pointers refer to argv's own strings, which outlive the execvp call.
    std::vector<char*> args;
    for (auto const& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Read before the fork so the child can tell afterwards whether its parent changed.
    pid_t const parent = getpid();
    pid_t const pid = fork();
    if (pid < 0)
        return std::unexpected(std::string("Cannot start ") + argv[0] + ": " +
                               std::strerror(errno));
    if (pid == 0) {
        if (die_with_parent) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died between fork and prctl, the death signal would never come;
            // getppid then differs and the child exits at once.
            if (getppid() != parent)
                _exit(127);
        }
        int const null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(out >= 0 ? out : null_fd, 1);
        dup2(err, 2);
        execvp(args[0], args.data());
        char const message[] = "cannot run the program\n";
        // After a failed exec, descriptor 2 is already the error pipe, so this text reaches the
        // parent as the program's error output.
        ssize_t const ignored = write(2, message, sizeof message - 1);
        (void)ignored; // nothing is left to tell in a child that cannot exec
        _exit(127);
    }
    return pid;
}

// With block false, each read happens only after a zero-timeout poll reports data, so nothing
// waits. With block true, it reads until end of file or an error.
void read_available(int fd, std::string& into, bool block) {
    std::array<char, 4096> buffer;
    for (;;) {
        if (!block) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                return;
        }
        ssize_t const n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        into.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

int exit_code(int status) {
    // A child ended by a signal reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::expected<FinishedProcess, std::string> run_to_end(std::vector<std::string> const& argv) {
    auto out = make_pipe();
    if (!out)
        return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) {
        close(out->read);
        close(out->write);
        return std::unexpected(err.error());
    }
    auto pid = spawn(argv, out->write, err->write, false);
    // The parent's copies of the write ends must close, or the reads would never see end of file
    // after the child exits.
    close(out->write);
    close(err->write);
    FinishedProcess finished;
    if (pid) {
        // Both pipes are read together so that neither fills while the other waits.
        std::array<pollfd, 2> fds{{{out->read, POLLIN, 0}, {err->read, POLLIN, 0}}};
        std::array<std::string*, 2> into{&finished.out, &finished.err};
        int open_count = 2;
        while (open_count > 0) {
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                std::array<char, 4096> buffer;
                ssize_t const n = read(fds[i].fd, buffer.data(), buffer.size());
                if (n > 0) {
                    into[i]->append(buffer.data(), static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
        int status = 0;
        while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
        }
        finished.exit_code = exit_code(status);
    }
    close(out->read);
    close(err->read);
    // The read ends are closed above before a spawn error is returned.
    if (!pid)
        return std::unexpected(pid.error());
    return finished;
}

std::expected<ChildProcess, std::string> ChildProcess::start(std::vector<std::string> const& argv) {
    auto err = make_pipe();
    if (!err)
        return std::unexpected(err.error());
    // -1 sends standard output to /dev/null.
    auto pid = spawn(argv, -1, err->write, true);
    close(err->write);
    if (!pid) {
        close(err->read);
        return std::unexpected(pid.error());
    }
    return ChildProcess(*pid, err->read);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_err_fd(std::exchange(other.m_err_fd, -1)),
      m_ended(other.m_ended), m_err(std::move(other.m_err)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_err_fd = std::exchange(other.m_err_fd, -1);
        m_ended = other.m_ended;
        m_err = std::move(other.m_err);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
}

void ChildProcess::drain() {
    if (m_err_fd >= 0)
        read_available(m_err_fd, m_err, false);
}

bool ChildProcess::running() {
    if (m_pid < 0 || m_ended)
        return false;
    drain();
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_ended = true;
        // The child is gone: whatever it wrote is in the pipe now.
        if (m_err_fd >= 0)
            read_available(m_err_fd, m_err, true);
        return false;
    }
    return true;
}

void ChildProcess::stop() {
    if (m_pid >= 0 && !m_ended) {
        kill(m_pid, SIGTERM);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_ended = true;
    }
    if (m_err_fd >= 0)
        close(m_err_fd);
    // Resetting both to -1 makes a second stop(), such as the destructor's after an explicit call,
    // do nothing.
    m_err_fd = -1;
    m_pid = -1;
}

} // namespace dbc
