/*
 * Creates the shared GuiState and titles the main window with the build version.
 */
#include "setup.hpp"

#include "velmora_app_context.hpp"
#include "version.hpp"

namespace velmora::gui {

std::string window_title() {
    return "velmora v" + std::string(kBuildVersion);
}

// The state takes `config` over by move; a missing main window skips only the title.
std::shared_ptr<GuiState> setup(shell::Application& app, std::optional<config::Config> config) {
    auto gui = std::make_shared<GuiState>(std::move(config));
    if (shell::Window* main = app.window(kMainWindowLabel)) {
        main->set_title(window_title());
    }
    return gui;
}

}  // namespace velmora::gui
