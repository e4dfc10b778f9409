// The broker-neutral order and its legs. Every field is optional; the reader skips unknown keys and
// fails the record on a value of the wrong JSON type; the writer always writes every output key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace velmora {

struct OrderLeg {
    std::optional<std::string> instrument;
    std::optional<std::string> position_effect;  // "OPENING" or "CLOSING"
    std::optional<double> price;
    std::optional<double> leg_ratio;
    std::optional<double> quantity;
    std::optional<double> filled_quantity;
    std::optional<double> remaining_quantity;
    std::optional<double> average_price;

    friend bool operator==(const OrderLeg&, const OrderLeg&) = default;
};

struct Order {
    std::optional<std::string> account;
    std::optional<std::string> order_id;  // any JSON value arrives as text
    std::optional<std::string> order_code;
    std::optional<std::int64_t> version;
    std::optional<std::string> client_order_id;
    std::optional<std::string> action_code;
    std::optional<std::int64_t> leg_count;
    std::optional<std::string> order_type;  // JSON "type"
    std::optional<std::string> instrument;  // the symbol
    std::optional<std::string> status;
    std::optional<bool> final_status;
    std::optional<std::string> side;
    std::optional<std::string> tif;
    std::optional<std::vector<OrderLeg>> legs;
    std::optional<std::string> issue_time;
    std::optional<std::string> transaction_time;
    std::optional<std::string> order_chain_id;  // the page's key for the order
    std::optional<double> quantity;
    std::optional<double> limit_price;
    std::optional<double> average_price;
    std::optional<double> filled_quantity;
    std::optional<double> remaining_quantity;
    std::optional<std::string> reject_reason;
    std::optional<std::string> time_in_force;
    // Read only, never written: they let the push decoding complete missing fields.
    std::optional<json::Value> instruments;
    std::optional<std::int64_t> created_time;
    std::optional<std::int64_t> modified_time;
    std::optional<std::int64_t> last_fill_time;
    // Why this session cannot cancel the order (another client placed it); none when it can.
    // Written only when present, so every order that can be cancelled keeps its form.
    std::optional<std::string> cancel_refusal;

    friend bool operator==(const Order&, const Order&) = default;
};

json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, OrderLeg& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, Order& out);
void write_json(json::Writer& w, const OrderLeg& leg);
void write_json(json::Writer& w, const Order& order);
void append_debug(std::string& out, const OrderLeg& leg);
void append_debug(std::string& out, const Order& order);

}  // namespace velmora
