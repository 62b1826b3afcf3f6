/*
 * Keeps the runs in a deque, oldest first, with a running byte total, and mirrors each change into
 * a HistoryFile that writes on its own thread. The constructor loads the file and trims memory to
 * the bound. record and clear queue their file op, change memory under the exclusive lock, then
 * bump the generation. search, find and size read under the shared lock.
 */
#include "doc/local_history.hpp"

#include "engines/uuid.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <utility>

namespace dbc {

namespace {

// ASCII-only lowercase: any byte outside 'A'..'Z' passes unchanged, including every byte of a
// multibyte UTF-8 character.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Splits on space, tab, CR and LF and folds each word. Runs of separators yield no empty words, so
// blank input gives an empty list; e.g. "  Select\tFROM " gives "select" and "from".
std::vector<std::string> folded_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty())
                words.push_back(std::exchange(word, {}));
            continue;
        }
        word += fold(c);
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// Only the haystack is folded, one character at a time inside the comparison, so the needle must
// already be folded, as folded_words returns it.
bool contains_folded(std::string_view haystack, std::string_view folded_needle) {
    auto it = std::search(haystack.begin(), haystack.end(), folded_needle.begin(),
                          folded_needle.end(), [](char a, char b) { return fold(a) == b; });
    return it != haystack.end();
}

} // namespace

LocalHistory::LocalHistory(std::filesystem::path folder, HistoryBound bound)
    : m_folder(std::move(folder)), m_bound(bound) {
    // Counts every line, decodable or not, because HistoryFile decides when to compact by how many
    // lines the file holds.
    std::size_t lines = 0;
    if (!m_folder.empty()) {
        std::ifstream in(m_folder / k_history_file_name, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            ++lines;
            auto entry = decode_history_line(line);
            if (!entry) {
                ++m_skipped;
                continue;
            }
            // getline drops the newline, so one byte is added back to match what the line takes in
            // the file.
            std::size_t const bytes = line.size() + 1;
            m_bytes += bytes;
            m_entries.push_back(Kept{std::move(*entry), bytes});
        }
        // The lock is taken because trim_locked takes a held unique_lock as its argument.
        std::unique_lock lock(m_lock);
        trim_locked(lock);
    }
    m_file = std::make_unique<HistoryFile>(m_folder, m_bound, lines);
}

// Drops the oldest entries one at a time until both limits hold. With max_entries 3 and four
// entries, only the front one goes.
void LocalHistory::trim_locked(std::unique_lock<std::shared_mutex> const&) {
    while (!m_entries.empty() &&
           (m_entries.size() > m_bound.max_entries || m_bytes > m_bound.max_bytes)) {
        m_bytes -= m_entries.front().bytes;
        m_entries.pop_front();
    }
}

void LocalHistory::record(HistoryEntry entry) {
    if (!enabled())
        return;
    if (entry.id.empty())
        entry.id = Uuid::random().to_string();
    std::string line = encode_history_line(entry);
    // An oversized run is dropped whole: it is not queued, not kept, and the generation does not
    // change.
    if (line.size() > k_history_max_line)
        return;
    // The encoded line already ends in the newline that HistoryFile::append requires, so no byte
    // is added here, unlike at load.
    std::size_t const bytes = line.size();
    m_file->append(std::move(line));
    {
        std::unique_lock lock(m_lock);
        m_bytes += bytes;
        m_entries.push_back(Kept{std::move(entry), bytes});
        trim_locked(lock);
    }
    ++m_generation;
}

void LocalHistory::clear() {
    m_file->clear();
    {
        std::unique_lock lock(m_lock);
        m_entries.clear();
        m_bytes = 0;
    }
    ++m_generation;
}

HistoryMatches LocalHistory::search(std::string_view words, std::size_t offset,
                                    std::size_t limit) const {
    // With no words every entry matches, since all_of over an empty list is true.
    auto const wanted = folded_words(words);
    HistoryMatches out;
    std::shared_lock lock(m_lock);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        std::string_view const sql = it->entry.sql;
        bool const all = std::all_of(wanted.begin(), wanted.end(),
                                     [&](std::string const& w) { return contains_folded(sql, w); });
        if (!all)
            continue;
        // total counts every match, but only matches from index offset onward, up to limit, are
        // copied. E.g. offset 2 and limit 1 over four matches copy the third newest and report
        // total 4.
        if (out.total >= offset && out.entries.size() < limit)
            out.entries.push_back(it->entry);
        ++out.total;
    }
    return out;
}

std::optional<HistoryEntry> LocalHistory::find(std::string_view id) const {
    std::shared_lock lock(m_lock);
    // Walks newest first, so when ids repeat, the newest entry with that id is returned.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->entry.id == id)
            return it->entry;
    }
    return std::nullopt;
}

std::size_t LocalHistory::size() const {
    std::shared_lock lock(m_lock);
    return m_entries.size();
}

} // namespace dbc
