// Start-up between the command line and the event loop: the configuration, the window shell,
// the setup hook and the command dispatcher. Main thread; never starts a thread of its own.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "shell/application.hpp"

namespace velmora::gui {

// The configuration from the default path, with a plaintext login moved into `store` (and out
// of the file once the store holds it); none when it cannot be loaded. A file that is there but
// cannot be read is told of in one "[config]" line on standard error with its path and the
// reader's reason, as is a login the file still holds after the move; a missing file is not (the
// user learns of it when connecting).
std::optional<config::Config> load_startup_config(
    const config::CredentialStore& store = config::CredentialStore());

// The application as run() starts it: the shell built from the app's context, the setup hook's
// GuiState holding `config`, the dispatcher routing the page's calls, the page loading. Fails
// with the shell's reason when it cannot be built.
std::expected<std::unique_ptr<shell::Application>, std::string> start_application(
    std::optional<config::Config> config);

// Loads the configuration, starts the application and runs the event loop; the process ends
// when the window closes. An application that cannot be built ends it with status 101.
[[noreturn]] void run();

}  // namespace velmora::gui
