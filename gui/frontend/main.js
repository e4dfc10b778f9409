// The page's script. It talks to the native side only through the page API that the window
// shell injects (window.velmora: invoke a command by name, listen to an event by name), keeps
// its state in the page-level variables below and changes the document directly. Every text
// that comes from a broker or from the configuration is written with textContent, never as
// markup.
"use strict";

// ---------------------------------------------------------------------------------------------
// Fixed texts, one place each.

const TEXT = Object.freeze({
    disconnected: "Disconnected",
    connect: "Connect",
    disconnect: "Disconnect",
    connectingTo: "Connecting to ",
    ellipsis: "\u2026",
    errorPrefix: "Error: ",
    refreshing: "Refreshing\u2026",
    refreshed: "Refreshed",
    refreshErrorPrefix: "Refresh error: ",
    switching: "Switching\u2026",
    switchFailedPrefix: "Switch failed: ",
    updatedPrefix: "Updated: ",
    none: "--",
    unknown: "?",
    paper: "Paper",
    live: "Live",
    partSeparator: " \u00b7 ",
    noAccount: "No account",
    noHotkeys: "No hotkeys configured",
    splashAppTitle: "App",
    splashTradeTitle: "Trading",
    close: "Close",
    cancel: "Cancel",
    noLocateRequests: "No locate requests",
    consoleHotkeys: "Failed to load hotkeys:",
    consoleTheme: "Failed to load theme:",
    consoleInit: "init failed:",
});

const BROKER_LABELS = Object.freeze({ dxtrade: "dxTrade", ibkr: "IBKR" });
const DEFAULT_BROKER = "dxtrade";

const SPLASH_APP_KEYS = Object.freeze([
    ["Esc", "Config"],
    ["c", "Connect"],
    ["d", "Disconnect"],
    ["b", "Buy mode"],
    ["s", "Sell mode"],
    ["l", "Locate pane"],
    ["r", "Refresh"],
    ["t", "Cycle theme"],
    ["?", "This screen"],
]);

const ACTION_LABELS = Object.freeze({
    limit_buy: "Limit Buy",
    limit_sell: "Limit Sell",
    market_buy: "Market Buy",
    market_sell: "Market Sell",
    close_position: "Close Position",
    close_half: "Close Half",
    fill_half_bp: "50% Buying Power",
    fill_full_bp: "100% Buying Power",
});

const THEMES = Object.freeze(["default", "terminal", "cyberpunk", "blood", "metal"]);
const THEME_LABELS = Object.freeze({
    default: "Default",
    terminal: "Terminal Green",
    cyberpunk: "Neon Cyberpunk",
    blood: "Blood Red",
    metal: "Metal",
});

const FINAL_STATUSES = new Set(["FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"]);
const FINAL_LOCATE_STATUSES = new Set(["ACCEPTED", "DECLINED", "EXPIRED", "FAILED"]);
const LOCATE_STATUS_CLASSES = Object.freeze({
    ACCEPTED: "positive",
    DECLINED: "negative",
    FAILED: "negative",
    EXPIRED: "negative",
    QUOTED: "accent",
});

const EASY_TO_BORROW_FIELDS = Object.freeze(["VELOCITY_EASY_TO_BORROW", "VISION_EASY_TO_BORROW"]);
const BORROW_EASY = "ETB";
const BORROW_HARD = "HTB";

const TIMING = Object.freeze({
    lastUpdateDelayMs: 1000,
    splashDismissMs: 4000,
    splashArmMs: 50,
    splashFadeMs: 300,
});

// Remaining quantity at or below which an opening fill counts as used up; filled quantities are
// floats, so an exact zero test would leave dust behind.
const FILL_EPSILON = 0.0001;

// ---------------------------------------------------------------------------------------------
// The page API, kept behind two functions so that no other line depends on its shape.

function invoke(command, args) {
    return args === undefined ? window.velmora.invoke(command) : window.velmora.invoke(command, args);
}

function listen(event, handler) {
    return window.velmora.listen(event, handler);
}

// A command's rejection is its bare error text; anything else (a failure inside the page) is
// shown by its own description.
function errorText(error) {
    return typeof error === "string" ? error : String(error);
}

// ---------------------------------------------------------------------------------------------
// Elements, looked up once.

function byId(id) {
    return document.getElementById(id);
}

const el = {
    connectBtn: byId("connect-btn"),
    statusDot: byId("status-dot"),
    statusText: byId("status-text"),
    locateToggle: byId("locate-toggle"),
    accountSelect: byId("account-select"),
    accountDesc: byId("account-desc"),
    orderBar: byId("order-bar"),
    obSymbol: byId("ob-symbol"),
    obBorrow: byId("ob-borrow"),
    obQuote: byId("ob-quote"),
    obStatus: byId("ob-status"),
    posCount: byId("pos-count"),
    positionsBody: byId("positions-body"),
    positionsEmpty: byId("positions-empty"),
    ordCount: byId("ord-count"),
    ordersBody: byId("orders-body"),
    ordersEmpty: byId("orders-empty"),
    locatePane: byId("locate-pane"),
    locDest: byId("loc-dest"),
    locateQuote: byId("locate-quote"),
    locateBody: byId("locate-body"),
    locateEmpty: byId("locate-empty"),
    lastUpdate: byId("last-update"),
    hotkeySplash: byId("hotkey-splash"),
    splashAppKeys: byId("splash-app-keys"),
    splashTradeKeys: byId("splash-trade-keys"),
    cfgBroker: byId("cfg-broker"),
};

const METRIC_CELLS = Object.freeze([
    { element: byId("m-equity"), field: "equity", signed: false },
    { element: byId("m-bp"), field: "stockBuyingPower", signed: false },
    { element: byId("m-openpl"), field: "openPl", signed: true },
    { element: byId("m-dayrpl"), field: "dayClosedPl", signed: true },
    { element: byId("m-margin"), field: "initialMargin", signed: false },
]);

// ---------------------------------------------------------------------------------------------
// Page-level state. A reload of the page starts it afresh.

let connected = false;
let currentBrokerLabel = TEXT.disconnected;
let splashOpen = false;
let updatePending = false;
let currentMetrics = null;
let cachedPositions = new Map();
let currentPrices = new Map();
let hotkeyMap = new Map();
let sessionOrders = new Map();
let configModalOpen = false;
let currentThemeIndex = 0;
let locatePaneOpen = false;
let activeLocate = null;
let locateHistory = [];
let locateCountdownTimer = null;
// A connect runs from the first click or key until its command answers; a second one started
// meanwhile would log in twice and install two sessions.
let connectPending = false;
// The account the broker last reported as current; the account select shows it whenever it
// shows no pick of the user's.
let currentAccountId = "";
// One switch at a time: two under way at once end on whichever answers last, which need not be
// the account the select shows.
let switchPending = false;
// The select shows an entry that the arrow keys passed over and the user has not picked yet.
let accountBrowsing = false;
// The key being pressed in the account select moves it from entry to entry.
let accountMoveKey = false;

const splashTimers = { dismiss: null, arm: null, fade: null };
let splashKeyListener = null;

// ---------------------------------------------------------------------------------------------
// Shared formatting.

function isAbsent(value) {
    return value === null || value === undefined;
}

function fmt(value) {
    return isAbsent(value) ? TEXT.none : Number(value).toFixed(2);
}

function td(text, className) {
    const cell = document.createElement("td");
    cell.textContent = text;
    if (className) {
        cell.className = className;
    }
    return cell;
}

// The fields toLocaleTimeString() shows, in the environment's locale. Built once: every order
// row shows a time, and a formatter made per call costs more than the rest of the row.
const timeOfDayFormat = new Intl.DateTimeFormat(undefined, {
    hour: "numeric",
    minute: "numeric",
    second: "numeric",
});
const groupedNumberFormat = new Intl.NumberFormat();

function formatTimeOfDay(date) {
    return timeOfDayFormat.format(date);
}

function formatTime(timestamp) {
    if (!timestamp) {
        return TEXT.none;
    }
    const date = new Date(timestamp);
    return Number.isNaN(date.getTime()) ? TEXT.none : formatTimeOfDay(date);
}

function formatGrouped(number) {
    return groupedNumberFormat.format(number);
}

// What each kind of number field takes: decimals or whole numbers only, and the bound its value
// must pass (`above`: greater than; `atLeast`: equal or greater).
const FIELD_NUMBERS = Object.freeze({
    quantity: Object.freeze({ whole: false, above: 0 }),
    price: Object.freeze({ whole: false, above: 0 }),
    shares: Object.freeze({ whole: true, above: 0 }),
    clientId: Object.freeze({ whole: true, atLeast: 0 }),
});

// One plain decimal number, an exponent allowed as the number fields themselves take it; no hex,
// no "Infinity" or "NaN", nothing before or after it.
const DECIMAL_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

