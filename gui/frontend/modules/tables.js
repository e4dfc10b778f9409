// Positions and orders tables: the session's order list with the realised profit of each
// closing order, the Close and Cancel buttons, and the split between the two tables.
import { TEXT } from "./texts.js";
import { byId, fmt, formatTime, isAbsent, setShown, setText, signClass } from "./format.js";
import { KeyedRows } from "./keyed_rows.js";
import { isFinalOrder, orderKey } from "./orders.js";
import { positionCodeOf } from "./market.js";
import { setOrderStatus } from "./order_status.js";
import {
    cancelOrder,
    claimSentOrder,
    closeBlocker,
    closeKeyFor,
    closePosition,
    isCancelling,
    onActionsChanged,
} from "./order_actions.js";
import { getLimitPrice } from "./order_rules.js";

const ORDER_TEXT = TEXT.order;


// Remaining quantity at or below which an opening fill counts as used up; filled quantities are
// floats, so an exact zero test would leave dust behind.
const FILL_EPSILON = 0.0001;

const el = {
    posCount: byId("pos-count"),
    positionsBody: byId("positions-body"),
    positionsEmpty: byId("positions-empty"),
    ordCount: byId("ord-count"),
    ordersBody: byId("orders-body"),
    ordersEmpty: byId("orders-empty"),
    mainArea: byId("main-area"),
    positionsSection: byId("positions-section"),
    ordersSection: byId("orders-section"),
    splitHandle: byId("resize-handle"),
};

// The session's orders by chain id: kept across updates (an update may list only some of them)
// and across a disconnect, forgotten when the user ends the session or switches accounts.
const sessionOrders = new Map();

// The list last drawn, and the account it was drawn for. A state whose positions did not change
// hands on the very list of the state before, which is drawn already; only a close that settled
// since may free its button.
let drawnPositions = null;
let drawnPositionsAccount = "";

// A click on a row's button acts only on the row the press began on, and only when that row had
// stood where it is for this long: a table that moved its rows under the pointer (a fill took a
// position away, a new order came in on top) would otherwise hand the second click of a double
// click to the row that moved up.
const SETTLED_ROWS_MS = 300;

// By table body: the order of its rows as drawn, when they last changed places, and the last
// press of the pointer on it.
const drawnRowOrders = new Map();
const rowsMovedAt = new Map();
const lastPress = new Map();

function noteRowOrder(table, items) {
    const order = items.map((item) => item.key).join("\u0000");
    if (drawnRowOrders.get(table.body) !== order) {
        drawnRowOrders.set(table.body, order);
        rowsMovedAt.set(table.body, Date.now());
    }
}

function rowButtonKey(event) {
    const button = event.target instanceof Element ? event.target.closest("button") : null;
    return button ? button.dataset.key : undefined;
}

function notePress(event) {
    lastPress.set(event.currentTarget, { key: rowButtonKey(event), at: Date.now() });
}

// Runs before the button's own listener. A click from the keyboard (or a script) has no pointer
// and no press; only a pointer's click is held to the rule.
function dropMovedClick(event) {
    const key = rowButtonKey(event);
    if (key === undefined || event.detail === 0) {
        return;
    }
    const body = event.currentTarget;
    const press = lastPress.get(body);
    const movedAt = rowsMovedAt.get(body) ?? -Infinity;
    const settled = press !== undefined && press.key === key && press.at - movedAt >= SETTLED_ROWS_MS;
    if (!settled) {
        event.stopPropagation();
        event.preventDefault();
    }
}

function guardRowClicks(body) {
    body.addEventListener("mousedown", notePress, true);
    body.addEventListener("click", dropMovedClick, true);
}

// Draws `items` into a table with its count beside the title, or its empty message for none.
function showTable(table, count, emptyMessage, items) {
    noteRowOrder(table, items);
    setText(count, String(items.length));
    setShown(emptyMessage, items.length === 0);
    if (items.length === 0) {
        table.clear();
    } else {
        table.render(items);
    }
}

export function clearTables() {
    drawnPositions = null;
    drawnOrders = null;
    showTable(positionRows, el.posCount, el.positionsEmpty, []);
    showTable(orderRows, el.ordCount, el.ordersEmpty, []);
}

