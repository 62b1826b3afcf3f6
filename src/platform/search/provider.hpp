#pragma once

// What an application publishes to the platform: its resources, listed, looked up by id and
// searched. The application implements ResourceProvider; the platform (the command palette,
// automation) reads it. Every member may be called from any thread: implementations guard
// their own state.

#include "platform/actions/resource.hpp"
#include "platform/search/catalog.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace search {

class ResourceProvider {
public:
    virtual ~ResourceProvider() = default;

    // A page of the top-level resources. A request without a cursor and with room for at
    // least one resource gets the first page; a provider may answer anything else with
    // nothing.
    virtual std::vector<actions::Resource> list_resources(std::optional<std::string> const& cursor,
                                                          std::size_t limit) const = 0;
    virtual std::optional<actions::Resource> lookup_resource(std::string_view id) const = 0;

    virtual std::expected<SearchPage, std::string>
    search_page(std::string_view query, std::size_t limit,
                std::optional<SearchCursor> const& cursor) const = 0;
    virtual SearchStats search_stats() const = 0;
    virtual bool search_cursor_is_current(SearchCursor const& cursor) const = 0;
};

} // namespace search
