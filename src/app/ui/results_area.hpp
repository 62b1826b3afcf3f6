#pragma once

// What the Query tab's results area holds beside the one shown result: the result tabs of a
// script, the script that is running, and the plan view. UI thread only.

#include "app/editor/script_run.hpp"
#include "app/ui/plan_view.hpp"
#include "app/ui/result_tabs.hpp"
#include "engines/uuid.hpp"

#include <optional>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

struct ResultsArea {
    ResultTabs tabs;
    std::optional<ScriptRun> script;
    // The connection the script was started on; it stops when another becomes active.
    std::optional<Uuid> script_connection;
    PlanView plan;
};

// Control+Shift+Enter (the whole text as a script), Control+E and Control+Shift+E (plans) on
// the Query tab, and the result tabs' and the plan's own keys. True when taken.
bool results_area_key(DbClientApp& app, ui::KeyEvent const& key);

} // namespace dbc::view
