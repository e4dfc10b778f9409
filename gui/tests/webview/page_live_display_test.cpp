// The live display: what each "state-update" redraws (metrics, account description and select,
// tables, caches, quote line and borrow badge), the account switch, the once-a-second
// last-update label, and broker texts shown as text.
#include <gtest/gtest.h>

#include <chrono>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageLiveDisplay = PageTest;

// Drives the real page through the native side's events and reads the result back from its DOM. A
// test scripts or holds the native commands it needs, opens a connected page on the sample
// session, emits a "state-update" or "connection-status", and compares what page.js returns, which
// is JSON text. The page keeps its state from one emit to the next, so later steps and table cases
// build on what earlier ones left. Page timers run on a test clock moved by page.advance, while
// shell().pump_for lets real time pass so that an unwanted call could still arrive.
constexpr std::string_view kMetricCells = R"js(
    return Array.from(document.querySelectorAll("#metrics-bar .metric-value"),
                      (cell) => cell.textContent + "|" + cell.className).join(" ");)js";

// Replaces the metrics as a whole. std::nullopt leaves the state without metrics, which the page
// shows differently from an AccountMetrics{} with unset fields: an open P&L is "--" in the first
// case and 0.00 in the second.
SessionState with_metrics(std::optional<AccountMetrics> metrics) {
    SessionState state = sample_session();
    state.metrics = std::move(metrics);
    return state;
}

TEST_F(PageLiveDisplay, MetricsShowTwoDecimalsAndColourOnlyTheProfits) {
    struct Case {
        std::string_view name;
        std::optional<AccountMetrics> metrics;
        std::string_view cells;  // equity, buying power, open P&L, day RPL, margin
    };
    // The colour follows the sign before rounding: -0.004 prints as -0.00 and is still negative,
    // while zero and an absent profit count as positive. Equity of -5 gets no colour class, since
    // that belongs to the two profit cells.
    const Case cases[] = {
        {"all present",
         AccountMetrics{.open_pl = 0.0,
                        .equity = 1234.5,
                        .initial_margin = 12.345,
                        .stock_buying_power = 1e6,
                        .day_closed_pl = -0.5},
         "1234.50|metric-value 1000000.00|metric-value 0.00|metric-value positive "
         "-0.50|metric-value negative 12.35|metric-value"},
        {"absent profits count as zero, absent amounts show dashes", AccountMetrics{},
         "--|metric-value --|metric-value 0.00|metric-value positive 0.00|metric-value positive "
         "--|metric-value"},
        {"negative amounts stay uncoloured",
         AccountMetrics{.open_pl = 7.0, .equity = -5.0, .day_closed_pl = -0.004},
         "-5.00|metric-value --|metric-value 7.00|metric-value positive -0.00|metric-value "
         "negative --|metric-value"},
        {"no metrics", std::nullopt,
         "--|metric-value --|metric-value --|metric-value --|metric-value --|metric-value"},
    };
    // All cases run on one page, so each must also overwrite what the one before it drew: the last
    // has to clear the 7.00 and its positive class left by the third.
    PageHarness& page = open_connected(sample_session());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.emit("state-update", state_update(with_metrics(c.metrics)));
        // page.js gives the joined string back as a JSON string, quotes included, so the expected
        // cells are quoted the same way before comparing.
        EXPECT_EQ(page.js(kMetricCells), json_string(c.cells));
    }
}

