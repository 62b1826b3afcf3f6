// The widget gallery: every toolkit widget in one window, for screenshots and end-to-end
// tests. dbc-gallery [--workspace DIR] [--size WxH] [--screenshot FILE.png]

#include "gallery_layout.hpp"
#include "gallery_widget.hpp"
#include "platform/ui/launch.hpp"

int main(int argc, char** argv) {
    using namespace dbc;
    ui::launch::Descriptor d;
    d.application_id = "so.vask.db-client.gallery";
    d.build = [](ui::LaunchArgs const&) { return std::make_unique<gallery::GalleryWidget>(); };
    d.plain_factory = [] { return std::make_unique<gallery::GalleryWidget>(); };
    d.register_actions = [](ui::App& app) { app.set_window_title("Widget gallery"); };
    d.default_size = [] {
        return ui::launch::WindowSize{std::uint32_t(gallery::k_width),
                                      std::uint32_t(gallery::k_height)};
    };
    d.max_windows = [] { return 1; };
    d.open_document = persist::open;
    ui::launch::run_or_exit(std::move(d), argc, argv);
}
