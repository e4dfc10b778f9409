// The order actions: what SEND, the Close and Cancel buttons and the hotkeys send, and every
// guard in front of them. Each command names the account whose lists the page shows when the
// trader acts; from an account pick until the new account's lists are shown nothing new is sent
// (a cancel of the old account's orders still is, naming their own account). A close holds its
// position (one of its account: a hedged account holds a symbol long and short) until every
// closing order it can have placed is final and the state has shown the close, so a part fill
// frees nothing; an order that rested before the close is not its own. A close whose answer was
// lost may have been placed and holds the same way, until the state shows it or a refresh shows
// neither its order nor a change of the position. A close belongs to its account and holds while
// another account is shown. A second press of the same action within a moment, once an order
// went out, sends nothing. A part: the order bar, the tables and the keys call it; the
// "state-update" handler hands it each state.
import { errorText, invoke } from "./bridge.js";
import { TEXT } from "./texts.js";
import { closeKey, findPosition, positionCodeOf } from "./market.js";
import { isFinalOrder, orderKey } from "./orders.js";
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

// By close key (see closeKeyFor): the close under way, with what the state showed when it went out.
const closes = new Map();

// The orders sent and not seen yet in a state: each the account, symbol and side it went to.
// The first order of the same account, symbol and side that a state then shows is the one sent.
const ordersOnTheirWay = [];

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

function noteOrderOnItsWay(symbol, side) {
    const sent = { account: shownAccountId, symbol: closeKey(symbol), side };
    ordersOnTheirWay.push(sent);
    return sent;
}

// An order refused before it was placed never shows.
function forgetOrderOnItsWay(sent, error) {
    const at = ordersOnTheirWay.indexOf(sent);
    if (at >= 0 && surelyUnplaced(errorText(error))) {
        ordersOnTheirWay.splice(at, 1);
    }
}

// Whether `order`, first seen in a state of `accountId`, is an order the trader sent from here:
// it then stays listed, with its account, until it is final, whatever account is picked
// meanwhile. Each order sent is claimed once.
export function claimSentOrder(order, accountId) {
    const symbol = closeKey(order.instrument || "");
    const at = ordersOnTheirWay.findIndex(
        (sent) => sent.account === accountId && sent.symbol === symbol && sent.side === order.side,
    );
    if (at < 0) {
        return false;
    }
    ordersOnTheirWay.splice(at, 1);
    return true;
}

// `order` as the order bar or a hotkey gives it; rejects with the command's text, or with the
// page's own refusal while an account switch is under way. With `activation` (the action the
// trader pressed), a repeat of it within a moment of an order it sent sends nothing and answers
// null; a press that sent nothing (refused by the form or a switch) starts no such moment.
export function placeOrder(order, activation = null) {
    const blocked = orderEntryBlocked();
    if (blocked) {
        return Promise.reject(blocked);
    }
    if (activation !== null && !firstActivation(activation)) {
        return null;
    }
    const sent = noteOrderOnItsWay(order.symbol, order.side);
    return invoke("place_order", { accountId: shownAccountId, ...order }).catch((error) => {
        forgetOrderOnItsWay(sent, error);
        throw error;
    });
}

// ---------------------------------------------------------------------------------------------
// Closes

function positionsOf(state) {
    return state && Array.isArray(state.positions) ? state.positions : [];
}

// The key a close of the position in `symbol` with `positionCode` (null: none) in `accountId` goes
// by, on the page as on the native side.
export function closeKeyFor(accountId, symbol, positionCode) {
    return [accountId, closeKey(symbol), positionCode ?? ""].join("\u0000");
}

function partsOfCloseKey(key) {
    const [account, symbol, code] = key.split("\u0000");
    return { account, symbol, code: code === "" ? null : code };
}

// The position a close of `symbol` (with `positionCode`, or null) acts on, named as a close of it
// by symbol alone is named too: a Close by code and a close key by symbol of one position are
// one close.
function closeTarget(symbol, positionCode) {
    const position = findPosition(positionsOf(latestState), symbol, positionCode);
    const code = positionCode ?? positionCodeOf(position);
    return { symbol: closeKey(symbol), code, key: closeKeyFor(shownAccountId, symbol, code) };
}

