// Themes. A palette is picked by the root element's data-theme attribute; the default palette
// is the root's own, so a name that no palette knows shows the default colours.
import { invoke } from "./bridge.js";
import { TEXT } from "./texts.js";

const THEMES = Object.freeze(["default", "terminal", "cyberpunk", "blood", "metal"]);

let currentThemeIndex = 0;

export function applyTheme(name) {
    if (!name || name === "default") {
        document.documentElement.removeAttribute("data-theme");
    } else {
        document.documentElement.setAttribute("data-theme", name);
    }
    const index = THEMES.indexOf(name);
    currentThemeIndex = index < 0 ? 0 : index;
}

// The theme stays on screen when it cannot be stored. Answers the new theme's label.
export function cycleTheme() {
    const name = THEMES[(currentThemeIndex + 1) % THEMES.length];
    applyTheme(name);
    invoke("save_theme", { theme: name }).catch((error) => console.error(TEXT.theme.consoleSave, error));
    return TEXT.themes[name];
}
