// Row counts of a catalog listing. Counting table by table costs one round trip per table,
// which dominates a listing of many small tables, so counts travel in multi-statement batches.
// The limits hold as if each table were counted alone: a statement of a batch of n gets at most
// 1/n of the time left, so a batch never outlasts the listing's budget, and a count stopped in a
// batch (the server then drops the rest of the batch) is tried once more alone, with the full
// per-count limit.

#include "engines/mysql/catalog_rows.hpp"
#include "engines/mysql/decode.hpp"
#include "engines/mysql/query.hpp"
#include "engines/result.hpp"

#include <algorithm>
#include <span>

namespace dbc::mysql {

namespace {

constexpr std::size_t max_batch = 64;

// The count of the current result; nothing when it is not a single integer.
std::optional<std::int64_t> read_count(MYSQL* handle) {
    ResultPtr result(mysql_store_result(handle));
    if (!result)
        return std::nullopt;
    MYSQL_ROW row = mysql_fetch_row(result.get());
    if (!row)
        return 0;
    if (mysql_num_fields(result.get()) < 1 || !row[0])
        return std::nullopt;
    return parse_int64(std::string_view(row[0], mysql_fetch_lengths(result.get())[0]));
}

// Sends the counts of `batch` as one text and stores each count. Returns how many statements
// succeeded before the first failure (all of them when none failed).
std::size_t count_batch(Session& connection, std::span<TableInfo* const> batch,
                        std::chrono::milliseconds limit) {
    MYSQL* const handle = connection.handle.get();
    std::string text;
    for (TableInfo const* table : batch) {
        if (!text.empty())
            text += ';';
        text += count_sql(connection.flavor, table->name, limit);
    }
    std::size_t done = 0;
    int status = mysql_real_query(handle, text.data(), text.size());
    while (status == 0 && done < batch.size()) {
        auto count = read_count(handle);
        if (!count)
            break;
        batch[done++]->row_count = count;
        if (done < batch.size())
            status = mysql_next_result(handle);
    }
    drop_further_results(handle);
    return done;
}

} // namespace

void count_tables(Session& connection, std::vector<TableInfo>& tables, CountLimits limits) {
    std::vector<TableInfo*> pending;
    for (TableInfo& table : tables)
        if (table.kind == TableKind::Table)
            pending.push_back(&table);

    Stopwatch clock;
    std::size_t next = 0;
    std::size_t size = 1;
    while (next < pending.size()) {
        auto const spent = std::chrono::milliseconds(static_cast<std::int64_t>(clock.elapsed_ms()));
        auto const left = limits.per_listing - spent;
        if (left <= std::chrono::milliseconds::zero())
            return;
        std::size_t const n = std::min(size, pending.size() - next);
        auto const alone = std::min(limits.per_count, left);
        auto const limit = n == 1 ? alone
                                  : std::max(std::chrono::milliseconds(1),
                                             std::min(alone, left / static_cast<std::int64_t>(n)));
        std::size_t const done =
            count_batch(connection, std::span(pending).subspan(next, n), limit);
        next += done;
        if (done == n) {
            size = std::min(size * 2, max_batch);
        } else if (n == 1) {
            ++next; // failed alone: stays absent
        } else {
            size = 1; // the failed count goes again, alone
        }
    }
}

} // namespace dbc::mysql
