// Connecting, disconnecting and refreshing from the page: the status texts, the connect
// button, the "connection-status" display, the destinations after a connect, one connect at a
// time, and everything a session showed cleared when it ends.
#include <gtest/gtest.h>

#include <chrono>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageConnection = PageTest;

// One array describes everything a connection changes. The button is joined as text, class and
// state, so an empty class leaves two bars together: "Connect||disabled" is a Connect button
// without a class that cannot be clicked, and "Disconnect|connected|enabled" is the button of a
// live session.
constexpr std::string_view kControls = R"js(
    const shown = (id) => document.getElementById(id).getClientRects().length > 0;
    const button = document.getElementById("connect-btn");
    return [document.getElementById("status-text").textContent,
            document.getElementById("status-dot").className,
            button.textContent + "|" + button.className + "|" + (button.disabled ? "disabled" : "enabled"),
            shown("order-bar"), shown("account-select")];)js";

// The same button connects or disconnects according to the session, so the disconnect tests use
// this click too. A click from script does nothing while the button is disabled.
constexpr std::string_view kClickConnect =
    "document.getElementById('connect-btn').click(); return true;";

TEST_F(PageConnection, AConnectShowsProgressThenTheLiveSessionAndItsDestinations) {
    // Holding the command lets the test look at the page twice, before the session's events and
    // between those events and the answer.
    native.hold("connect");
    native.answer("get_short_locate_destinations", R"(["ABC_SHORT_LOCATE","XY_Z"])");
    PageHarness& page = open();
    let_splash_close();

    page.js("document.getElementById('connect-btn').click(); return true;");
    ASSERT_TRUE(page.wait_for_call("connect"));
    EXPECT_EQ(page.js(kControls),
              R"(["Connecting to dxTrade…","disconnected","Connect||disabled",false,false])");

    // The command emits before it answers, so the display is live while it is still pending;
    // the button waits for the answer.
    page.emit("connection-status", connection_status(true, "A1"));
    page.emit("state-update", state_update(sample_session()));
    EXPECT_EQ(page.js(kControls),
              R"(["dxTrade","connected","Disconnect|connected|disabled",true,true])");
    // The destinations are not asked for when the session appears, but after connect itself has
    // answered.
    EXPECT_EQ(native.count("get_short_locate_destinations"), 0u);

    ASSERT_TRUE(native.resolve_held("connect", "null"));
    ASSERT_TRUE(page.wait_for_call("get_short_locate_destinations"));
    EXPECT_EQ(page.js(kControls),
              R"(["dxTrade","connected","Disconnect|connected|enabled",true,true])");
    // The call being made does not mean that its answer has been handled, so the test waits for
    // the options themselves.
    ASSERT_TRUE(page.wait_for("document.getElementById('loc-dest').options.length === 2"));
    // The option's value keeps the destination's full name, and its label is made readable: the
    // ending _SHORT_LOCATE is dropped and other underscores become blanks. So ABC_SHORT_LOCATE
    // shows as ABC and XY_Z as XY Z.
    EXPECT_EQ(page.js(R"js(
        return [Array.from(document.getElementById("loc-dest").options,
                           (option) => option.value + "=" + option.textContent),
                document.getElementById("locate-toggle").getClientRects().length > 0];)js"),
              R"([["ABC_SHORT_LOCATE=ABC","XY_Z=XY Z"],true])");
}

