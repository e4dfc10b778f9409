/*
 * Maps wire quotes and trades onto one PriceQuote shape, giving none for what each kind does not
 * carry: volume for a quote, bid and ask for a trade.
 */
#include "dxtrade/types/quote_decoding.hpp"

#include <utility>

namespace velmora::dxtrade::types {

std::optional<PriceQuote> into_price_quote(QuoteWire quote) {
    // Only the symbol is tested; prices and times are handed on as they stand.
    if (!quote.symbol) {
        return std::nullopt;
    }
    return PriceQuote{
        .symbol = std::move(*quote.symbol),
        .bid = quote.bid,
        .ask = quote.ask,
        .last = quote.mark_price,
        .timestamp = quote.date,
        .volume = std::nullopt,
    };
}

std::optional<PriceQuote> into_price_quote(TradeWire trade) {
    if (!trade.symbol) {
        return std::nullopt;
    }
    // A trade says nothing of the book: bid and ask stay as they were.
    return PriceQuote{
        .symbol = std::move(*trade.symbol),
        .bid = std::nullopt,
        .ask = std::nullopt,
        .last = trade.last,
        .timestamp = trade.time,
        .volume = trade.volume,
    };
}

}  // namespace velmora::dxtrade::types
