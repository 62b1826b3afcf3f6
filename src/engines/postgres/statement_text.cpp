#include "engines/postgres/statement_text.hpp"

#include <array>
#include <cstdint>

namespace dbc::postgres {

namespace {

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool word_equals(std::string_view word, std::string_view upper_keyword) {
    if (word.size() != upper_keyword.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper(word[i]) != upper_keyword[i])
            return false;
    return true;
}

} // namespace

bool is_plain_read(std::string_view sql) {
    // The first word, after white space, comments and opening parentheses.
    std::size_t i = 0;
    while (i < sql.size()) {
        char const c = sql[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '(') {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            auto const end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end;
        } else if (sql.substr(i, 2) == "/*") {
            auto const end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    std::size_t end = i;
    while (end < sql.size() && is_word_char(sql[end]))
        ++end;
    std::string_view const first = sql.substr(i, end - i);
    if (!word_equals(first, "SELECT") && !word_equals(first, "VALUES") &&
        !word_equals(first, "TABLE") && !word_equals(first, "WITH"))
        return false;

    static constexpr std::array<std::string_view, 6> k_writers = {"INSERT", "UPDATE", "DELETE",
                                                                  "MERGE",  "CALL",   "COPY"};
    for (std::size_t at = 0; at < sql.size();) {
        if (!is_word_char(sql[at])) {
            ++at;
            continue;
        }
        std::size_t stop = at;
        while (stop < sql.size() && is_word_char(sql[stop]))
            ++stop;
        std::string_view const word = sql.substr(at, stop - at);
        for (auto keyword : k_writers)
            if (word_equals(word, keyword))
                return false;
        at = stop;
    }
    return true;
}

} // namespace dbc::postgres