// What the state shows of a position: the quantity held and each order of its symbol, by key,
// with whether it was final then (a close keeps what it started from, whatever becomes of the
// records).
function positionSight(state, symbol, code) {
    const position = findPosition(positionsOf(state), symbol, code);
    const orders = new Map();
    const list = state && Array.isArray(state.orders) ? state.orders : [];
    for (const order of list) {
        const listedAs = orderKey(order);
        if (listedAs && closeKey(order.instrument || "") === symbol) {
            orders.set(listedAs, { order, final: isFinalOrder(order) });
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

// What the state shows of a close begun at `started`: an order the close can have placed still
// working (the first one found), and whether it shows the close at all (the quantity moved, or
// such an order appeared). Only the symbol's closing orders first seen after the close began can
// be its own; one that rested before it (a take-profit, an earlier close) is not.
function closeSigns(started, now) {
    let working = null;
    let shown = now.held !== started.held;
    for (const [key, { order, final }] of now.orders) {
        if (!closesPosition(order, started.side) || started.orders.has(key)) {
            continue;
        }
        working = working ?? (final ? null : order);
        shown = true;
    }
    return { working, shown };
}

// What the latest state shows of the position of `close`, with every order of its symbol seen
// since the close began: a state may list only some of the orders, and one it leaves out still
// works. A state of another account shows nothing of it.
function sightSince(close) {
    const now = positionSight(latestState, close.symbol, close.code);
    if (now.account !== close.started.account) {
        return null;
    }
    for (const [orderKeyOf, seen] of now.orders) {
        close.seen.set(orderKeyOf, seen);
    }
    return { account: now.account, held: now.held, orders: close.seen };
}

// The close of `key` that still stands in the way of another, with its working order if the
// state shows one; null when there is none. While another account is shown, the close holds as
// it last stood.
function holdingClose(key) {
    const close = closes.get(key);
    if (close === undefined) {
        return null;
    }
    if (close.outcome === "sending") {
        return { working: null };
    }
    const now = sightSince(close);
    if (now === null) {
        return { working: close.working };
    }
    const { working, shown } = closeSigns(close.started, now);
    close.working = working;
    return working !== null || !shown ? { working } : null;
}

function describeOrder(order) {
    const parts = [order.side, Math.abs(order.quantity ?? 0), order.instrument, order.status];
    const key = orderKey(order);
    return parts.filter((part) => part !== undefined && part !== null && part !== "").join(" ") +
        (key ? ORDER_TEXT.orderKeyPrefix + key + ORDER_TEXT.orderKeySuffix : "");
}

// Why the Close of the close key `key` is off ("" when it is live): a switch under way, or a
// close of the position that still holds, named by its working order when the state shows one.
export function closeBlocker(key) {
    const blocked = orderEntryBlocked();
    if (blocked) {
        return blocked;
    }
    const close = holdingClose(key);
    if (close === null) {
        return "";
    }
    const closing = ORDER_TEXT.alreadyClosingPrefix + partsOfCloseKey(key).symbol;
    return close.working ? closing + ORDER_TEXT.workingSeparator + describeOrder(close.working) : closing;
}

// A failure that certainly placed nothing: the platform refused the order with a status, or the
// command turned it away before sending. Any other (no answer in time, a lost connection) may
// have placed it.
function surelyUnplaced(text) {
    return TEXT.refusedBeforeSending.some((prefix) => text.startsWith(prefix));
}

// Closes `fraction` of the position in `symbol` at `price` (null: at market) and writes the
// outcome with `words`: { pending (null for none), done, errorPrefix }. With `positionCode` it
// closes the position with that code, else the one the symbol names. Refused while an earlier
// close of the position holds and while an account switch is under way.
export async function closePosition(symbol, fraction, price, words, positionCode = null) {
    const blocked = orderEntryBlocked();
    if (blocked) {
        setOrderStatus(blocked);
        return;
    }
    const target = closeTarget(symbol, positionCode);
    const key = target.key;
    if (holdingClose(key) !== null) {
        setOrderStatus(ORDER_TEXT.alreadyClosingPrefix + symbol);
        return;
    }
    const started = positionSight(latestState, target.symbol, target.code);
    started.side = started.held > 0 ? "SELL" : "BUY";
    const close = {
        symbol: target.symbol,
        code: target.code,
        started,
        seen: new Map(started.orders),
        outcome: "sending",
        refreshesAtFailure: 0,
        working: null,
    };
    closes.set(key, close);
    actionsChanged();
    if (words.pending) {
        setOrderStatus(words.pending);
    }
    const sent = noteOrderOnItsWay(symbol, started.side);
    const named = positionCode === null ? {} : { positionCode };
    try {
        await invoke("close_symbol_position", { accountId: shownAccountId, symbol, ...named, fraction, price });
        close.outcome = "sent";
        setOrderStatus(words.done);
    } catch (error) {
        const text = errorText(error);
        forgetOrderOnItsWay(sent, error);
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
        const now = sightSince(close);
        if (now === null) {
            continue;
        }
        const { working, shown } = closeSigns(close.started, now);
        if (working === null && !shown) {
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
        if (cancelsTaken.has(key) && now && isFinalOrder(now)) {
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
    ordersOnTheirWay.length = 0;
    cancelsUnderWay.clear();
    cancelsTaken.clear();
    lastActivations.clear();
    pendingSwitch = null;
    latestState = null;
    shownAccountId = "";
    actionsChanged();
}
