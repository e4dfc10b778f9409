// The Position record of a TWS position row. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "ibkr/tws/records.hpp"
#include "types/position.hpp"

namespace velmora::ibkr::types {

// The position of `row` when it belongs to `account` and is open (a size of 0.0 or -0.0 is a
// closed position, which the gateway reports once more when it goes flat; a row without a size
// is no position either); none otherwise.
std::optional<Position> position_from_ibkr(const tws::PositionRow& row, std::string_view account);

}  // namespace velmora::ibkr::types
