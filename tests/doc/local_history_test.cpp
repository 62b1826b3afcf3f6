// The local query history on real files: what survives a restart, search, clearing, the bound,
// damaged lines, recording turned off, the private modes, and the user's setting.

#include "doc/local_history.hpp"
#include "doc/user_settings.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace dbc {
namespace {

// Gives each test its own folder under the system temp directory and removes it, with everything
// inside, on destruction. The error_code overload of remove_all keeps the destructor from throwing
// if removal fails.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 fmt::format("dbc-history-test-{}{}", rd(), rd());
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Every entry has the same connection and summary. Tests pass a small `at` value when they need
// distinct start times.
HistoryEntry run(std::string sql, std::int64_t at = 1'700'000'000'000) {
    HistoryEntry e;
    e.sql = std::move(sql);
    e.connection_id = "7f0c1a52-6a38-4d1a-9a65-2f4a8e3c9b10";
    e.connection_name = "Shop";
    e.started_ms = at;
    e.duration_ms = 1.5;
    e.summary = "3 rows · 1.5 ms";
    return e;
}

std::string read_text(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Masks st_mode with 0777 so only the permission bits are compared against 0700 and 0600. A failed
// stat records a test failure first.
unsigned mode_of(std::filesystem::path const& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Lists the SQL of the returned page in the order search returned it, so tests can compare
// ordering directly.
std::vector<std::string> sqls(HistoryMatches const& m) {
    std::vector<std::string> out;
    for (auto const& e : m.entries)
        out.push_back(e.sql);
    return out;
}

// The SQL holds a newline, quotes and non-ASCII text. The encoder must escape the newline, because
// the line may contain exactly one '\n', at its end. Decoding must give back an equal entry, id
// and error included.
TEST(HistoryLine, RoundTripsEveryField) {
    HistoryEntry e = run("SELECT 'line\nbreak', \"quote\" -- ünïcode");
    e.id = "id-1";
    e.error = "no such table: orders";
    std::string const line = encode_history_line(e);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(decode_history_line(line), e);
}

// Each case must decode to an empty result. The cases cover a truncated line, JSON that is not an
// object, a missing sql member, members of the wrong type and raw bytes.
TEST(HistoryLine, RefusesWhatIsNotACompleteEntry) {
    std::string const good = encode_history_line(run("SELECT 1"));
    struct Case {
        char const* name;
        std::string line;
    };
    Case const cases[] = {
        {"empty", ""},
        {"half written", good.substr(0, good.size() / 2)},
        {"not an object", "[1,2,3]"},
        {"missing sql",
         R"({"id":"a","connection_id":"c","connection":"n","started_ms":1,"duration_ms":1,"summary":""})"},
        {"sql not text",
         R"({"id":"a","sql":5,"connection_id":"c","connection":"n","started_ms":1,"duration_ms":1,"summary":""})"},
        {"time not an integer",
         R"({"id":"a","sql":"x","connection_id":"c","connection":"n","started_ms":"now","duration_ms":1,"summary":""})"},
        {"error not text",
         R"({"id":"a","sql":"x","connection_id":"c","connection":"n","started_ms":1,"duration_ms":1,"summary":"","error":true})"},
        {"binary garbage", std::string("\x00\xff\xfe{", 4)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_history_line(c.line));
    }
}

// Whitespace runs fold to one space and the ends are trimmed. Text longer than max is cut to max
// characters and then gets "…". With max 9, "SELECT 'é" is nine characters but ten bytes, so the
// cut counts characters, not bytes.
TEST(HistoryLine, OneLineSqlFoldsSpaceAndCutsOnCharacters) {
    struct Case {
        char const* name;
        std::string sql;
        std::size_t max;
        std::string expected;
    };
    Case const cases[] = {
        {"short", "SELECT 1", 20, "SELECT 1"},
        {"white space folded", "  SELECT *\n\tFROM  orders\n", 40, "SELECT * FROM orders"},
        {"cut", "SELECT * FROM orders", 8, "SELECT *…"},
        {"cut before a multi-byte character", "SELECT 'ééé'", 9, "SELECT 'é…"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(one_line_sql(c.sql, c.max), c.expected);
    }
}

TEST(LocalHistory, SurvivesARestartInPrivateFiles) {
    TempFolder state;
    // A missing nested folder is created by LocalHistory itself, and the test later checks that
    // folder's mode.
    auto const folder = state.path() / "so.vask.db-client";
    {
        LocalHistory history(folder);
        history.record(run("SELECT * FROM orders", 1));
        auto failed = run("DELETE FROM missing", 2);
        failed.summary.clear();
        failed.error = "no such table: missing";
        history.record(failed);
        // Flushes before checking last_error, so any failure while writing the file is reported
        // here.
        history.flush();
        EXPECT_FALSE(history.last_error()) << *history.last_error();
    }
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / k_history_file_name), 0600u);
    // A second instance on the same folder reads back only what the first one wrote to the file.
    LocalHistory again(folder);
    ASSERT_EQ(again.size(), 2u);
    // Empty search words match every entry. The arguments are the words, then the offset, then the
    // page size.
    auto const all = again.search("", 0, 10);
    EXPECT_EQ(sqls(all), (std::vector<std::string>{"DELETE FROM missing", "SELECT * FROM orders"}));
    ASSERT_TRUE(all.entries[0].error);
    EXPECT_EQ(*all.entries[0].error, "no such table: missing");
    EXPECT_EQ(again.find(all.entries[1].id), all.entries[1]);
}

// Matching ignores case. Every word must appear somewhere in the SQL, even inside a longer word.
// Results come newest first.
TEST(LocalHistory, SearchMatchesEveryWordOfTheSqlNewestFirst) {
    TempFolder state;
    LocalHistory history(state.path());
    for (auto const* sql : {"SELECT * FROM orders", "select count(*) from ORDERS where paid",
                            "SELECT * FROM customers", "UPDATE orders SET paid = 1"})
        history.record(run(sql));
    struct Case {
        char const* name;
        char const* words;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        {"one word, any case",
         "orders",
         {"UPDATE orders SET paid = 1", "select count(*) from ORDERS where paid",
          "SELECT * FROM orders"}},
        {"every word",
         "paid ORDERS",
         {"UPDATE orders SET paid = 1", "select count(*) from ORDERS where paid"}},
        {"part of a word", "custom", {"SELECT * FROM customers"}},
        {"nothing", "invoices", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sqls(history.search(c.words, 0, 50)), c.expected);
    }
    // Offset 1 with a page size of 1 returns the second of the three matches. total still counts
    // all three.
    auto const page = history.search("orders", 1, 1);
    EXPECT_EQ(page.total, 3u);
    EXPECT_EQ(sqls(page), (std::vector<std::string>{"select count(*) from ORDERS where paid"}));
}

TEST(LocalHistory, ClearForgetsHereAndInTheFile) {
    TempFolder state;
    {
        LocalHistory history(state.path());
        history.record(run("SELECT 1"));
        history.record(run("SELECT 2"));
        // clear must change the generation, so a caller comparing generations can tell that
        // earlier results no longer hold.
        auto const before = history.generation();
        history.clear();
        EXPECT_NE(history.generation(), before);
        EXPECT_EQ(history.size(), 0u);
        history.record(run("SELECT 3"));
        history.flush();
    }
    LocalHistory again(state.path());
    EXPECT_EQ(sqls(again.search("", 0, 10)), (std::vector<std::string>{"SELECT 3"}));
}

// Thirty-five runs against a bound of ten entries, each flushed on its own, force at least one
// compaction of the file.
TEST(LocalHistory, KeepsTheNewestRunsWithinTheBound) {
    TempFolder state;
    HistoryBound const bound{.max_entries = 10, .max_bytes = 1 << 20};
    {
        LocalHistory history(state.path(), bound);
        for (int i = 0; i < 35; ++i) {
            history.record(run(fmt::format("SELECT {}", i)));
            // One batch per run, as when runs are seconds apart.
            history.flush();
        }
        EXPECT_EQ(history.size(), 10u);
        EXPECT_GE(history.compactions(), 1u);
        EXPECT_FALSE(history.last_error());
    }
    std::string const text = read_text(state.path() / k_history_file_name);
    // The file carries at most a tenth more than the bound between compactions.
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 11);
    EXPECT_EQ(mode_of(state.path() / k_history_file_name), 0600u);
    LocalHistory again(state.path(), bound);
    auto const all = again.search("", 0, 100);
    ASSERT_EQ(all.entries.size(), 10u);
    // Newest first, the ten kept runs are 34 down to 25.
    EXPECT_EQ(all.entries.front().sql, "SELECT 34");
    EXPECT_EQ(all.entries.back().sql, "SELECT 25");
}

// Calls the compaction function directly on text. "SELECT {:03}" gives every line the same length,
// so line is exact. The byte bound is 20 lines and the entry bound of 1000 never applies.
// Compaction keeps nine tenths of the byte bound: 18 lines, the newest ones.
TEST(LocalHistory, ByteBoundCutsTheOldest) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += encode_history_line(run(fmt::format("SELECT {:03}", i)));
    std::size_t const line = text.size() / 100;
    std::string const kept = compacted_history(text, {.max_entries = 1000, .max_bytes = 20 * line});
    // Nine tenths of the byte bound, the newest lines.
    EXPECT_EQ(kept.size(), 18 * line);
    EXPECT_TRUE(kept.ends_with(encode_history_line(run("SELECT 099"))));
}

