// What a trader must be able to trust of the page's layout and messages: the dialog's buttons take
// a click of the real pointer, every control stays inside the window from the smallest size up,
// nothing in the order bar moves under the pointer, every message can be read whole and stands
// where its reader looks, the footer keeps to one line, fixed texts read the same in every locale,
// page text cannot be selected, and an account switch lists only the new account's orders.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.hpp"
#include "json/writer.hpp"
#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageLayout = PageTest;

// The centre of the element's box, in window coordinates.
std::pair<double, double> centre_of(PageHarness& page, std::string_view id) {
    // The id goes into a CSS selector unescaped, so it must be a plain id such as "cfg-save".
    return centre_of_selector(page, "#" + std::string(id));
}

// A bare expression without a return, so that a wait can join it with && or negate it as a whole.
constexpr std::string_view kDialogOpen =
    "!document.getElementById('config-modal').classList.contains('hidden')";

TEST_F(PageLayout, SaveAndCancelTakeAClickOfThePointer) {
    // A null answer counts as a successful save, which closes the dialog and puts "Config saved"
    // in the footer.
    native.answer("save_config", "null");
    PageHarness& page = open();
    dismiss_splash_by_timer(page);
    // Cancel goes first and Save last: the checks after the loop then show both that Cancel saved
    // nothing and that the closing message comes from Save.
    for (std::string_view button : {"cfg-cancel", "cfg-save"}) {
        SCOPED_TRACE(button);
        page.press_key(GDK_KEY_Escape);
        // Waiting for the focus as well as the dialog keeps the click from landing while the
        // dialog is still being set up.
        ASSERT_TRUE(page.wait_for(std::string(kDialogOpen) +
                                  " && document.activeElement.id === 'cfg-url'"));
        // Measured anew in each round and only once the dialog is shown, because the click goes to
        // window coordinates and not to the element.
        const auto [x, y] = centre_of(page, button);
        page.click_at(x, y);
        EXPECT_TRUE(page.wait_for("!(" + std::string(kDialogOpen) + ")"));
    }
    // Two rounds but one call: the dialog closed by Cancel sent no save_config.
    EXPECT_EQ(native.count("save_config"), 1u);
    EXPECT_EQ(page.text("status-text"), "Config saved");
}

// Messages of the dialog stand in the dialog, in front of its backdrop.
TEST_F(PageLayout, TheDialogsMessagesStandInTheDialog) {
    native.reject("save_config", "I/O error: read-only file system");
    // With the ibkr broker type the focus lands in cfg-gateway, not in cfg-url as in the test
    // before, so the wait below names that field.
    native.answer("get_config", R"({"broker_type":"ibkr","base_url":"","username":"",)"
                                R"("password":"","gateway_address":"","client_id":null,)"
                                R"("account_id":"","allow_live":false,"theme":null})");
    PageHarness& page = open();
    dismiss_splash_by_timer(page);
    page.press_key(GDK_KEY_Escape);
    ASSERT_TRUE(page.wait_for(std::string(kDialogOpen) +
                              " && document.activeElement.id === 'cfg-gateway'"));
    // elementFromPoint gives the topmost element at a point just inside the message's left edge,
    // at half its height. A backdrop or another box in front would be returned instead and turn
    // the second entry false. The third entry is the footer's status, which must keep
    // "Disconnected" and not take the dialog's message.
    constexpr std::string_view kMessage = R"js(
        const message = document.getElementById("cfg-status");
        const inBox = document.getElementById("config-box").contains(message);
        const box = message.getBoundingClientRect();
        const seen = document.elementFromPoint(box.left + 2, box.top + box.height / 2);
        return [message.textContent, inBox && seen === message,
                document.getElementById("status-text").textContent];)js";
    // 12.5 is a number but not a whole one. The refusal is read right after the key press without
    // a wait, so it has to be shown by then.
    page.js("document.getElementById('cfg-client-id').value = '12.5'; return true;");
    page.press_key(GDK_KEY_Return);
    EXPECT_EQ(page.js(kMessage),
              R"(["Client ID must be a whole number, 0 or more",true,"Disconnected"])");
    page.js("document.getElementById('cfg-client-id').value = '7'; return true;");
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("save_config"));
    // Both messages use the same element, and the rejection can arrive after the call has been
    // recorded. Waiting for the new beginning keeps the check below from reading the Client ID
    // message left from the first attempt.
    EXPECT_TRUE(
        page.wait_for("document.getElementById('cfg-status').textContent.startsWith('Save')"));
    EXPECT_EQ(page.js(kMessage),
              R"(["Save failed: I/O error: read-only file system",true,"Disconnected"])");
    // Opened afresh, the dialog starts without the last opening's message.
    page.press_key(GDK_KEY_Escape);
    // The failed save left the dialog open, so the first Escape closes it and this second one
    // opens it again. With a single press the old message would never meet a fresh opening.
    page.press_key(GDK_KEY_Escape);
    ASSERT_TRUE(page.wait_for(kDialogOpen));
    EXPECT_EQ(page.text("cfg-status"), "");
}