function withinBounds(number, kind) {
    if (kind.whole && !Number.isSafeInteger(number)) {
        return false;
    }
    if ("above" in kind && !(number > kind.above)) {
        return false;
    }
    return !("atLeast" in kind) || number >= kind.atLeast;
}

// The one reader of every number field: { value } with the number, or null for an empty field;
// { refused: true } when the field holds anything but one number of its kind. Reading only a
// leading part ("1e5" as 1, "12.7" as 12) would send a number the user never typed. A number
// field that the engine could not parse reports an empty value, so its badInput tells typed junk
// from an empty field.
function readFieldNumber(input, kind) {
    if (input.validity && input.validity.badInput) {
        return { refused: true };
    }
    const text = input.value.trim();
    if (text === "") {
        return { value: null };
    }
    const number = DECIMAL_NUMBER.test(text) ? Number(text) : Number.NaN;
    return Number.isFinite(number) && withinBounds(number, kind) ? { value: number } : { refused: true };
}

// The field's number, or null when it is empty or holds no number of its kind.
function fieldNumber(input, kind) {
    return readFieldNumber(input, kind).value ?? null;
}

function signClass(value) {
    return value >= 0 ? "positive" : "negative";
}

function setShown(element, shown) {
    element.classList.toggle("hidden", !shown);
}

function joinParts(parts) {
    return parts.filter((part) => part).join(TEXT.partSeparator);
}

function brokerLabel(brokerType) {
    return Object.hasOwn(BROKER_LABELS, brokerType) ? BROKER_LABELS[brokerType] : brokerType;
}

function paperText(account) {
    return account.paperMoney === true ? TEXT.paper : TEXT.live;
}

// The toolbar keeps to one line and cuts a long text short; its title holds all of it.
function setStatus(text) {
    el.statusText.textContent = text;
    el.statusText.title = text;
}

function setOrderStatus(text) {
    el.obStatus.textContent = text;
}

function orderBarSymbol() {
    return el.obSymbol.value.trim().toUpperCase();
}

// ---------------------------------------------------------------------------------------------
// --- Themes ---
// A palette is picked by the root element's data-theme attribute; the default palette is the
// root's own, so a name that no palette knows shows the default colours.

const THEME_TEXT = Object.freeze({
    statusPrefix: "Theme: ",
    consoleSave: "Failed to save theme:",
});

function applyTheme(name) {
    if (!name || name === "default") {
        document.documentElement.removeAttribute("data-theme");
    } else {
        document.documentElement.setAttribute("data-theme", name);
    }
    const index = THEMES.indexOf(name);
    currentThemeIndex = index < 0 ? 0 : index;
}

// The theme stays on screen when it cannot be stored.
function cycleTheme() {
    const name = THEMES[(currentThemeIndex + 1) % THEMES.length];
    applyTheme(name);
    invoke("save_theme", { theme: name }).catch((error) => console.error(THEME_TEXT.consoleSave, error));
    setOrderStatus(THEME_TEXT.statusPrefix + THEME_LABELS[name]);
}

// The configuration's broker type lives in the dialog's broker select, so the broker label
// always follows the configured broker.
function adoptConfiguredBroker(config) {
    el.cfgBroker.value = config.broker_type || DEFAULT_BROKER;
    currentBrokerLabel = brokerLabel(el.cfgBroker.value);
}

// ---------------------------------------------------------------------------------------------
// Connection display and actions.

function showConnectedControls(isConnected) {
    el.statusDot.className = isConnected ? "connected" : "disconnected";
    el.connectBtn.textContent = isConnected ? TEXT.disconnect : TEXT.connect;
    el.connectBtn.classList.toggle("connected", isConnected);
    setShown(el.orderBar, isConnected);
    setShown(el.accountSelect, isConnected);
}

function onConnectionStatus(event) {
    const payload = event.payload || {};
    connected = payload.connected === true;
    showConnectedControls(connected);
    if (connected) {
        currentBrokerLabel = brokerLabel(el.cfgBroker.value);
        setStatus(currentBrokerLabel);
    } else {
        setStatus(TEXT.disconnected);
    }
    // The connect command emits before it answers; its session is not settled until it has.
    el.connectBtn.disabled = connectPending;
    if (!connected) {
        resetSessionDisplay();
    }
}

// What a session showed goes when it ends; the session order list and the order bar's fields
// stay for the next connect.
function resetSessionDisplay() {
    setOrderStatus("");
    el.accountSelect.replaceChildren();
    delete el.accountSelect.dataset.ids;
    currentAccountId = "";
    accountBrowsing = false;
    el.accountDesc.textContent = "";
    updateMetrics(null);
    undrawnState = null;  // a state that came before the end is not drawn after it
    clearTable(positionRows, el.posCount, el.positionsEmpty);
    clearTable(orderRows, el.ordCount, el.ordersEmpty);
    resetLocatePane();
    el.lastUpdate.textContent = TEXT.none;
}

function handleConnectButton() {
    if (connected) {
        handleDisconnect();
    } else {
        handleConnect();
    }
}

async function handleConnect() {
    if (connectPending) {
        return;
    }
    connectPending = true;
    el.connectBtn.disabled = true;
    let failure = null;
    try {
        adoptConfiguredBroker(await invoke("get_config"));
        setStatus(TEXT.connectingTo + currentBrokerLabel + TEXT.ellipsis);
        await invoke("connect");
    } catch (error) {
        failure = error;
    }
    connectPending = false;
    el.connectBtn.disabled = false;
    if (failure !== null) {
        setStatus(TEXT.errorPrefix + errorText(failure));
        return;
    }
    try {
        const destinations = await invoke("get_short_locate_destinations");
        if (Array.isArray(destinations) && destinations.length > 0) {
            updateLocateDestinations(destinations);
        }
    } catch (error) {
        // A broker without short locates simply offers none.
    }
}

async function handleDisconnect() {
    el.connectBtn.disabled = true;
    sessionOrders.clear();
    sessionOrderSignatures.clear();
    try {
        await invoke("disconnect");
    } catch (error) {
        setStatus(TEXT.errorPrefix + errorText(error));
    }
    el.connectBtn.disabled = connectPending;
}

async function handleRefresh() {
    setStatus(TEXT.refreshing);
    try {
        await invoke("refresh");
        setStatus(TEXT.refreshed);
    } catch (error) {
        setStatus(TEXT.refreshErrorPrefix + errorText(error));
    }
}

// ---------------------------------------------------------------------------------------------
// Live display.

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
    if (!isAbsent(state.metrics)) {
        currentMetrics = state.metrics;
    }
    if (Array.isArray(state.positions)) {
        cachePositions(state.positions);
    }
    if (state.prices) {
        for (const [symbol, quote] of Object.entries(state.prices)) {
            currentPrices.set(symbol, quote);
        }
    }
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
    if (symbol && currentPrices.has(symbol)) {
        updateQuoteDisplay(symbol);
    }
    updateBorrowFromInstruments(state.instruments);
}

// The parts of the display that both start-up and every "state-update" draw from a state.
function renderState(state) {
    updateMetrics(state.metrics);
    updatePositions(state.positions || []);
    updateOrders(state.orders || []);
    updateAccountInfo(state.current_account);
    updateAccountSelect(state.accounts, state.current_account);
}

function cachePositions(positions) {
    cachedPositions = new Map();
    for (const position of positions) {
        if (position.symbol) {
            cachedPositions.set(position.symbol, position.quantity ?? 0);
        }
    }
}

// Writing a text or class that is already there still makes the page lay itself out again.
function setText(element, text) {
    if (element.textContent !== text) {
        element.textContent = text;
    }
}

function setClass(element, className) {
    if (element.className !== className) {
        element.className = className;
    }
}

function updateMetrics(metrics) {
    for (const cell of METRIC_CELLS) {
        if (isAbsent(metrics)) {
            setText(cell.element, TEXT.none);
            setClass(cell.element, "metric-value");
            continue;
        }
        let value = metrics[cell.field];
        if (cell.signed) {
            value = value ?? 0;
            setClass(cell.element, "metric-value " + signClass(value));
        } else {
            setClass(cell.element, "metric-value");
        }
        setText(cell.element, fmt(value));
    }
}

function updateAccountInfo(account) {
    if (isAbsent(account)) {
        return;
    }
    const assetTypes = Array.isArray(account.tradeAssetTypes) ? account.tradeAssetTypes.join("/") : "";
    setText(el.accountDesc, joinParts([
        account.accountCode,
        paperText(account),
        assetTypes,
        account.currency,
    ]));
}

