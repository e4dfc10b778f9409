// The read-only instrument lookups of a DXtrade session: the symbol search (stocks and ETFs) and
// the description of one instrument. Each is one blocking GET; neither prints anything. Called by
// DxTradeHandle from any worker thread.
#pragma once

#include <string_view>
#include <vector>

#include "dxtrade/handle.hpp"
#include "dxtrade/types/wire_records.hpp"
#include "types/instrument.hpp"

namespace velmora::dxtrade::rest {

// The platform's suggestions for `query`, in reply order; an empty list is a success.
Result<std::vector<SymbolSuggest>> search_symbol(const DxTradeHandle& session,
                                                 std::string_view query);

// The platform's description of `symbol`, exactly as it was sent.
Result<Instrument> get_instrument_info(const DxTradeHandle& session, std::string_view symbol);

// The suggestions of a search reply as core records, one for one and in order.
std::vector<SymbolSuggest> suggestions_of(const types::MultiAssetSuggestResponse& reply);

}  // namespace velmora::dxtrade::rest
