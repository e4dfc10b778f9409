// The price and quantity rules that SEND, the hotkeys and the Close buttons share: the limit price
// a hotkey or a close joins the quote at, the side of the quote a close prices at, and the bounds
// an order's quantity and price must keep. A leaf over the latest market state.
import { MAX_ORDER_QUANTITY, TEXT } from "./texts.js";
import { isAbsent } from "./format.js";
import { positionQuantity, quoteFor } from "./market.js";

const ORDER_TEXT = TEXT.order;

export function nonZeroOr(value, fallback) {
    return !isAbsent(value) && value !== 0 ? value : fallback;
}

function toNearestCent(value) {
    return Math.round(value * 100) / 100;
}

// A limit at zero or below acts like a market order, and one that is not a number is no order
// at all: every path that prices an order asks this before anything goes out.
export function isUsablePrice(price) {
    return typeof price === "number" && Number.isFinite(price) && price > 0;
}

// Why an order of this quantity must not go out, or "" when it may. `missingText` names a
// quantity that is absent, zero or negative in the words of the path that asks.
export function quantityProblem(quantity, missingText) {
    if (typeof quantity !== "number" || !Number.isFinite(quantity) || quantity <= 0) {
        return missingText;
    }
    return quantity > MAX_ORDER_QUANTITY ? ORDER_TEXT.quantityAbove : "";
}

// A limit buy joins the bid plus the offset, a limit sell the ask minus it; the last price
// stands in for a missing or zero side. Answers the price (null when the quote has nothing to
// go by) and the problem that stops an order at it ("" when there is none): a quote whose
// price is zero or below is no price data, and an offset that takes the price to zero or below
// gives an invalid price.
export function getLimitPrice(symbol, side, offset) {
    const quote = quoteFor(symbol);
    const buying = side === "BUY";
    const base = !quote ? null : buying ? nonZeroOr(quote.bid, quote.last) : nonZeroOr(quote.ask, quote.last);
    if (isAbsent(base)) {
        return { price: null, problem: "" };
    }
    if (!isUsablePrice(base)) {
        return { price: null, problem: ORDER_TEXT.noPriceData };
    }
    const price = toNearestCent(buying ? base + offset : base - offset);
    return { price, problem: isUsablePrice(price) ? "" : ORDER_TEXT.invalidPricePrefix + String(price) };
}

// Which side of the quote prices a close; the native side takes the order's side from the
// position itself.
export function getPositionSide(symbol) {
    return (positionQuantity(symbol) ?? 0) > 0 ? "SELL" : "BUY";
}
