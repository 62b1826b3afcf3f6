#pragma once

// A sortable grid over one query result: column widths, ordering, hover and scrolling. The
// Query and Data tabs each keep one.

#include "engines/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dbc::view {

struct GridState {
    // Which result the state was reset for (a generation counter of the session).
    std::optional<std::uint64_t> generation;
    std::vector<double> widths;
    // Row indexes in display order.
    std::vector<std::size_t> order;
    std::optional<std::size_t> sort_column;
    bool ascending = true;
    std::size_t first_row = 0;
    double scroll_x = 0.0;
    std::optional<std::pair<std::size_t, std::size_t>> hovered; // (display row, column)
};

} // namespace dbc::view
