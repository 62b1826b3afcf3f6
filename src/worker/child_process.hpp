#pragma once

// Child processes started from an argument vector (never through a shell), for the SSH tunnel
// and the tools that read host keys. Any thread.

#include <expected>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dbc {

struct FinishedProcess {
    int exit_code = -1; // -1 when it ended by a signal
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] looked up on the PATH) to its end with stdin from /dev/null and returns
// what it wrote. The error when it could not be started.
std::expected<FinishedProcess, std::string> run_to_end(std::vector<std::string> const& argv);

// A child that runs until it ends or is dropped: dropping it sends SIGTERM and reaps it. The
// child also gets SIGTERM when the thread that started it ends (PR_SET_PDEATHSIG), so a tunnel
// never outlives the worker that owns its connection.
class ChildProcess {
public:
    static std::expected<ChildProcess, std::string> start(std::vector<std::string> const& argv);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess();

    // Reads what the child wrote to stderr so far without blocking, and reaps it when it ended.
    // False once it has ended.
    bool running();
    // Everything read from its stderr so far.
    std::string const& error_output() const { return m_err; }
    pid_t pid() const { return m_pid; }

private:
    ChildProcess(pid_t pid, int err_fd) : m_pid(pid), m_err_fd(err_fd) {}
    void drain();
    void stop();

    pid_t m_pid = -1;
    int m_err_fd = -1;
    bool m_ended = false;
    std::string m_err;
};

} // namespace dbc
