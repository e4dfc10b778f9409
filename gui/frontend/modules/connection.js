// Connection display and actions: the connect button, the status dot and the status line, and
// what a session showed going away when it ends.
import { errorText, invoke, listen } from "./bridge.js";
import { TEXT } from "./texts.js";
import { byId } from "./format.js";
import { adoptConfiguredBroker, configuredBrokerLabel } from "./config.js";
import { resetAccountDisplay, showAccountSelect } from "./account.js";
import { setOrderStatus, showOrderBar } from "./order_bar.js";
import { clearTables, forgetSessionOrders } from "./tables.js";
import { resetLocatePane, updateLocateDestinations } from "./locate.js";
import { resetLiveDisplay } from "./live.js";
import { resetCloses } from "./closes.js";
import { isConnected, setConnected } from "./connection_state.js";
import { setStatus } from "./status_line.js";

const el = {
    connectBtn: byId("connect-btn"),
    statusDot: byId("status-dot"),
};

// A connect runs from the first click or key until its command answers; a second one started
// meanwhile would log in twice and install two sessions.
let connectPending = false;

// While the order log cannot be opened the status line says so in place of the broker's name:
// the trader must not take the green dot for a session whose orders are not being kept.
let orderLogTrouble = null;

function connectedStatus() {
    return orderLogTrouble ?? configuredBrokerLabel();
}

function showConnectedControls(connected) {
    el.statusDot.className = connected ? "connected" : "disconnected";
    el.connectBtn.textContent = connected ? TEXT.disconnect : TEXT.connect;
    el.connectBtn.classList.toggle("connected", connected);
    showOrderBar(connected);
    showAccountSelect(connected);
}

function onConnectionStatus(event) {
    const payload = event.payload || {};
    const connected = payload.connected === true;
    setConnected(connected);
    showConnectedControls(connected);
    setStatus(connected ? connectedStatus() : TEXT.disconnected);
    // The connect command emits before it answers; its session is not settled until it has.
    el.connectBtn.disabled = connectPending;
    if (!connected) {
        resetSessionDisplay();
    }
}

// The native side's word on the order log: the text to show, or null once it has opened.
function onOrderLogStatus(event) {
    const trouble = typeof event.payload === "string" ? event.payload : null;
    const shown = orderLogTrouble;
    orderLogTrouble = trouble;
    if (trouble !== null) {
        setStatus(trouble);
    } else if (shown !== null && isConnected()) {
        setStatus(connectedStatus());
    }
}

// What a session showed goes when it ends; the session order list and the order bar's fields
// stay for the next connect.
function resetSessionDisplay() {
    setOrderStatus("");
    resetAccountDisplay();
    resetLiveDisplay();
    clearTables();
    resetLocatePane();
    resetCloses();
}

// A page that finds a session under way at start-up shows it as if it had just connected.
export function showStartupConnection() {
    setConnected(true);
    showConnectedControls(true);
    setStatus(connectedStatus());
}

function handleConnectButton() {
    if (isConnected()) {
        handleDisconnect();
    } else {
        handleConnect();
    }
}

export async function handleConnect() {
    if (connectPending) {
        return;
    }
    connectPending = true;
    el.connectBtn.disabled = true;
    let failure = null;
    try {
        adoptConfiguredBroker(await invoke("get_config"));
        setStatus(TEXT.connectingTo + configuredBrokerLabel() + TEXT.ellipsis);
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

export async function handleDisconnect() {
    el.connectBtn.disabled = true;
    forgetSessionOrders();
    try {
        await invoke("disconnect");
    } catch (error) {
        setStatus(TEXT.errorPrefix + errorText(error));
    }
    el.connectBtn.disabled = connectPending;
}

export async function handleRefresh() {
    setStatus(TEXT.refreshing);
    try {
        await invoke("refresh");
        setStatus(TEXT.refreshed);
    } catch (error) {
        setStatus(TEXT.refreshErrorPrefix + errorText(error));
    }
}

export function installConnection() {
    el.connectBtn.addEventListener("click", handleConnectButton);
    listen("connection-status", onConnectionStatus);
    listen("order-log-status", onOrderLogStatus);
}
