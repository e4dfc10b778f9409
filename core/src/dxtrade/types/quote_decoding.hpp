// Turns the platform's quotes and last trades into the broker-neutral price quote. Pure; any
// thread.
#pragma once

#include <optional>

#include "dxtrade/types/market_data_wire.hpp"
#include "types/price_quote.hpp"

namespace velmora::dxtrade::types {

// The quote's bid, ask, mark price (as last) and date (as timestamp); none without a symbol.
std::optional<PriceQuote> into_price_quote(QuoteWire quote);

// The trade's last price, time (as timestamp) and volume; none without a symbol.
std::optional<PriceQuote> into_price_quote(TradeWire trade);

}  // namespace velmora::dxtrade::types