// The kept buying power is what sizes a fill of half of it: 20000 at the ask of 15.20.
TEST_F(PageLiveDisplay, NullMetricsShowDashesButKeepTheCachedMetrics) {
    // Scripted before the page opens, because nothing later in this test tells the page to load
    // its hotkeys again.
    native.answer("get_hotkeys",
                  R"([{"key":"H","action":"fill_half_bp","quantity":null,"price_offset":null}])");
    PageHarness& page = open_connected(sample_session());
    // This update carries metrics and the next has none: the cells must empty while the buying
    // power from here stays usable for the hotkey.
    page.emit("state-update", state_update(sample_session()));
    page.emit("state-update", state_update(with_metrics(std::nullopt)));
    EXPECT_EQ(page.text("m-equity"), "--");
    // Setting the value from script fires no input event, so no symbol lookup starts. The blur
    // takes the focus out of any field, so that the key counts as a hotkey and is not typed.
    page.js(R"js(
        document.getElementById("ob-symbol").value = "AAPL";
        document.activeElement.blur();
        return true;)js");
    page.press_key(GDK_KEY_h);
    // 20000 / 15.20 is 1315.79, cut down to 1315 whole shares; rounding to the nearest would give
    // 1316 and cost more than half the buying power.
    EXPECT_EQ(page.js("return [document.getElementById('ob-qty').value, "
                      "document.getElementById('ob-status').textContent];"),
              R"(["1315","50% BP = 1315 shares @ $15.20"])");
}

TEST_F(PageLiveDisplay, TheAccountDescriptionJoinsTheAccountsNonEmptyParts) {
    struct Case {
        std::optional<Account> account;
        std::string_view text;
    };
    // The parts are the code, Paper or Live, the asset types joined by slashes, and the currency.
    // A missing code or currency and an empty type list drop out together with their separator,
    // whereas the Paper or Live part stands for every account: A3 sets no flag and shows Live.
    const Case cases[] = {
        {Account{.id = "A1",
                 .account_code = "ACC-1",
                 .paper_money = true,
                 .trade_asset_types = std::vector<std::string>{"STOCK", "OPTION"},
                 .currency = "USD"},
         "ACC-1 · Paper · STOCK/OPTION · USD"},
        {Account{.id = "A2", .account_code = "ACC-2", .paper_money = false, .currency = "EUR"},
         "ACC-2 · Live · EUR"},
        {Account{.id = "A3", .trade_asset_types = std::vector<std::string>{}}, "Live"},
        // No current account leaves the last description standing.
        {std::nullopt, "Live"},
    };
    PageHarness& page = open_connected(sample_session());
    // The order of the cases matters: the last one expects the text that the A3 case left on the
    // page.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh sample for each case keeps the current account the one thing that differs
        // between the updates.
        SessionState state = sample_session();
        state.current_account = c.account;
        page.emit("state-update", state_update(state));
        EXPECT_EQ(page.text("account-desc"), c.text);
    }
}

// Reads the selected id, the comma-joined ids the page keeps on the select, and each option as
// value=text, so that one comparison covers selection, order and labels.
constexpr std::string_view kSelect = R"js(
    const select = document.getElementById("account-select");
    return [select.value, select.dataset.ids,
            Array.from(select.options, (option) => option.value + "=" + option.textContent)];)js";

