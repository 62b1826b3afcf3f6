/*
 * Lays out a flexbox-style tree whose nodes live in one vector and are addressed by their index.
 * Callers build the tree with add_node, add_leaf and add_child, then call compute, which sizes the
 * root from the available box and hands off to place. For each container, place measures every
 * child through natural_size, which recurses bottom-up. It then spreads free space by the grow or
 * shrink factors, clamps each child to its min and max, and positions the children along the main
 * axis by justify_content and across it by align_items. The results are written into each node's
 * layout field for layout() and rect() to read back.
 */
#include "platform/ui/layout.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>

namespace dbc::ui {

namespace {

// Turns a style dimension into points, or gives nullopt to make the caller fall back to a measured
// or available size. For example, Percent 0.5 of a 300 parent gives 150. A percent of an infinite
// (unconstrained) or NaN parent gives nullopt, and Auto always gives nullopt.
std::optional<double> resolve(Dimension d, double parent) {
    switch (d.kind) {
    case Dimension::Kind::Points:
        return d.value;
    case Dimension::Kind::Percent:
        if (std::isfinite(parent)) {
            return d.value * parent;
        }
        return std::nullopt;
    case Dimension::Kind::Auto:
        break;
    }
    return std::nullopt;
}

// std::max is applied last, so lo wins when lo exceeds hi.
double clamp_to(double v, double lo, double hi) {
    return std::max(lo, std::min(v, hi));
}

// In a Row the main axis is width; in a Column it is height.
bool is_row(Style const& s) {
    return s.direction == FlexDirection::Row;
}

double main_of(Size s, bool row) {
    return row ? s.width : s.height;
}
double cross_of(Size s, bool row) {
    return row ? s.height : s.width;
}
// The inverse of main_of and cross_of: it rebuilds a width and height pair from main and cross
// values.
Size make_size(double main, double cross, bool row) {
    return row ? Size{main, cross} : Size{cross, main};
}

} // namespace

// The returned id is the node's index in m_nodes. Child ids are not checked here; a bad id only
// throws later, when .at() reaches it.
NodeId LayoutTree::add_node(Style const& style, std::vector<NodeId> const& children) {
    m_nodes.push_back(Node{style, {}, children, {}});
    return static_cast<NodeId>(m_nodes.size() - 1);
}

// The measure function may be empty. Such a leaf then takes the container branch of natural_size
// with no children, so its size is its padding plus any explicit dimensions.
NodeId LayoutTree::add_leaf(Style const& style, MeasureFn measure) {
    m_nodes.push_back(Node{style, std::move(measure), {}, {}});
    return static_cast<NodeId>(m_nodes.size() - 1);
}

// The assert rejects only direct self-containment, not longer cycles. at() throws
// std::out_of_range for an unknown parent.
void LayoutTree::add_child(NodeId parent, NodeId child) {
    assert(child != parent && "a layout node cannot contain itself");
    m_nodes.at(parent).children.push_back(child);
}

void LayoutTree::set_style(NodeId node, Style const& style) {
    m_nodes.at(node).style = style;
}

// Takes the first case that applies. Both dimensions explicit means no measuring. Otherwise the
// measure function runs with the resolved dimensions substituted into the available size.
// Otherwise the children are summed along the main axis. For example, a row with left and right
// padding of 10, children 30 and 40 wide, and a gap of 5 gives 30 + 5 + 40 + 20 = 95.
Size LayoutTree::natural_size(NodeId id, Size available) const {
    Node const& node = m_nodes.at(id);
    Style const& s = node.style;
    auto const width = resolve(s.width, available.width);
    auto const height = resolve(s.height, available.height);
    Size result;
    if (width && height) {
        result = {*width, *height};
    } else if (node.measure) {
        Size const inner{width.value_or(available.width), height.value_or(available.height)};
        result = node.measure(inner);
    } else {
        bool const row = is_row(s);
        double const pad_main =
            row ? s.padding.left + s.padding.right : s.padding.top + s.padding.bottom;
        double const pad_cross =
            row ? s.padding.top + s.padding.bottom : s.padding.left + s.padding.right;
        // Padding comes off the space offered to children. An infinite available size stays
        // infinite, so percent children resolve to nullopt there.
        Size const inner{width.value_or(available.width) - (row ? pad_main : pad_cross),
                         height.value_or(available.height) - (row ? pad_cross : pad_main)};
        double main = 0.0, cross = 0.0;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            Size const c = natural_size(node.children[i], inner);
            // The gap is added only between items, never before the first.
            main += main_of(c, row) + (i > 0 ? s.gap : 0.0);
            cross = std::max(cross, cross_of(c, row));
        }
        result = make_size(main + pad_main, cross + pad_cross, row);
    }
    // Explicit dimensions override whatever the measure function or the children produced, and min
    // and max clamping applies last.
    if (width) {
        result.width = *width;
    }
    if (height) {
        result.height = *height;
    }
    result.width = clamp_to(result.width, s.min_width, s.max_width);
    result.height = clamp_to(result.height, s.min_height, s.max_height);
    return result;
}

// Auto dimensions on the root fill the available box, and percents resolve against it. The root is
// then clamped and placed at the origin.
void LayoutTree::compute(NodeId root, Size available) {
    Style const& s = m_nodes.at(root).style;
    Size size{resolve(s.width, available.width).value_or(available.width),
              resolve(s.height, available.height).value_or(available.height)};
    size.width = clamp_to(size.width, s.min_width, s.max_width);
    size.height = clamp_to(size.height, s.min_height, s.max_height);
    place(root, {0.0, 0.0}, size);
}

