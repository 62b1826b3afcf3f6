// Exporting a cut result whole: the application's export (the statement run again on the
// worker, every row streamed to a new file) of a 1,000,000-row, 10-column table to CSV, beside
// the peers writing the same table as CSV to a file in the same run, alternating:
//   SQLite:     sqlite3 -csv FILE "SELECT …" > out
//   PostgreSQL: psql -X -c "\copy (SELECT …) TO STDOUT CSV" > out
// and, once, whether the exported bytes equal `db-client-query --format csv --max-rows 0` on the
// same data. Medians of --runs runs (3 by default); ours / peer below 1 means ours is faster.
// The goal: within 1.5x of each peer. Server coordinates come from scripts/test-servers' env
// file ($DBC_SERVER_ENV, else <build>/test-servers/env); without it only SQLite runs.

#include "app/connections.hpp"
#include "app/export/export_run.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "support/process.hpp"
#include "support/server_env.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace bench = dbc::bench;
namespace fs = std::filesystem;

// Every producer reads the rows in id order, so ours, the peer and the query tool should write
// them in the same order, which the byte comparison in measure depends on.
constexpr char const* k_select = "SELECT * FROM export_bench ORDER BY id";
// Used as the LIMIT of the recursive SQLite sequence and as the upper bound of generate_series, so
// both tables hold ids 1 through 1,000,000.
constexpr int k_rows = 1'000'000;

// Takes the vector by value so the caller's samples stay unsorted; {5, 1, 3} sorts to {1, 3, 5}
// and gives 3, while {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. main clamps runs to at least 1, so the
// vector is never empty here.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t const n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Any nonzero result from std::system counts as failure, whether the shell was not found or the
// command exited with an error; the exception reaches main's catch, which prints it and returns 1.
void run_shell(std::string const& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("preparing the data failed: " + command);
}

// Wraps text in single quotes for the shell and turns each embedded quote into close-quote,
// escaped quote, reopen, so it's becomes 'it'\''s'; the generated SQL and the password pass
// through unchanged.
std::string quoted(std::string const& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Elapsed time on the steady clock, which system clock adjustments cannot move, as fractional
// milliseconds.
double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A session connected to `profile`, holding the first page of k_select.
struct Ours {
    // Built in the initializer list because the session is made from a started worker; if the
    // worker cannot start, the constructor throws before any member exists.
    dbc::DbSession session;

    explicit Ours(dbc::ConnectionProfile profile)
        : session([] {
              auto worker = dbc::WorkerHandle::start();
              if (!worker)
                  throw std::runtime_error(worker.error());
              return dbc::DbSession(std::move(*worker));
          }()) {
        // The password is stored under profile.id before the profile is moved into profiles;
        // reading id or password after the move would not be reliable.
        session.passwords[profile.id] = profile.password;
        session.profiles.push_back(std::move(profile));
        // Each request is followed by settle_and_apply, and only then are connected, query_result
        // and status read.
        dbc::connect_active(session);
        dbc::settle_and_apply(session);
        if (!session.connected)
            throw std::runtime_error("connect: " + session.status.text());
        dbc::run_query(session, k_select);
        dbc::settle_and_apply(session);
        // Requiring a truncated first page ensures the result really is cut, so the export has
        // more rows to fetch than the page holds; an untruncated or missing result throws with the
        // status text.
        if (!session.query_result || !session.query_result->truncated)
            throw std::runtime_error("first page: " + session.status.text());
    }

    // The export of the whole result to `path`, in milliseconds.
    double export_to(fs::path const& path) {
        // Removed first so every timed run writes a new file rather than finding the previous
        // run's output.
        fs::remove(path);
        auto const start = std::chrono::steady_clock::now();
        // The clock runs from the start of the export through settle_and_apply; status is read
        // right after, and any kind other than Done throws, which ends the whole benchmark.
        dbc::start_export_run(
            session, dbc::ExportPlan{path, *session.query_result, dbc::export_source(session)},
            nullptr);
        dbc::settle_and_apply(session);
        double const ms = ms_since(start);
        if (session.status.kind() != dbc::AppStatus::Kind::Done)
            throw std::runtime_error("export: " + session.status.text());
        return ms;
    }
};

struct Peer {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;

    // The child's standard output goes to path and its error output is discarded; the time covers
    // starting the process through its exit.
    double write_to(fs::path const& path) const {
        auto const start = std::chrono::steady_clock::now();
        auto const outcome =
            bench::run_process(argv, env, path.c_str(), bench::ChildErrors::Discarded);
        double const ms = ms_since(start);
        // A child killed by a signal fails WIFEXITED, and one that exits with a nonzero code fails
        // the second test; either way the peer's name goes into the exception.
        if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0)
            throw std::runtime_error(name + " failed");
        return ms;
    }
};

