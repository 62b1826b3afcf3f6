#pragma once

// What completion offers at a caret: the context read from the statement (completion_context)
// against the catalog's index, ranked: names the typed text starts first, then names whose word
// starts it spells, then names holding its letters in order; within a tier an exact name, then
// the kind that fits the place best (columns before functions before keywords in an
// expression), then the shorter name. No Qt; cheap enough to run on every keystroke.

#include "app/complete/catalog_index.hpp"
#include "app/complete/completion_context.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::complete {

enum class ItemKind : std::uint8_t { Column, Alias, Relation, View, Schema, Function, Keyword };

// "column", "alias", "table", "view", "schema", "function", "keyword".
std::string_view item_kind_label(ItemKind kind);

struct CompletionItem {
    // What the list shows: a relation outside the default schema as schema.name.
    std::string label;
    // What replaces the typed part: quoted where the name needs it, qualified where needed.
    std::string insert;
    ItemKind kind = ItemKind::Keyword;
    // A column's type, a relation's kind, an alias's relation.
    std::string detail;

    friend bool operator==(CompletionItem const&, CompletionItem const&) = default;
};

struct Completion {
    std::vector<CompletionItem> items;
    // Bytes [replace_begin, caret) of the text are what an accepted item replaces.
    std::size_t replace_begin = 0;
    std::size_t caret = 0;
    // The typed part, quotes taken off.
    std::string prefix;
    // A '.' stands before the typed part.
    bool qualified = false;
};

// At most this many items are offered.
inline constexpr std::size_t k_max_items = 100;

// `caret` is a byte offset into `sql`; `index` may be empty (no connection): keywords and
// functions of `dialect` are still offered.
Completion complete_at(std::string_view sql, std::size_t caret, CatalogIndex const& index,
                       EngineKind dialect);

// The name as the dialect must spell it: bare when it is a plain lower-case (PostgreSQL) or
// plain name and no reserved word, else quoted.
std::string spell_name(std::string_view name, EngineKind dialect);

} // namespace dbc::complete
