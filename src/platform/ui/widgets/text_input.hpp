#pragma once

// A single-line text field drawn into the scene: caret, mouse and keyboard selection, word
// moves, clipboard, undo and redo, input methods and horizontal scrolling. In password mode it
// shows one bullet per character, refuses copy and cut, and never exposes its text to
// accessibility. The owner places it (apply_layout_external) and decides focus. UI thread only.

#include "platform/ui/widget.hpp"
#include "platform/ui/widgets/presence.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dbc::ui {

class TextInput final : public Widget {
public:
    static constexpr float k_default_points = 13.0f;

    static TextInput local();

    TextInput(TextInput&&) noexcept;
    TextInput& operator=(TextInput&&) noexcept;
    ~TextInput() override;

    // Builder calls.
    TextInput&& with_id(std::string id) &&;
    TextInput&& with_initial_value(std::string_view text) &&;
    // The accessible name; the id by default.
    TextInput&& with_label(std::string label) &&;
    TextInput&& with_font_size(float points) &&;
    // Password mode: bullets on screen, no copy or cut, no accessible value.
    TextInput&& with_password(bool password = true) &&;

    std::string const& id() const;
    bool is_password() const;

    // ---- text
    std::string text() const;
    // Replaces the text (not an undoable edit); the caret goes to the end.
    void set_text(std::string_view text);
    // True once after the user changed the text.
    bool take_changed();

    // ---- geometry
    // The text area, set by the owner instead of a layout pass.
    void apply_layout_external(Rect const& rect);
    Rect rect() const;
    double line_height() const;
    // Height of the text: one line.
    double content_height() const;

    // ---- caret and focus
    // Losing focus also drops the selection.
    void set_focused(bool focused);
    bool focused() const;
    // Caret and anchor in Unicode scalar values.
    std::size_t caret() const;
    std::size_t anchor() const;
    void set_selection(std::size_t anchor, std::size_t caret);
    void clear_selection();
    bool has_selection() const;
    std::string selected_text() const;

    // ---- drawing
    void draw_with(Scene& scene, TextRenderer& text, Theme const& theme,
                   PresenceCtx const& presence);

    // ---- widget protocol
    void draw(Scene& scene, TextRenderer& text, Theme const& theme) override;
    void handle_event(Event const& event, EventContext& ctx) override;
    std::optional<a11y::AccessNode> accessibility() const override;
    ActionResult semantic_action(std::string_view id, SemanticAction const& action) override;
    CursorShape cursor(Point pointer) const override;
    bool pointer_drag() const override;
    std::optional<Rect> ime_cursor_rect() const override;
    std::optional<TextReview> text_review() const override;

private:
    struct Impl;
    explicit TextInput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::ui