// Reads the file in binary mode so the comparison is byte for byte; a file that cannot be opened
// yields an empty string.
std::string read_file(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void measure(std::string const& label, Ours& ours, Peer const& peer, Peer const& query_tool,
             fs::path const& folder, int runs) {
    fs::path const mine = folder / "ours.csv";
    fs::path const theirs = folder / "peer.csv";
    fs::path const tool = folder / "tool.csv";
    // One untimed pass of each side warms caches and connections and produces the files compared
    // below; the query tool runs only here and is never timed.
    ours.export_to(mine);
    peer.write_to(theirs);
    query_tool.write_to(tool);
    bool const same = read_file(mine) == read_file(tool);
    std::vector<double> ours_ms, peer_ms;
    // Ours and the peer alternate within each run, so a slowdown of the machine partway through
    // affects both medians instead of only one of them.
    for (int i = 0; i < runs; ++i) {
        ours_ms.push_back(ours.export_to(mine));
        peer_ms.push_back(peer.write_to(theirs));
    }
    double const o = median(ours_ms), p = median(peer_ms);
    // Byte counts are those of the files left by the last timed runs; a ratio above 1.5 misses the
    // goal.
    fmt::print("{}: export {:.0f} ms ({} bytes); {} {:.0f} ms ({} bytes); ratio {:.2f} (goal "
               "<= 1.5); bytes equal to db-client-query --format csv --max-rows 0: {}\n",
               label, o, fs::file_size(mine), peer.name, p, fs::file_size(theirs), o / p,
               same ? "yes" : "NO");
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    // Stops one short of argc so "--runs" always has a following value; a non-numeric or negative
    // value makes atoi give 0 or less, which max raises to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    try {
        // Cleared and recreated at the start so files left by an earlier failed run cannot mix
        // into this one.
        fs::path const folder = fs::temp_directory_path() / "dbc-export-bench";
        fs::remove_all(folder);
        fs::create_directories(folder);

        std::string const file = (folder / "export_bench.db").string();
        // Both the file name and the SQL go through quoted, so spaces and quotes in the temporary
        // path cannot split the sqlite3 command.
        run_shell(fmt::format(
            "sqlite3 {} {}", quoted(file),
            quoted(fmt::format(
                "CREATE TABLE export_bench AS WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT "
                "g + 1 FROM s LIMIT {}) SELECT g AS id, g * 7 AS a, g / 3.0 AS b, 'name ' || g "
                "AS c, 'text ' || g AS d, g % 2 AS e, g * 1.25 AS f, CASE WHEN g % 5 = 0 THEN "
                "NULL ELSE 'x' || g END AS h, g * 1000003 AS i, '2024-01-' || (g % 28 + 1) AS j "
                "FROM s",
                k_rows))));
        {
            auto profile = dbc::ConnectionProfile::create(dbc::EngineKind::Sqlite);
            profile.file_path = file;
            // Kept in its own block so the SQLite session and its worker are destroyed before the
            // PostgreSQL part starts.
            Ours ours(profile);
            measure("SQLite 1,000,000 x 10 to CSV", ours,
                    Peer{"sqlite3 -csv", {"/usr/bin/sqlite3", "-csv", file, k_select}, {}},
                    Peer{"db-client-query",
                         {DBC_QUERY_TOOL, "--sqlite", file, "--format", "csv", "--max-rows", "0",
                          "-c", k_select},
                         {}},
                    folder, runs);
        }

        auto const settings = bench::read_env_file(bench::env_file_path());
        // Only the host key is tested; if any of the other four keys is absent, server_setting
        // decides what is returned.
        if (settings.contains("DBC_TEST_PG_HOST")) {
            auto get = [&](char const* key) { return bench::server_setting(settings, key); };
            std::string const host = get("DBC_TEST_PG_HOST");
            std::string const port = get("DBC_TEST_PG_PORT");
            std::string const user = get("DBC_TEST_PG_USER");
            std::string const password = get("DBC_TEST_PG_PASSWORD");
            std::string const database = get("DBC_TEST_PG_DATABASE");
            // Host and port are passed to the shell unquoted, while user, database, password and
            // SQL are quoted; the table is dropped first so each run recreates it.
            run_shell(fmt::format(
                "PGPASSWORD={} psql -X -q -h {} -p {} -U {} -d {} -c {}", quoted(password), host,
                port, quoted(user), quoted(database),
                quoted(fmt::format(
                    "DROP TABLE IF EXISTS export_bench; CREATE TABLE export_bench AS SELECT g AS "
                    "id, g * 7 AS a, g / 3.0::float8 AS b, 'name ' || g AS c, 'text ' || g AS d, "
                    "g % 2 AS e, g * 1.25::float8 AS f, CASE WHEN g % 5 = 0 THEN NULL ELSE 'x' "
                    "|| g END AS h, g::int8 * 1000003 AS i, date '2024-01-01' + g % 28 AS j "
                    "FROM generate_series(1, {}) g",
                    k_rows))));
            auto profile = dbc::ConnectionProfile::create(dbc::EngineKind::Postgres);
            profile.host = host;
            // A port that is not a number makes stoi throw, which main reports before returning 1.
            profile.port = static_cast<std::uint16_t>(std::stoi(port));
            profile.user = user;
            profile.password = password;
            profile.database = database;
            Ours ours(profile);
            measure(
                "PostgreSQL 1,000,000 x 10 to CSV", ours,
                Peer{"psql \\copy … TO STDOUT CSV",
                     {"/usr/bin/psql", "-X", "-h", host, "-p", port, "-U", user, "-d", database,
                      "-c", fmt::format("\\copy ({}) TO STDOUT CSV HEADER", k_select)},
                     {"PGPASSWORD=" + password}},
                Peer{"db-client-query",
                     {DBC_QUERY_TOOL, "--postgres", "--host", host, "--port", port, "--user", user,
                      "--database", database, "--format", "csv", "--max-rows", "0", "-c", k_select},
                     {"DB_CLIENT_PASSWORD=" + password}},
                folder, runs);
        } else {
            fmt::print("PostgreSQL: no test server (scripts/test-servers start), skipped\n");
        }
        // Reached only when every step succeeded; after an exception the folder and its files
        // remain for inspection.
        fs::remove_all(folder);
    } catch (std::exception const& e) {
        // Every failure, whether a setup command, a connection, an export or a peer exit, ends
        // here with exit code 1.
        fmt::print(stderr, "export_bench: {}\n", e.what());
        return 1;
    }
    return 0;
}
