/*
 * Draws Scene calls with a QPainter, caching shaped text across frames and grouping glyphs into
 * batches. text() takes a label's glyph runs from the process-wide cache, shaping with QTextLayout
 * only on a miss. It appends their glyphs, moved to the label's origin, to the batch for their raw
 * font and colour. Every other primitive and every layer or transform change flushes the batches
 * first, so text keeps its order relative to shapes. Layers and transforms save the painter and
 * count the depth, and the destructor flushes and restores whatever is still pushed.
 */
#include "platform/qt/painter_scene.hpp"

#include "platform/qt/qt_text.hpp"
#include "platform/qt/string_map.hpp"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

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
    // Round, and any value outside the enum, map to a round cap.
    return Qt::RoundCap;
}

// Shaped text is cached across frames: the same labels are drawn every frame, and shaping
// is the expensive part of drawing text. An entry holds the glyph runs of one label (one per
// font of the fallback chain it needed), positioned relative to the label's top-left corner.
struct StaticTextCache {
    struct Entry {
        QList<QGlyphRun> runs;
        std::uint64_t used = 0;
    };
    using EntryMap = StringMap<Entry>;
    // Per font and resolution: text → laid-out text. Looked up without copying the text.
    std::unordered_map<std::uint64_t, EntryMap> fonts;
    // Consecutive runs mostly share a font: skip the outer lookup then.
    std::uint64_t last_key = ~std::uint64_t{0};
    EntryMap* last_map = nullptr;
    std::size_t count = 0;
    std::uint64_t clock = 0;

    static constexpr std::size_t k_limit = 20000;

    // The point size's float bits fill the high 32 bits; the family shifted by 24, the weight by
    // 16 and the resolution's low 16 bits are XORed in.
    static std::uint64_t font_key(Font const& font, int dpi) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &font.points, sizeof bits);
        return (std::uint64_t{bits} << 32) ^ (std::uint64_t(font.family) << 24) ^
               (std::uint64_t(font.weight) << 16) ^ std::uint64_t(std::uint16_t(dpi));
    }

    QList<QGlyphRun> const& get(TextRun const& run, QFont const& font, int dpi) {
        ++clock;
        std::uint64_t const key = font_key(run.font, dpi);
        // last_map is null only before the first lookup, so the first call always does the outer
        // lookup.
        if (key != last_key || last_map == nullptr) {
            last_map = &fonts[key]; // map nodes stay put, so the pointer stays valid
            last_key = key;
        }
        EntryMap& map = *last_map;
        auto it = map.find(std::string_view(run.text));
        if (it == map.end()) {
            // Eviction happens only on a miss with the cache full, just before the new label is
            // shaped.
            if (count >= k_limit) {
                evict();
            }
            Entry e;
            QTextLayout layout(QString::fromStdString(run.text), font);
            layout.setCacheEnabled(true);
            layout.beginLayout();
            // Only one line is created, at (0, 0). The cached glyph positions are therefore
            // relative to the label's top-left corner, and text() only has to add the origin.
            QTextLine line = layout.createLine();
            if (line.isValid()) {
                line.setPosition(QPointF(0, 0));
            }
            layout.endLayout();
            e.runs = layout.glyphRuns();
            it = map.emplace(run.text, std::move(e)).first;
            ++count;
        }
        // Every lookup, hit or miss, stamps the entry with the current clock, so evict() can tell
        // what was used recently.
        it->second.used = clock;
        return it->second.runs;
    }

    // Drops the entries not used in the last k_limit / 2 draws.
    void evict() {
        // Keeps whatever was used in the last k_limit / 2 lookups: with the clock at 25000 the
        // cutoff is 15000. With the clock at 10000 or below the cutoff is 0 and nothing is
        // dropped. count is then recomputed from what remains.
        std::uint64_t const cutoff = clock > k_limit / 2 ? clock - k_limit / 2 : 0;
        count = 0;
        for (auto& [key, map] : fonts) {
            std::erase_if(map, [&](auto const& kv) { return kv.second.used < cutoff; });
            count += map.size();
        }
    }
};

StaticTextCache& text_cache() {
    // One cache for the whole process, shared by every PainterScene.
    static StaticTextCache cache;
    return cache;
}

} // namespace

struct PainterScene::Impl {
    QPainter& painter;
    int dpi = 96;
    int depth = 0;
    // The last requested font and its QFont (whose cache entry never moves).
    std::optional<Font> last_font;
    QFont const* last_qfont = nullptr;

    // Text waiting to be drawn: glyphs gathered per font and colour and drawn with one call
    // each. Flushed before anything else is drawn and before the state changes, so the
    // drawing order between text and everything else stays as asked.
    struct Batch {
        QRawFont font;
        QRgb color = 0;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    std::vector<Batch> batches;
    // Batches past used_batches keep their allocations and are reused by the next batch_for
    // instead of being freed on flush.
    std::size_t used_batches = 0;

    Batch& batch_for(QRawFont const& font, QRgb color) {
        // Only the batches opened since the last flush are compared; a new font or colour opens
        // another one.
        for (std::size_t i = 0; i < used_batches; ++i) {
            if (batches[i].color == color && batches[i].font == font) {
                return batches[i];
            }
        }
        if (used_batches == batches.size()) {
            batches.emplace_back();
        }
        Batch& b = batches[used_batches++];
        b.font = font;
        b.color = color;
        b.glyphs.clear();
        b.positions.clear();
        return b;
    }

