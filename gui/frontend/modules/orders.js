// What the page knows of an order record wherever it meets one: the key it is listed under and
// whether its status is final. A leaf.
import { isAbsent } from "./format.js";

// Both spellings of the cancelled status count. An Interactive Brokers order that the gateway's
// open orders left out ended without a word (while its link to IB was down): nothing is left to
// cancel.
const FINAL_STATUSES = new Set([
    "FILLED",
    "COMPLETED",
    "CANCELLED",
    "CANCELED",
    "REJECTED",
    "EXPIRED",
    "Not open (ended while the link was down)",
]);

export function isFinalStatus(status) {
    return FINAL_STATUSES.has(status);
}

// The order's chain id, else its order id, as text; "" for an order with neither.
export function orderKey(order) {
    const key = order.orderChainId ?? order.orderId;
    return isAbsent(key) ? "" : String(key);
}
