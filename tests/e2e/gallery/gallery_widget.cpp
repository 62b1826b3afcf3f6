/*
 * Draws a fixed widget gallery for end-to-end screenshots: a sliding sidebar, a header with
 * glyphs, three styled buttons, a code card, a row of dots and strokes, an empty-state child, a
 * status pill and an anchored menu, all at the rectangles from gallery_layout. The menu and the
 * empty state are child widgets, and update turns what they report into status text through
 * set_status, which also drives the pill. Layout is built once, apply_layout keeps the menu open
 * and anchored until an item is chosen, and draw paints back to front with the menu last.
 * Accessibility mirrors the painted pieces with stable ids, and semantic_action answers those ids
 * the way pointer presses do.
 */
#include "gallery_widget.hpp"

#include "gallery_layout.hpp"
#include "platform/ui/chrome.hpp"

#include <cmath>

namespace dbc::gallery {

using namespace ui;

namespace {
// Drawn after the header title in the secondary colour, so screenshots show how these symbols
// render at 13 pt.
constexpr char const* k_glyphs = "▶ ⌘ ↵ ▦ ◫ ▾ ▸ • ✕ « » · — …";

// One painted button. id is the accessibility id that semantic_action matches, and rect serves as
// both the paint area and the hit area.
struct GalleryButton {
    char const* id;
    char const* label;
    Rect rect;
    ButtonStyle style;
};

// draw, handle_event, accessibility, semantic_action and cursor all use this table, so a button
// added here appears in every one of them.
constexpr GalleryButton k_buttons[] = {
    {"gallery.button.neutral", "Cancel", k_neutral_button, ButtonStyle::Neutral},
    {"gallery.button.primary", "Run", k_primary_button, ButtonStyle::Primary},
    {"gallery.button.destructive", "Delete", k_destructive_button, ButtonStyle::Destructive},
};
} // namespace

GalleryWidget::GalleryWidget() {
    m_menu.push("Increase query height", "gallery.menu.increase")
        .push("Decrease query height", "gallery.menu.decrease")
        .push("Reset automatic query height", "gallery.menu.reset");
    // Progress starts at 0 while the mode is Open, so update steps it toward 1 and the sidebar
    // slides in over the first timed frames.
    m_flap.progress = 0.0; // slides in on the first frames
    m_flap.mode = FlapMode::Open;
}

void GalleryWidget::set_status(std::string text, Instant now) {
    m_status = std::move(text);
    m_pill.poke(now);
}

void GalleryWidget::update(UpdateContext& ctx) {
    // Each child reports a choice once; it is taken here and turned into status text.
    if (auto chosen = m_menu.take_chosen()) {
        set_status("Chose " + m_menu.item_label(*chosen), ctx.now);
    }
    if (auto action = m_empty.take_action()) {
        set_status("Empty state asked for " + *action, ctx.now);
    }
    // The pill stays expanded, as a status shown on purpose.
    m_pill.set_hover(true, ctx.now);
    // Instant{} means no clock time was supplied, so the flap stays where it is.
    if (ctx.now == Instant{}) {
        return;
    }
    // The first timed frame uses dt 0 because there is no earlier time to measure from; later
    // frames advance by the real elapsed seconds.
    double dt = m_last_layout == Instant{}
                    ? 0.0
                    : std::chrono::duration<double>(ctx.now - m_last_layout).count();
    m_last_layout = ctx.now;
    m_flap.step_toward(1.0, dt);
}

NodeId GalleryWidget::build_layout(LayoutTree& tree) {
    // Only the empty state takes part in the layout tree, and everything else is placed at fixed
    // rectangles. The flag stops needs_layout from asking again.
    m_layout_built = true;
    NodeId const empty = m_empty.build_layout(tree);
    NodeId const root = tree.add_node(Style::fill(), {empty});
    return root;
}

void GalleryWidget::apply_layout(LayoutTree const& tree, NodeId node, Point origin) {
    m_window = tree.rect(node, origin);
    // rfind at position 0 tests for a "Chose" prefix. While the menu is closed it reopens on every
    // layout pass until an item has been chosen, and after that it stays shut.
    if (!m_menu.is_open() && m_status.rfind("Chose", 0) != 0) {
        m_menu.open_anchored(k_menu_anchor, m_window);
        m_menu.focus_first_action();
    }
    // Re-anchoring on every pass keeps the open menu placed against the window's current size.
    m_menu.reanchor(k_menu_anchor, m_window);
    m_empty.set_rect(k_empty_state);
}

void GalleryWidget::draw(Scene& scene, TextRenderer& text, Theme const& theme) {
    Colors const& c = theme.colors;
    // Sidebar, sliding in.
    double const reveal = m_flap.reveal();
    // The sidebar keeps its 220 width and moves with slide(): at slide 0.5 it spans −110 to 110,
    // and at 1 it spans 0 to 220.
    Rect const sidebar{-k_sidebar_width * (1.0 - m_flap.slide()), 0,
                       k_sidebar_width * m_flap.slide(), m_window.y1};
    // Nothing is painted while the sidebar is all but hidden.
    if (reveal > 0.001) {
        scene.fill_rect(sidebar, c.panel.mix(Color::black(), 0.08));
        surface::edge_line(scene, {sidebar.x1, 0}, {sidebar.x1, sidebar.y1},
                           surface::edge_on(theme, c.panel));
        text.draw_text(scene, "GALLERY", 10.0f, {sidebar.x0 + 14, 14}, c.text_secondary);
        char const* rows[] = {"Sample · chinook", "Analytics · prod", "Shop · staging"};
        Color const badges[] = {c.info, c.accent, c.warning};
        for (int i = 0; i < 3; ++i) {
            // Rows sit at y 32, 76 and 120, each 40 high with a 4 gap between them; the first is
            // drawn selected.
            double const y = 32 + 44.0 * i;
            Rect const row{sidebar.x0 + 8, y, sidebar.x1 - 8, y + 40};
            if (i == 0) {
                scene.fill_rounded_rect(row, row.capped_radius(6), c.accent.with_alpha8(60));
            }
            Rect const badge{row.x0 + 8, y + 9, row.x0 + 38, y + 31};
            scene.fill_rounded_rect(badge, badge.capped_radius(5), badges[i]);
            text.draw_text(scene,
                           i == 0   ? "lite"
                           : i == 1 ? "pg"
                                    : "sql",
                           10.0f, {row.x0 + 11, y + 13}, Color::white());
            text.draw_text(scene, rows[i], 13.0f, {row.x0 + 46, y + 6}, c.text_primary,
                           row.width() - 56);
            text.draw_text(scene, "localhost · demo", 10.5f, {row.x0 + 46, y + 22},
                           c.text_secondary, row.width() - 56);
            scene.fill_circle({row.x1 - 12, y + 12}, 3.5, i == 0 ? c.success : c.warning);
        }
    }
    // Header.
    double const x0 = std::max(0.0, sidebar.x1);
    Rect const header{x0, 0, m_window.x1, k_header_height};
    scene.fill_rect(header, c.panel);
    surface::edge_line(scene, {header.x0, header.y1}, {header.x1, header.y1},
                       surface::edge_on(theme, c.panel));
    TextSize const title = text.measure("Widget gallery", 13.0f);
    // The title is centred vertically in the 44-high header by its measured height.
    text.draw_text(scene, "Widget gallery", 13.0f, {x0 + 20, (k_header_height - title.height) / 2},
                   c.text_primary);
    text.draw_text(scene, k_glyphs, 13.0f,
                   {x0 + 40 + title.width, (k_header_height - title.height) / 2}, c.text_secondary);

    for (auto const& b : k_buttons) {
        // A button shows hover when the last recorded pointer position lies in its rect.
        Button::paint(scene, text, theme, b.rect, b.label, 6, 12.0f, b.rect.contains(m_pointer),
                      b.style);
    }

    // Code card.
    surface::card(scene, k_code_card, 8, c.code_ground);
    surface::edge_outline(scene, k_code_card, 8, surface::edge_on(theme, c.code_ground));
    char const* lines[] = {"SELECT name, composer", "  FROM tracks", " WHERE milliseconds > 300000",
                           " ORDER BY name;"};
    for (int i = 0; i < 4; ++i) {
        text.draw_text(scene, lines[i], Font{12.5f, FontFamily::Mono},
                       {k_code_card.x0 + 14, k_code_card.y0 + 14 + 20.0 * i}, c.text_primary);
    }
    text.draw_text(scene,
                   "A long line that the text renderer elides to the width of the card it sits in",
                   12.0f, {k_code_card.x0 + 14, k_code_card.y0 + 110}, c.text_secondary,
                   k_code_card.width() - 28);

    // Dots, a stroke and a cross.
    Color const dots[] = {c.success, c.warning, c.danger, c.info, c.accent};
    for (int i = 0; i < 5; ++i) {
        // Five dots spaced 24 apart starting at x0 + 10, then a cross at +150, a ring at +190 and
        // a rule from +220 to the row's end.
        scene.fill_circle({k_dots_row.x0 + 10 + 24.0 * i, k_dots_row.center().y}, 6, dots[i]);
    }
    Point const cross{k_dots_row.x0 + 150, k_dots_row.center().y};
    scene.line({cross.x - 4, cross.y - 4}, {cross.x + 4, cross.y + 4}, 1.5, c.danger);
    scene.line({cross.x + 4, cross.y - 4}, {cross.x - 4, cross.y + 4}, 1.5, c.danger);
    scene.stroke_circle({k_dots_row.x0 + 190, k_dots_row.center().y}, 8, 1.5, c.accent);
    scene.line({k_dots_row.x0 + 220, k_dots_row.center().y}, {k_dots_row.x1, k_dots_row.center().y},
               1, c.line, LineCap::Butt);

    m_empty.draw(scene, text, theme);

    // Status pill, bottom right.
    Size const pill = status_bubble::pill_size(text, m_status, 11.5f);
    // The pill sits 12 from the bottom-right window corner. Its rect is kept as the bounds of the
    // accessibility status node.
    m_pill_rect = {m_window.x1 - 12 - pill.width, m_window.y1 - 12 - pill.height, m_window.x1 - 12,
                   m_window.y1 - 12};
    if (float const alpha = m_pill.alpha(); alpha > 0.0f) {
        // The layer bounds extend beyond the pill rect by a margin of 12 and 14.
        LayerGuard layer(scene, m_pill_rect.inflate(12, 14));
        status_bubble::draw_pill(scene, text, theme, m_pill_rect, m_status, 11.5f, alpha);
    }

    // Drawn last so the open menu covers everything else.
    m_menu.draw(scene, text, theme);
}

void GalleryWidget::handle_event(Event const& event, EventContext& ctx) {
    if (auto const* move = std::get_if<PointerMoved>(&event)) {
        // The pointer position is recorded before the menu sees the event, so button hover stays
        // current even when the menu handles it.
        m_pointer = move->logical();
    }
    // The menu goes first, then the empty state, and the first to mark the event handled stops the
    // rest.
    m_menu.handle_event(event, ctx);
    if (ctx.handled) {
        return;
    }
    m_empty.handle_event(event, ctx);
    if (ctx.handled) {
        return;
    }
    // Only a primary press counts. The button rects do not overlap, so at most one matches.
    if (auto const* button = std::get_if<ButtonEvent>(&event);
        button != nullptr && button->pressed && button->button == PointerButton::Primary) {
        for (auto const& b : k_buttons) {
            if (b.rect.contains(button->logical())) {
                set_status(std::string("Pressed ") + b.label, ctx.now);
                ctx.set_handled();
            }
        }
    }
}

std::optional<a11y::AccessNode> GalleryWidget::accessibility() const {
    using a11y::AccessNode;
    using a11y::Role;
    std::vector<AccessNode> rows;
    char const* names[] = {"Sample · chinook", "Analytics · prod", "Shop · staging"};
    for (int i = 0; i < 3; ++i) {
        // These bounds match the painted rows of a fully open sidebar, whatever its current slide.
        double const y = 32 + 44.0 * i;
        a11y::Flags f;
        f.selected = i == 0;
        rows.push_back(AccessNode(Role::ListItem, "")
                           .with_position(i + 1, 3)
                           .with_flags(f)
                           .with_children({AccessNode(Role::Button, names[i])
                                               .with_id("gallery.row:" + std::to_string(i))
                                               .with_hint("localhost · demo")
                                               .with_bounds({8, y, k_sidebar_width - 8, y + 40})}));
    }
    std::vector<AccessNode> buttons;
    for (auto const& b : k_buttons) {
        buttons.push_back(AccessNode(Role::Button, b.label).with_id(b.id).with_bounds(b.rect));
    }
    // back() is the destructive button, the last entry in k_buttons.
    buttons.back().hint = "Removes nothing; it is a demonstration";
    a11y::Flags multi;
    multi.multi_line = true;
    std::vector<AccessNode> top;
    top.push_back(AccessNode(Role::Navigation, "Gallery navigator")
                      .with_id("gallery.sidebar")
                      .with_bounds({0, 0, k_sidebar_width, m_window.y1})
                      .with_children({AccessNode(Role::List, "Rows")
                                          .with_id("gallery.rows")
                                          .with_children(std::move(rows))}));
    top.push_back(AccessNode(Role::Toolbar, "Buttons")
                      .with_id("gallery.buttons")
                      .with_bounds(k_neutral_button.union_with(k_destructive_button))
                      .with_children(std::move(buttons)));
    top.push_back(AccessNode(Role::TextInput, "Notes")
                      .with_id("gallery.notes")
                      .with_value(m_notes)
                      .with_flags(multi)
                      .with_bounds(k_code_card));
    // The status bounds come from the rect computed in the latest draw.
    top.push_back(
        AccessNode(Role::Status, m_status).with_id("gallery.status").with_bounds(m_pill_rect));
    return AccessNode(Role::Application, "Widget gallery")
        .with_hint("Every widget of the toolkit")
        .with_bounds(m_window)
        .with_children(std::move(top));
}

ActionResult GalleryWidget::semantic_action(std::string_view id, SemanticAction const& action) {
    // No event context is available here, so the status is stamped with the current clock time.
    auto const now = Clock::now();
    for (auto const& b : k_buttons) {
        if (id == b.id && action.kind == ActionKind::Activate) {
            set_status(std::string("Pressed ") + b.label, now);
            return ActionResult::Handled;
        }
    }
    if (id == "gallery.notes" && action.kind == ActionKind::Focus) {
        set_status("Notes focused", now);
        return ActionResult::Handled;
    }
    if (id == "gallery.notes" && action.kind == ActionKind::SetValue) {
        m_notes = action.value;
        set_status("Notes changed", now);
        return ActionResult::Handled;
    }
    if (id.starts_with("gallery.row:") && action.kind == ActionKind::Activate) {
        // Dropping the 12 characters of the "gallery.row:" prefix turns "gallery.row:2" into "Row
        // 2 chosen".
        set_status("Row " + std::string(id.substr(12)) + " chosen", now);
        return ActionResult::Handled;
    }
    return ActionResult::NotHandled;
}

CursorShape GalleryWidget::cursor(Point pointer) const {
    // Buttons take precedence over the menu, and the empty state decides last.
    for (auto const& b : k_buttons) {
        if (b.rect.contains(pointer)) {
            return CursorShape::PointingHand;
        }
    }
    if (auto c = m_menu.cursor(pointer); c != CursorShape::Default) {
        return c;
    }
    return m_empty.cursor(pointer);
}

std::vector<Widget*> GalleryWidget::children() {
    return {&m_menu, &m_empty};
}

// Frames are wanted until the flap settles at 1, or while the pill still needs one.
bool GalleryWidget::needs_frame() const {
    return !m_flap.settled(1.0) || m_pill.needs_frame();
}

bool GalleryWidget::needs_layout() {
    return !m_layout_built;
}

} // namespace dbc::gallery
