#include "commands/config_commands.hpp"

#include <fmt/format.h>

#include <utility>

#include "config/base_url.hpp"
#include "config/unreadable_copy.hpp"
#include "session/page_events.hpp"

namespace velmora::gui::commands {
namespace {

constexpr std::string_view kDefaultTheme = "default";

using LoadedConfig = std::optional<config::Config>;

std::string save_failed_text(const Error& error) {
    return fmt::format("Failed to save config: {}", error.display());
}

// Why the file is not the configuration in memory, when it could not be read: the dialog says so
// before its save replaces the file.
std::optional<std::string> unreadable_reason(const LoadedConfig& config) {
    if (config) {
        return std::nullopt;
    }
    auto loaded = config::Config::load_telling_why();
    if (loaded || !loaded.error().unreadable) {
        return std::nullopt;
    }
    return std::move(loaded.error().unreadable->reason);
}

// Writes the dialog's configuration and puts it in place of the one in memory, in one lock
// section from the copy of the hotkeys and theme on: every write of the file runs under the
// config lock, so a theme stored meanwhile can never leave the file holding another
// configuration than memory does.
CommandResult write_configuration(const CommandContext& context, const ConfigPayload& payload) {
    return context.gui.config.with([&](LoadedConfig& config) -> CommandResult {
        // With none loaded, a file the reader cannot take is kept before the dialog's record
        // replaces it: what the user wrote there is not lost to a typo.
        if (!config) {
            if (auto kept = config::keep_unreadable_file(); !kept) {
                return std::unexpected(save_failed_text(kept.error()));
            }
        }
        config::Config next =
            config ? config_from(payload, config->hotkeys, config->theme)
                   : config_from(payload, std::vector<config::HotkeyBinding>{}, std::nullopt);
        if (auto written = next.save(); !written) {
            return std::unexpected(save_failed_text(written.error()));
        }
        config = std::move(next);
        return null_result();
    });
}

// An empty field keeps what the keyring holds: the dialog never receives the stored password,
// and an Interactive Brokers configuration has no login at all.
CommandResult store_login(const CommandContext& context, const ConfigPayload& payload) {
    if (auto stored = context.credentials.save_given(payload.username, payload.password); !stored) {
        return std::unexpected(
            fmt::format("Failed to save credentials: {}; the configuration was saved",
                        stored.error().display()));
    }
    return null_result();
}

}  // namespace

CommandResult get_config(const CommandContext& context) {
    return json_result(context.gui.config.with([&](const LoadedConfig& config) {
        Result<config::Credentials> login = context.credentials.load();
        return ConfigAnswer{payload_of(config, login ? std::move(login->username) : std::string()),
                            unreadable_reason(config)};
    }));
}

CommandResult save_config(const CommandContext& context, const ConfigPayload& payload) {
    // A DXtrade address that would carry the login in the clear is refused before anything is
    // stored, the login included.
    if (config::broker_type_from_text(payload.broker_type) != config::BrokerType::Ibkr) {
        if (auto address = config::check_base_url(payload.base_url); !address) {
            return std::unexpected(save_failed_text(address.error()));
        }
    }
    // The file before the keyring: a file that cannot be written leaves the login as it was, so a
    // failed save changes nothing.
    if (CommandResult written = write_configuration(context, payload); !written) {
        return written;
    }
    CommandResult stored = store_login(context, payload);
    session::emit_hotkeys_updated(context.app);
    return stored;
}

CommandResult save_theme(const CommandContext& context, const std::string& theme) {
    return context.gui.config.with([&](LoadedConfig& config) -> CommandResult {
        if (!config) {
            return null_result();
        }
        config->theme = theme.empty() || theme == kDefaultTheme ? std::nullopt
                                                                : std::optional<std::string>(theme);
        if (auto written = config->save(); !written) {
            return std::unexpected(save_failed_text(written.error()));
        }
        return null_result();
    });
}

CommandResult get_hotkeys(const CommandContext& context) {
    return hotkeys_json(context.gui.config.with([](const LoadedConfig& config) {
        return config ? config->hotkeys : std::vector<config::HotkeyBinding>{};
    }));
}

}  // namespace velmora::gui::commands
