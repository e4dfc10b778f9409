// The gateway's symbol matches and contract details turned into the broker-neutral suggestion
// and instrument records. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"
#include "types/instrument.hpp"

namespace velmora::ibkr::types {

// The name of a TWS security type code ("STK" -> "Stock", "CASH" -> "ForexPair"); a code
// without a name of its own gives Other("XYZ").
std::string security_type_name(std::string_view code);

// One symbol match as a suggestion; an empty description or primary exchange is left absent.
SymbolSuggest symbol_suggest_from_ibkr(const tws::SymbolSample& sample);

// The instrument of one contract-details entry: the description (or else the long name), the
// minimum tick when above 0, the multiplier when its text is a number, the trading hours
// joined with "; " when there are any.
Instrument instrument_from_ibkr(const tws::ContractDetails& details);

}  // namespace velmora::ibkr::types
