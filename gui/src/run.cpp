#include "run.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "commands/dispatcher.hpp"
#include "config/credential_move.hpp"
#include "diagnostics.hpp"
#include "session/session_end.hpp"
#include "setup.hpp"
#include "shell/application.hpp"
#include "velmora_app_context.hpp"

namespace velmora::gui {
namespace {

constexpr int kShellFailureStatus = 101;

}  // namespace

std::optional<config::Config> load_startup_config(const config::CredentialStore& store) {
    auto loaded = config::Config::load_telling_why();
    if (!loaded) {
        // A first run has no file and needs no word; a file the user wrote and the reader
        // could not take must be told of, or the dialog's save replaces it unawares.
        if (loaded.error().unreadable) {
            diagnostics::write_line(fmt::format("[config] {}", loaded.error().error.text()));
        }
        return std::nullopt;
    }
    return config::move_credentials_to_keyring(std::move(*loaded), store);
}

std::expected<std::unique_ptr<shell::Application>, std::string> start_application(
    std::optional<config::Config> config) {
    auto context = velmora_app_context();
    if (!context) {
        return std::unexpected(context.error());
    }
    auto app = shell::Application::create(std::move(*context));
    if (!app) {
        return std::unexpected(app.error());
    }
    std::shared_ptr<GuiState> gui = setup(**app, std::move(config));
    // Closing the window ends the process: what the order log still holds is written first.
    (*app)->on_window_closed([gui] { session::drain_order_log(*gui); });
    const commands::Dispatcher dispatcher(gui);
    (*app)->start([dispatcher](shell::Invocation& call) { return dispatcher.dispatch(call); });
    return app;
}

void run() {
    auto app = start_application(load_startup_config());
    if (!app) {
        diagnostics::write_line(
            fmt::format("error while running velmora application: {}", app.error()));
        std::_Exit(kShellFailureStatus);
    }
    // A logout, a service manager, Ctrl+C or a closed terminal: the order log is written or kept
    // as when the window is closed.
    (*app)->close_on_signals();
    (*app)->run_event_loop();
}

}  // namespace velmora::gui
