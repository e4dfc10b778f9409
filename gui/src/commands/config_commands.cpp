#include "commands/config_commands.hpp"

#include <fmt/format.h>

#include <utility>

#include "config/base_url.hpp"
#include "session/page_events.hpp"

namespace velmora::gui::commands {
namespace {

constexpr std::string_view kDefaultTheme = "default";

using LoadedConfig = std::optional<config::Config>;

std::string save_failed_text(const Error& error) {
    return fmt::format("Failed to save config: {}", error.display());
}

}  // namespace

CommandResult get_config(const CommandContext& context) {
    return json_result(context.gui.config.with([&](const LoadedConfig& config) {
        Result<config::Credentials> login = context.credentials.load();
        return payload_of(config, login ? std::move(login->username) : std::string());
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
    // An empty field keeps what the keyring holds: the dialog never receives the stored password,
    // and an Interactive Brokers configuration has no login at all.
    if (auto stored = context.credentials.save_given(payload.username, payload.password); !stored) {
        return std::unexpected(
            fmt::format("Failed to save credentials: {}", stored.error().display()));
    }
    // One lock section from the copy of the hotkeys and theme to the new configuration in
    // place: every write of the file runs under the config lock, so a theme stored meanwhile
    // can never leave the file holding another configuration than memory does.
    auto saved = context.gui.config.with([&](LoadedConfig& config) -> CommandResult {
        config::Config next =
            config ? config_from(payload, config->hotkeys, config->theme)
                   : config_from(payload, std::vector<config::HotkeyBinding>{}, std::nullopt);
        if (auto written = next.save(); !written) {
            return std::unexpected(save_failed_text(written.error()));
        }
        config = std::move(next);
        return null_result();
    });
    if (!saved) {
        return saved;
    }
    session::emit_hotkeys_updated(context.app);
    return null_result();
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
