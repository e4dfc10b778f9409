// What the latest "state-update" says of the market and the account that the keys and order
// rules read at once, before the state is drawn: the quotes, the positions held and the account
// metrics. A leaf: the "state-update" handler fills it.
import { isAbsent } from "./format.js";

let currentMetrics = null;
let cachedPositions = new Map();
const currentPrices = new Map();

// Quotes of symbols the state no longer lists stay; a null metrics keeps the last ones.
export function takeMarketState(state) {
    if (!isAbsent(state.metrics)) {
        currentMetrics = state.metrics;
    }
    if (Array.isArray(state.positions)) {
        cachedPositions = new Map();
        for (const position of state.positions) {
            if (position.symbol) {
                cachedPositions.set(position.symbol, position.quantity ?? 0);
            }
        }
    }
    if (state.prices) {
        for (const [symbol, quote] of Object.entries(state.prices)) {
            currentPrices.set(symbol, quote);
        }
    }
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
