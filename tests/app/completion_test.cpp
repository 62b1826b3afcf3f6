// Completion at a caret against catalogs: a SQLite file built here (read back through the
// engine's own listing) and a generated catalog of 10,000 relations. Each case is a statement
// with the caret marked by `|` and the items expected first.

#include "app/complete/completion.hpp"
#include "engines/connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace dbc::complete {
namespace {

// Tests completion at a caret against two catalogs. The first is a SQLite file built from k_shop
// and listed back through the engine, made once per suite in ShopCompletion; the second is 10,000
// generated relations held in memory. TempFolder makes a directory that is removed on destruction.
// sqlite_catalog runs a script one statement at a time and returns the engine's listing.
// complete_marked turns a `|` mark into a caret offset, and check compares the leading labels, an
// optional first insert and labels that must not appear.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the XXXXXX in place, so the buffer holds the created path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "dbc-complete-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A SQLite file holding `sql`, listed back through the engine.
Catalog sqlite_catalog(std::filesystem::path const& file, std::string const& sql) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.file_path = file.string();
    auto connection = connect(profile);
    if (!connection)
        throw std::runtime_error(connection.error());
    // Every ';' ends a statement, so the script must not have a semicolon inside a literal or
    // name; k_shop has none.
    for (std::size_t at = 0; at < sql.size();) {
        // find returns npos after the last ';', and min clamps that to the end: for "A;B", the
        // first pass runs "A" with end 1, and the second runs "B" with end 3, which leaves at at 4
        // and ends the loop.
        std::size_t const end = std::min(sql.find(';', at), sql.size());
        std::string const statement = sql.substr(at, end - at);
        // Skips pieces made only of spaces and line feeds, such as the trailing line feed after
        // the last ';'.
        if (statement.find_first_not_of(" \n") != std::string::npos) {
            auto result = execute(*connection, statement);
            if (!result)
                throw std::runtime_error(statement + ": " + result.error());
        }
        at = end + 1;
    }
    // Reads the catalog back through the engine's own listing, so the tests see the names as the
    // engine reports them.
    auto catalog = list_details(*connection);
    if (!catalog)
        throw std::runtime_error(catalog.error());
    return std::move(*catalog);
}

// Includes names that need quoting (one with a space and capitals, a reserved word as a table and
// as a column) and a view, which should count as a relation.
constexpr char const* k_shop = R"sql(
CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, email TEXT);
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total REAL, created_at TEXT);
CREATE TABLE order_items (order_id INTEGER, product_id INTEGER, quantity INTEGER);
CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, price REAL);
CREATE TABLE items_history (item_id INTEGER, changed_at TEXT);
CREATE TABLE "Order Details" ("Line No" INTEGER, note TEXT);
CREATE TABLE "group" (id INTEGER, "select" TEXT);
CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 100;
)sql";

struct Case {
    char const* name;
    char const* text;               // the caret is the `|`
    // Only these leading labels are compared; the items after them are not checked.
    std::vector<std::string> first; // labels expected first, in order
    // When set, it must equal the insert text of the first item, which checks quoting and keyword
    // case.
    std::optional<std::string> first_insert = std::nullopt;
    // Labels that must not appear anywhere in the items.
    std::vector<std::string> absent = {};
};

Completion complete_marked(std::string const& marked, CatalogIndex const& index,
                           EngineKind dialect) {
    // The text must contain `|`; without one, find returns npos and erase throws, which is why the
    // half-typed cases add a mark when it is missing.
    std::size_t const caret = marked.find('|');
    std::string text = marked;
    text.erase(caret, 1);
    return complete_at(text, caret, index, dialect);
}

void check(Case const& c, CatalogIndex const& index, EngineKind dialect) {
    SCOPED_TRACE(c.name);
    Completion const completion = complete_marked(c.text, index, dialect);
    std::vector<std::string> labels;
    for (auto const& item : completion.items)
        labels.push_back(item.label);
    // Guards the slice below and prints every label on failure.
    ASSERT_GE(labels.size(), c.first.size()) << fmt::format("{}", fmt::join(labels, ", "));
    std::vector<std::string> const head(labels.begin(),
                                        labels.begin() + static_cast<long>(c.first.size()));
    EXPECT_EQ(head, c.first) << fmt::format("{}", fmt::join(labels, ", "));
    if (c.first_insert) {
        EXPECT_EQ(completion.items.front().insert, *c.first_insert);
    }
    for (auto const& label : c.absent)
        EXPECT_EQ(std::count(labels.begin(), labels.end(), label), 0) << label;
}

class ShopCompletion : public ::testing::Test {
protected:
    // Builds the SQLite file and its index once for all ShopCompletion tests; teardown deletes the
    // index before removing the folder that holds the file.
    static void SetUpTestSuite() {
        s_folder = new TempFolder;
        s_index = new CatalogIndex(sqlite_catalog(s_folder->path() / "shop.db", k_shop),
                                   EngineKind::Sqlite, "main");
    }
    static void TearDownTestSuite() {
        delete s_index;
        delete s_folder;
    }
    static inline TempFolder* s_folder = nullptr;
    static inline CatalogIndex* s_index = nullptr;
};

