#include "types/position.hpp"

#include "types/codecs.hpp"
#include "types/debug_form.hpp"

namespace velmora {

using json::write_field;

json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, PositionKey& out) {
    json::RecordReader r(v, mode, "struct PositionKey", 2);
    r.optional("instrumentId", out.instrument_id, types::read_string_or_number)
        .optional("positionCode", out.position_code);
    return r.finish();
}

json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, Position& out) {
    json::RecordReader r(v, mode, "struct Position", 14);
    r.optional("uid", out.uid)
        .optional("accountId", out.account_id)
        .optional("positionKey", out.position_key)
        .optional("quantity", out.quantity)
        .optional("cost", out.cost)
        .optional("costBasis", out.cost_basis)
        .optional("openCost", out.open_cost)
        .optional("marginRate", out.margin_rate)
        .optional("time", out.time)
        .optional("modifiedTime", out.modified_time)
        .optional("userLogin", out.user_login)
        .optional("takeProfit", out.take_profit)
        .optional("stopLoss", out.stop_loss)
        .optional("symbol", out.symbol);
    return r.finish();
}

void write_json(json::Writer& w, const PositionKey& key) {
    w.begin_object();
    write_field(w, "instrumentId", key.instrument_id);
    write_field(w, "positionCode", key.position_code);
    w.end_object();
}

void write_json(json::Writer& w, const Position& p) {
    w.begin_object();
    write_field(w, "uid", p.uid);
    write_field(w, "accountId", p.account_id);
    write_field(w, "positionKey", p.position_key);
    write_field(w, "quantity", p.quantity);
    write_field(w, "cost", p.cost);
    write_field(w, "costBasis", p.cost_basis);
    write_field(w, "openCost", p.open_cost);
    write_field(w, "marginRate", p.margin_rate);
    write_field(w, "time", p.time);
    write_field(w, "modifiedTime", p.modified_time);
    write_field(w, "userLogin", p.user_login);
    write_field(w, "takeProfit", p.take_profit);
    write_field(w, "stopLoss", p.stop_loss);
    write_field(w, "symbol", p.symbol);
    w.end_object();
}

void append_debug(std::string& out, const PositionKey& key) {
    types::DebugStruct(out, "PositionKey")
        .field("instrument_id", key.instrument_id)
        .field("position_code", key.position_code);
}

void append_debug(std::string& out, const Position& p) {
    types::DebugStruct(out, "Position")
        .field("uid", p.uid)
        .field("account_id", p.account_id)
        .field("position_key", p.position_key)
        .field("quantity", p.quantity)
        .field("cost", p.cost)
        .field("cost_basis", p.cost_basis)
        .field("open_cost", p.open_cost)
        .field("margin_rate", p.margin_rate)
        .field("time", p.time)
        .field("modified_time", p.modified_time)
        .field("user_login", p.user_login)
        .field("take_profit", p.take_profit)
        .field("stop_loss", p.stop_loss)
        .field("symbol", p.symbol);
}

}  // namespace velmora