TEST(LocalHistory, DamagedLinesAreSkippedAndTheRestKept) {
    TempFolder state;
    std::string const first = encode_history_line(run("SELECT 'first'"));
    std::string const second = encode_history_line(run("SELECT 'second'"));
    {
        std::ofstream out(state.path() / k_history_file_name, std::ios::binary);
        // A damaged line in the middle, and a last line cut short by a crash.
        out << first << "{\"id\": garbage\n" << second << second.substr(0, 20);
    }
    {
        LocalHistory history(state.path());
        // Both the garbage line and the cut last line count as skipped, and the two good lines are
        // kept.
        EXPECT_EQ(history.skipped_lines(), 2u);
        EXPECT_EQ(sqls(history.search("", 0, 10)),
                  (std::vector<std::string>{"SELECT 'second'", "SELECT 'first'"}));
        // The next run does not run into the cut line.
        history.record(run("SELECT 'third'"));
        history.flush();
    }
    LocalHistory again(state.path());
    // All three runs read back, so the new line was not joined onto the cut fragment before it.
    EXPECT_EQ(sqls(again.search("", 0, 10)),
              (std::vector<std::string>{"SELECT 'third'", "SELECT 'second'", "SELECT 'first'"}));
}

// With recording off, record keeps nothing in memory and flush writes nothing. Not even the folder
// is created.
TEST(LocalHistory, TurnedOffWritesNothing) {
    TempFolder state;
    auto const folder = state.path() / "so.vask.db-client";
    {
        LocalHistory history(folder);
        history.set_enabled(false);
        history.record(run("SELECT 'secret project'"));
        history.flush();
        EXPECT_EQ(history.size(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A statement longer than k_history_max_line is dropped without touching the next record.
TEST(LocalHistory, AStatementTooLargeToKeepIsLeftOut) {
    TempFolder state;
    LocalHistory history(state.path());
    history.record(run("SELECT '" + std::string(k_history_max_line, 'x') + "'"));
    history.record(run("SELECT 1"));
    EXPECT_EQ(sqls(history.search("", 0, 10)), (std::vector<std::string>{"SELECT 1"}));
}

// Loading gives true when there is no folder or file. Saving rewrites only the history member and
// keeps "theme". The folder and file get private modes. A file that does not parse loads as
// enabled.
TEST(UserSettings, HistorySettingKeepsOtherMembers) {
    TempFolder config;
    auto const folder = config.path() / "so.vask.db-client";
    EXPECT_TRUE(load_history_enabled(folder));
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / k_settings_file_name);
        out << R"({"theme": "dark"})";
    }
    ASSERT_TRUE(save_history_enabled(folder, false));
    EXPECT_FALSE(load_history_enabled(folder));
    EXPECT_NE(read_text(folder / k_settings_file_name).find("\"theme\": \"dark\""),
              std::string::npos);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / k_settings_file_name), 0600u);
    ASSERT_TRUE(save_history_enabled(folder, true));
    EXPECT_TRUE(load_history_enabled(folder));
    {
        std::ofstream out(folder / k_settings_file_name);
        out << "{not json";
    }
    EXPECT_TRUE(load_history_enabled(folder));
}

} // namespace
} // namespace dbc