// Connected, with the broker's own link to its market down (the gateway lost IB): the status
// says so beside an amber dot, the session's display stays, and the link's return shows the
// broker again.
TEST_F(PageConnection, ALinkDownStatusIsShownWithADotThatIsNotGreenUntilTheLinkIsBack) {
    PageHarness& page = open();
    let_splash_close();
    page.emit("connection-status", connection_status(true, "A1"));
    page.emit("state-update", state_update(sample_session()));
    // The computed colour is read as well as the class, because the class alone would not show
    // that a style is attached to it.
    constexpr std::string_view kDotColour =
        "return getComputedStyle(document.getElementById('status-dot')).backgroundColor;";

    // connected stays true, so this is not the end of the session: the status text takes the place
    // of the broker's name, and the button, the order bar and the account selector stay as they
    // were.
    page.emit(
        "connection-status",
        R"({"connected":true,"account":"A1","status":"IB gateway lost its connection to IB"})");
    EXPECT_EQ(
        page.js(kControls),
        R"(["IB gateway lost its connection to IB","link-down","Disconnect|connected|enabled",true,true])");
    EXPECT_EQ(page.js(kDotColour), R"js("rgb(240, 160, 48)")js");

    page.emit("connection-status", connection_status(true, "A1"));
    EXPECT_EQ(page.js(kControls),
              R"(["dxTrade","connected","Disconnect|connected|enabled",true,true])");
}

// The session shows, the user disconnects it while its connect still runs, and the connect
// answers afterwards (done, or cancelled). The button waits for that answer and then offers a
// connect; nothing is offered to locate through, whenever the destinations arrive.
TEST_F(PageConnection, ASessionEndedWhileItsConnectRanLeavesNoLocateButton) {
    struct Case {
        std::string_view name;
        std::string_view error;  // "" when connect answers success
        std::string_view status;
    };
    // The two answers differ in the final status alone: a success leaves "Disconnected" in place,
    // while a rejection writes its error over it.
    const Case cases[] = {
        {"the connect answers success", "", "Disconnected"},
        {"the connect answers that it was cancelled", "Connection cancelled",
         "Error: Connection cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a connect that has not been answered yet, so it gets its own scripted
        // commands and its own page.
        ScriptedNative scripted;
        scripted.hold("connect");
        scripted.answer("disconnect", "null");
        scripted.answer("get_short_locate_destinations", R"(["ABC_SHORT_LOCATE"])");
        PageHarness page(scripted);
        dismiss_splash_by_timer(page);
        page.js(kClickConnect);
        ASSERT_TRUE(page.wait_for_call("connect"));
        page.emit("connection-status", connection_status(true, "A1"));
        // The button waits for the connect; the key does not.
        page.press_key(GDK_KEY_d);
        ASSERT_TRUE(page.wait_for_call("disconnect"));
        page.emit("connection-status", connection_status(false));
        // The destinations arrive after the session has ended, the order in which they could
        // wrongly bring the locate button back.
        page.emit("short-locate-destinations", R"(["ABC_SHORT_LOCATE"])");
        page.shell().pump_for(50ms);
        // The session is over, yet the button is still disabled, because the connect that started
        // it has not answered.
        EXPECT_EQ(page.js(kControls),
                  R"(["Disconnected","disconnected","Connect||disabled",false,false])");

        if (c.error.empty()) {
            ASSERT_TRUE(scripted.resolve_held("connect", "null"));
        } else {
            ASSERT_TRUE(scripted.reject_held("connect", std::string(c.error)));
        }
        // The answer frees the button, whether it was a success or a rejection, so both cases can
        // share this wait.
        ASSERT_TRUE(page.wait_for("document.getElementById('connect-btn').disabled === false"));
        page.shell().pump_for(50ms);
        EXPECT_EQ(page.js(kControls), "[" + json_string(c.status) +
                                          R"(,"disconnected","Connect||enabled",false,false])");
        // The class is checked as well as the visibility: the button is hidden by its own class
        // and not just by a hidden parent.
        EXPECT_EQ(page.js("return document.getElementById('locate-toggle').className;"),
                  R"("toolbar-btn hidden")");
        // The destinations are kept for the next session.
        EXPECT_EQ(page.js("return document.getElementById('loc-dest').options.length;"), "1");
    }
}

TEST_F(PageConnection, NoDestinationsOrAFailedLookupLeaveTheLocateButtonHidden) {
    // An empty list and a rejected lookup must look the same to the user, so both share the checks
    // below.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed lookup" : "empty list");
        ScriptedNative scripted;
        scripted.answer("connect", "null");
        if (fails) {
            scripted.reject("get_short_locate_destinations", "Short locate not supported");
        } else {
            scripted.answer("get_short_locate_destinations", "[]");
        }
        PageHarness page(scripted);
        page.js(kClickConnect);
        ASSERT_TRUE(page.wait_for_call("get_short_locate_destinations"));
        // The button is hidden before the answer too, so the test gives the answer time to be
        // handled before it looks.
        page.shell().pump_for(100ms);
        EXPECT_EQ(page.js("return document.getElementById('locate-toggle').className;"),
                  R"("toolbar-btn hidden")");
        // A rejected lookup is handled quietly: it leaves no error in the console.
        EXPECT_TRUE(page.console().empty());
    }
}

