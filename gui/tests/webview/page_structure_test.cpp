// The page as it loads: every element the window shows or will show, with its id, text,
// classes and attributes; the display of a page with no session; and the version badge. The
// page's one script is the app's own entry module: nothing inline runs.
#include <gtest/gtest.h>

#include <string_view>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using PageStructure = PageTest;

// One row of the table below. An empty text or class field is still a check, that the element has
// none, while an empty attribute list checks nothing. A row is only as strict as its fields: the
// element may carry further attributes, and its id is tested through the selector.
struct ElementCase {
    // Passed to querySelector, so the first match in the document is the one described. Child
    // combinators make the selector a check of the nesting too: "#order-bar > #ob-quote" finds
    // nothing once the quote is moved into another element.
    std::string_view selector;
    // In a row each cell is its text, a dot and its class, so "Symbol.|Qty.num" is a Symbol cell
    // with no class followed by a Qty cell of class "num". The star is for containers, whose
    // textContent would gather that of all their descendants.
    std::string_view text;     // the trimmed textContent (a row's cells joined by "|"); "*" skips
    // Order and spacing count: "active side-btn" would not match "side-btn active". A missing
    // class attribute reads the same as an empty one.
    std::string_view classes;  // the class attribute exactly
    // An id or a class listed here could never be found, because the script filters both out. A
    // value must not hold a semicolon, since the list is split at each one.
    std::string_view attributes;  // "name=value" pairs that must be present, ";"-separated
};

// Reads what the table checks, for every row, in one trip to the page.
constexpr std::string_view kDescribeElements = R"js(
    return selectors.map((selector) => {
      const element = document.querySelector(selector);
      if (element === null) return null;
      const attributes = Array.from(element.attributes)
          .filter((a) => a.name !== "class" && a.name !== "id")
          .map((a) => a.name + "=" + a.value);
      const text = element.tagName === "TR"
          ? Array.from(element.cells, (cell) => cell.textContent + "." + cell.className).join("|")
          : element.textContent.trim();
      return [text, element.getAttribute("class") || "", attributes];
    });)js";

