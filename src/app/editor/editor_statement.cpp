/*
 * Picks the text the editor acts on and maps positions between the editor's unit (scalar values)
 * and byte offsets. It relies on byte_of_scalar and scalars_before.
 */
#include "app/editor/editor_statement.hpp"

#include "engines/statement_range.hpp"

#include <algorithm>

namespace dbc {

// A non-empty selection wins. Otherwise statement_at looks at the caret's byte, and when it finds
// nothing the whole text is used. The end is counted from begin only, so the text before it is not
// read twice.
EditorStatement editor_statement(std::string_view text, std::size_t anchor, std::size_t caret,
                                 EngineKind dialect) {
    std::size_t const first = byte_of_scalar(text, std::min(anchor, caret));
    std::size_t const last = byte_of_scalar(text, std::max(anchor, caret));
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (first != last) {
        begin = first;
        end = last;
    } else if (auto range = statement_at(text, first, dialect)) {
        begin = range->begin;
        end = range->end;
    }
    std::size_t const begin_scalar = scalars_before(text, begin);
    return EditorStatement{std::string(text.substr(begin, end - begin)), begin_scalar,
                           begin_scalar + scalars_before(text.substr(begin), end - begin)};
}

std::size_t editor_position(EditorStatement const& statement, std::size_t offset) {
    return statement.begin + scalars_before(statement.sql, offset);
}

LineColumn line_column(std::string_view text, std::size_t position) {
    LineColumn at;
    std::size_t const end = byte_of_scalar(text, position);
    for (std::size_t i = 0; i < end; ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++at.line;
            at.column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++at.column;
        }
    }
    return at;
}

} // namespace dbc