TEST_F(PageLayout, ACutMessageKeepsItsWholeTextInItsTitle) {
    // The error has to be longer than the status line is wide at 900 pixels, or nothing would be
    // cut.
    native.reject("place_order",
                  "HTTP error: HTTP status client error (404 Not Found) for url "
                  "(https://trading.example.com/api/orders/single)");
    PageHarness& page = open_connected(sample_session());
    ASSERT_TRUE(page.resize(900, 500));
    page.js(
        "document.getElementById('ob-symbol').value = 'AAPL';"
        "document.getElementById('ob-price').value = '15';"
        "document.getElementById('ob-send').click(); return true;");
    ASSERT_TRUE(page.wait_for(
        "document.getElementById('ob-status').textContent.startsWith('Error: HTTP')"));
    // The second entry proves that the text really overflows its box. Without it the title check
    // would also pass for a message that fits, where the title is not needed.
    EXPECT_EQ(page.js(R"js(
        const status = document.getElementById("ob-status");
        return [status.title === status.textContent, status.scrollWidth > status.clientWidth];)js"),
              "[true,true]");
}

// A session with enough orders of long texts to fill the orders table at any width.
SessionState crowded_session() {
    // The sample's own orders stay in the list, and the long ones are added behind them.
    SessionState state = sample_session();
    // Twelve orders with ids of their own, from O0 with CHAIN-100000 to O11 with CHAIN-100011, so
    // that no two share an id or a chain.
    for (int i = 0; i < 12; ++i) {
        state.orders.push_back(Order{.order_id = "O" + std::to_string(i),
                                     .order_type = "STOP_LIMIT",
                                     .instrument = "LONGSYMBOL" + std::to_string(i),
                                     .status = "PARTIALLY_FILLED_PENDING_CANCEL",
                                     .side = "SELL_SHORT",
                                     .transaction_time = "2024-01-15T22:59:59Z",
                                     .order_chain_id = "CHAIN-" + std::to_string(100000 + i),
                                     .quantity = -1234567.0,
                                     .limit_price = 12345.67,
                                     .average_price = 12345.67});
    }
    return state;
}

// Whether each named element lies wholly inside the window and inside every box that clips it;
// the table's buttons only across, since their sections scroll up and down.
constexpr std::string_view kInsideTheWindow = R"js(
    const inside = (element, across = false) => {
        const box = element.getBoundingClientRect();
        if (box.width === 0 || box.left < -0.5 || box.right > innerWidth + 0.5 ||
            (!across && (box.top < -0.5 || box.bottom > innerHeight + 0.5))) {
            return false;
        }
        for (let up = element.parentElement; up; up = up.parentElement) {
            const style = getComputedStyle(up);
            if (style.overflowX === "visible" && style.overflowY === "visible") continue;
            const outer = up.getBoundingClientRect();
            const left = outer.left + up.clientLeft;
            const top = outer.top + up.clientTop;
            if (box.left < left - 0.5 || box.right > left + up.clientWidth + 0.5 ||
                (!across && (box.top < top - 0.5 || box.bottom > top + up.clientHeight + 0.5))) {
                return false;
            }
        }
        return true;
    };
    const cancels = Array.from(document.querySelectorAll("#orders-body .btn-cancel"));
    const closes = Array.from(document.querySelectorAll("#positions-body .btn-close"));
    return [inside(document.getElementById("locate-quote")),
            inside(document.getElementById("lq-countdown")),
            inside(document.getElementById("lq-accept")),
            inside(document.getElementById("lq-decline")),
            cancels.length > 0 && cancels.every((button) => inside(button, true)),
            closes.length > 0 && closes.every((button) => inside(button, true)),
            Array.from(document.querySelectorAll("#orders-body td:not(.act)")).every(
                (cell) => cell.title === cell.textContent)];)js";