// A session that the broker ended by itself shows why, so the trader knows to connect again;
// the next connect shows its progress as ever.
TEST_F(PageConnection, ASessionTheBrokerEndedShowsTheReason) {
    native.answer("connect", "null");
    PageHarness& page = open();
    let_splash_close();
    page.js(kClickConnect);
    ASSERT_TRUE(page.wait_for_call("connect"));
    // The session has to be shown first, so that the next event is the end of a session and not a
    // connect that failed.
    page.emit("connection-status", connection_status(true, "A1"));
    page.emit("connection-status",
              R"({"connected":false,"account":null,"status":"Disconnected",)"
              R"("reason":"The platform ended the login (HTTP 401): connect again"})");
    // The reason follows the word "Disconnected" after a colon, and the button offers a connect at
    // once.
    EXPECT_EQ(page.js(kControls),
              R"(["Disconnected: The platform ended the login (HTTP 401): connect again",)"
              R"("disconnected","Connect||enabled",false,false])");
    page.emit("connection-status", connection_status(true, "A1"));
    // This end carries no reason, and the plain text shows that the earlier one was not kept for
    // it.
    page.emit("connection-status", connection_status(false));
    EXPECT_EQ(page.text("status-text"), "Disconnected");
}

TEST_F(PageConnection, TheBrokerLabelFollowsTheConfiguredBroker) {
    native.answer("get_config", config_payload("ibkr"));
    // The held connect keeps the progress text on the page, so the label can be checked there and
    // again once the session is live.
    native.hold("connect");
    PageHarness& page = open();
    page.js(kClickConnect);
    ASSERT_TRUE(page.wait_for_call("connect"));
    EXPECT_EQ(page.text("status-text"), "Connecting to IBKR…");
    page.emit("connection-status", connection_status(true));
    EXPECT_EQ(page.text("status-text"), "IBKR");
}

TEST_F(PageConnection, AnOrderLogThatCannotBeOpenedShowsInTheStatusLineUntilItOpens) {
    const std::string trouble =
        "Order log: cannot open orders.db: Failed to open orders DB: unable to open database file";
    PageHarness& page = open();
    let_splash_close();
    page.emit("connection-status", connection_status(true, "A1"));
    // The payload is a JSON string, so the text is put in quotes here; it contains nothing that
    // would need escaping.
    page.emit("order-log-status", "\"" + trouble + "\"");
    EXPECT_EQ(page.text("status-text"), trouble);
    // A connection's news does not hide it while the log is still not open.
    page.emit("connection-status", connection_status(true, "A1"));
    EXPECT_EQ(page.text("status-text"), trouble);
    page.emit("order-log-status", "null");
    // No connection event comes between the null and this check, so the page goes back to the
    // broker's name by itself once the trouble is over.
    EXPECT_EQ(page.text("status-text"), "dxTrade");
    EXPECT_TRUE(page.console().empty());
}

