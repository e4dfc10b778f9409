// Live display: each "state-update" fills the caches that keys and hotkeys read at once and is
// drawn on the next animation frame, together with the "Updated:" line.
import { listen } from "./bridge.js";
import { TEXT } from "./texts.js";
import { byId, formatTimeOfDay } from "./format.js";
import { updateAccountInfo, updateAccountSelect, updateMetrics } from "./account.js";
import { orderBarSymbol, updateBorrowFromInstruments, updateQuoteDisplay } from "./order_bar.js";
import { updateOrders, updatePositions } from "./tables.js";
import { updateLocatesFromState } from "./locate.js";
import { ordersShownFor, takeOrderState } from "./order_actions.js";
import { hasQuote, takeMarketState } from "./market.js";

const LAST_UPDATE_DELAY_MS = 1000;

const el = {
    lastUpdate: byId("last-update"),
};

// The "Updated:" write waiting to happen, if any.
let lastUpdateTimer = null;

// The newest state not drawn yet, and whether a frame is asked for to draw it.
let undrawnState = null;
let drawFrameRequested = false;

// The caches the keys and hotkeys read are filled at once, so a key pressed before the next
// frame already acts on this state; the display is drawn once per frame, from the newest state
// only, so a burst of updates costs one drawing.
function onStateUpdate(event) {
    const state = event.payload && event.payload.state;
    if (!state) {
        return;
    }
    takeMarketState(state);
    // At once, like the caches: a close key pressed before the next frame must see it.
    takeOrderState(state);
    updateLocatesFromState(state.short_locate_requests);
    scheduleLastUpdate();
    undrawnState = state;
    if (!drawFrameRequested) {
        drawFrameRequested = true;
        requestAnimationFrame(drawUndrawnState);
    }
}

function drawUndrawnState() {
    drawFrameRequested = false;
    const state = undrawnState;
    undrawnState = null;
    if (state === null) {
        return;
    }
    renderState(state);
    const symbol = orderBarSymbol();
    if (symbol && hasQuote(symbol)) {
        updateQuoteDisplay(symbol);
    }
    updateBorrowFromInstruments(state.instruments);
}

// The parts of the display that both start-up and every "state-update" draw from a state.
export function renderState(state) {
    updateMetrics(state.metrics);
    const accountId = currentAccountId(state);
    updatePositions(state.positions || [], accountId);
    updateOrders(state.orders || [], accountId);
    ordersShownFor(state);
    updateAccountInfo(state.current_account);
    updateAccountSelect(state.accounts, state.current_account);
}

function currentAccountId(state) {
    const account = state.current_account;
    return account && account.id !== null && account.id !== undefined ? String(account.id) : "";
}

function scheduleLastUpdate() {
    if (lastUpdateTimer !== null) {
        return;
    }
    lastUpdateTimer = setTimeout(() => {
        lastUpdateTimer = null;
        el.lastUpdate.textContent = TEXT.updatedPrefix + formatTimeOfDay(new Date());
    }, LAST_UPDATE_DELAY_MS);
}

// A state that came before the end of its session is not drawn after it, nor its time written.
export function resetLiveDisplay() {
    undrawnState = null;
    clearTimeout(lastUpdateTimer);
    lastUpdateTimer = null;
    el.lastUpdate.textContent = TEXT.none;
}

export function installLiveDisplay() {
    listen("state-update", onStateUpdate);
}
