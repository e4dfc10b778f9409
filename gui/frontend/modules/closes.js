// The closes under way, one per position. A close sells (or buys back) the whole position or
// half of it; a second one sent before the first took effect would open the opposite position.
// So once a close of a symbol is sent, the symbol stays closing until a state shows that its
// position's quantity changed or that the closing order reached a final status, or the command
// failed and sent nothing. A leaf: the close button, the close hotkeys and the table read it;
// the "state-update" handler settles it.
import { isFinalStatus, orderKey } from "./orders.js";

// By upper-case symbol: what the last state showed of the position and of its orders when the
// close was sent.
const closing = new Map();

// The newest state seen, for what a close starts from.
let latestState = null;

function closeKey(symbol) {
    return String(symbol).toUpperCase();
}

function accountIdOf(state) {
    const account = state && state.current_account;
    return account && account.id !== undefined && account.id !== null ? String(account.id) : "";
}

function heldQuantity(state, key) {
    const positions = (state && Array.isArray(state.positions)) ? state.positions : [];
    const position = positions.find((candidate) => {
        const code = candidate.positionKey && candidate.positionKey.positionCode;
        return closeKey(candidate.symbol || code || "") === key;
    });
    return position ? position.quantity ?? 0 : 0;
}

// The orders of the symbol in the state, by key: whether each is final.
function symbolOrders(state, key) {
    const orders = new Map();
    const list = (state && Array.isArray(state.orders)) ? state.orders : [];
    for (const order of list) {
        const listedAs = orderKey(order);
        if (listedAs && closeKey(order.instrument || "") === key) {
            orders.set(listedAs, isFinalStatus(order.status));
        }
    }
    return orders;
}

export function isClosing(symbol) {
    return closing.has(closeKey(symbol));
}

// Marks `symbol` closing; false when it already is, and then nothing may be sent for it.
export function beginClose(symbol) {
    const key = closeKey(symbol);
    if (closing.has(key)) {
        return false;
    }
    closing.set(key, {
        account: accountIdOf(latestState),
        held: heldQuantity(latestState, key),
        orders: symbolOrders(latestState, key),
    });
    return true;
}

// A close the command refused sent nothing: the symbol may be closed again at once.
export function abandonClose(symbol) {
    closing.delete(closeKey(symbol));
}

// An order of the symbol that was not final when the close went out, and is final now.
function closingOrderEnded(started, now) {
    for (const [orderKey, final] of now) {
        if (final && started.orders.get(orderKey) !== true) {
            return true;
        }
    }
    return false;
}

// Takes each state as it arrives: a close ends when its position's quantity changed, when an
// order of its symbol reached a final status since it was sent, or when another account is
// current (the position it closed is no longer shown).
export function settleCloses(state) {
    latestState = state;
    for (const [key, started] of closing) {
        const settled =
            accountIdOf(state) !== started.account ||
            heldQuantity(state, key) !== started.held ||
            closingOrderEnded(started, symbolOrders(state, key));
        if (settled) {
            closing.delete(key);
        }
    }
}

// A session that ends takes its closes with it.
export function resetCloses() {
    closing.clear();
    latestState = null;
}
