#pragma once

// The 2-D vector scene every widget draws into. Backends: the Qt painter (platform/qt) and
// the recording scene (recording_scene.hpp) that tests read back.

#include "platform/ui/geometry.hpp"

#include <string>

namespace dbc::ui {

enum class FontFamily : std::uint8_t { Sans, Mono };
enum class FontWeight : std::uint8_t { Regular, Bold };

// A font request. `points` is the size handed to the text renderer; one point is drawn as one
// logical pixel, so sizes do not depend on the screen's dots per inch.
struct Font {
    float points = 13.0f;
    FontFamily family = FontFamily::Sans;
    FontWeight weight = FontWeight::Regular;

    friend bool operator==(Font const&, Font const&) = default;
};

// One run of text laid out on a single line. `origin` is the top-left corner of its line box
// (the box whose height `TextRenderer::measure` reports).
struct TextRun {
    std::string text;
    Font font;
    Point origin;
    Color color;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };

class Scene {
public:
    virtual ~Scene() = default;

    virtual void fill_rounded_rect(Rect const& rect, double radius, Color color) = 0;
    // The stroke is centred on the rectangle's outline.
    virtual void stroke_rounded_rect(Rect const& rect, double radius, double width,
                                     Color color) = 0;
    virtual void line(Point from, Point to, double width, Color color,
                      LineCap cap = LineCap::Round) = 0;
    virtual void fill_circle(Point center, double radius, Color color) = 0;
    virtual void stroke_circle(Point center, double radius, double width, Color color) = 0;
    // Text runs normally arrive through TextRenderer::draw_text, which elides first.
    virtual void text(TextRun const& run) = 0;

    // Clip layers nest: everything until the matching pop_layer is clipped to the rounded
    // rectangle (in the coordinates current at the push) and composited with `alpha`.
    virtual void push_layer(Rect const& clip, double radius = 0.0, float alpha = 1.0f) = 0;
    virtual void pop_layer() = 0;

    // Transforms nest like layers; `t` is applied to everything drawn until the matching pop.
    virtual void push_transform(Transform const& t) = 0;
    virtual void pop_transform() = 0;

    void fill_rect(Rect const& rect, Color color) { fill_rounded_rect(rect, 0.0, color); }
};

// Pops a clip layer when it leaves scope.
class LayerGuard {
public:
    LayerGuard(Scene& scene, Rect const& clip, double radius = 0.0, float alpha = 1.0f)
        : m_scene(scene) {
        m_scene.push_layer(clip, radius, alpha);
    }
    ~LayerGuard() { m_scene.pop_layer(); }
    LayerGuard(LayerGuard const&) = delete;
    LayerGuard& operator=(LayerGuard const&) = delete;

private:
    Scene& m_scene;
};

} // namespace dbc::ui
