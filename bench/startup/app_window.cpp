// Velmora as the start-up benchmark measures it: the application's own start (configuration
// load, window shell, setup hook, dispatcher, the embedded page), as velmora-gui's main runs it,
// with the first-paint report attached to its web view. No broker is connected.
#include <cstdio>
#include <cstdlib>

#include "first_paint_report.hpp"
#include "run.hpp"
#include "shell/application.hpp"

int main() {
    auto app = velmora::gui::start_application(velmora::gui::load_startup_config());
    if (!app) {
        std::printf("first-paint-failed %s\n", app.error().c_str());
        return EXIT_FAILURE;
    }
    // The page has only started to load: its first paint is still to come.
    velmora::bench::report_first_paint((*app)->web_view());
    (*app)->run_event_loop();
}
