#include "app/export/export_sink.hpp"

#include <utility>

namespace dbc {

namespace {

// Bytes gathered before one write: large enough that the system calls cost nothing beside the
// encoding, small enough not to count as holding the result.
constexpr std::size_t k_flush_bytes = 1 << 20;

} // namespace

ExportSink::ExportSink(NewFile file, ExportFormat format, InsertTarget target,
                       std::function<void()> on_progress)
    : m_file(std::move(file)), m_encoder(format, std::move(target)),
      m_on_progress(std::move(on_progress)) {
    m_buffer.reserve(k_flush_bytes + (64 << 10));
}

void ExportSink::begin(QueryResult const& header) {
    m_begun = true;
    m_encoder.begin(header.columns, header.column_kinds, m_buffer);
}

bool ExportSink::row(Row&& row) {
    // A failed write stops nothing here: the UI cancels the statement, whose answer then reports
    // the write's error.
    if (m_error)
        return true;
    m_encoder.row(row, m_buffer);
    if (m_buffer.size() >= k_flush_bytes)
        flush();
    std::uint64_t const rows = m_rows.fetch_add(1, std::memory_order_relaxed) + 1;
    if (m_on_progress && rows % k_progress_rows == 0)
        m_on_progress();
    return true;
}

void ExportSink::flush() {
    if (m_error || m_buffer.empty())
        return;
    if (auto written = m_file.append(m_buffer); !written) {
        m_error = std::move(written.error());
        m_failed.store(true, std::memory_order_relaxed);
    }
    m_buffer.clear();
}

std::expected<void, std::string> ExportSink::finish(bool succeeded) {
    if (!succeeded || m_error) {
        m_file.discard();
        if (m_error)
            return std::unexpected(*m_error);
        return {};
    }
    // A statement without result columns exports an empty header, as the command line does.
    if (!m_begun)
        m_encoder.begin({}, {}, m_buffer);
    m_encoder.end(m_buffer);
    flush();
    if (m_error)
        return std::unexpected(*m_error);
    return m_file.commit();
}

} // namespace dbc
