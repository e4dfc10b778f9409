/*
 * Opens the real page for a test and drives it to a known state through the harness. The usual
 * path is to script the native side, load the page, wait for the session to be drawn and then run
 * the splash out on the virtual clock. The free functions work on a page that is already open,
 * mixing scripts run in the page with emitted events and real pointer clicks.
 */
#include "support/page_test.hpp"

#include <chrono>

#include "json/parse.hpp"

namespace velmora::gui::testing {

using namespace std::chrono_literals;

// A second call replaces the harness, so references from an earlier call are dead afterwards. The
// new page is built before the old one is destroyed.
PageHarness& PageTest::open() {
    page_ = std::make_unique<PageHarness>(native, languages);
    return *page_;
}

PageHarness& PageTest::open_connected(const SessionState& state) {
    // Scripted before the load, because start-up itself asks for the state.
    native.answer("get_state", get_state_result(true, state));
    open();
    EXPECT_TRUE(page_->wait_for("__testView.sessionShown()"))
        << "start-up never showed the session";
    let_splash_close();
    return *page_;
}

void PageTest::let_splash_close() {
    dismiss_splash_by_timer(*page_);
}

// The splash must be up before the clock moves: a timer set later counts from the new time, so an
// earlier advance would not bring it any closer.
void dismiss_splash_by_timer(PageHarness& page) {
    EXPECT_TRUE(page.wait_for("__testView.splashShown()"));
    page.advance(4300ms);
    EXPECT_TRUE(page.wait_for("!__testView.splashShown()"));
}

// The figures of the AAPL position agree with the filled order: 100 shares * 15.0 = 1500.0 cost.
// The orders lie 30 and 25 minutes before the virtual clock's start of 14:30 UTC.
SessionState sample_session() {
    const Account paper{.id = "A1",
                        .account_code = "ACC-1",
                        .paper_money = true,
                        .trade_asset_types = std::vector<std::string>{"STOCK", "OPTION"},
                        .currency = "USD"};
    const Account live{.id = "A2", .account_code = "ACC-2", .paper_money = false};
    SessionState state;
    state.current_account = paper;
    state.accounts = {paper, live};
    state.metrics = AccountMetrics{.open_pl = -12.5,
                                   .equity = 100000.0,
                                   .initial_margin = 2500.0,
                                   .stock_buying_power = 40000.0,
                                   .day_closed_pl = 30.0};
    state.positions = {
        Position{.quantity = 100.0, .cost = 1500.0, .cost_basis = 15.0, .symbol = "AAPL"}};
    state.orders = {
        Order{.order_id = "1",
              .order_type = "LIMIT",
              .instrument = "AAPL",
              .status = "FILLED",
              .side = "BUY",
              .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "OPENING"}},
              .transaction_time = "2024-01-15T14:00:00Z",
              .order_chain_id = "C1",
              .quantity = 100.0,
              .limit_price = 15.0,
              .average_price = 15.0,
              .filled_quantity = 100.0},
        Order{.order_id = "2",
              .order_type = "LIMIT",
              .instrument = "MSFT",
              .status = "WORKING",
              .side = "SELL",
              .transaction_time = "2024-01-15T14:05:00Z",
              .order_chain_id = "C2",
              .quantity = -10.0,
              .limit_price = 400.0},
    };
    state.prices["AAPL"] = PriceQuote{.symbol = "AAPL", .bid = 15.1, .ask = 15.2, .last = 15.15};
    return state;
}

std::string kept_orders(PageHarness& page) {
    SessionState state = sample_session();
    // With no orders in the update, whatever the table still counts was kept from earlier ones.
    state.orders = {};
    page.emit("state-update", state_update(state));
    return page.text("ord-count");
}

// Setting value from a script fires no change event, so the event is dispatched by hand.
void pick_account(PageHarness& page, std::string_view id) {
    page.js("const select = document.getElementById('account-select'); select.value = " +
            json_string(id) + "; select.dispatchEvent(new Event('change')); return true;");
}

// A box at left 10, top 20, 40 wide and 10 high gives (30, 25). If nothing matches, the script
// throws, js() fails the test and answers "", and the check below adds the selector to the report.
std::pair<double, double> centre_of_selector(PageHarness& page, std::string_view selector) {
    auto parsed =
        json::parse(page.js("const box = document.querySelector(" + json_string(selector) +
                            ").getBoundingClientRect();"
                            " return [box.left + box.width / 2, box.top + box.height / 2];"));
    const json::Array* xy = parsed ? parsed->as_array() : nullptr;
    if (xy == nullptr || xy->size() != 2) {
        ADD_FAILURE() << "no box for " << selector;
        return {0, 0};
    }
    return {(*xy)[0].number_as_double().value_or(0), (*xy)[1].number_as_double().value_or(0)};
}

void press_close_of_first_position(PageHarness& page) {
    page.js(
        "document.getElementById('ob-symbol').value = 'AAPL'; document.activeElement.blur();"
        " return true;");
    // The time passes before the button is measured, so a redraw by a timer cannot leave the click
    // with an outdated position.
    page.advance(1000ms);
    const auto [x, y] = centre_of_selector(page, "#positions-body .btn-close");
    page.click_at(x, y);
}

// Formatted inside the page, so the locale and time zone are the page's and not those of the test
// process.
std::string time_of_day(PageHarness& page, std::string_view timestamp) {
    auto text = json::parse(
        page.js("return new Date(" + json_string(timestamp) + ").toLocaleTimeString();"));
    return text && text->is_string() ? *text->as_string() : "";
}

}  // namespace velmora::gui::testing
