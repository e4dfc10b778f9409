// The order actions: what SEND, the Close and Cancel buttons and the hotkeys send, and every
// guard in front of them. Each command names the account whose lists the page shows when the
// trader acts; from an account pick until the new account's lists are shown nothing new is sent
// (a cancel of the old account's orders still is, naming their own account). A close holds its
// symbol until every closing order of it is final and the state has shown the close, so a part
// fill frees nothing; a close whose answer was lost may have been placed and holds the same way,
// until the state shows it or a refresh shows neither its order nor a change of the position.
// A second press of the same action within a moment sends nothing. A part: the order bar, the
// tables and the keys call it; the "state-update" handler hands it each state.
import { errorText, invoke } from "./bridge.js";
import { TEXT } from "./texts.js";
import { closeKey, findPosition } from "./market.js";
import { isFinalStatus, orderKey } from "./orders.js";
import { setOrderStatus } from "./order_status.js";

const ORDER_TEXT = TEXT.order;

// A second activation of the same action this soon after the one that went out is the same
// decision pressed twice (a double click, a bounced key), never a new one.
const REPEAT_ACTIVATION_MS = 500;

// The newest state seen, for what a close starts from and what a failed cancel finds.
let latestState = null;

// The account whose lists the page shows: orders and closes go to it.
let shownAccountId = "";

// From an account pick until the new account's lists are shown: the picked account and whether
// the broker answered the switch.
let pendingSwitch = null;

// By action: when its last activation that went ahead came.
const lastActivations = new Map();

// By close key: the close under way, with what the state showed when it went out.
const closes = new Map();

// Chain ids of the cancels under way (a second one races the first), and of those the broker took.
const cancelsUnderWay = new Set();
const cancelsTaken = new Set();

// Refreshes begun so far, to tell which refresh may free a close whose answer was lost.
let refreshesBegun = 0;

// Told whenever what the actions allow may have changed, so their controls are drawn again.
const listeners = [];

export function onActionsChanged(listener) {
    listeners.push(listener);
}

function actionsChanged() {
    for (const listener of listeners) {
        listener();
    }
}

function accountIdOf(state) {
    const account = state && state.current_account;
    return account && account.id !== undefined && account.id !== null ? String(account.id) : "";
}

// True for the first activation of `action`, and for any that comes at least
// REPEAT_ACTIVATION_MS after the last one that went ahead.
export function firstActivation(action) {
    const now = Date.now();
    const last = lastActivations.get(action);
    if (last !== undefined && now - last < REPEAT_ACTIVATION_MS) {
        return false;
    }
    lastActivations.set(action, now);
    return true;
}

// Why nothing new may be sent now ("" when it may): an account switch under way.
export function orderEntryBlocked() {
    return pendingSwitch === null ? "" : ORDER_TEXT.accountChanged;
}

// ---------------------------------------------------------------------------------------------
// Account switches

export function beginSwitch(accountId) {
    pendingSwitch = { accountId, answered: false };
    actionsChanged();
}

// The broker took the switch; order entry opens once a state shows the account current.
export function switchAnswered(accountId) {
    if (pendingSwitch !== null && pendingSwitch.accountId === accountId) {
        pendingSwitch.answered = true;
        openOnceShown();
    }
}

// The broker refused the switch: the old account stays, and so does what it allowed.
export function switchFailed() {
    pendingSwitch = null;
    actionsChanged();
}

function openOnceShown() {
    if (pendingSwitch !== null && pendingSwitch.answered && shownAccountId === pendingSwitch.accountId) {
        pendingSwitch = null;
        actionsChanged();
    }
}

// ---------------------------------------------------------------------------------------------
// Orders

// `order` as the order bar or a hotkey gives it; rejects with the command's text, or with the
// page's own refusal while an account switch is under way.
export function placeOrder(order) {
    const blocked = orderEntryBlocked();
    if (blocked) {
        return Promise.reject(blocked);
    }
    return invoke("place_order", { accountId: shownAccountId, ...order });
}

// ---------------------------------------------------------------------------------------------
// Closes

