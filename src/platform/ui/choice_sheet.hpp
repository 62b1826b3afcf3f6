#pragma once

// A modal question over the window with a title, a few paragraphs and a row of buttons: the
// keyboard moves between the buttons (Tab, Shift+Tab, arrows), Enter or Space answers with the
// focused one and Escape with the safe one. While the answer is being carried out the sheet
// can say so (the buttons then do nothing), and an error stays on it until the next answer.
// Over AT-SPI it is a dialog named by its title whose description and labels hold the whole
// text, so a screen reader reads it when the focused button is announced. UI thread only.

#include "platform/ui/a11y.hpp"
#include "platform/ui/chrome.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dbc::ui {

struct SheetChoice {
    std::string id;    // the answer; the button's node id is "{sheet id}.{id}"
    std::string label; // the button's text, also its accessible name
    ButtonStyle style = ButtonStyle::Neutral;
};

struct SheetQuestion {
    std::string id; // the dialog's node id
    std::string title;
    std::vector<std::string> paragraphs;
    // Left to right. The focus starts on `safe`, which Escape also answers.
    std::vector<SheetChoice> choices;
    std::string safe;
};

class ChoiceSheet {
public:
    void open(SheetQuestion question);
    void close();
    bool is_open() const { return m_question.has_value(); }
    // The open question's id; empty when closed.
    std::string_view id() const;
    SheetQuestion const* question() const { return m_question ? &*m_question : nullptr; }

    // The chosen answer, once; nothing while none was given since the last take.
    std::optional<std::string> take_answer() { return std::exchange(m_answer, std::nullopt); }

    // A line saying what runs (for example "Committing…"): answers are ignored meanwhile.
    void set_busy(std::string text);
    bool busy() const { return !m_busy.empty(); }
    // Clears the busy line and shows `text` in the danger colour until the next answer.
    void set_error(std::string text);
    std::string const& error() const { return m_error; }

    std::string_view focused_choice() const;

    // Every event while open; true when taken (always, while open).
    bool handle_event(Event const& event, EventContext& ctx);
    // Lays out against the window and draws over everything; records the button rectangles.
    void draw(Scene& scene, TextRenderer& text, Theme const& theme, Rect window);
    a11y::AccessNode accessibility() const;
    // Activation of one of the buttons ("{sheet id}.{choice id}").
    ActionResult semantic_action(std::string_view id, SemanticAction const& action);

private:
    void answer(std::size_t index);
    void move_focus(int step);

    std::optional<SheetQuestion> m_question;
    std::size_t m_focused = 0;
    std::optional<std::string> m_answer;
    std::string m_busy;
    std::string m_error;
    // Recorded while drawing.
    Rect m_card;
    std::vector<Rect> m_buttons;
    Point m_pointer;
};

} // namespace dbc::ui
