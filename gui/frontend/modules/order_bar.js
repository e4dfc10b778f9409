// Order bar: the symbol lookup with its name, borrow badge and quote line, the side, type and
// price controls, SEND, and the order bar's status line.
import { errorText, invoke } from "./bridge.js";
import { TEXT } from "./texts.js";
import { FIELD_NUMBERS, byId, fieldNumber, fmt, isAbsent, setShown } from "./format.js";
import { isConnected } from "./connection_state.js";
import { quoteFor } from "./market.js";
import { isUsablePrice, nonZeroOr, quantityProblem } from "./order_rules.js";
import { onActionsChanged, orderEntryBlocked, placeOrder } from "./order_actions.js";
import { setOrderStatus } from "./order_status.js";

const ORDER_TEXT = TEXT.order;

const EASY_TO_BORROW_FIELDS = Object.freeze(["VELOCITY_EASY_TO_BORROW", "VISION_EASY_TO_BORROW"]);

const LOOKUP_DELAY_MS = 350;

// The action a press of SEND is, for the order action's repeat rule.
const SEND_ACTION = "send";

const ob = {
    bar: byId("order-bar"),
    symbol: byId("ob-symbol"),
    borrow: byId("ob-borrow"),
    quote: byId("ob-quote"),
    symbolName: byId("ob-symbol-name"),
    buy: byId("ob-buy"),
    sell: byId("ob-sell"),
    type: byId("ob-type"),
    qty: byId("ob-qty"),
    price: byId("ob-price"),
    tif: byId("ob-tif"),
    send: byId("ob-send"),
};

let symbolLookupTimer = null;

export function showOrderBar(shown) {
    setShown(ob.bar, shown);
}

export function orderBarSymbol() {
    return ob.symbol.value.trim().toUpperCase();
}

// The quantity typed in the order bar, or null when it holds no quantity.
export function orderBarQuantity() {
    return fieldNumber(ob.qty, FIELD_NUMBERS.quantity);
}

export function setOrderBarQuantity(quantity) {
    ob.qty.value = String(quantity);
}

export function updateQuoteDisplay(symbol) {
    const quote = quoteFor(symbol);
    const line = ob.quote;
    if (!quote || (isAbsent(quote.bid) && isAbsent(quote.ask) && isAbsent(quote.last))) {
        line.replaceChildren();
        return;
    }
    const parts = [];
    const span = (className, text) => {
        const part = document.createElement("span");
        part.className = className;
        part.textContent = text;
        return part;
    };
    if (!isAbsent(quote.bid)) {
        parts.push(span("bid", fmt(quote.bid)));
    }
    if (!isAbsent(quote.bid) && !isAbsent(quote.ask)) {
        parts.push(span("quote-sep", ORDER_TEXT.quoteSeparator));
    }
    if (!isAbsent(quote.ask)) {
        parts.push(span("ask", fmt(quote.ask)));
    }
    if (!isAbsent(quote.last)) {
        parts.push(span("last", ORDER_TEXT.lastPrefix + fmt(quote.last)));
    }
    line.replaceChildren(...parts);
}

function setBorrowBadge(text, className) {
    ob.borrow.textContent = text;
    ob.borrow.className = className;
}

export function updateBorrowFromInstruments(instruments) {
    const symbol = orderBarSymbol();
    if (!Array.isArray(instruments) || !symbol) {
        return;
    }
    const instrument = instruments.find((candidate) => candidate.symbol === symbol);
    if (!instrument || !instrument.additionalFields) {
        return;
    }
    const fields = instrument.additionalFields;
    const easy = EASY_TO_BORROW_FIELDS.some((name) => fields[name] === "true");
    setBorrowBadge(easy ? TEXT.borrow.easy : TEXT.borrow.hard, easy ? "etb" : "htb");
}

// The badge as a lookup reports it: easy to borrow, any other status as it comes, or nothing.
function showBorrowStatus(status) {
    if (!status) {
        setBorrowBadge("", "");
    } else {
        setBorrowBadge(status, status === TEXT.borrow.easy ? "etb" : "htb");
    }
}

function clearSymbolInfo() {
    ob.symbolName.textContent = "";
    setBorrowBadge("", "");
}

function currentSide() {
    return ob.sell.classList.contains("active") ? "SELL" : "BUY";
}

function setSide(side) {
    ob.buy.classList.toggle("active", side === "BUY");
    ob.sell.classList.toggle("active", side === "SELL");
}

// The price a market taker would pay: the ask to buy, the bid to sell.
function autoFillPrice(side) {
    const symbol = orderBarSymbol();
    const quote = symbol ? quoteFor(symbol) : undefined;
    if (!quote) {
        return;
    }
    const value = side === "BUY" ? nonZeroOr(quote.ask, quote.last) : nonZeroOr(quote.bid, quote.last);
    if (!isAbsent(value)) {
        ob.price.value = Number(value).toFixed(2);
    }
}

// The b and s keys: the side, its price from the quote, and the symbol field to type in.
export function chooseSide(side) {
    setSide(side);
    autoFillPrice(side);
    ob.symbol.focus();
}