// Rebuilt only when the ids change, so the list the user may be looking at stays put; setting
// the value from here fires no "change", so it never counts as the user's pick. An entry the
// user is passing over with the arrow keys stays shown until it is picked or left.
function updateAccountSelect(accounts, currentAccount) {
    if (!Array.isArray(accounts) || accounts.length === 0) {
        return;
    }
    const select = el.accountSelect;
    const currentId = isAbsent(currentAccount) || isAbsent(currentAccount.id) ? "" : String(currentAccount.id);
    if (currentId) {
        currentAccountId = currentId;
    }
    const ids = accounts.map((account) => String(account.id)).join(",");
    if (ids !== select.dataset.ids) {
        accountBrowsing = false;
        const options = accounts.map((account) => {
            const option = document.createElement("option");
            option.value = String(account.id);
            option.textContent = joinParts([String(account.id), account.accountCode, paperText(account)]);
            return option;
        });
        select.replaceChildren(...options);
        select.dataset.ids = ids;
    }
    if (!accountBrowsing) {
        showCurrentAccount();
    }
}

// With no current account the select would show its first entry, as if orders went there;
// it shows a placeholder instead, which cannot be picked.
function showCurrentAccount() {
    const select = el.accountSelect;
    if (select.options.length === 0) {
        return;
    }
    const first = select.options[0];
    const placeholder = first.value === "" ? first : null;
    if (currentAccountId) {
        placeholder?.remove();
        if (currentAccountId !== select.value) {
            select.value = currentAccountId;
        }
        return;
    }
    if (placeholder) {
        placeholder.selected = true;
        return;
    }
    const option = document.createElement("option");
    option.value = "";
    option.disabled = true;
    option.textContent = TEXT.noAccount;
    select.prepend(option);
    option.selected = true;
}

// Keys that step a closed select from entry to entry (a printable key jumps to the entry it
// starts); each step fires "change" at once. Space and Alt with an arrow open the list instead.
const SELECT_STEP_KEYS = new Set([
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "Home",
    "End",
    "PageUp",
    "PageDown",
]);

function stepsSelect(keyEvent) {
    if (keyEvent.altKey || keyEvent.ctrlKey) {
        return false;
    }
    return SELECT_STEP_KEYS.has(keyEvent.key) || (keyEvent.key.length === 1 && keyEvent.key !== " ");
}

// Enter picks the entry the arrow keys led to; it does not open the list. A step counts as
// passing over an entry even when the web view fires no "change" for it (it does not when the
// step lands on the entry of its last "change").
function onAccountSelectKeyDown(keyEvent) {
    if (keyEvent.key === "Enter") {
        keyEvent.preventDefault();
        pickShownAccount();
        return;
    }
    accountMoveKey = stepsSelect(keyEvent);
    if (accountMoveKey) {
        accountBrowsing = true;
    }
}

// A change while a stepping key is down only shows an entry in passing; any other change (a
// pick from the open list) is the user's choice.
function onAccountSelectChange() {
    if (!accountMoveKey) {
        pickShownAccount();
    }
}

// Leaving the select without a pick shows the account that orders go to again.
function onAccountSelectBlur() {
    accountMoveKey = false;
    if (accountBrowsing) {
        accountBrowsing = false;
        showCurrentAccount();
    }
}

async function pickShownAccount() {
    accountBrowsing = false;
    const accountId = el.accountSelect.value;
    if (!accountId || accountId === currentAccountId) {
        return;
    }
    if (switchPending) {
        showCurrentAccount();
        return;
    }
    switchPending = true;
    sessionOrders.clear();
    sessionOrderSignatures.clear();
    setStatus(TEXT.switching);
    try {
        await invoke("switch_account", { accountId });
    } catch (error) {
        setStatus(switchFailureText(errorText(error)));
        showCurrentAccount();
    } finally {
        switchPending = false;
    }
}

// The command already names a refused switch "Switch failed: ..."; its other failures (the
// live-account guard, no connection) come bare.
function switchFailureText(error) {
    return error.startsWith(TEXT.switchFailedPrefix) ? error : TEXT.switchFailedPrefix + error;
}

function scheduleLastUpdate() {
    if (updatePending) {
        return;
    }
    updatePending = true;
    setTimeout(() => {
        el.lastUpdate.textContent = TEXT.updatedPrefix + formatTimeOfDay(new Date());
        updatePending = false;
    }, TIMING.lastUpdateDelayMs);
}

// No one order of this desk is meant to be larger; anything above it is a slip of the keyboard
// (an exponent, an extra digit) that the broker would otherwise take as it comes.
const MAX_ORDER_QUANTITY = 10_000_000;

// ---------------------------------------------------------------------------------------------
// Order bar: the symbol lookup with its name, borrow badge and quote line, the side, type and
// price controls, SEND, and the price and quantity rules that the hotkeys and the Close buttons
// share.

const ORDER_TEXT = Object.freeze({
    enterSymbolFirst: "Enter symbol first",
    notConnected: "Not connected",
    noQuantity: "No quantity",
    noPriceData: "No price data",
    noBuyingPower: "No buying power data",
    qtyTooSmall: "Qty too small",
    unknownActionPrefix: "Unknown action: ",
    enterSymbol: "Enter symbol",
    enterQuantity: "Enter quantity",
    enterPrice: "Enter price",
    invalidPricePrefix: "Invalid price: ",
    invalidPriceOffset: "Invalid price offset",
    quantityTooLarge: "Quantity above " + formatGrouped(MAX_ORDER_QUANTITY),
    alreadyClosingPrefix: "Already closing ",
    sending: "Sending...",
    orderSent: "Order sent",
    pending: "...",
    at: " @ ",
    closeErrorPrefix: "Close error: ",
    cancelErrorPrefix: "Cancel error: ",
});

const SIDE_WORDS = Object.freeze({
    BUY: Object.freeze({ verb: "Buying", past: "Bought" }),
    SELL: Object.freeze({ verb: "Selling", past: "Sold" }),
});

const LOOKUP_DELAY_MS = 350;

const ob = {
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

function updateQuoteDisplay(symbol) {
    const quote = currentPrices.get(symbol);
    const line = el.obQuote;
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
        parts.push(span("quote-sep", " / "));
    }
    if (!isAbsent(quote.ask)) {
        parts.push(span("ask", fmt(quote.ask)));
    }
    if (!isAbsent(quote.last)) {
        parts.push(span("last", "Last: " + fmt(quote.last)));
    }
    line.replaceChildren(...parts);
}

function setBorrowBadge(text, className) {
    el.obBorrow.textContent = text;
    el.obBorrow.className = className;
}

function updateBorrowFromInstruments(instruments) {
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
    setBorrowBadge(easy ? BORROW_EASY : BORROW_HARD, easy ? "etb" : "htb");
}

// The badge as a lookup reports it: easy to borrow, any other status as it comes, or nothing.
function showBorrowStatus(status) {
    if (!status) {
        setBorrowBadge("", "");
    } else {
        setBorrowBadge(status, status === BORROW_EASY ? "etb" : "htb");
    }
}

function clearSymbolInfo() {
    ob.symbolName.textContent = "";
    setBorrowBadge("", "");
}

function nonZeroOr(value, fallback) {
    return !isAbsent(value) && value !== 0 ? value : fallback;
}

function toNearestCent(value) {
    return Math.round(value * 100) / 100;
}

// A limit at zero or below acts like a market order, and one that is not a number is no order
// at all: every path that prices an order asks this before anything goes out.
function isUsablePrice(price) {
    return typeof price === "number" && Number.isFinite(price) && price > 0;
}

// Why an order of this quantity must not go out, or "" when it may. `missingText` names a
// quantity that is absent, zero or negative in the words of the path that asks.
function quantityProblem(quantity, missingText) {
    if (typeof quantity !== "number" || !Number.isFinite(quantity) || quantity <= 0) {
        return missingText;
    }
    return quantity > MAX_ORDER_QUANTITY ? ORDER_TEXT.quantityTooLarge : "";
}