const positionRows = new KeyedRows(el.positionsBody, el.positionsSection);
const orderRows = new KeyedRows(el.ordersBody, el.ordersSection);

// Each row's Close acts on its own position: a hedged account lists one symbol twice, long and
// short, told apart by their position codes.
function positionItem(position, accountId) {
    const quantity = position.quantity ?? 0;
    const code = positionCodeOf(position);
    const symbol = position.symbol || code || TEXT.unknown;
    return {
        key: symbol + "\u0000" + (code ?? ""),
        rowClass: "",
        cells: [
            [symbol, ""],
            [quantity.toFixed(1), "num " + signClass(quantity)],
            [fmt(position.cost), "num"],
            [fmt(position.costBasis), "num"],
        ],
        action: {
            text: quantity !== 0 ? TEXT.close : "",
            className: "btn-close",
            key: closeKeyFor(accountId, symbol, code),
            busy: closesBlocked,
            onClick: () => handleClosePosition(symbol, code, quantity),
        },
    };
}

// A Close is drawn off, saying why in its tooltip, while its position may not be closed; a
// Cancel while its cancel is under way.
const closesBlocked = Object.freeze({ has: (key) => closeBlocker(key) !== "" });
const cancelsBusy = Object.freeze({ has: (key) => isCancelling(key) });

// Draws each row button as its row's `busy` would, now: what the actions allow changes between
// the renders of the rows.
function drawActionButtons() {
    for (const button of el.positionsBody.querySelectorAll("button")) {
        const why = closeBlocker(button.dataset.key);
        setButtonState(button, why !== "");
        if (button.title !== why) {
            button.title = why;
        }
    }
    for (const button of el.ordersBody.querySelectorAll("button")) {
        // A Cancel drawn with the reason it can never be used (its title) stays off.
        setButtonState(button, button.title !== "" || cancelsBusy.has(button.dataset.key));
    }
}

function setButtonState(button, disabled) {
    if (button.disabled !== disabled) {
        button.disabled = disabled;
    }
}

// `accountId`: the account current in the state the positions come from.
export function updatePositions(positions, accountId = "") {
    if (positions !== drawnPositions || accountId !== drawnPositionsAccount) {
        drawnPositions = positions;
        drawnPositionsAccount = accountId;
        showTable(
            positionRows,
            el.posCount,
            el.positionsEmpty,
            positions.map((position) => positionItem(position, accountId)),
        );
    }
    // A state whose positions did not change may still have settled a close.
    drawActionButtons();
}


function orderTimeText(order) {
    return order.transactionTime || order.issueTime || "";
}


// The times are ISO texts, whose order as plain text is their order in time.
function compareOrderTimes(a, b) {
    const left = orderTimeText(a);
    const right = orderTimeText(b);
    return left < right ? -1 : left > right ? 1 : 0;
}

// Everything of an order that its row and the profit matching read.
function orderSignature(order) {
    const legs = order.legs;
    return [
        order.instrument, order.side, order.type, order.quantity, order.limitPrice, order.averagePrice,
        order.status, order.transactionTime, order.issueTime, order.orderChainId, order.orderId,
        order.filledQuantity, Array.isArray(legs) && legs.length > 0 ? legs[0].positionEffect : "",
        order.cancelRefusal,
    ].join("\u0001");
}

const sessionOrderSignatures = new Map();

// The list merged last: a state whose orders did not change hands on the very same list.
let mergedOrders = null;

// The account a switch went to, until a state shows it current: the broker trades on it already,
// while the states may still show the account it left, whose orders are gone from this session.
// "" takes the orders of whichever account is current.
let pickedAccountId = "";

// The account each kept order was listed under, for its cancel when the order names none.
const sessionOrderAccounts = new Map();

// The keys of the orders the trader sent from here: each stays listed, with its account, until it
// is final, whatever account is picked meanwhile, and takes its news from any state that lists it.
const sentOrderKeys = new Set();

