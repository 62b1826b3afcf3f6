#include "platform/qt/painter_scene.hpp"

#include "platform/qt/qt_text.hpp"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <cassert>
#include <cmath>
#include <cstring>
#include <string>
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
        double ascent = 0.0;
        std::uint64_t used = 0;
    };
    std::unordered_map<std::string, Entry> entries;
    std::uint64_t clock = 0;

    static constexpr std::size_t k_limit = 20000;

    Entry& get(TextRun const& run, QFont const& font, int dpi) {
        std::string key;
        key.reserve(run.text.size() + 12);
        key.append(reinterpret_cast<char const*>(&run.font.points), sizeof run.font.points);
        key.push_back(static_cast<char>(run.font.family));
        key.push_back(static_cast<char>(run.font.weight));
        key.append(reinterpret_cast<char const*>(&dpi), sizeof dpi);
        key.append(run.text);
        ++clock;
        auto it = entries.find(key);
        if (it == entries.end()) {
            if (entries.size() >= k_limit) {
                evict();
            }
            Entry e;
            e.text = QStaticText(QString::fromStdString(run.text));
            e.text.setTextFormat(Qt::PlainText);
            e.text.setPerformanceHint(QStaticText::AggressiveCaching);
            e.text.prepare(QTransform(), font);
            e.ascent = QFontMetricsF(font).ascent();
            it = entries.emplace(std::move(key), std::move(e)).first;
        }
        it->second.used = clock;
        return it->second;
    }

    // Drops the older half.
    void evict() {
        std::uint64_t const cutoff = clock - k_limit / 2;
        std::erase_if(entries, [&](auto const& kv) { return kv.second.used < cutoff; });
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
};

PainterScene::PainterScene(QPainter& painter)
    : m_impl(std::make_unique<Impl>(Impl{painter, 96, 0})) {
    if (painter.device() != nullptr) {
        m_impl->dpi = painter.device()->logicalDpiY();
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
}

PainterScene::~PainterScene() {
    while (m_impl->depth > 0) {
        m_impl->painter.restore();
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
    p.setBrush(qcolor(color));
    p.drawRoundedRect(qrect(rect), radius, radius);
}

void PainterScene::stroke_rounded_rect(Rect const& rect, double radius, double width, Color color) {
    QPainter& p = m_impl->painter;
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(qrect(rect), radius, radius);
}

void PainterScene::line(Point from, Point to, double width, Color color, LineCap cap) {
    QPainter& p = m_impl->painter;
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    pen.setCapStyle(qcap(cap));
    p.setPen(pen);
    p.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void PainterScene::fill_circle(Point center, double radius, Color color) {
    QPainter& p = m_impl->painter;
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(color));
    p.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void PainterScene::stroke_circle(Point center, double radius, double width, Color color) {
    QPainter& p = m_impl->painter;
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void PainterScene::text(TextRun const& run) {
    if (run.text.empty() || run.color.a <= 0.0f) {
        return;
    }
    QPainter& p = m_impl->painter;
    QFont const& font = qfont(run.font, m_impl->dpi);
    auto& entry = text_cache().get(run, font, m_impl->dpi);
    p.setFont(font);
    p.setPen(qcolor(run.color));
    p.drawStaticText(QPointF(run.origin.x, run.origin.y), entry.text);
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
    --m_impl->depth;
}

} // namespace dbc::ui::qt
