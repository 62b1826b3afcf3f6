#pragma once

// The command palette drawn over the window: a search input and the ranked list of the
// application's actions (PaletteModel), the actions of one resource, a text parameter's input
// and a confirmation. Keyboard first (arrows, Page keys, Enter, Escape, → and Tab) and mouse.
// While open it takes every event (it is modal). UI thread only.

#include "platform/ui/palette_model.hpp"
#include "platform/ui/widget.hpp"
#include "platform/ui/widgets/text_input.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dbc::ui {

// The geometry of one frame, shared by drawing and hit-testing.
struct PaletteLayout {
    Rect window;
    Rect card;
    Rect header; // empty in the results view
    Rect input_box;
    Rect notice; // empty without a notice
    Rect list;   // results and actions views
    Rect body;   // confirm view: the question and its buttons
    Rect cancel_button;
    Rect confirm_button;
    Rect footer;
    std::size_t first_row = 0;
    std::size_t visible_rows = 0;
};

class CommandPalette {
public:
    static constexpr double k_max_width = 640.0;
    static constexpr double k_row_height = 44.0;
    static constexpr std::size_t k_max_visible_rows = 8;
    static constexpr float k_input_points = 15.0f;

    CommandPalette();

    void open(search::ResourceProvider const* provider);
    void close();
    bool is_open() const { return m_model.is_open(); }
    PaletteModel& model() { return m_model; }
    PaletteModel const& model() const { return m_model; }
    TextInput const& input() const { return m_input; }

    // Once per frame while open: follows the provider's catalog.
    void refresh();
    // Places the palette over a window of `window` size (logical pixels).
    void layout(Size window);
    PaletteLayout const& geometry() const { return m_layout; }
    // The rectangle of a row when it is on screen.
    std::optional<Rect> row_rect(std::size_t index) const;

    void draw(Scene& scene, TextRenderer& text, Theme const& theme);
    // Takes every event while open (all but window focus changes are marked handled).
    void handle_event(Event const& event, EventContext& ctx);
    // What the user chose to run since the last call.
    std::optional<PaletteFire> take_fired();

    a11y::AccessNode accessibility() const;
    ActionResult semantic_action(std::string_view id, SemanticAction const& action);
    CursorShape cursor(Point pointer) const;
    std::optional<Rect> ime_cursor_rect() const;
    bool pointer_drag() const;

private:
    void handle_key(KeyEvent const& key);
    void handle_button(ButtonEvent const& button, EventContext& ctx);
    void input_event(Event const& event);
    // After a step of the model: the input shows the model's text.
    void sync_input();
    void fired(std::optional<PaletteFire> fire);
    std::optional<std::size_t> row_at(Point p) const;
    std::string placeholder() const;
    std::string input_label() const;

    PaletteModel m_model;
    TextInput m_input;
    PaletteLayout m_layout;
    std::size_t m_first_row = 0;
    std::optional<std::size_t> m_hovered;
    std::optional<PaletteFire> m_fired;
    bool m_hover_cancel = false;
    bool m_hover_confirm = false;
    // The user arrowed through the rows since the input last changed: the selected row, not the
    // input, is what assistive technology is told has focus (typing keeps going to the input).
    bool m_row_current = false;
};

} // namespace dbc::ui
