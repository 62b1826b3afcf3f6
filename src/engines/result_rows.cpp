/*
 * Stores result rows compactly in pages. Each page keeps the encoded bytes of all its cells in one
 * buffer, along with each cell's end offset and kind and each row's end cell index; m_starts
 * records the first row number of each page. push_back encodes a row into the open last page and
 * opens a new page when that one is full, and seal_last shrinks a page's buffers once no more rows
 * go into it. Reading finds the page by binary search over m_starts and decodes cells on demand;
 * RowView refers to a row's cells without copying them. Integers and byte counts are stored
 * little-endian in their fewest bytes.
 */
#include "engines/result_rows.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace dbc {

namespace {

// What the allocator adds to each block.
constexpr std::uint64_t k_block_overhead = 16;

// The fewest bytes whose sign extension gives `value` back (0 for zero).
std::size_t signed_width(std::int64_t value) {
    // Tries widths from 0 to 7 bytes and answers 8 when none of them sign-extends back to the
    // value. For example, 127 fits in 1 byte, 128 needs 2 because 0x80 would extend to -128, -1
    // needs 1, and 0 needs none.
    std::size_t n = 0;
    while (n < 8) {
        unsigned const bits = static_cast<unsigned>(n * 8);
        // Width 0 is special-cased because shifting a 64-bit value by 64 is undefined.
        std::int64_t const low =
            n == 0 ? 0
                   : static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << (64 - bits)) >>
                         (64 - bits);
        if (low == value)
            break;
        ++n;
    }
    return n;
}

std::size_t unsigned_width(std::uint64_t value) {
    std::size_t n = 0;
    // The count ignores sign: 0 needs no bytes, 255 needs one and 256 needs two.
    while (n < 8 && (value >> (n * 8)) != 0)
        ++n;
    return n;
}

void put_bytes(std::vector<char>& out, std::uint64_t value, std::size_t n) {
    // Writes little-endian, lowest byte first, which is the order get_bytes reads back.
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>((value >> (i * 8)) & 0xff));
}

std::uint64_t get_bytes(char const* in, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (i * 8);
    return value;
}

// Must match what push_back writes for each kind, because push_back uses this sum to keep a page's
// offsets within 32 bits.
std::size_t encoded_size(Cell const& cell) {
    switch (static_cast<CellKind>(cell.index())) {
    case CellKind::Null:
        return 0;
    case CellKind::Integer:
        return signed_width(std::get<std::int64_t>(cell));
    case CellKind::Real:
        return sizeof(double);
    case CellKind::Text:
        return std::get<std::string>(cell).size();
    case CellKind::Bytes:
        return unsigned_width(std::get<CellBytes>(cell).size);
    }
    return 0;
}

template <typename T> void shrink(std::vector<T>& v) {
    if (v.capacity() > v.size())
        v.shrink_to_fit();
}

template <typename T> std::uint64_t block_bytes(std::vector<T> const& v) {
    // An estimate: the capacity in bytes plus the allocator's per-block overhead, and nothing for
    // a vector that never allocated.
    return v.capacity() == 0 ? 0 : v.capacity() * sizeof(T) + k_block_overhead;
}

} // namespace

Cell const RowView::operator[](std::size_t column) const {
    // Decodes on every access and returns a new Cell by value; m_first is the index of the row's
    // first cell within its page.
    return m_rows->decode(m_page, m_first + column);
}

Cell const RowView::at(std::size_t column) const {
    // Checked against the row's cell count, which operator[] does not check.
    if (column >= m_cells)
        throw std::out_of_range("RowView::at");
    return (*this)[column];
}

CellKind RowView::kind(std::size_t column) const {
    // Reads the kind without decoding the value.
    return m_rows->kind_of(m_page, m_first + column);
}

Row RowView::row() const {
    Row out;
    out.reserve(m_cells);
    for (std::size_t c = 0; c < m_cells; ++c)
        out.push_back((*this)[c]);
    return out;
}

bool operator==(RowView const& a, RowView const& b) {
    // Rows of different lengths differ. Otherwise cells are compared as decoded values, so
    // equality is by value and not by encoding.
    if (a.size() != b.size())
        return false;
    for (std::size_t c = 0; c < a.size(); ++c)
        if (a[c] != b[c])
            return false;
    return true;
}

bool operator==(RowView const& a, Row const& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t c = 0; c < a.size(); ++c)
        if (a[c] != b[c])
            return false;
    return true;
}

