#pragma once

// A small flexbox-style layout tree. Widgets add nodes in build_layout; the toolkit computes
// the tree for the window size and hands it back in apply_layout.

#include "platform/ui/geometry.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace dbc::ui {

enum class FlexDirection : std::uint8_t { Row, Column };
enum class Align : std::uint8_t { Start, Center, End, Stretch };
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween };

struct Dimension {
    enum class Kind : std::uint8_t { Auto, Points, Percent };
    Kind kind = Kind::Auto;
    double value = 0.0;

    static Dimension automatic() { return {}; }
    static Dimension points(double v) { return {Kind::Points, v}; }
    // A fraction of the parent's content size, 0…1.
    static Dimension percent(double fraction) { return {Kind::Percent, fraction}; }
    friend bool operator==(Dimension, Dimension) = default;
};

struct Insets {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    static Insets all(double v) { return {v, v, v, v}; }
    friend bool operator==(Insets, Insets) = default;
};

struct Style {
    FlexDirection direction = FlexDirection::Column;
    Dimension width;
    Dimension height;
    double min_width = 0.0;
    double min_height = 0.0;
    double max_width = std::numeric_limits<double>::infinity();
    double max_height = std::numeric_limits<double>::infinity();
    Dimension flex_basis;
    double flex_grow = 0.0;
    double flex_shrink = 1.0;
    Insets padding;
    double gap = 0.0;
    Align align_items = Align::Stretch;
    Justify justify_content = Justify::Start;

    // 100 % of the parent in both directions.
    static Style fill() {
        Style s;
        s.width = Dimension::percent(1.0);
        s.height = Dimension::percent(1.0);
        return s;
    }
};

using NodeId = std::uint32_t;

// A node's result: location relative to its parent's top-left corner, and size.
struct NodeLayout {
    Point location;
    Size size;
};

// Gives a leaf's natural size for the space available to it (infinite when unconstrained).
using MeasureFn = std::function<Size(Size available)>;

class LayoutTree {
public:
    NodeId add_node(Style const& style, std::vector<NodeId> const& children = {});
    NodeId add_leaf(Style const& style, MeasureFn measure = {});
    void add_child(NodeId parent, NodeId child);
    void set_style(NodeId node, Style const& style);
    Style const& style(NodeId node) const { return m_nodes.at(node).style; }
    std::vector<NodeId> const& children(NodeId node) const { return m_nodes.at(node).children; }
    std::size_t size() const { return m_nodes.size(); }
    void clear() { m_nodes.clear(); }

    // Lays the tree under `root` out in a box of `available` size at (0, 0).
    void compute(NodeId root, Size available);
    NodeLayout const& layout(NodeId node) const { return m_nodes.at(node).layout; }
    // The node's rectangle given its parent's absolute origin.
    Rect rect(NodeId node, Point parent_origin) const {
        auto const& l = layout(node);
        return Rect::from_origin_size(parent_origin + l.location, l.size);
    }

private:
    struct Node {
        Style style;
        MeasureFn measure;
        std::vector<NodeId> children;
        NodeLayout layout;
    };

    Size natural_size(NodeId node, Size available) const;
    void place(NodeId node, Point location, Size size);

    std::vector<Node> m_nodes;
};

// A leaf node for an embedded child or a fixed box.
NodeId leaf_node(LayoutTree& tree, Style const& style = Style::fill());

} // namespace dbc::ui
