// The Data tab's pages on each engine against the server's own answer: a sort is the server's
// ORDER BY over the whole table, keyset pages equal offset pages (NULLs included), and typed
// values and filters cannot change the statement.

#include "engines/browse_query.hpp"
#include "engines/connection.hpp"
#include "pg_server.hpp"
#include "servers/server_env.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dbc {
namespace {

constexpr std::uint64_t k_rows = 250;
constexpr std::uint64_t k_page = 40;

// Statuses that would break out of a pasted literal or comment.
std::vector<std::string> const k_hostile = {
    "it's", "x' OR '1'='1", "-- ", "a; DROP TABLE orders; --", "/*", "\\'", "\")--", "?",
};

class BrowsePages : public ::testing::TestWithParam<EngineKind> {
protected:
    void SetUp() override {
        EngineKind const kind = GetParam();
        ConnectionProfile profile = ConnectionProfile::create(kind);
        if (kind == EngineKind::Sqlite) {
            m_file = std::filesystem::temp_directory_path() /
                     fmt::format("dbc_browse_{}.sqlite", ::getpid());
            std::filesystem::remove(m_file);
            profile.file_path = m_file.string();
            m_schema = "main";
        } else if (kind == EngineKind::Postgres) {
            DBC_REQUIRE_PG_SERVER(server);
            m_pg_db.emplace(server, "browse");
            profile = server.profile(m_pg_db->name());
            m_schema = "public";
        } else {
            DBC_REQUIRE_SERVER_ENV(host, "DBC_TEST_MYSQL_HOST");
            DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_MYSQL_PORT");
            DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_MYSQL_USER");
            DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_MYSQL_PASSWORD");
            DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_MYSQL_DATABASE");
            profile.host = host;
            profile.port = static_cast<std::uint16_t>(std::stoi(port));
            profile.user = user;
            profile.password = password;
            profile.database = database;
            m_schema = database;
        }
        auto opened = connect(profile);
        ASSERT_TRUE(opened) << opened.error();
        m_connection.emplace(std::move(*opened));
        run("DROP TABLE IF EXISTS orders");
        run("DROP TABLE IF EXISTS loose");
        run("CREATE TABLE orders (id INTEGER PRIMARY KEY, status VARCHAR(40) NOT NULL, "
            "total INTEGER, ratio FLOAT)");
        run("CREATE TABLE loose (n INTEGER, label VARCHAR(20))");
        // Totals repeat (ties broken by the key) and every seventh is NULL.
        std::string values;
        for (std::uint64_t i = 1; i <= k_rows; ++i) {
            std::string const total = i % 7 == 0 ? "NULL" : std::to_string((i * 37) % 23);
            char const* status = i % 3 == 0 ? "shipped" : (i % 3 == 1 ? "open" : "held");
            values += fmt::format("{}({}, '{}', {}, {})", values.empty() ? "" : ", ", i, status,
                                  total, i % 5 == 0 ? "NULL" : fmt::format("{}.1", i % 9));
        }
        run("INSERT INTO orders (id, status, total, ratio) VALUES " + values);
        for (std::size_t i = 0; i < k_hostile.size(); ++i) {
            std::vector<Cell> const params = {static_cast<std::int64_t>(1000 + i), k_hostile[i]};
            std::string const sql =
                kind == EngineKind::Postgres
                    ? "INSERT INTO orders (id, status, total) VALUES ($1, $2, 5)"
                    : "INSERT INTO orders (id, status, total) VALUES (?, ?, 5)";
            auto inserted = execute(*m_connection, sql, params);
            ASSERT_TRUE(inserted) << inserted.error();
        }
        run("INSERT INTO loose (n, label) VALUES (3, 'c'), (1, 'a'), (2, 'b'), (NULL, 'z')");
    }

    void TearDown() override {
        if (m_connection) {
            if (GetParam() == EngineKind::Mysql) {
                run("DROP TABLE IF EXISTS orders");
                run("DROP TABLE IF EXISTS loose");
            }
            m_connection.reset();
        }
        if (!m_file.empty())
            std::filesystem::remove(m_file);
    }

    QueryResult run(std::string const& sql) {
        auto result = execute(*m_connection, sql);
        if (!result) {
            ADD_FAILURE() << sql << ": " << result.error();
            return {};
        }
        return std::move(*result);
    }

    // The first column of every row the server gives for sql.
    std::vector<std::string> server_ids(std::string const& sql) {
        std::vector<std::string> out;
        for (auto const& row : run(sql).rows)
            out.push_back(cell_display_text(row.at(0)));
        return out;
    }

    BrowseSpec spec(std::string table = "orders") const {
        BrowseSpec s;
        s.schema = m_schema;
        s.table = std::move(table);
        s.limit = k_page;
        if (s.table == "orders")
            s.key = {"id"};
        return s;
    }

