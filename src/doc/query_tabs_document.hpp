#pragma once

// The query tabs in the workspace document, beside the editor text that came before them.
//
//   root "editor"            map (from the seed)
//     "sql"                  text object: the first tab's text, where every build reads it
//     "tab:{id}"             map, one per tab: "name", "order" (double), "connection" (a
//                            connection id or empty), "removed" (bool) and, except for the
//                            first tab, "text" (its text object)
//
// Each tab lives under a key of its own in the seed's map, so two replicas that add tabs before
// they have seen each other's both keep theirs (a shared list created by each would hide one
// side's entries). The first tab's id is "first"; it has no "tab:first" map until something
// about it (name, order, connection) is written, and reads as "Query 1" at order 0 until then,
// so a folder written before tabs existed opens with its text as the first tab. Tabs are never
// deleted: closing sets "removed". Order ties fall back to the id.
//
// Writers write into the open transaction and do not commit. UI thread only.

#include "platform/doc/document.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

inline constexpr std::string_view k_first_query_tab_id = "first";
inline constexpr std::string_view k_query_tab_key_prefix = "tab:";

struct QueryTabEntry {
    std::string id;
    std::string name;
    double order = 0.0;
    // The connection the tab last used; empty when none.
    std::string connection_id;

    friend bool operator==(QueryTabEntry const&, QueryTabEntry const&) = default;
};

// The open tabs in display order. Never empty: when every tab reads as removed (a closing
// merged from two replicas), the first tab is listed.
std::vector<QueryTabEntry> read_query_tabs(doc::Document const& document);
// The tab's text; empty when it has none yet.
std::string read_query_tab_text(doc::Document const& document, std::string_view id);
// The tab's text object, created when missing (the first tab's is "editor"/"sql").
std::expected<doc::ObjId, std::string> ensure_query_tab_text(doc::Document& document,
                                                             std::string_view id);

// A new tab with an empty text object.
std::expected<void, std::string> add_query_tab(doc::Document& document, QueryTabEntry const& tab);
std::expected<void, std::string> close_query_tab(doc::Document& document, std::string_view id);
std::expected<void, std::string> rename_query_tab(doc::Document& document, std::string_view id,
                                                  std::string_view name);
std::expected<void, std::string> set_query_tab_order(doc::Document& document, std::string_view id,
                                                     double order);
std::expected<void, std::string>
set_query_tab_connection(doc::Document& document, std::string_view id, std::string_view connection);

// "Query {n}" with the smallest n above every "Query {k}" among `tabs`.
std::string next_query_tab_name(std::vector<QueryTabEntry> const& tabs);
// The order that puts a tab between `before` and `after` (either may be absent: the ends).
double order_between(std::optional<double> before, std::optional<double> after);

} // namespace dbc
