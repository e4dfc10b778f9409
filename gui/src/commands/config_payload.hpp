// The configuration as the page reads and saves it: one flat record with the keys of the
// configuration file (snake_case), the user name from the keyring and a password field that is
// only ever filled by the page. Also the page's form of the hotkey bindings. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace velmora::gui::commands {

// What a saved configuration without `broker_type` selects.
std::string_view default_broker_type();

struct ConfigPayload {
    std::string broker_type{default_broker_type()};
    std::string base_url;
    std::string username;
    std::string password;  // empty whenever the native side writes one
    std::string gateway_address;
    std::optional<std::int32_t> client_id;
    std::string account_id;
    bool allow_live = false;
    std::optional<std::string> theme;

    friend bool operator==(const ConfigPayload&, const ConfigPayload&) = default;
};

// Object or array form; `base_url`, `username`, `password`, `account_id` and `allow_live` are
// required, the rest default; null only for `client_id` and `theme`.
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, ConfigPayload& out);
// The nine keys, always, in the record's order.
void write_json(json::Writer& w, const ConfigPayload& payload);

// What get_config answers: the payload, and while no configuration is loaded because the file
// could not be read, the reader's reason as `config_unreadable` (the key is left out otherwise).
struct ConfigAnswer {
    ConfigPayload payload;
    std::optional<std::string> unreadable;
};

void write_json(json::Writer& w, const ConfigAnswer& answer);

// The payload the page is shown for `config` (none loaded: "dxtrade" and empty texts) with the
// keyring's `username` and an empty password.
ConfigPayload payload_of(const std::optional<config::Config>& config, std::string username);

// The configuration a saved payload makes: the broker type only "ibkr" selects Interactive
// Brokers, empty gateway address and account id become none, the terminal settings their
// defaults; the bindings and theme are the ones given (the payload's theme is not used). Never
// holds the user name or password.
config::Config config_from(const ConfigPayload& payload, std::vector<config::HotkeyBinding> hotkeys,
                           std::optional<std::string> theme);

// The bindings as the page reads them: [{"key":…,"action":…,"quantity":…,"price_offset":…}],
// absent numbers as null.
std::string hotkeys_json(const std::vector<config::HotkeyBinding>& hotkeys);

}  // namespace velmora::gui::commands
