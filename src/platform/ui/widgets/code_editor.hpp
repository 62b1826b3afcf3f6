#pragma once

// A multi-line code editor drawn into the scene: caret, mouse and keyboard selection, word and
// line moves, clipboard, undo and redo, input methods, wheel scrolling, soft wrap and, for SQL,
// syntax highlighting.
//
// It can be bound to a text object of a collaborative document: every local edit is written
// into the object as a splice (in Unicode scalar values) and committed; pull() brings in the
// object's changes made elsewhere and keeps the caret and selection with the text around them.
// UI thread only.

#include "platform/doc/types.hpp"
#include "platform/ui/widget.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace doc {
class Document;
}

namespace dbc::ui {

// Caret, selection and scroll offset of an editor, as get_state()/set_state() carry them.
// Positions count Unicode scalar values.
struct EditorViewState {
    std::size_t caret = 0;
    std::size_t anchor = 0;
    double scroll_y = 0.0;

    friend bool operator==(EditorViewState const&, EditorViewState const&) = default;
};

// A range of the text drawn with a mark, in Unicode scalar values: a tint behind it (the
// statement about to run), or a wavy line in the theme's danger colour under it (an error's
// position; an empty range marks the character it starts at). Marks go when the text changes.
enum class EditorMarkKind : std::uint8_t { Highlight, Error };

struct EditorMark {
    std::size_t begin = 0;
    std::size_t end = 0;
    EditorMarkKind kind = EditorMarkKind::Highlight;

    friend bool operator==(EditorMark const&, EditorMark const&) = default;
};

class CodeEditor final : public Widget {
public:
    static constexpr int k_language_plain = 0;
    static constexpr int k_language_sql = 3;
    static constexpr float k_default_points = 13.0f;
    // Room between the editor's rectangle and its text.
    static constexpr double k_padding_x = 10.0;
    static constexpr double k_padding_y = 8.0;

    // An empty editor whose text lives only in the widget until it is bound.
    static CodeEditor local();

    CodeEditor(CodeEditor&&) noexcept;
    CodeEditor& operator=(CodeEditor&&) noexcept;
    ~CodeEditor() override;

    // Builder calls. Language 3 is SQL (highlighted); any other value is plain text.
    CodeEditor&& with_language(int language) &&;
    CodeEditor&& with_id(std::string id) &&;
    // The accessible name; "SQL editor" or "Code editor" by default.
    CodeEditor&& with_label(std::string label) &&;
    CodeEditor&& with_font_size(float points) &&;

    std::string const& id() const;
    int language() const;

    // ---- geometry
    void set_rect(Rect const& rect);
    Rect rect() const;
    // Soft wrap width of the editor's box (the padding is taken off inside); <= 0 turns wrap off.
    void set_wrap_width(double width);
    double wrap_width() const;
    // Height of one line of text, and of all the text as laid out at the wrap width.
    double line_height() const;
    double content_height() const;
    float font_size() const;

    // ---- text
    std::string text() const;
    // Replaces the whole text as an edit of the user (written through the binding).
    void set_text(std::string_view text);
    // Replaces the selection, or inserts at the caret, as one undoable edit of the user
    // (written through the binding); the caret ends after the inserted text.
    bool insert_text(std::string_view text);
    // Replaces [begin, end) (Unicode scalar values) as one undoable edit of the user.
    bool replace_range(std::size_t begin, std::size_t end, std::string_view text);
    // The user's Control+Z and Control+Shift+Z.
    bool undo();
    bool redo();

    // ---- marks
    void set_marks(std::vector<EditorMark> marks);
    std::vector<EditorMark> const& marks() const;

    // ---- document binding
    // Binds to a text object; cheap when called again with the same document and object.
    // On a new target the editor shows the object's text at the next pull().
    void bind_text(doc::Document& document, doc::ObjId const& text);
    void unbind();
    bool is_bound() const;
    // Brings in the bound object's changes; the caret and selection keep their place in the
    // text. Retries writing local edits that the document refused earlier.
    void pull();
    // True once after the text changed (typing, pull, set_text).
    bool take_dirty();
    // The last error the document gave for a local edit, until the next successful write.
    std::optional<std::string> const& last_error() const;

    // ---- caret and focus
    void set_focused(bool focused);
    bool focused() const;
    // Caret and selection anchor in Unicode scalar values.
    std::size_t caret() const;
    std::size_t anchor() const;
    void set_selection(std::size_t anchor, std::size_t caret);
    std::string selected_text() const;
    double scroll_y() const;

    // ---- drawing
    // Draws the editor's ground, text, selection and caret in its rectangle.
    void draw_embedded(Scene& scene, TextRenderer& text, Theme const& theme);

    // ---- widget protocol
    void draw(Scene& scene, TextRenderer& text, Theme const& theme) override;
    void handle_event(Event const& event, EventContext& ctx) override;
    std::optional<a11y::AccessNode> accessibility() const override;
    ActionResult semantic_action(std::string_view id, SemanticAction const& action) override;
    CursorShape cursor(Point pointer) const override;
    bool pointer_drag() const override;
    bool needs_commit() const override;
    std::optional<Rect> ime_cursor_rect() const override;
    std::optional<std::string> get_state() const override;
    void set_state(std::string_view state) override;
    std::optional<TextReview> text_review() const override;

    // The state get_state() encodes, and its decoder (nothing for malformed text).
    EditorViewState view_state() const;
    void set_view_state(EditorViewState const& state);
    static std::optional<EditorViewState> parse_state(std::string_view state);

private:
    struct Impl;
    explicit CodeEditor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::ui
