// What the latest "state-update" says of the market and the account that the keys and order
// rules read at once, before the state is drawn: the quotes, the positions held and the account
// metrics. A leaf: the "state-update" handler fills it.
import { isAbsent } from "./format.js";

let currentMetrics = null;
let cachedPositionList = [];
const currentPrices = new Map();

// The key a symbol's position and its closes go by: the symbol as the native side upper-cases it.
export function closeKey(symbol) {
    return String(symbol).toUpperCase();
}

export function positionCodeOf(position) {
    const code = position && position.positionKey && position.positionKey.positionCode;
    return code === undefined || code === null ? null : String(code);
}

// The position a close of `symbol` acts on, by the native side's rule: with `positionCode`, the
// position with exactly that code (a hedged account holds one symbol long and short); without,
// the first whose symbol, or failing that whose position code, is the upper-cased symbol, the
// stored texts taken as they are.
export function findPosition(positions, symbol, positionCode = null) {
    if (positionCode !== null) {
        return positions.find((position) => positionCodeOf(position) === positionCode);
    }
    const key = closeKey(symbol);
    return positions.find((position) => position.symbol === key || positionCodeOf(position) === key);
}

// Quotes of symbols the state no longer lists stay; a null metrics keeps the last ones. A quote
// that did not change keeps the object already held.
export function takeMarketState(state) {
    if (!isAbsent(state.metrics)) {
        currentMetrics = state.metrics;
    }
    if (Array.isArray(state.positions)) {
        cachedPositionList = state.positions;
    }
    if (state.prices) {
        for (const [symbol, quote] of Object.entries(state.prices)) {
            if (!sameQuote(currentPrices.get(symbol), quote)) {
                currentPrices.set(symbol, quote);
            }
        }
    }
}

// A quote is a flat record of numbers and texts.
function sameQuote(kept, quote) {
    if (kept === undefined || quote === null || typeof quote !== "object") {
        return false;
    }
    const keys = Object.keys(quote);
    return keys.length === Object.keys(kept).length && keys.every((key) => kept[key] === quote[key]);
}

export function quoteFor(symbol) {
    return currentPrices.get(symbol);
}

export function hasQuote(symbol) {
    return currentPrices.has(symbol);
}

// The quantity held in `symbol`; undefined without a position.
export function positionQuantity(symbol) {
    const position = findPosition(cachedPositionList, symbol);
    return position ? position.quantity ?? 0 : undefined;
}

export function latestBuyingPower() {
    return currentMetrics ? currentMetrics.stockBuyingPower : null;
}
