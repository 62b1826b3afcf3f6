/*
 * Decides which relations must be listed again after a statement ran, and drives the later steps
 * of a catalog listing one call at a time. relations_to_refresh compares the change marks taken by
 * marks_of with the new names and scans the statement's words; its answer can serve as the `only`
 * list of a CatalogListingJob. Each step() answers first with the details, then with row counts in
 * batches of k_count_step. The batches take relations from m_first before m_to_count, each
 * relation once, until both are empty or the time budget is spent.
 */
#include "worker/catalog_listing.hpp"

#include <algorithm>

namespace dbc {

namespace {

// Each count may run this long, and all counts of one listing together this long: the limits a
// listing's counts had when they were taken before the catalog was shown.
constexpr std::chrono::milliseconds k_per_count{2000};
constexpr std::chrono::milliseconds k_listing_budget{5000};

// Names cannot hold a NUL byte, so it separates schema and table in a key.
std::string relation_key(RelationRef const& relation) {
    // Schema "ab" with table "c" gives "ab\0c", and schema "a" with table "bc" gives "a\0bc", so
    // the two never share a key.
    std::string key;
    key.reserve(relation.schema.size() + relation.table.size() + 1);
    key.append(relation.schema);
    key.push_back('\0');
    key.append(relation.table);
    return key;
}

// Bytes that may belong to an unquoted identifier; every byte at or above 0x80 counts, so a UTF-8
// name stays one word.
bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// Only ASCII letters are folded; other bytes compare as they are.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace

RelationMarks marks_of(Catalog const& names) {
    RelationMarks marks;
    for (auto const& schema : names)
        for (auto const& table : schema.tables)
            marks.emplace(relation_key(RelationRef{schema.name, table.name}), table.change_mark);
    return marks;
}

std::optional<std::vector<RelationRef>> relations_to_refresh(RelationMarks const& before,
                                                             Catalog const& names,
                                                             std::string_view statement) {
    std::unordered_set<std::string> words;
    std::string first_word;
    // Splits the statement into runs of word bytes: "UPDATE Orders SET x=1" yields update, orders,
    // set, x and 1, with first_word "update". Quoted text and comments are scanned like any other
    // text.
    for (std::size_t i = 0; i < statement.size();) {
        if (!word_byte(static_cast<unsigned char>(statement[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < statement.size() && word_byte(static_cast<unsigned char>(statement[end])))
            ++end;
        std::string word = ascii_lower(statement.substr(i, end - i));
        if (first_word.empty())
            first_word = word;
        words.insert(std::move(word));
        i = end;
    }
    // A procedure or a prepared statement runs text this one does not show.
    if (first_word == "call" || first_word == "execute")
        return std::nullopt;
    // A name made only of word bytes must equal a whole lower-cased word. A name with other bytes,
    // such as a space or a dot, is searched as a case-sensitive substring of the statement.
    auto named = [&](std::string const& name) {
        bool const one_word = std::ranges::all_of(
            name, [](char c) { return word_byte(static_cast<unsigned char>(c)); });
        return one_word ? words.contains(ascii_lower(name))
                        : statement.find(name) != std::string_view::npos;
    };
    std::vector<RelationRef> changed;
    std::size_t total = 0;
    std::size_t kept = 0;
    for (auto const& schema : names) {
        for (auto const& table : schema.tables) {
            ++total;
            RelationRef relation{schema.name, table.name};
            auto const found = before.find(relation_key(relation));
            // kept counts the relations of `before` that are still present; it falls short of
            // before.size() when one was dropped or renamed.
            if (found != before.end())
                ++kept;
            if (found == before.end() || found->second != table.change_mark ||
                table.change_mark.empty() || named(table.name))
                changed.push_back(std::move(relation));
        }
    }
    // With 10 relations, 6 changed gives 12 > 10 and nothing is returned, while 5 changed gives 10
    // and the list is kept.
    if (kept != before.size() || changed.size() * 2 > total)
        return std::nullopt;
    return changed;
}

CatalogListingJob::CatalogListingJob(Uuid connection_id, std::uint64_t listing,
                                     Catalog const& names,
                                     std::optional<std::vector<RelationRef>> only)
    : m_connection_id(connection_id), m_listing(listing), m_only(std::move(only)) {
    // Views are never counted.
    for (auto const& schema : names)
        for (auto const& table : schema.tables)
            if (table.kind != TableKind::View) {
                m_to_count.push_back(RelationRef{schema.name, table.name});
                // m_countable lets count_first ignore views and relations absent from this
                // listing.
                m_countable.insert(relation_key(m_to_count.back()));
            }
    if (m_only)
        count_first(*m_only);
}

WorkerResponse CatalogListingJob::step(DbConnection& connection) {
    if (m_details_pending) {
        m_details_pending = false;
        auto details = m_only ? list_details(connection, *m_only) : list_details(connection);
        // A catalog whose details cannot be listed keeps its names; the counts still follow.
        CatalogDetails answer{m_connection_id, m_listing, {}};
        // partial tells the receiver that the catalog holds only the `only` relations.
        answer.partial = m_only.has_value();
        if (details) {
            answer.catalog = std::move(*details);
            m_details_listed = true;
        }
        return answer;
    }
    RowCounts answer{m_connection_id, m_listing, {}, false};
    std::vector<RelationRef> batch = next_batch();
    // The remainder of the listing's budget caps the whole batch. With 4200 ms already spent, the
    // batch gets 800 ms.
    auto const left = k_listing_budget - m_spent;
    if (!batch.empty() && left > std::chrono::milliseconds::zero()) {
        auto const started = std::chrono::steady_clock::now();
        BatchCounts const counts =
            count_relations(connection, batch, CountBatchLimits{k_per_count, left});
        m_spent += std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // A relation beyond the counts returned is reported without a count.
            std::optional<std::int64_t> rows = i < counts.size() ? counts[i] : std::nullopt;
            answer.counts.push_back(RelationCount{std::move(batch[i]), rows});
        }
    }
    // The budget spent, what is left keeps its estimate.
    answer.last = (m_to_count.empty() && m_first.empty()) || m_spent >= k_listing_budget;
    return answer;
}

RowCounts CatalogListingJob::abandon() const {
    return RowCounts{m_connection_id, m_listing, {}, true};
}

void CatalogListingJob::count_first(std::vector<RelationRef> const& relations) {
    // Replaces any earlier priority list and skips relations already counted or tried, as well as
    // those that are not countable.
    m_first.clear();
    for (auto const& relation : relations)
        if (std::string const key = relation_key(relation);
            m_countable.contains(key) && !m_done.contains(key))
            m_first.push_back(relation);
}

std::vector<RelationRef> CatalogListingJob::next_batch() {
    std::vector<RelationRef> batch;
    auto take = [&](std::deque<RelationRef>& from) {
        while (batch.size() < k_count_step && !from.empty()) {
            RelationRef relation = std::move(from.front());
            from.pop_front();
            // Marking the key done keeps a relation that sits in both queues from being counted
            // twice.
            if (m_done.insert(relation_key(relation)).second)
                batch.push_back(std::move(relation));
        }
    };
    // m_first is drained before m_to_count, and the whole batch holds at most k_count_step
    // relations.
    take(m_first);
    take(m_to_count);
    return batch;
}

} // namespace dbc