TEST_F(PageLayout, AtTheSmallestWindowTheQuoteAndEveryActionAreInView) {
    PageHarness& page = open_connected(crowded_session());
    ASSERT_TRUE(page.resize(900, 500));
    // The destinations are sent before the pane is opened, so it has one to offer when it appears.
    page.emit("short-locate-destinations", R"(["ABC_SHORT_LOCATE"])");
    page.press_key(GDK_KEY_l);
    ASSERT_TRUE(
        page.wait_for("!document.getElementById('locate-pane').classList.contains('hidden')"));
    // The expiry lies far in the future, so the quote is still open whenever the test runs and its
    // countdown and buttons are there to be measured.
    page.emit("short-locate-update",
              json::to_json_text(quoted_locate("L1", "BOLT", "2099-01-01T00:00:00Z")));
    ASSERT_TRUE(page.wait_for("document.getElementById('lq-symbol').textContent === 'BOLT'"));
    // In order: the quote box, its countdown, Accept, Decline, the Cancel buttons of the orders,
    // the Close buttons of the positions, and whether each order cell carries its whole text as
    // its title. The two button entries are also false when there are no such buttons, so an empty
    // table cannot pass.
    EXPECT_EQ(page.js(kInsideTheWindow), "[true,true,true,true,true,true,true]");
    // Larger windows keep them in view as well.
    ASSERT_TRUE(page.resize(1280, 800));
    // Nothing is sent between the two measurements, so the new size alone accounts for any
    // difference.
    EXPECT_EQ(page.js(kInsideTheWindow), "[true,true,true,true,true,true,true]");
}

TEST_F(PageLayout, NothingInTheOrderBarMovesWhenTheQuoteLineFillsOrEmpties) {
    PageHarness& page = open_connected(sample_session());
    constexpr std::string_view kPlaces = R"js(
        return ["ob-buy", "ob-type", "ob-qty", "ob-price", "ob-send"].map(
            (id) => document.getElementById(id).getBoundingClientRect().top);)js";
    // The places are compared as the text the page returns, without a tolerance, so a shift by a
    // fraction of a pixel fails too. This baseline has to be read before the symbol and its quote
    // are set.
    const std::string empty = page.js(kPlaces);
    SessionState state = sample_session();
    page.js("document.getElementById('ob-symbol').value = 'AAPL'; return true;");
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(page.wait_for("document.getElementById('ob-quote').textContent.includes('Last')"));
    EXPECT_EQ(page.js(kPlaces), empty) << "bid, ask and last";
    // No last price is given, so the quote line takes its shorter form, "1.00 / 1.10", instead of
    // the one with "Last" measured before.
    state.prices["BIDASK"] = PriceQuote{.symbol = "BIDASK", .bid = 1.0, .ask = 1.1};
    page.js("document.getElementById('ob-symbol').value = 'BIDASK'; return true;");
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(page.wait_for("document.getElementById('ob-quote').textContent === '1.00 / 1.10'"));
    EXPECT_EQ(page.js(kPlaces), empty) << "bid and ask";
}

TEST_F(PageLayout, TheFooterKeepsToOneLine) {
    PageHarness& page = open_connected(sample_session());
    // A time with a two-digit hour is written in by hand, so the width of this part does not
    // depend on when the test runs.
    page.js(
        "document.getElementById('last-update').textContent = 'Updated: 12:59:59 PM';"
        " return true;");
    // The version arrives after the page has opened. Measured while the badge is still empty, the
    // footer would have more room than in real use.
    ASSERT_TRUE(page.wait_for("document.getElementById('version-badge').textContent !== ''"));
    // A line height of "normal" parses to NaN, and the fallback of 11 * 1.5 = 16.5 pixels takes
    // its place. With one pixel of tolerance a part may then be 17.5 high, while two lines would
    // take 33 and fail.
    constexpr std::string_view kLines = R"js(
        const one = parseFloat(getComputedStyle(document.getElementById("footer")).lineHeight) ||
                    11 * 1.5;
        return Array.from(document.getElementById("footer").children,
                          (part) => part.getBoundingClientRect().height <= one + 1);)js";
    for (const auto& [width, height] : {std::pair{900, 500}, std::pair{1000, 620}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(page.resize(width, height));
        EXPECT_EQ(page.js(kLines), "[true,true,true]");
        // The hotkey list may be cut to stay on its line, so its title must hold the same text in
        // full.
        EXPECT_EQ(page.js("return document.getElementById('hotkeys').title;"),
                  json_string(page.text("hotkeys")));
    }
}