// Covers ranking, quoting, aliases, subqueries, WITH queries and the restriction to the caret's
// own statement.
TEST_F(ShopCompletion, OffersWhatFitsTheCaret) {
    Case const cases[] = {
        {"relations after FROM, shortest prefix first",
         "SELECT * FROM or|",
         {"orders", "order_items", "Order Details"},
         "orders"},
        {"word starts after the prefixes", "SELECT * FROM it|", {"items_history", "order_items"}},
        {"initials of the words", "SELECT * FROM oi|", {"order_items"}},
        {"letters in order, last", "SELECT * FROM odtl|", {"Order Details"}, "\"Order Details\""},
        {"a reserved word as a name is quoted", "SELECT * FROM gro|", {"group"}, "\"group\""},
        {"a typed quote keeps the quote", "SELECT * FROM \"Ord|", {"orders"}, "\"orders\""},
        {"views are relations", "SELECT * FROM big|", {"big_orders"}},
        {"after JOIN", "SELECT * FROM orders o JOIN cu|", {"customers"}},
        {"after a comma of the FROM list", "SELECT * FROM customers c, pro|", {"products"}},
        {"after UPDATE", "UPDATE cus|", {"customers"}},
        {"after INSERT INTO", "INSERT INTO ord|", {"orders"}},
        {"alias in ON", "SELECT * FROM orders o JOIN customers c ON c.|", {"id", "name", "email"}},
        {"AS alias in the select list",
         "SELECT o.| FROM orders AS o",
         {"id", "total", "created_at", "customer_id"}},
        {"alias in WHERE narrows", "SELECT * FROM orders o WHERE o.tot|", {"total"}},
        {"alias inside a function call", "SELECT count(o.cu|) FROM orders o", {"customer_id"}},
        {"alias inside a subquery",
         "SELECT * FROM customers c WHERE c.id IN (SELECT oi.| FROM "
         "order_items oi)",
         {"order_id", "quantity", "product_id"}},
        {"outer alias inside a subquery",
         "SELECT * FROM customers c WHERE EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = "
         "c.|)",
         {"id", "name", "email"}},
        {"a subquery's columns through its alias",
         "SELECT s.| FROM (SELECT id, total AS amount FROM orders) s",
         {"id", "amount"}},
        {"a subquery's star", "SELECT s.na| FROM (SELECT * FROM products) AS s", {"name"}},
        {"table name as qualifier", "SELECT customers.| FROM customers", {"id", "name", "email"}},
        {"quoted column of a quoted table",
         "SELECT d.| FROM \"Order Details\" d",
         {"note", "Line No"}},
        {"columns before functions and keywords",
         "SELECT cre| FROM orders",
         {"created_at", "CREATE VIEW"}},
        {"keywords keep the typed case", "sel|", {"SELECT"}, "select"},
        {"upper-case keywords", "SEL|", {"SELECT"}, "SELECT"},
        {"the caret's statement only",
         "SELECT name FROM customers; SELECT * FROM orders WHERE "
         "tot|",
         {"total"},
         std::nullopt,
         {"name", "email"}},
        {"column named like a keyword is quoted",
         "SELECT g.sel| FROM \"group\" g",
         {"select"},
         "\"select\""},
        {"a WITH query is a relation",
         "WITH big AS (SELECT id, total FROM orders WHERE total > 10) SELECT * FROM b|",
         {"big", "big_orders"}},
        {"a WITH query's columns through its alias",
         "WITH big AS (SELECT id, total AS amount FROM orders) SELECT b.| FROM big b",
         {"id", "amount"}},
        {"a WITH query's column list",
         "WITH t(a_one, a_two) AS (SELECT id, total FROM orders) SELECT t.| FROM t",
         {"a_one", "a_two"}},
        {"the second WITH query of a list",
         "WITH a AS (SELECT id FROM orders), b AS MATERIALIZED (SELECT name AS who FROM "
         "customers) SELECT b.| FROM a JOIN b ON a.id = b.who",
         {"who"}},
        {"a WITH query hides a table of its name",
         "WITH orders AS (SELECT 1 AS only_col) SELECT orders.| FROM orders",
         {"only_col"},
         std::nullopt,
         {"total", "customer_id"}},
        {"a recursive WITH query's columns in the select list",
         "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 5) SELECT | "
         "FROM n",
         {"k"}},
        {"a WITH query's star", "WITH p AS (SELECT * FROM products) SELECT p.pr| FROM p", {"price"}},
    };
    for (auto const& c : cases)
        check(c, *s_index, EngineKind::Sqlite);
}

