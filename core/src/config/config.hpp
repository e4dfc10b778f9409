// The configuration record: which broker back end to reach and where, which account to trade,
// the live-account switch, the trading hotkeys and the page's theme. Plain values, copied whole;
// any thread may use them. Loading and saving touch the file system on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace velmora::config {

enum class BrokerType { DxTrade, Ibkr };

// "dxtrade" or "ibkr": the text of the file and of the page.
std::string_view broker_type_text(BrokerType type);
// The broker type spelt exactly (lower case) as in the file; nullopt for any other text.
std::optional<BrokerType> broker_type_from_text(std::string_view text);

struct BrokerConfig {
    BrokerType broker_type = BrokerType::DxTrade;
    std::string base_url;
    std::optional<std::string> gateway_address;  // "host:port" of the TWS API socket
    std::optional<std::int32_t> client_id;
    // Read from an old file only so that start-up can move them into the keyring; never saved.
    std::optional<std::string> username;
    std::optional<std::string> password;

    friend bool operator==(const BrokerConfig&, const BrokerConfig&) = default;
};

struct AccountConfig {
    std::optional<std::string> id;
    bool allow_live = false;  // false: the adapters refuse accounts that are not paper accounts

    friend bool operator==(const AccountConfig&, const AccountConfig&) = default;
};

// Settings of a terminal front end: kept and written back, used by nothing here.
struct TuiConfig {
    std::uint64_t refresh_ms = 100;
    std::optional<std::string> debug_log;

    friend bool operator==(const TuiConfig&, const TuiConfig&) = default;
};

// One trading hotkey of the page; data only, neither key nor action is checked here.
struct HotkeyBinding {
    std::string key;     // as the page spells a key press, e.g. "Shift+!"
    std::string action;  // e.g. "limit_buy"
    std::optional<double> quantity;
    std::optional<double> price_offset;

    friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

// A new list of the six default bindings, owned by the caller.
std::vector<HotkeyBinding> default_hotkeys();

// A configuration file that is there but could not be read as one.
struct UnreadableFile {
    std::filesystem::path path;
    // The reader's or the system's own words, e.g. "... at line 3, column 9".
    std::string reason;

    friend bool operator==(const UnreadableFile&, const UnreadableFile&) = default;
};

// Why loading found no configuration.
struct LoadFailure {
    Error error;  // as Config::load() answers it
    // Set when a file is there but could not be read; none when there is no file (or no home).
    std::optional<UnreadableFile> unreadable;

    friend bool operator==(const LoadFailure&, const LoadFailure&) = default;
};

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();  // an empty list stays empty
    std::optional<std::string> theme;                        // none: the page's base theme

    // Reads the file at default_config_path(). Changes nothing on disk.
    static Result<Config> load();
    // As load(), telling a file that is there but cannot be read from one that is not there.
    static std::expected<Config, LoadFailure> load_telling_why();

    // Writes the record to `path`, or to default_config_path() when it is none or empty,
    // replacing the file atomically (mode 0600). Never writes `username` or `password`; a
    // failure leaves the previous file as it was.
    Result<void> save(const std::optional<std::filesystem::path>& path = std::nullopt) const;

    friend bool operator==(const Config&, const Config&) = default;
};

// $HOME/.config/velmora/config.toml, HOME read on every call; "Cannot determine home directory"
// when HOME is unset or not valid UTF-8. The path need not exist.
Result<std::filesystem::path> default_config_path();

}  // namespace velmora::config
