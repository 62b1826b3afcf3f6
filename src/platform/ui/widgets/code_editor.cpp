/*
 * A multi-line code editor that wraps a TextField and can mirror its text into a text object of a
 * collaborative document. Each local edit reaches Impl::on_local_edit as a UTF-16 splice, which is
 * converted to Unicode scalar values, written to the document and committed. Impl::pull retries a
 * refused write, then brings in remote changes as minimal splices. The public edit calls pull
 * first, so their positions refer to the document's latest text. Marks and the dirty flag are
 * reset whenever the text changes.
 */
#include "platform/ui/widgets/code_editor.hpp"

#include "platform/doc/document.hpp"
#include "platform/ui/chrome.hpp"
#include "platform/ui/widgets/text/text_diff.hpp"
#include "platform/ui/widgets/text/text_field.hpp"

#include <fmt/format.h>

#include <charconv>

namespace dbc::ui {

using text_edit::Lines;
using text_edit::Splice16;
using text_edit::TextField;
using text_edit::to_qstring;
using text_edit::to_utf8;

namespace {

constexpr double k_corner_radius = 6.0;

// The span in which `fresh` differs from `current`: common prefix and suffix in UTF-16
// units, never splitting a surrogate pair.
Splice16 diff(QString const& current, QString const& fresh) {
    // The suffix scan is capped at `shorter - prefix`, so prefix and suffix never overlap. For
    // example, "abc" to "abXc" gives prefix 2 and suffix 1, which is a splice at 2 removing
    // nothing and inserting "X".
    qsizetype const shorter = std::min(current.size(), fresh.size());
    qsizetype prefix = 0;
    while (prefix < shorter && current[prefix] == fresh[prefix])
        ++prefix;
    // If the prefix ends just after a high surrogate, the pair differs only in its low half, so
    // the whole pair is moved into the span.
    if (prefix > 0 && current[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           current[current.size() - 1 - suffix] == fresh[fresh.size() - 1 - suffix])
        ++suffix;
    // `current.size() - suffix` is the first unit of the suffix; a low surrogate there would leave
    // its high half outside the suffix.
    if (suffix > 0 && current[current.size() - suffix].isLowSurrogate())
        --suffix;
    return Splice16{static_cast<int>(prefix), static_cast<int>(current.size() - prefix - suffix),
                    fresh.mid(prefix, fresh.size() - prefix - suffix),
                    current.mid(prefix, current.size() - prefix - suffix)};
}

} // namespace

struct CodeEditor::Impl {
    TextField field{Lines::Multi, Font{k_default_points, FontFamily::Mono}};
    std::string id = "code-editor";
    std::optional<std::string> label;
    int language = k_language_plain;
    // Kept as given, before the padding is taken off, so wrap_width() returns what the caller set.
    double wrap_width = 0.0;

    doc::Document* document = nullptr;
    doc::ObjId object;
    // The document revision the field's text reflects; empty after binding or unbinding, so the
    // next pull reads the document.
    std::optional<std::uint64_t> seen_revision;
    // Set by bind_text: the next pull replaces the whole text instead of diffing it.
    bool needs_full_pull = false;
    // Local text the document refused; written again (as one diffed splice) by pull().
    bool pending_write = false;
    std::optional<std::string> error;
    bool dirty = false;
    std::vector<EditorMark> marks;

    Impl() {
        field.set_padding(k_padding_x, k_padding_y);
        // The Impl never moves (it lives behind a unique_ptr), so `this` stays valid.
        field.core().on_local_edit = [this](Splice16 const& splice) { on_local_edit(splice); };
    }

    // An unbound editor keeps the edit only in the field. Once a write has been refused, the
    // document lacks that edit, so a splice at the field's positions would land in the wrong
    // place; the whole text is diffed in instead.
    void on_local_edit(Splice16 const& splice) {
        dirty = true;
        marks.clear();
        if (document == nullptr)
            return;
        if (pending_write) {
            write_whole_text();
            return;
        }
        QString const& now = field.core().text();
        auto const position =
            static_cast<std::size_t>(text_edit::scalars_before(now, splice.position));
        auto const removed = static_cast<std::size_t>(text_edit::scalars_before(
            splice.removed_text, static_cast<int>(splice.removed_text.size())));
        auto written = document->splice_text(object, position, removed, to_utf8(splice.inserted));
        if (!written) {
            // The edit stays in the field; the error is left for last_error().
            error = written.error();
            pending_write = true;
            return;
        }
        commit();
    }

