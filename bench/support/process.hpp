#pragma once

// Running peer programs from a benchmark and reading what they cost.

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace dbc::bench {

struct ProcessRun {
    int status = -1; // as wait4 gives it
    long max_rss_kib = 0;
    double cpu_ms = 0.0; // user and system
};

enum class ChildErrors { Inherited, Discarded };

// Runs argv with `extra_env` added to this process's environment, stdout to `output` (a path)
// and stderr inherited or sent to /dev/null, and waits for it. Throws when it cannot start.
ProcessRun run_process(std::vector<std::string> const& argv,
                       std::vector<std::string> const& extra_env, char const* output,
                       ChildErrors errors);

// User plus system time of `usage`, in milliseconds.
double cpu_ms(rusage const& usage);

// CPU time this process has used so far, user and system, in milliseconds.
double own_cpu_ms();

} // namespace dbc::bench