// Takes one page through a series of states and tells a rebuild from a kept list by the option
// elements themselves. The ids and their order decide: new labels alone do not rebuild, a
// reordered or longer list does, and an empty list leaves the old options.
TEST_F(PageLiveDisplay, TheAccountSelectIsRebuiltOnlyWhenTheIdsChange) {
    native.answer("switch_account", "null");
    PageHarness& page = open_connected(sample_session());
    EXPECT_EQ(page.js(kSelect),
              R"(["A1","A1,A2",["A1=A1 · ACC-1 · Paper","A2=A2 · ACC-2 · Live"]])");
    // The mark is a property of this very element. A rebuild makes new elements without it, so
    // even one that produced the same labels would be noticed.
    page.js("document.getElementById('account-select').options[0].marked = true; return true;");

    // Same ids in the same order: the options stay, even with new codes and flags.
    SessionState renamed = sample_session();
    // Neither the new code nor the new paper flag may show up in the labels below, since the ids
    // are still A1,A2.
    renamed.accounts[0].account_code = "RENAMED";
    renamed.accounts[1].paper_money = true;
    page.emit("state-update", state_update(renamed));
    EXPECT_EQ(page.js(kSelect),
              R"(["A1","A1,A2",["A1=A1 · ACC-1 · Paper","A2=A2 · ACC-2 · Live"]])");
    EXPECT_EQ(page.js("return document.getElementById('account-select').options[0].marked;"),
              "true");

    // The broker moved to A2: selected from here, which is not a pick by the user.
    SessionState moved = sample_session();
    moved.current_account = moved.accounts[1];
    page.emit("state-update", state_update(moved));
    // A select whose value is set from script fires no change event, so following the broker does
    // not run the code that handles a pick.
    EXPECT_EQ(page.js("return document.getElementById('account-select').value;"), R"("A2")");

    SessionState reordered = sample_session();
    // The same two ids in another order already count as a change. The added A3 has no code, so
    // its label is just the id and Live, and the selection goes back to A1, the current account of
    // this state.
    std::swap(reordered.accounts[0], reordered.accounts[1]);
    reordered.accounts.push_back(Account{.id = "A3"});
    page.emit("state-update", state_update(reordered));
    EXPECT_EQ(page.js(kSelect), R"(["A1","A2,A1,A3",["A2=A2 · ACC-2 · Live",)"
                                R"("A1=A1 · ACC-1 · Paper","A3=A3 · Live"]])");

    SessionState no_accounts = sample_session();
    no_accounts.accounts.clear();
    page.emit("state-update", state_update(no_accounts));
    // The three options of the state before are still there: an empty account list does not empty
    // the select.
    EXPECT_EQ(page.js("return document.getElementById('account-select').options.length;"), "3");
    // Counted over all the states above: rebuilding the list and moving the selection never asked
    // for a switch.
    EXPECT_EQ(native.count("switch_account"), 0u);
}

// Picks A2 as a user would from the open list. The change event is dispatched by hand because
// assigning the value does not fire one.
constexpr std::string_view kPickA2 = R"js(
    const select = document.getElementById("account-select");
    select.value = "A2";
    select.dispatchEvent(new Event("change"));
    return true;)js";

// Follows a switch that succeeds: the page asks for it, shows that it is under way, and drops the
// old account's orders once the broker has moved.
TEST_F(PageLiveDisplay, PickingAnAccountSwitchesToIt) {
    // Holding the command leaves it unanswered, which gives the test time to look at the page
    // while the switch is under way.
    native.hold("switch_account");
    PageHarness& page = open_connected(sample_session());
    page.js(kPickA2);
    ASSERT_TRUE(page.wait_for_call("switch_account"));
    EXPECT_EQ(native.args_of("switch_account"), std::vector<std::string>{R"({"accountId":"A2"})"});
    EXPECT_EQ(page.text("status-text"), "Switching…");
    // Until the broker has moved, the old account's orders stay, and can still be cancelled.
    EXPECT_EQ(kept_orders(page), "2");

    // The broker's move comes first as an event and the command's answer after it. With both
    // handled, the status shows its usual connected text and no order of the old account is left.
    page.emit("connection-status", connection_status(true, "A2"));
    ASSERT_TRUE(native.resolve_held("switch_account", "null"));
    page.shell().pump_for(100ms);
    EXPECT_EQ(page.text("status-text"), "dxTrade");
    EXPECT_EQ(kept_orders(page), "0");
}

