// Scrolling a 1,000,000-row result to its end: the application's session on a real worker runs
// `SELECT * FROM pages_bench` (10 narrow columns) on a SQLite file, takes the first
// page, then asks for page after page (5000 rows each) from the open statement until the rows
// run out, as the grid does when its view nears the last row held. Printed:
//   - the first page's time (run to rows applied);
//   - per further page, the UI thread's work (applying the page and growing the grid's order):
//     median and maximum of the thread's CPU time, against the 16 ms of a frame, with the wall
//     time beside it; and the worker's time per page;
//   - the resident memory the held rows add, beside sqlite3 printing the same rows (its
//     maximum resident size) in the same run;
//   - where the window's memory bound stops loading.
// No server is needed.

#include "app/connections.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/result_pages.hpp"
#include "app/ui/results_grid.hpp"
#include "support/process.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <time.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// In the table's stored order: the first page does not wait for a sort.
constexpr char const* k_select = "SELECT * FROM pages_bench";
constexpr int k_rows = 1'000'000;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The calling thread's CPU time: on a machine shared with other builds, wall time also counts
// the waits for a core, which are not work of the UI thread.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

long resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:"))
            return std::atol(line.c_str() + 6);
    return 0;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Run {
    double first_page_ms = 0.0;
    std::vector<double> ui_ms;
    std::vector<double> ui_cpu_ms;
    std::vector<double> worker_ms;
    std::size_t rows = 0;
    long added_kib = 0;
    std::uint64_t held_bytes = 0;
    bool memory_full = false;
};

Run scroll_to_end(std::string const& file, std::uint64_t memory_bound) {
    auto worker = dbc::WorkerHandle::start();
    if (!worker)
        throw std::runtime_error(worker.error());
    dbc::DbSession session(std::move(*worker));
    auto profile = dbc::ConnectionProfile::create(dbc::EngineKind::Sqlite);
    profile.file_path = file;
    session.profiles.push_back(profile);
    dbc::connect_active(session);
    dbc::settle_and_apply(session);
    if (!session.connected)
        throw std::runtime_error("connect: " + session.status.text());
    session.result_paging.memory_bound = memory_bound;
    dbc::view::GridState grid;

    Run run;
    long const before_kib = resident_kib();
    auto const start = Clock::now();
    dbc::run_query(session, k_select);
    dbc::settle_and_apply(session);
    run.first_page_ms = ms_between(start, Clock::now());
    if (!session.query_result || !session.query_result->truncated)
        throw std::runtime_error("first page: " + session.status.text());
    grid.generation = session.result_generation;
    dbc::view::rebuild_order(grid, *session.query_result);

    while (dbc::load_more_rows(session)) {
        auto const asked = Clock::now();
        auto answers = session.worker.settle();
        auto const arrived = Clock::now();
        double const cpu_before = thread_cpu_ms();
        for (auto& answer : answers)
            dbc::apply_response(session, std::move(answer));
        dbc::view::ensure_grid_rows(grid, *session.query_result);
        run.ui_cpu_ms.push_back(thread_cpu_ms() - cpu_before);
        auto const applied = Clock::now();
        run.worker_ms.push_back(ms_between(asked, arrived));
        run.ui_ms.push_back(ms_between(arrived, applied));
    }
    if (session.status.kind() == dbc::AppStatus::Kind::Failed)
        throw std::runtime_error("pages: " + session.status.text());
    run.rows = session.query_result->rows.size();
    run.added_kib = resident_kib() - before_kib;
    run.held_bytes = session.result_paging.held_bytes;
    run.memory_full = session.result_paging.memory_full;
    return run;
}

double max_of(std::vector<double> const& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void report(char const* label, Run const& run) {
    fmt::print("{}: {} rows held{}; first page {:.1f} ms (goal < 100); {} more pages: UI-thread "
               "work per page (thread CPU) median {:.2f} ms, max {:.2f} ms (goal < 16); wall "
               "median {:.2f} ms, max {:.2f} ms; worker per page median {:.1f} ms; resident "
               "memory added {:.0f} MB (held bytes counted {:.0f} MB)\n",
               label, run.rows, run.memory_full ? " (memory limit reached)" : "", run.first_page_ms,
               run.ui_ms.size(), median(run.ui_cpu_ms), max_of(run.ui_cpu_ms), median(run.ui_ms),
               max_of(run.ui_ms), median(run.worker_ms),
               static_cast<double>(run.added_kib) / 1024.0,
               static_cast<double>(run.held_bytes) / 1048576.0);
}

} // namespace

int main() {
    try {
        fs::path const folder = fs::temp_directory_path() / "dbc-pages-bench";
        fs::create_directories(folder);
        std::string const file = (folder / "pages_bench.db").string();
        if (!fs::exists(file)) {
            std::string const sql = fmt::format(
                "CREATE TABLE pages_bench AS WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT "
                "g + 1 FROM s LIMIT {}) SELECT g AS id, g * 7 AS a, g % 1000 AS b, 'n' || (g % "
                "97) AS c, g % 3 AS d, g % 2 AS e, g * 1.25 AS f, CASE WHEN g % 5 = 0 THEN NULL "
                "ELSE g % 11 END AS h, g % 13 AS i, 'd' || (g % 28) AS j FROM s",
                k_rows);
            auto const made =
                dbc::bench::run_process({"/usr/bin/sqlite3", file, sql}, {}, "/dev/null",
                                        dbc::bench::ChildErrors::Inherited);
            if (!WIFEXITED(made.status) || WEXITSTATUS(made.status) != 0)
                throw std::runtime_error("making the table failed");
        }
        report("SQLite 1,000,000 x 10, the window's bound",
               scroll_to_end(file, dbc::k_result_memory_bound));
        report("SQLite 1,000,000 x 10, no bound",
               scroll_to_end(file, std::numeric_limits<std::uint64_t>::max()));
        auto const peer = dbc::bench::run_process({"/usr/bin/sqlite3", file, k_select}, {},
                                                  "/dev/null", dbc::bench::ChildErrors::Discarded);
        fmt::print("sqlite3 printing the same rows: maximum resident {:.0f} MB, {:.0f} ms of CPU "
                   "(it streams; it holds no rows)\n",
                   static_cast<double>(peer.max_rss_kib) / 1024.0, peer.cpu_ms);
    } catch (std::exception const& e) {
        fmt::print(stderr, "result_pages_bench: {}\n", e.what());
        return 1;
    }
    return 0;
}
