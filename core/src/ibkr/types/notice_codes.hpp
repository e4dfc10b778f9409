// Which TWS notices about an order report a failure of that order. TWS sends warnings and
// confirmations with the same message as rejections; only the code tells them apart.
#pragma once

namespace velmora::ibkr::types {

// False for the informational codes: the 2100-2199 warnings, 202 (the confirmation of a cancel),
// and the order warnings 399, 404 (held while shares are located) and 10311 (direct routing),
// after which the order goes on. True for every other code (201 rejected, 103 duplicate id, 110
// price increment, 10147 cancel of an unknown order, ...).
bool is_order_failure(int code);

}  // namespace velmora::ibkr::types
