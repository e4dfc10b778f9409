// The DXtrade platform's market-data records: quotes, last trades, day summaries, order books and
// time and sales, as pushed after a subscription. Same reading rules as the other platform records
// (object or array form, no string/number conversion, one bad element fails the body). Read only;
// pure readers that any thread may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"

namespace velmora::dxtrade::types {

struct QuoteWire {
    std::optional<std::string> symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> mark_price;
    std::optional<std::int64_t> date;

    friend bool operator==(const QuoteWire&, const QuoteWire&) = default;
};

struct TradeWire {
    std::optional<std::string> symbol;
    std::optional<double> last;
    std::optional<std::int64_t> volume;
    std::optional<std::int64_t> quantity;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> last_direction;

    friend bool operator==(const TradeWire&, const TradeWire&) = default;
};

struct SummaryWire {
    std::optional<std::string> symbol;
    std::optional<double> day_high;
    std::optional<double> day_low;
    std::optional<double> day_open;
    std::optional<double> day_close_price;
    std::optional<double> prev_day_close;
    std::optional<std::int64_t> open_interest;
    std::optional<std::int64_t> quantity;

    friend bool operator==(const SummaryWire&, const SummaryWire&) = default;
};

// Names an order book: the order-book subscription asks for "ORDER" and "COMPOSITE_REGIONAL".
struct LadderSymbolWire {
    std::string symbol;
    std::string model_filter;

    friend bool operator==(const LadderSymbolWire&, const LadderSymbolWire&) = default;
};

// The part of one venue in a price level.
struct LadderExchangeWire {
    std::string exchange_code;
    std::int64_t size = 0;

    friend bool operator==(const LadderExchangeWire&, const LadderExchangeWire&) = default;
};

// One price level of a book side; its size is a whole number of shares.
struct LadderLevelWire {
    double price = 0.0;
    std::int64_t size = 0;
    std::vector<LadderExchangeWire> market_maker_tos;

    friend bool operator==(const LadderLevelWire&, const LadderLevelWire&) = default;
};

struct LadderBookWire {
    LadderSymbolWire order_book_symbol;
    std::vector<LadderLevelWire> bids;
    std::vector<LadderLevelWire> asks;

    friend bool operator==(const LadderBookWire&, const LadderBookWire&) = default;
};

// One print; unlike a ladder level its size may be fractional.
struct TimeAndSaleEntryWire {
    std::int64_t time = 0;
    std::optional<std::string> exchange_code;
    double price = 0.0;
    double size = 0.0;
    std::optional<std::string> type;

    friend bool operator==(const TimeAndSaleEntryWire&, const TimeAndSaleEntryWire&) = default;
};

struct TimeAndSaleSymbolWire {
    std::string symbol;
    std::vector<TimeAndSaleEntryWire> list;

    friend bool operator==(const TimeAndSaleSymbolWire&, const TimeAndSaleSymbolWire&) = default;
};

json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, QuoteWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, TradeWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, SummaryWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, LadderSymbolWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode,
                                 LadderExchangeWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, LadderLevelWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, LadderBookWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode,
                                 TimeAndSaleEntryWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode,
                                 TimeAndSaleSymbolWire& out);

}  // namespace velmora::dxtrade::types
