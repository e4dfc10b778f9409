/*
 * Writes the order and close bodies key by key, so the order of the statements is the order of the
 * keys sent. The order body combines the order with the session's account, route and request id,
 * and leaves its one leg and its signed quantity to helpers. An absent route, price or close field
 * leaves its key out.
 */
#include "dxtrade/rest/order_body.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace velmora::dxtrade::rest {
namespace {

// The match is exact, and STOP_LIMIT appears in both this test and the stop price test, so it can
// carry two prices. A type that matches neither sends none, even if the order has them set.
bool uses_limit_price(std::string_view order_type) {
    return order_type == "LIMIT" || order_type == "STOP_LIMIT";
}

bool uses_stop_price(std::string_view order_type) {
    return order_type == "STOP_MARKET" || order_type == "STOP_LIMIT";
}

// Clamps before the cast, because converting a double outside the range is undefined behaviour:
// 1e19 gives 9223372036854775807. NaN would pass both tests, so the caller has to keep it out, as
// write_signed_quantity does.
std::int64_t saturating_int64(double whole) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // 2^63 is the first double beyond the range; -2^63 itself still fits.
    if (whole >= 9223372036854775808.0) {
        return kMax;
    }
    if (whole <= -9223372036854775808.0) {
        return kMin;
    }
    return static_cast<std::int64_t>(whole);
}

void write_leg(json::Writer& w, const OrderRequest& order) {
    w.begin_object();
    if (order.instrument_id) {
        // An id with no integer form drops the key without failing the order; the leg then names
        // its instrument by symbol alone.
        if (const auto id = instrument_id_number(*order.instrument_id)) {
            w.key("instrumentId");
            w.integer(*id);
        }
    }
    w.key("positionEffect");
    w.string(order.position_effect.value_or("OPENING"));
    w.key("ratioQuantity");
    w.integer(1);
    w.key("symbol");
    w.string(order.symbol);
    w.end_object();
}

template <class T>
void write_present(json::Writer& w, std::string_view key, const std::optional<T>& value) {
    if (value) {
        json::write_field(w, key, *value);
    }
}

}  // namespace

std::optional<std::int64_t> instrument_id_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        // At most one sign is removed: "+42" leaves "42", while "+-5" leaves "-5" and is refused
        // by the digit check.
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // from_chars takes a minus sign but no plus sign; the digits alone carry a plus-signed id.
    const std::string_view number = text.front() == '-' ? text : digits;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The text is all digits by now, so this catches overflow: 9223372036854775808 is one too
    // large and gives no id.
    if (ec != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

void write_signed_quantity(json::Writer& w, std::string_view side, double quantity) {
    // The side alone sets the sign, whatever sign came in: "SELL" with 5 or -5 gives -5, "BUY"
    // with -5 gives 5.
    const double signed_quantity = side == "SELL" ? -std::fabs(quantity) : std::fabs(quantity);
    // A sale of 100.0 is written as the integer -100, while 0.5 stays a double. NaN never equals
    // itself and so is not whole; infinity is, and saturates.
    const bool whole = signed_quantity != 0.0 && std::trunc(signed_quantity) == signed_quantity;
    if (whole) {
        w.integer(saturating_int64(signed_quantity));
    } else {
        w.number(signed_quantity);
    }
}

// A new key has to be inserted at its sorted place, as limitPrice is after legs and stopPrice is
// between requestId and timeInForce.
std::string order_body(const OrderRequest& order, const OrderSession& session) {
    json::Writer w;
    w.begin_object();
    w.key("accountId");
    w.string(session.account_id);
    if (session.route) {
        w.key("additionalParameters");
        w.begin_object();
        w.key("DXBRO_ROUTING");
        w.string(*session.route);
        w.end_object();
    }
    w.key("legs");
    w.begin_array();
    write_leg(w, order);
    w.end_array();
    if (uses_limit_price(order.order_type)) {
        write_present(w, "limitPrice", order.price);
    }
    w.key("orderSide");
    w.string(order.side);
    w.key("orderType");
    w.string(order.order_type);
    w.key("quantity");
    write_signed_quantity(w, order.side, order.quantity);
    w.key("requestId");
    w.string(session.request_id);
    if (uses_stop_price(order.order_type)) {
        write_present(w, "stopPrice", order.stop_price);
    }
    w.key("timeInForce");
    w.string(order.tif);
    w.end_object();
    return std::move(w).take();
}

void write_json(json::Writer& w, const ClosePositionKey& key) {
    w.begin_object();
    write_present(w, "accountId", key.account_id);
    write_present(w, "positionCode", key.position_code);
    write_present(w, "symbol", key.symbol);
    w.end_object();
}

void write_json(json::Writer& w, const ClosePositionRequest& request) {
    w.begin_object();
    json::write_field(w, "positionKey", request.position_key);
    json::write_field(w, "requestId", request.request_id);
    w.end_object();
}

}  // namespace velmora::dxtrade::rest
