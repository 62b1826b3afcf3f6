#pragma once

// What the editor runs, explains or formats: the selection when there is one, else the
// statement under the caret (split by the dialect's lexer), else the whole text; and the way
// back from an offset in what ran to the editor's text.

#include "engines/engine.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dbc {

struct EditorStatement {
    std::string sql;
    // Where `sql` sits in the editor's text, in Unicode scalar values (the editor's unit).
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(EditorStatement const&, EditorStatement const&) = default;
};

// `anchor` and `caret` are the editor's, in scalar values.
EditorStatement editor_statement(std::string_view text, std::size_t anchor, std::size_t caret,
                                 EngineKind dialect);

// The editor position (scalar values) of byte `offset` of `statement.sql`.
std::size_t editor_position(EditorStatement const& statement, std::size_t offset);

// 1-based line and column (in scalar values) of a scalar position of `text`.
struct LineColumn {
    std::size_t line = 1;
    std::size_t column = 1;

    friend bool operator==(LineColumn const&, LineColumn const&) = default;
};
LineColumn line_column(std::string_view text, std::size_t position);

} // namespace dbc
