#pragma once

// Plane geometry and colours shared by drawing, layout and input.
// Lengths are logical pixels; rectangles have exclusive right and bottom edges.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dbc::ui {

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(Point, Point) = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0.0;
    double height = 0.0;

    friend bool operator==(Size, Size) = default;
};

// (x0, y0) inclusive, (x1, y1) exclusive. A point is inside when x0 <= x < x1 and y0 <= y < y1.
struct Rect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    static Rect from_origin_size(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    }

    friend bool operator==(Rect const&, Rect const&) = default;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    Size size() const { return {width(), height()}; }
    Point origin() const { return {x0, y0}; }
    Point center() const { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
    // True when the rectangle covers no area (also for inverted rectangles).
    bool is_empty() const { return !(x1 > x0 && y1 > y0); }
    bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
    Rect inflate(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
    Rect inset(double d) const { return inflate(-d, -d); }
    Rect translate(Point d) const { return {x0 + d.x, y0 + d.y, x1 + d.x, y1 + d.y}; }
    Rect intersect(Rect const& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    Rect union_with(Rect const& o) const {
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    // The usual corner radius of a rounded control: min(half the shorter side, cap).
    double capped_radius(double cap) const {
        return std::max(0.0, std::min(std::min(width(), height()) * 0.5, cap));
    }
};

// Straight (not premultiplied) RGBA, each channel in 0…1.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    friend bool operator==(Color, Color) = default;

    static constexpr Color rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    }
    static constexpr Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    static constexpr Color white() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    static constexpr Color black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Color transparent() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

    // The same colour with alpha a/255.
    Color with_alpha8(std::uint8_t a8) const { return {r, g, b, a8 / 255.0f}; }
    Color with_alpha(float alpha) const { return {r, g, b, std::clamp(alpha, 0.0f, 1.0f)}; }
    // Moves every channel (alpha included) the fraction t of the way toward `toward`.
    Color mix(Color toward, double t) const {
        auto const f = static_cast<float>(std::clamp(t, 0.0, 1.0));
        return {r + (toward.r - r) * f, g + (toward.g - g) * f, b + (toward.b - b) * f,
                a + (toward.a - a) * f};
    }
    // Relative luminance after WCAG 2, ignoring alpha.
    double luminance() const;
    // 8-bit channels, rounded.
    std::uint8_t r8() const { return to8(r); }
    std::uint8_t g8() const { return to8(g); }
    std::uint8_t b8() const { return to8(b); }
    std::uint8_t a8() const { return to8(a); }

private:
    static std::uint8_t to8(float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
};

// WCAG 2 contrast ratio of two opaque colours (1…21).
double contrast_ratio(Color a, Color b);

// A 2-D affine transform: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Transform {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

    friend bool operator==(Transform const&, Transform const&) = default;

    static Transform identity() { return {}; }
    static Transform translate(double dx, double dy) { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }
    static Transform scale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
    static Transform rotate(double radians) {
        double const c = std::cos(radians), s = std::sin(radians);
        return {c, s, -s, c, 0.0, 0.0};
    }
    // The transform that applies this one first and `outer` after it.
    Transform then(Transform const& outer) const {
        return {outer.a * a + outer.c * b,           outer.b * a + outer.d * b,
                outer.a * c + outer.c * d,           outer.b * c + outer.d * d,
                outer.a * e + outer.c * f + outer.e, outer.b * e + outer.d * f + outer.f};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
};

} // namespace dbc::ui