// The select shows the account that orders go to: after a failed switch that is the broker's
// current account again, at once and not only with the next update.
TEST_F(PageLiveDisplay, AFailedSwitchNamesTheFailureOnceAndShowsTheCurrentAccountAgain) {
    struct Case {
        std::string_view error;
        std::string_view shown;
    };
    // The page puts "Switch failed: " in front of an error that lacks it and leaves one that
    // already starts so as it is; the first case would otherwise name the failure twice.
    const Case cases[] = {
        {"Switch failed: HTTP error: 503 Service Unavailable",
         "Switch failed: HTTP error: 503 Service Unavailable"},
        {"Blocked: A2 is a live account (enable Allow Live Accounts in config)",
         "Switch failed: Blocked: A2 is a live account (enable Allow Live Accounts in config)"},
        {"Not connected", "Switch failed: Not connected"},
    };
    native.hold("switch_account");
    PageHarness& page = open_connected(sample_session());
    // wait_for_call takes the total number of calls so far, hence a running count: without it the
    // second and third case would be satisfied by the first call.
    std::size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Every round can pick A2 again because the failure before it put the select back on A1.
        page.js(kPickA2);
        ASSERT_TRUE(page.wait_for_call("switch_account", ++calls));
        ASSERT_TRUE(native.reject_held("switch_account", std::string(c.error)));
        // The rejection reaches the page asynchronously, so the test waits for the in-progress
        // text to go before it reads the status.
        ASSERT_TRUE(
            page.wait_for("document.getElementById('status-text').textContent !== "
                          "'Switching…'"));
        EXPECT_EQ(page.text("status-text"), c.shown);
        EXPECT_EQ(page.js("return document.getElementById('account-select').value;"), R"("A1")");
    }
}

constexpr std::string_view kSelected = "return document.getElementById('account-select').value;";

// Arrow keys in the focused select pass over accounts (the first one may be live) without
// switching; Enter picks the one shown. While that switch is held, no other starts; leaving
// the select after passing over an entry shows the current account again.
TEST_F(PageLiveDisplay, ArrowKeysPassOverAccountsAndOnlyAPickSwitchesOneAtATime) {
    native.hold("switch_account");
    SessionState three = sample_session();
    // A third account lets the keys pass over A2 on the way, and gives the later picks a target
    // other than the one already being switched to.
    three.accounts.push_back(Account{.id = "A3", .account_code = "ACC-3", .paper_money = true});
    PageHarness& page = open_connected(three);
    page.js("document.getElementById('account-select').focus(); return true;");

    // From A1 two steps down lead to A3. The select's own value changes with each step, but that
    // alone must not start a switch.
    page.press_key(GDK_KEY_Down);
    page.press_key(GDK_KEY_Down);
    EXPECT_EQ(page.js(kSelected), R"("A3")");
    // A price tick while the user looks at the list leaves the entry shown.
    page.emit("state-update", state_update(three));
    EXPECT_EQ(page.js(kSelected), R"("A3")");
    // A call that should not come has no event to wait for, so the test lets some real time pass
    // before counting.
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("switch_account"), 0u);
    EXPECT_EQ(page.text("status-text"), "dxTrade");

    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("switch_account"));
    EXPECT_EQ(page.text("status-text"), "Switching…");

    // Another pick while the switch is under way: by the keys, and from the open list.
    page.press_key(GDK_KEY_Up);
    page.press_key(GDK_KEY_Return);
    page.js(R"js(
        const select = document.getElementById("account-select");
        select.value = "A2";
        select.dispatchEvent(new Event("change"));
        return true;)js");
    page.shell().pump_for(50ms);
    // Still the one call for A3: neither Up with Enter nor the change event for A2 added another
    // while the first was unanswered.
    EXPECT_EQ(native.args_of("switch_account"), std::vector<std::string>{R"({"accountId":"A3"})"});
    // With the switch pending the select stands on A1, the account orders still go to, and not on
    // A3 or the refused A2.
    EXPECT_EQ(page.js(kSelected), R"("A1")");

    ASSERT_TRUE(native.reject_held("switch_account", "Switch failed: HTTP error: 503"));
    ASSERT_TRUE(
        page.wait_for("document.getElementById('status-text').textContent === "
                      "'Switch failed: HTTP error: 503'"));
    EXPECT_EQ(page.js(kSelected), R"("A1")");

    // Steps from A1 to A2 without Enter. The blur that follows must put A1 back, and the count
    // stays at one because passing over an entry is no pick.
    page.press_key(GDK_KEY_Down);
    EXPECT_EQ(page.js(kSelected), R"("A2")");
    page.js("document.getElementById('account-select').blur(); return true;");
    EXPECT_EQ(page.js(kSelected), R"("A1")");
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("switch_account"), 1u);

    // Once the failed switch has answered, a pick switches again.
    page.js("document.getElementById('account-select').focus(); return true;");
    // End jumps to the last entry, A3. That the call goes out shows that the failed switch no
    // longer blocks a new one.
    page.press_key(GDK_KEY_End);
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("switch_account", 2));
    EXPECT_EQ(native.args_of("switch_account").back(), R"({"accountId":"A3"})");
}

