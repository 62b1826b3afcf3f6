/*
 * Reads and writes the query tabs, stored as one map per tab under the document's "editor" map and
 * keyed by the tab prefix plus the tab's id. Readers fall back to defaults for absent or mistyped
 * values. Writers go through writable_tab, which creates only the first tab's map on demand and
 * leaves other missing tabs untouched. The first tab's text is the editor's own text object, so
 * its reads and ensure calls go to the editor-text helpers instead of a tab map.
 */
#include "doc/query_tabs_document.hpp"

#include "doc/workspace_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace dbc {

namespace {

constexpr char const* k_first_tab_name = "Query 1";

// Nullopt when the root has no "editor" key or its value is not a map.
std::optional<doc::ObjId> editor_map(doc::Document const& document) {
    return doc::object_of(document.get(doc::ObjId::root(), k_editor_key), doc::ObjType::Map);
}

std::expected<doc::ObjId, std::string> ensure_editor_map(doc::Document& document) {
    if (auto editor = editor_map(document))
        return *editor;
    return document.put_object(doc::ObjId::root(), k_editor_key, doc::ObjType::Map);
}

// E.g. id "first" gives "tab:first".
std::string tab_key(std::string_view id) {
    return fmt::format("{}{}", k_query_tab_key_prefix, id);
}

std::optional<doc::ObjId> tab_map(doc::Document const& document, std::string_view id) {
    auto editor = editor_map(document);
    if (!editor)
        return std::nullopt;
    return doc::object_of(document.get(*editor, tab_key(id)), doc::ObjType::Map);
}

// The tab's map; the first tab's is created with its defaults when missing. Another tab that
// is not there stays absent (a rename of a tab nobody created changes nothing).
std::expected<std::optional<doc::ObjId>, std::string> writable_tab(doc::Document& document,
                                                                   std::string_view id) {
    if (auto found = tab_map(document, id))
        return found;
    if (id != k_first_query_tab_id)
        return std::optional<doc::ObjId>{};
    auto editor = ensure_editor_map(document);
    if (!editor)
        return std::unexpected(editor.error());
    // The name and order written next are the defaults that read_query_tabs shows for a first tab
    // without a map. Writing one field therefore leaves the others as the user already saw them.
    auto created = document.put_object(*editor, tab_key(id), doc::ObjType::Map);
    if (!created)
        return std::unexpected(created.error());
    if (auto r = document.put(*created, "name", std::string(k_first_tab_name)); !r)
        return std::unexpected(r.error());
    if (auto r = document.put(*created, "order", 0.0); !r)
        return std::unexpected(r.error());
    return std::optional<doc::ObjId>{*created};
}

std::expected<void, std::string> set_tab_field(doc::Document& document, std::string_view id,
                                               std::string_view field, doc::Scalar value) {
    auto tab = writable_tab(document, id);
    if (!tab)
        return std::unexpected(tab.error());
    // A missing tab other than the first is not an error: the write is skipped and success is
    // returned.
    if (!*tab)
        return {};
    return set_when_changed(document, **tab, field, std::move(value));
}

// Empty when the key is missing or holds something other than a string.
std::string string_field(doc::Document const& document, doc::ObjId const& map,
                         std::string_view key) {
    auto const value = document.get(map, key);
    auto const* text = doc::string_of(value);
    return text ? *text : std::string();
}

// Accepts a double or either integer kind, converted to double. A missing key or any other type
// reads as 0.
double number_field(doc::Document const& document, doc::ObjId const& map, std::string_view key) {
    auto const value = document.get(map, key);
    auto const* scalar = doc::scalar_of(value);
    if (scalar == nullptr)
        return 0.0;
    if (auto const* d = std::get_if<double>(scalar))
        return *d;
    if (auto const* i = std::get_if<std::int64_t>(scalar))
        return static_cast<double>(*i);
    if (auto const* u = std::get_if<std::uint64_t>(scalar))
        return static_cast<double>(*u);
    return 0.0;
}

// Only a stored boolean true counts. A missing key or a value of another type reads as not
// removed.
bool removed_field(doc::Document const& document, doc::ObjId const& map) {
    auto const value = document.get(map, "removed");
    auto const* scalar = doc::scalar_of(value);
    auto const* flag = scalar ? std::get_if<bool>(scalar) : nullptr;
    return flag && *flag;
}

QueryTabEntry first_tab_defaults() {
    return {std::string(k_first_query_tab_id), k_first_tab_name, 0.0, {}};
}

} // namespace

