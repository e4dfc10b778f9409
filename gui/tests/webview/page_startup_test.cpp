// Start-up: the bindings, the configuration, the splash and the state, each step after the one
// before; failures only in the console; the hotkey splash with its timers and the key that
// closes it; and a page that finds a live session, also after a reload.
#include <gtest/gtest.h>

#include <chrono>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageStartup = PageTest;

// The native calls so far, leaving out the version badge's, which runs beside start-up.
std::vector<std::string> startup_calls(const ScriptedNative& native) {
    // The order of the calls is kept, so comparing the whole list also checks the sequence. The
    // version call has no fixed place in that sequence and would make the comparison depend on
    // timing.
    std::vector<std::string> calls;
    for (const std::string& call : native.calls()) {
        if (call != "get_version") {
            calls.push_back(call);
        }
    }
    return calls;
}

// A child that is not a proper two-part row is written as class:text instead of being skipped, so
// column titles and anything unexpected show up in the comparison.
constexpr std::string_view kSplashRows = R"js(
    const rows = (id) => Array.from(document.getElementById(id).children,
        (row) => row.className === "splash-row" && row.children.length === 2
            ? row.children[0].textContent + "=" + row.children[1].textContent
            : row.className + ":" + row.textContent);
    return [rows("splash-app-keys"), rows("splash-trade-keys")];)js";

// All three commands are held, and each is released only after checking that the next has not been
// called.
TEST_F(PageStartup, EachStepWaitsForTheOneBefore) {
    native.hold("get_hotkeys");
    native.hold("get_config");
    native.hold("get_state");
    PageHarness& page = open();

    ASSERT_TRUE(page.wait_for_call("get_hotkeys"));
    // Time for a call made too early to arrive; without it the list would look right simply
    // because it was read too soon.
    page.shell().pump_for(100ms);
    EXPECT_EQ(startup_calls(native), std::vector<std::string>{"get_hotkeys"});
    EXPECT_EQ(page.js("return document.getElementById('splash-app-keys').children.length;"), "0");

    ASSERT_TRUE(native.resolve_held("get_hotkeys", R"([{"key":"Shift+!","action":"limit_buy",)"
                                                   R"("quantity":1.0,"price_offset":null}])"));
    ASSERT_TRUE(page.wait_for_call("get_config"));
    page.shell().pump_for(100ms);
    EXPECT_EQ(startup_calls(native), (std::vector<std::string>{"get_hotkeys", "get_config"}));
    // The bindings are there, but the splash still waits for the configuration, which also brings
    // the theme.
    EXPECT_EQ(page.js("return __testView.splashShown();"), "false");

    ASSERT_TRUE(native.resolve_held("get_config", config_payload("ibkr", "metal")));
    ASSERT_TRUE(page.wait_for_call("get_state"));
    EXPECT_EQ(startup_calls(native),
              (std::vector<std::string>{"get_hotkeys", "get_config", "get_state"}));
    // The splash is up before the state is asked for, and lists the bindings already loaded.
    EXPECT_EQ(page.js("return __testView.splashShown();"), "true");
    // The quantity 1.0 is shown as 1, and the missing price offset leaves no trace in the label.
    EXPECT_EQ(page.js(kSplashRows),
              R"([["splash-col-title:App","Esc=Config","c=Connect","d=Disconnect",)"
              R"("b=Buy mode","s=Sell mode","l=Locate pane","r=Refresh","t=Cycle theme",)"
              R"j("?=This screen"],["splash-col-title:Trading","Shift+!=Limit Buy (1)"]])j");
    EXPECT_EQ(page.js(R"js(return [document.documentElement.getAttribute("data-theme"),
                                   document.getElementById("cfg-broker").value];)js"),
              R"(["metal","ibkr"])");

    ASSERT_TRUE(native.resolve_held("get_state", get_state_result(true, sample_session())));
    ASSERT_TRUE(page.wait_for("__testView.sessionShown()"));
    // The label comes from the broker in the configuration loaded one step earlier, which is one
    // reason the order of the steps matters.
    EXPECT_EQ(page.text("status-text"), "IBKR");
    EXPECT_TRUE(page.console().empty());
}

// Each command fails, and the next is still called: the bindings and the configuration are not
// needed to go on.
TEST_F(PageStartup, FailedStepsOnlyWriteToTheConsoleAndStartUpGoesOn) {
    native.reject("get_hotkeys", "no hotkeys");
    native.reject("get_config", "No config loaded. Press Escape to configure.");
    native.reject("get_state", "state gone");
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for_call("get_state"));
    // Waits for all three messages, because the call to get_state is seen before its failure has
    // been written.
    ASSERT_TRUE(page.wait_for("__testConsole.length === 3"));
    EXPECT_EQ(page.console(), (std::vector<std::string>{
                                  "error: Failed to load hotkeys: no hotkeys",
                                  "error: Failed to load theme: No config loaded. Press Escape "
                                  "to configure.",
                                  "error: init failed: state gone",
                              }));
    // The column's title is its first child, so the placeholder is looked for in the last one. The
    // splash comes up even without bindings or configuration.
    EXPECT_EQ(page.js("return [__testView.splashShown(), "
                      "document.getElementById('splash-trade-keys').lastElementChild.textContent, "
                      "__testView.sessionShown()];"),
              R"([true,"No hotkeys configured",false])");
    EXPECT_EQ(page.text("status-text"), "Disconnected");
}