// The quantity bound reads the same whatever the user's locale groups digits with.
TEST_F(PageLayout, FixedTextsReadTheSameInEveryLocale) {
    for (std::string language : {"C", "de-DE", "en-US"}) {
        SCOPED_TRACE(language);
        // Set before the page is opened, since the page is started with it.
        languages = {language};
        PageHarness& page = open_connected(sample_session());
        // Twenty million is above the bound of ten million, so the order is refused with the
        // message checked below. German groups digits with dots, so text formatted by the locale
        // would read 10.000.000 there.
        page.js(
            "document.getElementById('ob-symbol').value = 'AAPL';"
            "document.getElementById('ob-qty').value = '20000000';"
            "document.getElementById('ob-price').value = '15';"
            "document.getElementById('ob-send').click(); return true;");
        EXPECT_EQ(page.text("ob-status"), "Quantity above 10,000,000");
        // Dropping the page lets the next round start a fresh one in its own language. The
        // reference above dangles from here on and must not be used again.
        page_.reset();
    }
}

TEST_F(PageLayout, AfterADisconnectTheUpdatedTimeStaysGone) {
    PageHarness& page = open_connected(sample_session());
    // This update makes the page note an update time, so there is something for the disconnect to
    // clear.
    page.emit("state-update", state_update(sample_session()));
    page.advance(500ms);
    page.emit("connection-status", connection_status(false));
    EXPECT_EQ(page.text("last-update"), "--");
    // Five more seconds of page time let a timer still running from before the disconnect fire,
    // which would write the old time back.
    page.advance(5000ms);
    EXPECT_EQ(page.text("last-update"), "--");
}

TEST_F(PageLayout, ADragOrADoubleClickSelectsNothing) {
    PageHarness& page = open_connected(sample_session());
    // The drag runs between two separate elements, so a page that allowed selection would mark the
    // text from one to the other.
    const auto from = centre_of(page, "status-text");
    const auto to = centre_of(page, "m-margin");
    page.drag(from, to);
    // The result comes back as JSON, so an empty selection is a pair of quote marks and not an
    // empty string.
    EXPECT_EQ(page.js("return window.getSelection().toString();"), "\"\"");
    const auto [x, y] = centre_of(page, "account-desc");
    // The last argument makes it a double click, which by default selects the word under the
    // pointer.
    page.click_at(x, y, 2);
    EXPECT_EQ(page.js("return window.getSelection().toString();"), "\"\"");
}

TEST_F(PageLayout, TheLocateHistoryShowsItsTextsWhole) {
    PageHarness& page = open_connected(sample_session());
    page.emit("short-locate-destinations", R"(["ABC_SHORT_LOCATE"])");
    // Each id is different, so the four updates make four rows instead of replacing one another.
    const std::pair<std::string_view, ShortLocateStatus> statuses[] = {
        {"L1", ShortLocateStatus::Accepted},
        {"L2", ShortLocateStatus::Declined},
        {"L3", ShortLocateStatus::Expired},
        {"L4", ShortLocateStatus::Pending},
    };
    for (const auto& [id, status] : statuses) {
        ShortLocateRequest request =
            quoted_locate(std::string(id), "BOLT", "2099-01-01T00:00:00Z", "2024-01-15T22:13:52Z");
        // The quoted request is built first and then given its status, so the rows differ in id
        // and status alone.
        request.status = status;
        page.emit("short-locate-update", json::to_json_text(request));
    }
    ASSERT_TRUE(page.wait_for("document.getElementById('locate-body').rows.length === 4"));
    // Returns the texts of the cells that are cut or reach past the pane's right edge, so a
    // failure names them. The half pixel allows for rounding.
    EXPECT_EQ(page.js(R"js(
        return Array.from(document.querySelectorAll("#locate-body td"))
            .filter((cell) => cell.scrollWidth > cell.clientWidth || cell.getBoundingClientRect().right >
                              document.getElementById("locate-pane").getBoundingClientRect().right + 0.5)
            .map((cell) => cell.textContent);)js"),
              "[]");
    // The four requests share one time, so it does not matter which of them stands in the first
    // row.
    EXPECT_EQ(
        page.js("return document.getElementById('locate-body').rows[0].cells[4].textContent;"),
        json_string(time_of_day(page, "2024-01-15T22:13:52Z")));
}

