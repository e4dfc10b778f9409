// Decodes one push envelope into a typed DxTradeMessage by its type text. Never fails: an unknown
// type or a body that does not read gives Unhandled. Pure apart from its diagnostic lines (debug
// only, except the always-printed order rejection) and the clock passed in; any thread.
#pragma once

#include "dxtrade/types/clock.hpp"
#include "dxtrade/types/envelope.hpp"
#include "dxtrade/types/message.hpp"

namespace velmora::dxtrade::types {

// Exactly one message per envelope; `now` stands in for missing short-locate creation times.
DxTradeMessage into_message(WsEnvelope envelope, const EpochClock& now = system_clock_ms);

}  // namespace velmora::dxtrade::types