    void write_whole_text() {
        // Diffs the field's whole text against the object. On failure pending_write stays set, so
        // pull() tries again.
        auto written = doc::splice_text_diffed(*document, object, to_utf8(field.core().text()));
        if (!written) {
            error = written.error();
            return;
        }
        pending_write = false;
        commit();
    }

    void commit() {
        // The change stays in the document even when storing it failed; the error is kept
        // for the caller to show.
        auto committed = document->commit();
        if (committed)
            error.reset();
        else
            error = committed.error();
        // Records the revision after our own commit, so the next pull does not read our edit back
        // as a remote change.
        seen_revision = document->revision();
    }

    void pull() {
        if (document == nullptr)
            return;
        if (pending_write) {
            write_whole_text();
            // The retry comes first so that a pending local edit is not overwritten by the
            // document's older text.
            if (pending_write)
                return; // keep the local text rather than overwrite it with the document's
        }
        std::uint64_t const revision = document->revision();
        // A repeated pull with no new revision does nothing.
        if (!needs_full_pull && seen_revision == revision)
            return;
        seen_revision = revision;
        QString const fresh = to_qstring(document->text(object));
        text_edit::TextEditCore& core = field.core();
        if (needs_full_pull) {
            needs_full_pull = false;
            if (fresh != core.text()) {
                // After a new binding the text is replaced wholesale; the caret does not follow a
                // diff here.
                core.set_text(fresh);
                dirty = true;
                marks.clear();
            }
            return;
        }
        if (fresh == core.text())
            return;
        // Separate remote edits stay separate, so a caret between them keeps its place.
        // Applied from the end backwards: earlier positions stay valid.
        std::vector<Splice16> const changes = text_edit::diff_text(core.text(), fresh);
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            core.apply_external(*it);
        dirty = true;
        marks.clear();
    }
};

// Defined here, where Impl is complete, as std::unique_ptr requires for destroying and moving it.
CodeEditor::CodeEditor(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CodeEditor::CodeEditor(CodeEditor&&) noexcept = default;
CodeEditor& CodeEditor::operator=(CodeEditor&&) noexcept = default;
CodeEditor::~CodeEditor() = default;

CodeEditor CodeEditor::local() {
    return CodeEditor(std::make_unique<Impl>());
}

CodeEditor&& CodeEditor::with_language(int language) && {
    m_impl->language = language;
    // Highlighting is switched on only for language 3; any other value gives plain text.
    m_impl->field.core().set_sql_highlighting(language == k_language_sql);
    return std::move(*this);
}

CodeEditor&& CodeEditor::with_id(std::string id) && {
    m_impl->id = std::move(id);
    return std::move(*this);
}

CodeEditor&& CodeEditor::with_label(std::string label) && {
    m_impl->label = std::move(label);
    return std::move(*this);
}

CodeEditor&& CodeEditor::with_font_size(float points) && {
    Font font = m_impl->field.font();
    font.points = points;
    m_impl->field.set_font(font);
    return std::move(*this);
}

std::string const& CodeEditor::id() const {
    return m_impl->id;
}
int CodeEditor::language() const {
    return m_impl->language;
}

void CodeEditor::set_rect(Rect const& rect) {
    m_impl->field.set_rect(rect);
}
Rect CodeEditor::rect() const {
    return m_impl->field.rect();
}

void CodeEditor::set_wrap_width(double width) {
    m_impl->wrap_width = width;
    // The padding on both sides comes off: a width of 300 wraps at 280. A width of 15 gives 1,
    // never less, and width <= 0 gives 0, which turns wrap off.
    m_impl->field.core().set_wrap_width(width > 0 ? std::max(1.0, width - 2 * k_padding_x) : 0.0);
}

double CodeEditor::wrap_width() const {
    return m_impl->wrap_width;
}
double CodeEditor::line_height() const {
    return m_impl->field.core().line_height();
}
double CodeEditor::content_height() const {
    return m_impl->field.core().content_height();
}
float CodeEditor::font_size() const {
    return m_impl->field.font().points;
}

std::string CodeEditor::text() const {
    return to_utf8(m_impl->field.core().text());
}

// The new text is applied as one minimal edit of the user, going through undo and on_local_edit,
// so the binding receives just the changed span. Identical text changes nothing.
void CodeEditor::set_text(std::string_view text) {
    m_impl->pull();
    text_edit::TextEditCore& core = m_impl->field.core();
    Splice16 const change = diff(core.text(), to_qstring(text));
    if (change.removed == 0 && change.inserted.isEmpty())
        return;
    core.set_selection(change.position, change.position + change.removed);
    // A pure deletion erases the selected removed span instead of inserting an empty string.
    if (change.inserted.isEmpty())
        core.erase(text_edit::Erase::CharBackward);
    else
        core.insert(change.inserted);
}

bool CodeEditor::insert_text(std::string_view text) {
    m_impl->pull();
    return m_impl->field.core().replace_selection(to_qstring(text));
}

// begin and end are scalar positions in the text as it stands after the pull.
bool CodeEditor::replace_range(std::size_t begin, std::size_t end, std::string_view text) {
    m_impl->pull();
    text_edit::TextEditCore& core = m_impl->field.core();
    core.set_selection_scalars(begin, end);
    return core.replace_selection(to_qstring(text));
}

bool CodeEditor::undo() {
    m_impl->pull();
    return m_impl->field.core().undo();
}

bool CodeEditor::redo() {
    m_impl->pull();
    return m_impl->field.core().redo();
}

// These marks last until the next text change; on_local_edit and pull both clear them.
void CodeEditor::set_marks(std::vector<EditorMark> marks) {
    m_impl->marks = std::move(marks);
}

std::vector<EditorMark> const& CodeEditor::marks() const {
    return m_impl->marks;
}

void CodeEditor::bind_text(doc::Document& document, doc::ObjId const& text) {
    Impl& d = *m_impl;
    // Rebinding to the same target keeps the seen revision and any pending write.
    if (d.document == &document && d.object == text)
        return;
    d.document = &document;
    d.object = text;
    d.seen_revision.reset();
    d.needs_full_pull = true;
    // A write refused by the old target is dropped, not replayed into the new one.
    d.pending_write = false;
    d.error.reset();
}

void CodeEditor::unbind() {
    // The field keeps its text. The error and object are left as they are, and edits from now on
    // stay local.
    m_impl->document = nullptr;
    m_impl->pending_write = false;
    m_impl->seen_revision.reset();
}

bool CodeEditor::is_bound() const {
    return m_impl->document != nullptr;
}
void CodeEditor::pull() {
    m_impl->pull();
}

bool CodeEditor::take_dirty() {
    // Reading the flag clears it, so each change is reported once.
    return std::exchange(m_impl->dirty, false);
}

std::optional<std::string> const& CodeEditor::last_error() const {
    return m_impl->error;
}

void CodeEditor::set_focused(bool focused) {
    m_impl->field.set_focused(focused);
}
bool CodeEditor::focused() const {
    return m_impl->field.focused();
}

std::size_t CodeEditor::caret() const {
    return m_impl->field.core().caret_scalar();
}

std::size_t CodeEditor::anchor() const {
    return m_impl->field.core().anchor_scalar();
}

void CodeEditor::set_selection(std::size_t anchor, std::size_t caret) {
    m_impl->field.core().set_selection_scalars(anchor, caret);
}

std::string CodeEditor::selected_text() const {
    return to_utf8(m_impl->field.core().selected_text());
}

double CodeEditor::scroll_y() const {
    return m_impl->field.core().scroll_y();
}

void CodeEditor::draw_embedded(Scene& scene, TextRenderer& text, Theme const& theme) {
    Rect const r = rect();
    // An empty rectangle draws nothing, not even the ground.
    if (r.is_empty())
        return;
    surface::card(scene, r, r.capped_radius(k_corner_radius), theme.colors.code_ground);
    std::vector<text_edit::FieldMark> marks;
    QString const& now = m_impl->field.core().text();
    // Marks are stored in scalars and converted to UTF-16 against the current text on every frame.
    for (EditorMark const& mark : m_impl->marks)
        marks.push_back(text_edit::FieldMark{
            text_edit::utf16_of_scalar(now, static_cast<int>(mark.begin)),
            text_edit::utf16_of_scalar(now, static_cast<int>(mark.end)),
            mark.kind == EditorMarkKind::Error ? text_edit::MarkKind::Error
                                               : text_edit::MarkKind::Highlight});
    m_impl->field.draw(scene, text,
                       text_edit::FieldPalette::from(theme, focused(), theme.colors.code_ground),
                       marks);
}

void CodeEditor::draw(Scene& scene, TextRenderer& text, Theme const& theme) {
    draw_embedded(scene, text, theme);
}

void CodeEditor::handle_event(Event const& event, EventContext& ctx) {
    // Edits apply to the document's latest text, so positions written back line up.
    m_impl->pull();
    // The event goes to the field after the pull; any edit it makes comes back through
    // on_local_edit.
    text_edit::FieldOutcome const outcome = m_impl->field.handle(event);
    if (outcome.handled)
        ctx.set_handled();
}

std::optional<a11y::AccessNode> CodeEditor::accessibility() const {
    std::string label =
        m_impl->label.value_or(m_impl->language == k_language_sql ? "SQL editor" : "Code editor");
    a11y::Flags flags;
    flags.focused = focused();
    flags.multi_line = true;
    // The value is the whole text, and the caret pair is given in scalar values.
    return a11y::AccessNode(a11y::Role::TextInput, std::move(label))
        .with_id(m_impl->id)
        .with_value(text())
        .with_bounds(rect())
        .with_flags(flags)
        .with_caret({caret(), anchor()});
}

ActionResult CodeEditor::semantic_action(std::string_view id, SemanticAction const& action) {
    // Only actions addressed to this editor's id are taken, so dispatch_semantic_action moves on
    // to other widgets.
    if (id != m_impl->id)
        return ActionResult::NotHandled;
    switch (action.kind) {
    case ActionKind::Activate:
    case ActionKind::Focus:
        set_focused(true);
        return ActionResult::Handled;
    case ActionKind::SetValue:
        // Goes through set_text, so the new value is undoable and written through the binding.
        set_text(action.value);
        return ActionResult::Handled;
    default:
        return ActionResult::NotHandled;
    }
}

CursorShape CodeEditor::cursor(Point pointer) const {
    return rect().contains(pointer) ? CursorShape::Text : CursorShape::Default;
}

bool CodeEditor::pointer_drag() const {
    return m_impl->field.dragging();
}

bool CodeEditor::needs_commit() const {
    // True only while a refused write is waiting for the next pull.
    return m_impl->pending_write;
}

std::optional<Rect> CodeEditor::ime_cursor_rect() const {
    if (!focused())
        return std::nullopt;
    return m_impl->field.caret_rect();
}

EditorViewState CodeEditor::view_state() const {
    return EditorViewState{caret(), anchor(), scroll_y()};
}

void CodeEditor::set_view_state(EditorViewState const& state) {
    set_selection(state.anchor, state.caret);
    auto& core = m_impl->field.core();
    // Only the vertical offset is restored; the horizontal one is kept.
    core.set_scroll(core.scroll_x(), state.scroll_y);
}

std::optional<std::string> CodeEditor::get_state() const {
    EditorViewState const s = view_state();
    // For example, caret 12, anchor 4 and offset 36.5 become "12 4 36.5", which parse_state reads
    // back.
    return fmt::format("{} {} {}", s.caret, s.anchor, s.scroll_y);
}

std::optional<EditorViewState> CodeEditor::parse_state(std::string_view state) {
    EditorViewState s;
    char const* p = state.data();
    char const* const end = state.data() + state.size();
    // Spaces before a field are skipped. A field with no digits, or a failed conversion, rejects
    // the whole state.
    auto field = [&](auto& out) {
        while (p < end && *p == ' ')
            ++p;
        auto const [next, ec] = std::from_chars(p, end, out);
        if (ec != std::errc() || next == p)
            return false;
        p = next;
        return true;
    };
    // All three fields are required and nothing may follow them: "12 4" and "12 4 36.5 " both give
    // nothing.
    if (!field(s.caret) || !field(s.anchor) || !field(s.scroll_y) || p != end)
        return std::nullopt;
    return s;
}

void CodeEditor::set_state(std::string_view state) {
    // Malformed state is ignored and the current view is left as it is.
    if (auto parsed = parse_state(state))
        set_view_state(*parsed);
}

std::optional<TextReview> CodeEditor::text_review() const {
    // Always offered, even when the text is empty.
    return TextReview{m_impl->id, text()};
}

} // namespace dbc::ui
