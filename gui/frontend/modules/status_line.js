// The toolbar's status line: the connection's state and the outcome of the toolbar's actions. A
// leaf that every part may write.
import { byId } from "./format.js";

const statusText = byId("status-text");

// The toolbar keeps to one line and cuts a long text short; its title holds all of it.
export function setStatus(text) {
    statusText.textContent = text;
    statusText.title = text;
}
