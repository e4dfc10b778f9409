// Positions and orders tables: the session's order list with the realised profit of each
// closing order, the Close and Cancel buttons, and the split between the two tables.
import { errorText, invoke } from "./bridge.js";
import { TEXT } from "./texts.js";
import { byId, fmt, formatTime, isAbsent, setShown, setText, signClass } from "./format.js";
import { KeyedRows } from "./keyed_rows.js";
import { abandonClose, beginClose, isClosing } from "./closes.js";
import { isFinalStatus, orderKey } from "./orders.js";
import { closeSymbolPosition, setOrderStatus } from "./order_bar.js";
import { getLimitPrice, getPositionSide } from "./order_rules.js";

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

// The list last drawn. A state whose positions did not change hands on the very list of the
// state before, which is drawn already; only a close that settled since may free its button.
let drawnPositions = null;

// Draws `items` into a table with its count beside the title, or its empty message for none.
function showTable(table, count, emptyMessage, items) {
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
    showTable(positionRows, el.posCount, el.positionsEmpty, []);
    showTable(orderRows, el.ordCount, el.ordersEmpty, []);
}

const positionRows = new KeyedRows(el.positionsBody, el.positionsSection);
const orderRows = new KeyedRows(el.ordersBody, el.ordersSection);

function positionItem(position) {
    const quantity = position.quantity ?? 0;
    const code = position.positionKey && position.positionKey.positionCode;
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
            key: closeKey(symbol),
            busy: closingSymbols,
            onClick: () => handleClosePosition(symbol),
        },
    };
}

// The orders whose cancel is under way: a second cancel races the first.
const cancelsUnderWay = new Set();

// The Close buttons are drawn disabled while their position is closing.
const closingSymbols = Object.freeze({ has: (key) => isClosing(key) });

function setRowButtonsDisabled(body, disabledFor) {
    for (const button of body.querySelectorAll("button")) {
        // A button drawn with the reason it cannot be used (its title) stays disabled.
        const disabled = button.title !== "" || disabledFor(button.dataset.key);
        if (button.disabled !== disabled) {
            button.disabled = disabled;
        }
    }
}

function closeKey(symbol) {
    return symbol.toUpperCase();
}

// A close of `symbol` from a hotkey or a Close button: none while an earlier close of the
// position has not yet shown in the state. `command` answers whether the close was sent; a
// refused one leaves the position free to close again. Answers false when it did not run.
export async function runClose(symbol, command) {
    if (!beginClose(symbol)) {
        return false;
    }
    setRowButtonsDisabled(el.positionsBody, isClosing);
    let sent = false;
    try {
        sent = await command();
    } finally {
        if (!sent) {
            abandonClose(symbol);
        }
        setRowButtonsDisabled(el.positionsBody, isClosing);
    }
    return true;
}

export function updatePositions(positions) {
    if (positions === drawnPositions) {
        setRowButtonsDisabled(el.positionsBody, isClosing);
        return;
    }
    drawnPositions = positions;
    showTable(positionRows, el.posCount, el.positionsEmpty, positions.map(positionItem));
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

// The account the user picked, until a state shows it current. The switch takes a while, and the
// account being left goes on pushing its orders meanwhile: listed, they would offer a Cancel that
// goes to the new account. "" takes the orders of whichever account is current.
let pickedAccountId = "";

// Empties the session's order list; with `pickedAccount`, takes no orders until that account is
// current.
export function forgetSessionOrders(pickedAccount = "") {
    sessionOrders.clear();
    sessionOrderSignatures.clear();
    mergedOrders = null;
    pickedAccountId = pickedAccount;
}

function ordersBelongToSession(accountId) {
    if (pickedAccountId && accountId !== pickedAccountId) {
        return false;
    }
    pickedAccountId = "";
    return true;
}

// Merges the orders into the session list; true when anything the table shows changed.
function mergeSessionOrders(orders) {
    if (orders === mergedOrders) {
        return false;
    }
    mergedOrders = orders;
    let changed = false;
    for (const order of orders) {
        const key = orderKey(order);
        // An order the state before handed on unchanged is the very one kept.
        const kept = sessionOrders.get(key);
        if (!key || kept === order) {
            continue;
        }
        const signature = orderSignature(order);
        if (sessionOrderSignatures.get(key) !== signature) {
            sessionOrderSignatures.set(key, signature);
            changed = true;
        } else if (orderItems.has(kept)) {
            // The same order as a new object (a state sent whole): the next states hand this one
            // on, and its row stays the one drawn.
            orderItems.set(order, orderItems.get(kept));
        }
        sessionOrders.set(key, order);
    }
    return changed;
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
        isFinalStatus(order.status)
    );
}