// What the state shows of a symbol: the quantity held and each order of it, by key, with whether
// it was final then (a close keeps what it started from, whatever becomes of the records).
function symbolSight(state, key) {
    const positions = state && Array.isArray(state.positions) ? state.positions : [];
    const position = findPosition(positions, key);
    const orders = new Map();
    const list = state && Array.isArray(state.orders) ? state.orders : [];
    for (const order of list) {
        const listedAs = orderKey(order);
        if (listedAs && closeKey(order.instrument || "") === key) {
            orders.set(listedAs, { order, final: isFinalStatus(order.status) });
        }
    }
    return { account: accountIdOf(state), held: position ? position.quantity ?? 0 : 0, orders };
}

function marksClosing(order) {
    const legs = order.legs;
    return Array.isArray(legs) && legs.length > 0 && legs[0].positionEffect === "CLOSING";
}

function closesPosition(order, side) {
    return marksClosing(order) || order.side === side;
}

// What the state shows of a close begun at `started`: its closing order still working (the
// first one found), and whether it shows the close at all (the quantity moved, or a closing
// order appeared or ended since).
function closeSigns(started, now) {
    let working = null;
    let shown = now.held !== started.held;
    for (const [key, { order, final }] of now.orders) {
        if (!closesPosition(order, started.side)) {
            continue;
        }
        const before = started.orders.get(key);
        working = working ?? (final ? null : order);
        shown = shown || before === undefined || (final && !before.final);
    }
    return { working, shown };
}

// What the latest state shows of the symbol of `close`, with every order of it seen since the
// close began: a state may list only some of the orders, and one it leaves out still works.
function sightSince(close, key) {
    const now = symbolSight(latestState, key);
    for (const [orderKeyOf, seen] of now.orders) {
        close.seen.set(orderKeyOf, seen);
    }
    return { account: now.account, held: now.held, orders: close.seen };
}

// The close of `key` that still stands in the way of another, with its working order if the
// state shows one; null when there is none.
function holdingClose(key) {
    const close = closes.get(key);
    if (close === undefined) {
        return null;
    }
    if (close.outcome === "sending") {
        return { working: null };
    }
    const now = sightSince(close, key);
    if (now.account !== close.started.account) {
        return null;
    }
    const { working, shown } = closeSigns(close.started, now);
    return working !== null || !shown ? { working } : null;
}

function describeOrder(order) {
    const parts = [order.side, Math.abs(order.quantity ?? 0), order.instrument, order.status];
    const key = orderKey(order);
    return parts.filter((part) => part !== undefined && part !== null && part !== "").join(" ") +
        (key ? ORDER_TEXT.orderKeyPrefix + key + ORDER_TEXT.orderKeySuffix : "");
}

// Why the Close of `symbol` is off ("" when it is live): a switch under way, or a close of the
// position that still holds, named by its working order when the state shows one.
export function closeBlocker(symbol) {
    const blocked = orderEntryBlocked();
    if (blocked) {
        return blocked;
    }
    const close = holdingClose(closeKey(symbol));
    if (close === null) {
        return "";
    }
    const closing = ORDER_TEXT.alreadyClosingPrefix + symbol;
    return close.working ? closing + ORDER_TEXT.workingSeparator + describeOrder(close.working) : closing;
}

// A failure that certainly placed nothing: the platform refused the order with a status, or the
// command turned it away before sending. Any other (no answer in time, a lost connection) may
// have placed it.
function surelyUnplaced(text) {
    return TEXT.refusedBeforeSending.some((prefix) => text.startsWith(prefix));
}

