#pragma once

// The row of fields above the Data tab's rows: the filter (a condition sent as the WHERE
// clause, checked first), the quick filter on the current column ("{column} =" a typed value,
// bound as a parameter), "Go to row" and "Clear filters". Enter applies a field; a refused
// filter leaves the rows as they were and says why under the row. Each field is a focus stop
// and a node of the accessibility tree. UI thread only.

#include "app/session.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/text_input.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr std::string_view k_data_filter_id = "db.data.filter";
inline constexpr std::string_view k_data_quick_filter_id = "db.data.quick-filter";
inline constexpr std::string_view k_data_go_to_row_id = "db.data.go-to-row";
inline constexpr std::string_view k_data_clear_filters_id = "db.data.clear-filters";
inline constexpr std::string_view k_filter_placeholder =
    "Filter: a condition, e.g. status = 'shipped' AND total > 100";
inline constexpr std::string_view k_clear_filters_label = "Clear filters";

class DataControls {
public:
    DataControls();

    ui::TextInput filter;
    ui::TextInput quick_value;
    ui::TextInput go_to_row;
    // Why the last filter or row number was refused; cleared when one is applied.
    std::string error;
    // The relation the fields were typed for: another one empties them.
    std::optional<TableRef> table;

    // Recorded while drawing.
    ui::Rect filter_rect;
    ui::Rect quick_rect;
    ui::Rect go_to_rect;
    ui::Rect clear_rect;
};

// The row's height: the fields, and a line for the error when there is one.
double data_controls_height(DataControls const& controls);

// The quick filter's column: the data grid's current column, by name.
std::optional<std::string> quick_filter_column(DbClientApp const& app);

// Enter in each field.
void apply_data_filter(DbClientApp& app);
void apply_quick_filter(DbClientApp& app);
void apply_go_to_row(DbClientApp& app);
void clear_data_filters(DbClientApp& app);

void draw_data_controls(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                        ui::Theme const& theme, ui::Rect const& row);

// Keys and text for a focused field, a press on a field or on "Clear filters"; true when
// taken. Tab, Shift+Tab and F6 are left to the focus chain.
bool handle_data_controls_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);

// The fields' focus flags from the focus chain.
void apply_data_controls_focus(DbClientApp& app);

std::vector<ui::a11y::AccessNode> data_controls_access_nodes(DbClientApp const& app);
ui::ActionResult data_controls_semantic_action(DbClientApp& app, std::string_view id,
                                               ui::SemanticAction const& action);

} // namespace dbc::view
