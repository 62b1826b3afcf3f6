/*
 * Places a TextEditCore inside a widget rectangle and connects it to toolkit events and the scene.
 * set_rect and set_padding derive the text area and pass its size to the core as the viewport, and
 * content_origin converts between window and content coordinates, allowing for scrolling and
 * centring a single line vertically. handle dispatches each event by type to pointer, wheel, key
 * or input-method code, turns it into core caret moves and edits, and reports whether it was
 * handled and whether the text changed. draw paints highlight marks, the selection, styled text
 * runs and error underlines, and then, when focused, the preedit and caret. The free helpers
 * convert toolkit fonts and UTF-8 strings to and from Qt.
 */
#include "platform/ui/widgets/text/text_field.hpp"

#include "platform/ui/widgets/text/sql_highlighter.hpp"

#include <QFontMetricsF>

#include <algorithm>

namespace dbc::ui::text_edit {
namespace {

// Merges several lambdas into one callable so std::visit in handle can take a separate lambda per
// event type; the deduction guide below lets the braces infer Fs.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

// Maps the token kind stored in a StyledRun to a palette colour. Plain, Identifier and any integer
// that matches no listed case fall through to the plain text colour.
Color color_for(int kind, FieldPalette const& palette) {
    switch (static_cast<TokenKind>(kind)) {
    case TokenKind::Keyword:
        return palette.keyword;
    case TokenKind::String:
        return palette.string;
    case TokenKind::Comment:
        return palette.comment;
    case TokenKind::Number:
        return palette.number;
    case TokenKind::Plain:
    case TokenKind::Identifier:
        break;
    }
    return palette.text;
}

// Wider than the one-pixel rectangle the core returns; caret_rect keeps the core's height and left
// edge but uses this width.
constexpr double k_caret_width = 1.5;
// Line-based wheel deltas are multiplied by this and by the line height: with a line height of 18,
// one notch scrolls 54 pixels.
constexpr int k_wheel_lines_per_notch = 3;

} // namespace

QFont qfont_for(Font const& font) {
    // The same families, size rule and hinting as the Qt text renderer, so runs drawn through it
    // line up with this layout: the editing core lays out at 96 dpi, where a point is a pixel.
    QStringList const families =
        font.family == FontFamily::Mono
            ? QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                          QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Symbols2")}
            : QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                          QStringLiteral("Noto Sans Symbols2"), QStringLiteral("Noto Sans Math")};
    QFont q;
    q.setFamilies(families);
    q.setStyleHint(font.family == FontFamily::Mono ? QFont::Monospace : QFont::SansSerif);
    // font.points is taken as pixels at k_layout_dpi and converted to points. For example, with
    // k_layout_dpi at 96, 12 becomes 12 * 72 / 96 = 9 points.
    q.setPointSizeF(static_cast<double>(font.points) * 72.0 / k_layout_dpi);
    q.setWeight(font.weight == FontWeight::Bold ? QFont::Bold : QFont::Normal);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(true);
    return q;
}

