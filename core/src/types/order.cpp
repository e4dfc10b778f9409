/*
 * Reads, writes and prints orders and their legs. An order holds its legs as a field, so the order
 * functions reach the leg functions through the generic field handling, and a change to a leg's
 * form shows up inside each order. Quantities and prices pass through a lenient reader, so a
 * broker's non-numeric placeholder becomes an absent value instead of failing the order. The
 * reader, the writer and the debug form do not cover identical sets of fields, so check each list
 * when adding one.
 */
#include "types/order.hpp"

#include "types/codecs.hpp"
#include "types/debug_form.hpp"

namespace velmora {

using types::read_nan_as_none;
using types::read_string_or_number;

// All six numeric fields of a leg use read_nan_as_none: a price of 1.5 is kept, while the strings
// "NaN" and "1.5" both become none. The instrument and the position effect use the reader's own
// conversion.
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, OrderLeg& out) {
    // The 8 agrees with the number of fields chained below; keep the two in step.
    json::RecordReader r(v, mode, "struct OrderLeg", 8);
    r.optional("instrument", out.instrument)
        .optional("positionEffect", out.position_effect)
        .optional("price", out.price, read_nan_as_none)
        .optional("legRatio", out.leg_ratio, read_nan_as_none)
        .optional("quantity", out.quantity, read_nan_as_none)
        .optional("filledQuantity", out.filled_quantity, read_nan_as_none)
        .optional("remainingQuantity", out.remaining_quantity, read_nan_as_none)
        .optional("averagePrice", out.average_price, read_nan_as_none);
    return r.finish();
}

// No field is required, so a sparse order update can be read as well as a full order. A caller
// that needs an order id or a status has to check that it is there.
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, Order& out) {
    // The 29 is the number of optional() calls that follow, so a field added to the chain raises
    // it by one.
    json::RecordReader r(v, mode, "struct Order", 29);
    // Two conversions are chosen by hand. The order id and the chain id accept a number or text,
    // so 7001 and "7001" give the same id. The five quantities and prices turn a non-number into
    // none. Fields without a codec, among them version, legCount and clientOrderId, follow the
    // reader's normal rules for their type.
    r.optional("account", out.account)
        .optional("orderId", out.order_id, read_string_or_number)
        .optional("orderCode", out.order_code)
        .optional("version", out.version)
        .optional("clientOrderId", out.client_order_id)
        .optional("actionCode", out.action_code)
        .optional("legCount", out.leg_count)
        .optional("type", out.order_type)
        .optional("instrument", out.instrument)
        .optional("status", out.status)
        .optional("finalStatus", out.final_status)
        .optional("side", out.side)
        .optional("tif", out.tif)
        .optional("legs", out.legs)
        .optional("issueTime", out.issue_time)
        .optional("transactionTime", out.transaction_time)
        .optional("orderChainId", out.order_chain_id, read_string_or_number)
        .optional("quantity", out.quantity, read_nan_as_none)
        .optional("limitPrice", out.limit_price, read_nan_as_none)
        .optional("averagePrice", out.average_price, read_nan_as_none)
        .optional("filledQuantity", out.filled_quantity, read_nan_as_none)
        .optional("remainingQuantity", out.remaining_quantity, read_nan_as_none)
        .optional("rejectReason", out.reject_reason)
        .optional("timeInForce", out.time_in_force)
        .optional("instruments", out.instruments)
        .optional("createdTime", out.created_time)
        .optional("modifiedTime", out.modified_time)
        .optional("lastFillTime", out.last_fill_time)
        .optional("cancelRefusal", out.cancel_refusal);
    // The fields above report nothing themselves; this result is what tells the caller whether
    // `out` may be used.
    return r.finish();
}

// Writes the same eight keys that the leg reader accepts, in the same order. Each leg is a
// complete object of its own, so the begin and end calls have to stay paired for the enclosing
// order to remain well formed.
void write_json(json::Writer& w, const OrderLeg& leg) {
    using json::write_field;
    w.begin_object();
    write_field(w, "instrument", leg.instrument);
    write_field(w, "positionEffect", leg.position_effect);
    write_field(w, "price", leg.price);
    write_field(w, "legRatio", leg.leg_ratio);
    write_field(w, "quantity", leg.quantity);
    write_field(w, "filledQuantity", leg.filled_quantity);
    write_field(w, "remainingQuantity", leg.remaining_quantity);
    write_field(w, "averagePrice", leg.average_price);
    w.end_object();
}

