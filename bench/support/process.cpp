/*
 * Starts peer programs with posix_spawn and reports what they cost: run_process builds
 * NUL-terminated argv and environment arrays from owned strings, redirects the child's output,
 * waits for it and reads its resource usage, and cpu_ms turns a rusage into milliseconds for both
 * children and this process.
 */
#include "support/process.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dbc::bench {

ProcessRun run_process(std::vector<std::string> const& argv,
                       std::vector<std::string> const& extra_env, char const* output,
                       ChildErrors errors) {
    // The extra entries go before the inherited ones, and a name given in both keeps both copies.
    std::vector<std::string> env_storage(extra_env);
    for (char** e = environ; *e; ++e)
        env_storage.emplace_back(*e);
    // envp and args point into the strings in env_storage and arg_storage, so those vectors must
    // not change until posix_spawn has returned.
    std::vector<char*> envp;
    for (auto& e : env_storage)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_storage(argv);
    std::vector<char*> args;
    for (auto& a : arg_storage)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout is always a fresh file at `output`, truncated and created 0600; a path that cannot be
    // opened makes the spawn fail.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (errors == ChildErrors::Discarded)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn takes args[0] as a path and does no PATH search; a child that starts and then
    // fails still gives a status here.
    int const spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(fmt::format("cannot start {}", argv[0]));
    ProcessRun outcome;
    rusage usage{};
    ::wait4(pid, &outcome.status, 0, &usage);
    outcome.max_rss_kib = usage.ru_maxrss;
    outcome.cpu_ms = cpu_ms(usage);
    return outcome;
}

// Adds seconds and microseconds separately: utime 1 s 500000 us and stime 0 s 250000 us give 1000
// + 750 = 1750 ms.
double cpu_ms(rusage const& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double own_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpu_ms(usage);
}

} // namespace dbc::bench
