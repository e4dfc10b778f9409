// The account select with its description, and the metrics bar. The select shows the account
// the broker reports as current whenever it shows no pick of the user's.
import { errorText, invoke } from "./bridge.js";
import { TEXT } from "./texts.js";
import { byId, fmt, isAbsent, joinParts, paperText, setClass, setShown, setText, signClass } from "./format.js";
import { setStatus } from "./status_line.js";
import { keepOnlyOrdersOf } from "./tables.js";
import { beginSwitch, switchAnswered, switchFailed } from "./order_actions.js";

const el = {
    accountSelect: byId("account-select"),
    accountDesc: byId("account-desc"),
};

const METRIC_CELLS = Object.freeze([
    { element: byId("m-equity"), field: "equity", signed: false },
    { element: byId("m-bp"), field: "stockBuyingPower", signed: false },
    { element: byId("m-openpl"), field: "openPl", signed: true },
    { element: byId("m-dayrpl"), field: "dayClosedPl", signed: true },
    { element: byId("m-margin"), field: "initialMargin", signed: false },
]);

// The account the broker last reported as current.
let currentAccountId = "";
// One switch at a time: two under way at once end on whichever answers last, which need not be
// the account the select shows.
let switchPending = false;
// The select shows an entry that the arrow keys passed over and the user has not picked yet.
let accountBrowsing = false;
// The key being pressed in the account select moves it from entry to entry.
let accountMoveKey = false;

export function showAccountSelect(shown) {
    setShown(el.accountSelect, shown);
}

export function resetAccountDisplay() {
    el.accountSelect.replaceChildren();
    delete el.accountSelect.dataset.ids;
    currentAccountId = "";
    accountBrowsing = false;
    el.accountDesc.textContent = "";
    updateMetrics(null);
}

export function updateMetrics(metrics) {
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

export function updateAccountInfo(account) {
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
export function updateAccountSelect(accounts, currentAccount) {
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
    // Nothing new goes out until the new account's lists are shown; the old account's orders
    // stay listed, and cancellable, until the broker has moved.
    beginSwitch(accountId);
    setStatus(TEXT.switching);
    try {
        await invoke("switch_account", { accountId });
        keepOnlyOrdersOf(accountId);
        switchAnswered(accountId);
    } catch (error) {
        switchFailed();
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

export function installAccountSelect() {
    el.accountSelect.addEventListener("keydown", onAccountSelectKeyDown);
    el.accountSelect.addEventListener("keyup", () => {
        accountMoveKey = false;
    });
    el.accountSelect.addEventListener("change", onAccountSelectChange);
    el.accountSelect.addEventListener("blur", onAccountSelectBlur);
}