    BrowsePage page(BrowseSpec const& s) {
        auto out = browse(*m_connection, s);
        if (!out) {
            ADD_FAILURE() << out.error();
            return {};
        }
        return std::move(*out);
    }

    static std::vector<std::string> ids(BrowsePage const& p, std::size_t column = 0) {
        std::vector<std::string> out;
        for (auto const& row : p.rows.rows)
            out.push_back(cell_display_text(row.at(column)));
        return out;
    }

    // Every page walked forward by key from the first.
    std::vector<std::string> walk_forward(BrowseSpec s) {
        std::vector<std::string> out;
        s.from = PageFrom::Offset;
        s.offset = 0;
        for (int guard = 0; guard < 100; ++guard) {
            BrowsePage const p = page(s);
            auto const part = ids(p);
            out.insert(out.end(), part.begin(), part.end());
            if (part.size() < s.limit)
                break;
            // Without an anchor the next page is found by offset.
            s.offset += s.limit;
            s.from = p.last_anchor.empty() ? PageFrom::Offset : PageFrom::After;
            s.anchor = p.last_anchor;
        }
        return out;
    }

    // Every page walked backward by key from the last.
    std::vector<std::string> walk_backward(BrowseSpec s) {
        std::vector<std::string> out;
        s.from = PageFrom::End;
        for (int guard = 0; guard < 100; ++guard) {
            BrowsePage const p = page(s);
            auto const part = ids(p);
            out.insert(out.begin(), part.begin(), part.end());
            if (part.size() < s.limit || p.first_anchor.empty())
                break;
            s.from = PageFrom::Before;
            s.anchor = p.first_anchor;
        }
        return out;
    }