// A limit buy joins the bid plus the offset, a limit sell the ask minus it; the last price
// stands in for a missing or zero side. Answers the price (null when the quote has nothing to
// go by) and the problem that stops an order at it ("" when there is none): a quote whose
// price is zero or below is no price data, and an offset that takes the price to zero or below
// gives an invalid price.
function getLimitPrice(symbol, side, offset) {
    const quote = currentPrices.get(symbol);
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
function getPositionSide(symbol) {
    return (cachedPositions.get(symbol) ?? 0) > 0 ? "SELL" : "BUY";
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
    const quote = symbol ? currentPrices.get(symbol) : undefined;
    if (!quote) {
        return;
    }
    const value = side === "BUY" ? nonZeroOr(quote.ask, quote.last) : nonZeroOr(quote.bid, quote.last);
    if (!isAbsent(value)) {
        ob.price.value = Number(value).toFixed(2);
    }
}

function onOrderTypeChange() {
    ob.price.disabled = ob.type.value === "MARKET";
}

function onSymbolInput() {
    clearTimeout(symbolLookupTimer);
    symbolLookupTimer = null;
    const query = el.obSymbol.value.trim();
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
// replace what was typed.
function onSymbolKeyDown(event) {
    if (event.key !== "Enter") {
        return;
    }
    event.preventDefault();
    const query = el.obSymbol.value.trim();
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
    const stillTyped = el.obSymbol.value.trim() === query;
    if (adoptResult && stillTyped) {
        el.obSymbol.value = symbol;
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
    if (connected) {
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

async function handlePlaceOrder() {
    const limit = ob.type.value === "LIMIT";
    const order = {
        symbol: orderBarSymbol(),
        side: currentSide(),
        orderType: ob.type.value,
        quantity: fieldNumber(ob.qty, FIELD_NUMBERS.quantity),
        price: limit ? fieldNumber(ob.price, FIELD_NUMBERS.price) : null,
        tif: ob.tif.value,
    };
    const problem = orderFormProblem(order);
    if (problem) {
        setOrderStatus(problem);
        return;
    }
    setOrderStatus(ORDER_TEXT.sending);
    ob.send.disabled = true;
    try {
        await invoke("place_order", order);
        setOrderStatus(ORDER_TEXT.orderSent);
    } catch (error) {
        setOrderStatus(TEXT.errorPrefix + errorText(error));
    } finally {
        ob.send.disabled = false;
    }
}

function closeSymbolPosition(symbol, fraction, price) {
    return invoke("close_symbol_position", { symbol, fraction, price });
}

el.obSymbol.addEventListener("input", onSymbolInput);
el.obSymbol.addEventListener("keydown", onSymbolKeyDown);
ob.buy.addEventListener("click", () => setSide("BUY"));
ob.sell.addEventListener("click", () => setSide("SELL"));
ob.type.addEventListener("change", onOrderTypeChange);
ob.send.addEventListener("click", handlePlaceOrder);

// ---------------------------------------------------------------------------------------------
// Positions and orders tables.

function clearTable(table, count, emptyMessage) {
    table.clear();
    count.textContent = "0";
    setShown(emptyMessage, true);
}

// A table body whose rows are kept by key and drawn only where the trader can see them: the
// rows in view plus a margin exist, two spacers stand in for the rest so the scroll height is
// that of the whole table, and a new list keeps the row at the top of the view where it was. A
// kept row keeps its element and only its cells whose text or class changed are written, and a
// body whose rows stayed in place is not touched, so an update that changes a few cells costs
// the page a few cells, however long the list.
// Each item: { key, rowClass, cells: [[text, className], ...], action: { text, className, key,
// busy, onClick } }; the action's button acts on `key` (a position's symbol, an order's chain
// id), is drawn disabled while `busy` holds that key, and reads the newest item of its row when
// clicked.
const ROW_WINDOW = Object.freeze({
    // About two screens of rows each side, so a quick scroll does not show empty space.
    marginRows: 32,
    // A list this short is drawn whole: its rows cost less than keeping a window over them.
    wholeUpTo: 100,
    // The height assumed until a drawn row has been measured.
    guessedRowHeight: 27,
});

class KeyedRows {
    constructor(body, scroller) {
        this.body = body;
        this.scroller = scroller;
        this.items = [];
        this.indexByKey = new Map();
        this.rows = new Map();
        this.order = [];
        this.rowHeight = 0;
        this.columns = new ColumnSizer(body);
        this.spacerBefore = spacerAround(body, "beforebegin");
        this.spacerAfter = spacerAround(body, "afterend");
        scroller.addEventListener("scroll", () => this.drawWindow());
        new ResizeObserver(() => this.drawWindow()).observe(scroller);
    }

    clear() {
        this.body.replaceChildren();
        this.items = [];
        this.indexByKey = new Map();
        this.rows = new Map();
        this.order = [];
        setSpacerHeight(this.spacerBefore, 0);
        setSpacerHeight(this.spacerAfter, 0);
    }

    render(items) {
        const anchor = this.viewAnchor();
        this.items = items;
        this.indexByKey = uniqueKeys(items);
        this.columns.fit(items);
        const anchored = anchor ? this.indexByKey.get(anchor.key) : undefined;
        if (anchored === undefined || anchored === anchor.index) {
            this.drawWindow();
            return;
        }
        // The list moved under the view (an order arrived above it, a re-sort): the row the
        // trader was looking at stays where it was on the screen.
        const scrollTop = anchor.bodyTop + anchored * this.height() + anchor.offset;
        this.drawWindow(scrollTop);
        this.scroller.scrollTop = scrollTop;
    }

    height() {
        return this.rowHeight || ROW_WINDOW.guessedRowHeight;
    }

    // Where the body's rows start in the scroller's content: under the heading, which stays in
    // view (sticky) and so cannot tell where the table is.
    bodyTop() {
        const table = this.columns.table;
        return (
            table.getBoundingClientRect().top -
            this.scroller.getBoundingClientRect().top +
            this.scroller.scrollTop +
            table.tHead.offsetHeight
        );
    }

    // The row at the top of the view and how far into it the view starts; none while the view
    // is above the rows, where new rows at the top should come into sight.
    viewAnchor() {
        if (this.items.length === 0 || this.scroller.scrollTop === 0) {
            return null;
        }
        const bodyTop = this.bodyTop();
        const intoRows = this.scroller.scrollTop - bodyTop;
        if (intoRows <= 0) {
            return null;
        }
        const index = Math.min(this.items.length - 1, Math.floor(intoRows / this.height()));
        return {
            key: this.keyAt(index),
            index,
            bodyTop,
            offset: intoRows - index * this.height(),
        };
    }

    keyAt(index) {
        return this.items[index].uniqueKey;
    }

    // The rows from a little above the view to a little below it; the first is even, so the
    // rows' stripes stay with their rows as the view moves.
    windowAround(scrollTop) {
        if (this.items.length <= ROW_WINDOW.wholeUpTo) {
            return { first: 0, last: this.items.length };
        }
        const height = this.height();
        const viewHeight = this.scroller.clientHeight;
        const intoRows = scrollTop - this.bodyTop();
        const firstInView = Math.max(0, Math.floor(intoRows / height));
        const lastInView = Math.ceil((intoRows + viewHeight) / height);
        const first = Math.max(0, firstInView - ROW_WINDOW.marginRows) & ~1;
        const last = Math.min(this.items.length, Math.max(first, lastInView) + ROW_WINDOW.marginRows);
        return { first: Math.min(first, last), last };
    }

    drawWindow(scrollTop = this.scroller.scrollTop) {
        const { first, last } = this.windowAround(scrollTop);
        const kept = new Map();
        const order = [];
        for (let i = first; i < last; i += 1) {
            const item = this.items[i];
            const row = this.rows.get(item.uniqueKey);
            const drawn = row ? updateKeyedRow(row, item) : keyedRow(item);
            kept.set(item.uniqueKey, drawn);
            order.push(drawn);
        }
        const moved = order.length !== this.order.length || order.some((row, i) => row !== this.order[i]);
        if (moved) {
            this.body.replaceChildren(...order.map((row) => row.element));
        }
        this.rows = kept;
        this.order = order;
        // The spacers before any measuring: a layout with the new rows but the old spacers
        // would be shorter and pull the view up.
        setSpacerHeight(this.spacerBefore, first * this.height());
        setSpacerHeight(this.spacerAfter, (this.items.length - last) * this.height());
        if (this.measureRowHeight() && moved) {
            this.drawWindow(scrollTop);
        }
    }

    // True when the drawn rows showed a height other than the one assumed.
    measureRowHeight() {
        if (this.order.length === 0) {
            return false;
        }
        // Only ever taller: rows of slightly different heights must not set the window swinging.
        const measured = this.order[0].element.getBoundingClientRect().height;
        if (measured <= this.rowHeight) {
            return false;
        }
        const changed = this.rowHeight !== 0 || measured !== ROW_WINDOW.guessedRowHeight;
        this.rowHeight = measured;
        return changed;
    }
}

// Each item's key, made unique: a repeated key gets a row of its own.
function uniqueKeys(items) {
    const indexByKey = new Map();
    items.forEach((item, index) => {
        let key = item.key;
        for (let n = 2; indexByKey.has(key); n += 1) {
            key = item.key + "#" + n;
        }
        item.uniqueKey = key;
        indexByKey.set(key, index);
    });
    return indexByKey;
}

// A body of its own beside `body`, one empty row high as the rows it stands in for.
function spacerAround(body, where) {
    const spacer = document.createElement("tbody");
    spacer.className = "row-spacer";
    spacer.setAttribute("aria-hidden", "true");
    const row = document.createElement("tr");
    const cell = document.createElement("td");
    cell.colSpan = body.closest("table").tHead.rows[0].cells.length;
    row.append(cell);
    spacer.append(row);
    setSpacerHeight(spacer, 0);
    body.insertAdjacentElement(where, spacer);
    return spacer;
}

function setSpacerHeight(spacer, height) {
    const text = height + "px";
    const row = spacer.rows[0];
    if (row.style.height !== text) {
        row.style.height = text;
    }
    setShown(spacer, height > 0);
}

// The columns of a fixed-layout table, each as wide as its widest text (its heading's or any
// row's, drawn or not), so no time, status or number is cut; a table wider than its section
// scrolls sideways rather than cut them. Texts are measured once per font and kept.
const COLUMN_TEXT_CACHE_LIMIT = 20000;

class ColumnSizer {
    constructor(body) {
        this.body = body;
        this.table = body.closest("table");
        this.headings = Array.from(this.table.tHead.rows[0].cells);
        const group = document.createElement("colgroup");
        this.columns = this.headings.map(() => group.appendChild(document.createElement("col")));
        this.table.prepend(group);
        this.context = document.createElement("canvas").getContext("2d");
        this.styles = new Map();
        this.widths = new Map();
    }

    fit(items) {
        const widest = this.headings.map((heading) => this.headingWidth(heading));
        for (const item of items) {
            item.cells.forEach(([text, className], i) => {
                widest[i] = Math.max(widest[i], this.cellWidth(text, className || ""));
            });
            const actionAt = item.cells.length;
            if (item.action.text) {
                widest[actionAt] = Math.max(widest[actionAt], this.buttonWidth(item.action));
            }
        }
        widest.forEach((width, i) => {
            const text = Math.ceil(width) + "px";
            if (this.columns[i].style.width !== text) {
                this.columns[i].style.width = text;
            }
        });
    }

    headingWidth(heading) {
        const style = this.style("th", heading.className, () => heading);
        return this.textWidth(style, heading.textContent.toUpperCase()) + style.padding;
    }

    cellWidth(text, className) {
        const style = this.style("td", className, () => this.sample("td", className));
        // Numbers are drawn with digits of one width: measure each as the "0".
        const shown = style.tabular ? text.replace(/[0-9]/g, "0") : text;
        return this.textWidth(style, shown) + style.padding;
    }

    buttonWidth(action) {
        const style = this.style("button", action.className, () => this.sample("button", action.className));
        const cell = this.style("td", "act", () => this.sample("td", "act"));
        return this.textWidth(style, action.text) + style.padding + cell.padding;
    }

    // An element of the table's own, not shown, whose computed style is that of such a cell.
    sample(tag, className) {
        const row = this.body.insertRow();
        row.hidden = true;
        const cell = document.createElement(tag === "button" ? "td" : tag);
        row.append(cell);
        const sample = tag === "button" ? cell.appendChild(document.createElement("button")) : cell;
        sample.className = className;
        return sample;
    }

    style(tag, className, elementFor) {
        const name = tag + "." + className;
        let style = this.styles.get(name);
        if (!style) {
            const element = elementFor();
            const computed = getComputedStyle(element);
            // The border of a button is part of its width; a cell's is shared with its neighbour.
            const border =
                tag === "button" ? parseFloat(computed.borderLeftWidth) + parseFloat(computed.borderRightWidth) : 0;
            style = {
                font: [computed.fontStyle, computed.fontWeight, computed.fontSize, computed.fontFamily].join(" "),
                tabular: computed.fontVariantNumeric.includes("tabular-nums"),
                padding: parseFloat(computed.paddingLeft) + parseFloat(computed.paddingRight) + border,
            };
            if (!this.headings.includes(element)) {
                element.closest("tr").remove();
            }
            this.styles.set(name, style);
        }
        return style;
    }

    textWidth(style, text) {
        const key = style.font + "\u0000" + text;
        let width = this.widths.get(key);
        if (width === undefined) {
            if (this.widths.size >= COLUMN_TEXT_CACHE_LIMIT) {
                this.widths.clear();
            }
            this.context.font = style.font;
            // A little room for the rounding of text against whole pixels.
            width = this.context.measureText(text).width + 2;
            this.widths.set(key, width);
        }
        return width;
    }
}

function keyedRow(item) {
    const element = document.createElement("tr");
    const row = { element, item, cells: [], actionText: null };
    for (const [text, className] of item.cells) {
        const cell = td(text, className);
        row.cells.push(cell);
        element.append(cell);
    }
    row.actionCell = td("", "act");
    element.append(row.actionCell);
    return updateKeyedRow(row, item);
}

function updateKeyedRow(row, item) {
    row.item = item;
    setClass(row.element, item.rowClass);
    item.cells.forEach(([text, className], i) => {
        setText(row.cells[i], text);
        setClass(row.cells[i], className || "");
    });
    const action = item.action;
    if (row.actionText !== action.text) {
        row.actionCell.replaceChildren();
        row.button = null;
        if (action.text) {
            row.button = document.createElement("button");
            row.button.type = "button";
            row.button.className = action.className;
            row.button.textContent = action.text;
            row.button.addEventListener("click", () => row.item.action.onClick());
            row.actionCell.append(row.button);
        }
        row.actionText = action.text;
    }
    if (row.button) {
        if (row.button.dataset.key !== action.key) {
            row.button.dataset.key = action.key;
        }
        const busy = action.busy.has(action.key);
        if (row.button.disabled !== busy) {
            row.button.disabled = busy;
        }
    }
    return row;
}

const positionRows = new KeyedRows(el.positionsBody, byId("positions-section"));
const orderRows = new KeyedRows(el.ordersBody, byId("orders-section"));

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
            busy: busyKeys.closes,
            onClick: () => handleClosePosition(symbol),
        },
    };
}

// The keys whose command is under way, by table. A second close of a whole position sent before
// the first one's answer would open the opposite position; a second cancel races the first.
const busyKeys = {
    closes: new Set(),
    cancels: new Set(),
};

function setRowButtonsBusy(body, busy, key, isBusy) {
    if (isBusy) {
        busy.add(key);
    } else {
        busy.delete(key);
    }
    for (const button of body.querySelectorAll("button")) {
        if (button.dataset.key === key) {
            button.disabled = isBusy;
        }
    }
}

// Runs `command` for `key` unless one for it is already under way; answers false when it did
// not run.
async function runOncePerKey(body, busy, key, command) {
    if (busy.has(key)) {
        return false;
    }
    setRowButtonsBusy(body, busy, key, true);
    try {
        await command();
    } finally {
        setRowButtonsBusy(body, busy, key, false);
    }
    return true;
}

function closeKey(symbol) {
    return symbol.toUpperCase();
}

// A close of `symbol` from a hotkey or a Close button, one at a time per position.
function runClose(symbol, command) {
    return runOncePerKey(el.positionsBody, busyKeys.closes, closeKey(symbol), command);
}

function updatePositions(positions) {
    setText(el.posCount, String(positions.length));
    if (positions.length === 0) {
        positionRows.clear();
        setShown(el.positionsEmpty, true);
        return;
    }
    setShown(el.positionsEmpty, false);
    positionRows.render(positions.map(positionItem));
}

function orderKey(order) {
    const key = order.orderChainId ?? order.orderId;
    return isAbsent(key) ? "" : String(key);
}

function orderTimeText(order) {
    return order.transactionTime || order.issueTime || "";
}

function isFinalStatus(status) {
    return FINAL_STATUSES.has(status);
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
    ].join("\u0001");
}

const sessionOrderSignatures = new Map();

// Merges the orders into the session list; true when anything the table shows changed.
function mergeSessionOrders(orders) {
    let changed = false;
    for (const order of orders) {
        const key = orderKey(order);
        if (key) {
            sessionOrders.set(key, order);
            const signature = orderSignature(order);
            if (sessionOrderSignatures.get(key) !== signature) {
                sessionOrderSignatures.set(key, signature);
                changed = true;
            }
        }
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

function profitCell(order, profits) {
    const profit = isAbsent(order.orderChainId) ? undefined : profits.get(String(order.orderChainId));
    if (profit === undefined) {
        return [TEXT.none, "num"];
    }
    return [(profit >= 0 ? "+" : "") + profit.toFixed(2), "num pnl " + signClass(profit)];
}

function orderItem(order, profits) {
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
            profitCell(order, profits),
            [order.status || TEXT.unknown, ""],
            [formatTime(orderTimeText(order)), ""],
        ],
        action: {
            text: cancellable ? TEXT.cancel : "",
            className: "btn-cancel",
            key: orderKey(order),
            busy: busyKeys.cancels,
            onClick: () => handleCancelOrder(order),
        },
    };
}

// Sorting, the profit matching and the rows are worked out only when the session's orders
// changed: most updates are quotes.
function updateOrders(orders) {
    const changed = mergeSessionOrders(orders);
    if (!changed && orderRows.items.length === sessionOrders.size && sessionOrders.size > 0) {
        return;
    }
    const newestFirst = Array.from(sessionOrders.values()).sort((a, b) => compareOrderTimes(b, a));
    const profits = realisedProfits(newestFirst.slice().sort(compareOrderTimes));
    setText(el.ordCount, String(newestFirst.length));
    if (newestFirst.length === 0) {
        orderRows.clear();
        setShown(el.ordersEmpty, true);
        return;
    }
    setShown(el.ordersEmpty, false);
    orderRows.render(newestFirst.map((order) => orderItem(order, profits)));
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
            setOrderStatus(HOTKEY_CLOSES.close_position.done + " " + symbol);
        } catch (error) {
            setOrderStatus(ORDER_TEXT.closeErrorPrefix + errorText(error));
        }
    });
    if (!ran) {
        setOrderStatus(ORDER_TEXT.alreadyClosingPrefix + symbol);
    }
}