QString to_qstring(std::string_view utf8) {
    // The explicit length means the view needs no terminating zero and may contain embedded zero
    // bytes.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string to_utf8(QString const& text) {
    QByteArray const bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The selection colour depends on focus: an accent tint while focused and a faint ink tint
// otherwise. The composing ground comes from the caller, not the theme.
FieldPalette FieldPalette::from(Theme const& theme, bool focused, Color ground) {
    Colors const& c = theme.colors;
    return FieldPalette{
        .text = c.text_primary,
        .keyword = c.accent,
        .string = c.success,
        .comment = c.text_secondary,
        .number = c.warning,
        .selection = focused ? c.accent.with_alpha(0.25f) : c.ink.with_alpha(0.12f),
        .caret = c.text_primary,
        .ground = ground,
        .highlight = c.warning.with_alpha(0.22f),
        .error = c.danger,
    };
}

// The core is built with the same Lines mode as the field, and the Qt font is derived from the
// toolkit font once here.
TextField::TextField(Lines lines, Font font) : m_lines(lines), m_font(font), m_core(lines) {
    m_core.set_font(qfont_for(font));
}

// An equal font returns early, so the core's set_font is not called again for an unchanged
// request.
void TextField::set_font(Font font) {
    if (font == m_font)
        return;
    m_font = font;
    m_core.set_font(qfont_for(font));
}

// The text area is inset by the padding and can have a negative size when the padding exceeds the
// rectangle, so each viewport dimension is floored at zero.
void TextField::set_rect(Rect const& rect) {
    m_rect = rect;
    Rect const area = text_area();
    m_core.set_viewport(std::max(0.0, area.width()), std::max(0.0, area.height()));
}

// Re-applies the current rectangle so the viewport picks up the new inset immediately.
void TextField::set_padding(double x, double y) {
    m_pad_x = x;
    m_pad_y = y;
    set_rect(m_rect);
}

Rect TextField::text_area() const {
    return Rect{m_rect.x0 + m_pad_x, m_rect.y0 + m_pad_y, m_rect.x1 - m_pad_x, m_rect.y1 - m_pad_y};
}

// Single-line fields centre their one line: with an area 30 high and a line height of 18, the
// offset is 6. Multi-line fields start at the top. Scrolling is subtracted so the origin moves up
// and left as content scrolls.
Point TextField::content_origin() const {
    Rect const area = text_area();
    double offset_y = 0;
    if (m_lines == Lines::Single)
        offset_y = std::max(0.0, (area.height() - m_core.line_height()) * 0.5);
    return Point{area.x0 - m_core.scroll_x(), area.y0 + offset_y - m_core.scroll_y()};
}

// Losing focus ends any drag and drops uncommitted input-method text. The selection is left
// untouched here.
void TextField::set_focused(bool focused) {
    m_focused = focused;
    if (!focused) {
        m_dragging = false;
        m_preedit.clear();
    }
}

// Moves a window point into the core's content coordinates before hit testing.
int TextField::position_at(Point window) const {
    Point const origin = content_origin();
    return m_core.hit_test(window.x - origin.x, window.y - origin.y);
}

Rect TextField::caret_rect() const {
    QRectF const r = m_core.caret_rect();
    Point const origin = content_origin();
    return Rect{origin.x + r.left(), origin.y + r.top(), origin.x + r.left() + k_caret_width,
                origin.y + r.bottom()};
}

// Each branch returns a FieldOutcome; an empty {} means unhandled, so the caller can route the
// event elsewhere.
FieldOutcome TextField::handle(Event const& event) {
    return std::visit(Overloaded{
                          [&](PointerMoved const& moved) -> FieldOutcome {
                              // Pointer motion only counts during a drag started by a primary
                              // press inside the field. It extends the selection, so the anchor
                              // stays where the press placed it.
                              if (!m_dragging)
                                  return {};
                              m_core.set_caret(position_at(moved.logical()), true);
                              return {.handled = true};
                          },
                          [&](PointerLeft const&) -> FieldOutcome { return {}; },
                          [&](ButtonEvent const& button) { return handle_button(button); },
                          [&](WheelEvent const& wheel) -> FieldOutcome {
                              // The wheel works whenever the pointer is over the field, focused or
                              // not. A pixel delta from the device wins over the line-based delta.
                              if (!m_rect.contains(wheel.logical()))
                                  return {};
                              double const line = m_core.line_height();
                              Point delta =
                                  wheel.pixel_delta
                                      ? *wheel.pixel_delta
                                      : Point{wheel.line_delta.x * k_wheel_lines_per_notch * line,
                                              wheel.line_delta.y * k_wheel_lines_per_notch * line};
                              // Shift turns a purely vertical wheel into horizontal scrolling.
                              if (wheel.modifiers.shift && delta.x == 0)
                                  delta = Point{delta.y, 0};
                              // A positive delta (wheel away from the user) shows earlier content.
                              m_core.scroll_by(-delta.x, -delta.y);
                              return {.handled = true};
                          },
                          [&](KeyEvent const& key) -> FieldOutcome {
                              // Key releases and keys sent to an unfocused field pass through
                              // unhandled.
                              if (!m_focused || !key.pressed)
                                  return {};
                              return handle_key(key);
                          },
                          [&](TextInputEvent const& input) -> FieldOutcome {
                              if (!m_focused)
                                  return {};
                              // Each input-method event replaces the preedit, and an empty preedit
                              // clears it. changed is true only when a non-empty commit was
                              // inserted and the core reports an edit.
                              m_preedit = to_qstring(input.preedit);
                              bool const changed =
                                  !input.commit.empty() && m_core.insert(to_qstring(input.commit));
                              return {.handled = true, .changed = changed};
                          },
                          [&](WindowFocusEvent const& focus) -> FieldOutcome {
                              // Losing window focus ends a drag, but the field keeps its own focus
                              // flag.
                              if (!focus.focused)
                                  m_dragging = false;
                              return {};
                          },
                      },
                      event);
}

// Only the primary button matters. A release ends a drag. A press outside the rectangle drops
// focus and stays unhandled so the target can receive it. A press inside focuses the field and
// selects by click count: three or more selects the line, two a word, one places the caret (Shift
// extends) and starts a drag.
FieldOutcome TextField::handle_button(ButtonEvent const& button) {
    if (button.button != PointerButton::Primary)
        return {};
    Point const at = button.logical();
    // A release is consumed only if this field started the drag.
    if (!button.pressed) {
        if (!m_dragging)
            return {};
        m_dragging = false;
        return {.handled = true};
    }
    if (!m_rect.contains(at)) {
        set_focused(false);
        return {};
    }
    m_focused = true;
    int const position = position_at(at);
    if (button.click_count >= 3) {
        m_core.select_line_at(position);
    } else if (button.click_count == 2) {
        m_core.select_word_at(position);
    } else {
        m_core.set_caret(position, button.modifiers.shift);
        m_dragging = true;
    }
    return {.handled = true};
}

// Starts from the selection's earlier end, walks back to the line start, then gathers spaces and
// tabs without passing that point. For a caret at column 2 of "    x", the result is two spaces.
QString TextField::leading_blanks() const {
    QString const& text = m_core.text();
    int const caret = std::min(m_core.caret(), m_core.anchor());
    int start = caret;
    while (start > 0 && text[start - 1] != u'\n')
        --start;
    int end = start;
    while (end < caret && (text[end] == u' ' || text[end] == u'\t'))
        ++end;
    return text.mid(start, end - start);
}

// Named keys are handled first; otherwise the key's character is treated as a shortcut or as typed
// text. Shift means extend the selection for every caret move.
FieldOutcome TextField::handle_key(KeyEvent const& key) {
    Modifiers const& mods = key.modifiers;
    bool const extend = mods.shift;
    bool const multi = m_lines == Lines::Multi;
    auto moved = [&](CaretMove how) {
        m_core.move(how, extend);
        return FieldOutcome{.handled = true};
    };
    auto edited = [](bool changed) { return FieldOutcome{.handled = true, .changed = changed}; };

    if (key.key) {
        switch (*key.key) {
        case NamedKey::ArrowLeft:
            return moved(mods.control ? CaretMove::WordLeft : CaretMove::Left);
        case NamedKey::ArrowRight:
            return moved(mods.control ? CaretMove::WordRight : CaretMove::Right);
        case NamedKey::ArrowUp:
            return moved(CaretMove::Up);
        case NamedKey::ArrowDown:
            return moved(CaretMove::Down);
        case NamedKey::Home:
            return moved(mods.control ? CaretMove::DocumentStart : CaretMove::LineStart);
        case NamedKey::End:
            return moved(mods.control ? CaretMove::DocumentEnd : CaretMove::LineEnd);
        case NamedKey::PageUp:
            return moved(CaretMove::PageUp);
        case NamedKey::PageDown:
            return moved(CaretMove::PageDown);
        case NamedKey::Backspace:
            return edited(m_core.erase(mods.control ? Erase::WordBackward : Erase::CharBackward));
        case NamedKey::Delete:
            // Shift+Delete cuts, and Ctrl+Insert and Shift+Insert below copy and paste.
            if (mods.shift && !mods.control)
                return edited(m_core.cut());
            return edited(m_core.erase(mods.control ? Erase::WordForward : Erase::CharForward));
        case NamedKey::Insert:
            if (mods.control && !mods.shift) {
                m_core.copy();
                return {.handled = true};
            }
            if (mods.shift && !mods.control)
                return edited(m_core.paste());
            return {};
        case NamedKey::Enter:
            // In a single-line field, or with a shortcut or Alt held, Enter stays unhandled.
            // Otherwise the new line repeats the current line's indentation.
            if (!multi || mods.shortcut() || mods.alt)
                return {};
            return edited(m_core.insert(QStringLiteral("\n") + leading_blanks()));
        case NamedKey::Tab:
            // Tab inserts four spaces only in a multi-line field without modifiers; otherwise it
            // stays unhandled.
            if (!multi || mods.shift || mods.shortcut() || mods.alt)
                return {};
            return edited(m_core.insert(QStringLiteral("    ")));
        case NamedKey::Space:
            if (mods.shortcut())
                return {};
            return edited(m_core.insert(QStringLiteral(" ")));
        case NamedKey::Escape:
            // Escape is consumed only when it has a selection to clear; otherwise it passes on.
            if (!m_core.has_selection())
                return {};
            m_core.clear_selection();
            return {.handled = true};
        // These keys are listed only to be returned unhandled.
        case NamedKey::ContextMenu:
        case NamedKey::F2:
        case NamedKey::F6:
        case NamedKey::F10:
        case NamedKey::F1:
        case NamedKey::F8:
            return {};
        }
        return {};
    }

    if (key.character.empty())
        return {};
    // Control+Alt is how some layouts type AltGr characters: that is text, not a shortcut.
    // Alt alone with a letter is a mnemonic chord for the application, not text.
    bool const altgr = mods.control && mods.alt;
    if (mods.alt && !altgr)
        return {};
    bool const shortcut = mods.shortcut() && !altgr;
    if (shortcut) {
        // The letter is lowercased so Shift variants match; Ctrl+Shift+Z therefore reaches the z
        // case and redoes.
        QString const c = to_qstring(key.character).toLower();
        if (c == u"a") {
            m_core.select_all();
            return {.handled = true};
        }
        if (c == u"c") {
            m_core.copy();
            return {.handled = true};
        }
        if (c == u"x")
            return edited(m_core.cut());
        if (c == u"v")
            return edited(m_core.paste());
        if (c == u"z")
            return edited(mods.shift ? m_core.redo() : m_core.undo());
        if (c == u"y")
            return edited(m_core.redo());
        return {};
    }
    QString const typed = to_qstring(key.character);
    // At least one character must be at or above U+0020 and not DEL, so a string made only of
    // control characters such as a backspace code is ignored.
    bool const printable = std::any_of(typed.begin(), typed.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() != 0x7f;
    });
    if (!printable)
        return {};
    return edited(m_core.insert(typed));
}

