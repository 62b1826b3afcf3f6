#pragma once

// What the window itself shows over the application, beside the command palette: the list of
// keyboard shortcuts (F1), the question asked before closing would lose something, and
// notices about the workspace folder's storage. The frame host lays them out, draws them over
// everything, offers them events and appends their accessibility nodes. UI thread only.

#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/window_keys.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::ui {

inline constexpr std::string_view k_shortcuts_title = "Keyboard shortcuts";
inline constexpr std::string_view k_close_title = "Close the window?";
inline constexpr std::string_view k_close_cancel_id = "window_close_cancel";
inline constexpr std::string_view k_close_confirm_id = "window_close_confirm";
inline constexpr std::string_view k_shortcuts_close_id = "window_shortcuts_close";
inline constexpr std::string_view k_notice_dismiss_id = "window_notice_dismiss";

class WindowSheets {
public:
    // The application's keys first, then the window's own.
    void set_shortcuts(std::vector<ShortcutHint> hints) { m_hints = std::move(hints); }
    void show_shortcuts() { m_shortcuts_open = true; }
    bool shortcuts_open() const { return m_shortcuts_open; }

    // Asks `question` before closing; `on_confirmed` runs when the user chooses to close.
    void ask_close(std::string question, std::function<void()> on_confirmed);
    bool close_question_open() const { return m_question.has_value(); }

    // A storage problem, shown until dismissed (Escape when nothing else takes it, or the
    // notice's button). Problems met while one is shown join it.
    void add_notice(std::string text);
    void dismiss_notices() { m_notices.clear(); }
    std::vector<std::string> const& notices() const { return m_notices; }

    // A sheet that takes every event is open.
    bool modal_open() const { return m_shortcuts_open || m_question.has_value(); }

    void layout(Size window, TextRenderer& text);
    void draw(Scene& scene, TextRenderer& text, Theme const& theme) const;
    // Before the application: an open sheet takes every event; a click on the notice's button
    // dismisses it.
    void handle_event(Event const& event, EventContext& ctx);
    // After the application, for what it left: Escape dismisses the notices.
    void handle_leftover(Event const& event, EventContext& ctx);
    std::vector<a11y::AccessNode> accessibility() const;
    ActionResult semantic_action(std::string_view id, SemanticAction const& action);

private:
    struct Question {
        std::string text;
        std::function<void()> on_confirmed;
        bool confirm_focused = false; // focus starts on Cancel, the safe answer
    };
    struct Line {
        std::string text;
        Point at;
        Font font;
        bool secondary = false;
    };
    struct Layout {
        Size window;
        Rect card;                  // the open sheet's panel
        std::vector<Line> lines;    // the sheet's texts
        std::vector<Rect> key_caps; // the shortcuts' key boxes
        Rect cancel;                // the question's buttons, or the list's Close button
        Rect confirm;
        Rect notice;
        std::vector<Line> notice_lines;
        Rect notice_dismiss;
    };

    void answer(bool close);
    void question_key(KeyEvent const& key);

    std::vector<ShortcutHint> m_hints;
    bool m_shortcuts_open = false;
    std::optional<Question> m_question;
    std::vector<std::string> m_notices;
    Layout m_layout;
};

} // namespace dbc::ui
