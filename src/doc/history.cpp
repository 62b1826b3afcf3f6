/*
 * Keeps a bounded in-memory list of run records; find and for_connection hand out pointers into
 * the deque, which stay valid until that record is evicted.
 */
#include "doc/history.hpp"

namespace dbc {

void RunLog::record(RunRecord record) {
    m_records.push_back(std::move(record));
    // Each call adds one record, so at most the single oldest is dropped.
    while (m_records.size() > capacity)
        m_records.pop_front();
}

RunRecord const* RunLog::find(Uuid const& connection_id, std::uint64_t generation) const {
    for (auto const& record : m_records) {
        if (record.connection_id == connection_id && record.generation == generation)
            return &record;
    }
    return nullptr;
}

std::vector<RunRecord const*> RunLog::for_connection(Uuid const& connection_id) const {
    std::vector<RunRecord const*> found;
    for (auto const& record : m_records) {
        if (record.connection_id == connection_id)
            found.push_back(&record);
    }
    return found;
}

} // namespace dbc
