#include "platform/qt/painter_scene.hpp"

#include "platform/qt/qt_text.hpp"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <cassert>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dbc::ui::qt {

namespace {

QColor qcolor(Color c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

QRectF qrect(Rect const& r) {
    return QRectF(r.x0, r.y0, r.width(), r.height());
}

Qt::PenCapStyle qcap(LineCap cap) {
    switch (cap) {
    case LineCap::Butt:
        return Qt::FlatCap;
    case LineCap::Square:
        return Qt::SquareCap;
    case LineCap::Round:
        break;
    }
    return Qt::RoundCap;
}

// Laid-out text is cached across frames: the same labels are drawn every frame, and shaping
// is the expensive part of drawing text.
struct StaticTextCache {
    struct Entry {
        QStaticText text;
        std::uint64_t used = 0;
    };
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using EntryMap = std::unordered_map<std::string, Entry, StringHash, std::equal_to<>>;
    // Per font and resolution: text → laid-out text. Looked up without copying the text.
    std::unordered_map<std::uint64_t, EntryMap> fonts;
    // Consecutive runs mostly share a font: skip the outer lookup then.
    std::uint64_t last_key = ~std::uint64_t{0};
    EntryMap* last_map = nullptr;
    std::size_t count = 0;
    std::uint64_t clock = 0;

    static constexpr std::size_t k_limit = 20000;

    static std::uint64_t font_key(Font const& font, int dpi) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &font.points, sizeof bits);
        return (std::uint64_t{bits} << 32) ^ (std::uint64_t(font.family) << 24) ^
               (std::uint64_t(font.weight) << 16) ^ std::uint64_t(std::uint16_t(dpi));
    }

    QStaticText const& get(TextRun const& run, QFont const& font, int dpi) {
        ++clock;
        std::uint64_t const key = font_key(run.font, dpi);
        if (key != last_key || last_map == nullptr) {
            last_map = &fonts[key]; // map nodes stay put, so the pointer stays valid
            last_key = key;
        }
        EntryMap& map = *last_map;
        auto it = map.find(std::string_view(run.text));
        if (it == map.end()) {
            if (count >= k_limit) {
                evict();
            }
            Entry e;
            e.text = QStaticText(QString::fromStdString(run.text));
            e.text.setTextFormat(Qt::PlainText);
            e.text.setPerformanceHint(QStaticText::AggressiveCaching);
            e.text.prepare(QTransform(), font);
            it = map.emplace(run.text, std::move(e)).first;
            ++count;
        }
        it->second.used = clock;
        return it->second.text;
    }

    // Drops the entries not used in the last k_limit / 2 draws.
    void evict() {
        std::uint64_t const cutoff = clock > k_limit / 2 ? clock - k_limit / 2 : 0;
        count = 0;
        for (auto& [key, map] : fonts) {
            std::erase_if(map, [&](auto const& kv) { return kv.second.used < cutoff; });
            count += map.size();
        }
    }
};

StaticTextCache& text_cache() {
    static StaticTextCache cache;
    return cache;
}

} // namespace

struct PainterScene::Impl {
    QPainter& painter;
    int dpi = 96;
    int depth = 0;
    // The painter's current text font and pen, to skip redundant state changes.
    QFont const* font = nullptr;
    std::optional<Color> text_color;
    // The last requested font and its QFont (whose cache entry never moves).
    std::optional<Font> last_font;
    QFont const* last_qfont = nullptr;
};

PainterScene::PainterScene(QPainter& painter)
    : m_impl(std::make_unique<Impl>(
          Impl{painter, 96, 0, nullptr, std::nullopt, std::nullopt, nullptr})) {
    if (painter.device() != nullptr) {
        m_impl->dpi = painter.device()->logicalDpiY();
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
}

PainterScene::~PainterScene() {
    while (m_impl->depth > 0) {
        m_impl->painter.restore();
        m_impl->font = nullptr;
        m_impl->text_color.reset();
        --m_impl->depth;
    }
}

void PainterScene::fill_rounded_rect(Rect const& rect, double radius, Color color) {
    if (rect.is_empty() || color.a <= 0.0f) {
        return;
    }
    QPainter& p = m_impl->painter;
    if (radius <= 0.0) {
        p.fillRect(qrect(rect), qcolor(color));
        return;
    }
    p.setPen(Qt::NoPen);
    m_impl->text_color.reset();
    p.setBrush(qcolor(color));
    p.drawRoundedRect(qrect(rect), radius, radius);
}

void PainterScene::stroke_rounded_rect(Rect const& rect, double radius, double width, Color color) {
    QPainter& p = m_impl->painter;
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    p.setPen(pen);
    m_impl->text_color.reset();
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(qrect(rect), radius, radius);
}

void PainterScene::line(Point from, Point to, double width, Color color, LineCap cap) {
    QPainter& p = m_impl->painter;
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    pen.setCapStyle(qcap(cap));
    p.setPen(pen);
    m_impl->text_color.reset();
    p.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void PainterScene::fill_circle(Point center, double radius, Color color) {
    QPainter& p = m_impl->painter;
    p.setPen(Qt::NoPen);
    m_impl->text_color.reset();
    p.setBrush(qcolor(color));
    p.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void PainterScene::stroke_circle(Point center, double radius, double width, Color color) {
    QPainter& p = m_impl->painter;
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    p.setPen(pen);
    m_impl->text_color.reset();
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void PainterScene::text(TextRun const& run) {
    if (run.text.empty() || run.color.a <= 0.0f) {
        return;
    }
    QPainter& p = m_impl->painter;
    if (m_impl->last_font != run.font) {
        m_impl->last_qfont = &qfont(run.font, m_impl->dpi);
        m_impl->last_font = run.font;
    }
    QFont const& font = *m_impl->last_qfont;
    QStaticText const& laid_out = text_cache().get(run, font, m_impl->dpi);
    if (m_impl->font != &font) {
        p.setFont(font);
        m_impl->font = &font;
    }
    if (m_impl->text_color != run.color) {
        p.setPen(qcolor(run.color));
        m_impl->text_color = run.color;
    }
    p.drawStaticText(QPointF(run.origin.x, run.origin.y), laid_out);
}

void PainterScene::push_layer(Rect const& clip, double radius, float alpha) {
    QPainter& p = m_impl->painter;
    p.save();
    ++m_impl->depth;
    if (radius > 0.0) {
        QPainterPath path;
        path.addRoundedRect(qrect(clip), radius, radius);
        p.setClipPath(path, Qt::IntersectClip);
    } else {
        p.setClipRect(qrect(clip), Qt::IntersectClip);
    }
    if (alpha < 1.0f) {
        p.setOpacity(p.opacity() * std::max(0.0f, alpha));
    }
}

void PainterScene::pop_layer() {
    assert(m_impl->depth > 0 && "pop_layer without a matching push_layer");
    m_impl->painter.restore();
    m_impl->font = nullptr;
    m_impl->text_color.reset();
    --m_impl->depth;
}

void PainterScene::push_transform(Transform const& t) {
    QPainter& p = m_impl->painter;
    p.save();
    ++m_impl->depth;
    p.setTransform(QTransform(t.a, t.b, t.c, t.d, t.e, t.f), true);
}

void PainterScene::pop_transform() {
    assert(m_impl->depth > 0 && "pop_transform without a matching push_transform");
    m_impl->painter.restore();
    m_impl->font = nullptr;
    m_impl->text_color.reset();
    --m_impl->depth;
}

} // namespace dbc::ui::qt
