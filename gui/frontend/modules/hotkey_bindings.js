// The configured hotkey bindings, by the key text they are written in. A leaf: loaded at
// start-up and on every "hotkeys-updated"; the key handler and the splash read them.
import { invoke } from "./bridge.js";
import { TEXT } from "./texts.js";

let hotkeyMap = new Map();

// A failed load keeps the bindings there were.
export async function loadHotkeys() {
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

export function bindingFor(key) {
    return hotkeyMap.get(key);
}

export function hotkeyBindings() {
    return Array.from(hotkeyMap.values());
}
