// The page's entry: wires each part of the page in turn and starts it up. The parts talk to the
// native side only through the bridge, keep their own state and look up their own elements.
import { invoke, listen } from "./bridge.js";
import { TEXT } from "./texts.js";
import { byId } from "./format.js";
import { installOrderBar } from "./order_bar.js";
import { installTables } from "./tables.js";
import { installKeys } from "./keys.js";
import { loadHotkeys } from "./hotkey_bindings.js";
import { installLocatePane } from "./locate.js";
import { adoptConfiguredBroker, installConfigDialog } from "./config.js";
import { installConnection, showStartupConnection } from "./connection.js";
import { installAccountSelect } from "./account.js";
import { installLiveDisplay, renderState } from "./live.js";
import { applyTheme } from "./themes.js";
import { showSplash } from "./splash.js";
import { takeOrderState } from "./order_actions.js";

// Each step waits for the one before: the splash lists the loaded bindings, and the broker
// label of a live connection comes from the configuration read in step 2.
async function init() {
    await loadHotkeys();
    try {
        const config = await invoke("get_config");
        if (config.theme) {
            applyTheme(config.theme);
        }
        adoptConfiguredBroker(config);
    } catch (error) {
        console.error(TEXT.consoleTheme, error);
    }
    showSplash();
    try {
        const result = await invoke("get_state");
        if (result.connected === true && result.state) {
            showStartupConnection();
            takeOrderState(result.state);
            renderState(result.state);
        }
    } catch (error) {
        console.error(TEXT.consoleInit, error);
    }
}

// The build's version beside the app's name; a failure leaves the badge empty.
function showVersion() {
    invoke("get_version").then(
        (version) => {
            byId("version-badge").textContent = TEXT.versionPrefix + version;
        },
        () => {},
    );
}

// The key hints give way when the footer is narrow; hovering them shows them all.
byId("hotkeys").title = byId("hotkeys").textContent;

installOrderBar();
installTables();
installKeys();
installLocatePane();
installConfigDialog();
installConnection();
installAccountSelect();
installLiveDisplay();
listen("hotkeys-updated", loadHotkeys);

init();
showVersion();