// Empties the session's order list.
export function forgetSessionOrders() {
    sessionOrders.clear();
    sessionOrderSignatures.clear();
    sessionOrderAccounts.clear();
    sentOrderKeys.clear();
    mergedOrders = null;
    drawnOrders = null;
    pickedAccountId = "";
}

// The broker moved to `accountId`: the orders of the accounts it left go, but for those the
// trader sent that are not final yet, and only its own are taken from here on. Until then the old
// account's orders stay listed, and cancellable.
export function keepOnlyOrdersOf(accountId) {
    for (const [key, listedUnder] of sessionOrderAccounts) {
        const stillOnItsWay = sentOrderKeys.has(key) && !isFinalOrder(sessionOrders.get(key));
        if (listedUnder !== accountId && !stillOnItsWay) {
            sessionOrders.delete(key);
            sessionOrderSignatures.delete(key);
            sessionOrderAccounts.delete(key);
            sentOrderKeys.delete(key);
        }
    }
    mergedOrders = null;
    drawnOrders = null;
    pickedAccountId = accountId;
    redrawOrders();
}

function ordersBelongToSession(accountId) {
    if (pickedAccountId && accountId !== pickedAccountId) {
        return false;
    }
    pickedAccountId = "";
    return true;
}

// The orders table as last drawn from the session's orders: where each order stands, newest
// first, each instrument's orders oldest first (the profit matching is per instrument), the
// profits and the rows' items. Made again whole only when an order came or its time or
// instrument changed; otherwise an order that changed keeps its place, and only its instrument's
// profits are worked out again, so a fill in a list of thousands costs one instrument's orders.
let drawnOrders = null;

// Merges the orders, listed under `accountId`, into the session list: the keys of the orders
// kept as new objects, of those whose rows may change (`changed`), and whether their places may
// have changed too (`moved`). With `sentOnly`, only the orders the trader sent are taken.
function mergeSessionOrders(orders, accountId, sentOnly) {
    const merged = { replaced: [], changed: [], moved: false };
    if (orders === mergedOrders) {
        return merged;
    }
    if (!sentOnly) {
        mergedOrders = orders;
    }
    for (const order of orders) {
        const key = orderKey(order);
        // An order the state before handed on unchanged is the very one kept.
        const kept = sessionOrders.get(key);
        if (!key || kept === order) {
            continue;
        }
        if (kept === undefined && claimSentOrder(order, accountId)) {
            sentOrderKeys.add(key);
        } else if (sentOnly && !sentOrderKeys.has(key)) {
            continue;
        }
        sessionOrderAccounts.set(key, accountId);
        merged.replaced.push(key);
        const signature = orderSignature(order);
        if (sessionOrderSignatures.get(key) !== signature) {
            sessionOrderSignatures.set(key, signature);
            merged.changed.push(key);
            merged.moved =
                merged.moved ||
                kept === undefined ||
                orderTimeText(kept) !== orderTimeText(order) ||
                kept.instrument !== order.instrument;
        } else if (orderItems.has(kept)) {
            // The same order as a new object (a state sent whole): the next states hand this one
            // on, and its row stays the one drawn.
            orderItems.set(order, orderItems.get(kept));
        }
        sessionOrders.set(key, order);
    }
    return merged;
}

function isCountingFill(order, positionEffect) {
    const legs = order.legs;
    return (
        Boolean(order.instrument) &&
        Array.isArray(legs) &&
        legs.length > 0 &&
        legs[0].positionEffect === positionEffect &&
        !isAbsent(order.averagePrice) &&
        Math.abs(order.filledQuantity ?? 0) !== 0 &&
        isFinalOrder(order)
    );
}

// Realised profit or loss per closing order of one instrument (`ascending`, oldest first), set
// in `results` by order key, matching it first-in first-out against the instrument's opening
// fills. Every opening fill is queued before any closing order is matched, so a close can consume
// an opening that came later in time.
function addRealisedProfits(ascending, results) {
    const queue = [];
    for (const order of ascending) {
        if (isCountingFill(order, "OPENING")) {
            queue.push({ price: order.averagePrice, remaining: Math.abs(order.filledQuantity) });
        }
    }
    for (const order of ascending) {
        if (!isCountingFill(order, "CLOSING") || queue.length === 0) {
            continue;
        }
        let left = Math.abs(order.filledQuantity);
        let total = 0;
        const closingPrice = order.averagePrice;
        while (left > 0 && queue.length > 0) {
            const opening = queue[0];
            const matched = Math.min(left, opening.remaining);
            total += order.side === "BUY" ? (opening.price - closingPrice) * matched : (closingPrice - opening.price) * matched;
            opening.remaining -= matched;
            left -= matched;
            if (opening.remaining <= FILL_EPSILON) {
                queue.shift();
            }
        }
        results.set(orderKey(order), total);
    }
}

