// One open position and the key that identifies (and closes) it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace velmora {

struct PositionKey {
    std::optional<std::string> instrument_id;  // any JSON value arrives as text
    std::optional<std::string> position_code;  // what a close-position request carries

    friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

struct Position {
    std::optional<std::string> uid;
    std::optional<std::string> account_id;
    std::optional<PositionKey> position_key;
    std::optional<double> quantity;
    std::optional<double> cost;
    std::optional<double> cost_basis;
    std::optional<double> open_cost;
    std::optional<double> margin_rate;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> modified_time;
    std::optional<std::string> user_login;
    std::optional<json::Value> take_profit;  // kept as it arrived
    std::optional<json::Value> stop_loss;    // kept as it arrived
    std::optional<std::string> symbol;       // filled by the session state when the broker omits it

    friend bool operator==(const Position&, const Position&) = default;
};

json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, PositionKey& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, Position& out);
void write_json(json::Writer& w, const PositionKey& key);
void write_json(json::Writer& w, const Position& position);
void append_debug(std::string& out, const PositionKey& key);
void append_debug(std::string& out, const Position& position);

}  // namespace velmora
