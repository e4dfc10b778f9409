// Whether a broker is connected, as the last "connection-status" (or start-up) said. A leaf:
// the connection handler writes it; every part of the page may read it.

let connected = false;

export function isConnected() {
    return connected;
}

export function setConnected(isConnected) {
    connected = isConnected;
}
