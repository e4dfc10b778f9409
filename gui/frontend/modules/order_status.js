// The order bar's status line, where every order action tells how it went. A leaf.
import { byId } from "./format.js";

const statusLine = byId("ob-status");

// One line, cut when long; its title holds the whole message.
export function setOrderStatus(text) {
    statusLine.textContent = text;
    statusLine.title = text;
}
