#pragma once

// Where the rows of an export go: encoded in its format and written to a new file as they come
// from the server, so memory stays bounded whatever the result's length. The file gets its name
// only when the statement succeeded and every byte is on the disk (finish); otherwise nothing
// is left. Rows arrive on the worker thread; the UI thread reads only the counters.

#include "app/export/export_format.hpp"
#include "app/new_file.hpp"
#include "engines/result.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace dbc {

class ExportSink final : public RowSink {
public:
    // Rows between two calls of on_progress.
    static constexpr std::uint64_t k_progress_rows = 16'384;

    // `on_progress` is called on the worker thread; it must be safe there (a frame waker).
    ExportSink(NewFile file, ExportFormat format, InsertTarget target,
               std::function<void()> on_progress = nullptr);

    void begin(QueryResult const& header) override;
    bool row(Row&& row) override;
    // Worker thread, once, after the statement: writes what follows the rows and names the file
    // when the statement succeeded and nothing failed; otherwise removes it. The error is the
    // system's text of the first failed write.
    std::expected<void, std::string> finish(bool succeeded);

    // Any thread.
    std::uint64_t rows_written() const { return m_rows.load(std::memory_order_relaxed); }
    // A write failed: the rest of the statement's rows are dropped. Any thread.
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }
    // The system's text of the failed write. Read only once the statement's answer arrived.
    std::optional<std::string> const& write_error() const { return m_error; }

private:
    void flush();

    NewFile m_file;
    ExportEncoder m_encoder;
    std::function<void()> m_on_progress;
    std::string m_buffer;
    bool m_begun = false;
    std::optional<std::string> m_error;
    std::atomic<std::uint64_t> m_rows{0};
    std::atomic<bool> m_failed{false};
};

} // namespace dbc
