/*
 * Draws, measures and reports the remember-password check box whose state lives in KeyringBox.
 * Drawing records box.rect, and handle_press tests against it, so presses only land after a draw.
 * keyring_box_height and draw_keyring_box share reason_lines and the same line height, so the
 * height given to the form matches what is drawn. toggle is the only place checked flips: both
 * Space and presses go through it, and it does nothing while a disabled reason is set.
 */
#include "app/ui/keyring_box.hpp"

#include "platform/ui/focus.hpp"
#include "platform/ui/text_wrap.hpp"

#include <algorithm>

namespace dbc::view {

namespace {

// The square's side; the label row is never shorter than this.
constexpr double k_box = 16.0;
constexpr double k_gap = 8.0; // between the box and its label
constexpr float k_label_points = 12.0f;
constexpr float k_reason_points = 10.5f;
constexpr std::size_t k_reason_lines = 2;

// Wraps the disabled reason into the width left after the square and its gap; empty when the box
// is enabled. If wrapping gives three or more lines, only two are kept and the second gets " …"
// appended and is elided back to the width.
std::vector<std::string> reason_lines(KeyringBox const& box, double width, ui::TextRenderer& text) {
    if (!box.disabled_reason)
        return {};
    auto lines = ui::wrap_lines(text, *box.disabled_reason, ui::Font{k_reason_points},
                                std::max(0.0, width - k_box - k_gap));
    if (lines.size() > k_reason_lines) {
        lines.resize(k_reason_lines);
        lines.back() = text.elide_to_width(lines.back() + " …", k_reason_points,
                                           std::max(0.0, width - k_box - k_gap));
    }
    return lines;
}

// The row height: the taller of the square and the label font's height, measured on "Hg" so
// ascenders and descenders count.
double label_height(ui::TextRenderer& text) {
    return std::max(k_box, text.measure("Hg", k_label_points).height);
}

} // namespace

// An initial check on a disabled box is dropped, so a fresh form never starts with a disabled box
// checked.
void KeyringBox::reset(bool initially_checked) {
    checked = initially_checked && enabled();
    touched = false;
    focused = false;
}

void KeyringBox::toggle() {
    if (!enabled())
        return;
    checked = !checked;
    touched = true;
}

// Only a press of Space, not its release, and only while focused; every other key is left to the
// caller.
bool KeyringBox::handle_key(ui::KeyEvent const& key) {
    if (!focused || !key.pressed || !key.is(ui::NamedKey::Space))
        return false;
    toggle();
    return true;
}

bool KeyringBox::handle_press(ui::Point p) {
    // An empty rect, as before the first draw, takes no press. A press on a disabled box is still
    // taken, though toggle leaves it unchanged.
    if (rect.is_empty() || !rect.contains(p))
        return false;
    toggle();
    return true;
}

double keyring_box_height(KeyringBox const& box, double width, ui::TextRenderer& text) {
    double const line_h = text.measure("Hg", k_reason_points).height + 2.0;
    return label_height(text) + line_h * static_cast<double>(reason_lines(box, width, text).size());
}

void draw_keyring_box(KeyringBox& box, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Point at, double width) {
    auto const& c = theme.colors;
    double const row_h = label_height(text);
    // Centers the square in the row: with row_h 18 it spans at.y + 1 to at.y + 17.
    ui::Rect const square{at.x, at.y + (row_h - k_box) / 2.0, at.x + k_box,
                          at.y + (row_h + k_box) / 2.0};
    ui::Color const label_color = box.enabled() ? c.text_primary : c.text_secondary;
    if (box.checked) {
        scene.fill_rounded_rect(square, 4.0, c.accent);
        ui::Color const mark = ui::Colors::on_surface(c.accent);
        // The check mark's two strokes, placed for the 16-point square.
        scene.line({square.x0 + 4.0, square.y0 + 8.5}, {square.x0 + 7.0, square.y0 + 11.5}, 2.0,
                   mark);
        scene.line({square.x0 + 7.0, square.y0 + 11.5}, {square.x0 + 12.0, square.y0 + 5.0}, 2.0,
                   mark);
    } else {
        scene.fill_rounded_rect(square, 4.0, c.input_ground);
        scene.stroke_rounded_rect(square, 4.0, 1.5, box.enabled() ? c.input_edge : c.line);
    }
    double const text_x = square.x1 + k_gap;
    double const room = std::max(0.0, at.x + width - text_x);
    double const label_h = text.measure(k_keyring_box_label, k_label_points).height;
    text.draw_text(scene, k_keyring_box_label, k_label_points,
                   {text_x, at.y + (row_h - label_h) / 2.0}, label_color, room);
    // The click target covers the square, the gap and the label up to its drawn width; the reason
    // lines below are outside it.
    double const label_w = std::min(room, text.measure(k_keyring_box_label, k_label_points).width);
    box.rect = {at.x, at.y, text_x + label_w, at.y + row_h};
    if (box.focused)
        ui::draw_focus_ring(scene, theme, box.rect.inset(-2.0), 4.0);
    double y = at.y + row_h;
    double const line_h = text.measure("Hg", k_reason_points).height + 2.0;
    for (auto const& line : reason_lines(box, width, text)) {
        // Reason lines start at text_x, under the label, each one line_h below the last, the same
        // pitch keyring_box_height counts.
        text.draw_text(scene, line, k_reason_points, {text_x, y + 1.0}, c.text_secondary, room);
        y += line_h;
    }
}

ui::a11y::AccessNode keyring_box_accessibility(KeyringBox const& box, std::string id) {
    ui::a11y::Flags flags;
    // The checked state is reported through the selected flag.
    flags.selected = box.checked;
    flags.focused = box.focused;
    flags.disabled = !box.enabled();
    auto node = ui::a11y::AccessNode(ui::a11y::Role::CheckBox, std::string(k_keyring_box_label))
                    .with_id(std::move(id))
                    .with_bounds(box.rect)
                    .with_flags(flags);
    if (box.disabled_reason)
        node.hint = *box.disabled_reason;
    return node;
}

} // namespace dbc::view