// A caret inside a string literal, a line comment, a block comment or a number must get no items.
TEST_F(ShopCompletion, OffersNothingInsideLiteralsAndComments) {
    char const* const cases[] = {
        "SELECT 'or|' FROM orders",
        "SELECT * FROM orders -- or|",
        "SELECT * FROM /* or| */ orders",
        "SELECT 12|",
    };
    for (char const* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(complete_marked(text, *s_index, EngineKind::Sqlite).items.empty());
    }
}

// Text as it is while being typed: unclosed quotes and parentheses, stray dots, semicolons,
// names with bytes outside ASCII. The typed part always lies before the caret.
TEST_F(ShopCompletion, HalfTypedTextStaysInBounds) {
    char const* const cases[] = {
        "|",
        ";;;|",
        "\"unterminated|",
        "SELECT * FROM \"a\"\"b|",
        "SELECT * FROM \"Order Details|\" x",
        "SELECT ((((((|",
        "FROM .|",
        "..|",
        "SELECT é|",
        "SELECT * FROM (SELECT * FROM (SELECT|",
        "SELECT x.| FROM (",
        "UPDATE",
        "SELECT * FROM orders o JOIN|",
    };
    for (char const* text : cases) {
        SCOPED_TRACE(text);
        // When a case has no `|`, one is appended, putting the caret at the end of the text.
        std::string const marked = std::string(text).find('|') == std::string::npos
                                       ? std::string(text) + "|"
                                       : std::string(text);
        Completion const completion = complete_marked(marked, *s_index, EngineKind::Sqlite);
        EXPECT_LE(completion.replace_begin, completion.caret);
        EXPECT_LE(completion.items.size(), k_max_items);
    }
    // After JOIN the relations come, whatever was typed before.
    Completion const join =
        complete_marked("SELECT * FROM orders o JOIN |", *s_index, EngineKind::Sqlite);
    ASSERT_FALSE(join.items.empty());
    EXPECT_EQ(join.items.front().kind, ItemKind::Relation);
}

TEST_F(ShopCompletion, ReplacesTheTypedPartOnly) {
    struct Replace {
        char const* name;
        char const* text;
        std::size_t begin; // of the typed part, in bytes
    };
    // Byte offsets: "SELECT * FROM " is 14 bytes, "SELECT o." is 9 and "SELECT * FROM orders o
    // WHERE o." is 31. With the caret inside "ord|ers", replacement still starts at 14.
    Replace const cases[] = {
        {"a bare name", "SELECT * FROM ord|", 14},
        {"after a qualifier", "SELECT o.cu| FROM orders o", 9},
        {"from the opening quote", "SELECT * FROM \"Ord|", 14},
        {"nothing typed yet", "SELECT * FROM orders o WHERE o.|", 31},
        {"a caret inside a word", "SELECT * FROM ord|ers", 14},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Completion const completion = complete_marked(c.text, *s_index, EngineKind::Sqlite);
        EXPECT_EQ(completion.replace_begin, c.begin);
        // The reported caret equals the offset of the `|` mark.
        EXPECT_EQ(completion.caret, std::string(c.text).find('|'));
    }
}

// Generated in memory: SQLite itself takes most of a minute to create 10,000 tables in one
// file (each CREATE TABLE rereads the schema table), and the listing is the engine's own test.
TEST(LargeCatalogCompletion, TenThousandRelationsStayRanked) {
    // Built directly as a SchemaInfo instead of through SQLite; only the ranking is under test.
    SchemaInfo schema{"main", {}};
    for (int t = 0; t < 10000; ++t) {
        TableInfo table;
        // Zero-padded to five digits so that name order matches number order.
        table.name = fmt::format("table_{:05}", t);
        for (int c = 0; c < 10; ++c)
            table.columns.push_back(
                make_column(fmt::format("col_{}_{}", c, t), "INTEGER", false, std::nullopt, false));
        schema.tables.push_back(std::move(table));
    }
    TableInfo orders;
    orders.name = "orders";
    // A lone, column-less "orders" among the generated names, for finding one name among many.
    schema.tables.push_back(std::move(orders));
    CatalogIndex const index(Catalog{std::move(schema)}, EngineKind::Sqlite, "main");
    // 10,000 generated tables plus orders.
    ASSERT_EQ(index.relations().size(), 10001u);
    Case const cases[] = {
        {"a prefix run among thousands",
         "SELECT * FROM table_0999|",
         {"table_09990", "table_09991", "table_09992"}},
        {"one name among ten thousand", "SELECT * FROM or|", {"orders"}},
        {"columns of one relation",
         "SELECT x.| FROM table_04567 x",
         {"col_0_4567", "col_1_4567", "col_2_4567"}},
    };
    for (auto const& c : cases)
        check(c, index, EngineKind::Sqlite);
    // "tab" matches all 10,000 generated names; the list is cut to k_max_items and starts with the
    // lowest name.
    Completion const many = complete_marked("SELECT * FROM tab|", index, EngineKind::Sqlite);
    EXPECT_EQ(many.items.size(), k_max_items);
    EXPECT_EQ(many.items.front().label, "table_00000");
}

} // namespace
} // namespace dbc::complete
