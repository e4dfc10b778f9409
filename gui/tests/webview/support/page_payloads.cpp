/*
 * Builds the JSON texts a page test hands to the page, either as event payloads or as scripted
 * command answers. One helper writes the session object, and the state texts all go through it, so
 * a snapshot has the same shape whether it travels alone, in an update or in a get_state answer.
 * Each builder fills a local writer from top to bottom and moves the finished text out, so nothing
 * is shared between calls.
 */
#include "support/page_payloads.hpp"

#include <utility>

#include "json/writer.hpp"

namespace velmora::gui::testing {
namespace {

// Writes one complete object, so a caller inside another object must write the key first. A new
// SessionState member reaches the page only once it has a line here, placed where the serialized
// state has that key.
void write_state(json::Writer& w, const SessionState& state) {
    w.begin_object();
    json::write_field(w, "current_account", state.current_account);
    json::write_field(w, "accounts", state.accounts);
    json::write_field(w, "metrics", state.metrics);
    json::write_field(w, "positions", state.positions);
    json::write_field(w, "orders", state.orders);
    json::write_field(w, "instruments", state.instruments);
    json::write_field(w, "prices", state.prices);
    json::write_field(w, "connected", state.connected);
    json::write_field(w, "status", state.status);
    json::write_field(w, "short_locate_requests", state.short_locate_requests);
    w.end_object();
}

}  // namespace

std::string state_json(const SessionState& state) {
    json::Writer w;
    write_state(w, state);
    // take() is called on an rvalue: it uses the writer up, so it has to be the last step.
    return std::move(w).take();
}

std::string state_update(const SessionState& state) {
    json::Writer w;
    w.begin_object();
    w.key("state");
    write_state(w, state);
    w.end_object();
    return std::move(w).take();
}

// The flag and the state are independent: (true, no state) gives
// {"connected":true,"account":null,"state":null}. The flag is not compared with the state's own
// connected member.
std::string get_state_result(bool connected, const std::optional<SessionState>& state) {
    json::Writer w;
    w.begin_object();
    json::write_field(w, "connected", connected);
    w.key("account");
    // Both levels are checked because a state may have no current account; then account is null
    // while the state is still written in full.
    if (state && state->current_account) {
        w.string(state->current_account->id);
    } else {
        w.null();
    }
    w.key("state");
    if (state) {
        write_state(w, *state);
    } else {
        w.null();
    }
    w.end_object();
    return std::move(w).take();
}

std::string connection_status(bool connected, const std::optional<std::string>& account) {
    json::Writer w;
    w.begin_object();
    json::write_field(w, "connected", connected);
    json::write_field(w, "account", account);
    json::write_field(w, "status", std::string(connected ? "Connected" : "Disconnected"));
    w.end_object();
    return std::move(w).take();
}

std::string config_payload(std::string_view broker_type, const std::optional<std::string>& theme) {
    json::Writer w;
    w.begin_object();
    json::write_field(w, "broker_type", broker_type);
    json::write_field(w, "base_url", std::string_view("https://trading.example.com"));
    json::write_field(w, "username", std::string_view(""));
    json::write_field(w, "password", std::string_view(""));
    json::write_field(w, "gateway_address", std::string_view(""));
    // Written as an explicit null, so the key is present even though there is no value.
    w.key("client_id");
    w.null();
    json::write_field(w, "account_id", std::string_view(""));
    json::write_field(w, "allow_live", false);
    json::write_field(w, "theme", theme);
    w.end_object();
    return std::move(w).take();
}

// The amounts are fixed and belong together: 1000 shares * 0.015 = 15.0. Change the quantity or
// the rate and total_cost must follow.
ShortLocateRequest quoted_locate(std::string id, std::string symbol, std::string expires_at,
                                 std::string created_at) {
    return ShortLocateRequest{.id = std::move(id),
                              .symbol = std::move(symbol),
                              .requested_quantity = 1000,
                              .destination = "ABC_SHORT_LOCATE",
                              .status = ShortLocateStatus::Quoted,
                              .quote = ShortLocateQuote{.available_quantity = 1000,
                                                        .rate_per_share = 0.015,
                                                        .total_cost = 15.0,
                                                        .expires_at = std::move(expires_at)},
                              .created_at = std::move(created_at)};
}

// The result includes its quotes, so it can be pasted into a script as a whole string expression.
std::string json_string(std::string_view text) {
    std::string out;
    json::append_string_literal(out, text);
    return out;
}

}  // namespace velmora::gui::testing
