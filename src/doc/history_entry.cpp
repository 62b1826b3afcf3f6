/*
 * Converts history entries to and from single JSON lines with nlohmann::json and shortens SQL to
 * one display line; decoding returns none instead of throwing, and encoding does not fail on
 * invalid UTF-8.
 */
#include "doc/history_entry.hpp"

#include <nlohmann/json.hpp>

namespace dbc {

namespace {

using nlohmann::json;

// A member that is missing or not a string reads as none, which makes decoding reject the whole
// line.
std::optional<std::string> text_member(json const& object, char const* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// UTF-8 continuation bytes have the form 10xxxxxx; they are copied without being counted as
// characters.
bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

std::string encode_history_line(HistoryEntry const& entry) {
    json object = {
        {"id", entry.id},
        {"sql", entry.sql},
        {"connection_id", entry.connection_id},
        {"connection", entry.connection_name},
        {"started_ms", entry.started_ms},
        {"duration_ms", entry.duration_ms},
        {"summary", entry.summary},
    };
    if (entry.error)
        object["error"] = *entry.error;
    // Invalid UTF-8 in a statement is kept as U+FFFD rather than refusing the line.
    std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace);
    line += '\n';
    return line;
}

std::optional<HistoryEntry> decode_history_line(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    // The non-throwing parse: bad JSON yields a discarded value instead of an exception.
    json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    HistoryEntry entry;
    auto id = text_member(object, "id");
    auto sql = text_member(object, "sql");
    auto connection_id = text_member(object, "connection_id");
    auto connection = text_member(object, "connection");
    auto summary = text_member(object, "summary");
    auto started = object.find("started_ms");
    auto duration = object.find("duration_ms");
    // started_ms must be an integer, while duration_ms may be any number because it is stored as a
    // double; extra unknown members are ignored.
    if (!id || !sql || !connection_id || !connection || !summary || started == object.end() ||
        !started->is_number_integer() || duration == object.end() || !duration->is_number())
        return std::nullopt;
    entry.id = std::move(*id);
    entry.sql = std::move(*sql);
    entry.connection_id = std::move(*connection_id);
    entry.connection_name = std::move(*connection);
    entry.summary = std::move(*summary);
    entry.started_ms = started->get<std::int64_t>();
    entry.duration_ms = duration->get<double>();
    // error is optional, but when present it must be a string, otherwise the whole line is
    // rejected.
    if (auto it = object.find("error"); it != object.end()) {
        if (!it->is_string())
            return std::nullopt;
        entry.error = it->get<std::string>();
    }
    return entry;
}

std::string one_line_sql(std::string_view sql, std::size_t max_chars) {
    std::string out;
    std::size_t chars = 0;
    bool space = false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(sql[i]);
        // White space only marks that a single space is owed; none is written at the start,
        // because out is still empty, or at the end, because the space is emitted only before the
        // next visible character.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            space = !out.empty();
            continue;
        }
        if (!is_continuation(c)) {
            // The cut is decided only at a lead or ASCII byte, so it never splits a sequence; e.g.
            // "SELECT  *\nFROM t" with max_chars 8 gives "SELECT *…", and max_chars 0 gives "…"
            // for any non-blank SQL.
            if (chars + (space ? 1 : 0) >= max_chars) {
                out += "…";
                return out;
            }
            if (space) {
                out += ' ';
                ++chars;
            }
            space = false;
            ++chars;
        }
        out += static_cast<char>(c);
    }
    return out;
}

} // namespace dbc