ResultRows::ResultRows(std::initializer_list<Row> rows) {
    for (Row const& row : rows)
        push_back(row);
}

ResultRows::ResultRows(std::vector<Row> const& rows) {
    for (Row const& row : rows)
        push_back(row);
}

RowView ResultRows::operator[](std::size_t row) const {
    assert(row < m_size); // a row past the end was asked for
    // upper_bound finds the first page that starts after the row, and the page before it holds the
    // row. With starts {0, 1000, 2000}, row 1500 gives after at index 2, so page 1 and local row
    // 500.
    auto const after = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    std::size_t const page = static_cast<std::size_t>(after - m_starts.begin()) - 1;
    Page const& p = m_pages[page];
    std::size_t const local = row - m_starts[page];
    // row_ends holds each row's end cell index within the page, so a row's cells run from the
    // previous row's end (0 for the first row) up to its own end.
    std::size_t const first = local == 0 ? 0 : p.row_ends[local - 1];
    return RowView(*this, page, first, p.row_ends[local] - first);
}

RowView ResultRows::at(std::size_t row) const {
    if (row >= m_size)
        throw std::out_of_range("ResultRows::at");
    return (*this)[row];
}

Cell ResultRows::cell(std::size_t row, std::size_t column) const {
    RowView const view = (*this)[row];
    // A column past this row's cells reads as NULL instead of failing.
    return column < view.size() ? view[column] : Cell{CellNull{}};
}

CellKind ResultRows::kind_of(std::size_t page, std::size_t cell) const {
    return m_pages[page].kinds[cell];
}

