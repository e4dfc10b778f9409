// Fills the fields of a pushed order that the platform left out but that its other fields imply
// (side from the quantity's sign, times from epoch milliseconds, ...). Pure; any thread.
#pragma once

#include <string_view>

#include "types/order.hpp"

namespace velmora::dxtrade::types {

// Fills only fields that are none; never overwrites what the platform sent. `account_text` is the
// envelope's account id as text ("" when it named none).
void complete_order(Order& order, std::string_view account_text);

}  // namespace velmora::dxtrade::types