function onOrderTypeChange() {
    ob.price.disabled = ob.type.value === "MARKET";
}

function cancelPendingLookup() {
    clearTimeout(symbolLookupTimer);
    symbolLookupTimer = null;
}

function onSymbolInput() {
    cancelPendingLookup();
    const query = ob.symbol.value.trim();
    if (!query) {
        ob.symbolName.textContent = "";
        return;
    }
    symbolLookupTimer = setTimeout(() => {
        symbolLookupTimer = null;
        lookupSymbol(query, false);
    }, LOOKUP_DELAY_MS);
}

// Enter never sends an order from the field; it looks the text up at once and lets the result
// replace what was typed. The lookup the typing scheduled would ask for the same text again.
function onSymbolKeyDown(event) {
    if (event.key !== "Enter") {
        return;
    }
    event.preventDefault();
    cancelPendingLookup();
    const query = ob.symbol.value.trim();
    if (query) {
        lookupSymbol(query, true);
    }
}

// The name, badge and quote line describe the symbol in the field, which is what SEND and the
// hotkeys send. A lookup may resolve the text to another symbol (a prefix match, the broker's
// first suggestion); that symbol's data is shown only once it stands in the field. Enter puts it
// there, unless the text changed while the lookup was under way; a delayed lookup runs while
// the user types, so it never rewrites the field. A late answer to a text the field no longer
// holds is left out unless it names the field's symbol.
async function lookupSymbol(query, adoptResult) {
    let result;
    try {
        result = await invoke("search_symbol", { query });
    } catch (error) {
        ob.symbolName.textContent = "";
        return;
    }
    if (isAbsent(result)) {
        // Nothing of the symbol shown before may stand beside the text the broker does not
        // know; a quote the page holds for that text is its own and stays.
        clearSymbolInfo();
        updateQuoteDisplay(orderBarSymbol());
        return;
    }
    const symbol = result.symbol || query.toUpperCase();
    const stillTyped = ob.symbol.value.trim() === query;
    if (adoptResult && stillTyped) {
        ob.symbol.value = symbol;
    }
    if (symbol !== orderBarSymbol()) {
        if (stillTyped) {
            clearSymbolInfo();
            updateQuoteDisplay(orderBarSymbol());
        }
        return;
    }
    ob.symbolName.textContent = result.description || symbol;
    showBorrowStatus(result.borrow_status);
    updateQuoteDisplay(symbol);
    if (isConnected()) {
        // Quotes arrive with later updates; a broker that cannot stream them just shows none.
        invoke("subscribe_quotes", { symbols: [symbol] }).catch(() => {});
    }
}

function orderFormProblem(order) {
    if (!order.symbol) {
        return ORDER_TEXT.enterSymbol;
    }
    const quantity = quantityProblem(order.quantity, ORDER_TEXT.enterQuantity);
    if (quantity) {
        return quantity;
    }
    if (order.orderType === "LIMIT" && !isUsablePrice(order.price)) {
        return ORDER_TEXT.enterPrice;
    }
    return "";
}

// Whether SEND's own order is waiting for its answer.
let sendPending = false;

// SEND is off while its own order waits and while an account switch allows no order.
function drawSendButton() {
    const blocked = orderEntryBlocked();
    ob.send.disabled = sendPending || blocked !== "";
    ob.send.title = blocked;
}

// The repeat rule of SEND is the order action's: a SEND the form refused sent nothing, so the
// corrected one pressed at once goes out.
async function handlePlaceOrder() {
    const limit = ob.type.value === "LIMIT";
    const order = {
        symbol: orderBarSymbol(),
        side: currentSide(),
        orderType: ob.type.value,
        quantity: orderBarQuantity(),
        price: limit ? fieldNumber(ob.price, FIELD_NUMBERS.price) : null,
        tif: ob.tif.value,
    };
    const problem = orderFormProblem(order);
    if (problem) {
        setOrderStatus(problem);
        return;
    }
    const blocked = orderEntryBlocked();
    if (blocked) {
        setOrderStatus(blocked);
        return;
    }
    const sending = placeOrder(order, SEND_ACTION);
    if (sending === null) {
        return;
    }
    setOrderStatus(ORDER_TEXT.sending);
    sendPending = true;
    drawSendButton();
    try {
        await sending;
        setOrderStatus(ORDER_TEXT.orderSent);
    } catch (error) {
        setOrderStatus(TEXT.errorPrefix + errorText(error));
    } finally {
        sendPending = false;
        drawSendButton();
    }
}

export function installOrderBar() {
    ob.symbol.addEventListener("input", onSymbolInput);
    ob.symbol.addEventListener("keydown", onSymbolKeyDown);
    ob.buy.addEventListener("click", () => setSide("BUY"));
    ob.sell.addEventListener("click", () => setSide("SELL"));
    ob.type.addEventListener("change", onOrderTypeChange);
    ob.send.addEventListener("click", handlePlaceOrder);
    onActionsChanged(drawSendButton);
}
