#pragma once

// The entries of the editor's "Snippets ▾" menu for the active connection: the sample's own
// queries on the sample database; elsewhere the same number of everyday forms written for the
// connected catalog's first relation (or for a placeholder name while there is none), so that
// no snippet names a table that connection does not have.

#include "engines/catalog.hpp"
#include "engines/engine.hpp"

#include <string>
#include <vector>

namespace dbc {

struct EditorSnippet {
    std::string title;
    std::string sql;

    friend bool operator==(EditorSnippet const&, EditorSnippet const&) = default;
};

// `profile` null means no active connection (the sample's list then, as before).
std::vector<EditorSnippet> editor_snippets(ConnectionProfile const* profile,
                                           Catalog const& catalog);

// `name` as it must be written in that dialect: bare when it is a plain lower-case name that is
// no keyword, else quoted.
std::string sql_name(std::string_view name, EngineKind dialect);

} // namespace dbc