TEST_F(PageStartup, TheTradingColumnListsTheBindingsAsTextInTheirOrder) {
    // A later binding with the same key replaces the earlier one's data in its place.
    native.answer("get_hotkeys", R"([
        {"key":"Alt+1","action":"limit_sell","quantity":1.0,"price_offset":0.05},
        {"key":"Shift+X","action":"close_position","quantity":null,"price_offset":null},
        {"key":"Alt+1","action":"market_sell","quantity":2.5,"price_offset":null},
        {"key":"F1","action":"fill_half_bp","quantity":0,"price_offset":null},
        {"key":"<b>x</b>","action":"<i>custom</i>","quantity":null,"price_offset":null}])");
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for("__testView.splashShown()"));
    // Alt+1 comes twice: it keeps its first place but shows the later Market Sell (2.5). A
    // quantity of 0 or null is left out of the label, and an action the page has no name for is
    // shown as it was sent.
    EXPECT_EQ(page.js(kSplashRows),
              R"([["splash-col-title:App","Esc=Config","c=Connect","d=Disconnect",)"
              R"("b=Buy mode","s=Sell mode","l=Locate pane","r=Refresh","t=Cycle theme",)"
              R"j("?=This screen"],["splash-col-title:Trading","Alt+1=Market Sell (2.5)",)j"
              R"("Shift+X=Close Position","F1=50% Buying Power","<b>x</b>=<i>custom</i>"]])");
    // No elements came out of the tags in the key and the action, so they were inserted as text
    // and not as markup.
    EXPECT_EQ(page.js("return document.querySelectorAll('#hotkey-splash b, #hotkey-splash i')"
                      ".length;"),
              "0");
}

// There are two stages: at 4000ms the splash counts as closed and starts to fade, and 300ms later
// it is taken off the screen. Each is checked one millisecond before and on the mark.
TEST_F(PageStartup, TheSplashFadesOutAfterFourSecondsAndHidesWhenTheFadeEnds) {
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for("__testView.splashShown()"));
    const std::string look = R"js(
        const splash = document.getElementById("hotkey-splash");
        return [__testView.splashShown(), splash.className, splash.getClientRects().length > 0];)js";
    page.advance(3999ms);
    EXPECT_EQ(page.js(look), R"([true,"modal-overlay",true])");
    page.advance(1ms);
    // Already false while the splash is still drawn: splashShown tells whether it is open, not
    // whether it can be seen.
    EXPECT_EQ(page.js(look), R"([false,"modal-overlay fade-out",true])");
    page.advance(299ms);
    EXPECT_EQ(page.js(look), R"([false,"modal-overlay fade-out",true])");
    page.advance(1ms);
    EXPECT_EQ(page.js(look), R"([false,"modal-overlay hidden",false])");
    // Both timers have run out and neither has started another.
    EXPECT_EQ(page.js("return __testClock.pending();"), "0");
}

// Real key presses into a focused field, where the browser's default is to type the key.
TEST_F(PageStartup, OnlyAKeyAfterFiftyMillisecondsClosesTheSplashAndItDoesNothingElse) {
    native.answer("get_state", get_state_result(true, sample_session()));
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for("__testView.sessionShown() && __testView.splashShown()"));
    // The listener records the keys that get through to the document, and the focused field the
    // ones that are typed. A key the splash keeps for itself must appear in neither.
    page.js(R"js(
        window.keysSeen = [];
        document.addEventListener("keydown", (event) => window.keysSeen.push(event.key));
        document.getElementById("ob-symbol").focus();
        return true;)js");
    const std::string look = R"js(
        return [__testView.splashShown(), document.getElementById("ob-symbol").value, window.keysSeen];)js";

    // At 49ms the key is too early: the splash stays, and the key is typed as usual rather than
    // lost.
    page.advance(49ms);
    page.press_key(GDK_KEY_a);
    EXPECT_EQ(page.js(look), R"([true,"a",["a"]])");

    // Now exactly 50ms have passed, the first moment at which a key closes the splash.
    page.advance(1ms);
    page.press_key(GDK_KEY_b);
    // b closed the splash and went no further: it is neither in the field nor among the recorded
    // keys.
    EXPECT_EQ(page.js(look), R"([false,"a",["a"]])");
    page.advance(300ms);
    EXPECT_EQ(page.js("return document.getElementById('hotkey-splash').className;"),
              R"("modal-overlay hidden")");

    page.press_key(GDK_KEY_c);
    // The next key gets through again, so the splash takes one key only and then stops listening.
    EXPECT_EQ(page.js(look), R"([false,"ac",["a","c"]])");
}

