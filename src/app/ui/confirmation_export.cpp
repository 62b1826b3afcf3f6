#include "app/ui/confirmation_export.hpp"

#include "app/db_client_app.hpp"
#include "engines/sql_text.hpp"

namespace dbc::view {

void request_run(DbClientApp& app) {
    std::string sql = app.editor_text();
    if (needs_confirmation(sql)) {
        app.pending_confirmation = std::move(sql);
        return;
    }
    app.run_editor_sql(std::move(sql));
}

void confirm_pending(DbClientApp& app) {
    if (auto sql = std::exchange(app.pending_confirmation, std::nullopt))
        app.run_editor_sql(std::move(*sql));
}

void dismiss_pending(DbClientApp& app) {
    app.pending_confirmation.reset();
}

std::expected<void, std::string> start_export(DbClientApp&) {
    // FIXME: the save dialog and the file
    return std::unexpected("CSV export is not available in this build");
}

void poll_export(DbClientApp&) {}

} // namespace dbc::view
