// The short-locate pane: the destinations, the request form, the requests the broker reports
// (by event and in the state), the quote box with its countdown and the history.
import { errorText, invoke, listen } from "./bridge.js";
import { TEXT } from "./texts.js";
import { FIELD_NUMBERS, byId, fieldNumber, formatGrouped, formatTime, setShown, td } from "./format.js";
import { isConnected } from "./connection_state.js";
import { firstActivation } from "./order_actions.js";

const LOCATE_TEXT = TEXT.locate;

const FINAL_LOCATE_STATUSES = new Set(["ACCEPTED", "DECLINED", "EXPIRED", "FAILED"]);
const LOCATE_STATUS_CLASSES = Object.freeze({
    ACCEPTED: "positive",
    DECLINED: "negative",
    FAILED: "negative",
    EXPIRED: "negative",
    QUOTED: "accent",
});


const LOCATE_QUOTED = "QUOTED";
const LOCATE_COUNTDOWN = Object.freeze({ tickMs: 1000, urgentSeconds: 10, warningSeconds: 30 });

const el = {
    locateToggle: byId("locate-toggle"),
    locatePane: byId("locate-pane"),
    locDest: byId("loc-dest"),
    locateQuote: byId("locate-quote"),
    locateBody: byId("locate-body"),
    locateEmpty: byId("locate-empty"),
    close: byId("locate-close"),
    symbol: byId("loc-symbol"),
    quantity: byId("loc-qty"),
    submit: byId("loc-submit"),
    status: byId("loc-status"),
    quoteSymbol: byId("lq-symbol"),
    countdown: byId("lq-countdown"),
    available: byId("lq-avail"),
    rate: byId("lq-rate"),
    total: byId("lq-total"),
    accept: byId("lq-accept"),
    decline: byId("lq-decline"),
};

// The quotes this page declined at their expiry. The state goes on listing such a request as
// QUOTED until the broker reports its new status, and every "state-update" (each price tick)
// shows it again; without this record each of them would decline it once more. Kept for the
// page's life: a broker's locate id names one request, whichever session reports it.
const expiredLocateQuotes = new Set();

let locatePaneOpen = false;
let activeLocate = null;
let locateHistory = [];
let locateCountdownTimer = null;

function destinationLabel(code) {
    return code.replaceAll("_", " ").replace(/SHORT LOCATE$/, "").trim();
}

export function updateLocateDestinations(codes) {
    const options = codes.map((code) => {
        const option = document.createElement("option");
        option.value = code;
        option.textContent = destinationLabel(code);
        return option;
    });
    el.locDest.replaceChildren(...options);
    // Destinations that arrive after their session ended are kept for the next one, but there
    // is nothing to locate through while disconnected.
    setShown(el.locateToggle, isConnected() && codes.length > 0);
}

function onLocateDestinations(event) {
    if (Array.isArray(event.payload)) {
        updateLocateDestinations(event.payload);
    }
}

function setLocatePaneOpen(open) {
    locatePaneOpen = open;
    setShown(el.locatePane, open);
    el.locateToggle.classList.toggle("active", open);
}

export function toggleLocatePane() {
    setLocatePaneOpen(!locatePaneOpen);
    if (locatePaneOpen) {
        el.symbol.focus();
    }
}

function setLocateStatus(text) {
    el.status.textContent = text;
    el.status.title = text;
}

function locateFormProblem(symbol, quantity, destination) {
    if (!symbol) {
        return LOCATE_TEXT.enterSymbol;
    }
    if (quantity === null || quantity <= 0) {
        return LOCATE_TEXT.enterQuantity;
    }
    return destination ? "" : LOCATE_TEXT.noDestination;
}

async function requestLocate() {
    const symbol = el.symbol.value.trim().toUpperCase();
    const quantity = fieldNumber(el.quantity, FIELD_NUMBERS.shares);
    const destination = el.locDest.value;
    const problem = locateFormProblem(symbol, quantity, destination);
    if (problem) {
        setLocateStatus(problem);
        return;
    }
    el.submit.disabled = true;
    setLocateStatus(LOCATE_TEXT.requesting);
    try {
        await invoke("request_short_locate", { symbol, quantity, destination });
        setLocateStatus(LOCATE_TEXT.requestedPrefix + symbol);
    } catch (error) {
        setLocateStatus(TEXT.errorPrefix + errorText(error));
    }
    el.submit.disabled = false;
}

