/*
 * Provides a single-line text widget that keeps a TextField behind a heap-allocated Impl and
 * forwards layout, focus, events, drawing and selection to it, converting strings between UTF-8
 * and Qt's UTF-16. Builder methods on rvalues set the id, initial text, label, font size and
 * masking. A changed flag is raised by the core's local-edit callback and by a semantic SetValue,
 * and cleared by take_changed. Masked input withholds its text from selected_text, accessibility
 * and text review.
 */
#include "platform/ui/widgets/text_input.hpp"

#include "platform/ui/widgets/text/text_field.hpp"

namespace dbc::ui {

using text_edit::Lines;
using text_edit::to_qstring;
using text_edit::to_utf8;

struct TextInput::Impl {
    text_edit::TextField field{Lines::Single, Font{k_default_points, FontFamily::Sans}};
    std::string id;
    std::optional<std::string> label;
    bool changed = false;

    Impl() {
        // The callback captures this. Impl lives behind a unique_ptr, so its address stays the
        // same when a TextInput is moved.
        field.core().on_local_edit = [this](text_edit::Splice16 const&) { changed = true; };
    }
};

TextInput::TextInput(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;
TextInput::~TextInput() = default;

TextInput TextInput::local() {
    return TextInput(std::make_unique<Impl>());
}

TextInput&& TextInput::with_id(std::string id) && {
    m_impl->id = std::move(id);
    return std::move(*this);
}

TextInput&& TextInput::with_initial_value(std::string_view text) && {
    set_text(text);
    return std::move(*this);
}

TextInput&& TextInput::with_label(std::string label) && {
    m_impl->label = std::move(label);
    return std::move(*this);
}

// Only the size changes; family and weight of the current font are kept.
TextInput&& TextInput::with_font_size(float points) && {
    Font font = m_impl->field.font();
    font.points = points;
    m_impl->field.set_font(font);
    return std::move(*this);
}

TextInput&& TextInput::with_password(bool password) && {
    m_impl->field.core().set_masked(password);
    return std::move(*this);
}

std::string const& TextInput::id() const {
    return m_impl->id;
}
bool TextInput::is_password() const {
    return m_impl->field.core().masked();
}

std::string TextInput::text() const {
    return to_utf8(m_impl->field.core().text());
}

void TextInput::set_text(std::string_view text) {
    m_impl->field.core().set_text(to_qstring(text));
    // After replacing the text, the scroll is adjusted so the caret stays in view.
    m_impl->field.core().ensure_caret_visible();
}

// Returns the flag and resets it: after two edits the first call returns true and the next returns
// false.
bool TextInput::take_changed() {
    return std::exchange(m_impl->changed, false);
}

void TextInput::apply_layout_external(Rect const& rect) {
    m_impl->field.set_rect(rect);
    // A new rectangle changes the viewport, so the caret is brought back into view.
    m_impl->field.core().ensure_caret_visible();
}

Rect TextInput::rect() const {
    return m_impl->field.rect();
}
double TextInput::line_height() const {
    return m_impl->field.core().line_height();
}
double TextInput::content_height() const {
    return m_impl->field.core().content_height();
}

// Unlike TextField::set_focused, losing focus here also clears the selection.
void TextInput::set_focused(bool focused) {
    m_impl->field.set_focused(focused);
    if (!focused)
        m_impl->field.core().clear_selection();
}
bool TextInput::focused() const {
    return m_impl->field.focused();
}

// Caret and anchor come from the core's scalar accessors, not the UTF-16 positions the field uses
// internally; set_selection takes the same units.
std::size_t TextInput::caret() const {
    return m_impl->field.core().caret_scalar();
}

std::size_t TextInput::anchor() const {
    return m_impl->field.core().anchor_scalar();
}

void TextInput::set_selection(std::size_t anchor, std::size_t caret) {
    m_impl->field.core().set_selection_scalars(anchor, caret);
}

void TextInput::clear_selection() {
    m_impl->field.core().clear_selection();
}
bool TextInput::has_selection() const {
    return m_impl->field.core().has_selection();
}

std::string TextInput::selected_text() const {
    if (is_password())
        return {};
    return to_utf8(m_impl->field.core().selected_text());
}

void TextInput::draw_with(Scene& scene, TextRenderer& text, Theme const& theme,
                          PresenceCtx const&) {
    m_impl->field.draw(scene, text,
                       text_edit::FieldPalette::from(theme, focused(), theme.colors.input_ground));
}

void TextInput::draw(Scene& scene, TextRenderer& text, Theme const& theme) {
    draw_with(scene, text, theme, PresenceCtx::empty());
}

void TextInput::handle_event(Event const& event, EventContext& ctx) {
    if (m_impl->field.handle(event).handled)
        ctx.set_handled();
}

// The accessible name is the label, or the id when there is none. Value and caret are left out for
// masked input.
std::optional<a11y::AccessNode> TextInput::accessibility() const {
    a11y::Flags flags;
    flags.focused = focused();
    flags.is_protected = is_password();
    a11y::AccessNode node =
        a11y::AccessNode(a11y::Role::TextInput, m_impl->label.value_or(m_impl->id))
            .with_id(m_impl->id)
            .with_bounds(rect())
            .with_flags(flags);
    if (!is_password()) {
        node.value = text();
        node.text_caret = a11y::TextCaret{caret(), anchor()};
    }
    return node;
}

// Acts only on actions addressed to this input's id. SetValue raises changed explicitly, so
// callers see the update through take_changed.
ActionResult TextInput::semantic_action(std::string_view id, SemanticAction const& action) {
    if (id != m_impl->id)
        return ActionResult::NotHandled;
    switch (action.kind) {
    case ActionKind::Activate:
    case ActionKind::Focus:
        set_focused(true);
        return ActionResult::Handled;
    case ActionKind::SetValue:
        set_text(action.value);
        m_impl->changed = true;
        return ActionResult::Handled;
    default:
        return ActionResult::NotHandled;
    }
}

CursorShape TextInput::cursor(Point pointer) const {
    return rect().contains(pointer) ? CursorShape::Text : CursorShape::Default;
}

bool TextInput::pointer_drag() const {
    return m_impl->field.dragging();
}

// An input-method position is offered only while focused, in window coordinates with the field's
// caret width.
std::optional<Rect> TextInput::ime_cursor_rect() const {
    if (!focused())
        return std::nullopt;
    return m_impl->field.caret_rect();
}

std::optional<TextReview> TextInput::text_review() const {
    // A password is never offered for review.
    if (is_password())
        return std::nullopt;
    return TextReview{m_impl->id, text()};
}

} // namespace dbc::ui
