#pragma once

// What the caret of a SQL text asks for, read from the dialect's tokens: the name being typed
// (quoted or not), the name before a '.', whether the place takes a relation (after FROM, JOIN,
// INTO, UPDATE, TABLE or a comma of a FROM list) or an expression, and the relations the
// statement names with their aliases, subqueries included. No catalog, no Qt.

#include "engines/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::complete {

enum class CompletionSlot : std::uint8_t {
    // Inside a literal, a comment or a number: nothing is offered.
    None,
    // A relation's name goes here.
    Relation,
    // An expression: columns, functions, keywords.
    Expression,
};

// A relation named by the statement, its names as the server reads them (quotes taken off,
// unquoted PostgreSQL names folded to lower case). An alias without a name is a subquery's:
// `columns` then holds the names its select list gives, and `star_sources` the relations whose
// columns its `*` brings in.
struct RelationName {
    std::string schema;
    std::string name;
};

struct RelationUse {
    std::string schema;
    std::string name;
    std::string alias;
    std::vector<std::string> columns;
    std::vector<RelationName> star_sources;
    // The name is one of the statement's WITH queries: `columns` and `star_sources` are its
    // columns, and the catalog is not asked.
    bool common_table = false;
};

// A query the statement names in its WITH clause: its columns are the explicit column list,
// else the names its select list gives (with `*` bringing in `star_sources`' columns).
struct CommonTable {
    std::string name;
    std::vector<std::string> columns;
    std::vector<RelationName> star_sources;
};

struct CompletionContext {
    CompletionSlot slot = CompletionSlot::None;
    // The typed part of the name before the caret, quotes taken off.
    std::string prefix;
    // The typed part opens with a quote character: what replaces it is quoted too.
    bool quoted = false;
    // Bytes [replace_begin, caret) are what an accepted item replaces.
    std::size_t replace_begin = 0;
    // The name before the '.', as the server reads it, and the one before that (`s.t.`).
    std::optional<std::string> qualifier;
    std::optional<std::string> qualifier_schema;
    std::vector<RelationUse> relations;
    std::vector<CommonTable> common_tables;
};

// `caret` is a byte offset into `sql`.
CompletionContext completion_context(std::string_view sql, std::size_t caret, EngineKind dialect);

// A name token's text as the server reads it: quotes taken off with doubled quotes undone,
// unquoted names folded to lower case for PostgreSQL.
std::string name_of(std::string_view token_text, bool quoted, EngineKind dialect);

} // namespace dbc::complete