    void flush() {
        if (used_batches == 0) {
            return;
        }
        for (std::size_t i = 0; i < used_batches; ++i) {
            Batch& b = batches[i];
            QGlyphRun run;
            run.setRawFont(b.font);
            run.setGlyphIndexes(b.glyphs);
            run.setPositions(b.positions);
            // Positions already include each label's origin, so the run is drawn at (0, 0) with
            // the batch's colour as the pen.
            painter.setPen(QColor::fromRgba(b.color));
            painter.drawGlyphRun(QPointF(0, 0), run);
            b.glyphs.clear();
            b.positions.clear();
        }
        used_batches = 0;
    }

    // The painter, its text flushed, set to outline shapes with a `width` pen of `color`.
    QPainter& stroking(Color color, double width) {
        flush();
        QPen pen(qcolor(color));
        pen.setWidthF(width);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        return painter;
    }
};

PainterScene::PainterScene(QPainter& painter)
    : m_impl(std::make_unique<Impl>(Impl{painter, 96, 0, std::nullopt, nullptr, {}, 0})) {
    if (painter.device() != nullptr) {
        m_impl->dpi = painter.device()->logicalDpiY();
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
}

PainterScene::~PainterScene() {
    // Pending text is drawn, then any layers or transforms left pushed are restored, which leaves
    // the painter's save stack as the scene found it.
    m_impl->flush();
    while (m_impl->depth > 0) {
        m_impl->painter.restore();
        --m_impl->depth;
    }
}

void PainterScene::fill_rounded_rect(Rect const& rect, double radius, Color color) {
    // Text is flushed first even when the rectangle is empty or transparent and nothing is drawn.
    m_impl->flush();
    if (rect.is_empty() || color.a <= 0.0f) {
        return;
    }
    QPainter& p = m_impl->painter;
    // A radius of 0 or less takes the plain fillRect path, which leaves the pen and brush
    // untouched.
    if (radius <= 0.0) {
        p.fillRect(qrect(rect), qcolor(color));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(color));
    p.drawRoundedRect(qrect(rect), radius, radius);
}

void PainterScene::stroke_rounded_rect(Rect const& rect, double radius, double width, Color color) {
    m_impl->stroking(color, width).drawRoundedRect(qrect(rect), radius, radius);
}

void PainterScene::line(Point from, Point to, double width, Color color, LineCap cap) {
    m_impl->flush();
    QPainter& p = m_impl->painter;
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    pen.setCapStyle(qcap(cap));
    p.setPen(pen);
    p.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void PainterScene::fill_circle(Point center, double radius, Color color) {
    m_impl->flush();
    QPainter& p = m_impl->painter;
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(color));
    p.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void PainterScene::stroke_circle(Point center, double radius, double width, Color color) {
    m_impl->stroking(color, width).drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void PainterScene::text(TextRun const& run) {
    if (run.text.empty() || run.color.a <= 0.0f) {
        return;
    }
    // qfont() is asked only when the font differs from the previous run's.
    if (m_impl->last_font != run.font) {
        m_impl->last_qfont = &qfont(run.font, m_impl->dpi);
        m_impl->last_font = run.font;
    }
    QList<QGlyphRun> const& runs = text_cache().get(run, *m_impl->last_qfont, m_impl->dpi);
    QRgb const color = qcolor(run.color).rgba();
    QPointF const origin(run.origin.x, run.origin.y);
    for (QGlyphRun const& glyphs : runs) {
        auto& batch = m_impl->batch_for(glyphs.rawFont(), color);
        // Each glyph run of the label goes to the batch of its own raw font, so a label that needs
        // a fallback font can feed two batches.
        batch.glyphs += glyphs.glyphIndexes();
        for (QPointF const& p : glyphs.positions()) {
            batch.positions.push_back(p + origin);
        }
    }
}

void PainterScene::push_layer(Rect const& clip, double radius, float alpha) {
    m_impl->flush();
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
        // The new opacity multiplies the one in force, so nested layers compound: 0.5 inside 0.5
        // gives 0.25. A negative alpha counts as 0, and an alpha of 1 or more leaves the opacity
        // alone.
        p.setOpacity(p.opacity() * std::max(0.0f, alpha));
    }
}

void PainterScene::pop_layer() {
    m_impl->flush();
    assert(m_impl->depth > 0 && "pop_layer without a matching push_layer");
    m_impl->painter.restore();
    --m_impl->depth;
}

void PainterScene::push_transform(Transform const& t) {
    m_impl->flush();
    QPainter& p = m_impl->painter;
    p.save();
    ++m_impl->depth;
    // Passing true combines the new transform with the current one, so nested transforms compose;
    // the restore in pop_transform undoes it.
    p.setTransform(QTransform(t.a, t.b, t.c, t.d, t.e, t.f), true);
}

void PainterScene::pop_transform() {
    m_impl->flush();
    assert(m_impl->depth > 0 && "pop_transform without a matching push_transform");
    m_impl->painter.restore();
    --m_impl->depth;
}

} // namespace dbc::ui::qt
