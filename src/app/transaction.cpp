#include "app/transaction.hpp"

#include <cctype>
#include <string>
#include <vector>

namespace dbc {

namespace {

// The statement's first words, upper-cased, comments and quoted text skipped; `at` ends past
// the statement's semicolon.
std::vector<std::string> statement_words(std::string_view sql, std::size_t& at) {
    std::vector<std::string> words;
    std::string word;
    auto const end_word = [&] {
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
    };
    while (at < sql.size()) {
        char const c = sql[at];
        if (c == ';') {
            ++at;
            break;
        }
        if (c == '-' && sql.substr(at, 2) == "--") {
            end_word();
            std::size_t const eol = sql.find('\n', at);
            at = eol == std::string_view::npos ? sql.size() : eol + 1;
            continue;
        }
        if (c == '#') { // a MySQL comment; no transaction statement holds one otherwise
            end_word();
            std::size_t const eol = sql.find('\n', at);
            at = eol == std::string_view::npos ? sql.size() : eol + 1;
            continue;
        }
        if (c == '/' && sql.substr(at, 2) == "/*") {
            end_word();
            std::size_t const close = sql.find("*/", at + 2);
            at = close == std::string_view::npos ? sql.size() : close + 2;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            end_word();
            words.emplace_back("?"); // a quoted word ends any keyword sequence
            ++at;
            while (at < sql.size() && sql[at] != c) {
                if (sql[at] == '\\' && c == '\'')
                    ++at;
                ++at;
            }
            ++at;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        } else {
            end_word();
        }
        ++at;
    }
    end_word();
    return words;
}

bool has(std::vector<std::string> const& words, std::string_view w) {
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i] == w)
            return true;
    return false;
}

// What one statement does: true begins, false ends, nothing neither.
std::optional<bool> effect(std::vector<std::string> const& words) {
    if (words.empty())
        return std::nullopt;
    std::string const& first = words[0];
    if (first == "BEGIN")
        // MariaDB's BEGIN NOT ATOMIC opens a compound statement, not a transaction.
        return has(words, "ATOMIC") ? std::nullopt : std::optional(true);
    if (first == "START" && words.size() > 1 && words[1] == "TRANSACTION")
        return true;
    if (first == "COMMIT" || first == "END" || first == "ROLLBACK" || first == "ABORT") {
        // ROLLBACK TO SAVEPOINT keeps the transaction; PREPARED names another one; AND CHAIN
        // opens the next at once.
        if (has(words, "TO") || has(words, "PREPARED"))
            return std::nullopt;
        if (has(words, "CHAIN") && !has(words, "NO"))
            return std::nullopt;
        return false;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> transaction_open_after(std::string_view sql) {
    std::optional<bool> open;
    std::size_t at = 0;
    while (at < sql.size()) {
        if (auto e = effect(statement_words(sql, at)))
            open = e;
    }
    return open;
}

} // namespace dbc
