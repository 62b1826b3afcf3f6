#pragma once

// One run of the local query history, and its form on disk: one JSON object per line. Only
// what the run was (its SQL, where and when it ran, how it ended) is kept; never a password.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbc {

struct HistoryEntry {
    // Unique across instances and restarts (a random UUID text).
    std::string id;
    std::string sql;
    std::string connection_id;
    // The connection's name when it ran (the connection may be renamed or removed since).
    std::string connection_name;
    // When it was sent, in milliseconds since the Unix epoch (UTC).
    std::int64_t started_ms = 0;
    double duration_ms = 0;
    // "12 rows · 1.3 ms" or "3 rows affected · 0.4 ms"; empty for a failure.
    std::string summary;
    // The failure as the user read it; none for a success.
    std::optional<std::string> error;

    friend bool operator==(HistoryEntry const&, HistoryEntry const&) = default;
};

// One line, ending in "\n", with no other line break (JSON escapes those in strings).
std::string encode_history_line(HistoryEntry const& entry);
// None for anything but a complete object of the expected members (a damaged or half-written
// line, a line of a newer format that misses a member). `line` may end in "\n".
std::optional<HistoryEntry> decode_history_line(std::string_view line);

// The SQL on one line (runs of white space become one space), cut to about `max_chars`
// characters with "…" (never inside a UTF-8 sequence).
std::string one_line_sql(std::string_view sql, std::size_t max_chars);

} // namespace dbc