// The first update starts a one-second wait that the nine after it neither restart nor double:
// updates at 0 to 450 ms lead to a single write at 1000 ms.
TEST_F(PageLiveDisplay, TenUpdatesInHalfASecondWriteTheLastUpdateOnceASecondLater) {
    PageHarness& page = open_connected(sample_session());
    // The page clock's time as JSON text. It is spliced into a later script to work out the
    // expected label in the page's own locale.
    const std::string start = page.js("return __testClock.now();");
    // Counts the changes of the label's child nodes, so a second write of the same text would be
    // counted as well; comparing the text alone would miss it.
    page.js(R"js(
        window.lastUpdateWrites = 0;
        new MutationObserver((records) => { window.lastUpdateWrites += records.length; })
            .observe(document.getElementById("last-update"), { childList: true });
        return true;)js");
    for (int i = 0; i < 10; ++i) {
        page.emit("state-update", state_update(sample_session()));
        page.advance(50ms);
    }
    // Ten steps of 50 ms plus 499 ms make 999 ms since the first update: one short of the write,
    // so the label still holds its dashes.
    page.advance(499ms);
    EXPECT_EQ(page.js("return [window.lastUpdateWrites, document.getElementById('last-update')"
                      ".textContent];"),
              R"([0,"--"])");
    page.advance(1ms);
    EXPECT_EQ(page.js("return window.lastUpdateWrites;"), "1");
    // The label gives the moment of the write, 1000 ms after the start, not the time of the last
    // update at 450 ms.
    EXPECT_EQ(page.js("return document.getElementById('last-update').textContent === 'Updated: ' "
                      "+ new Date(" +
                      start + " + 1000).toLocaleTimeString();"),
              "true");
    // Without further updates nothing repeats; the next update after this pause starts a new wait
    // of one second.
    page.advance(3000ms);
    EXPECT_EQ(page.js("return window.lastUpdateWrites;"), "1");

    page.emit("state-update", state_update(sample_session()));
    page.advance(1000ms);
    EXPECT_EQ(page.js("return window.lastUpdateWrites;"), "2");
}

TEST_F(PageLiveDisplay, BrokerTextsAreShownAsTextNeverAsMarkup) {
    SessionState state = sample_session();
    state.current_account->account_code = "<b>x</b>";
    state.current_account->currency = "<img src=x onerror=alert(1)>";
    // The select draws from the account list and the description from the current account, so the
    // marked-up account has to stand in both.
    state.accounts[0] = *state.current_account;
    state.accounts[1].id = "<b>A2</b>";
    // The first position has no symbol and is named by its position code, the second by its
    // symbol; both ways of naming must keep the tags as text.
    state.positions = {
        Position{.position_key = PositionKey{.position_code = "<b>code</b>"}, .quantity = 1.0},
        Position{.quantity = -2.0, .symbol = "<b>SYM</b>"}};
    state.orders[0].instrument = "<b>ORD</b>";
    state.orders[0].status = "<i>FILLED</i>";
    state.orders[0].order_type = "<u>LIMIT</u>";
    PageHarness& page = open_connected(sample_session());
    page.emit("state-update", state_update(state));
    // If a text were parsed as markup, textContent would lose its tags and the count of b, i, u
    // and img elements in the body would rise above zero. orders[0] appears in the second row
    // because the other order is newer.
    EXPECT_EQ(
        page.js(R"js(
        const cells = (id) => Array.from(document.getElementById(id).rows,
                                         (row) => row.cells[0].textContent);
        return {
          desc: document.getElementById("account-desc").textContent,
          options: Array.from(document.getElementById("account-select").options,
                              (option) => option.textContent),
          positions: cells("positions-body"),
          orders: Array.from(document.getElementById("orders-body").rows,
                             (row) => [row.cells[0].textContent, row.cells[2].textContent,
                                       row.cells[7].textContent]),
          markup: document.querySelectorAll("body b, body i, body u, body img").length,
        };)js"),
        R"({"desc":"<b>x</b> · Paper · STOCK/OPTION · <img src=x onerror=alert(1)>",)"
        R"("options":["A1 · <b>x</b> · Paper","<b>A2</b> · ACC-2 · Live"],)"
        R"("positions":["<b>code</b>","<b>SYM</b>"],)"
        R"("orders":[["MSFT","LIMIT","WORKING"],["<b>ORD</b>","<u>LIMIT</u>","<i>FILLED</i>"]],)"
        R"("markup":0})");
}