// Enter in the symbol field is the button's click, so it does nothing while a request is under
// way; Enter in the quantity field is left alone.
function onLocateSymbolKey(keyEvent) {
    if (keyEvent.key === "Enter" && !el.submit.disabled) {
        requestLocate();
    }
}

function upsertLocate(request) {
    const index = locateHistory.findIndex((known) => known.id === request.id);
    if (index < 0) {
        locateHistory.unshift(request);
    } else {
        locateHistory[index] = request;
    }
}

function expiredQuoteKey(request) {
    return request.id + "\n" + String(request.quote.expiresAt ?? "");
}

function hasShowableQuote(request) {
    return (
        request.status === LOCATE_QUOTED &&
        typeof request.quote === "object" &&
        request.quote !== null &&
        !expiredLocateQuotes.has(expiredQuoteKey(request))
    );
}

function makeActiveLocate(request) {
    activeLocate = request;
    showLocateQuote(request);
}

function clearActiveLocate() {
    activeLocate = null;
    hideLocateQuote();
}

function onLocateUpdate(event) {
    const request = event.payload;
    if (!request || !request.id) {
        return;
    }
    upsertLocate(request);
    if (hasShowableQuote(request)) {
        makeActiveLocate(request);
    } else if (activeLocate !== null && activeLocate.id === request.id) {
        clearActiveLocate();
    }
    renderLocateHistory();
    if (!locatePaneOpen && !el.locateToggle.classList.contains("hidden")) {
        setLocatePaneOpen(true);
    }
}

// The state's list neither clears the shown quote nor opens the pane: it only brings the
// history up to date and shows the quotes it holds.
export function updateLocatesFromState(requests) {
    if (!Array.isArray(requests) || requests.length === 0) {
        return;
    }
    for (const request of requests) {
        if (!request || !request.id) {
            continue;
        }
        upsertLocate(request);
        if (hasShowableQuote(request)) {
            makeActiveLocate(request);
        }
    }
    renderLocateHistory();
}

function locateRateText(quote) {
    return LOCATE_TEXT.dollar + Number(quote.ratePerShare).toFixed(4);
}

// A quote that comes into the box is scrolled into the pane's view, so that it cannot run out
// unseen below the fold of a small window; one shown again by a later update leaves the pane
// where the user scrolled it.
function showLocateQuote(request) {
    const quote = request.quote;
    const arriving = el.locateQuote.classList.contains("hidden") || el.quoteSymbol.dataset.id !== request.id;
    el.quoteSymbol.dataset.id = request.id;
    setShown(el.locateQuote, true);
    el.quoteSymbol.textContent = request.symbol ?? "";
    el.available.textContent = formatGrouped(Number(quote.availableQuantity ?? 0));
    el.rate.textContent = locateRateText(quote);
    el.total.textContent = LOCATE_TEXT.dollar + Number(quote.totalCost).toFixed(2);
    startCountdown(quote.expiresAt);
    if (arriving) {
        el.locateQuote.scrollIntoView({ block: "nearest" });
    }
}

function hideLocateQuote() {
    setShown(el.locateQuote, false);
    stopLocateCountdown();
}

function setCountdown(text, className) {
    el.countdown.textContent = text;
    el.countdown.className = className;
}

function countdownClass(secondsLeft) {
    if (secondsLeft <= LOCATE_COUNTDOWN.urgentSeconds) {
        return "urgent";
    }
    return secondsLeft <= LOCATE_COUNTDOWN.warningSeconds ? "warning" : "";
}

// A quote without a readable expiry shows no countdown at all: the last quote's would
// otherwise stand beside it as if it were this one's.
function startCountdown(expiresAt) {
    stopLocateCountdown();
    const expiry = expiresAt ? new Date(expiresAt).getTime() : Number.NaN;
    if (Number.isNaN(expiry)) {
        setCountdown("", "");
        return;
    }
    // Set before the first tick, so a quote that has already expired stops it at once.
    locateCountdownTimer = setInterval(() => tickCountdown(expiry), LOCATE_COUNTDOWN.tickMs);
    tickCountdown(expiry);
}