    std::optional<DbConnection> m_connection;
    std::optional<test::ScratchDatabase> m_pg_db;
    std::filesystem::path m_file;
    std::string m_schema;
};

TEST_P(BrowsePages, SortIsTheServersOrderOverTheWholeTableWhicheverWayItIsWalked) {
    struct Case {
        char const* name;
        std::optional<BrowseSort> sort;
        char const* order_by;
    };
    Case const cases[] = {
        {"key only", std::nullopt, "id"},
        {"total ascending", BrowseSort{"total", SortDirection::Ascending}, "total, id"},
        {"total descending", BrowseSort{"total", SortDirection::Descending}, "total DESC, id DESC"},
        {"status ascending", BrowseSort{"status", SortDirection::Ascending}, "status, id"},
        {"key descending", BrowseSort{"id", SortDirection::Descending}, "id DESC"},
        {"float ascending", BrowseSort{"ratio", SortDirection::Ascending}, "ratio, id"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const expected =
            server_ids(fmt::format("SELECT id FROM orders ORDER BY {}", c.order_by));
        ASSERT_EQ(expected.size(), k_rows + k_hostile.size());
        BrowseSpec s = spec();
        s.sort = c.sort;
        EXPECT_EQ(walk_forward(s), expected);
        if (GetParam() != EngineKind::Mysql || !s.sort || s.sort->column != "ratio") {
            EXPECT_EQ(walk_backward(s), expected);
        }
        // Offset pages in the same order.
        std::vector<std::string> by_offset;
        for (s.offset = 0; s.offset < expected.size(); s.offset += k_page) {
            auto const part = ids(page(s));
            by_offset.insert(by_offset.end(), part.begin(), part.end());
        }
        EXPECT_EQ(by_offset, expected);
    }
}

TEST_P(BrowsePages, KeysetLastPageEqualsOffsetLastPage) {
    for (auto const& sort :
         {std::optional<BrowseSort>{}, std::optional(BrowseSort{"total", SortDirection::Ascending}),
          std::optional(BrowseSort{"total", SortDirection::Descending})}) {
        SCOPED_TRACE(sort ? sort->column +
                                (sort->direction == SortDirection::Descending ? " desc" : " asc")
                          : "none");
        BrowseSpec s = spec();
        s.sort = sort;
        s.count = true;
        s.from = PageFrom::End;
        BrowsePage const keyset = page(s);
        ASSERT_TRUE(keyset.total);
        EXPECT_EQ(*keyset.total, k_rows + k_hostile.size());
        s.from = PageFrom::Offset;
        s.offset = *keyset.total - k_page;
        EXPECT_EQ(ids(keyset), ids(page(s)));
        EXPECT_EQ(keyset.rows.columns, page(s).rows.columns);
    }
}

TEST_P(BrowsePages, TableWithoutKeyPagesByRowidOnSqliteAndByOffsetElsewhere) {
    BrowseSpec s = spec("loose");
    s.sort = BrowseSort{"n", SortDirection::Ascending};
    if (GetParam() == EngineKind::Sqlite)
        s.rowid_key = true;
    s.limit = 2;
    BrowsePage const first = page(s);
    // The rowid never shows as a column.
    EXPECT_EQ(first.rows.columns, (std::vector<std::string>{"n", "label"}));
    auto const expected = server_ids("SELECT label FROM loose ORDER BY n");
    std::vector<std::string> labels;
    for (auto const& row : first.rows.rows)
        labels.push_back(cell_display_text(row.at(1)));
    EXPECT_EQ(labels, (std::vector<std::string>{expected[0], expected[1]}));
    EXPECT_EQ(first.last_anchor.empty(), GetParam() != EngineKind::Sqlite);
    if (GetParam() == EngineKind::Sqlite) {
        s.from = PageFrom::After;
        s.anchor = first.last_anchor;
        BrowsePage const second = page(s);
        ASSERT_EQ(second.rows.rows.size(), 2u);
        EXPECT_EQ(cell_display_text(second.rows.rows[0].at(1)), expected[2]);
        EXPECT_EQ(cell_display_text(second.rows.rows[1].at(1)), expected[3]);
    }
}

TEST_P(BrowsePages, QuickFilterValuesNeverEscapeTheirParameter) {
    for (std::size_t i = 0; i < k_hostile.size(); ++i) {
        SCOPED_TRACE(k_hostile[i]);
        BrowseSpec s = spec();
        s.count = true;
        s.quick_filters = {{"status", k_hostile[i]}};
        BrowsePage const p = page(s);
        EXPECT_EQ(ids(p), std::vector<std::string>{std::to_string(1000 + i)});
        EXPECT_EQ(p.total, 1u);
    }
    // Two quick filters and a filter together, counted alike.
    BrowseSpec s = spec();
    s.count = true;
    s.filter = "total > 10";
    s.quick_filters = {{"status", "shipped"}, {"total", "17"}};
    auto const expected =
        server_ids("SELECT id FROM orders WHERE total > 10 AND status = 'shipped' AND total = 17 "
                   "ORDER BY id");
    BrowsePage const p = page(s);
    EXPECT_EQ(ids(p), expected);
    EXPECT_EQ(p.total, expected.size());
    EXPECT_EQ(server_ids("SELECT COUNT(*) FROM orders"),
              std::vector<std::string>{std::to_string(k_rows + k_hostile.size())});
}

TEST_P(BrowsePages, FilterIsOneConditionOrItIsRefused) {
    struct Case {
        char const* name;
        char const* filter;
        bool accepted;
        char const* server_where;
    };
    Case const cases[] = {
        {"plain", "status = 'shipped' AND total > 10", true, "status = 'shipped' AND total > 10"},
        {"ends in a line comment", "total > 10 -- big ones", true, "total > 10"},
        {"OR stays inside", "total = 1 OR total = 2", true, "(total = 1 OR total = 2)"},
        {"second statement", "1 = 1; DROP TABLE orders", false, nullptr},
        {"closes the parenthesis", "1 = 1) OR (1 = 1", false, nullptr},
        {"opens one", "(total > 1", false, nullptr},
        {"comment swallows the rest", "total > 1 /*", false, nullptr},
        {"open quote", "status = 'open", false, nullptr},
        {"parameter", "id = ?", false, nullptr},
        {"writes", "id IN (SELECT 1) AND 0 < (DELETE FROM orders)", false, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        BrowseSpec s = spec();
        s.filter = c.filter;
        s.limit = 1000;
        auto const out = browse(*m_connection, s);
        EXPECT_EQ(out.has_value(), c.accepted) << (out ? "" : out.error());
        if (out && c.server_where) {
            EXPECT_EQ(ids(*out),
                      server_ids(fmt::format("SELECT id FROM orders WHERE {} ORDER BY id",
                                             c.server_where)));
        }
        if (!out) {
            EXPECT_FALSE(out.error().empty());
        }
    }
    EXPECT_EQ(server_ids("SELECT COUNT(*) FROM orders"),
              std::vector<std::string>{std::to_string(k_rows + k_hostile.size())});
}

INSTANTIATE_TEST_SUITE_P(Engines, BrowsePages,
                         ::testing::Values(EngineKind::Sqlite, EngineKind::Postgres,
                                           EngineKind::Mysql),
                         [](auto const& info) {
                             switch (info.param) {
                             case EngineKind::Sqlite:
                                 return std::string("Sqlite");
                             case EngineKind::Postgres:
                                 return std::string("Postgres");
                             case EngineKind::Mysql:
                                 return std::string("Mysql");
                             }
                             return std::string("Unknown");
                         });

} // namespace
} // namespace dbc
