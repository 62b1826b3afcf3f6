#pragma once

// The query tabs of a window: several editors, each with its own text (in the workspace
// document, doc/query_tabs_document.hpp), results, held statement and remembered connection.
//
// The tab on screen keeps its state where a single editor's always lived (DbClientApp::editor,
// query_grid, results; the session's query result, its name, the held statement and the last
// failure), so everything that works on "the editor" and "the result" works on the current tab
// unchanged. The other tabs keep theirs here until shown. Which tab is current is this window's
// own choice, never written to the document: two windows on one folder each show their own.
//
// A tab whose statement, script or plan is still under way when another is shown stays the
// owner of that run: its answers are taken with its state borrowed back for that moment
// (borrow_busy_tab / return_busy_tab), so they land in its results, never in the tab on screen.
// UI thread only.

#include "actions/model.hpp"
#include "app/session.hpp"
#include "app/ui/query_editor.hpp"
#include "app/ui/results_area.hpp"
#include "app/ui/results_grid.hpp"
#include "doc/query_tabs_document.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr std::string_view k_query_tabs_stop = "db.query-tabs";
inline constexpr char const* k_query_tab_prefix = "db.query-tab:";

// What a tab holds while it is not on screen.
struct ParkedQueryTab {
    QueryEditorChild editor;
    GridState query_grid;
    ResultsArea results;
    std::optional<QueryResult> query_result;
    std::uint64_t result_generation = 0;
    std::optional<HeldStatement> pending_confirmation;
    std::optional<QueryFailure> last_failure;
};

class QueryTabs {
public:
    // The open tabs in display order, as the document last had them.
    std::vector<QueryTabEntry> const& tabs() const { return m_tabs; }
    // The tab on screen.
    std::string const& current() const { return m_current; }
    // The tab whose state is in the window's fields now: the current one, or for a moment the
    // busy one while its answers are taken.
    std::string const& in_window() const { return m_borrowed ? *m_busy : m_current; }
    std::optional<std::size_t> current_index() const;
    QueryTabEntry const* entry(std::string_view id) const;
    // The tab that owns a run still under way while another tab is shown.
    std::optional<std::string> const& busy() const { return m_busy; }
    // The strip is drawn only for two tabs or more.
    bool strip_shown() const { return m_tabs.size() >= 2; }

    // ---- drawing and hit-testing, recorded by the last draw
    ui::Rect strip;
    std::vector<ui::Rect> tab_rects; // one per tab; empty for tabs scrolled away
    bool focused = false;
    // A press on a tab that may become a drag to reorder it.
    std::optional<std::size_t> pressed;
    double press_x = 0.0;
    std::optional<std::size_t> drop_at;
    // The active connection this window last wrote as its current tab's.
    std::string recorded_connection;

private:
    friend struct QueryTabsAccess;
    std::vector<QueryTabEntry> m_tabs{
        QueryTabEntry{std::string(k_first_query_tab_id), "Query 1", 0.0, {}}};
    std::string m_current{k_first_query_tab_id};
    std::map<std::string, std::unique_ptr<ParkedQueryTab>, std::less<>> m_parked;
    std::optional<std::string> m_busy;
    bool m_borrowed = false;
};

// ---- following the document (each frame that has it)

// Reads the tabs again when the document changed; a current tab that was closed (here or by a
// teammate) gives way to its neighbour. A connection chosen in this window becomes the current
// tab's.
void sync_query_tabs(DbClientApp& app, doc::Document& document, bool document_changed);

// ---- commands; an error is the user's text

std::expected<void, std::string> new_query_tab(DbClientApp& app);
// Closes the current tab; the last one stays ("The last query tab stays open").
std::expected<void, std::string> close_current_query_tab(DbClientApp& app);
std::expected<void, std::string> show_query_tab(DbClientApp& app, std::string_view id);
// The next (+1) or previous (-1) tab, wrapping around.
std::expected<void, std::string> cycle_query_tab(DbClientApp& app, int step);
// Moves the current tab one place left (-1) or right (+1).
std::expected<void, std::string> move_current_query_tab(DbClientApp& app, int step);
// Moves tab `from` to position `to` (display order).
std::expected<void, std::string> move_query_tab(DbClientApp& app, std::size_t from, std::size_t to);
std::expected<void, std::string> rename_current_query_tab(DbClientApp& app, std::string_view name);
// The palette's query tab commands (db_operation::QueryTab).
std::expected<void, std::string> carry_out_query_tab(DbClientApp& app,
                                                     db_operation::QueryTab const& op);

// ---- the running script, in whichever tab it runs

// The script under way in the tab on screen or in the busy tab; null when none runs.
ScriptRun const* running_script(DbClientApp const& app);
// Stops it: the running statement is cancelled (the script ends with its answer), or the
// statement waiting for confirmation is declined. False when no script runs.
bool stop_running_script(DbClientApp& app);

// ---- answers of a tab that is not on screen (around taking the worker's answers)

// True when the busy tab's state was put in the window's fields.
bool borrow_busy_tab(DbClientApp& app);
// Puts the current tab back on screen; the busy mark goes once its run is over.
void return_busy_tab(DbClientApp& app);

// ---- the strip above the editor, its keys, pointer and accessibility

// Control+T, Control+W, Control+Tab, Control+Shift+Tab, Control+Shift+Page Up/Down anywhere on
// the Query tab; Left, Right, Home, End on the focused strip. True when taken.
bool query_tabs_key(DbClientApp& app, ui::KeyEvent const& key);
// Press, drag and release on the strip. True when taken.
bool query_tabs_pointer(DbClientApp& app, ui::Event const& event);
// The strip's height for text of height `h12` (12 pt "Ag"); 0 without a strip.
double query_tabs_height(DbClientApp const& app, double h12);
// Draws into the layout's query_tabs rectangle and records the tabs' rectangles.
void draw_query_tabs(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                     ui::Theme const& theme);
std::optional<ui::a11y::AccessNode> query_tabs_access(DbClientApp const& app);
// "db.query-tab:{i}" activations.
bool query_tab_action(DbClientApp& app, std::string_view id);

} // namespace dbc::view
