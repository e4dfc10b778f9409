// The configuration dialog: read with get_config each time it opens, written with save_config;
// a saved configuration takes effect at the next connect. While it is open the focus stays
// inside it: a button behind the overlay that kept the focus (SEND) would take the Enter meant
// for the form. Its broker select is where the configured broker type lives, so the broker
// label always follows the configured broker.
import { errorText, invoke } from "./bridge.js";
import { TEXT } from "./texts.js";
import { FIELD_NUMBERS, brokerLabel, byId, fieldNumber, isAbsent, readFieldNumber, setShown } from "./format.js";
import { setStatus } from "./status_line.js";

const CONFIG_TEXT = TEXT.config;
const DEFAULT_BROKER = "dxtrade";


const configEl = {
    broker: byId("cfg-broker"),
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
    status: byId("cfg-status"),
};

// What became of the form, inside the dialog, where its user looks.
function setDialogStatus(text) {
    configEl.status.textContent = text;
}

function updateBrokerFields() {
    const dxtrade = configEl.broker.value === "dxtrade";
    setShown(configEl.dxtradeFields, dxtrade);
    setShown(configEl.ibkrFields, !dxtrade);
}

let configModalOpen = false;

export function isConfigOpen() {
    return configModalOpen;
}

// The configuration's broker type goes into the dialog's broker select, which the broker label
// follows.
export function adoptConfiguredBroker(config) {
    configEl.broker.value = config.broker_type || DEFAULT_BROKER;
}

export function configuredBrokerLabel() {
    return brokerLabel(configEl.broker.value);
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

// An empty form over a file the reader could not take: its user must know that a save replaces
// that file (which is kept beside it).
function unreadableFileText(config) {
    if (typeof config.config_unreadable !== "string") {
        return "";
    }
    return CONFIG_TEXT.unreadablePrefix + config.config_unreadable + CONFIG_TEXT.unreadableSuffix;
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
    (first || configEl.broker).focus();
}

// Open at once, so that the page's keys stop with the key that opened it; filled when the
// configuration answers, unless the dialog was closed or opened anew meanwhile.
export async function openConfigModal() {
    const opening = ++configOpening;
    configFormReady = false;
    configModalOpen = true;
    setDialogStatus("");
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
        setDialogStatus(unreadableFileText(config));
    }
    configFormReady = true;
    focusFirstConfigField();
}

// Edits are not undone: the next opening fills the form again from get_config.
export function closeConfigModal() {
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
        broker_type: configEl.broker.value,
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
        setDialogStatus(CONFIG_TEXT.badClientId);
        return;
    }
    try {
        await invoke("save_config", { config: configFromForm() });
    } catch (error) {
        setDialogStatus(CONFIG_TEXT.saveFailedPrefix + errorText(error));
        return;
    }
    // Written once the dialog is gone, so it stands where the user looks next.
    closeConfigModal();
    setStatus(CONFIG_TEXT.saved);
}

export function installConfigDialog() {
    configEl.broker.addEventListener("change", updateBrokerFields);
    configEl.passwordToggle.addEventListener("click", togglePasswordShown);
    configEl.cancel.addEventListener("click", closeConfigModal);
    configEl.form.addEventListener("submit", saveConfig);
    document.addEventListener("focusin", keepFocusInConfigDialog);
}