// The position cache decides which side of the quote prices a close (a long one sells at the
// ask, else the bid), the quote cache the price the b and s keys fill in.
TEST_F(PageLiveDisplay, AnUpdateRefreshesTheCachesAndTheOrderBarsSymbol) {
    native.answer("get_hotkeys", R"([{"key":"W","action":"close_position","quantity":null,)"
                                 R"("price_offset":null}])");
    native.answer("close_symbol_position", "null");
    PageHarness& page = open_connected(sample_session());
    // Emptying the price field first makes an unfilled price show as "" and not as the value of an
    // earlier call. The blur lets the next key count as a hotkey.
    const auto with_symbol = [&](std::string_view symbol) {
        page.js("document.getElementById('ob-symbol').value = " + json_string(symbol) +
                "; document.getElementById('ob-price').value = ''; "
                "document.activeElement.blur(); return true;");
    };
    // The count is taken before the key press, so the wait is for this press's call. EXPECT_TRUE
    // is used because a gtest ASSERT cannot stand in a function that returns a value.
    const auto close_price = [&](std::string_view symbol) {
        with_symbol(symbol);
        const std::size_t before = native.count("close_symbol_position");
        page.press_key(GDK_KEY_w);
        EXPECT_TRUE(page.wait_for_call("close_symbol_position", before + 1));
        return native.args_of("close_symbol_position").back();
    };
    const auto filled_price = [&](std::string_view symbol, guint key) {
        with_symbol(symbol);
        page.press_key(key);
        return page.js("return document.getElementById('ob-price').value;");
    };
    // Blanks and small letters are there on purpose: the quote line and the badge must find AAPL
    // from the untidy text.
    page.js("document.getElementById('ob-symbol').value = ' aapl '; return true;");
    SessionState state = sample_session();
    // AAPL is held long, MSFT has no quantity, and the last position has no symbol; the update
    // must cope with the two incomplete ones.
    state.positions = {Position{.quantity = 5.0, .symbol = "AAPL"}, Position{.symbol = "MSFT"},
                       Position{.quantity = 9.0}};
    state.prices = {{"AAPL", PriceQuote{.symbol = "AAPL", .bid = 15.0, .last = 15.05}},
                    {"MSFT", PriceQuote{.symbol = "MSFT", .ask = 400.0}}};
    state.instruments = {Instrument{.symbol = "AAPL",
                                    .additional_fields = std::map<std::string, std::string>{
                                        {"VISION_EASY_TO_BORROW", "true"}}}};
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(R"js(
        return [document.getElementById("ob-quote").textContent,
                document.getElementById("ob-borrow").textContent + "|" +
                    document.getElementById("ob-borrow").className];)js"),
              R"(["15.00Last: 15.05","ETB|etb"])");
    // A long position looks for the ask first. AAPL's quote has none, so the last price of 15.05
    // is sent.
    EXPECT_EQ(close_price("AAPL"),
              R"({"accountId":"A1","fraction":1,"price":15.05,"symbol":"AAPL"})");
    // Without a quantity MSFT is priced from the bid side. Its quote has an ask of 400 but neither
    // bid nor last, so the price is null.
    EXPECT_EQ(close_price("MSFT"),
              R"({"accountId":"A1","fraction":1,"price":null,"symbol":"MSFT"})");
    EXPECT_EQ(filled_price("MSFT", GDK_KEY_b), R"("400.00")");
    EXPECT_EQ(filled_price("TSLA", GDK_KEY_s), R"("")");
    with_symbol(" aapl ");

    // Symbols missing from a later map keep their quotes; an instrument without the
    // easy-to-borrow fields is hard to borrow.
    state.prices = {{"TSLA", PriceQuote{.symbol = "TSLA", .bid = 1.0}}};
    // Here the flag stands under another key and in capitals, and the badge turns to HTB. The
    // price map of this update has no AAPL, yet its quote line stays as it was.
    state.instruments = {Instrument{.symbol = "AAPL",
                                    .additional_fields = std::map<std::string, std::string>{
                                        {"VELOCITY_EASY_TO_BORROW", "TRUE"}}}};
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(R"js(
        return [document.getElementById("ob-quote").textContent,
                document.getElementById("ob-borrow").textContent];)js"),
              R"(["15.00Last: 15.05","HTB"])");
    EXPECT_EQ(filled_price("MSFT", GDK_KEY_b), R"("400.00")");
    EXPECT_EQ(filled_price("TSLA", GDK_KEY_s), R"("1.00")");
}

