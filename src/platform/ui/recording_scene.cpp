/*
 * Records each drawing call as a DrawnItem in call order, with points, rectangles, radii and
 * widths already mapped through the current transform. Transforms form a stack whose top is the
 * composition of everything pushed. Layers are recorded as push and pop items, and a depth counter
 * tracks their balance. Tests read the list back whole, filtered by kind, or by searching for a
 * text run. clear() resets items, transforms and depth together.
 */
#include "platform/ui/recording_scene.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace dbc::ui {

// With no transform pushed, coordinates pass through unchanged.
Transform RecordingScene::current() const {
    return m_transforms.empty() ? Transform::identity() : m_transforms.back();
}

namespace {
// Maps all four corners and takes their bounding box, so a flipped or rotated rectangle still
// gives x0 <= x1 and y0 <= y1. Example: a transform that negates x sends {0,0,10,5} to corners at
// x 0 and -10, giving {-10,0,0,5}.
Rect map_rect(Transform const& t, Rect const& r) {
    Point const corners[] = {t.apply({r.x0, r.y0}), t.apply({r.x1, r.y0}), t.apply({r.x0, r.y1}),
                             t.apply({r.x1, r.y1})};
    Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (Point p : corners) {
        out.x0 = std::min(out.x0, p.x);
        out.y0 = std::min(out.y0, p.y);
        out.x1 = std::max(out.x1, p.x);
        out.y1 = std::max(out.y1, p.y);
    }
    return out;
}

// The square root of the determinant's magnitude is the linear scale factor. Scaling both axes by
// 2 gives a determinant of 4, so a radius of 3 becomes 6.
double map_length(Transform const& t, double v) {
    // Uniform scale assumed for radii and widths.
    return v * std::sqrt(std::abs(t.a * t.d - t.b * t.c));
}
} // namespace

void RecordingScene::fill_rounded_rect(Rect const& rect, double radius, Color color) {
    auto const t = current();
    m_items.emplace_back(DrawnRect{map_rect(t, rect), map_length(t, radius), color, false, 0.0});
}

void RecordingScene::stroke_rounded_rect(Rect const& rect, double radius, double width,
                                         Color color) {
    auto const t = current();
    m_items.emplace_back(
        DrawnRect{map_rect(t, rect), map_length(t, radius), color, true, map_length(t, width)});
}

void RecordingScene::line(Point from, Point to, double width, Color color, LineCap cap) {
    auto const t = current();
    m_items.emplace_back(DrawnLine{t.apply(from), t.apply(to), map_length(t, width), color, cap});
}

void RecordingScene::fill_circle(Point center, double radius, Color color) {
    auto const t = current();
    m_items.emplace_back(DrawnCircle{t.apply(center), map_length(t, radius), color, false, 0.0});
}

void RecordingScene::stroke_circle(Point center, double radius, double width, Color color) {
    auto const t = current();
    m_items.emplace_back(
        DrawnCircle{t.apply(center), map_length(t, radius), color, true, map_length(t, width)});
}

void RecordingScene::text(TextRun const& run) {
    // Only the origin is mapped; the font is recorded as given, with its size unscaled.
    m_items.emplace_back(DrawnText{run.text, run.font, current().apply(run.origin), run.color});
}

// The clip is mapped with the transform in force at the push, matching Scene's rule for layer
// coordinates.
void RecordingScene::push_layer(Rect const& clip, double radius, float alpha) {
    auto const t = current();
    m_items.emplace_back(DrawnLayer{map_rect(t, clip), map_length(t, radius), alpha, true});
    ++m_depth;
}

void RecordingScene::pop_layer() {
    assert(m_depth > 0 && "pop_layer without a matching push_layer");
    // A pop is recorded as a layer item with push false and neutral values, so items() shows where
    // each layer closes.
    m_items.emplace_back(DrawnLayer{{}, 0.0, 1.0f, false});
    --m_depth;
}

void RecordingScene::push_transform(Transform const& t) {
    // The new top applies t first and then the outer transforms, so the top is always the full
    // mapping. Popping restores the previous mapping without recomputing it.
    m_transforms.push_back(t.then(current()));
}

void RecordingScene::pop_transform() {
    assert(!m_transforms.empty() && "pop_transform without a matching push_transform");
    m_transforms.pop_back();
}

// Also drops any unbalanced pushes, so one scene can be reused across frames or tests.
void RecordingScene::clear() {
    m_items.clear();
    m_transforms.clear();
    m_depth = 0;
}

namespace {
// Copies every item of one alternative, keeping recording order.
template <typename T> std::vector<T> only(std::vector<DrawnItem> const& items) {
    std::vector<T> out;
    for (auto const& item : items) {
        if (auto const* v = std::get_if<T>(&item)) {
            out.push_back(*v);
        }
    }
    return out;
}
} // namespace

std::vector<DrawnText> RecordingScene::texts() const {
    return only<DrawnText>(m_items);
}
std::vector<DrawnRect> RecordingScene::rects() const {
    return only<DrawnRect>(m_items);
}
std::vector<DrawnLine> RecordingScene::lines() const {
    return only<DrawnLine>(m_items);
}
std::vector<DrawnCircle> RecordingScene::circles() const {
    return only<DrawnCircle>(m_items);
}

// Compares the whole run exactly. Text elided by draw_text ends in "…" and will not match its full
// source string.
DrawnText const* RecordingScene::find_text(std::string_view text) const {
    for (auto const& item : m_items) {
        if (auto const* t = std::get_if<DrawnText>(&item); t != nullptr && t->text == text) {
            return t;
        }
    }
    return nullptr;
}

} // namespace dbc::ui