Cell ResultRows::decode(std::size_t page, std::size_t cell) const {
    Page const& p = m_pages[page];
    // ends holds each cell's end byte offset, so a cell's bytes start where the previous cell's
    // bytes end.
    std::size_t const start = cell == 0 ? 0 : p.ends[cell - 1];
    std::size_t const n = p.ends[cell] - start;
    char const* bytes = p.bytes.data() + start;
    switch (p.kinds[cell]) {
    case CellKind::Null:
        return CellNull{};
    case CellKind::Integer: {
        std::uint64_t const raw = get_bytes(bytes, n);
        // Widths 0 and 8 need no sign extension, and width 0 decodes to zero. Other widths shift
        // the top stored byte up to bit 63 and back down to extend its sign, so a single byte 0xFF
        // gives -1.
        if (n == 0 || n == 8)
            return static_cast<std::int64_t>(raw);
        unsigned const shift = static_cast<unsigned>(64 - n * 8);
        return static_cast<std::int64_t>(raw << shift) >> shift;
    }
    case CellKind::Real: {
        double value = 0.0;
        // Uses memcpy because the bytes in the buffer are not aligned for a double.
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    case CellKind::Text:
        return std::string(bytes, n);
    case CellKind::Bytes:
        return CellBytes{get_bytes(bytes, n)};
    }
    return CellNull{};
}

// Only an open last page is shrunk, and only once. A page is sealed before a new one is opened,
// and before append moves pages across.
void ResultRows::seal_last() {
    if (!m_last_open || m_pages.empty())
        return;
    Page& p = m_pages.back();
    shrink(p.bytes);
    shrink(p.ends);
    shrink(p.kinds);
    shrink(p.row_ends);
    m_last_open = false;
}

ResultRows::Page& ResultRows::open_page(std::size_t row_bytes) {
    if (m_last_open) {
        Page& last = m_pages.back();
        // A page is full by row count, by byte size, or when this row would push its 32-bit byte
        // offsets past their maximum; that last test subtracts instead of adding, so it cannot
        // overflow.
        bool const full = last.row_ends.size() >= k_page_rows ||
                          last.bytes.size() >= k_page_bytes ||
                          row_bytes > std::numeric_limits<std::uint32_t>::max() - last.bytes.size();
        if (!full)
            return last;
    }
    // The next page is sized like the last full one, so its buffers rarely grow.
    Page next;
    if (!m_pages.empty()) {
        Page const& before = m_pages.back();
        // Only a page that filled by rows supplies sizes to reserve; a page cut by bytes or by the
        // offset limit supplies none.
        if (before.row_ends.size() >= k_page_rows) {
            next.bytes.reserve(before.bytes.size());
            next.ends.reserve(before.ends.size());
            next.kinds.reserve(before.kinds.size());
            next.row_ends.reserve(k_page_rows);
        }
    }
    // Must run before the new page is pushed, because seal_last works on m_pages.back() and would
    // otherwise seal the page just opened.
    seal_last();
    // Records the row number the new page begins at, which operator[] searches.
    m_starts.push_back(m_size);
    m_pages.push_back(std::move(next));
    m_last_open = true;
    return m_pages.back();
}

void ResultRows::push_back(Row const& row) {
    std::size_t row_bytes = 0;
    // Sizes are summed first so that open_page can tell whether the row still fits the current
    // page's 32-bit offsets.
    for (Cell const& cell : row)
        row_bytes += encoded_size(cell);
    // A single row of 4 GiB cannot be held; the engines cap every text far below that.
    assert(row_bytes <= std::numeric_limits<std::uint32_t>::max());
    Page& p = open_page(row_bytes);
    for (Cell const& cell : row) {
        auto const kind = static_cast<CellKind>(cell.index());
        switch (kind) {
        case CellKind::Null:
            // A NULL writes no bytes: its end offset repeats the previous one, and only its kind
            // marks it.
            break;
        case CellKind::Integer: {
            auto const value = std::get<std::int64_t>(cell);
            // For example, 300 is stored as the two bytes 0x2C 0x01.
            put_bytes(p.bytes, static_cast<std::uint64_t>(value), signed_width(value));
            break;
        }
        case CellKind::Real: {
            char raw[sizeof(double)];
            double const value = std::get<double>(cell);
            std::memcpy(raw, &value, sizeof raw);
            p.bytes.insert(p.bytes.end(), raw, raw + sizeof raw);
            break;
        }
        case CellKind::Text: {
            auto const& text = std::get<std::string>(cell);
            p.bytes.insert(p.bytes.end(), text.begin(), text.end());
            break;
        }
        case CellKind::Bytes: {
            auto const size = std::get<CellBytes>(cell).size;
            put_bytes(p.bytes, size, unsigned_width(size));
            break;
        }
        }
        // Every cell, NULL included, records an end offset and a kind, so a cell index means the
        // same position in ends and in kinds.
        p.ends.push_back(static_cast<std::uint32_t>(p.bytes.size()));
        p.kinds.push_back(kind);
    }
    // A row's end is the page's cell count after it, so a row with no cells repeats the previous
    // end.
    p.row_ends.push_back(static_cast<std::uint32_t>(p.ends.size()));
    ++m_size;
}

void ResultRows::append(ResultRows&& more) {
    if (more.m_size == 0)
        return;
    // Both sides are sealed first, so the moved pages carry no spare capacity and this side's last
    // page is closed; a later push_back then opens a new page after the appended ones.
    more.seal_last();
    seal_last();
    m_pages.reserve(m_pages.size() + more.m_pages.size());
    for (std::size_t i = 0; i < more.m_pages.size(); ++i) {
        // Pages without rows are skipped. more.m_starts[i] counts rows within more, so adding
        // m_size moves it into this result's numbering.
        if (more.m_pages[i].row_ends.empty())
            continue;
        m_starts.push_back(m_size + more.m_starts[i]);
        m_pages.push_back(std::move(more.m_pages[i]));
    }
    m_size += more.m_size;
    // Leaves more empty and ready to use again.
    more.clear();
}

void ResultRows::clear() {
    m_pages.clear();
    m_starts.clear();
    m_size = 0;
    m_last_open = false;
}

std::vector<Row> ResultRows::to_vector() const {
    std::vector<Row> out;
    out.reserve(m_size);
    for (std::size_t r = 0; r < m_size; ++r)
        out.push_back((*this)[r].row());
    return out;
}

std::uint64_t ResultRows::held_bytes() const {
    // An estimate of heap use taken from capacities; the Page objects themselves are counted
    // through the block of m_pages.
    std::uint64_t bytes = block_bytes(m_pages) + block_bytes(m_starts);
    for (Page const& p : m_pages)
        bytes += block_bytes(p.bytes) + block_bytes(p.ends) + block_bytes(p.kinds) +
                 block_bytes(p.row_ends);
    return bytes;
}

bool operator==(ResultRows const& a, ResultRows const& b) {
    if (a.size() != b.size())
        return false;
    // Rows are compared by their decoded values, so two results with different page layouts can
    // still be equal.
    for (std::size_t r = 0; r < a.size(); ++r)
        if (!(a[r] == b[r]))
            return false;
    return true;
}

bool operator==(ResultRows const& a, std::vector<Row> const& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t r = 0; r < a.size(); ++r)
        if (!(a[r] == b[r]))
            return false;
    return true;
}

} // namespace dbc
