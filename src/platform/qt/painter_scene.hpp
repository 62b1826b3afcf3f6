#pragma once

// The Qt backend of Scene: draws with an antialiased QPainter. The painter's device may have
// any device pixel ratio; coordinates stay logical pixels. Text is shaped once per label and
// font (cached across frames) and drawn in batches per font and colour; a batch is flushed
// before any other primitive, layer or transform change and when the scene ends, so the
// drawing order is the order of the calls.

#include "platform/ui/scene.hpp"

#include <memory>

class QPainter;

namespace dbc::ui::qt {

class PainterScene final : public Scene {
public:
    // The painter must stay active for the scene's lifetime.
    explicit PainterScene(QPainter& painter);
    ~PainterScene() override;

    void fill_rounded_rect(Rect const& rect, double radius, Color color) override;
    void stroke_rounded_rect(Rect const& rect, double radius, double width, Color color) override;
    void line(Point from, Point to, double width, Color color, LineCap cap) override;
    using Scene::line;
    void fill_circle(Point center, double radius, Color color) override;
    void stroke_circle(Point center, double radius, double width, Color color) override;
    void text(TextRun const& run) override;
    // Layers and transforms share one save/restore stack, so they must nest with each other.
    void push_layer(Rect const& clip, double radius, float alpha) override;
    void pop_layer() override;
    void push_transform(Transform const& t) override;
    void pop_transform() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::ui::qt
