// The setup hook: creates the application's one GuiState and puts the build's version into the
// main window's title. Called once by run(), on the main thread, before the page loads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "gui_state.hpp"
#include "shell/application.hpp"

namespace velmora::gui {

// "velmora v0.9.147 (9b197cce)"
std::string window_title();

// A new GuiState holding `config`; the main window, when there is one, gets window_title().
// Starts nothing, prints nothing, cannot fail.
std::shared_ptr<GuiState> setup(shell::Application& app, std::optional<config::Config> config);

}  // namespace velmora::gui
