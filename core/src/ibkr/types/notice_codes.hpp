// What a TWS notice about an order means for that order. TWS sends warnings, the answers to a
// cancel and rejections in the same message; only the code tells them apart. Pure; any thread.
#pragma once

namespace velmora::ibkr::types {

enum class OrderNotice {
    // The 2100-2199 warnings and the order warnings 399, 404 (held while shares are located) and
    // 10311 (direct routing): the order goes on.
    Informational,
    // 202: the order was cancelled, at our request or by the system.
    CancelConfirmed,
    // 10147 (not found), 10148 (cannot be cancelled, state: ...), 161 (not in a cancellable
    // state), 135 (no such order id): a cancel was refused; the order itself is as it was.
    CancelRefused,
    // Every other code (201 rejected, 200 no security definition, 103 duplicate id, 110 price
    // increment ...): the order was refused or failed.
    OrderFailure,
};

OrderNotice classify_order_notice(int code);

}  // namespace velmora::ibkr::types
