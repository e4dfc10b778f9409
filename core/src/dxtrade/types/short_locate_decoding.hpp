// Turns the platform's short-locate orders and updates into the broker-neutral short-locate
// request. Pure apart from the clock passed in, which stands in for a missing creation time.
#pragma once

#include <optional>
#include <string_view>

#include "dxtrade/types/clock.hpp"
#include "dxtrade/types/wire_records.hpp"
#include "types/short_locate.hpp"

namespace velmora::dxtrade::types {

// The request of one "SHORT_LOCATE_ORDER" entry; a quote only when shares were offered.
ShortLocateRequest into_request(ShortLocateOrderWire order, const EpochClock& now);

// The request of one short-locate update; none when it has neither "id" nor "requestId".
std::optional<ShortLocateRequest> into_request(ShortLocateUpdateBody update, const EpochClock& now);

// The status of an order's "state" text; anything unknown (also "") is Pending.
ShortLocateStatus order_state_status(std::string_view state);

// The status of an update's "status" text; anything unknown is Pending.
ShortLocateStatus update_status(std::string_view status);

}  // namespace velmora::dxtrade::types
