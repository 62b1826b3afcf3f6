#pragma once

// A scene that keeps every primitive, for tests that ask what was drawn where.

#include "platform/ui/scene.hpp"

#include <string_view>
#include <variant>
#include <vector>

namespace dbc::ui {

struct DrawnRect {
    Rect rect; // after the transforms in force
    double radius = 0.0;
    Color color;
    bool stroked = false;
    double stroke_width = 0.0;
};

struct DrawnLine {
    Point from;
    Point to;
    double width = 0.0;
    Color color;
    LineCap cap = LineCap::Round;
};

struct DrawnCircle {
    Point center;
    double radius = 0.0;
    Color color;
    bool stroked = false;
    double stroke_width = 0.0;
};

struct DrawnText {
    std::string text;
    Font font;
    Point origin;
    Color color;
};

struct DrawnLayer {
    Rect clip;
    double radius = 0.0;
    float alpha = 1.0f;
    bool push = true; // false for the matching pop
};

using DrawnItem = std::variant<DrawnRect, DrawnLine, DrawnCircle, DrawnText, DrawnLayer>;

// Positions are recorded after applying the transforms in force (translations and scales;
// rectangles under a rotation keep their transformed corners' bounding box).
class RecordingScene final : public Scene {
public:
    void fill_rounded_rect(Rect const& rect, double radius, Color color) override;
    void stroke_rounded_rect(Rect const& rect, double radius, double width, Color color) override;
    void line(Point from, Point to, double width, Color color, LineCap cap) override;
    using Scene::line;
    void fill_circle(Point center, double radius, Color color) override;
    void stroke_circle(Point center, double radius, double width, Color color) override;
    void text(TextRun const& run) override;
    void push_layer(Rect const& clip, double radius, float alpha) override;
    void pop_layer() override;
    void push_transform(Transform const& t) override;
    void pop_transform() override;

    std::vector<DrawnItem> const& items() const { return m_items; }
    void clear();

    std::vector<DrawnText> texts() const;
    std::vector<DrawnRect> rects() const;
    std::vector<DrawnLine> lines() const;
    std::vector<DrawnCircle> circles() const;
    // The first text run equal to `text`, or null.
    DrawnText const* find_text(std::string_view text) const;
    // Layers still open: pushes minus pops (0 when balanced).
    int open_layers() const { return m_depth; }

private:
    Transform current() const;

    std::vector<DrawnItem> m_items;
    std::vector<Transform> m_transforms;
    int m_depth = 0;
};

} // namespace dbc::ui
