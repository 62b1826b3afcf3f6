#pragma once

// The layout of the workspace document and every edit the application makes to it.
//
//   root "connections"   list of maps, one per saved connection, in creation order
//   root "saved_queries" list of maps, one per saved query, in creation order
//   root "editor"        map holding "sql", the text object of the SQL editor
//
// A connection map holds "id", "name", "engine", "host", "port" (signed integer),
// "database", "user", "file_path", the transport's "tls_mode", "tls_ca_file", "tls_cert_file",
// "tls_key_file", "ssh_host", "ssh_port" (signed integer), "ssh_user", "ssh_key_file" (absent
// from older documents: read as "prefer", no files, no tunnel) and "removed"; "is_sample" is
// only ever read. A saved
// query map holds "id", "name", "sql" and "removed". Entries are never deleted: removal
// sets "removed" to true and AddConnection / SaveQuery revive them. No password is ever
// written.
//
// Every writer here writes into the document's open transaction and does not commit;
// the action framework commits what an applied action wrote. UI thread only.

#include "actions/model.hpp"
#include "engines/engine.hpp"
#include "engines/uuid.hpp"
#include "platform/doc/document.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

inline constexpr std::string_view k_connections_key = "connections";
inline constexpr std::string_view k_saved_queries_key = "saved_queries";
inline constexpr std::string_view k_editor_key = "editor";
inline constexpr std::string_view k_editor_sql_key = "sql";

struct SavedQuery {
    Uuid id;
    std::string name;
    std::string sql;

    friend bool operator==(SavedQuery const&, SavedQuery const&) = default;
};

// ---- document operations

// The list under a root key; any value that is not a list counts as absent.
std::optional<doc::ObjId> root_list(doc::Document const& document, std::string_view key);
// Index of the first map in `list` whose "id" is a string equal to `id` (exact,
// case-sensitive); elements that are not maps are skipped.
std::optional<std::size_t> find_entry_by_id(doc::Document const& document, doc::ObjId const& list,
                                            std::string_view id);
// Writes `value` under `key` of `map` unless an equal scalar is already there.
std::expected<void, std::string> set_when_changed(doc::Document& document, doc::ObjId const& map,
                                                  std::string_view key, doc::Scalar value);

// ---- applying actions

// The apply step of a DbAction: the only writer of "connections" and "saved_queries".
// An id that is not in the list changes nothing, except for AddConnection and SaveQuery,
// which create the entry; UpdateConnection also leaves a removed entry as it is. An error is the
// CRDT library's.
std::expected<void, std::string> apply_db_action(doc::Document& document, DbAction const& action);

// ---- reading

// The listed connections in document order: removed entries and non-maps skipped,
// duplicate ids kept. Malformed values never stop reading (empty text, port 0,
// PostgreSQL, a fresh random id for a missing or unparsable id). Passwords are empty and
// the connected flag is false.
std::vector<ConnectionProfile> read_connections(doc::Document const& document);
// The listed saved queries in document order; entries without a valid UUID id are
// dropped.
std::vector<SavedQuery> read_saved_queries(doc::Document const& document);

// ---- the editor text

// Makes root "editor" a map and "editor"/"sql" a text object, replacing whatever else
// was there; returns the text object.
std::expected<doc::ObjId, std::string> ensure_editor_text(doc::Document& document);
// The editor text; empty when the map or the text object is missing.
std::string read_editor_text(doc::Document const& document);
// Ensures the text object, then rewrites it to `text` with the smallest splice.
std::expected<void, std::string> replace_editor_text(doc::Document& document,
                                                     std::string_view text);

} // namespace dbc