namespace {

// A zigzag along the bottom of `r`, two pixels high, the way spelling and compile errors are
// underlined.
void wavy_line(Scene& scene, Rect const& r, Color color) {
    // Segments 3 pixels wide alternate between 1 and 3 pixels above the bottom edge. The last
    // segment is cut short at r.x1, so a 7-pixel rectangle gets segments of 3, 3 and 1.
    constexpr double k_step = 3.0;
    double const y_low = r.y1 - 1.0;
    double const y_high = r.y1 - 3.0;
    double x = r.x0;
    bool up = true;
    while (x < r.x1) {
        double const next = std::min(r.x1, x + k_step);
        scene.line(Point{x, up ? y_low : y_high}, Point{next, up ? y_high : y_low}, 1.2, color,
                   LineCap::Round);
        x = next;
        up = !up;
    }
}

} // namespace

// Layers are painted in order: highlights, then the selection over them, then text, then error
// lines, then preedit and caret. Changing the order would hide text behind fills.
void TextField::draw(Scene& scene, TextRenderer& text, FieldPalette const& palette,
                     std::span<FieldMark const> marks) const {
    Rect const area = text_area();
    // An inverted or empty text area draws nothing, caret included.
    if (area.is_empty())
        return;
    // One extra pixel on the right keeps a caret at the end of a full line visible.
    LayerGuard clip(scene, Rect{area.x0 - 1, area.y0, area.x1 + 2, area.y1});
    Point const origin = content_origin();
    double const top = m_core.scroll_y();
    // The visible band in content coordinates, passed to the core so it skips lines outside it.
    double const bottom = top + area.height();

    auto const to_window = [&](QRectF const& r) {
        return Rect{origin.x + r.left(), origin.y + r.top(), origin.x + r.right(),
                    origin.y + r.bottom()};
    };
    for (FieldMark const& mark : marks) {
        if (mark.kind != MarkKind::Highlight)
            continue;
        // Mark positions are text() positions; range_rects clamps and converts them to display
        // positions.
        for (QRectF const& r : m_core.range_rects(mark.start, mark.end, top, bottom))
            scene.fill_rect(to_window(r), palette.highlight);
    }
    for (QRectF const& r : m_core.selection_rects(top, bottom)) {
        scene.fill_rect(Rect{origin.x + r.left(), origin.y + r.top(), origin.x + r.right(),
                             origin.y + r.bottom()},
                        palette.selection);
    }
    for (StyledRun const& run : m_core.runs(top, bottom)) {
        text.draw_text(scene, to_utf8(run.text), m_font, Point{origin.x + run.x, origin.y + run.y},
                       color_for(run.kind, palette));
    }
    int const size = static_cast<int>(m_core.text().size());
    for (FieldMark const& mark : marks) {
        if (mark.kind != MarkKind::Error)
            continue;
        // Clamping limits mark ranges to the text and stops end from falling before start.
        int start = std::clamp(mark.start, 0, size);
        int end = std::clamp(mark.end, start, size);
        // An empty range is widened so it has something to underline: in "SELECT x" (size 8) a
        // mark at 3 becomes 3..4, and one at 8 becomes 7..8. One on a newline takes the character
        // before it. In an empty text nothing is drawn.
        if (end == start) {
            // Under the character there, or just after the last one.
            if (start < size && m_core.text()[start] != u'\n')
                end = start + 1;
            else if (start > 0)
                start = start - 1;
        }
        auto rects = m_core.range_rects(start, end, top, bottom);
        for (QRectF const& r : rects) {
            Rect w = to_window(r);
            // A minimum width of 6 pixels keeps at least two zigzag segments under narrow
            // characters.
            if (w.width() < 6.0)
                w.x1 = w.x0 + 6.0;
            wavy_line(scene, w, palette.error);
        }
    }
    // An unfocused field shows neither caret nor composing text.
    if (!m_focused)
        return;
    Rect caret = caret_rect();
    // The preedit is drawn at the caret over a ground fill of its measured width and underlined
    // one pixel above the caret's bottom. The caret then moves right by the drawn width, so it
    // appears after the composing text.
    if (!m_preedit.isEmpty()) {
        // Drawn over the text after the caret, on a ground of its own so it stays legible.
        std::string const preedit = to_utf8(m_preedit);
        TextSize const measured = text.measure(preedit, m_font);
        scene.fill_rect(Rect{caret.x0, caret.y0, caret.x0 + measured.width, caret.y1},
                        palette.ground);
        TextSize const size =
            text.draw_text(scene, preedit, m_font, Point{caret.x0, caret.y0}, palette.text);
        scene.line(Point{caret.x0, caret.y1 - 1}, Point{caret.x0 + size.width, caret.y1 - 1}, 1.0,
                   palette.text, LineCap::Butt);
        caret = caret.translate(Point{size.width, 0});
    }
    scene.fill_rect(caret, palette.caret);
}

} // namespace dbc::ui::text_edit
