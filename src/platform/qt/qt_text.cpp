/*
 * Builds Qt fonts and measures text for the toolkit, with caching at each level. qfont turns a
 * toolkit Font into a QFont through the fallback family chain, sized so that a point equals a
 * pixel at the given dpi, and keeps one per font and rounded dpi. QtTextRenderer measures against
 * a 1×1 reference image at 96 dpi. It keeps one QFontMetricsF per font and a bounded per-font map
 * from text to size. It elides with Qt's right elision only when the measured width overflows.
 */
#include "platform/qt/qt_text.hpp"

#include "platform/qt/string_map.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

namespace dbc::ui::qt {

namespace {

// Orders by points, family, weight and rounded dpi, so Fonts equal in those fields share one
// cached QFont.
struct FontKey {
    Font font;
    int dpi;
    bool operator<(FontKey const& o) const {
        return std::tie(font.points, font.family, font.weight, dpi) <
               std::tie(o.font.points, o.font.family, o.font.weight, o.dpi);
    }
};

// Packs a Font into one 64-bit key: the float's bit pattern shifted up 16, family from bit 8, and
// weight in the low bits. The bitwise copy keeps fractional sizes apart, so 10.5 and 10 points
// give different keys.
std::uint64_t font_bits(Font const& font) {
    std::uint32_t points_bits = 0;
    static_assert(sizeof(float) == sizeof(std::uint32_t));
    std::memcpy(&points_bits, &font.points, sizeof points_bits);
    return (std::uint64_t{points_bits} << 16) | (std::uint64_t(font.family) << 8) |
           std::uint64_t(font.weight);
}

QStringList families(FontFamily family) {
    QStringList out;
    for (auto const& name : family_chain(family)) {
        out << QString::fromStdString(name);
    }
    return out;
}

} // namespace

// Both lists are built once, on the first call, and the returned reference stays valid. Any family
// other than Mono gets the sans chain.
std::vector<std::string> const& family_chain(FontFamily family) {
    static std::vector<std::string> const sans{"DejaVu Sans", "Noto Sans", "Noto Sans Symbols2",
                                               "Noto Sans Math"};
    static std::vector<std::string> const mono{"DejaVu Sans Mono", "Noto Sans Mono", "DejaVu Sans",
                                               "Noto Sans Symbols2"};
    return family == FontFamily::Mono ? mono : sans;
}

QFont const& qfont(Font const& font, double dpi) {
    static std::map<FontKey, QFont> cache;
    // The key uses the rounded dpi, so 95.6 and 96.4 share the entry that whichever came first
    // created with its own exact dpi.
    FontKey const key{font, static_cast<int>(std::lround(dpi))};
    auto it = cache.find(key);
    if (it == cache.end()) {
        QFont f;
        f.setFamilies(families(font.family));
        f.setStyleHint(font.family == FontFamily::Mono ? QFont::Monospace : QFont::SansSerif);
        // At 96 dpi, 12 points become 12 × 72 / 96 = 9 Qt points, which Qt draws 12 pixels high.
        // The max keeps a zero or negative dpi from dividing by zero or below.
        f.setPointSizeF(static_cast<double>(font.points) * 72.0 / std::max(1.0, dpi));
        f.setWeight(font.weight == FontWeight::Bold ? QFont::Bold : QFont::Normal);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setKerning(true);
        // Entries are never removed and std::map nodes do not move, so returned references stay
        // valid.
        it = cache.emplace(key, f).first;
    }
    return it->second;
}

void ensure_gui_application() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // The offscreen platform is set only when the environment names none, so a caller's choice
    // wins.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // argc and argv are static because QGuiApplication keeps referring to them. The application is
    // created once and never deleted.
    static int argc = 1;
    static char arg0[] = "dbc";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

struct QtTextRenderer::Impl {
    // Measurements run at 96 dpi: with qfont's scaling one point is one pixel there.
    QImage reference{1, 1, QImage::Format_ARGB32_Premultiplied};
    // One metrics object per font_bits key, created lazily by fm and kept for the renderer's life.
    std::unordered_map<std::uint64_t, std::unique_ptr<QFontMetricsF>> metrics;
    using SizeMap = StringMap<TextSize>;
    // Per font: text → size. Looked up without copying the text.
    std::unordered_map<std::uint64_t, SizeMap> measured;
    // Counts texts across all per-font maps; measure compares it with its cache limit.
    std::size_t measured_count = 0;
    // Consecutive measurements mostly share a font: skip the outer lookup then.
    std::uint64_t last_font = ~std::uint64_t{0};
    SizeMap* last_sizes = nullptr;

    SizeMap& sizes_for(Font const& font) {
        std::uint64_t const key = font_bits(font);
        if (key != last_font || last_sizes == nullptr) {
            last_sizes = &measured[key]; // map nodes stay put, so the pointer stays valid
            last_font = key;
        }
        return *last_sizes;
    }

    QFontMetricsF& fm(Font const& font) {
        auto& slot = metrics[font_bits(font)];
        if (!slot) {
            // Built at 96 dpi against the reference image, so measurements follow qfont's
            // point-per-pixel scaling.
            slot = std::make_unique<QFontMetricsF>(qfont(font, 96.0), &reference);
        }
        return *slot;
    }
};

QtTextRenderer::QtTextRenderer() : m_impl(std::make_unique<Impl>()) {
    // 3780 dots per metre × 0.0254 metres per inch ≈ 96 dpi, the resolution fm builds fonts for.
    m_impl->reference.setDotsPerMeterX(3780);
    m_impl->reference.setDotsPerMeterY(3780);
}

QtTextRenderer::~QtTextRenderer() = default;

TextSize QtTextRenderer::measure(std::string_view text, Font const& font) {
    // Bounded cache: the same labels are measured every frame.
    constexpr std::size_t k_cache_limit = 50000;
    auto& sizes = m_impl->sizes_for(font);
    // Heterogeneous lookup with the string_view, so a cache hit allocates nothing.
    if (auto it = sizes.find(text); it != sizes.end()) {
        return it->second;
    }
    QFontMetricsF& fm = m_impl->fm(font);
    TextSize const size{
        fm.horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size()))),
        fm.ascent() + fm.descent()};
    // When the limit is reached, every per-font map is cleared but not erased. sizes and
    // last_sizes therefore still point to live maps.
    if (m_impl->measured_count >= k_cache_limit) {
        for (auto& [key, map] : m_impl->measured) {
            map.clear();
        }
        m_impl->measured_count = 0;
    }
    sizes.emplace(std::string(text), size);
    ++m_impl->measured_count;
    return size;
}

FontMetrics QtTextRenderer::metrics(Font const& font) {
    QFontMetricsF& fm = m_impl->fm(font);
    return {fm.ascent(), fm.descent(), fm.lineSpacing()};
}

std::string QtTextRenderer::elide_to_width(std::string_view text, Font const& font, double width) {
    // Text that already fits skips Qt's elision and is returned unchanged.
    if (measure(text, font).width <= width) {
        return std::string(text);
    }
    QFontMetricsF& fm = m_impl->fm(font);
    QString const q = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString elided = fm.elidedText(q, Qt::ElideRight, std::max(0.0, width));
    // If Qt returns nothing, a lone ellipsis is returned, so some mark remains.
    if (elided.isEmpty()) {
        elided = QStringLiteral("…");
    }
    return elided.toStdString();
}

} // namespace dbc::ui::qt
