/*
 * Describes each market-data record to a RecordReader field by field, then lets finish() give the
 * outcome. The order of the calls is part of the format, because in array form a field is known
 * only by its position, and the number given to the reader must match the count of fields listed.
 * Nested records, such as a book's symbol and levels, have their own overloads here.
 */
#include "dxtrade/types/market_data_wire.hpp"

// As with the other platform records, optional fields are read as defaulted to none, so an array
// of any length up to the field count reads.

namespace velmora::dxtrade::types {

using json::JsonResult;
using json::ReadMode;
using json::RecordReader;
using json::Value;

JsonResult<void> read_json(const Value& v, ReadMode mode, QuoteWire& out) {
    RecordReader r(v, mode, "struct QuoteWire", 5);
    r.defaulted("symbol", out.symbol)
        .defaulted("bid", out.bid)
        .defaulted("ask", out.ask)
        .defaulted("markPrice", out.mark_price)
        .defaulted("date", out.date);
    return r.finish();
}

// The array ["ABC", 10.5] sets symbol and last and leaves the other four fields unset.
JsonResult<void> read_json(const Value& v, ReadMode mode, TradeWire& out) {
    RecordReader r(v, mode, "struct TradeWire", 6);
    r.defaulted("symbol", out.symbol)
        .defaulted("last", out.last)
        .defaulted("volume", out.volume)
        .defaulted("quantity", out.quantity)
        .defaulted("time", out.time)
        .defaulted("lastDirection", out.last_direction);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, SummaryWire& out) {
    RecordReader r(v, mode, "struct SummaryWire", 8);
    r.defaulted("symbol", out.symbol)
        .defaulted("dayHigh", out.day_high)
        .defaulted("dayLow", out.day_low)
        .defaulted("dayOpen", out.day_open)
        .defaulted("dayClosePrice", out.day_close_price)
        .defaulted("prevDayClose", out.prev_day_close)
        .defaulted("openInterest", out.open_interest)
        .defaulted("quantity", out.quantity);
    return r.finish();
}

// Both are required: the model filter later decides whether the book becomes depth at all.
JsonResult<void> read_json(const Value& v, ReadMode mode, LadderSymbolWire& out) {
    RecordReader r(v, mode, "struct LadderSymbolWire", 2);
    r.required("symbol", out.symbol).required("modelFilter", out.model_filter);
    return r.finish();
}

// A venue without a size counts as 0.
JsonResult<void> read_json(const Value& v, ReadMode mode, LadderExchangeWire& out) {
    RecordReader r(v, mode, "struct LadderExchangeWire", 2);
    r.required("exchangeCode", out.exchange_code).defaulted("size", out.size);
    return r.finish();
}

// An array needs at least price and size; a level without venues is valid and has an empty list.
JsonResult<void> read_json(const Value& v, ReadMode mode, LadderLevelWire& out) {
    RecordReader r(v, mode, "struct LadderLevelWire", 3);
    r.required("price", out.price)
        .required("size", out.size)
        .defaulted("marketMakerTOs", out.market_maker_tos);
    return r.finish();
}

// A missing side reads as an empty one, so a book with only bids is accepted.
JsonResult<void> read_json(const Value& v, ReadMode mode, LadderBookWire& out) {
    RecordReader r(v, mode, "struct LadderBookWire", 3);
    r.required("orderBookSymbol", out.order_book_symbol)
        .defaulted("bids", out.bids)
        .defaulted("asks", out.asks);
    return r.finish();
}

// The optional exchange code stands between required fields, so an array needs at least four
// elements to reach size, while an object may simply leave the code out.
JsonResult<void> read_json(const Value& v, ReadMode mode, TimeAndSaleEntryWire& out) {
    RecordReader r(v, mode, "struct TimeAndSaleEntryWire", 5);
    r.required("time", out.time)
        .defaulted("exchangeCode", out.exchange_code)
        .required("price", out.price)
        .required("size", out.size)
        .defaulted("type", out.type);
    return r.finish();
}

// A symbol without a list is accepted and yields no trades.
JsonResult<void> read_json(const Value& v, ReadMode mode, TimeAndSaleSymbolWire& out) {
    RecordReader r(v, mode, "struct TimeAndSaleSymbolWire", 2);
    r.required("symbol", out.symbol).defaulted("list", out.list);
    return r.finish();
}

}  // namespace velmora::dxtrade::types