// The order's new status arrives with a later update, so success shows nothing.
async function handleCancelOrder(order) {
    const orderChainId = String(order.orderChainId);
    await runOncePerKey(el.ordersBody, busyKeys.cancels, orderKey(order), async () => {
        try {
            await invoke("cancel_order", { orderChainId });
        } catch (error) {
            setOrderStatus(ORDER_TEXT.cancelErrorPrefix + errorText(error));
        }
    });
}

// ---------------------------------------------------------------------------------------------
// The split between the two tables: dragged by its handle, never below 15% for either side, not
// stored (a reload starts from equal halves).

const SPLIT_MIN_SHARE = 0.15;
const SPLIT_MAX_SHARE = 0.85;

const split = {
    main: byId("main-area"),
    positions: byId("positions-section"),
    orders: byId("orders-section"),
    handle: byId("resize-handle"),
};

let splitDrag = null;

function startSplitDrag(event) {
    event.preventDefault();
    const total = split.main.clientHeight - split.handle.getBoundingClientRect().height;
    if (!(total > 0)) {
        return;
    }
    splitDrag = {
        startY: event.clientY,
        total,
        positions: split.positions.getBoundingClientRect().height / total,
        orders: split.orders.getBoundingClientRect().height / total,
    };
    split.handle.classList.add("dragging");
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
    split.positions.style.flexGrow = String(positions);
    split.orders.style.flexGrow = String(orders);
}

