#pragma once

// The local query history: the most recent successful queries of this run. It lives only in
// memory; nothing of it is ever written to the workspace document or to any file.

#include "engines/uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace dbc {

struct RunRecord {
    std::string sql;
    // The result summary shown when the result arrived.
    std::string summary;
    Uuid connection_id;
    // The result generation that this record's result received.
    std::uint64_t generation = 0;

    friend bool operator==(RunRecord const&, RunRecord const&) = default;
};

// Oldest first, at most `capacity` records; records are appended and evicted from the front,
// never changed.
class RunLog {
public:
    static constexpr std::size_t capacity = 20;

    // Appends; the oldest record goes when the log then holds more than `capacity`.
    void record(RunRecord record);
    // The first record, from the oldest, with both this connection id and this generation.
    RunRecord const* find(Uuid const& connection_id, std::uint64_t generation) const;
    // The records of one connection, oldest first.
    std::vector<RunRecord const*> for_connection(Uuid const& connection_id) const;

    std::deque<RunRecord> const& records() const { return m_records; }
    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }

private:
    std::deque<RunRecord> m_records;
};

} // namespace dbc