// Builds one script from all the selectors, runs it once, and compares the answer with the table
// by index. A wrong text, class or attribute is reported and the loop goes on, but a missing
// element ends the test, so the rows after it go unchecked until it is back.
TEST_F(PageStructure, EveryElementOfTheWindowIsInTheDocumentFromTheStart) {
    // The order of the rows is free, as each is looked up on its own. In the selectors,
    // nth-of-type counts all siblings with the same tag, not just those of the class: the first
    // locate row is number 2 because an element with the same tag comes before it.
    const ElementCase cases[] = {
        // Toolbar
        {"#toolbar > .app-name", "velmora", "app-name", ""},
        {"#connect-btn", "Connect", "", "type=button"},
        {"#status-dot", "", "disconnected", ""},
        {"#status-text", "Disconnected", "", ""},
        {"#toolbar > .spacer", "", "spacer", ""},
        {"#locate-toggle", "Locate", "toolbar-btn hidden", "title=Short Locator (L)"},
        {"#account-info > #account-select", "", "hidden", ""},
        {"#account-info > #account-desc", "", "", ""},
        // Metrics bar
        {"#metrics-bar > .metric:nth-child(1) > .metric-label", "Equity", "metric-label", ""},
        {"#metrics-bar > .metric:nth-child(1) > #m-equity", "--", "metric-value", ""},
        {"#metrics-bar > .metric:nth-child(2) > .metric-label", "Buying Power", "metric-label", ""},
        {"#metrics-bar > .metric:nth-child(2) > #m-bp", "--", "metric-value", ""},
        {"#metrics-bar > .metric:nth-child(3) > .metric-label", "Open P&L", "metric-label", ""},
        {"#metrics-bar > .metric:nth-child(3) > #m-openpl", "--", "metric-value", ""},
        {"#metrics-bar > .metric:nth-child(4) > .metric-label", "Day RPL", "metric-label", ""},
        {"#metrics-bar > .metric:nth-child(4) > #m-dayrpl", "--", "metric-value", ""},
        {"#metrics-bar > .metric:nth-child(5) > .metric-label", "Margin", "metric-label", ""},
        {"#metrics-bar > .metric:nth-child(5) > #m-margin", "--", "metric-value", ""},
        // Order bar
        {"#order-bar", "*", "hidden", ""},
        {"#ob-row-symbol > #ob-symbol-group > #ob-symbol", "", "",
         "type=text;placeholder=Symbol;spellcheck=false;autocomplete=off"},
        {"#ob-symbol-group > #ob-borrow", "", "", ""},
        {"#ob-symbol-group > #ob-symbol-name", "", "", ""},
        {"#order-bar > #ob-quote", "", "", ""},
        {"#ob-row-controls > #ob-side-toggle > #ob-buy", "BUY", "side-btn active", ""},
        {"#ob-side-toggle > #ob-sell", "SELL", "side-btn", ""},
        {"#ob-row-controls > #ob-type > option:nth-child(1)", "LIMIT", "", "value=LIMIT"},
        {"#ob-type > option:nth-child(2)", "MARKET", "", "value=MARKET"},
        {"#ob-row-controls > #ob-qty", "", "",
         "type=number;placeholder=Qty;step=any;min=0;value=1"},
        {"#ob-row-controls > #ob-price", "", "", "type=number;placeholder=Price;step=0.01;min=0"},
        {"#ob-tif > option:nth-child(1)", "DAY", "", "value=DAY"},
        {"#ob-tif > option:nth-child(2)", "GTC", "", "value=GTC"},
        {"#ob-row-controls > #ob-send", "SEND", "", ""},
        {"#ob-row-controls > #ob-status", "", "", ""},
        // Positions and orders
        {"#content-area > #main-area > #positions-section .section-header > .section-title",
         "Positions", "section-title", ""},
        {"#positions-section #pos-count", "0", "section-count", ""},
        {"#positions-section > #positions-table > thead > tr",
         "Symbol.|Qty.num|Cost.num|Cost Basis.num|Action.act", "", ""},
        {"#positions-table > #positions-body", "", "", ""},
        {"#positions-section > #positions-empty", "No open positions", "empty-msg", ""},
        {"#main-area > #resize-handle", "", "", ""},
        {"#orders-section .section-title", "Orders", "section-title", ""},
        {"#orders-section #ord-count", "0", "section-count", ""},
        {"#orders-section > #orders-table > thead > tr",
         "Symbol.|Side.|Type.|Qty.num|Limit.num|Fill.num|P&L.num|Status.|Time.|Action.act", "", ""},
        {"#orders-table > #orders-body", "", "", ""},
        {"#orders-section > #orders-empty", "No orders this session", "empty-msg", ""},
        // Short-locate pane
        {"#content-area > #locate-pane", "*", "hidden", ""},
        {"#locate-pane > .section-header > .section-title", "Short Locator", "section-title", ""},
        {"#locate-pane #locate-close", "X", "toolbar-btn", "title=Close (L)"},
        {"#locate-form > #loc-symbol", "", "",
         "type=text;placeholder=Symbol;spellcheck=false;autocomplete=off"},
        {"#locate-form > #loc-qty", "", "",
         "type=number;placeholder=Shares;step=1;min=1;value=100"},
        {"#locate-form > #loc-dest", "", "", ""},
        {"#locate-form > #loc-submit", "Request Locate", "", ""},
        {"#locate-form > #loc-status", "", "", ""},
        {"#locate-pane > #locate-quote", "*", "hidden", ""},
        {"#locate-quote .locate-quote-header > #lq-symbol", "", "", ""},
        {"#locate-quote .locate-quote-header > #lq-countdown", "", "", ""},
        {"#locate-quote .locate-row:nth-of-type(2) > .locate-label", "Available", "locate-label",
         ""},
        {"#lq-avail", "", "locate-val", ""},
        {"#locate-quote .locate-row:nth-of-type(3) > .locate-label", "Rate/Share", "locate-label",
         ""},
        {"#lq-rate", "", "locate-val", ""},
        {"#locate-quote .locate-row:nth-of-type(4) > .locate-label", "Total Cost", "locate-label",
         ""},
        {"#lq-total", "", "locate-val", ""},
        {"#lq-accept", "Accept", "btn-accept", ""},
        {"#lq-decline", "Decline", "btn-decline", ""},
        {"#locate-pane > #locate-history", "*", "", ""},
        {"#locate-history > #locate-table > thead > tr", "Symbol.|Qty.num|Rate.num|Status.|Time.",
         "", ""},
        {"#locate-table > #locate-body", "", "", ""},
        {"#locate-history > #locate-empty", "No locate requests", "empty-msg", ""},
        // Footer
        {"#footer > #last-update", "--", "", ""},
        {"#footer > #hotkeys",
         "?: hotkeys | esc: config | c/d: connect/disconnect | b/s: buy/sell | l: locate | r: "
         "refresh | t: theme",
         "", ""},
        {"#footer > #version-badge", "*", "", ""},
        // Hotkey splash
        {"#hotkey-splash", "*", "modal-overlay", ""},
        {"#hotkey-splash > .splash > .splash-header", "Hotkeys", "splash-header", ""},
        {".splash > .splash-cols > #splash-app-keys", "*", "splash-col", ""},
        {".splash-cols > #splash-trade-keys", "*", "splash-col", ""},
        {".splash > .splash-hint", "Press any key to dismiss", "splash-hint", ""},
        // Configuration dialog
        {"#config-modal", "*", "modal-overlay hidden", ""},
        {"#config-modal > .modal > .modal-header", "Configuration", "modal-header", ""},
        {"#config-form #cfg-broker > option:nth-child(1)", "dxTrade", "", "value=dxtrade"},
        {"#cfg-broker > option:nth-child(2)", "IBKR", "", "value=ibkr"},
        {"#cfg-dxtrade-fields > #cfg-url", "", "",
         "type=text;placeholder=https://trading.example.com;spellcheck=false;autocomplete=off"},
        {"#cfg-dxtrade-fields > #cfg-user", "", "", "type=text;placeholder=username"},
        {"#cfg-dxtrade-fields #cfg-pass", "", "",
         "type=password;placeholder=password;autocomplete=off"},
        {"#cfg-dxtrade-fields #cfg-pass-toggle", "", "pass-toggle",
         "type=button;title=Show/hide password"},
        {"#cfg-pass-toggle > svg.eye-icon", "", "eye-icon", "viewBox=0 0 24 16"},
        {"#cfg-dxtrade-fields > #cfg-account", "", "", "type=text;placeholder=optional"},
        {"#config-form > #cfg-ibkr-fields", "*", "hidden", ""},
        {"#cfg-ibkr-fields > #cfg-gateway", "", "", "type=text;placeholder=127.0.0.1:4001"},
        {"#cfg-ibkr-fields > #cfg-client-id", "", "", "type=number;placeholder=2001;min=0;step=1"},
        {"#config-form > .checkbox-row > #cfg-allow-live", "", "", "type=checkbox"},
        {".checkbox-row > .checkbox-label", "Allow live accounts", "checkbox-label",
         "for=cfg-allow-live"},
        {"#config-form > .modal-actions > #cfg-cancel", "Cancel", "", "type=button"},
        {".modal-actions > #cfg-save", "Save", "", "type=submit"},
    };
    PageHarness& page = open();
    // Becomes a JavaScript array declaration placed ahead of the describing script, which reads it
    // under the name "selectors".
    std::string selectors = "const selectors = [";
    for (const ElementCase& c : cases) {
        // The selector is quoted as a JSON string, which is also a valid JavaScript literal. The
        // comma left after the last one adds no element to a JavaScript array, so the lengths
        // still agree.
        selectors += json_string(c.selector) + ",";
    }
    selectors += "];";
    // The script's result comes back as JSON text: an array with one entry per selector, either
    // null or [text, classes, attributes].
    auto described = json::parse(page.js(selectors + std::string(kDescribeElements)));
    // Fatal, because the next line dereferences both the parse result and its array.
    ASSERT_TRUE(described && described->is_array());
    // Refers into the parsed value, so that value has to stay alive for the whole loop.
    const json::Array& rows = *described->as_array();
    // The loop indexes the table with positions in the answer; equal sizes keep that in range and
    // make sure no row is skipped.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ElementCase& c = cases[i];
        // Names the selector in each failure below, which would otherwise show just the differing
        // values.
        SCOPED_TRACE(c.selector);
        // The script returns null for a selector that matched nothing, and that is not an array.
        // The check has to stop the test here, since the lines below dereference the row.
        const json::Array* row = rows[i].as_array();
        ASSERT_NE(row, nullptr) << "missing from the document";
        if (c.text != "*") {
            EXPECT_EQ(*(*row)[0].as_string(), c.text);
        }
        EXPECT_EQ(*(*row)[1].as_string(), c.classes);
        // Turned back into JSON text, such as ["type=button","title=Close (L)"], so that each
        // wanted pair can be looked for as a substring.
        const std::string attributes = json::to_text((*row)[2]);
        std::string_view wanted = c.attributes;
        while (!wanted.empty()) {
            // For "type=text;placeholder=Symbol" the first end is 9, giving "type=text". The last
            // pair has no semicolon after it, and the minimum turns "not found" into the length of
            // what is left.
            const std::size_t end = std::min(wanted.find(';'), wanted.size());
            // The wanted pair is searched for with its quotes, so it must match a whole entry:
            // "min=0" is not found in "min=0.5", nor "type=text" in "data-type=text".
            EXPECT_NE(attributes.find(json_string(wanted.substr(0, end))), std::string::npos)
                << wanted.substr(0, end) << " not in " << attributes;
            // Drops the pair and its semicolon. After the last pair end + 1 is past the end, and
            // removing more than the view holds would be undefined, so it is capped at the size,
            // which empties the view and ends the loop.
            wanted.remove_prefix(std::min(end + 1, wanted.size()));
        }
    }
}