TEST_F(PageLiveDisplay, AnUpdateWithoutAStateChangesNothing) {
    PageHarness& page = open_connected(sample_session());
    // Three ways of carrying no state: a null one, an object without the key, and a payload that
    // is itself null.
    for (const std::string payload : {R"({"state":null})", R"({})", "null"}) {
        page.emit("state-update", payload);
    }
    // The equity is still that of the opening state, and no pending timer means that the
    // last-update wait was not started either.
    EXPECT_EQ(page.js("return [document.getElementById('m-equity').textContent, "
                      "__testClock.pending()];"),
              R"(["100000.00",0])");
    EXPECT_TRUE(page.console().empty());
}

// The page's own local time of day for a timestamp, as its tables show it.
TEST_F(PageLiveDisplay, TheTablesShowTheStatesPositionsAndTheSessionsOrdersNewestFirst) {
    PageHarness& page = open_connected(sample_session());
    // Flattens a row into its class followed by each cell's text and class, so one string shows
    // values, alignment and colours at once.
    const std::string rows = page.js(R"js(
        const rows = (id) => Array.from(document.getElementById(id).rows, (row) =>
            [row.className, ...Array.from(row.cells, (cell) => cell.textContent +
                (cell.className ? "." + cell.className : ""))].join("|"));
        return [document.getElementById("pos-count").textContent, rows("positions-body"),
                document.getElementById("ord-count").textContent, rows("orders-body"),
                document.getElementById("positions-empty").className,
                document.getElementById("orders-empty").className];)js");
    // MSFT from 14:05 stands before AAPL from 14:00. The filled order's row is marked final and
    // has an empty action cell where the working one offers Cancel. The times are asked of the
    // page, so the expectation holds in any time zone.
    const std::string expected =
        R"(["1",["|AAPL|100.0.num positive|1500.00.num|15.00.num|Close.act"],"2",[)" +
        json_string("|MSFT|SELL.sell|LIMIT|10.0.num|400.00.num|--.num|--.num|WORKING|" +
                    time_of_day(page, "2024-01-15T14:05:00Z") + "|Cancel.act") +
        "," +
        json_string("final|AAPL|BUY.buy|LIMIT|100.0.num|15.00.num|15.00.num|--.num|FILLED|" +
                    time_of_day(page, "2024-01-15T14:00:00Z") + "|.act") +
        R"(],"empty-msg hidden","empty-msg hidden"])";
    EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace velmora::gui::testing