function endSplitDrag() {
    if (splitDrag === null) {
        return;
    }
    splitDrag = null;
    split.handle.classList.remove("dragging");
    document.body.style.cursor = "";
    document.body.style.userSelect = "";
}

split.handle.addEventListener("mousedown", startSplitDrag);
document.addEventListener("mousemove", moveSplit);
document.addEventListener("mouseup", endSplitDrag);

// ---------------------------------------------------------------------------------------------
// Keyboard and hotkeys: one handler for the whole document. The dialog and the window's close
// key come first, then the configured bindings, then the built-in single-letter keys.

const HOTKEY_ORDERS = Object.freeze({
    limit_buy: Object.freeze({ side: "BUY", orderType: "LIMIT" }),
    limit_sell: Object.freeze({ side: "SELL", orderType: "LIMIT" }),
    market_buy: Object.freeze({ side: "BUY", orderType: "MARKET" }),
    market_sell: Object.freeze({ side: "SELL", orderType: "MARKET" }),
});

const HOTKEY_CLOSES = Object.freeze({
    close_position: Object.freeze({ fraction: 1.0, label: "Closing", done: "Closed" }),
    close_half: Object.freeze({ fraction: 0.5, label: "Closing half", done: "Closed half" }),
});

const HOTKEY_FILLS = Object.freeze({ fill_half_bp: 0.5, fill_full_bp: 1.0 });

// Hotkey orders always go out for the day, whatever the order bar's own select shows.
const HOTKEY_TIF = "DAY";

// A bare modifier press matches no binding; the web view reports the Super key as "Super".
const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "Super"]);
const SINGLE_LETTER = /^[a-zA-Z]$/;

// The key text that bindings are written in: "Ctrl", "Alt", "Shift" prefixes, then the key the
// web view reports, letters in capitals ("Shift+!", "Alt+1", "C"). Empty for a bare modifier.
function normalizeKeyEvent(event) {
    if (MODIFIER_KEYS.has(event.key)) {
        return "";
    }
    const parts = [];
    if (event.ctrlKey) {
        parts.push("Ctrl");
    }
    if (event.altKey) {
        parts.push("Alt");
    }
    if (event.shiftKey) {
        parts.push("Shift");
    }
    parts.push(SINGLE_LETTER.test(event.key) ? event.key.toUpperCase() : event.key);
    return parts.join("+");
}

// A binding without an offset prices at the quote itself; one whose offset is not a number
// prices nothing, since adding it would join texts instead of prices.
function bindingOffset(binding) {
    const offset = binding.price_offset ?? 0;
    return typeof offset === "number" && Number.isFinite(offset) ? offset : null;
}

function sendsOrder(action) {
    return Object.hasOwn(HOTKEY_ORDERS, action) || Object.hasOwn(HOTKEY_CLOSES, action);
}

function hotkeyQuantity(binding) {
    if (!isAbsent(binding.quantity) && binding.quantity !== 0) {
        return binding.quantity;
    }
    return fieldNumber(ob.qty, FIELD_NUMBERS.quantity) ?? 0;
}

function dispatchHotkey(binding) {
    const symbol = orderBarSymbol();
    if (!symbol) {
        setOrderStatus(ORDER_TEXT.enterSymbolFirst);
        return;
    }
    if (!connected) {
        setOrderStatus(ORDER_TEXT.notConnected);
        return;
    }
    const action = binding.action;
    if (Object.hasOwn(HOTKEY_ORDERS, action)) {
        sendHotkeyOrder(symbol, HOTKEY_ORDERS[action], binding);
    } else if (Object.hasOwn(HOTKEY_CLOSES, action)) {
        sendHotkeyClose(symbol, HOTKEY_CLOSES[action], binding);
    } else if (Object.hasOwn(HOTKEY_FILLS, action)) {
        fillQtyFromBP(HOTKEY_FILLS[action]);
    } else {
        setOrderStatus(ORDER_TEXT.unknownActionPrefix + action);
    }
}

// Several hotkey orders may be under way at once; each writes its own outcome when it answers.
async function sendHotkeyOrder(symbol, kind, binding) {
    const quantity = hotkeyQuantity(binding);
    const quantityText = quantityProblem(quantity, ORDER_TEXT.noQuantity);
    if (quantityText) {
        setOrderStatus(quantityText);
        return;
    }
    let price = null;
    if (kind.orderType === "LIMIT") {
        const offset = bindingOffset(binding);
        if (offset === null) {
            setOrderStatus(ORDER_TEXT.invalidPriceOffset);
            return;
        }
        const limit = getLimitPrice(symbol, kind.side, offset);
        if (limit.problem || limit.price === null) {
            setOrderStatus(limit.problem || ORDER_TEXT.noPriceData);
            return;
        }
        price = limit.price;
    }
    const words = SIDE_WORDS[kind.side];
    const what = quantity + " " + symbol + (price === null ? "" : ORDER_TEXT.at + price);
    setOrderStatus(words.verb + " " + what + ORDER_TEXT.pending);
    try {
        await invoke("place_order", {
            symbol,
            side: kind.side,
            orderType: kind.orderType,
            quantity,
            price,
            tif: HOTKEY_TIF,
        });
        setOrderStatus(words.past + " " + what);
    } catch (error) {
        setOrderStatus(TEXT.errorPrefix + errorText(error));
    }
}

async function sendHotkeyClose(symbol, kind, binding) {
    const offset = bindingOffset(binding);
    if (offset === null) {
        setOrderStatus(ORDER_TEXT.invalidPriceOffset);
        return;
    }
    const { price, problem } = getLimitPrice(symbol, getPositionSide(symbol), offset);
    if (problem) {
        setOrderStatus(problem);
        return;
    }
    const ran = await runClose(symbol, async () => {
        setOrderStatus(kind.label + " " + symbol + (price === null ? "" : ORDER_TEXT.at + price) + ORDER_TEXT.pending);
        try {
            await closeSymbolPosition(symbol, kind.fraction, price);
            setOrderStatus(kind.done + " " + symbol);
        } catch (error) {
            setOrderStatus(TEXT.errorPrefix + errorText(error));
        }
    });
    if (!ran) {
        setOrderStatus(ORDER_TEXT.alreadyClosingPrefix + symbol);
    }
}

// Sizes the quantity field to a share of the buying power at the ask; places nothing.
function fillQtyFromBP(fraction) {
    const symbol = orderBarSymbol();
    if (!symbol) {
        setOrderStatus(ORDER_TEXT.enterSymbolFirst);
        return;
    }
    const buyingPower = currentMetrics ? currentMetrics.stockBuyingPower : null;
    if (isAbsent(buyingPower) || buyingPower <= 0) {
        setOrderStatus(ORDER_TEXT.noBuyingPower);
        return;
    }
    const quote = currentPrices.get(symbol);
    const price = quote ? nonZeroOr(quote.ask, quote.last) : null;
    if (isAbsent(price) || price <= 0) {
        setOrderStatus(ORDER_TEXT.noPriceData);
        return;
    }
    const quantity = Math.floor((buyingPower * fraction) / price);
    if (quantity <= 0) {
        setOrderStatus(ORDER_TEXT.qtyTooSmall);
        return;
    }
    ob.qty.value = String(quantity);
    setOrderStatus(Math.round(fraction * 100) + "% BP = " + quantity + " shares @ $" + price.toFixed(2));
}