// Closes `fraction` of the position in `symbol` at `price` (null: at market) and writes the
// outcome with `words`: { pending (null for none), done, errorPrefix }. Refused while an earlier
// close of the position holds and while an account switch is under way.
export async function closePosition(symbol, fraction, price, words) {
    const blocked = orderEntryBlocked();
    if (blocked) {
        setOrderStatus(blocked);
        return;
    }
    const key = closeKey(symbol);
    if (holdingClose(key) !== null) {
        setOrderStatus(ORDER_TEXT.alreadyClosingPrefix + symbol);
        return;
    }
    const started = symbolSight(latestState, key);
    started.side = started.held > 0 ? "SELL" : "BUY";
    const close = { started, seen: new Map(started.orders), outcome: "sending", refreshesAtFailure: 0 };
    closes.set(key, close);
    actionsChanged();
    if (words.pending) {
        setOrderStatus(words.pending);
    }
    try {
        await invoke("close_symbol_position", { accountId: shownAccountId, symbol, fraction, price });
        close.outcome = "sent";
        setOrderStatus(words.done);
    } catch (error) {
        const text = errorText(error);
        if (closes.get(key) === close) {
            if (surelyUnplaced(text)) {
                closes.delete(key);
            } else {
                close.outcome = "unknown";
                close.refreshesAtFailure = refreshesBegun;
            }
        }
        setOrderStatus(words.errorPrefix + text);
    }
    actionsChanged();
}

// Marks the start of a refresh; the mark goes to refreshed() once the refresh has answered.
export function refreshBegins() {
    refreshesBegun += 1;
    return refreshesBegun;
}

// A refresh begun at `began` has been shown: a close whose answer was lost before it, of which the
// state shows neither a closing order nor a change of the position, placed nothing.
export function refreshed(began) {
    let freed = false;
    for (const [key, close] of closes) {
        if (close.outcome !== "unknown" || close.refreshesAtFailure >= began) {
            continue;
        }
        const now = sightSince(close, key);
        const { working, shown } = closeSigns(close.started, now);
        if (now.account === close.started.account && working === null && !shown) {
            closes.delete(key);
            freed = true;
        }
    }
    if (freed) {
        actionsChanged();
    }
}

// ---------------------------------------------------------------------------------------------
// Cancels

export function isCancelling(key) {
    return cancelsUnderWay.has(key);
}

function latestOrder(key) {
    const list = latestState && Array.isArray(latestState.orders) ? latestState.orders : [];
    return list.find((order) => orderKey(order) === key);
}

// Cancels `order`, listed under `listedAccount`, in the order's own account. Its new status
// arrives with a later update, so success shows nothing; nor does the failure of a repeat whose
// order is final by then (the cancel before it got there first).
export async function cancelOrder(order, listedAccount) {
    const key = orderKey(order);
    if (cancelsUnderWay.has(key) || !firstActivation("cancel\u0000" + key)) {
        return;
    }
    cancelsUnderWay.add(key);
    actionsChanged();
    const accountId = order.account ?? listedAccount;
    try {
        await invoke("cancel_order", { accountId: String(accountId), orderChainId: String(order.orderChainId) });
        cancelsTaken.add(key);
    } catch (error) {
        const now = latestOrder(key);
        if (cancelsTaken.has(key) && now && isFinalStatus(now.status)) {
            setOrderStatus(now.status === "CANCELED" || now.status === "CANCELLED" ? ORDER_TEXT.alreadyCancelled : "");
        } else {
            setOrderStatus(ORDER_TEXT.cancelErrorPrefix + errorText(error));
        }
    } finally {
        cancelsUnderWay.delete(key);
        actionsChanged();
    }
}

// ---------------------------------------------------------------------------------------------
// States and sessions

// Takes each state as it arrives, before it is drawn: a key pressed before the next frame acts
// on it.
export function takeOrderState(state) {
    latestState = state;
    if (closes.size > 0) {
        for (const key of Array.from(closes.keys())) {
            if (holdingClose(key) === null && closes.get(key).outcome !== "sending") {
                closes.delete(key);
            }
        }
    }
}

// The tables now show the lists of `state`: orders and closes go to its account, and a switch
// to it is done once the broker answered it.
export function ordersShownFor(state) {
    shownAccountId = accountIdOf(state);
    openOnceShown();
}

// A session that ends takes its closes and its switch with it.
export function resetOrderActions() {
    closes.clear();
    cancelsUnderWay.clear();
    cancelsTaken.clear();
    lastActivations.clear();
    pendingSwitch = null;
    latestState = null;
    shownAccountId = "";
    actionsChanged();
}
