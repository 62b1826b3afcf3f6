#include "app/ui/input.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/confirmation_export.hpp"

namespace dbc::view {

void route_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
        if (key->pressed && (key->modifiers.control || key->modifiers.command) &&
            key->is(ui::NamedKey::Enter)) {
            if (app.pending_confirmation)
                confirm_pending(app);
            else
                request_run(app);
            ctx.set_handled();
            return;
        }
    }
    // FIXME: the whole routing order
    if (!app.session.profiles.empty() && app.session.result_tab == ResultTab::Query) {
        app.editor.handle_event(event, ctx);
        app.editor.editor().take_dirty();
    }
}

} // namespace dbc::view