function chooseSide(side) {
    setSide(side);
    autoFillPrice(side);
    el.obSymbol.focus();
}

const always = () => true;
const whileConnected = () => connected;
const whileDisconnected = () => !connected;

// Matched on the key value alone, so Shift changes them and Control or Alt do not. The actions
// are called by name when the key comes, not bound here.
const BUILT_IN_KEYS = Object.freeze({
    "?": { when: always, run: () => showSplash(), suppress: true },
    t: { when: always, run: () => cycleTheme(), suppress: true },
    c: { when: whileDisconnected, run: () => handleConnect(), suppress: false },
    d: { when: whileConnected, run: () => handleDisconnect(), suppress: false },
    b: { when: whileConnected, run: () => chooseSide("BUY"), suppress: true },
    s: { when: whileConnected, run: () => chooseSide("SELL"), suppress: true },
    l: { when: whileConnected, run: () => toggleLocatePane(), suppress: true },
    r: { when: whileConnected, run: () => handleRefresh(), suppress: true },
});

function isTypingTarget(element) {
    return element !== null && ["INPUT", "TEXTAREA", "SELECT"].includes(element.tagName);
}

function onDocumentKeyDown(event) {
    // The splash's own listener takes the key that closes it.
    if (splashOpen) {
        return;
    }
    if (event.key === "Escape") {
        event.preventDefault();
        if (configModalOpen) {
            closeConfigModal();
        } else {
            openConfigModal();
        }
        return;
    }
    if (event.ctrlKey && event.key === "w") {
        event.preventDefault();
        // Closing has no message of its own: a window that did not close simply stays.
        invoke("close_window").catch(() => {});
        return;
    }
    if (configModalOpen || isTypingTarget(document.activeElement)) {
        return;
    }
    const key = normalizeKeyEvent(event);
    const binding = key ? hotkeyMap.get(key) : undefined;
    if (binding) {
        event.preventDefault();
        // A held key repeats its press many times a second: only a fresh press sends an order.
        if (!(event.repeat && sendsOrder(binding.action))) {
            dispatchHotkey(binding);
        }
        return;
    }
    const builtIn = Object.hasOwn(BUILT_IN_KEYS, event.key) ? BUILT_IN_KEYS[event.key] : null;
    if (builtIn && builtIn.when()) {
        if (builtIn.suppress) {
            event.preventDefault();
        }
        builtIn.run();
    }
}

document.addEventListener("keydown", onDocumentKeyDown);

// ---------------------------------------------------------------------------------------------
// --- Short-locate pane ---
// The destinations, the request form, the requests the broker reports (by event and in the
// state), the quote box with its countdown and the history.

const LOCATE_TEXT = Object.freeze({
    enterSymbol: "Enter symbol",
    enterQuantity: "Enter quantity",
    noDestination: "No destination",
    requesting: "Requesting...",
    requestedPrefix: "Locate requested for ",
    acceptedPrefix: "Accepted ",
    acceptErrorPrefix: "Accept error: ",
    declinedPrefix: "Declined ",
    declineErrorPrefix: "Decline error: ",
    expired: "Expired",
    secondsSuffix: "s",
    dollar: "$",
});

const LOCATE_QUOTED = "QUOTED";
const LOCATE_COUNTDOWN = Object.freeze({ tickMs: 1000, urgentSeconds: 10, warningSeconds: 30 });

