// The short-locate requests of a DXtrade session: ask for a locate, accept or decline the offer.
// Each is one blocking POST without a body; the offer and every later state arrive on the push
// channel. Called by DxTradeHandle from any worker thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "dxtrade/handle.hpp"

namespace velmora::dxtrade::rest {

// Asks for a locate of `quantity` shares on the session's account.
Result<void> request_short_locate(const DxTradeHandle& session, std::string_view symbol,
                                  std::int64_t quantity);
Result<void> accept_short_locate(const DxTradeHandle& session, std::string_view locate_id);
Result<void> decline_short_locate(const DxTradeHandle& session, std::string_view locate_id);

}  // namespace velmora::dxtrade::rest