function profitOf(order, profits) {
    return isAbsent(order.orderChainId) ? undefined : profits.get(String(order.orderChainId));
}

function profitCell(profit) {
    if (profit === undefined) {
        return [TEXT.none, "num"];
    }
    return [(profit >= 0 ? "+" : "") + profit.toFixed(2), "num pnl " + signClass(profit)];
}

// Each kept order's row item, made again only when its profit changed: an order the session
// keeps is the very object it was, so a new list of a thousand orders where one changed makes one
// new item, and the table finds the other rows drawn as they are.
const orderItems = new WeakMap();

function cachedOrderItem(order, profits) {
    const profit = profitOf(order, profits);
    const cached = orderItems.get(order);
    if (cached !== undefined && cached.profit === profit) {
        return cached.item;
    }
    const item = orderItem(order, profit);
    orderItems.set(order, { profit, item });
    return item;
}

function orderItem(order, profit) {
    const final = isFinalOrder(order);
    const cancellable = !isAbsent(order.orderChainId) && !final;
    return {
        key: orderKey(order),
        rowClass: final ? "final" : "",
        cells: [
            [order.instrument || TEXT.unknown, ""],
            [order.side || TEXT.unknown, order.side === "BUY" ? "buy" : "sell"],
            [order.type || TEXT.unknown, ""],
            [Math.abs(order.quantity ?? 0).toFixed(1), "num"],
            [fmt(order.limitPrice), "num"],
            [fmt(order.averagePrice), "num"],
            profitCell(profit),
            [order.status || TEXT.unknown, ""],
            [formatTime(orderTimeText(order)), ""],
        ],
        action: {
            text: cancellable ? TEXT.cancel : "",
            className: "btn-cancel",
            key: orderKey(order),
            busy: cancelsBusy,
            // An order this session cannot cancel (another client placed it) says why, and
            // its Cancel sends nothing.
            refusal: order.cancelRefusal || "",
            onClick: () =>
                order.cancelRefusal ||
                cancelOrder(order, sessionOrderAccounts.get(orderKey(order)) ?? ""),
        },
    };
}

// Sorting, the profit matching and the rows are worked out only when the session's orders
// changed, and then only for what changed: most updates are quotes. `accountId` is the account
// current in the state the orders come from.
export function updateOrders(orders, accountId = "") {
    const sentOnly = !ordersBelongToSession(accountId);
    const merged = mergeSessionOrders(orders, accountId, sentOnly);
    const drawnWhole = drawnOrders !== null && orderRows.items.length === sessionOrders.size;
    if (!drawnWhole || merged.moved || sessionOrders.size === 0) {
        redrawOrders();
    } else if (merged.replaced.length > 0) {
        redrawChangedOrders(merged);
    }
}

// The whole table, sorted again.
function redrawOrders() {
    const newestFirst = Array.from(sessionOrders.values()).sort((a, b) => compareOrderTimes(b, a));
    const byInstrument = new Map();
    for (const order of newestFirst.slice().sort(compareOrderTimes)) {
        const orders = byInstrument.get(order.instrument);
        if (orders === undefined) {
            byInstrument.set(order.instrument, [orderKey(order)]);
        } else {
            orders.push(orderKey(order));
        }
    }
    const profits = new Map();
    for (const keys of byInstrument.values()) {
        addRealisedProfits(keys.map((key) => sessionOrders.get(key)), profits);
    }
    const items = newestFirst.map((order) => cachedOrderItem(order, profits));
    const placeOf = new Map(newestFirst.map((order, index) => [orderKey(order), index]));
    drawnOrders = { placeOf, byInstrument, profits, items };
    showTable(orderRows, el.ordCount, el.ordersEmpty, items.slice());
}