// A connect reads the configuration first and then sends the command, so it can fail at either
// step. Both must end in the same way, with the error in the status line and the button enabled.
TEST_F(PageConnection, AFailedConnectShowsTheErrorAndFreesTheButton) {
    struct Case {
        std::string_view failing;
        std::string_view error;
    };
    const Case cases[] = {
        {"get_config", "No config loaded. Press Escape to configure."},
        {"connect", "Connection failed: login failed: <b>bad</b> password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ScriptedNative scripted;
        scripted.answer("get_config", config_payload("dxtrade"));
        scripted.answer("connect", "null");
        // This replaces the answer set above for the same command, so exactly one of the two steps
        // fails in each case.
        scripted.reject(std::string(c.failing), std::string(c.error));
        PageHarness page(scripted);
        page.js(kClickConnect);
        // Both conditions are needed: the button is also enabled before the click takes effect, so
        // that alone would not show that the attempt is over.
        ASSERT_TRUE(
            page.wait_for("document.getElementById('connect-btn').disabled === false &&"
                          " document.getElementById('status-text').textContent"
                          ".startsWith('Error')"));
        EXPECT_EQ(page.text("status-text"), "Error: " + std::string(c.error));
        // The error contains a <b> tag. Finding no such element in the toolbar shows that the
        // message was put in as text and not parsed as HTML.
        EXPECT_EQ(page.js("return document.querySelectorAll('#toolbar b').length;"), "0");
        // If get_config fails, connect is not sent at all; if connect fails, it was sent once.
        EXPECT_EQ(scripted.count("connect"), c.failing == "connect" ? 1u : 0u);
        EXPECT_EQ(scripted.count("get_short_locate_destinations"), 0u);
    }
}

// The "c" key calls the same action as the button, and a disabled button does not guard it.
TEST_F(PageConnection, AConnectStartedWhileOneIsPendingIsIgnored) {
    native.hold("connect");
    PageHarness& page = open();
    let_splash_close();
    page.js(kClickConnect);
    ASSERT_TRUE(page.wait_for_call("connect"));
    // The key does not go through the button, so the button being disabled cannot stop it; the
    // action has to notice the pending connect itself.
    page.press_key(GDK_KEY_c);
    page.js(kClickConnect);
    // An event that frees the button while the connect still runs does not open a second one.
    page.emit("connection-status", connection_status(false));
    // The button is enabled again at this point, so the click does reach the action, which must
    // ignore it for as long as the first connect is pending.
    page.js(kClickConnect);
    page.press_key(GDK_KEY_c);
    page.shell().pump_for(200ms);
    EXPECT_EQ(native.count("get_config"), 2u);  // start-up's and the one connect's
    EXPECT_EQ(native.count("connect"), 1u);

    // The rejection ends the pending connect. The test waits for its text before pressing the key
    // again, because a key pressed too early would still be ignored.
    ASSERT_TRUE(native.reject_held("connect", "Connection failed: timed out"));
    ASSERT_TRUE(
        page.wait_for("document.getElementById('status-text').textContent"
                      " === 'Error: Connection failed: timed out'"));
    page.press_key(GDK_KEY_c);
    // Call 2 shows that a failed connect does not block the next one.
    EXPECT_TRUE(page.wait_for_call("connect", 2));
}

TEST_F(PageConnection, DisconnectEmptiesTheSessionOrdersAndFreesTheButtonAfterTheCommand) {
    native.hold("disconnect");
    PageHarness& page = open_connected(sample_session());
    // This is the starting point for the check below, which would mean nothing if there had been
    // no orders to empty.
    ASSERT_EQ(page.text("ord-count"), "2");

    page.js(kClickConnect);
    ASSERT_TRUE(page.wait_for_call("disconnect"));
    EXPECT_EQ(page.js("return document.getElementById('connect-btn').disabled;"), "true");
    // The kept orders are gone as soon as the disconnect is asked for: the command is still held
    // and no event has come yet.
    EXPECT_EQ(kept_orders(page), "0");
    page.emit("connection-status", connection_status(false));
    // The event alone frees the button, although the disconnect command has still not answered.
    EXPECT_EQ(page.js(kControls),
              R"(["Disconnected","disconnected","Connect||enabled",false,false])");
    ASSERT_TRUE(native.resolve_held("disconnect", "null"));
    page.shell().pump_for(100ms);
    // The late answer leaves the button as the event had set it.
    EXPECT_EQ(page.js("return document.getElementById('connect-btn').disabled;"), "false");
}

TEST_F(PageConnection, AFailedDisconnectShowsTheError) {
    native.reject("disconnect", "Task join error: cancelled");
    PageHarness& page = open_connected(sample_session());
    page.js(kClickConnect);
    ASSERT_TRUE(
        page.wait_for("document.getElementById('status-text').textContent"
                      ".startsWith('Error')"));
    EXPECT_EQ(page.text("status-text"), "Error: Task join error: cancelled");
    // The session stays on the page after the failure, and the button is free for another try.
    EXPECT_EQ(page.js("return [__testView.sessionShown(), "
                      "document.getElementById('connect-btn').disabled];"),
              "[true,false]");
    // Still connected: the key disconnects, not connects.
    page.press_key(GDK_KEY_d);
    // The second call proves that the page still takes itself to be connected and that the failed
    // attempt is not counted as pending.
    ASSERT_TRUE(page.wait_for_call("disconnect", 2));
    EXPECT_EQ(native.count("connect"), 0u);
}

TEST_F(PageConnection, TheEndOfASessionClearsEverythingItShowed) {
    // H is used at the very end, to see whether the metrics of the ended session are still there.
    // It is bound here because hotkeys are read when the page starts.
    native.answer("get_hotkeys",
                  R"([{"key":"H","action":"fill_half_bp","quantity":null,"price_offset":null}])");
    PageHarness& page = open_connected(sample_session());
    // The test fills every area before ending the session: an order with its status text, the
    // account, the metrics, the tables and a locate quote with a running countdown. An area that
    // was empty from the start would pass the check for nothing.
    SessionState state = sample_session();
    // A quote that runs for a minute of the page clock, so its countdown ticks.
    state.short_locate_requests = {
        ShortLocateRequest{.id = "L1",
                           .symbol = "ABC",
                           .requested_quantity = 100,
                           .destination = "ABC_SHORT_LOCATE",
                           .status = ShortLocateStatus::Quoted,
                           .quote = ShortLocateQuote{.available_quantity = 100,
                                                     .rate_per_share = 0.01,
                                                     .total_cost = 1.0,
                                                     .expires_at = "2024-01-15T14:31:00.000Z"},
                           .created_at = "2024-01-15T14:29:00Z"}};
    page.emit("short-locate-destinations", R"(["ABC_SHORT_LOCATE"])");
    page.emit("state-update", state_update(state));
    // The key opens the locate pane, so the end of the session has an open pane to close.
    page.press_key(GDK_KEY_l);
    page.js(R"js(
        document.activeElement.blur();
        document.getElementById("ob-symbol").value = "AAPL";
        document.getElementById("ob-status").textContent = "Order sent";
        return true;)js");
    // One second of the page clock passes, so the countdown has ticked by the time its text is
    // checked.
    page.advance(1000ms);
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means that the
    // text begins with "Updated: ".
    ASSERT_EQ(page.text("last-update").rfind("Updated: ", 0), 0u);
    ASSERT_EQ(page.js("return [__testView.locatePaneShown(), "
                      "document.getElementById('locate-body').rows.length, "
                      "document.getElementById('locate-quote').classList.contains('hidden')];"),
              "[true,1,false]");
    ASSERT_NE(page.text("lq-countdown"), "");

    page.emit("connection-status", connection_status(false));
    // Everything is read in one call so that the picture is of a single moment. One thing survives
    // in it on purpose: the last number in "locate" is 1, as the list of destinations is kept for
    // the next session.
    EXPECT_EQ(page.js(R"js(
        const shown = (id) => document.getElementById(id).getClientRects().length > 0;
        const select = document.getElementById("account-select");
        return {
          orderStatus: document.getElementById("ob-status").textContent,
          select: [select.options.length, select.dataset.ids === undefined, shown("account-select")],
          desc: document.getElementById("account-desc").textContent,
          metrics: Array.from(document.querySelectorAll(".metric-value"),
                              (cell) => cell.textContent + "|" + cell.className).join(" "),
          positions: [document.getElementById("positions-body").rows.length,
                      document.getElementById("pos-count").textContent, shown("positions-empty")],
          orders: [document.getElementById("orders-body").rows.length,
                   document.getElementById("ord-count").textContent, shown("orders-empty")],
          locate: [shown("locate-quote"), document.getElementById("locate-body").rows.length,
                   !document.getElementById("locate-empty").classList.contains("hidden"),
                   shown("locate-toggle"), __testView.locatePaneShown(), shown("locate-pane"),
                   document.getElementById("loc-dest").options.length],
          lastUpdate: document.getElementById("last-update").textContent,
        };)js"),
              R"({"orderStatus":"","select":[0,true,false],"desc":"",)"
              R"("metrics":"--|metric-value --|metric-value --|metric-value --|metric-value )"
              R"(--|metric-value","positions":[0,"0",true],"orders":[0,"0",true],)"
              R"("locate":[false,0,true,false,false,false,1],"lastUpdate":"--"})");
    EXPECT_EQ(page.js(kControls),
              R"(["Disconnected","disconnected","Connect||enabled",false,false])");
    // No timer is left on the page clock, so the countdown was stopped and not merely hidden.
    EXPECT_EQ(page.js("return __testClock.pending();"), "0");

    // No quote is left to answer: neither Accept nor the quote's expiry sends anything.
    const std::string countdown = page.text("lq-countdown");
    // A click from script reaches the button even though its quote is hidden, so it tests the
    // action and not the display.
    page.js("document.getElementById('lq-accept').click(); return true;");
    // The quote was made to run for a minute, so 61 seconds take the clock past its expiry. A
    // quote still remembered would then be answered by itself.
    page.advance(61000ms);
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("accept_short_locate") + native.count("decline_short_locate"), 0u);
    // The countdown's text has not changed either, so nothing kept writing to the hidden quote.
    EXPECT_EQ(page.text("lq-countdown"), countdown);

    // The session's orders and its last metrics stay for the next connect.
    page.emit("connection-status", connection_status(true, "A1"));
    SessionState next = sample_session();
    // The new session's update has neither metrics nor orders, so whatever shows below was kept
    // from the session before.
    next.metrics.reset();
    next.orders = {};
    page.emit("state-update", state_update(next));
    // The count returns to 2 although the update carried no orders: an empty update does not
    // remove the orders the page already holds. This differs from a disconnect asked for by the
    // user, which empties them.
    EXPECT_EQ(page.text("ord-count"), "2");
    page.press_key(GDK_KEY_h);
    // This session has sent no metrics, so the quantity that H fills in is worked out from the
    // earlier ones.
    EXPECT_EQ(page.js("return document.getElementById('ob-qty').value;"), R"("1315")");
}