function tickCountdown(expiry) {
    const secondsLeft = Math.max(0, Math.ceil((expiry - Date.now()) / 1000));
    if (secondsLeft > 0) {
        setCountdown(String(secondsLeft) + LOCATE_TEXT.secondsSuffix, countdownClass(secondsLeft));
        return;
    }
    setCountdown(LOCATE_TEXT.expired, "urgent");
    stopLocateCountdown();
    declineExpiredLocate();
}

function stopLocateCountdown() {
    if (locateCountdownTimer !== null) {
        clearInterval(locateCountdownTimer);
        locateCountdownTimer = null;
    }
}

// Nothing reports on this decline: the broker's status update tells how it went.
function declineExpiredLocate() {
    if (activeLocate === null) {
        return;
    }
    const request = activeLocate;
    expiredLocateQuotes.add(expiredQuoteKey(request));
    invoke("decline_short_locate", { locateId: request.id }).catch(() => {});
    clearActiveLocate();
}

// The accepts and declines the broker took, by command and request.
const answeredLocateActions = new Set();

function latestStatusOf(id) {
    const known = locateHistory.find((request) => request.id === id);
    return known ? known.status : undefined;
}

// The status names the request that was clicked, even when an update has replaced the active
// one before the answer came.
async function answerActiveLocate(button, command, donePrefix, errorPrefix) {
    if (activeLocate === null) {
        return;
    }
    const request = activeLocate;
    const action = command + "\u0000" + request.id;
    if (!firstActivation(action)) {
        return;
    }
    button.disabled = true;
    try {
        await invoke(command, { locateId: request.id });
        answeredLocateActions.add(action);
        setLocateStatus(donePrefix + (request.symbol ?? ""));
    } catch (error) {
        // A repeat of an answer that went through fails against a request already answered; it
        // needs no error beside the status that shows so.
        if (!(answeredLocateActions.has(action) && FINAL_LOCATE_STATUSES.has(latestStatusOf(request.id)))) {
            setLocateStatus(errorPrefix + errorText(error));
        }
    }
    button.disabled = false;
}

function acceptActiveLocate() {
    return answerActiveLocate(
        el.accept,
        "accept_short_locate",
        LOCATE_TEXT.acceptedPrefix,
        LOCATE_TEXT.acceptErrorPrefix,
    );
}

function declineActiveLocate() {
    return answerActiveLocate(
        el.decline,
        "decline_short_locate",
        LOCATE_TEXT.declinedPrefix,
        LOCATE_TEXT.declineErrorPrefix,
    );
}

function locateRow(request) {
    const row = document.createElement("tr");
    if (FINAL_LOCATE_STATUSES.has(request.status)) {
        row.className = "final";
    }
    const quote = request.quote;
    row.append(
        td(request.symbol || TEXT.unknown),
        td(formatGrouped(Number(request.requestedQuantity ?? 0)), "num"),
        td(quote ? locateRateText(quote) : TEXT.none, "num"),
        td(request.status || TEXT.unknown, LOCATE_STATUS_CLASSES[request.status]),
        td(formatTime(request.createdAt)),
    );
    return row;
}

function renderLocateHistory() {
    if (locateHistory.length === 0) {
        el.locateBody.replaceChildren();
        setShown(el.locateEmpty, true);
        return;
    }
    setShown(el.locateEmpty, false);
    const rows = document.createDocumentFragment();
    for (const request of locateHistory) {
        rows.append(locateRow(request));
    }
    el.locateBody.replaceChildren(rows);
}

// The destination list stays: the next session of the same broker offers the same ones.
export function resetLocatePane() {
    activeLocate = null;
    locateHistory = [];
    hideLocateQuote();
    renderLocateHistory();
    setShown(el.locateToggle, false);
    if (locatePaneOpen) {
        setLocatePaneOpen(false);
    }
}

export function installLocatePane() {
    el.locateToggle.addEventListener("click", toggleLocatePane);
    el.close.addEventListener("click", toggleLocatePane);
    el.submit.addEventListener("click", requestLocate);
    el.symbol.addEventListener("keydown", onLocateSymbolKey);
    el.accept.addEventListener("click", acceptActiveLocate);
    el.decline.addEventListener("click", declineActiveLocate);
    listen("short-locate-update", onLocateUpdate);
    listen("short-locate-destinations", onLocateDestinations);
}