const locateEl = {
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

function destinationLabel(code) {
    return code.replaceAll("_", " ").replace(/SHORT LOCATE$/, "").trim();
}

function updateLocateDestinations(codes) {
    const options = codes.map((code) => {
        const option = document.createElement("option");
        option.value = code;
        option.textContent = destinationLabel(code);
        return option;
    });
    el.locDest.replaceChildren(...options);
    // Destinations that arrive after their session ended are kept for the next one, but there
    // is nothing to locate through while disconnected.
    setShown(el.locateToggle, connected && codes.length > 0);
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

function toggleLocatePane() {
    setLocatePaneOpen(!locatePaneOpen);
    if (locatePaneOpen) {
        locateEl.symbol.focus();
    }
}

function setLocateStatus(text) {
    locateEl.status.textContent = text;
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
    const symbol = locateEl.symbol.value.trim().toUpperCase();
    const quantity = fieldNumber(locateEl.quantity, FIELD_NUMBERS.shares);
    const destination = el.locDest.value;
    const problem = locateFormProblem(symbol, quantity, destination);
    if (problem) {
        setLocateStatus(problem);
        return;
    }
    locateEl.submit.disabled = true;
    setLocateStatus(LOCATE_TEXT.requesting);
    try {
        await invoke("request_short_locate", { symbol, quantity, destination });
        setLocateStatus(LOCATE_TEXT.requestedPrefix + symbol);
    } catch (error) {
        setLocateStatus(TEXT.errorPrefix + errorText(error));
    }
    locateEl.submit.disabled = false;
}

// Enter in the symbol field is the button's click, so it does nothing while a request is under
// way; Enter in the quantity field is left alone.
function onLocateSymbolKey(keyEvent) {
    if (keyEvent.key === "Enter" && !locateEl.submit.disabled) {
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
function updateLocatesFromState(requests) {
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

function showLocateQuote(request) {
    const quote = request.quote;
    setShown(el.locateQuote, true);
    locateEl.quoteSymbol.textContent = request.symbol ?? "";
    locateEl.available.textContent = formatGrouped(Number(quote.availableQuantity ?? 0));
    locateEl.rate.textContent = locateRateText(quote);
    locateEl.total.textContent = LOCATE_TEXT.dollar + Number(quote.totalCost).toFixed(2);
    startCountdown(quote.expiresAt);
}

function hideLocateQuote() {
    setShown(el.locateQuote, false);
    stopLocateCountdown();
}

function setCountdown(text, className) {
    locateEl.countdown.textContent = text;
    locateEl.countdown.className = className;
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

// The status names the request that was clicked, even when an update has replaced the active
// one before the answer came.
async function answerActiveLocate(button, command, donePrefix, errorPrefix) {
    if (activeLocate === null) {
        return;
    }
    const request = activeLocate;
    button.disabled = true;
    try {
        await invoke(command, { locateId: request.id });
        setLocateStatus(donePrefix + (request.symbol ?? ""));
    } catch (error) {
        setLocateStatus(errorPrefix + errorText(error));
    }
    button.disabled = false;
}

function acceptActiveLocate() {
    return answerActiveLocate(
        locateEl.accept,
        "accept_short_locate",
        LOCATE_TEXT.acceptedPrefix,
        LOCATE_TEXT.acceptErrorPrefix,
    );
}

function declineActiveLocate() {
    return answerActiveLocate(
        locateEl.decline,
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
function resetLocatePane() {
    activeLocate = null;
    locateHistory = [];
    hideLocateQuote();
    renderLocateHistory();
    setShown(el.locateToggle, false);
    if (locatePaneOpen) {
        setLocatePaneOpen(false);
    }
}

el.locateToggle.addEventListener("click", toggleLocatePane);
locateEl.close.addEventListener("click", toggleLocatePane);
locateEl.submit.addEventListener("click", requestLocate);
locateEl.symbol.addEventListener("keydown", onLocateSymbolKey);
locateEl.accept.addEventListener("click", acceptActiveLocate);
locateEl.decline.addEventListener("click", declineActiveLocate);
listen("short-locate-update", onLocateUpdate);

// ---------------------------------------------------------------------------------------------
// --- Configuration dialog ---
// Read with get_config each time it opens, written with save_config; a saved configuration
// takes effect at the next connect. While it is open the focus stays inside it: a button
// behind the overlay that kept the focus (SEND) would take the Enter meant for the form.

const CONFIG_TEXT = Object.freeze({
    saved: "Config saved",
    saveFailedPrefix: "Save failed: ",
    badClientId: "Client ID must be a whole number, 0 or more",
    consoleLoad: "Failed to load config:",
});

const configEl = {
    modal: byId("config-modal"),
    box: byId("config-box"),
    form: byId("config-form"),
    dxtradeFields: byId("cfg-dxtrade-fields"),
    ibkrFields: byId("cfg-ibkr-fields"),
    url: byId("cfg-url"),
    user: byId("cfg-user"),
    password: byId("cfg-pass"),
    passwordToggle: byId("cfg-pass-toggle"),
    account: byId("cfg-account"),
    gateway: byId("cfg-gateway"),
    clientId: byId("cfg-client-id"),
    allowLive: byId("cfg-allow-live"),
    cancel: byId("cfg-cancel"),
};

function updateBrokerFields() {
    const dxtrade = el.cfgBroker.value === "dxtrade";
    setShown(configEl.dxtradeFields, dxtrade);
    setShown(configEl.ibkrFields, !dxtrade);
}

function fillConfigForm(config) {
    adoptConfiguredBroker(config);
    updateBrokerFields();
    configEl.url.value = config.base_url ?? "";
    configEl.user.value = config.username ?? "";
    configEl.password.value = config.password ?? "";
    configEl.gateway.value = config.gateway_address ?? "";
    configEl.clientId.value = isAbsent(config.client_id) ? "" : String(config.client_id);
    configEl.account.value = config.account_id ?? "";
    configEl.allowLive.checked = config.allow_live === true;
}

// Which opening of the dialog is current, and whether its form has been filled. Until then the
// focus rests on the dialog's box and the form cannot be saved: the keys pressed meanwhile
// must reach neither the page behind the dialog nor a form about to be overwritten.
let configOpening = 0;
let configFormReady = false;

// The first field the selected broker shows: the URL for dxTrade, the gateway for IBKR.
function focusFirstConfigField() {
    if (!configFormReady) {
        configEl.box.focus();
        return;
    }
    const fields = configEl.form.querySelectorAll("input:not([type=checkbox])");
    const first = Array.from(fields).find((field) => field.getClientRects().length > 0);
    (first || el.cfgBroker).focus();
}

// Open at once, so that the page's keys stop with the key that opened it; filled when the
// configuration answers, unless the dialog was closed or opened anew meanwhile.
async function openConfigModal() {
    const opening = ++configOpening;
    configFormReady = false;
    configModalOpen = true;
    setShown(configEl.modal, true);
    focusFirstConfigField();
    let config = null;
    try {
        config = await invoke("get_config");
    } catch (error) {
        console.error(CONFIG_TEXT.consoleLoad, error);
    }
    if (opening !== configOpening || !configModalOpen) {
        return;
    }
    if (config === null) {
        updateBrokerFields();
    } else {
        fillConfigForm(config);
    }
    configFormReady = true;
    focusFirstConfigField();
}

// Edits are not undone: the next opening fills the form again from get_config.
function closeConfigModal() {
    configOpening += 1;
    configFormReady = false;
    setShown(configEl.modal, false);
    configModalOpen = false;
    if (configEl.modal.contains(document.activeElement)) {
        document.activeElement.blur();
    }
}

function keepFocusInConfigDialog(focusEvent) {
    if (configModalOpen && !configEl.modal.contains(focusEvent.target)) {
        focusFirstConfigField();
    }
}

function togglePasswordShown() {
    configEl.password.type = configEl.password.type === "password" ? "text" : "password";
}

// Every field is sent whichever broker is selected; the password as typed, since blanks can be
// part of it. No theme: only the theme key changes the stored one.
function configFromForm() {
    return {
        broker_type: el.cfgBroker.value,
        base_url: configEl.url.value.trim(),
        username: configEl.user.value.trim(),
        password: configEl.password.value,
        gateway_address: configEl.gateway.value.trim(),
        client_id: fieldNumber(configEl.clientId, FIELD_NUMBERS.clientId),
        account_id: configEl.account.value.trim(),
        allow_live: configEl.allowLive.checked,
    };
}

async function saveConfig(submitEvent) {
    submitEvent.preventDefault();
    if (!configFormReady) {
        return;
    }
    // An empty client id clears the stored one; text that is no client id must not do the same.
    if (readFieldNumber(configEl.clientId, FIELD_NUMBERS.clientId).refused) {
        setStatus(CONFIG_TEXT.badClientId);
        return;
    }
    try {
        await invoke("save_config", { config: configFromForm() });
        setStatus(CONFIG_TEXT.saved);
        closeConfigModal();
    } catch (error) {
        setStatus(CONFIG_TEXT.saveFailedPrefix + errorText(error));
    }
}

el.cfgBroker.addEventListener("change", updateBrokerFields);
configEl.passwordToggle.addEventListener("click", togglePasswordShown);
configEl.cancel.addEventListener("click", closeConfigModal);
configEl.form.addEventListener("submit", saveConfig);
document.addEventListener("focusin", keepFocusInConfigDialog);

// ---------------------------------------------------------------------------------------------
// Hotkeys and the hotkey splash.

async function loadHotkeys() {
    try {
        const bindings = await invoke("get_hotkeys");
        hotkeyMap = new Map();
        for (const binding of bindings) {
            hotkeyMap.set(binding.key, binding);
        }
    } catch (error) {
        console.error(TEXT.consoleHotkeys, error);
    }
}

function splashRow(key, action) {
    const row = document.createElement("div");
    row.className = "splash-row";
    const keyPart = document.createElement("span");
    keyPart.className = "splash-key";
    keyPart.textContent = key;
    const actionPart = document.createElement("span");
    actionPart.className = "splash-action";
    actionPart.textContent = action;
    row.append(keyPart, actionPart);
    return row;
}

function splashTitle(text) {
    const title = document.createElement("div");
    title.className = "splash-col-title";
    title.textContent = text;
    return title;
}

function bindingLabel(binding) {
    const label = Object.hasOwn(ACTION_LABELS, binding.action) ? ACTION_LABELS[binding.action] : binding.action;
    return binding.quantity ? label + " (" + String(binding.quantity) + ")" : label;
}

function fillSplash() {
    el.splashAppKeys.replaceChildren(
        splashTitle(TEXT.splashAppTitle),
        ...SPLASH_APP_KEYS.map(([key, action]) => splashRow(key, action)),
    );
    const tradeRows = [];
    for (const binding of hotkeyMap.values()) {
        tradeRows.push(splashRow(binding.key, bindingLabel(binding)));
    }
    if (tradeRows.length === 0) {
        const row = document.createElement("div");
        row.className = "splash-row";
        row.textContent = TEXT.noHotkeys;
        tradeRows.push(row);
    }
    el.splashTradeKeys.replaceChildren(splashTitle(TEXT.splashTradeTitle), ...tradeRows);
}

function clearSplashTimer(name) {
    clearTimeout(splashTimers[name]);
    splashTimers[name] = null;
}

function showSplash() {
    fillSplash();
    // A splash reopened while the last one fades out must not be hidden by that fade.
    clearSplashTimer("fade");
    clearSplashTimer("dismiss");
    clearSplashTimer("arm");
    disarmSplashKeys();
    el.hotkeySplash.classList.remove("hidden", "fade-out");
    splashOpen = true;
    splashTimers.dismiss = setTimeout(dismissSplash, TIMING.splashDismissMs);
    splashTimers.arm = setTimeout(armSplashKeys, TIMING.splashArmMs);
}

// Listens in the capture phase of the window and stops the key there, so the key that closes
// the splash reaches no other handler of the page.
function armSplashKeys() {
    splashTimers.arm = null;
    splashKeyListener = (keyEvent) => {
        keyEvent.preventDefault();
        keyEvent.stopImmediatePropagation();
        dismissSplash();
    };
    window.addEventListener("keydown", splashKeyListener, true);
}

function disarmSplashKeys() {
    if (splashKeyListener !== null) {
        window.removeEventListener("keydown", splashKeyListener, true);
        splashKeyListener = null;
    }
}

function dismissSplash() {
    if (!splashOpen) {
        return;
    }
    splashOpen = false;
    clearSplashTimer("dismiss");
    clearSplashTimer("arm");
    disarmSplashKeys();
    el.hotkeySplash.classList.add("fade-out");
    splashTimers.fade = setTimeout(() => {
        splashTimers.fade = null;
        el.hotkeySplash.classList.add("hidden");
        el.hotkeySplash.classList.remove("fade-out");
    }, TIMING.splashFadeMs);
}

// ---------------------------------------------------------------------------------------------
// Start-up.

function showStartupConnection(state) {
    connected = true;
    showConnectedControls(true);
    currentBrokerLabel = brokerLabel(el.cfgBroker.value);
    setStatus(currentBrokerLabel);
    renderState(state);
}

// Each step waits for the one before: the splash lists the loaded bindings, and the broker
// label of a live connection comes from the configuration read in step 2.
async function init() {
    await loadHotkeys();
    try {
        const config = await invoke("get_config");
        if (config.theme) {
            applyTheme(config.theme);
        }
        adoptConfiguredBroker(config);
    } catch (error) {
        console.error(TEXT.consoleTheme, error);
    }
    showSplash();
    try {
        const result = await invoke("get_state");
        if (result.connected === true && result.state) {
            showStartupConnection(result.state);
        }
    } catch (error) {
        console.error(TEXT.consoleInit, error);
    }
}

el.connectBtn.addEventListener("click", handleConnectButton);
el.accountSelect.addEventListener("keydown", onAccountSelectKeyDown);
el.accountSelect.addEventListener("keyup", () => {
    accountMoveKey = false;
});
el.accountSelect.addEventListener("change", onAccountSelectChange);
el.accountSelect.addEventListener("blur", onAccountSelectBlur);

listen("connection-status", onConnectionStatus);
listen("state-update", onStateUpdate);
listen("hotkeys-updated", loadHotkeys);
listen("short-locate-destinations", onLocateDestinations);

init();
