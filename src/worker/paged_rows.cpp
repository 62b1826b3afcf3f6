#include "worker/paged_rows.hpp"

#include <utility>

namespace dbc {

PagedRows::PagedRows(std::size_t first_page_rows, OnFull on_full) : m_on_full(std::move(on_full)) {
    start_page(first_page_rows);
}

void PagedRows::start_page(std::size_t rows) {
    // At least one row, or a page could never fill.
    m_page_rows = rows == 0 ? 1 : rows;
    ResultLimits limits;
    limits.max_rows = m_page_rows;
    m_budget = ResultBudget(limits);
    m_page.clear();
}

void PagedRows::begin(QueryResult const& header) {
    m_header.columns = header.columns;
    m_header.column_kinds = header.column_kinds;
    m_header.returns_rows = header.returns_rows;
}

bool PagedRows::row(Row&& row) {
    if (m_closed)
        return false;
    bool full = m_budget.rows_full();
    // A row too large for a page of its own is still taken, alone: every row is reachable.
    if (!full && !m_budget.try_accept(row) && !m_page.empty())
        full = true;
    if (full) {
        auto next = m_on_full(std::exchange(m_page, {}));
        ++m_pages;
        if (!next) {
            m_closed = true;
            return false;
        }
        start_page(*next);
        // The page is empty, so the row is taken whatever its size.
        m_budget.try_accept(row);
    }
    m_page.push_back(row);
    return true;
}

} // namespace dbc
