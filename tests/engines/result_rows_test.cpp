/*
 * Checks that ResultRows stores rows of cells and gives each one back exactly. Rows are read three
 * ways: through a RowView by index, through its kind, and through cell(r, c). Rows are built by
 * the constructor, by push_back, and by appending pages, including empty pages and full pages of
 * k_page_rows. ResultRows is also used like a vector of Row (iteration, front, back, at,
 * comparison), and held_bytes bounds the memory for narrow rows.
 */
#include "engines/result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace dbc {
namespace {

// Equal as stored bytes: a real compares by its bits, so NaN and -0.0 must come back as they went.
bool same_cell(Cell const& a, Cell const& b) {
    // Cells of different alternatives are never equal, even when they look alike.
    if (a.index() != b.index())
        return false;
    if (auto const* x = std::get_if<double>(&a)) {
        double const y = std::get<double>(b);
        // == would call 0.0 and -0.0 equal and NaN unequal to itself; comparing bytes catches both
        // cases.
        return std::memcmp(x, &y, sizeof y) == 0;
    }
    return a == b;
}

// Each cell is checked three ways, so the view, its kind, and direct access by cell(r, c) must all
// agree with the source row.
void expect_rows(ResultRows const& stored, std::vector<Row> const& rows) {
    ASSERT_EQ(stored.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        RowView const view = stored[r];
        ASSERT_EQ(view.size(), rows[r].size()) << "row " << r;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            EXPECT_TRUE(same_cell(view[c], rows[r][c])) << "row " << r << " column " << c;
            EXPECT_EQ(view.kind(c), cell_kind(rows[r][c]));
            EXPECT_TRUE(same_cell(stored.cell(r, c), rows[r][c]));
        }
    }
}

std::string text_of(std::size_t n, char fill) {
    return std::string(n, fill);
}

TEST(ResultRows, EveryValueReadsBackAsStored) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        char const* name;
        std::vector<Row> rows;
    };
    // The integers sit on both sides of the signed 8- and 16-bit limits and at the int64 ends. The
    // reals include -0.0, a subnormal and NaN. The texts hold a zero byte (kept by the explicit
    // length 3). Bytes go up to a length of the uint64 maximum. The huge text is 5 << 20 =
    // 5,242,880 bytes, and some rows are empty.
    std::vector<Case> const cases = {
        {"NULL beside the empty text", {{CellNull{}, std::string()}, {std::string(), CellNull{}}}},
        {"integers at every byte width",
         {{std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{127}, std::int64_t{128},
           std::int64_t{-128}, std::int64_t{-129}, std::int64_t{32767}, std::int64_t{-32769},
           std::int64_t{1} << 40, -(std::int64_t{1} << 55), min, max, min + 1, max - 1}}},
        {"reals that print alike",
         {{0.0, -0.0, 1.0, -1.5, 1e-310, std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
           3.141592653589793}}},
        {"texts with zero bytes, tabs and 4-byte characters",
         {{std::string("a\0b", 3), std::string("tab\tnew\nline"),
           std::string("\xF0\x9F\x98\x80 \xF0\x90\x8D\x88"), std::string("\xC3\xA9t\xC3\xA9")}}},
        {"binary sizes",
         {{CellBytes{0}, CellBytes{1}, CellBytes{255}, CellBytes{256},
           CellBytes{std::numeric_limits<std::uint64_t>::max()}}}},
        {"a huge text", {{text_of(5u << 20, 'x'), std::int64_t{7}}, {text_of(17, 'y')}}},
        {"rows of different widths", {{}, {std::int64_t{1}}, {}, {CellNull{}, CellNull{}, 2.5}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The same rows are stored twice, once by the constructor and once by push_back, and both
        // must read back alike.
        ResultRows stored(c.rows);
        expect_rows(stored, c.rows);
        EXPECT_EQ(stored.to_vector().size(), c.rows.size());
        ResultRows pushed;
        for (Row const& row : c.rows)
            pushed.push_back(row);
        expect_rows(pushed, c.rows);
    }
}

// Rows of a result arrive a page at a time; the store's pages and the appended pages must keep
// every row at its index across their boundaries.
TEST(ResultRows, AppendedPagesKeepEveryRowInPlace) {
    // Rows whose index is a multiple of 5 keep three cells and the others lose the trailing NULL,
    // so row widths change across page boundaries.
    auto row_of = [](std::size_t i) {
        Row row{static_cast<std::int64_t>(i), "n" + std::to_string(i % 97), CellNull{}};
        if (i % 5 != 0)
            row.pop_back();
        return row;
    };
    struct Case {
        char const* name;
        std::vector<std::size_t> chunks;
    };
    std::vector<Case> const cases = {
        {"one store across many pages", {5000}},
        {"pages of the worker's size", {1000, 5000, 5000, 1}},
        {"empty and one-row pages between", {0, 1, 0, ResultRows::k_page_rows, 1, 0, 2049}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> expected;
        ResultRows all;
        for (std::size_t n : c.chunks) {
            ResultRows page;
            for (std::size_t i = 0; i < n; ++i) {
                expected.push_back(row_of(expected.size()));
                page.push_back(expected.back());
            }
            all.append(std::move(page));
            // append takes the page's rows, leaving it empty.
            EXPECT_TRUE(page.empty());
        }
        expect_rows(all, expected);
        EXPECT_TRUE(all == expected);
        // The store grows after appended pages too.
        expected.push_back(row_of(expected.size()));
        all.push_back(expected.back());
        expect_rows(all, expected);
    }
}

TEST(ResultRows, ReadsLikeAVectorOfRows) {
    ResultRows const rows{{std::int64_t{1}, std::string("a")}, {CellNull{}}};
    std::size_t seen = 0;
    for (Row const& row : rows)
        seen += row.size();
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(rows.front().back(), Cell(std::string("a")));
    EXPECT_EQ(rows.back(), (Row{CellNull{}}));
    // There are two rows, so index 2 throws; row 1 has only one cell, so at(1) on it throws too.
    EXPECT_THROW((void)rows.at(2), std::out_of_range);
    EXPECT_THROW((void)rows.at(1).at(1), std::out_of_range);
    // cell, unlike at, returns NULL past the end of a row instead of throwing.
    EXPECT_EQ(rows.cell(1, 5), Cell(CellNull{}));
    // Only the second row differs (NULL against an empty text), and that alone makes the stores
    // unequal.
    EXPECT_FALSE(rows == (std::vector<Row>{{std::int64_t{1}, std::string("a")}, {std::string()}}));
}

// The memory the window's bound counts: 100,000 rows of ten narrow columns (the shape of the
// scrolling benchmark) stay under 100 bytes a row, and the count covers the bytes held.
TEST(ResultRows, NarrowRowsTakeLittleMemory) {
    ResultRows rows;
    constexpr std::size_t n = 100'000;
    for (std::size_t i = 0; i < n; ++i) {
        auto const g = static_cast<std::int64_t>(i);
        rows.push_back(Row{g, g * 7, g % 1000, "n" + std::to_string(g % 97), g % 3, g % 2,
                           static_cast<double>(g) * 1.25,
                           g % 5 == 0 ? Cell{CellNull{}} : Cell{g % 11}, g % 13,
                           "d" + std::to_string(g % 28)});
    }
    // For 100,000 rows the bound is 10,000,000 bytes; the lower bound of 5,000,000 is 5 bytes for
    // each of the ten cells, so held_bytes cannot leave out the cells it holds.
    EXPECT_LT(rows.held_bytes(), n * 100);
    EXPECT_GT(rows.held_bytes(), n * 10 * 5);
}

} // namespace
} // namespace dbc