void LayoutTree::place(NodeId id, Point location, Size size) {
    // The node's own rectangle is stored before its children are processed. A leaf returns right
    // after this.
    m_nodes.at(id).layout = {location, size};
    // Copies: placing children may not reallocate, but keep the parent's data stable anyway.
    Style const s = m_nodes.at(id).style;
    std::vector<NodeId> const children = m_nodes.at(id).children;
    if (children.empty()) {
        return;
    }
    bool const row = is_row(s);
    // The content box is floored at zero, so padding larger than the node cannot give children a
    // negative size.
    Size const content{std::max(0.0, size.width - s.padding.left - s.padding.right),
                       std::max(0.0, size.height - s.padding.top - s.padding.bottom)};
    double const content_main = main_of(content, row);
    double const content_cross = cross_of(content, row);

    struct Item {
        double base = 0.0;
        double main = 0.0;
        double cross = 0.0;
    };
    std::vector<Item> items(children.size());
    // Used space starts with the gaps between children. children.size() - 1 cannot underflow,
    // because the empty case returned above.
    double used = s.gap * static_cast<double>(children.size() - 1);
    double grow_total = 0.0, shrink_total = 0.0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        Style const& cs = m_nodes.at(children[i]).style;
        // The base main size is chosen in this order: flex_basis, then the explicit main-axis
        // dimension, then the natural main size. Percents resolve against the content's main size.
        auto basis = resolve(cs.flex_basis, content_main);
        if (!basis) {
            basis = resolve(row ? cs.width : cs.height, content_main);
        }
        Size const natural = natural_size(children[i], content);
        double const base = basis ? *basis : main_of(natural, row);
        items[i].base = base;
        items[i].main = base;
        used += base;
        grow_total += cs.flex_grow;
        // Shrink is weighted by the base size, so larger items give up more space when the
        // children overflow.
        shrink_total += cs.flex_shrink * base;
        // The cross size is the explicit cross dimension if there is one, else the full content
        // cross size under Stretch, else the natural cross size.
        auto const cross_dim = resolve(row ? cs.height : cs.width, content_cross);
        if (cross_dim) {
            items[i].cross = *cross_dim;
        } else if (s.align_items == Align::Stretch) {
            items[i].cross = content_cross;
        } else {
            items[i].cross = cross_of(natural, row);
        }
    }
    // Positive free space is shared by grow factor. For example, with 100 free and grow factors 1
    // and 3, grow_total is 4, so the items gain 25 and 75.
    double const free = content_main - used;
    for (std::size_t i = 0; i < children.size(); ++i) {
        Style const& cs = m_nodes.at(children[i]).style;
        if (free > 0.0 && grow_total > 0.0) {
            items[i].main += free * cs.flex_grow / grow_total;
        } else if (free < 0.0 && shrink_total > 0.0) {
            // Negative free space is shared by shrink times base. For example, with -60 free,
            // shrink 1 on both and bases 100 and 200, shrink_total is 300, so the items lose 20
            // and 40.
            items[i].main += free * cs.flex_shrink * items[i].base / shrink_total;
        }
        double const min_main = row ? cs.min_width : cs.min_height;
        double const max_main = row ? cs.max_width : cs.max_height;
        double const min_cross = row ? cs.min_height : cs.min_width;
        double const max_cross = row ? cs.max_height : cs.max_width;
        // Negative results are floored at zero before min and max apply. Space gained or lost
        // through clamping here is not passed on to the other items.
        items[i].main = clamp_to(std::max(0.0, items[i].main), min_main, max_main);
        items[i].cross = clamp_to(std::max(0.0, items[i].cross), min_cross, max_cross);
    }
    double total = s.gap * static_cast<double>(children.size() - 1);
    for (auto const& item : items) {
        total += item.main;
    }
    // Total is recomputed after clamping. Leftover is floored at zero, so children that overflow
    // start at the content edge instead of a negative offset.
    double const leftover = std::max(0.0, content_main - total);
    double cursor = 0.0, between = s.gap;
    switch (s.justify_content) {
    case Justify::Start:
        break;
    case Justify::Center:
        cursor = leftover * 0.5;
        break;
    case Justify::End:
        cursor = leftover;
        break;
    // SpaceBetween adds the leftover to the gaps. For example, leftover 30 across 4 children
    // widens each gap by 10. A single child stays at the start.
    case Justify::SpaceBetween:
        if (children.size() > 1) {
            between += leftover / static_cast<double>(children.size() - 1);
        }
        break;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        double cross_offset = 0.0;
        // Start and Stretch leave the cross offset at 0. Center and End go negative when an item
        // is larger than the content cross size.
        if (s.align_items == Align::Center) {
            cross_offset = (content_cross - items[i].cross) * 0.5;
        } else if (s.align_items == Align::End) {
            cross_offset = content_cross - items[i].cross;
        }
        // Locations are relative to this node's origin, so they include its padding.
        Point const at = row ? Point{s.padding.left + cursor, s.padding.top + cross_offset}
                             : Point{s.padding.left + cross_offset, s.padding.top + cursor};
        place(children[i], at, make_size(items[i].main, items[i].cross, row));
        cursor += items[i].main + between;
    }
}

// Adds a leaf with no measure function; the header defaults the style to Style::fill().
NodeId leaf_node(LayoutTree& tree, Style const& style) {
    return tree.add_leaf(style);
}

} // namespace dbc::ui
