// What the page knows of an order record wherever it meets one: the key it is listed under and
// whether its status is final. A leaf.
import { isAbsent } from "./format.js";

// Both spellings of the cancelled status count.
const FINAL_STATUSES = new Set(["FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"]);

// Whether `order` has ended: its status is a final one, or the broker marked it final under a
// status of its own (an Interactive Brokers order the gateway's open orders left out ended
// without a word while the link was down). Nothing of it is left to cancel.
export function isFinalOrder(order) {
    return order.finalStatus === true || FINAL_STATUSES.has(order.status);
}

// The order's chain id, else its order id, as text; "" for an order with neither.
export function orderKey(order) {
    const key = order.orderChainId ?? order.orderId;
    return isAbsent(key) ? "" : String(key);
}
