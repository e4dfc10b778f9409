// Keyboard and hotkeys: one handler for the whole document. The dialog and the window's close
// key come first, then the configured bindings, then the built-in single-letter keys.
import { errorText, invoke } from "./bridge.js";
import { TEXT } from "./texts.js";
import { isAbsent } from "./format.js";
import { handleConnect, handleDisconnect, handleRefresh } from "./connection.js";
import { isConnected } from "./connection_state.js";
import { bindingFor } from "./hotkey_bindings.js";
import { chooseSide, orderBarQuantity, orderBarSymbol, setOrderBarQuantity } from "./order_bar.js";
import { setOrderStatus } from "./order_status.js";
import { closePosition, orderEntryBlocked, placeOrder } from "./order_actions.js";
import { getLimitPrice, getPositionSide, nonZeroOr, quantityProblem } from "./order_rules.js";
import { latestBuyingPower, quoteFor } from "./market.js";
import { toggleLocatePane } from "./locate.js";
import { closeConfigModal, isConfigOpen, openConfigModal } from "./config.js";
import { cycleTheme } from "./themes.js";
import { isSplashOpen, showSplash } from "./splash.js";

const ORDER_TEXT = TEXT.order;

const HOTKEY_ORDERS = Object.freeze({
    limit_buy: Object.freeze({ side: "BUY", orderType: "LIMIT" }),
    limit_sell: Object.freeze({ side: "SELL", orderType: "LIMIT" }),
    market_buy: Object.freeze({ side: "BUY", orderType: "MARKET" }),
    market_sell: Object.freeze({ side: "SELL", orderType: "MARKET" }),
});

const HOTKEY_CLOSES = Object.freeze({
    close_position: Object.freeze({ fraction: 1.0, label: ORDER_TEXT.closing, done: ORDER_TEXT.closed }),
    close_half: Object.freeze({ fraction: 0.5, label: ORDER_TEXT.closingHalf, done: ORDER_TEXT.closedHalf }),
});

const SIDE_WORDS = Object.freeze({
    BUY: Object.freeze({ verb: ORDER_TEXT.buying, past: ORDER_TEXT.bought }),
    SELL: Object.freeze({ verb: ORDER_TEXT.selling, past: ORDER_TEXT.sold }),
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
    return orderBarQuantity() ?? 0;
}

function dispatchHotkey(binding) {
    const symbol = orderBarSymbol();
    if (!symbol) {
        setOrderStatus(ORDER_TEXT.enterSymbolFirst);
        return;
    }
    if (!isConnected()) {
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
    const blocked = orderEntryBlocked();
    if (blocked) {
        setOrderStatus(blocked);
        return;
    }
    const words = SIDE_WORDS[kind.side];
    const what = quantity + " " + symbol + (price === null ? "" : ORDER_TEXT.at + price);
    setOrderStatus(words.verb + " " + what + ORDER_TEXT.pending);
    try {
        await placeOrder({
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
    await closePosition(symbol, kind.fraction, price, {
        pending: kind.label + " " + symbol + (price === null ? "" : ORDER_TEXT.at + price) + ORDER_TEXT.pending,
        done: kind.done + " " + symbol,
        errorPrefix: TEXT.errorPrefix,
    });
}

// Sizes the quantity field to a share of the buying power at the ask; places nothing.
function fillQtyFromBP(fraction) {
    const symbol = orderBarSymbol();
    if (!symbol) {
        setOrderStatus(ORDER_TEXT.enterSymbolFirst);
        return;
    }
    const buyingPower = latestBuyingPower();
    if (isAbsent(buyingPower) || buyingPower <= 0) {
        setOrderStatus(ORDER_TEXT.noBuyingPower);
        return;
    }
    const quote = quoteFor(symbol);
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
    setOrderBarQuantity(quantity);
    setOrderStatus(
        Math.round(fraction * 100) + ORDER_TEXT.buyingPowerShare + quantity + ORDER_TEXT.sharesAt + price.toFixed(2),
    );
}

const always = () => true;
const whileConnected = () => isConnected();
const whileDisconnected = () => !isConnected();

// Matched on the key value alone, so Shift changes them and Control or Alt do not. The actions
// are called by name when the key comes, not bound here.
const BUILT_IN_KEYS = Object.freeze({
    "?": { when: always, run: () => showSplash(), suppress: true },
    t: { when: always, run: () => setOrderStatus(TEXT.theme.statusPrefix + cycleTheme()), suppress: true },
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
    if (isSplashOpen()) {
        return;
    }
    if (event.key === "Escape") {
        event.preventDefault();
        if (isConfigOpen()) {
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
    if (isConfigOpen() || isTypingTarget(document.activeElement)) {
        return;
    }
    const key = normalizeKeyEvent(event);
    const binding = key ? bindingFor(key) : undefined;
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

export function installKeys() {
    document.addEventListener("keydown", onDocumentKeyDown);
}