// The orders that changed in their places, with every order of their instruments, whose profits
// may have changed with them.
function redrawChangedOrders({ replaced, changed }) {
    const drawn = drawnOrders;
    const changedRows = new Map();
    const redraw = (key) => {
        const order = sessionOrders.get(key);
        const at = drawn.placeOf.get(key);
        const item = cachedOrderItem(order, drawn.profits);
        if (item !== drawn.items[at]) {
            drawn.items[at] = item;
            changedRows.set(at, item);
        }
    };
    const instruments = new Set(changed.map((key) => sessionOrders.get(key).instrument));
    for (const instrument of instruments) {
        const keys = drawn.byInstrument.get(instrument);
        keys.forEach((key) => drawn.profits.delete(key));
        addRealisedProfits(keys.map((key) => sessionOrders.get(key)), drawn.profits);
        keys.forEach(redraw);
    }
    replaced.forEach(redraw);
    if (changedRows.size > 0) {
        orderRows.renderChanged(changedRows);
    }
}

// The Close button prices its order a little through the quote, so a limit close still fills.
const CLOSE_BUTTON_OFFSET = 0.05;

// There is no confirmation: the button is the user's decision, and a close without a quote goes
// out at market. The row's own position decides the side of the quote it is priced at.
function handleClosePosition(symbol, positionCode, quantity) {
    const side = quantity > 0 ? "SELL" : "BUY";
    const { price, problem } = getLimitPrice(symbol, side, CLOSE_BUTTON_OFFSET);
    if (problem) {
        setOrderStatus(problem);
        return;
    }
    closePosition(
        symbol,
        1.0,
        price,
        {
            pending: null,
            done: ORDER_TEXT.closed + " " + symbol,
            errorPrefix: ORDER_TEXT.closeErrorPrefix,
        },
        positionCode,
    );
}

// ---------------------------------------------------------------------------------------------
// The split between the two tables: dragged by its handle, never below 15% for either side, not
// stored (a reload starts from equal halves).

const SPLIT_MIN_SHARE = 0.15;
const SPLIT_MAX_SHARE = 0.85;


let splitDrag = null;

function startSplitDrag(event) {
    event.preventDefault();
    const total = el.mainArea.clientHeight - el.splitHandle.getBoundingClientRect().height;
    if (!(total > 0)) {
        return;
    }
    splitDrag = {
        startY: event.clientY,
        total,
        positions: el.positionsSection.getBoundingClientRect().height / total,
        orders: el.ordersSection.getBoundingClientRect().height / total,
    };
    el.splitHandle.classList.add("dragging");
    document.body.style.cursor = "ns-resize";
    document.body.style.userSelect = "none";
}

function clampedShares(positions, orders) {
    if (positions < SPLIT_MIN_SHARE) {
        return [SPLIT_MIN_SHARE, SPLIT_MAX_SHARE];
    }
    if (orders < SPLIT_MIN_SHARE) {
        return [SPLIT_MAX_SHARE, SPLIT_MIN_SHARE];
    }
    return [positions, orders];
}

function moveSplit(event) {
    if (splitDrag === null) {
        return;
    }
    const delta = (event.clientY - splitDrag.startY) / splitDrag.total;
    const [positions, orders] = clampedShares(splitDrag.positions + delta, splitDrag.orders - delta);
    el.positionsSection.style.flexGrow = String(positions);
    el.ordersSection.style.flexGrow = String(orders);
}

function endSplitDrag() {
    if (splitDrag === null) {
        return;
    }
    splitDrag = null;
    el.splitHandle.classList.remove("dragging");
    document.body.style.cursor = "";
    document.body.style.userSelect = "";
}

export function installTables() {
    guardRowClicks(el.positionsBody);
    guardRowClicks(el.ordersBody);
    onActionsChanged(drawActionButtons);
    el.splitHandle.addEventListener("mousedown", startSplitDrag);
    document.addEventListener("mousemove", moveSplit);
    document.addEventListener("mouseup", endSplitDrag);
}
