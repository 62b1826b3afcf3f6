#pragma once

// The Structure tab: the selected relation's columns, keys and indexes.

namespace dbc::view {

struct StructureViewState {
    double scroll_y = 0.0;
};

} // namespace dbc::view
