// Control+C while db-client-query runs a statement: the statement is cancelled on the database
// worker and the program ends with the cancelled outcome.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::string slurp(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// CPU ticks (user + system) that the process's "db-worker" thread has used so far, or -1
// while there is no such thread.
long worker_ticks(pid_t pid) {
    std::filesystem::path const tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (auto const& task : std::filesystem::directory_iterator(tasks, error)) {
        if (slurp(task.path() / "comm") != "db-worker\n")
            continue;
        std::string const stat = slurp(task.path() / "stat");
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15)
                stime = std::stol(field);
        }
        return utime + stime;
    }
    return -1;
}

TEST(QueryCancel, ControlCCancelsTheRunningStatement) {
    std::string pattern = std::filesystem::temp_directory_path() / "dbc-cli-cancel-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    std::filesystem::path const dir = pattern;

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&files, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    char const* argv[] = {DBC_QUERY_PROGRAM, "--sample", "-c",
                          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
                          "SELECT count(*) FROM c",
                          nullptr};
    pid_t pid = 0;
    ASSERT_EQ(
        posix_spawn(&pid, DBC_QUERY_PROGRAM, &files, nullptr, const_cast<char**>(argv), environ),
        0);
    posix_spawn_file_actions_destroy(&files);

    // Connecting to the sample takes a few milliseconds of the worker's time; a fifth of a
    // second of it means the endless statement executes.
    long const ticks_per_second = sysconf(_SC_CLK_TCK);
    int status = 0;
    while (worker_ticks(pid) < ticks_per_second / 5) {
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended early: " << slurp(dir / "err");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(slurp(dir / "err"), "Cancelling query…\nReady\n");
    EXPECT_EQ(slurp(dir / "out"), "");

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