TEST_F(PageStructure, ADocumentInEnglishTitledVelmoraLinkingItsStyleSheet) {
    PageHarness& page = open();
    // The source and the style sheet are read with getAttribute, which gives them as written
    // rather than resolved to full addresses. The final 1 and 0 are the number of scripts and of
    // those without a source, so an added inline script changes both.
    EXPECT_EQ(page.js(R"js(
        return [document.documentElement.lang, document.title,
                document.head.querySelector("link[rel=stylesheet]").getAttribute("href"),
                document.body.lastElementChild.tagName,
                document.body.lastElementChild.type,
                document.body.lastElementChild.getAttribute("src"),
                document.querySelectorAll("script").length,
                document.querySelectorAll("script:not([src])").length];)js"),
              R"(["en","velmora","styles.css","SCRIPT","module","modules/main.js",1,0])");
}

// Reads the display after the page's script has started, whereas the table test describes the
// elements themselves.
TEST_F(PageStructure, WithoutASessionThePageShowsTheDisconnectedDisplay) {
    PageHarness& page = open();
    // Once this call has arrived, the page's script is known to be running, so what is read next
    // is not just the untouched markup.
    ASSERT_TRUE(page.wait_for_call("get_state"));
    // An element counts as shown if it has a layout box, so one inside a hidden parent counts as
    // not shown whatever its own classes. Each metric is joined with its class, so a stray extra
    // class fails as well. The result is compared as text, which makes the order of the keys
    // matter.
    EXPECT_EQ(page.js(R"js(
        const shown = (id) => document.getElementById(id).getClientRects().length > 0;
        return {
          status: document.getElementById("status-text").textContent,
          dot: document.getElementById("status-dot").className,
          button: [document.getElementById("connect-btn").textContent,
                   document.getElementById("connect-btn").disabled],
          metrics: Array.from(document.querySelectorAll(".metric-value"),
                              (cell) => cell.textContent + "|" + cell.className),
          orderBar: shown("order-bar"),
          accountSelect: shown("account-select"),
          locate: [shown("locate-toggle"), shown("locate-pane")],
          emptyMessages: [shown("positions-empty"), shown("orders-empty")],
          splash: shown("hotkey-splash"),
          dialog: shown("config-modal"),
        };)js"),
              R"({"status":"Disconnected","dot":"disconnected","button":["Connect",false],)"
              R"("metrics":["--|metric-value","--|metric-value","--|metric-value",)"
              R"("--|metric-value","--|metric-value"],"orderBar":false,"accountSelect":false,)"
              R"("locate":[false,false],"emptyMessages":[true,true],"splash":true,)"
              R"("dialog":false})");
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // console.
    EXPECT_TRUE(page.console().empty()) << page.console().front();
}

TEST_F(PageStructure, TheVersionBadgeShowsTheBuildsVersion) {
    PageHarness& page = open();
    // The badge is filled in by the script after loading, so its text could still be empty if it
    // were read at once.
    EXPECT_TRUE(page.wait_for(R"(document.getElementById("version-badge").textContent !== "")"));
    EXPECT_EQ(page.text("version-badge"), "v0.9.147 (9b197cce)");
}

TEST_F(PageStructure, AFailedVersionLeavesTheBadgeEmpty) {
    // Has to come before open(), because the page asks for its version while loading.
    native.reject("get_version", "no version");
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for_call("get_version"));
    // The page still asks for its state when the version is refused.
    ASSERT_TRUE(page.wait_for_call("get_state"));
    // The badge starts out empty, so there is no change to wait for. Letting the page run for 100
    // ms gives a wrongly written text time to appear before the check.
    page.shell().pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(page.text("version-badge"), "");
}

}  // namespace
}  // namespace velmora::gui::testing
