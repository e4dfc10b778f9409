// Fixed texts, one place each: the page's own words in one table, grouped by the part of the
// page that shows them.

// No one order of this desk is meant to be larger; anything above it is a slip of the keyboard
// (an exponent, an extra digit) that the broker would otherwise take as it comes.
export const MAX_ORDER_QUANTITY = 10_000_000;

export const TEXT = Object.freeze({
    disconnected: "Disconnected",
    disconnectedBecausePrefix: "Disconnected: ",
    connect: "Connect",
    disconnect: "Disconnect",
    connectingTo: "Connecting to ",
    ellipsis: "\u2026",
    errorPrefix: "Error: ",
    refreshing: "Refreshing\u2026",
    refreshed: "Refreshed",
    refreshErrorPrefix: "Refresh error: ",
    switching: "Switching\u2026",
    switchFailedPrefix: "Switch failed: ",
    updatedPrefix: "Updated: ",
    none: "--",
    unknown: "?",
    paper: "Paper",
    live: "Live",
    partSeparator: " \u00b7 ",
    noAccount: "No account",
    noHotkeys: "No hotkeys configured",
    splashAppTitle: "App",
    splashTradeTitle: "Trading",
    close: "Close",
    cancel: "Cancel",
    noLocateRequests: "No locate requests",
    versionPrefix: "v",
    consoleHotkeys: "Failed to load hotkeys:",
    consoleTheme: "Failed to load theme:",
    consoleInit: "init failed:",

    brokers: Object.freeze({ dxtrade: "dxTrade", ibkr: "IBKR" }),

    splashAppKeys: Object.freeze([
        ["Esc", "Config"],
        ["c", "Connect"],
        ["d", "Disconnect"],
        ["b", "Buy mode"],
        ["s", "Sell mode"],
        ["l", "Locate pane"],
        ["r", "Refresh"],
        ["t", "Cycle theme"],
        ["?", "This screen"],
    ]),

    actions: Object.freeze({
        limit_buy: "Limit Buy",
        limit_sell: "Limit Sell",
        market_buy: "Market Buy",
        market_sell: "Market Sell",
        close_position: "Close Position",
        close_half: "Close Half",
        fill_half_bp: "50% Buying Power",
        fill_full_bp: "100% Buying Power",
    }),

    themes: Object.freeze({
        default: "Default",
        terminal: "Terminal Green",
        cyberpunk: "Neon Cyberpunk",
        blood: "Blood Red",
        metal: "Metal",
    }),

    theme: Object.freeze({
        statusPrefix: "Theme: ",
        consoleSave: "Failed to save theme:",
    }),

    order: Object.freeze({
        enterSymbolFirst: "Enter symbol first",
        notConnected: "Not connected",
        noQuantity: "No quantity",
        noPriceData: "No price data",
        noBuyingPower: "No buying power data",
        qtyTooSmall: "Qty too small",
        unknownActionPrefix: "Unknown action: ",
        enterSymbol: "Enter symbol",
        enterQuantity: "Enter quantity",
        enterPrice: "Enter price",
        invalidPricePrefix: "Invalid price: ",
        invalidPriceOffset: "Invalid price offset",
        // Grouped the one way, whatever the user's locale: a fixed text reads the same everywhere.
        quantityAbove: "Quantity above " + MAX_ORDER_QUANTITY.toLocaleString("en-US"),
        alreadyClosingPrefix: "Already closing ",
        workingSeparator: ": ",
        orderKeyPrefix: " (",
        orderKeySuffix: ")",
        accountChanged: "Account changed: nothing was sent",
        alreadyCancelled: "Already cancelled",
        sending: "Sending...",
        orderSent: "Order sent",
        pending: "...",
        at: " @ ",
        closeErrorPrefix: "Close error: ",
        cancelErrorPrefix: "Cancel error: ",
        lastPrefix: "Last: ",
        quoteSeparator: " / ",
        closing: "Closing",
        closed: "Closed",
        closingHalf: "Closing half",
        closedHalf: "Closed half",
        buying: "Buying",
        bought: "Bought",
        selling: "Selling",
        sold: "Sold",
        buyingPowerShare: "% BP = ",
        sharesAt: " shares @ $",
    }),

    // How the order commands begin the texts of a failure that placed nothing: the platform's
    // refusal status, and the commands' own refusals before anything is sent. Any other failure
    // of a close may have placed it.
    refusedBeforeSending: Object.freeze([
        "HTTP error: HTTP 4",
        "Not connected",
        "No position found for ",
        "Position for ",
        "Order refused: ",
        "Already closing ",
        "Account changed: nothing was sent",
        "invalid args ",
    ]),

    borrow: Object.freeze({ easy: "ETB", hard: "HTB" }),

    locate: Object.freeze({
        enterSymbol: "Enter symbol",
        enterQuantity: "Enter quantity",
        noDestination: "No destination",
        requesting: "Requesting...",
        requestedPrefix: "Locate requested for ",
        acceptedPrefix: "Accepted ",
        acceptErrorPrefix: "Accept error: ",
        declinedPrefix: "Declined ",
        declineErrorPrefix: "Decline error: ",
        expired: "Expired",
        secondsSuffix: "s",
        dollar: "$",
    }),

    config: Object.freeze({
        saved: "Config saved",
        saveFailedPrefix: "Save failed: ",
        unreadablePrefix: "config.toml could not be read: ",
        unreadableSuffix: "; saving replaces it, a copy is kept as config.toml.unreadable",
        badClientId: "Client ID must be a whole number, 0 or more",
        consoleLoad: "Failed to load config:",
    }),
});
