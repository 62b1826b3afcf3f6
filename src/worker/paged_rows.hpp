#pragma once

// A statement's rows taken a page at a time while the statement stays open. Internal to the
// worker library.

#include "engines/result.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dbc {

// The sink of a result that is read in pages: rows gather into the current page until it holds
// its count of rows (or the cells and bytes ResultBudget allows a result); the next row then
// shows that the result goes on, and the full page is handed to `on_full`, which answers the size
// of the next page, or nothing to end the statement there. The row that did not fit opens the
// next page. Worker thread only.
class PagedRows final : public RowSink {
public:
    using OnFull = std::function<std::optional<std::size_t>(ResultRows page)>;

    PagedRows(std::size_t first_page_rows, OnFull on_full);

    void begin(QueryResult const& header) override;
    bool row(Row&& row) override;

    // The columns and column kinds the statement announced, without rows.
    QueryResult const& header() const { return m_header; }
    // The rows gathered since the last full page.
    ResultRows take_page() { return std::exchange(m_page, {}); }
    // Full pages handed to on_full so far (not counting the one it is handling).
    std::size_t pages_handed() const { return m_pages; }
    // on_full ended the statement.
    bool closed() const { return m_closed; }

private:
    void start_page(std::size_t rows);

    OnFull m_on_full;
    QueryResult m_header;
    ResultRows m_page;
    std::size_t m_page_rows = 0;
    ResultBudget m_budget;
    std::size_t m_pages = 0;
    bool m_closed = false;
};

} // namespace dbc
