/*
 * Carries the configuration between the settings the program holds, the flat record the page edits
 * and the JSON text in between. Toward the page, payload_of flattens loaded settings and
 * write_json prints them; on the way back, read_json fills a record and config_from builds
 * settings from it. An absent gateway address or account id is an empty text in the record and
 * none in the settings, so both directions convert it. The hotkey bindings travel apart from the
 * record, as an array of their own.
 */
#include "commands/config_payload.hpp"

namespace velmora::gui::commands {
namespace {

// Equals the number of reads in read_json and of keys in write_fields; a new field changes all
// three.
constexpr std::size_t kPayloadFields = 9;

// The reverse of the value_or("") in payload_of: "" becomes none, while a text of blanks alone
// stays a text.
std::optional<std::string> none_if_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

std::string_view default_broker_type() {
    return config::broker_type_text(config::BrokerType::DxTrade);
}

json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, ConfigPayload& out) {
    json::RecordReader r(v, mode, "struct ConfigPayload", kPayloadFields);
    r.defaulted("broker_type", out.broker_type);
    r.required("base_url", out.base_url);
    r.required("username", out.username);
    r.required("password", out.password);
    r.defaulted("gateway_address", out.gateway_address);
    r.optional("client_id", out.client_id);
    r.required("account_id", out.account_id);
    r.required("allow_live", out.allow_live);
    r.optional("theme", out.theme);
    // The reads above are not checked one by one: this result alone tells whether they worked, so
    // `out` counts only once it is a success.
    return r.finish();
}

namespace {

// Leaves opening and closing the object to the caller, so that an answer can put one more key
// beside these on the same level.
void write_fields(json::Writer& w, const ConfigPayload& payload) {
    json::write_field(w, "broker_type", payload.broker_type);
    json::write_field(w, "base_url", payload.base_url);
    json::write_field(w, "username", payload.username);
    json::write_field(w, "password", payload.password);
    json::write_field(w, "gateway_address", payload.gateway_address);
    json::write_field(w, "client_id", payload.client_id);
    json::write_field(w, "account_id", payload.account_id);
    json::write_field(w, "allow_live", payload.allow_live);
    json::write_field(w, "theme", payload.theme);
}

}  // namespace

void write_json(json::Writer& w, const ConfigPayload& payload) {
    w.begin_object();
    write_fields(w, payload);
    w.end_object();
}

void write_json(json::Writer& w, const ConfigAnswer& answer) {
    w.begin_object();
    write_fields(w, answer.payload);
    if (answer.unreadable) {
        json::write_field(w, "config_unreadable", *answer.unreadable);
    }
    w.end_object();
}

ConfigPayload payload_of(const std::optional<config::Config>& config, std::string username) {
    ConfigPayload payload;
    payload.username = std::move(username);
    // The user name is already set here, so it reaches the page even with nothing loaded; the
    // other fields keep the struct's defaults, with allow_live false.
    if (!config) {
        return payload;
    }
    payload.broker_type = config::broker_type_text(config->broker.broker_type);
    payload.base_url = config->broker.base_url;
    payload.gateway_address = config->broker.gateway_address.value_or("");
    payload.client_id = config->broker.client_id;
    payload.account_id = config->account.id.value_or("");
    payload.allow_live = config->account.allow_live;
    payload.theme = config->theme;
    return payload;
}

config::Config config_from(const ConfigPayload& payload, std::vector<config::HotkeyBinding> hotkeys,
                           std::optional<std::string> theme) {
    config::Config made;
    // Testing for Ibkr alone sends every other outcome to DxTrade: "dxtrade" and an unknown text
    // end the same way, and neither is reported as an error.
    made.broker.broker_type =
        config::broker_type_from_text(payload.broker_type) == config::BrokerType::Ibkr
            ? config::BrokerType::Ibkr
            : config::BrokerType::DxTrade;
    made.broker.base_url = payload.base_url;
    made.broker.gateway_address = none_if_empty(payload.gateway_address);
    made.broker.client_id = payload.client_id;
    made.account.id = none_if_empty(payload.account_id);
    made.account.allow_live = payload.allow_live;
    made.tui = config::TuiConfig{};
    made.hotkeys = std::move(hotkeys);
    made.theme = std::move(theme);
    return made;
}

std::string hotkeys_json(const std::vector<config::HotkeyBinding>& hotkeys) {
    json::Writer w;
    w.begin_array();
    for (const config::HotkeyBinding& binding : hotkeys) {
        w.begin_object();
        json::write_field(w, "key", binding.key);
        json::write_field(w, "action", binding.action);
        json::write_field(w, "quantity", binding.quantity);
        json::write_field(w, "price_offset", binding.price_offset);
        w.end_object();
    }
    w.end_array();
    // take() is called on an rvalue, so the writer gives up its text and must not be used
    // afterwards. Without bindings the text is an empty array.
    return std::move(w).take();
}

}  // namespace velmora::gui::commands
