// The hotkey splash: the app's own keys and the configured bindings, shown at start-up and on
// "?", gone after a while or at the next key.
import { TEXT } from "./texts.js";
import { byId } from "./format.js";
import { hotkeyBindings } from "./hotkey_bindings.js";

const TIMING = Object.freeze({
    splashDismissMs: 4000,
    splashArmMs: 50,
    splashFadeMs: 300,
});

const el = {
    hotkeySplash: byId("hotkey-splash"),
    splashAppKeys: byId("splash-app-keys"),
    splashTradeKeys: byId("splash-trade-keys"),
};

let splashOpen = false;
const splashTimers = { dismiss: null, arm: null, fade: null };
let splashKeyListener = null;

export function isSplashOpen() {
    return splashOpen;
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
    const label = Object.hasOwn(TEXT.actions, binding.action) ? TEXT.actions[binding.action] : binding.action;
    return binding.quantity ? label + " (" + String(binding.quantity) + ")" : label;
}

function fillSplash() {
    el.splashAppKeys.replaceChildren(
        splashTitle(TEXT.splashAppTitle),
        ...TEXT.splashAppKeys.map(([key, action]) => splashRow(key, action)),
    );
    const tradeRows = [];
    for (const binding of hotkeyBindings()) {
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

export function showSplash() {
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
