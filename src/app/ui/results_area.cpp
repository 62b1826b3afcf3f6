#include "app/ui/results_area.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/script_runner.hpp"

namespace dbc::view {

bool results_area_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!key.pressed || app.session.result_tab != ResultTab::Query)
        return false;
    auto const& m = key.modifiers;
    // With a statement waiting for confirmation, Control+Enter (shifted or not) answers it.
    if (m.shortcut() && m.shift && !m.alt && key.is(ui::NamedKey::Enter) &&
        !app.session.pending_confirmation) {
        run_editor_script(app);
        return true;
    }
    return plan_key(app, key) || result_tabs_key(app, key);
}

} // namespace dbc::view
