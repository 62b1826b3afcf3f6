// The MySQL engine against a real MariaDB server, side by side with its peers in one run:
//  (a) a 1000-row, 10-column mixed result fetched by whole processes: db-client-query against
//      the mariadb command-line client in batch mode (plain, and with TLS like ours), output to
//      /dev/null; and in-process, execute against a bare Connector/C mysql_use_result loop;
//  (b) list_catalog of a 500-table database, counts included, against the table-by-table
//      prepared statements;
//  (c) the peak memory of db-client-query running a SELECT over ten million rows.
// After the Google Benchmark timings, (a) and (b) are measured once more as CPU time spent by
// the client and the server together, which a loaded machine does not inflate.
// Server coordinates come from the env file of scripts/test-servers: $DBC_SERVER_ENV, else
// <build>/test-servers/env, else DBC_TEST_MYSQL_* in the environment.

#include "engines/mysql/mysql_connection.hpp"

#include "support/process.hpp"
#include "support/ratio_reporter.hpp"
#include "support/server_env.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace bench = dbc::bench;

// Port stays a string because it goes straight into child command lines; profile_for and
// BM_BareUseResult convert it where a number is needed.
struct Server {
    std::string host;
    std::string port;
    std::string user;
    std::string password;
    std::string database;
};
// Filled by main before benchmark::Initialize; every benchmark and report reads it afterwards.
Server g_server;

constexpr char const* k_mixed_database = "dbc_bench_mixed";
constexpr char const* k_catalog_database = "dbc_bench_catalog";
// build_databases compares the table count of the catalog database against this number to decide
// whether the existing set can be kept.
constexpr int k_catalog_tables = 500;

// The test server's process, found through the folder scripts/test-servers wrote its data to;
// 0 when unknown.
pid_t g_server_pid = 0;

// Looks for mariadb.path in the env file's folder: the substring up to and including the last
// slash. With no slash in the path, find_last_of gives npos, npos + 1 wraps to 0, and the file is
// looked up in the working directory. Returns 0 when mariadb.path has no first line, or when
// mysqld.pid cannot be read, since pid stays 0.
pid_t find_server_pid() {
    std::string const env = bench::env_file_path();
    std::ifstream path_file(env.substr(0, env.find_last_of('/') + 1) + "mariadb.path");
    std::string base;
    if (!std::getline(path_file, base))
        return 0;
    std::ifstream pid_file(base + "/mysqld.pid");
    long pid = 0;
    pid_file >> pid;
    return static_cast<pid_t>(pid);
}

