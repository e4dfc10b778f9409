// What the latest "state-update" says of the market and the account that the keys and order
// rules read at once, before the state is drawn: the quotes, the positions held and the account
// metrics. A leaf: the "state-update" handler fills it.
import { isAbsent } from "./format.js";

let currentMetrics = null;
let cachedPositions = new Map();
const currentPrices = new Map();

// Quotes of symbols the state no longer lists stay; a null metrics keeps the last ones. What
// did not change keeps the object already held.
export function takeMarketState(state) {
    if (!isAbsent(state.metrics)) {
        currentMetrics = state.metrics;
    }
    if (Array.isArray(state.positions)) {
        cachePositions(state.positions);
    }
    if (state.prices) {
        for (const [symbol, quote] of Object.entries(state.prices)) {
            if (!sameQuote(currentPrices.get(symbol), quote)) {
                currentPrices.set(symbol, quote);
            }
        }
    }
}

// A state whose positions did not change hands on the very list of the state before.
let cachedPositionList = null;

function cachePositions(positions) {
    if (positions === cachedPositionList) {
        return;
    }
    cachedPositionList = positions;
    const quantities = new Map();
    for (const position of positions) {
        if (position.symbol) {
            quantities.set(position.symbol, position.quantity ?? 0);
        }
    }
    if (!sameEntries(quantities, cachedPositions)) {
        cachedPositions = quantities;
    }
}

function sameEntries(a, b) {
    if (a.size !== b.size) {
        return false;
    }
    for (const [key, value] of a) {
        if (b.get(key) !== value || !b.has(key)) {
            return false;
        }
    }
    return true;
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

export function positionQuantity(symbol) {
    return cachedPositions.get(symbol);
}

export function latestBuyingPower() {
    return currentMetrics ? currentMetrics.stockBuyingPower : null;
}
