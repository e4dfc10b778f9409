// The page's configuration commands: read and save the configuration dialog's fields, store the
// page's theme, hand out the trading hotkeys. They work on the configuration in GuiState, the
// configuration file and the keyring, never on a broker, and only ever send the page an empty
// password. Command threads only; the keyring and file work blocks the calling thread.
#pragma once

#include <string>

#include "commands/command.hpp"
#include "commands/config_payload.hpp"

namespace velmora::gui::commands {

// The configuration in memory as the dialog shows it, with the keyring's user name (empty when
// the keyring cannot be read) and an empty password. Always answers.
CommandResult get_config(const CommandContext& context);

// Stores the login (a user name or password left empty keeps the stored one), writes the
// configuration file and puts the new configuration in place of the one in memory, keeping its
// hotkeys and theme; then emits "hotkeys-updated". "Failed to save credentials: {}" or
// "Failed to save config: {}", each leaving the configuration in memory as it was. The file is
// written under the config lock, as every write of it is, so file and memory agree.
CommandResult save_config(const CommandContext& context, const ConfigPayload& payload);

// Sets the theme of the loaded configuration ("" and "default" remove it) and writes the file;
// with none loaded it does nothing. A failed write keeps the new theme in memory.
CommandResult save_theme(const CommandContext& context, const std::string& theme);

// The configured hotkey bindings in their order; an empty list with no configuration loaded.
CommandResult get_hotkeys(const CommandContext& context);

}  // namespace velmora::gui::commands
