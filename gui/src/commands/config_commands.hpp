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
// the keyring cannot be read) and an empty password; with none loaded because the file is there
// but could not be read, also the reader's reason as `config_unreadable`. Always answers.
CommandResult get_config(const CommandContext& context);

// Writes the configuration file and puts the new configuration in place of the one in memory,
// keeping its hotkeys and theme; then stores the login (a user name or password left empty keeps
// the stored one) and emits "hotkeys-updated". With none loaded, a file that is there but cannot
// be read is first kept as "config.toml.unreadable". "Failed to save config: {}" changes nothing:
// neither memory, nor the file, nor the keyring. "Failed to save credentials: {}; the
// configuration was saved" when only the keyring failed. The file is written under the config
// lock, as every write of it is, so file and memory agree.
CommandResult save_config(const CommandContext& context, const ConfigPayload& payload);

// Sets the theme of the loaded configuration ("" and "default" remove it) and writes the file;
// with none loaded it does nothing. A failed write keeps the new theme in memory.
CommandResult save_theme(const CommandContext& context, const std::string& theme);

// The configured hotkey bindings in their order; an empty list with no configuration loaded.
CommandResult get_hotkeys(const CommandContext& context);

}  // namespace velmora::gui::commands