// Realised profit or loss per closing order, matching it first-in first-out against the
// opening fills of its instrument. Every opening fill is queued before any closing order is
// matched, so a close can consume an opening that came later in time.
function realisedProfits(ascending) {
    const queues = new Map();
    for (const order of ascending) {
        if (!isCountingFill(order, "OPENING")) {
            continue;
        }
        if (!queues.has(order.instrument)) {
            queues.set(order.instrument, []);
        }
        queues.get(order.instrument).push({
            price: order.averagePrice,
            remaining: Math.abs(order.filledQuantity),
        });
    }
    const results = new Map();
    for (const order of ascending) {
        const queue = queues.get(order.instrument);
        if (!isCountingFill(order, "CLOSING") || !queue || queue.length === 0) {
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
    return results;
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
    const final = isFinalStatus(order.status);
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
            busy: cancelsUnderWay,
            // An order this session cannot cancel (another client placed it) says why, and
            // its Cancel sends nothing.
            refusal: order.cancelRefusal || "",
            onClick: () => order.cancelRefusal || handleCancelOrder(order),
        },
    };
}

// Sorting, the profit matching and the rows are worked out only when the session's orders
// changed: most updates are quotes. `accountId` is the account current in the state the orders
// come from.
export function updateOrders(orders, accountId = "") {
    const changed = ordersBelongToSession(accountId) && mergeSessionOrders(orders);
    if (!changed && orderRows.items.length === sessionOrders.size && sessionOrders.size > 0) {
        return;
    }
    const newestFirst = Array.from(sessionOrders.values()).sort((a, b) => compareOrderTimes(b, a));
    const profits = realisedProfits(newestFirst.slice().sort(compareOrderTimes));
    showTable(
        orderRows,
        el.ordCount,
        el.ordersEmpty,
        newestFirst.map((order) => cachedOrderItem(order, profits)),
    );
}

// The Close button prices its order a little through the quote, so a limit close still fills.
const CLOSE_BUTTON_OFFSET = 0.05;

// There is no confirmation: the button is the user's decision, and a close without a quote goes
// out at market.
async function handleClosePosition(symbol) {
    const { price, problem } = getLimitPrice(symbol, getPositionSide(symbol.toUpperCase()), CLOSE_BUTTON_OFFSET);
    if (problem) {
        setOrderStatus(problem);
        return;
    }
    const ran = await runClose(symbol, async () => {
        try {
            await closeSymbolPosition(symbol, 1.0, price);
            setOrderStatus(ORDER_TEXT.closed + " " + symbol);
            return true;
        } catch (error) {
            setOrderStatus(ORDER_TEXT.closeErrorPrefix + errorText(error));
            return false;
        }
    });
    if (!ran) {
        setOrderStatus(ORDER_TEXT.alreadyClosingPrefix + symbol);
    }
}

// The order's new status arrives with a later update, so success shows nothing.
async function handleCancelOrder(order) {
    const key = orderKey(order);
    if (cancelsUnderWay.has(key)) {
        return;
    }
    cancelsUnderWay.add(key);
    setRowButtonsDisabled(el.ordersBody, (buttonKey) => cancelsUnderWay.has(buttonKey));
    try {
        await invoke("cancel_order", { orderChainId: String(order.orderChainId) });
    } catch (error) {
        setOrderStatus(ORDER_TEXT.cancelErrorPrefix + errorText(error));
    } finally {
        cancelsUnderWay.delete(key);
        setRowButtonsDisabled(el.ordersBody, (buttonKey) => cancelsUnderWay.has(buttonKey));
    }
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
    el.splitHandle.addEventListener("mousedown", startSplitDrag);
    document.addEventListener("mousemove", moveSplit);
    document.addEventListener("mouseup", endSplitDrag);
}
