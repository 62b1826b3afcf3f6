#pragma once

// "Explain" (Control+E) and "Explain analyze" (Control+Shift+E, asked first since it runs the
// statement): the plan of the statement under the caret, drawn in the results area as an
// indented tree whose long lines wrap, walked with the keyboard and read as a tree by
// assistive technology. UI thread only.

#include "app/plan/query_plan.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr std::string_view k_plan_stop = "db.query-plan";
inline constexpr char const* k_not_explainable_message =
    "Only SELECT, INSERT, UPDATE, DELETE and WITH statements have a plan";

struct PlanView {
    // The explain statement sent, until its answer comes.
    struct Waiting {
        std::string sql;
        EngineKind dialect = EngineKind::Sqlite;
        std::uint64_t results_before = 0;
    };
    std::optional<Waiting> waiting;
    // The plan, shown while its answer is the result on screen.
    std::optional<QueryPlan> plan;
    std::uint64_t generation = 0;
    // The node the keyboard stands on, and the first drawn line (wrapped lines).
    std::size_t cursor = 0;
    std::size_t first_line = 0;

    // ---- recorded by the last draw
    ui::Rect rect;
    double line_height = 18.0;
    // Per node: its first wrapped line and its lines.
    struct Placed {
        std::size_t first_line = 0;
        std::vector<std::string> lines;
    };
    std::vector<Placed> placed;
    double wrapped_width = -1.0;
    std::size_t line_count = 0;
};

// Sends the plan request for the selection or the statement under the caret (Analyze waits
// for the confirmation first).
void explain_editor_statement(DbClientApp& app, ExplainMode mode);
// Each frame after the answers: the awaited answer becomes the plan (or its error the status).
void observe_plan_answers(DbClientApp& app);
// The plan stands in for the grid.
bool plan_shown(DbClientApp const& app);
// Control+E, Control+Shift+E (on the Query tab); the arrows, Page Up/Down, Home and End while
// the plan has focus. True when taken.
bool plan_key(DbClientApp& app, ui::KeyEvent const& key);
// The wheel over the plan.
bool plan_wheel(DbClientApp& app, ui::Point at, double lines);
void draw_plan(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
               ui::Rect const& area);
ui::a11y::AccessNode plan_access(DbClientApp const& app);

// The lines of `paragraph` no wider than `width`, broken at spaces and, for a word wider than
// the line, inside the word (between characters): nothing is cut or elided.
std::vector<std::string> wrap_plan_text(ui::TextRenderer& text, std::string_view paragraph,
                                        float points, double width);

} // namespace dbc::view