TEST_F(PageConnection, RefreshReportsItsProgressAndOutcome) {
    // The hold covers both refreshes below; the first is then resolved and the second rejected,
    // each after its own call has been seen.
    native.hold("refresh");
    PageHarness& page = open_connected(sample_session());
    page.press_key(GDK_KEY_r);
    ASSERT_TRUE(page.wait_for_call("refresh"));
    // The progress text stays until the command answers, which is why the refresh has to be held
    // to see it.
    EXPECT_EQ(page.text("status-text"), "Refreshing…");
    ASSERT_TRUE(native.resolve_held("refresh", "null"));
    ASSERT_TRUE(
        page.wait_for("document.getElementById('status-text').textContent"
                      " === 'Refreshed'"));

    // The second refresh starts from the text "Refreshed", so the wait at the end cannot be
    // satisfied by anything left from the first one.
    page.press_key(GDK_KEY_r);
    ASSERT_TRUE(page.wait_for_call("refresh", 2));
    ASSERT_TRUE(native.reject_held("refresh", "Not connected"));
    // A failed refresh has its own prefix, "Refresh error: ", where a failed connect or disconnect
    // begins with "Error: ".
    ASSERT_TRUE(
        page.wait_for("document.getElementById('status-text').textContent"
                      " === 'Refresh error: Not connected'"));
}

}  // namespace
}  // namespace velmora::gui::testing
