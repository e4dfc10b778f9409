/*
 * Checks how quote and trade messages turn into the common PriceQuote. JSON text is read into a
 * wire type, and the into_price_quote overload for that type either maps its fields or gives
 * nothing.
 */
#include "dxtrade/types/quote_decoding.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace velmora::dxtrade::types {
namespace {

// Needs text that is valid JSON, since the parse result is dereferenced unchecked. A failed read
// is recorded and a default T returned, so the remaining cases still run.
template <class T>
T read_wire(std::string_view text) {
    auto read = json::read_as<T>(*json::parse(text));
    EXPECT_TRUE(read) << text << ": " << read.error().message;
    return read ? *read : T{};
}

PriceQuote price(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                 std::optional<double> last, std::optional<std::int64_t> timestamp,
                 std::optional<std::int64_t> volume) {
    return {std::move(symbol), bid, ask, last, timestamp, volume};
}

TEST(PriceQuoteConversion, QuotesAndTrades) {
    struct Case {
        std::string_view wire;
        bool is_trade;
        std::optional<PriceQuote> expected;
    };
    // Only the symbol is required; without it there is no quote. A quote's markPrice becomes last
    // and its date the timestamp, while a trade takes its timestamp from time. A trade's quantity
    // and lastDirection do not reach the result.
    const Case cases[] = {
        {R"({"bid": 1})", false, std::nullopt},
        {R"({"symbol": "A"})", false, price("A", {}, {}, {}, {}, {})},
        {R"({"symbol": "A", "bid": 1, "ask": 1.5, "markPrice": 1.25, "date": 99})", false,
         price("A", 1.0, 1.5, 1.25, 99, {})},
        {R"({"last": 5})", true, std::nullopt},
        {R"({"symbol": "T", "last": 10.5, "volume": 1000, "time": 77, "quantity": 5,
             "lastDirection": 1})",
         true, price("T", {}, {}, 10.5, 77, 1000)},
    };
    for (const Case& c : cases) {
        auto converted = c.is_trade ? into_price_quote(read_wire<TradeWire>(c.wire))
                                    : into_price_quote(read_wire<QuoteWire>(c.wire));
        EXPECT_EQ(converted, c.expected) << c.wire;
    }
}

}  // namespace
}  // namespace velmora::dxtrade::types