// Closing by the timer has to end the listening for keys too, or the first key typed afterwards
// would be swallowed. At 4000ms the fade is still running, so x also shows that the fade holds no
// key back.
TEST_F(PageStartup, AfterTheTimerClosesTheSplashTheNextKeyActsNormally) {
    native.answer("get_state", get_state_result(true, sample_session()));
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for("__testView.sessionShown() && __testView.splashShown()"));
    page.js("document.getElementById('ob-symbol').focus(); return true;");
    page.advance(4000ms);
    page.press_key(GDK_KEY_x);
    EXPECT_EQ(
        page.js("return [__testView.splashShown(), document.getElementById('ob-symbol').value];"),
        R"([false,"x"])");
}

TEST_F(PageStartup, ASplashReopenedDuringTheFadeStaysOpen) {
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for("__testView.splashShown()"));
    // 100ms into the fade, which would end at 4300ms.
    page.advance(4100ms);
    page.press_key(GDK_KEY_question, GDK_SHIFT_MASK);
    // The clock now stands at 4400ms, past the end of the first fade. Had its timer not been
    // cancelled on reopening, it would have hidden the new splash.
    page.advance(300ms);
    EXPECT_EQ(page.js("return [__testView.splashShown(), "
                      "document.getElementById('hotkey-splash').className];"),
              R"([true,"modal-overlay"])");
}

// The result is an object, whose keys come out in the order written here, so the expected text
// must keep that order too.
constexpr std::string_view kSessionDisplay = R"js(
    const shown = (id) => document.getElementById(id).getClientRects().length > 0;
    const select = document.getElementById("account-select");
    return {
      status: document.getElementById("status-text").textContent,
      dot: document.getElementById("status-dot").className,
      button: document.getElementById("connect-btn").textContent + "|" +
              document.getElementById("connect-btn").className,
      orderBar: shown("order-bar"),
      select: [shown("account-select"), select.value, select.options.length],
      desc: document.getElementById("account-desc").textContent,
      equity: document.getElementById("m-equity").textContent,
      rows: [document.getElementById("positions-body").rows.length,
             document.getElementById("orders-body").rows.length],
    };)js";

// What start-up leaves for the keys: no metrics and no quotes, seen by a fill of half the buying
// power and by the b key with AAPL in the order bar; and the orders kept for the session.
std::string startup_caches(PageHarness& page) {
    // The focus is taken out of any field, since a letter pressed there would be typed instead of
    // acting as a hotkey. The price starts empty so that a price filled in by the b key would be
    // seen.
    page.js(R"js(
        document.getElementById("ob-symbol").value = "AAPL";
        document.getElementById("ob-price").value = "";
        document.activeElement.blur();
        return true;)js");
    // Relies on the test having bound H to fill_half_bp; without that binding there would be no
    // message to read.
    page.press_key(GDK_KEY_h);
    const std::string fill = page.text("ob-status");
    page.js("document.activeElement.blur(); return true;");
    page.press_key(GDK_KEY_b);
    const std::string price = page.js("return document.getElementById('ob-price').value;");
    // For example, No buying power data|""|2: the price is JSON text, so an empty one shows as two
    // quotes.
    return fill + "|" + price + "|" + kept_orders(page);
}

TEST_F(PageStartup, ALiveSessionIsShownFromTheStateWithTheConfiguredBrokersLabel) {
    native.answer("get_config", config_payload("ibkr"));
    native.answer("get_hotkeys",
                  R"([{"key":"H","action":"fill_half_bp","quantity":null,"price_offset":null}])");
    PageHarness& page = open_connected(sample_session());
    const std::string expected =
        R"({"status":"IBKR","dot":"connected","button":"Disconnect|connected","orderBar":true,)"
        R"("select":[true,"A1",2],"desc":"ACC-1 · Paper · STOCK/OPTION · USD",)"
        R"("equity":"100000.00","rows":[1,2]})";
    EXPECT_EQ(page.js(kSessionDisplay), expected);
    // The state fills the tables and the equity, but it does not stand in for buying power or
    // quotes.
    EXPECT_EQ(startup_caches(page), R"(No buying power data|""|2)");

    // The reload starts the page afresh while the scripted native side stays as it was, so the
    // session has to be found again from get_state alone.
    ASSERT_TRUE(page.reload());
    ASSERT_TRUE(page.wait_for("__testView.sessionShown()"));
    EXPECT_EQ(page.js(kSessionDisplay), expected);
    // The reload brings the splash back, and it would take the h key for itself, so it must be
    // closed before the keys are tried.
    let_splash_close();
    EXPECT_EQ(startup_caches(page), R"(No buying power data|""|2)");
}

// The result carries a full session, but its flag says it is not live. The page must go by the
// flag, or old positions and equity would appear as current.
TEST_F(PageStartup, AStateFromAnEndedSessionIsNotShown) {
    native.answer("get_state", get_state_result(false, sample_session()));
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for_call("get_state"));
    // Time for the page to act on the answer, so that the empty display is not just one read too
    // early.
    page.shell().pump_for(100ms);
    EXPECT_EQ(page.js("return [__testView.sessionShown(), "
                      "document.getElementById('m-equity').textContent, "
                      "document.getElementById('positions-body').rows.length];"),
              R"([false,"--",0])");
}

}  // namespace
}  // namespace velmora::gui::testing
