// Connection display and actions: the connect button, the status dot and the status line, and
// what a session showed going away when it ends.
import { errorText, invoke, listen } from "./bridge.js";
import { TEXT } from "./texts.js";
import { byId } from "./format.js";
import { adoptConfiguredBroker, configuredBrokerLabel } from "./config.js";
import { resetAccountDisplay, showAccountSelect } from "./account.js";
import { showOrderBar } from "./order_bar.js";
import { setOrderStatus } from "./order_status.js";
import { clearTables, forgetSessionOrders } from "./tables.js";
import { resetLocatePane, updateLocateDestinations } from "./locate.js";
import { resetLiveDisplay } from "./live.js";
import { refreshBegins, refreshed, resetOrderActions } from "./order_actions.js";
import { isConnected, setConnected } from "./connection_state.js";
import { setStatus } from "./status_line.js";

const el = {
    connectBtn: byId("connect-btn"),
    statusDot: byId("status-dot"),
};

// The status of a connected session whose broker is fully live; any other status of a connected
// session names what is wrong with the broker's own link to its market (the gateway lost IB).
const STATUS_LIVE = "Connected";

// A connect runs from the first click or key until its command answers; a second one started
// meanwhile would log in twice and install two sessions.
let connectPending = false;

// While the order log cannot be opened the status line says so in place of the broker's name:
// the trader must not take the green dot for a session whose orders are not being kept.
let orderLogTrouble = null;

function connectedStatus() {
    return orderLogTrouble ?? configuredBrokerLabel();
}

function showConnectedControls(connected, linkDown = false) {
    el.statusDot.className = !connected ? "disconnected" : linkDown ? "link-down" : "connected";
    el.connectBtn.textContent = connected ? TEXT.disconnect : TEXT.connect;
    el.connectBtn.classList.toggle("connected", connected);
    showOrderBar(connected);
    showAccountSelect(connected);
}

// A session that the broker ended by itself says why: the trader must know to connect again.
function disconnectedText(reason) {
    return typeof reason === "string" && reason !== ""
        ? TEXT.disconnectedBecausePrefix + reason
        : TEXT.disconnected;
}

function onConnectionStatus(event) {
    const payload = event.payload || {};
    const connected = payload.connected === true;
    const linkDown =
        connected && typeof payload.status === "string" && payload.status !== STATUS_LIVE;
    setConnected(connected);
    showConnectedControls(connected, linkDown);
    if (linkDown) {
        setStatus(payload.status);
    } else {
        setStatus(connected ? connectedStatus() : disconnectedText(payload.reason));
    }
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
    resetOrderActions();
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
    const began = refreshBegins();
    try {
        // The refresh's state reaches the page before its answer.
        await invoke("refresh");
        refreshed(began);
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
