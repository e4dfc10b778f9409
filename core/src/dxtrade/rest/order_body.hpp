// The JSON bodies of the order and position-close requests, exactly as the platform's browser
// client writes them: compact, the order body's keys in ascending byte order, the close body in
// its record's order. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "broker/broker_handle.hpp"
#include "json/writer.hpp"

namespace velmora::dxtrade::rest {

// What the order body takes from the session rather than from the order.
struct OrderSession {
    std::string_view account_id;              // empty when the session knows no account
    const std::optional<std::string>& route;  // the default stock route, when one was chosen
    std::string_view request_id;
};

// The body of "/api/orders/single" and of its pre-check; prices appear only for the order
// types that use them.
std::string order_body(const OrderRequest& order, const OrderSession& session);

// The instrument id as the platform's integer: an optional sign and decimal digits within the
// signed 64-bit range; anything else has no integer form and is left out of the order.
std::optional<std::int64_t> instrument_id_number(std::string_view text);

// The quantity as the platform reads it: negative for "SELL" (exactly), positive otherwise; an
// integer when whole and non-zero (saturating at the 64-bit limits), else the double's text.
void write_signed_quantity(json::Writer& w, std::string_view side, double quantity);

struct ClosePositionKey {
    std::optional<std::string> account_id;
    std::optional<std::string> position_code;
    std::optional<std::string> symbol;
};

struct ClosePositionRequest {
    ClosePositionKey position_key;
    std::string request_id;
};

// Absent fields are left out, not written as null.
void write_json(json::Writer& w, const ClosePositionKey& key);
void write_json(json::Writer& w, const ClosePositionRequest& request);

}  // namespace velmora::dxtrade::rest