// CPU time the server process has used so far, user and system; -1 when unknown.
double server_cpu_ms() {
    if (g_server_pid <= 0)
        return -1.0;
    // A missing /proc entry leaves stat empty, so rfind finds no parenthesis and the function
    // returns -1.
    std::ifstream stat_file(fmt::format("/proc/{}/stat", g_server_pid));
    std::string stat;
    std::getline(stat_file, stat);
    // The command name sits in parentheses and may contain spaces, so the remaining fields are
    // split only after the last closing parenthesis; close + 2 also skips the space after it.
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // After the command come state (3rd field of the line) … utime (14th) and stime (15th).
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    // utime and stime are in clock ticks; at 100 ticks per second, 250 ticks give 250 * 1000 / 100
    // = 2500 ms.
    return (utime + stime) * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Reads the five DBC_TEST_MYSQL_ keys through server_setting; the result goes into g_server.
Server load_server() {
    auto values = bench::read_env_file(bench::env_file_path());
    auto get = [&](char const* key) { return bench::server_setting(values, key); };
    return Server{get("DBC_TEST_MYSQL_HOST"), get("DBC_TEST_MYSQL_PORT"),
                  get("DBC_TEST_MYSQL_USER"), get("DBC_TEST_MYSQL_PASSWORD"),
                  get("DBC_TEST_MYSQL_DATABASE")};
}

// stoi throws on a port that is not a number; main catches it during setup, and main's catch does
// not cover later calls made by benchmarks.
dbc::ConnectionProfile profile_for(std::string const& database) {
    dbc::ConnectionProfile profile = dbc::ConnectionProfile::create(dbc::EngineKind::Mysql);
    profile.host = g_server.host;
    profile.port = static_cast<std::uint16_t>(std::stoi(g_server.port));
    profile.user = g_server.user;
    profile.password = g_server.password;
    profile.database = database;
    return profile;
}

dbc::mysql::Connection open_engine(std::string const& database) {
    auto connection = dbc::mysql::Connection::open(profile_for(database));
    if (!connection)
        throw std::runtime_error(connection.error());
    return std::move(*connection);
}

// Throws with the SQL text in front of the engine's error, so a setup failure names the statement
// that failed.
dbc::QueryResult run(dbc::mysql::Connection& connection, std::string const& sql) {
    auto result = connection.execute(sql);
    if (!result)
        throw std::runtime_error(sql + ": " + result.error());
    return std::move(*result);
}

// Opens the configured database first because the benchmark databases may not exist yet; each USE
// switches this one connection to the database the following statements work in.
void build_databases() {
    dbc::mysql::Connection connection = open_engine(g_server.database);
    // The mixed database is dropped and rebuilt on every run, so its 1000 rows always match the
    // SELECT * that the fetch benchmarks read.
    run(connection, fmt::format("DROP DATABASE IF EXISTS {}", k_mixed_database));
    run(connection, fmt::format("CREATE DATABASE {}", k_mixed_database));
    run(connection, fmt::format("USE {}", k_mixed_database));
    run(connection, "CREATE TABLE mixed (id INT PRIMARY KEY, qty INT, price DOUBLE, "
                    "name VARCHAR(40), note TEXT, code CHAR(8), amount DECIMAL(10,2), "
                    "flag TINYINT(1), data VARBINARY(32), maybe VARCHAR(20) NULL)");
    // Reads from MariaDB's sequence table seq_1_to_1000, one row per id from 1 to 1000; the last
    // column is NULL on every third row, so the fetch covers NULLs too.
    run(connection, "INSERT INTO mixed SELECT seq, seq * 7, seq * 0.25, CONCAT('name ', seq), "
                    "REPEAT('n', 40 + seq % 60), LEFT(MD5(seq), 8), seq / 3, seq % 2, "
                    "UNHEX(SHA2(seq, 256)), IF(seq % 3 = 0, NULL, CONCAT('m', seq)) "
                    "FROM seq_1_to_1000");

    // The 500 tables take a while to create; an existing complete set is kept.
    run(connection, fmt::format("CREATE DATABASE IF NOT EXISTS {}", k_catalog_database));
    run(connection, fmt::format("USE {}", k_catalog_database));
    auto count = run(connection, "SELECT COUNT(*) FROM information_schema.tables "
                                 "WHERE table_schema = DATABASE()");
    // Only an exact count of 500 keeps the set; 499 tables, or 500 plus another table, drop and
    // rebuild the whole database.
    if (count.rows.at(0).at(0) == dbc::Cell(std::int64_t{k_catalog_tables}))
        return;
    run(connection, fmt::format("DROP DATABASE {}", k_catalog_database));
    run(connection, fmt::format("CREATE DATABASE {}", k_catalog_database));
    run(connection, fmt::format("USE {}", k_catalog_database));
    // Tables are created in order because each foreign key names the table before it: t001 refers
    // to t000, and t000 refers to itself. {:03} turns 7 into t007.
    for (int i = 0; i < k_catalog_tables; ++i) {
        std::string const parent = fmt::format("t{:03}", i == 0 ? 0 : i - 1);
        run(connection,
            fmt::format("CREATE TABLE t{:03} (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL, "
                        "amount DECIMAL(10,2) DEFAULT 0, created DATETIME, parent_id INT, "
                        "note TEXT, KEY by_name (name), UNIQUE KEY by_pair (name, created), "
                        "FOREIGN KEY (parent_id) REFERENCES {} (id))",
                        i, parent));
        // Each table gets 1 + i % 20 rows: t000 gets 1, t019 gets 20, t020 gets 1 again. parent_id
        // is left NULL, so the foreign keys need no parent rows.
        run(connection, fmt::format("INSERT INTO t{:03} (id, name) SELECT seq, CONCAT('n', seq) "
                                    "FROM seq_1_to_{}",
                                    i, 1 + i % 20));
    }
}

// The password is not among the arguments; callers pass it to the child as DB_CLIENT_PASSWORD in
// the environment.
std::vector<std::string> query_tool_args(std::string const& database, std::string const& sql,
                                         std::string const& format) {
    return {
        DBC_QUERY_TOOL, "--mysql",    "--host", g_server.host, "--port", g_server.port, "--user",
        g_server.user,  "--database", database, "--format",    format,   "-c",          sql};
}

std::string const k_mixed_sql = "SELECT * FROM mixed";

void BM_QueryToolProcess(benchmark::State& state) {
    auto const args = query_tool_args(k_mixed_database, k_mixed_sql, "csv");
    for (auto _ : state) {
        auto outcome = bench::run_process(args, {"DB_CLIENT_PASSWORD=" + g_server.password},
                                          "/dev/null", bench::ChildErrors::Discarded);
        // Compares the raw wait status with zero, so a signal and a nonzero exit code are both
        // reported as failures.
        if (outcome.status != 0)
            state.SkipWithError("db-client-query failed");
    }
}
BENCHMARK(BM_QueryToolProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// --no-defaults keeps option files from changing the client's settings, and MYSQL_PWD supplies the
// password without putting it on the command line.
void mariadb_client(benchmark::State& state, bool tls) {
    std::vector<std::string> args = {"/usr/bin/mariadb", "--no-defaults",  "--batch",
                                     "--host",           g_server.host,    "--port",
                                     g_server.port,      "--user",         g_server.user,
                                     "--database",       k_mixed_database, "-e",
                                     k_mixed_sql};
    // Inserted at index 3, right after --batch and before --host, so the TLS run differs from the
    // plain one by that one option.
    if (tls)
        args.insert(args.begin() + 3, "--ssl");
    for (auto _ : state) {
        auto outcome = bench::run_process(args, {"MYSQL_PWD=" + g_server.password}, "/dev/null",
                                          bench::ChildErrors::Discarded);
        if (outcome.status != 0)
            state.SkipWithError("mariadb failed");
    }
}
void BM_MariadbClientProcess(benchmark::State& state) {
    mariadb_client(state, false);
}
void BM_MariadbClientTlsProcess(benchmark::State& state) {
    mariadb_client(state, true);
}
BENCHMARK(BM_MariadbClientProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MariadbClientTlsProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineExecute(benchmark::State& state) {
    dbc::mysql::Connection connection = open_engine(k_mixed_database);
    for (auto _ : state) {
        auto result = connection.execute(k_mixed_sql);
        // A result that is not exactly 1000 rows counts as a failure, so a partial read cannot
        // pass for a fast one.
        if (!result || result->rows.size() != 1000)
            state.SkipWithError("execute failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_EngineExecute)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same read with Connector/C alone, over a connection with the same options (TLS too).
void BM_BareUseResult(benchmark::State& state) {
    MYSQL* handle = mysql_init(nullptr);
    // Forcing TCP and turning on TLS through mysql_ssl_set with no key or certificates, with
    // server certificate checking off, is meant to match the connection options the engine uses.
    unsigned int const protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_ssl_set(handle, nullptr, nullptr, nullptr, nullptr, nullptr);
    my_bool const verify = 0;
    mysql_options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    if (!mysql_real_connect(handle, g_server.host.c_str(), g_server.user.c_str(),
                            g_server.password.c_str(), k_mixed_database,
                            static_cast<unsigned int>(std::stoi(g_server.port)), nullptr, 0)) {
        // The error text is passed on before the handle is closed, since mysql_error reads from
        // that handle.
        state.SkipWithError(mysql_error(handle));
        mysql_close(handle);
        return;
    }
    for (auto _ : state) {
        mysql_real_query(handle, k_mixed_sql.data(), k_mixed_sql.size());
        // mysql_use_result streams rows from the server without buffering the set, so every row
        // must be fetched before the next query on this handle.
        MYSQL_RES* result = mysql_use_result(handle);
        unsigned int const columns = mysql_num_fields(result);
        std::size_t bytes = 0;
        // Adds up the lengths of the non-NULL cells so each row's data is actually touched and the
        // loop cannot be optimized away.
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            unsigned long const* lengths = mysql_fetch_lengths(result);
            for (unsigned int i = 0; i < columns; ++i)
                bytes += row[i] ? lengths[i] : 0;
        }
        mysql_free_result(result);
        benchmark::DoNotOptimize(bytes);
    }
    mysql_close(handle);
}
BENCHMARK(BM_BareUseResult)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ListCatalogBulk(benchmark::State& state) {
    dbc::mysql::Connection connection = open_engine(k_catalog_database);
    for (auto _ : state) {
        auto catalog = connection.list_catalog();
        if (!catalog || catalog->front().tables.size() != k_catalog_tables)
            state.SkipWithError("list_catalog failed");
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_ListCatalogBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListCatalogPerTable(benchmark::State& state) {
    dbc::mysql::Connection connection = open_engine(k_catalog_database);
    for (auto _ : state) {
        auto catalog = connection.list_catalog_per_table();
        if (!catalog || catalog->front().tables.size() != k_catalog_tables)
            state.SkipWithError("list_catalog_per_table failed");
        benchmark::DoNotOptimize(catalog);
    }
}
// Fixed at 3 iterations because the table-by-table listing of 500 tables is the slow side.
BENCHMARK(BM_ListCatalogPerTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void report_large_select() {
    std::string const output = "/tmp/dbc-bench-mysql-large.json";
    auto const args =
        query_tool_args(g_server.database,
                        "SELECT seq, seq * 2, CONCAT('row ', seq) FROM seq_1_to_10000000", "json");
    auto outcome = bench::run_process(args, {"DB_CLIENT_PASSWORD=" + g_server.password},
                                      output.c_str(), bench::ChildErrors::Discarded);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    std::string const json = text.str();
    std::size_t rows = 0;
    // Counts the row separators and adds one for the first row: [[1],[2],[3]] has two "],[" and
    // the opening "rows":[[, giving 3.
    for (std::size_t at = json.find("],["); at != std::string::npos; at = json.find("],[", at + 1))
        ++rows;
    if (json.find("\"rows\":[[") != std::string::npos)
        ++rows;
    bool const truncated = json.find("\"truncated\":true") != std::string::npos;
    // max_rss_kib / 1024 gives MiB, and the goal compares the KiB value with 64 * 1024 = 65536.
    fmt::print("SELECT over 10,000,000 rows via db-client-query: exit {}, {} rows, truncated {}, "
               "peak memory {:.1f} MiB (goal under 64 MiB: {})\n",
               WEXITSTATUS(outcome.status), rows, truncated, outcome.max_rss_kib / 1024.0,
               outcome.max_rss_kib < 64 * 1024 ? "ok" : "MISSED");
    std::remove(output.c_str());
}

// Wall time on a loaded machine mostly measures waiting for a core. The CPU time that the client
// and the server spend per run does not depend on other load, and on an idle machine with a
// loopback server it is close to the wall time. Runs of the two sides alternate.
struct Work {
    // Both fields hold averages per run once measure_work or report_work has divided by the number
    // of runs.
    double wall_ms = 0;
    double cpu_ms = 0;
};

// run returns the client's CPU milliseconds; the server's share is the difference of two /proc
// readings around it and is left out when the first reading is -1. The wall clock also surrounds
// the call. Totals are divided by runs, so runs must be at least 1; here it is 1 or 5.
template <class Run> Work measure_work(Run&& run, int runs) {
    Work total;
    for (int i = 0; i < runs; ++i) {
        double const server_before = server_cpu_ms();
        auto const start = std::chrono::steady_clock::now();
        double const client_cpu = run();
        total.wall_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        double const server_after = server_cpu_ms();
        total.cpu_ms += client_cpu + (server_before >= 0 ? server_after - server_before : 0.0);
    }
    total.wall_ms /= runs;
    total.cpu_ms /= runs;
    return total;
}

void print_work(char const* label, Work ours, Work peer) {
    fmt::print("{}: client+server CPU {:.2f} ms vs {:.2f} ms, ratio {:.2f} (wall {:.2f} vs {:.2f} "
               "ms)\n",
               label, ours.cpu_ms, peer.cpu_ms, ours.cpu_ms / peer.cpu_ms, ours.wall_ms,
               peer.wall_ms);
}

// Without a server pid only the client's CPU could be counted, so the whole report is skipped
// rather than printing one-sided figures.
void report_work() {
    if (g_server_pid <= 0) {
        fmt::print("server process unknown: CPU figures left out\n");
        return;
    }
    constexpr int runs = 20;
    auto const ours_args = query_tool_args(k_mixed_database, k_mixed_sql, "csv");
    std::vector<std::string> const peer_args = {
        "/usr/bin/mariadb", "--no-defaults",  "--batch",     "--ssl",    "--host",
        g_server.host,      "--port",         g_server.port, "--user",   g_server.user,
        "--database",       k_mixed_database, "-e",          k_mixed_sql};
    Work ours, peer;
    // Ours and the peer alternate single runs 20 times; adding each result divided by 20 leaves
    // averages in ours and peer.
    for (int i = 0; i < runs; ++i) {
        Work const o = measure_work(
            [&] {
                return bench::run_process(ours_args, {"DB_CLIENT_PASSWORD=" + g_server.password},
                                          "/dev/null", bench::ChildErrors::Discarded)
                    .cpu_ms;
            },
            1);
        Work const p = measure_work(
            [&] {
                return bench::run_process(peer_args, {"MYSQL_PWD=" + g_server.password},
                                          "/dev/null", bench::ChildErrors::Discarded)
                    .cpu_ms;
            },
            1);
        ours.cpu_ms += o.cpu_ms / runs;
        ours.wall_ms += o.wall_ms / runs;
        peer.cpu_ms += p.cpu_ms / runs;
        peer.wall_ms += p.wall_ms / runs;
    }
    print_work("1000 x 10 fetch, whole processes: db-client-query / mariadb --batch --ssl", ours,
               peer);

    // list_catalog runs in this process, so the client's CPU is this process's own, read before
    // and after each call through own_cpu_ms.
    dbc::mysql::Connection connection = open_engine(k_catalog_database);
    Work bulk, per_table;
    // Three rounds of 5 bulk calls against 1 table-by-table call; each round's averages are
    // divided by 3 and summed, so the figures are averages over the rounds.
    for (int i = 0; i < 3; ++i) {
        Work const b = measure_work(
            [&] {
                double const before = bench::own_cpu_ms();
                auto catalog = connection.list_catalog();
                benchmark::DoNotOptimize(catalog);
                return bench::own_cpu_ms() - before;
            },
            5);
        Work const t = measure_work(
            [&] {
                double const before = bench::own_cpu_ms();
                auto catalog = connection.list_catalog_per_table();
                benchmark::DoNotOptimize(catalog);
                return bench::own_cpu_ms() - before;
            },
            1);
        bulk.cpu_ms += b.cpu_ms / 3;
        bulk.wall_ms += b.wall_ms / 3;
        per_table.cpu_ms += t.cpu_ms / 3;
        per_table.wall_ms += t.wall_ms / 3;
    }
    print_work("list_catalog, 500 tables with counts: bulk / table by table", bulk, per_table);
    // The goal is checked on client plus server CPU, which load elsewhere on the machine does not
    // inflate.
    fmt::print("list_catalog, 500 tables with counts: client+server CPU {:.1f} ms (goal under "
               "100 ms: {})\n",
               bulk.cpu_ms, bulk.cpu_ms < 100 ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    // Connection settings, the server pid and both databases are set up before Google Benchmark
    // starts, so a setup failure exits with 1 before any benchmark runs.
    try {
        g_server = load_server();
        g_server_pid = find_server_pid();
        build_databases();
    } catch (std::exception const& e) {
        fmt::print(stderr, "mysql_engine_bench: {}\n", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // The reporter keeps each benchmark's time, so the ratios below can be looked up by benchmark
    // name once all runs have finished.
    bench::RatioReporter reporter(bench::RatioDigits::TwoDecimals);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    reporter.print_ratio("1000 x 10 fetch, whole processes: db-client-query / mariadb --batch",
                         "BM_QueryToolProcess", "BM_MariadbClientProcess");
    reporter.print_ratio(
        "1000 x 10 fetch, whole processes: db-client-query / mariadb --batch --ssl",
        "BM_QueryToolProcess", "BM_MariadbClientTlsProcess");
    reporter.print_ratio("1000 x 10 fetch in process: execute / bare mysql_use_result loop",
                         "BM_EngineExecute", "BM_BareUseResult");
    reporter.print_ratio("list_catalog, 500 tables: bulk / table by table", "BM_ListCatalogBulk",
                         "BM_ListCatalogPerTable");
    double const bulk = reporter.ms("BM_ListCatalogBulk");
    // Printed only when ms gives a non-negative time for BM_ListCatalogBulk.
    if (bulk >= 0)
        fmt::print("list_catalog, 500 tables with counts: {:.1f} ms (goal under 100 ms: {})\n",
                   bulk, bulk < 100 ? "ok" : "MISSED");
    // The 10-million-row memory check and the CPU comparison run after the timings, outside Google
    // Benchmark's measurements.
    report_large_select();
    fmt::print("\n");
    report_work();
    benchmark::Shutdown();
    return 0;
}