// Orders the account being left pushes while the switch is under way must not come back into the
// list: their Cancel would go to the new account.
// Until the broker answers a switch, the orders of the account being left stay listed and their
// Cancel works, naming their own account; nothing new goes out meanwhile. They go once the switch
// succeeds, and only the new account's orders are listed.
TEST_F(PageLayout, TheOldAccountsOrdersStayCancellableUntilTheSwitchIsAnswered) {
    // Held until resolve_held below, so that the steps in between run while the switch is
    // unanswered.
    native.hold("switch_account");
    native.answer("cancel_order", R"("cancelled")");
    SessionState old_account = sample_session();
    // One working order replaces the sample's, so the counts below are plain and the Cancel button
    // clicked later can only be this order's.
    old_account.orders = {Order{.order_type = "LIMIT",
                                .instrument = "BOLT",
                                .status = "WORKING",
                                .side = "BUY",
                                .transaction_time = "2024-01-15T14:00:00Z",
                                .order_chain_id = "5001",
                                .quantity = 10.0,
                                .limit_price = 5.0}};
    PageHarness& page = open_connected(old_account);
    constexpr std::string_view kListed = R"js(
        return [document.getElementById("ord-count").textContent,
                document.querySelectorAll("#orders-body .btn-cancel:not(:disabled)").length,
                document.querySelector("#positions-body .btn-close").disabled];)js";
    EXPECT_EQ(page.js(kListed), R"(["1",1,false])");

    pick_account(page, "A2");
    ASSERT_TRUE(page.wait_for_call("switch_account"));
    // An update of the account being left, arriving in mid-switch, must neither drop its order nor
    // enable the Close buttons again.
    page.emit("state-update", state_update(old_account));
    // The order and its Cancel are unchanged, but Close is now disabled: closing a position sends
    // a new order, and it would be unclear which account that goes to.
    EXPECT_EQ(page.js(kListed), R"(["1",1,true])");
    page.advance(1000ms);
    const auto [x, y] = centre_of_selector(page, "#orders-body .btn-cancel");
    page.click_at(x, y);
    ASSERT_TRUE(page.wait_for_call("cancel_order"));
    // A2 is already picked, yet the call names A1, the account the order belongs to. Taking the
    // account from the select at this point would send the cancel to the wrong one.
    EXPECT_EQ(native.args_of("cancel_order").back(), R"({"accountId":"A1","orderChainId":"5001"})");

    ASSERT_TRUE(native.resolve_held("switch_account", "null"));
    // The list empties on the answer itself, before any update for the new account has come.
    EXPECT_TRUE(page.wait_for("document.getElementById('ord-count').textContent === '0'"));
    // The account left may still be shown current for a while; its orders are not taken again.
    page.emit("state-update", state_update(old_account));
    EXPECT_EQ(page.text("ord-count"), "0");
    SessionState new_account = sample_session();
    // The page takes orders again once the update names the account that was picked, so this entry
    // has to be A2.
    new_account.current_account = new_account.accounts[1];
    new_account.orders = sample_session().orders;
    page.emit("state-update", state_update(new_account));
    EXPECT_TRUE(page.wait_for("document.getElementById('ord-count').textContent === '2'"));
    // Of the two orders listed one has a Cancel that can be used, and Close works again now that
    // the switch is over.
    EXPECT_EQ(page.js(kListed), R"(["2",1,false])");
}

// A switch the broker refuses leaves the old account's orders as they were.
TEST_F(PageLayout, AFailedSwitchKeepsTheOldAccountsOrders) {
    native.reject("switch_account", "Switch failed: HTTP error: 503");
    PageHarness& page = open_connected(sample_session());
    pick_account(page, "A2");
    // The broker's message is shown as it came, and its arrival is the sign that the page has
    // handled the refusal. Read earlier, Close could still be disabled.
    ASSERT_TRUE(
        page.wait_for("document.getElementById('status-text').textContent === "
                      "'Switch failed: HTTP error: 503'"));
    // The same values as after a successful switch back to rest: two orders, one usable Cancel and
    // an enabled Close. A refusal that left the page waiting would show in the last entry.
    EXPECT_EQ(page.js(R"js(
        return [document.getElementById("ord-count").textContent,
                document.querySelectorAll("#orders-body .btn-cancel:not(:disabled)").length,
                document.querySelector("#positions-body .btn-close").disabled];)js"),
              R"(["2",1,false])");
}

}  // namespace
}  // namespace velmora::gui::testing