std::vector<QueryTabEntry> read_query_tabs(doc::Document const& document) {
    std::vector<QueryTabEntry> tabs;
    bool first_written = false;
    if (auto editor = editor_map(document)) {
        for (auto const& key : document.keys(*editor)) {
            if (!key.starts_with(k_query_tab_key_prefix))
                continue;
            auto map = doc::object_of(document.get(*editor, key), doc::ObjType::Map);
            // Keys with the prefix are ignored when their value is not a map or the id after the
            // prefix is empty.
            if (!map)
                continue;
            std::string id = key.substr(k_query_tab_key_prefix.size());
            if (id.empty())
                continue;
            // Set before the removed check, so a first tab that was closed is not brought back by
            // the defaults added below.
            first_written = first_written || id == k_first_query_tab_id;
            if (removed_field(document, *map))
                continue;
            tabs.push_back({std::move(id), string_field(document, *map, "name"),
                            number_field(document, *map, "order"),
                            string_field(document, *map, "connection")});
        }
    }
    // A first tab that was never written still shows, at order 0 with its default name.
    if (!first_written)
        tabs.push_back(first_tab_defaults());
    // Reached when every tab, the first included, reads as removed, so the list is never empty.
    if (tabs.empty())
        tabs.push_back(first_tab_defaults());
    // Ties on order fall back to the id. E.g. order 1.0 for "b", 1.0 for "a" and 0.5 for "first"
    // sort as first, a, b.
    std::sort(tabs.begin(), tabs.end(), [](QueryTabEntry const& a, QueryTabEntry const& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.id < b.id;
    });
    return tabs;
}

std::string read_query_tab_text(doc::Document const& document, std::string_view id) {
    // The first tab's text is the editor's text, not a "text" entry in its map.
    if (id == k_first_query_tab_id)
        return read_editor_text(document);
    auto tab = tab_map(document, id);
    if (!tab)
        return {};
    auto text = doc::object_of(document.get(*tab, "text"), doc::ObjType::Text);
    return text ? document.text(*text) : std::string();
}

std::expected<doc::ObjId, std::string> ensure_query_tab_text(doc::Document& document,
                                                             std::string_view id) {
    if (id == k_first_query_tab_id)
        return ensure_editor_text(document);
    auto tab = tab_map(document, id);
    // Unlike the setters, a missing tab other than the first is an error here, since there is no
    // map to hold a text object.
    if (!tab)
        return std::unexpected(fmt::format("no query tab {}", id));
    if (auto text = doc::object_of(document.get(*tab, "text"), doc::ObjType::Text))
        return *text;
    // Reached only when the tab has no text object yet. An existing one is returned as it is.
    return document.put_object(*tab, "text", doc::ObjType::Text);
}

std::expected<void, std::string> add_query_tab(doc::Document& document, QueryTabEntry const& tab) {
    // The first tab's id is reserved: its map comes from writable_tab and its text is the
    // editor's.
    if (tab.id.empty() || tab.id == k_first_query_tab_id)
        return std::unexpected(std::string("a new query tab needs an id of its own"));
    auto editor = ensure_editor_map(document);
    if (!editor)
        return std::unexpected(editor.error());
    auto map = document.put_object(*editor, tab_key(tab.id), doc::ObjType::Map);
    if (!map)
        return std::unexpected(map.error());
    // "removed" is written as false explicitly, so the new map holds every field that
    // read_query_tabs reads.
    std::pair<std::string_view, doc::Scalar> const fields[] = {
        {"name", tab.name},
        {"order", tab.order},
        {"connection", tab.connection_id},
        {"removed", false},
    };
    for (auto const& [key, value] : fields) {
        if (auto r = document.put(*map, key, value); !r)
            return r;
    }
    // The text object is created now, empty, so ensure_query_tab_text finds it instead of creating
    // it later.
    auto text = document.put_object(*map, "text", doc::ObjType::Text);
    if (!text)
        return std::unexpected(text.error());
    return {};
}

std::expected<void, std::string> close_query_tab(doc::Document& document, std::string_view id) {
    // Closing only sets the flag; the map and its text stay in the document.
    return set_tab_field(document, id, "removed", true);
}

std::expected<void, std::string> rename_query_tab(doc::Document& document, std::string_view id,
                                                  std::string_view name) {
    return set_tab_field(document, id, "name", std::string(name));
}

std::expected<void, std::string> set_query_tab_order(doc::Document& document, std::string_view id,
                                                     double order) {
    return set_tab_field(document, id, "order", order);
}

std::expected<void, std::string> set_query_tab_connection(doc::Document& document,
                                                          std::string_view id,
                                                          std::string_view connection) {
    // The first tab's map is not created only to say it has no connection.
    if (connection.empty() && !tab_map(document, id))
        return {};
    return set_tab_field(document, id, "connection", std::string(connection));
}

std::string next_query_tab_name(std::vector<QueryTabEntry> const& tabs) {
    unsigned long highest = 0;
    for (auto const& tab : tabs) {
        std::string_view name = tab.name;
        // Only names made of "Query " followed by digits that fill the rest count. E.g. "Query 3",
        // "Query 7b" and "Query 10" give highest 10 and the result "Query 11".
        if (!name.starts_with("Query "))
            continue;
        name.remove_prefix(6);
        unsigned long n = 0;
        // A number too large for unsigned long returns an error code, and that name is ignored.
        auto const [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
        if (ec == std::errc() && end == name.data() + name.size())
            highest = std::max(highest, n);
    }
    // With no matching names, highest stays 0 and the result is "Query 1".
    return fmt::format("Query {}", highest + 1);
}

double order_between(std::optional<double> before, std::optional<double> after) {
    // Both present gives the midpoint, e.g. 1 and 2 give 1.5. At an end it steps one past the
    // neighbour (before 3 gives 4, after 0 gives -1). With neither, it is 0.
    if (before && after)
        return (*before + *after) / 2.0;
    if (before)
        return *before + 1.0;
    if (after)
        return *after - 1.0;
    return 0.0;
}

} // namespace dbc
