#pragma once

// The rows of a result, held compactly: rows are grouped in pages, and each page keeps the bytes
// of all its cells in one buffer, with the end offset and kind of every cell beside it. A row of
// ten narrow cells takes about 80 bytes instead of a vector of ten variants (about 450).
// Reading a cell decodes it into a Cell value; nothing hands out references into the store.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

namespace dbc {

struct CellNull {
    friend bool operator==(CellNull, CellNull) = default;
};

// A binary value: only its length is kept, never its content.
struct CellBytes {
    std::uint64_t size = 0;
    friend bool operator==(CellBytes, CellBytes) = default;
};

// Null, Integer, Real, Text, Bytes, in this order.
using Cell = std::variant<CellNull, std::int64_t, double, std::string, CellBytes>;
using Row = std::vector<Cell>;

enum class CellKind : std::uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Bytes = 4 };

class ResultRows;

// One row of a ResultRows, read in place. Valid until its store changes (as a vector's
// references are); cells are decoded on each read.
class RowView {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Cell;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Cell;

        iterator() = default;
        iterator(RowView const* row, std::size_t at) : m_row(row), m_at(at) {}
        Cell operator*() const { return (*m_row)[m_at]; }
        iterator& operator++() {
            ++m_at;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++m_at;
            return before;
        }
        friend bool operator==(iterator const& a, iterator const& b) { return a.m_at == b.m_at; }

    private:
        RowView const* m_row = nullptr;
        std::size_t m_at = 0;
    };
    using const_iterator = iterator;
    using value_type = Cell;

    RowView(ResultRows const& rows, std::size_t page, std::size_t first_cell, std::size_t cells)
        : m_rows(&rows), m_page(page), m_first(first_cell), m_cells(cells) {}

    std::size_t size() const { return m_cells; }
    bool empty() const { return m_cells == 0; }
    // A const value, so that assigning to a cell of the store does not compile.
    Cell const operator[](std::size_t column) const;
    // Throws std::out_of_range past the row's end, as vector::at does.
    Cell const at(std::size_t column) const;
    CellKind kind(std::size_t column) const;
    Cell const front() const { return (*this)[0]; }
    Cell const back() const { return (*this)[m_cells - 1]; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, m_cells}; }

    Row row() const;
    operator Row() const { return row(); }

    friend bool operator==(RowView const& a, RowView const& b);
    friend bool operator==(RowView const& a, Row const& b);

private:
    ResultRows const* m_rows;
    std::size_t m_page;
    std::size_t m_first;
    std::size_t m_cells;
};

class ResultRows {
public:
    // A page is sealed (its buffers cut to size) once it holds this many rows or bytes.
    static constexpr std::size_t k_page_rows = 1024;
    static constexpr std::size_t k_page_bytes = 64u << 20;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = RowView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = RowView;

        iterator() = default;
        iterator(ResultRows const* rows, std::size_t at) : m_rows(rows), m_at(at) {}
        RowView operator*() const { return (*m_rows)[m_at]; }
        iterator& operator++() {
            ++m_at;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++m_at;
            return before;
        }
        friend bool operator==(iterator const& a, iterator const& b) { return a.m_at == b.m_at; }

    private:
        ResultRows const* m_rows = nullptr;
        std::size_t m_at = 0;
    };
    using const_iterator = iterator;
    using value_type = RowView;

    ResultRows() = default;
    ResultRows(std::initializer_list<Row> rows);
    ResultRows(std::vector<Row> const& rows);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    RowView operator[](std::size_t row) const;
    // Throws std::out_of_range past the end, as vector::at does.
    RowView at(std::size_t row) const;
    RowView front() const { return (*this)[0]; }
    RowView back() const { return (*this)[m_size - 1]; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, m_size}; }

    // One cell without building its row view; CellNull past the row's end.
    Cell cell(std::size_t row, std::size_t column) const;

    void push_back(Row const& row);
    // Takes every row of `more` after these, moving its pages rather than copying cells.
    void append(ResultRows&& more);
    void clear();
    void reserve(std::size_t) {}

    std::vector<Row> to_vector() const;
    // The bytes the store takes: its buffers' capacities, page records and allocator overhead.
    std::uint64_t held_bytes() const;
    std::size_t page_count() const { return m_pages.size(); }

    friend bool operator==(ResultRows const& a, ResultRows const& b);
    friend bool operator==(ResultRows const& a, std::vector<Row> const& b);

private:
    friend class RowView;

    struct Page {
        // The encoded cells one after another: an integer in the fewest little-endian bytes that
        // keep its sign, a real's 8 bytes, a text's bytes, a binary value's size like an
        // integer; a NULL takes none.
        std::vector<char> bytes;
        // Per cell: the offset in `bytes` one past its end (its start is the previous end).
        std::vector<std::uint32_t> ends;
        std::vector<CellKind> kinds;
        // Per row: the index in `ends` one past its last cell.
        std::vector<std::uint32_t> row_ends;
    };

    Cell decode(std::size_t page, std::size_t cell) const;
    CellKind kind_of(std::size_t page, std::size_t cell) const;
    Page& open_page(std::size_t row_bytes);
    void seal_last();

    std::vector<Page> m_pages;
    // Per page: the index of its first row.
    std::vector<std::size_t> m_starts;
    std::size_t m_size = 0;
    // The last page still grows (its buffers are not yet cut to size).
    bool m_last_open = false;
};

} // namespace dbc
