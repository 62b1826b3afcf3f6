#pragma once

// Where the statements of a text are, read with the dialect's own lexer (quotes, dollar quotes,
// comments, MySQL's executable comments), and which one the editor's caret is in.

#include "engines/engine.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace dbc {

// [begin, end) in bytes: from a statement's first token that is not a comment to its last,
// the closing semicolon left out. MySQL's /*! markers count as the statement's own text.
struct StatementRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(StatementRange const&, StatementRange const&) = default;
};

std::vector<StatementRange> statement_ranges(std::string_view sql, EngineKind dialect);

// The statement the caret (a byte offset) belongs to: the last one that starts at or before
// it, so a caret after a statement's semicolon, in the blank lines or comments after it, or at
// the end of the text still means that statement; a caret before the first statement means the
// first. Nothing when the text holds no statement.
std::optional<StatementRange> statement_at(std::string_view sql, std::size_t caret,
                                           EngineKind dialect);

// Unicode scalar values before byte `offset` of UTF-8 text (continuation bytes are not
// counted), and the byte offset of scalar `scalars`: the editor counts scalars.
std::size_t scalars_before(std::string_view utf8, std::size_t offset);
std::size_t byte_of_scalar(std::string_view utf8, std::size_t scalars);

} // namespace dbc
