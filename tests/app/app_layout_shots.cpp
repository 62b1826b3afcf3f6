// Renders the window in the states the layout is judged in, through the real painter and
// fonts, into PNG files for a person to look at: app_layout_shots <folder>. The application's
// own --screenshot mode paints at scale 1 and cannot open the sidebar of a narrow window;
// this tool can.

#include "app/db_client_app.hpp"
#include "app/startup.hpp"
#include "app/ui/layout.hpp"
#include "doc/sample.hpp"
#include "platform/qt/painter_scene.hpp"
#include "platform/qt/qt_text.hpp"

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <string>

namespace {

using namespace dbc;

// The image is scale times the logical size, for example 2560 by 1600 for 1280 by 800 at scale 2;
// the device pixel ratio lets the app draw in logical units.
void shoot(DbClientApp& app, double width, double height, double scale, std::string const& file) {
    ui::qt::QtTextRenderer text;
    auto const theme = ui::Theme::light();
    QImage image(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // Two frames: the first measures the metrics, the second draws with them settled.
    for (int i = 0; i < 2; ++i) {
        // The layout is applied again on each pass with the current clock.
        view::apply_workspace_rect(app, {0, 0, width, height}, ui::Clock::now());
        // Each pass starts from white, so the second drawing does not land on the first.
        image.fill(Qt::white);
        // The painter lives inside the loop body, so it ends before the next fill and before the
        // image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::qt::PainterScene scene(painter);
        app.draw(scene, text, theme);
    }
    // A failed write is reported and the remaining shots still run.
    if (!image.save(QString::fromStdString(file), "PNG"))
        std::fprintf(stderr, "could not write %s\n", file.c_str());
}

// Builds the sample app at the given width; the environment lookup answers nothing unless data_tab
// is set, in which case DB_CLIENT_TAB and DB_CLIENT_TABLE select the data tab showing tracks.
std::unique_ptr<DbClientApp> sample(double width, bool data_tab = false) {
    auto session = new_session();
    // Without a session no shot can be taken, so the tool exits with status 1.
    if (!session)
        std::exit(1);
    auto app = build_sample_app(std::move(*session), width,
                                [data_tab](char const* name) -> std::optional<std::string> {
                                    if (!data_tab)
                                        return std::nullopt;
                                    if (std::string_view(name) == "DB_CLIENT_TAB")
                                        return "data";
                                    if (std::string_view(name) == "DB_CLIENT_TABLE")
                                        return "tracks";
                                    return std::nullopt;
                                });
    // The editor is given the default SQL so each shot shows a filled editor.
    app->editor.editor().set_text(default_sql);
    return app;
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output folder, is taken; anything else prints usage and returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_layout_shots <folder>\n");
        return 2;
    }
    std::string const dir = argv[1];
    // The last argument 0 keeps a platform already set in the environment; offscreen lets the tool
    // run without a display, and it must be set before the GUI application is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::qt::ensure_gui_application();

    // Every state is shot at scale 1 with no suffix and at scale 2 with "@2x" in the file name.
    for (double scale : {1.0, 2.0}) {
        std::string const suffix = scale == 1.0 ? "" : "@2x";
        {
            auto app = sample(1280);
            app->pill_forced_hover = true;
            shoot(*app, 1280, 800, scale, dir + "/query" + suffix + ".png");
        }
        {
            // At width 800 the sidebar is forced open, with row 1 hovered and the pointer placed
            // over the list.
            auto app = sample(800);
            app->layout.flap.mode = ui::FlapMode::Open;
            app->pill_forced_hover = true;
            app->input.hovered_row = 1;
            app->input.pointer = {100, 90};
            shoot(*app, 800, 600, scale, dir + "/narrow-open" + suffix + ".png");
        }
        {
            auto app = sample(1280, true);
            app->session.result_tab = ResultTab::Data;
            shoot(*app, 1280, 800, scale, dir + "/data" + suffix + ".png");
        }
        {
            auto session = new_session();
            auto app = build_empty_app(std::move(*session), 1280);
            shoot(*app, 1280, 800, scale, dir + "/empty" + suffix + ".png");
        }
        {
            auto app = sample(1280);
            app->input.snippets_open = true;
            // A failed status is set so the shot shows the error next to the open snippets.
            app->session.status = AppStatus::failed("near \"SELEC\": syntax error (typing, gqpy)");
            shoot(*app, 1280, 800, scale, dir + "/snippets-error" + suffix + ".png");
            app->input.snippets_open = false;
            view::open_resize_menu(*app);
            shoot(*app, 1280, 800, scale, dir + "/resize-menu" + suffix + ".png");
        }
        {
            auto app = sample(1280);
            // One app goes through several overlays in turn; each is closed or cancelled before
            // the next shot, so shots do not stack dialogs.
            auto const& analytics = app->session.profiles.at(1);
            app->password_prompt.open(analytics,
                                      "db error: password authentication failed for user "
                                      "\"analyst\"",
                                      false);
            app->password_prompt.input().set_text("secret");
            shoot(*app, 1280, 800, scale, dir + "/password-prompt" + suffix + ".png");
            app->password_prompt.close();
            app->dialog.open_for_edit(analytics);
            shoot(*app, 1280, 800, scale, dir + "/edit-connection" + suffix + ".png");
            app->dialog.open_with_defaults();
            app->dialog.set_engine(EngineKind::Sqlite);
            app->dialog.input(view::DialogField::FilePath).set_text("/home/ada/shop.db");
            shoot(*app, 1280, 800, scale, dir + "/dialog-browse" + suffix + ".png");
            app->dialog.cancel();
            shoot(*app, 1280, 800, scale, dir + "/before-menu" + suffix + ".png");
            view::open_connection_menu(*app, 1);
            shoot(*app, 1280, 800, scale, dir + "/connection-menu" + suffix + ".png");
        }
        {
            auto app = sample(1280);
            app->session.transaction = TransactionState::Open;
            app->pill_forced_hover = true;
            shoot(*app, 1280, 800, scale, dir + "/transaction-open" + suffix + ".png");
            app->session.transaction = TransactionState::Failed;
            shoot(*app, 1280, 800, scale, dir + "/transaction-failed" + suffix + ".png");
            app->dialog.open_with_defaults();
            // The keyring box is shot first disabled with the absent reason, then enabled, checked
            // and focused.
            app->dialog.keyring_box.disabled_reason = k_keyring_absent;
            shoot(*app, 1280, 800, scale, dir + "/dialog-keyring-absent" + suffix + ".png");
            app->dialog.keyring_box.disabled_reason.reset();
            app->dialog.keyring_box.checked = true;
            app->dialog.keyring_box.focused = true;
            shoot(*app, 1280, 800, scale, dir + "/dialog-keyring" + suffix + ".png");
            app->dialog.cancel();
            app->password_prompt.open(app->session.profiles.at(1), "", false);
            app->password_prompt.keyring_box.checked = true;
            shoot(*app, 1280, 800, scale, dir + "/password-prompt-keyring" + suffix + ".png");
        }
    }
    return 0;
}