// The output is narrower than what read_json accepts: instruments, createdTime, modifiedTime and
// lastFillTime are read but not written. An order that is written and read again therefore comes
// back without those four.
void write_json(json::Writer& w, const Order& order) {
    using json::write_field;
    w.begin_object();
    write_field(w, "account", order.account);
    // Ids are held as text, so an order id that arrived as the number 7001 is written as the
    // string "7001".
    write_field(w, "orderId", order.order_id);
    write_field(w, "orderCode", order.order_code);
    write_field(w, "version", order.version);
    write_field(w, "clientOrderId", order.client_order_id);
    write_field(w, "actionCode", order.action_code);
    write_field(w, "legCount", order.leg_count);
    write_field(w, "type", order.order_type);
    write_field(w, "instrument", order.instrument);
    write_field(w, "status", order.status);
    write_field(w, "finalStatus", order.final_status);
    write_field(w, "side", order.side);
    write_field(w, "tif", order.tif);
    write_field(w, "legs", order.legs);
    write_field(w, "issueTime", order.issue_time);
    write_field(w, "transactionTime", order.transaction_time);
    write_field(w, "orderChainId", order.order_chain_id);
    write_field(w, "quantity", order.quantity);
    write_field(w, "limitPrice", order.limit_price);
    write_field(w, "averagePrice", order.average_price);
    write_field(w, "filledQuantity", order.filled_quantity);
    write_field(w, "remainingQuantity", order.remaining_quantity);
    write_field(w, "rejectReason", order.reject_reason);
    write_field(w, "timeInForce", order.time_in_force);
    // This key appears only when there is a refusal to report, unlike the fields above, which are
    // handed to write_field whether or not they are set. A consumer can take the absence of the
    // key to mean that no refusal is recorded.
    if (order.cancel_refusal) {
        write_field(w, "cancelRefusal", order.cancel_refusal);
    }
    w.end_object();
}

// Used on its own and for the elements of an order's legs, where the vector template puts square
// brackets around them and commas between them.
void append_debug(std::string& out, const OrderLeg& leg) {
    types::DebugStruct(out, "OrderLeg")
        .field("instrument", leg.instrument)
        .field("position_effect", leg.position_effect)
        .field("price", leg.price)
        .field("leg_ratio", leg.leg_ratio)
        .field("quantity", leg.quantity)
        .field("filled_quantity", leg.filled_quantity)
        .field("remaining_quantity", leg.remaining_quantity)
        .field("average_price", leg.average_price);
}

// Prints members by their own names, so the JSON key "type" shows up as order_type. It includes
// the instruments and the created, modified and last fill times that write_json leaves out, which
// makes it the fuller view of those fields; cancel_refusal is not part of it. An order with one
// leg contains legs: Some([OrderLeg { ... }]).
void append_debug(std::string& out, const Order& order) {
    types::DebugStruct(out, "Order")
        .field("account", order.account)
        .field("order_id", order.order_id)
        .field("order_code", order.order_code)
        .field("version", order.version)
        .field("client_order_id", order.client_order_id)
        .field("action_code", order.action_code)
        .field("leg_count", order.leg_count)
        .field("order_type", order.order_type)
        .field("instrument", order.instrument)
        .field("status", order.status)
        .field("final_status", order.final_status)
        .field("side", order.side)
        .field("tif", order.tif)
        .field("legs", order.legs)
        .field("issue_time", order.issue_time)
        .field("transaction_time", order.transaction_time)
        .field("order_chain_id", order.order_chain_id)
        .field("quantity", order.quantity)
        .field("limit_price", order.limit_price)
        .field("average_price", order.average_price)
        .field("filled_quantity", order.filled_quantity)
        .field("remaining_quantity", order.remaining_quantity)
        .field("reject_reason", order.reject_reason)
        .field("time_in_force", order.time_in_force)
        .field("instruments", order.instruments)
        .field("created_time", order.created_time)
        .field("modified_time", order.modified_time)
        .field("last_fill_time", order.last_fill_time);
}

}  // namespace velmora
