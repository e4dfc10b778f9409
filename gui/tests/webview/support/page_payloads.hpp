// The JSON the native side sends the page, built from the real records for page tests and the
// page benchmark: the session state as "state-update" and get_state carry it, and the
// "connection-status" payload. Pure; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "types/records.hpp"

namespace velmora::gui::testing {

// A session state with the top-level members the page reads, written in the serialized
// state's key order.
struct SessionState {
    std::optional<Account> current_account;
    std::vector<Account> accounts;
    std::optional<AccountMetrics> metrics;
    std::vector<Position> positions;
    std::vector<Order> orders;
    std::vector<Instrument> instruments;
    std::map<std::string, PriceQuote> prices;
    bool connected = true;
    std::string status = "Connected";
    std::vector<ShortLocateRequest> short_locate_requests;
};

std::string state_json(const SessionState& state);

// {"state": ...}, the payload of "state-update".
std::string state_update(const SessionState& state);

// The result of get_state: {"connected", "account" (the current account's id), "state"}.
std::string get_state_result(bool connected, const std::optional<SessionState>& state);

// {"connected", "account", "status"}, the payload of "connection-status".
std::string connection_status(bool connected, const std::optional<std::string>& account = {});

// The get_config result for a broker type, with empty login fields and no theme unless given.
std::string config_payload(std::string_view broker_type,
                           const std::optional<std::string>& theme = {});

// A quoted short-locate request of 1,000 shares at 0.015 a share (15.00 in all), requested at
// `created_at`, whose quote expires at `expires_at`.
ShortLocateRequest quoted_locate(std::string id, std::string symbol, std::string expires_at,
                                 std::string created_at = "2024-01-15T14:29:00Z");

// A JSON string literal of `text`.
std::string json_string(std::string_view text);

}  // namespace velmora::gui::testing
