// db-client-query as a whole process against the peer command-line clients, each pair measured
// in the same run, alternating, on the same 1000-row, 10-column table:
//   SQLite:     db-client-query --sqlite FILE --format csv   against  sqlite3 -csv FILE
//   PostgreSQL: db-client-query --postgres … --format csv    against  psql -X -At
//   MariaDB:    db-client-query --mysql … --format csv       against  mariadb -B
// Output goes to /dev/null. Each program runs --runs times (10 by default); the medians of wall
// time and of the process's CPU time (user + system, the client only) are printed with the
// ratios ours / peer: below 1 means ours costs less. Server coordinates come from the env file
// of scripts/test-servers ($DBC_SERVER_ENV, else <build>/test-servers/env); without it only the
// SQLite pair runs.

#include "support/process.hpp"
#include "support/server_env.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace bench = dbc::bench;

// argv[0] is the program path. env holds extra "NAME=value" entries given to the child, which
// keeps passwords off the command line.
struct Command {
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

// name labels the printed line and peer_name names the other client in it.
struct Pair {
    std::string name;
    std::string peer_name;
    Command ours;
    Command peer;
};

struct Sample {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// One run of a command whose output is dropped; throws when it fails.
Sample run_once(Command const& command) {
    auto const start = std::chrono::steady_clock::now();
    auto const outcome =
        bench::run_process(command.argv, command.env, "/dev/null", bench::ChildErrors::Discarded);
    auto const wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Any nonzero exit, or an end by signal, throws with the program's path. That ends the whole
    // run through main's catch, so no median mixes failed runs.
    if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0)
        throw std::runtime_error(fmt::format("{} failed", command.argv.front()));
    return Sample{wall, outcome.cpu_ms};
}

// Works on a sorted copy. For odd n it takes the middle value; for even n it averages the two
// middle ones, so {3, 1, 4, 2} gives (2 + 3) / 2 = 2.5. main keeps runs at 1 or more, so the
// vectors are never empty here.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t const n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// std::system hands the command to the shell, so any nonzero status, including a shell that cannot
// run it, throws.
void run_shell(std::string const& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("preparing the data failed: " + command);
}

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string quoted(std::string const& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The same query goes to every program, so each pair reads identical rows.
constexpr char const* k_select = "SELECT * FROM tool_bench";

// The old file is removed first because CREATE TABLE … AS would fail on a table that already
// exists. The recursive CTE gives 1000 rows of 10 columns, with h NULL on every fifth row.
Pair sqlite_pair(std::filesystem::path const& folder) {
    std::string const file = (folder / "tool_bench.db").string();
    std::filesystem::remove(file);
    run_shell(fmt::format(
        "sqlite3 {} {}", quoted(file),
        quoted("CREATE TABLE tool_bench AS WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + "
               "1 FROM s LIMIT 1000) SELECT g AS id, g * 7 AS a, g / 3.0 AS b, 'name ' || g AS c, "
               "'some longer text for row ' || g AS d, g % 2 AS e, g * 1.25 AS f, "
               "CASE WHEN g % 5 = 0 THEN NULL ELSE 'x' || g END AS h, g * 1000003 AS i, "
               "'2024-01-' || (g % 28 + 1) AS j FROM s")));
    return Pair{"SQLite 1000 rows to CSV",
                "sqlite3 -csv",
                {{DBC_QUERY_TOOL, "--sqlite", file, "-c", k_select, "--format", "csv"}, {}},
                {{"/usr/bin/sqlite3", "-csv", file, k_select}, {}}};
}

// Only the host key decides whether the server is there; the other settings are read without that
// check. Host and port go unquoted into the shell line, while the password, user and database are
// quoted.
std::optional<Pair> postgres_pair(bench::ServerSettings const& settings) {
    if (!settings.contains("DBC_TEST_PG_HOST"))
        return std::nullopt;
    auto get = [&](char const* key) { return bench::server_setting(settings, key); };
    std::string const host = get("DBC_TEST_PG_HOST");
    std::string const port = get("DBC_TEST_PG_PORT");
    std::string const user = get("DBC_TEST_PG_USER");
    std::string const password = get("DBC_TEST_PG_PASSWORD");
    std::string const database = get("DBC_TEST_PG_DATABASE");
    // The table is dropped and created on each run so every measurement reads the same freshly
    // built rows. psql's -X skips the user's startup file and -q quiets its messages.
    run_shell(fmt::format(
        "PGPASSWORD={} psql -X -q -h {} -p {} -U {} -d {} -c {}", quoted(password), host, port,
        quoted(user), quoted(database),
        quoted("DROP TABLE IF EXISTS tool_bench; CREATE TABLE tool_bench AS SELECT g AS id, g * 7 "
               "AS a, g / 3.0::float8 AS b, 'name ' || g AS c, 'some longer text for row ' || g "
               "AS d, g % 2 = 0 AS e, g * 1.25::float8 AS f, CASE WHEN g % 5 = 0 THEN NULL ELSE "
               "'x' || g END AS h, g::int8 * 1000003 AS i, date '2024-01-01' + g % 28 AS j FROM "
               "generate_series(1, 1000) g")));
    // Each program gets the password from its own environment variable: DB_CLIENT_PASSWORD for
    // ours, PGPASSWORD for psql. -A and -t make psql print unaligned rows with no header or
    // footer.
    return Pair{"PostgreSQL 1000 rows",
                "psql -X -At",
                {{DBC_QUERY_TOOL, "--postgres", "--host", host, "--port", port, "--user", user,
                  "--database", database, "-c", k_select, "--format", "csv"},
                 {"DB_CLIENT_PASSWORD=" + password}},
                {{"/usr/bin/psql", "-X", "-At", "-h", host, "-p", port, "-U", user, "-d", database,
                  "-c", k_select},
                 {"PGPASSWORD=" + password}}};
}

std::optional<Pair> mariadb_pair(bench::ServerSettings const& settings) {
    if (!settings.contains("DBC_TEST_MYSQL_HOST"))
        return std::nullopt;
    auto get = [&](char const* key) { return bench::server_setting(settings, key); };
    std::string const host = get("DBC_TEST_MYSQL_HOST");
    std::string const port = get("DBC_TEST_MYSQL_PORT");
    std::string const user = get("DBC_TEST_MYSQL_USER");
    std::string const password = get("DBC_TEST_MYSQL_PASSWORD");
    std::string const database = get("DBC_TEST_MYSQL_DATABASE");
    // seq_1_to_1000 is a table from MariaDB's sequence engine and supplies the 1000 numbers.
    // MYSQL_PWD carries the password.
    run_shell(fmt::format(
        "MYSQL_PWD={} mariadb -h {} -P {} -u {} {} -e {}", quoted(password), host, port,
        quoted(user), quoted(database),
        quoted("DROP TABLE IF EXISTS tool_bench; CREATE TABLE tool_bench AS SELECT seq AS id, seq "
               "* 7 AS a, seq / 3 AS b, CONCAT('name ', seq) AS c, CONCAT('some longer text for "
               "row ', seq) AS d, seq % 2 AS e, seq * 1.25e0 AS f, IF(seq % 5 = 0, NULL, "
               "CONCAT('x', seq)) AS h, seq * 1000003 AS i, DATE('2024-01-01') + INTERVAL seq % "
               "28 DAY AS j FROM seq_1_to_1000")));
    return Pair{
        "MariaDB 1000 rows",
        "mariadb -B",
        {{DBC_QUERY_TOOL, "--mysql", "--host", host, "--port", port, "--user", user, "--database",
          database, "-c", k_select, "--format", "csv"},
         {"DB_CLIENT_PASSWORD=" + password}},
        {{"/usr/bin/mariadb", "-B", "-h", host, "-P", port, "-u", user, database, "-e", k_select},
         {"MYSQL_PWD=" + password}}};
}

void measure(Pair const& pair, int runs) {
    // Once each first: caches warm, failures found before anything is timed.
    run_once(pair.ours);
    // Within each round ours runs right before the peer, so a change in machine load during the
    // run affects both sides alike.
    run_once(pair.peer);
    std::vector<double> ours_wall, ours_cpu, peer_wall, peer_cpu;
    for (int i = 0; i < runs; ++i) {
        Sample const ours = run_once(pair.ours);
        Sample const peer = run_once(pair.peer);
        ours_wall.push_back(ours.wall_ms);
        ours_cpu.push_back(ours.cpu_ms);
        peer_wall.push_back(peer.wall_ms);
        peer_cpu.push_back(peer.cpu_ms);
    }
    double const ow = median(ours_wall), oc = median(ours_cpu);
    double const pw = median(peer_wall), pc = median(peer_cpu);
    // The ratios are ours divided by the peer. For example, a median wall time of 12 ms against 8
    // ms prints 1.50.
    fmt::print("{}: db-client-query wall {:.1f} ms, CPU {:.1f} ms; {} wall {:.1f} ms, CPU {:.1f} "
               "ms; ratio wall {:.2f}, CPU {:.2f}\n",
               pair.name, ow, oc, pair.peer_name, pw, pc, ow / pw, oc / pc);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    // Testing i + 1 < argc makes sure a value follows --runs, and the last --runs given wins. atoi
    // returns 0 for text that is not a number, and max turns that into 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    try {
        auto const folder = std::filesystem::temp_directory_path() / "dbc-query-tool-bench";
        std::filesystem::create_directories(folder);
        auto const settings = bench::read_env_file(bench::env_file_path());
        // The SQLite pair is always measured and comes first; the server pairs are added only when
        // the env file names their host.
        std::vector<Pair> pairs{sqlite_pair(folder)};
        if (auto pair = postgres_pair(settings))
            pairs.push_back(std::move(*pair));
        else
            fmt::print("PostgreSQL: no test server (scripts/test-servers start), skipped\n");
        if (auto pair = mariadb_pair(settings))
            pairs.push_back(std::move(*pair));
        else
            fmt::print("MariaDB: no test server (scripts/test-servers start), skipped\n");
        fmt::print("medians of {} runs each, alternating\n", runs);
        for (auto const& pair : pairs)
            measure(pair, runs);
        std::filesystem::remove_all(folder);
    } catch (std::exception const& e) {
        fmt::print(stderr, "query_tool_bench: {}\n", e.what());
        return 1;
    }
    return 0;
}
