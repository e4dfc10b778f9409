// The order bar: each hotkey action with its price, side, quantity and buying-power rules and
// the exact command it sends; SEND with its checks; the symbol lookup with its pause, Enter,
// the name, badge and quote line; and a lookup that resolves the typed text to another symbol,
// which is shown only once that symbol stands in the field.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <deque>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageOrderBar = PageTest;

// Drives the order bar with key presses, clicks and field values, and compares the commands that
// reach the scripted native side as whole JSON texts. The hotkey tests share a fixture that binds
// an action to Q, sends the market it needs as a state-update and presses the key; the SEND and
// lookup tests open their own page. Commands are mostly held, so a test can read the bar while one
// is under way and then resolve or reject it. The page keeps its caches between cases of a table.
// page.advance moves the page's timers, pump_for real time.
constexpr std::string_view kStatus = "return document.getElementById('ob-status').textContent;";

// A script condition, not a result: it goes to wait_for as it is, or negated inside !( ).
// json_string quotes the text, so quotes in a status cannot end the script's string early.
std::string status_is(std::string_view text) {
    return "document.getElementById('ob-status').textContent === " + json_string(text);
}

// Types `text` into the focused element with real key presses.
void type_text(PageHarness& page, std::string_view text) {
    // One char becomes one key press, so the text has to be plain ASCII; a character of several
    // bytes would turn into several wrong keys.
    for (const char c : text) {
        page.press_key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
    }
}

// Assigning a value from script fires neither input nor change: no lookup is scheduled for a
// symbol, and choosing a type this way does not run the page's handler for it.
void set_field(PageHarness& page, std::string_view id, std::string_view value) {
    page.js("document.getElementById(" + json_string(id) + ").value = " + json_string(value) +
            "; return true;");
}

// Replaces the bindings the way a saved configuration does, and waits until the page has taken
// get_hotkeys' answer: the native side hands the page its answers and events in one queue, so
// an event sent after the answer is handled after it.
void use_bindings(PageHarness& page, ScriptedNative& native, const std::string& list) {
    // Taken before the event, so that the wait below is for the load this event causes and not for
    // one that happened earlier.
    const std::size_t loads = native.count("get_hotkeys");
    // The new answer has to be in place before the event goes out, because the page asks for the
    // list in response to it.
    native.answer("get_hotkeys", list);
    page.emit("hotkeys-updated", "null");
    // A failing ASSERT leaves only this helper; the calling test goes on, with the old bindings
    // still on the page.
    ASSERT_TRUE(page.wait_for_call("get_hotkeys", loads + 1));
    page.emit("after-hotkeys", "null");
}

// The bid has a third decimal so that rounding shows: with an offset of 0.05 it gives 12.394 and
// is sent as 12.39.
constexpr PriceQuote kAaplQuote{.symbol = "AAPL", .bid = 12.344, .ask = 12.5, .last = 12.4};

// What the page knows of the symbol in the field when the hotkey is pressed.
struct Market {
    // Unset leaves the symbol out of the price map. That is not the same as a quote of zeros,
    // which is an entry the page has to turn down.
    std::optional<PriceQuote> quote;
    std::optional<double> position;  // the quantity held
    // Unset sends metrics without a stock buying power; zero is a value of its own, and a fill
    // answers it with "No buying power data".
    std::optional<double> buying_power;
};

const Market kAapl{.quote = kAaplQuote};

// Quantity and offset are pasted in as raw JSON, which is how a case can say null or a number too
// large to write as a C++ integer. The key is fixed to Q, the one press() strikes.
std::string binding(std::string_view action, std::string_view quantity, std::string_view offset) {
    return R"({"key":"Q","action":")" + std::string(action) + R"(","quantity":)" +
           std::string(quantity) + R"(,"price_offset":)" + std::string(offset) + "}";
}

// The arguments of place_order as the page sends them (keys in byte order).
std::string order_args(std::string_view type, std::string_view price, std::string_view quantity,
                       std::string_view side, std::string_view symbol) {
    // The price is pasted in as the page's JSON prints it, so 12.4 and not 12.40, and null for a
    // market order. Account A1 and a time in force of DAY are the same for every hotkey order.
    return R"({"accountId":"A1","orderType":")" + std::string(type) + R"(","price":)" +
           std::string(price) + R"(,"quantity":)" + std::string(quantity) + R"(,"side":")" +
           std::string(side) + R"(","symbol":")" + std::string(symbol) + R"(","tif":"DAY"})";
}

// A close names a share of the position, 1 for all or 0.5 for half, and carries neither a side nor
// a quantity.
std::string close_args(std::string_view fraction, std::string_view price, std::string_view symbol) {
    return R"({"accountId":"A1","fraction":)" + std::string(fraction) + R"(,"price":)" +
           std::string(price) + R"(,"symbol":")" + std::string(symbol) + R"("})";
}

// The symbol as the page reads the field: trimmed, in capitals.
std::string field_symbol(std::string_view typed) {
    // Leaves out every blank, which equals trimming as long as the typed symbol has none in its
    // middle; " zb " becomes ZB.
    std::string symbol;
    for (const char ch : typed) {
        if (ch != ' ') {
            // std::toupper is defined only for values an unsigned char can hold, so the char is
            // converted before the call.
            symbol += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
    }
    return symbol;
}

// Builds the state for one press: the sample session with the symbol's own position, quote and
// buying power in place of the sample's.
SessionState market_state(std::string_view typed, const Market& market) {
    const std::string symbol = field_symbol(typed);
    SessionState state = sample_session();
    // Without clearing, the sample's own AAPL position and quote would take part in cases that
    // mean to have none.
    state.positions.clear();
    state.prices.clear();
    if (market.position) {
        state.positions.push_back(Position{.quantity = *market.position, .symbol = symbol});
    }
    // Leaving the symbol out does not erase a quote the page was given before, because it keeps
    // quotes missing from a later map. Cases without a quote therefore use NOQ, a symbol no case
    // ever prices.
    if (market.quote) {
        state.prices[symbol] = *market.quote;
    }
    // Replaces the metrics entirely, so the buying power of the sample can never size a fill here.
    state.metrics = AccountMetrics{.stock_buying_power = market.buying_power};
    return state;
}

// One press of a hotkey: its binding, the symbol and quantity fields, and what the page knows.
struct HotkeyPress {
    std::string binding;
    // As typed, so it may have blanks or small letters. The same text goes into the field and,
    // tidied by field_symbol, into the state.
    std::string_view symbol;
    Market market;
    std::string_view qty_field;
};

// Fixture for the hotkey tests. Both order commands stay unanswered until a test resolves or
// rejects them, and one page serves all cases, so a case sees the quotes earlier ones sent.
class PageHotkeyActions : public PageTest {
  protected:
    void SetUp() override {
        // Held before the page opens: the status while a command is under way can be read only as
        // long as nothing has answered it.
        native.hold("place_order");
        native.hold("close_symbol_position");
        open_connected(sample_session());
    }

    // Binds the press's binding to "Q", shows its market, fills the fields, and presses Q.
    void press(const HotkeyPress& press) {
        // The page that SetUp opened; the tests reach it through the same pointer.
        PageHarness& page = *page_;
        use_bindings(page, native, "[" + press.binding + "]");
        // Sent after the bindings and before the fields are set, so the market is on the page when
        // the key is struck.
        page.emit("state-update", state_update(market_state(press.symbol, press.market)));
        set_field(page, "ob-symbol", press.symbol);
        set_field(page, "ob-qty", press.qty_field);
        // Clearing the status makes sure that the text read afterwards comes from this press. The
        // blur is needed as well, since a q struck inside a field would be typed there.
        page.js(
            "document.getElementById('ob-status').textContent = ''; "
            "document.activeElement.blur(); return true;");
        // Returns without waiting for a command, because some presses must not send any; the
        // caller decides whether to wait for a call or to give an unwanted one time to show.
        page.press_key(GDK_KEY_q);
    }

    // Adds up both commands, so a test can tell that one press sent exactly one, and not, say, a
    // close and an order together.
    std::size_t sent() const {
        return native.count("place_order") + native.count("close_symbol_position");
    }
};

// Runs each press through its whole course: the command and its exact arguments, the status while
// it is held, and the status once it is answered.
TEST_F(PageHotkeyActions, EachSendsExactlyWhatItsRulesGive) {
    struct Case {
        std::string_view name;
        HotkeyPress press;
        std::string_view command;
        std::string args;
        std::string_view reject;  // the command's error, "" to answer it
        std::string_view sent;    // the status while the command is under way
        std::string_view done;    // the status once it answered
    };
    // Bid 12.344 plus 0.05 is 12.394, sent as 12.39. The same binding on ZB, whose bid is zero,
    // starts from the last price: 20.00 plus 0.05 is 20.05.
    const std::string limit_buy_1 = binding("limit_buy", "1", "0.05");
    // The offset always works against the trader's wait: closing a long takes 12.5 - 0.05 = 12.45,
    // closing a short 12.344 + 0.05, rounded to 12.39.
    const std::string close_at_005 = binding("close_position", "null", "0.05");
    // clang-format off
    const Case cases[] = {
        {"a limit buy joins the bid plus the offset, to the nearest cent",
         {limit_buy_1, "AAPL", kAapl, "1"},
         "place_order", order_args("LIMIT", "12.39", "1", "BUY", "AAPL"), "",
         "Buying 1 AAPL @ 12.39...", "Bought 1 AAPL @ 12.39"},
        {"a zero bid leaves the last price; the symbol goes trimmed, in capitals",
         {limit_buy_1, " zb ", {.quote = PriceQuote{.bid = 0.0, .ask = 21.0, .last = 20.0}}, "1"},
         "place_order", order_args("LIMIT", "20.05", "1", "BUY", "ZB"), "",
         "Buying 1 ZB @ 20.05...", "Bought 1 ZB @ 20.05"},
        {"a limit sell takes the ask minus the offset",
         {binding("limit_sell", "2.5", "0.1"), "AAPL", kAapl, "1"},
         "place_order", order_args("LIMIT", "12.4", "2.5", "SELL", "AAPL"), "",
         "Selling 2.5 AAPL @ 12.4...", "Sold 2.5 AAPL @ 12.4"},
        {"a sell without an ask and without an offset takes the last price",
         {binding("limit_sell", "3", "null"), "NA",
          {.quote = PriceQuote{.bid = 9.0, .last = 9.1}}, "1"},
         "place_order", order_args("LIMIT", "9.1", "3", "SELL", "NA"), "",
         "Selling 3 NA @ 9.1...", "Sold 3 NA @ 9.1"},
        {"half a cent rounds upward",
         {binding("limit_buy", "1", "null"), "HC", {.quote = PriceQuote{.bid = 1.125}}, "1"},
         "place_order", order_args("LIMIT", "1.13", "1", "BUY", "HC"), "",
         "Buying 1 HC @ 1.13...", "Bought 1 HC @ 1.13"},
        {"a market order needs no quote and goes out for the day",
         {binding("market_buy", "100", "0.05"), "NOQ", {}, "1"},
         "place_order", order_args("MARKET", "null", "100", "BUY", "NOQ"), "",
         "Buying 100 NOQ...", "Bought 100 NOQ"},
        {"a binding without a quantity takes the quantity field",
         {binding("market_sell", "null", "null"), "AAPL", kAapl, "7"},
         "place_order", order_args("MARKET", "null", "7", "SELL", "AAPL"), "",
         "Selling 7 AAPL...", "Sold 7 AAPL"},
        {"a binding quantity of zero takes the quantity field",
         {binding("market_sell", "0", "null"), "AAPL", kAapl, "0.5"},
         "place_order", order_args("MARKET", "null", "0.5", "SELL", "AAPL"), "",
         "Selling 0.5 AAPL...", "Sold 0.5 AAPL"},
        {"closing a long prices at the ask minus the offset",
         {close_at_005, "AAPL", {.quote = kAaplQuote, .position = 100.0}, "1"},
         "close_symbol_position", close_args("1", "12.45", "AAPL"), "",
         "Closing AAPL @ 12.45...", "Closed AAPL"},
        {"closing half a short prices at the bid plus the offset",
         {binding("close_half", "null", "0.05"), "AAPL",
          {.quote = kAaplQuote, .position = -50.0}, "1"},
         "close_symbol_position", close_args("0.5", "12.39", "AAPL"), "",
         "Closing half AAPL @ 12.39...", "Closed half AAPL"},
        {"a close without a quote goes at market",
         {close_at_005, "NOQ", {.position = 10.0}, "1"},
         "close_symbol_position", close_args("1", "null", "NOQ"), "",
         "Closing NOQ...", "Closed NOQ"},
        {"a close without a cached position prices the buy side",
         {binding("close_position", "null", "null"), "AAPL", kAapl, "1"},
         "close_symbol_position", close_args("1", "12.34", "AAPL"), "",
         "Closing AAPL @ 12.34...", "Closed AAPL"},
        {"a refused order",
         {binding("market_buy", "1", "null"), "AAPL", kAapl, "1"},
         "place_order", order_args("MARKET", "null", "1", "BUY", "AAPL"), "Not connected",
         "Buying 1 AAPL...", "Error: Not connected"},
        {"a refused close (the close before it shows in its position)",
         {close_at_005, "AAPL", {.quote = kAaplQuote, .position = -1.0}, "1"},
         "close_symbol_position", close_args("1", "12.39", "AAPL"), "No position found for AAPL",
         "Closing AAPL @ 12.39...", "Error: No position found for AAPL"},
    };
    // clang-format on
    PageHarness& page = *page_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both counts are taken before the press: one to wait for this command's next call, the
        // other to see that no second command of either kind went with it.
        const std::size_t before = native.count(c.command);
        const std::size_t all_before = sent();
        press(c.press);
        ASSERT_TRUE(page.wait_for_call(c.command, before + 1));
        EXPECT_EQ(sent(), all_before + 1);
        EXPECT_EQ(native.args_of(c.command).back(), c.args);
        // Read while the command is still held; after the answer this text is gone.
        EXPECT_EQ(page.js(kStatus), json_string(c.sent));
        // An empty error means that the platform accepts. The content of the answer does not
        // appear in the final status, which repeats the page's own words for the action.
        if (c.reject.empty()) {
            ASSERT_TRUE(native.resolve_held(c.command, R"("accepted")"));
        } else {
            ASSERT_TRUE(native.reject_held(c.command, std::string(c.reject)));
        }
        // The answer arrives asynchronously, so the test waits for the final text, and on failure
        // prints the one that stood there.
        EXPECT_TRUE(page.wait_for(status_is(c.done))) << page.js(kStatus);
    }
}

// Covers presses that end in the bar: those refused for want of a price, a quantity, a symbol or a
// connection, and the buying-power fills, which write the quantity field and send nothing.
TEST_F(PageHotkeyActions, ThoseLackingWhatTheyNeedSendNothingAndSaySo) {
    struct Case {
        std::string_view name;
        HotkeyPress press;
        // Whether the page is told it is connected before this press.
        bool connected;
        std::string_view status;
        std::string_view qty_after;  // the quantity field afterwards
    };
    const std::string limit_buy_1 = binding("limit_buy", "1", "0.05");
    // Needs neither quantity nor offset in its binding: the shares follow from the buying power
    // and the price.
    const std::string fill_full = binding("fill_full_bp", "null", "null");
    // 10000 / 33 is 303.03, so a full fill writes 303. With a buying power of 10 the same ask
    // gives less than one share, and the field keeps its old quantity.
    const PriceQuote ask_33{.ask = 33.0, .last = 32.0};
    // clang-format off
    const Case cases[] = {
        {"a limit order without a quote",
         {limit_buy_1, "NOQ", {}, "1"}, true, "No price data", "1"},
        {"no quantity anywhere",
         {binding("limit_buy", "0", "0.05"), "AAPL", kAapl, ""}, true, "No quantity", ""},
        {"a negative binding quantity",
         {binding("market_buy", "-5", "null"), "AAPL", kAapl, "1"}, true, "No quantity", "1"},
        {"all the buying power at the ask",
         {fill_full, "BP", {.quote = ask_33, .buying_power = 10000.0}, "1"}, true,
         "100% BP = 303 shares @ $33.00", "303"},
        {"half the buying power at the last price when the ask is zero",
         {binding("fill_half_bp", "null", "null"), "BP",
          {.quote = PriceQuote{.ask = 0.0, .last = 40.0}, .buying_power = 10000.0}, "1"}, true,
         "50% BP = 125 shares @ $40.00", "125"},
        {"no buying power",
         {fill_full, "BP", {.quote = ask_33, .buying_power = 0.0}, "1"}, true,
         "No buying power data", "1"},
        {"buying power without a price",
         {fill_full, "NOQ", {.buying_power = 10000.0}, "1"}, true, "No price data", "1"},
        {"buying power for less than a share",
         {fill_full, "BP", {.quote = ask_33, .buying_power = 10.0}, "1"}, true,
         "Qty too small", "1"},
        {"an action the page does not know",
         {binding("x", "1", "null"), "AAPL", kAapl, "1"}, true, "Unknown action: x", "1"},
        {"an empty symbol",
         {limit_buy_1, "  ", kAapl, "1"}, true, "Enter symbol first", "1"},
        {"an empty symbol comes before the buying power",
         {fill_full, "", kAapl, "1"}, true, "Enter symbol first", "1"},
        {"no connection",
         {limit_buy_1, "AAPL", kAapl, "1"}, false, "Not connected", "1"},
    };
    // clang-format on
    PageHarness& page = *page_;
    // What the page was last told. The event is sent only when a case differs from it, so the
    // connected cases run without repeated connection events.
    bool connected = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connected != connected) {
            connected = c.connected;
            page.emit("connection-status", connection_status(connected));
        }
        press(c.press);
        // No call is expected, so there is nothing to wait for; the pause gives a wrongly sent one
        // time to arrive.
        page.shell().pump_for(50ms);
        // Zero over all cases so far, the two successful fills included.
        EXPECT_EQ(sent(), 0u);
        EXPECT_EQ(page.js(kStatus), json_string(c.status));
        // Tells a fill from a refusal: 303 and 125 are written by the fills, while the refused
        // presses leave what the case put there.
        EXPECT_EQ(page.js("return document.getElementById('ob-qty').value;"),
                  json_string(c.qty_after));
    }
}

// A quote of zero, or an offset that takes the price through zero, would send an order that
// acts like a market order (or worse, a close that opens the other side).
TEST_F(PageHotkeyActions, NeverPriceAnOrderAtZeroOrBelow) {
    struct Case {
        std::string_view name;
        std::string binding;
        PriceQuote quote;
        std::optional<double> position;
        std::string_view command;  // "" when nothing may go out
        std::string args;
        std::string_view status;  // the status right after the press
    };
    // A quote that exists but holds no usable price. Bid, ask and last are all zero, so falling
    // back on the last price does not help either.
    const PriceQuote zeros{.bid = 0.0, .ask = 0.0, .last = 0.0};
    // Positive by itself, but 0.01 - 0.05 is -0.04 and 0.01 - 0.01 is exactly 0; both come after
    // the offset and are refused as an invalid price. Adding the offset gives 0.06, which may go
    // out.
    const PriceQuote penny{.bid = 0.01, .ask = 0.01, .last = 0.01};
    // Has no last price, so a negative bid that is passed over leaves nothing to price with.
    const PriceQuote negative{.bid = -1.0, .ask = -1.0};
    const std::string sell_005 = binding("limit_sell", "1", "0.05");
    const std::string buy_005 = binding("limit_buy", "1", "0.05");
    // Priced from the ask downwards for a long position and from the bid upwards for a short one,
    // so the same binding is refused on a long at a penny and sent on a short.
    const std::string close_005 = binding("close_position", "null", "0.05");
    const std::string half_005 = binding("close_half", "null", "0.05");
    // clang-format off
    const Case cases[] = {
        {"a limit sell on a zero ask and a zero last", sell_005, zeros, {}, "", "", "No price data"},
        {"a limit buy on a zero bid and a zero last", binding("limit_buy", "1", "null"), zeros, {},
         "", "", "No price data"},
        {"a limit buy on a zero quote with an offset", buy_005, zeros, {}, "", "", "No price data"},
        {"a limit buy on a negative bid", buy_005, negative, {}, "", "", "No price data"},
        {"a limit sell whose offset passes the ask", sell_005, penny, {}, "", "",
         "Invalid price: -0.04"},
        {"a limit sell brought to exactly zero", binding("limit_sell", "1", "0.01"), penny, {},
         "", "", "Invalid price: 0"},
        {"a limit buy whose negative offset passes the bid", binding("limit_buy", "1", "-0.05"),
         penny, {}, "", "", "Invalid price: -0.04"},
        {"closing a long on an ask of 0.01", close_005, penny, 100.0, "", "",
         "Invalid price: -0.04"},
        {"closing a long on a zero quote", close_005, zeros, 100.0, "", "", "No price data"},
        {"closing half a short on a zero bid", half_005, zeros, -100.0, "", "", "No price data"},
        {"closing a short on a negative bid", close_005, negative, -5.0, "", "", "No price data"},
        {"closing a short on a penny bid goes out above it", close_005, penny, -5.0,
         "close_symbol_position", close_args("1", "0.06", "AAPL"), "Closing AAPL @ 0.06..."},
        {"closing a long a cent above zero", close_005, PriceQuote{.ask = 0.06}, 100.0,
         "close_symbol_position", close_args("1", "0.01", "AAPL"), "Closing AAPL @ 0.01..."},
        {"a market order on a zero quote needs no price", binding("market_sell", "1", "0.05"),
         zeros, {}, "place_order", order_args("MARKET", "null", "1", "SELL", "AAPL"),
         "Selling 1 AAPL..."},
    };
    // clang-format on
    PageHarness& page = *page_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t all_before = sent();
        // Without an expected command there is no name to count, and the value is not used in that
        // case.
        const std::size_t before = c.command.empty() ? 0 : native.count(c.command);
        press({c.binding, "AAPL", {.quote = c.quote, .position = c.position}, "1"});
        // A refused press is compared with the total before it, not with zero, because other cases
        // of this table do send.
        if (c.command.empty()) {
            page.shell().pump_for(50ms);
            EXPECT_EQ(sent(), all_before);
            EXPECT_EQ(page.js(kStatus), json_string(c.status));
            continue;
        }
        ASSERT_TRUE(page.wait_for_call(c.command, before + 1));
        EXPECT_EQ(sent(), all_before + 1);
        EXPECT_EQ(native.args_of(c.command).back(), c.args);
        EXPECT_EQ(page.js(kStatus), json_string(c.status));
        ASSERT_TRUE(native.resolve_held(c.command, R"("accepted")"));
        // Waits until the in-progress text is replaced, so that the page has dealt with this
        // answer before the next case clears the status; a late one could otherwise be read as
        // that case's.
        EXPECT_TRUE(page.wait_for("!(" + status_is(c.status) + ")"));
    }
}

// A quantity the field does not show as typed (an exponent, an overflow, a sign) never goes
// out, neither from SEND nor from a hotkey that takes the field's quantity.
TEST_F(PageHotkeyActions, TypedQuantitiesOutsideWhatAnOrderCanMeanSendNothing) {
    struct Case {
        std::string_view typed;
        std::string_view send;    // SEND's status, "" when it sends
        std::string_view hotkey;  // the market buy hotkey's status, "" when it sends
    };
    // One text for SEND and the hotkey: the upper bound is the same whichever way the order
    // starts.
    constexpr std::string_view kTooLarge = "Quantity above 10,000,000";
    // 10000000 itself is allowed and 10000000.5 is not. 1e19 is a number and so too large, while
    // 1e400 is beyond what a double can hold and counts as no quantity, like a negative one or a
    // word.
    const Case cases[] = {
        {"1e19", kTooLarge, kTooLarge},
        {"1e300", kTooLarge, kTooLarge},
        {"10000000.5", kTooLarge, kTooLarge},
        {"1e400", "Enter quantity", "No quantity"},
        {"-100", "Enter quantity", "No quantity"},
        {"-1e19", "Enter quantity", "No quantity"},
        {"NaN", "Enter quantity", "No quantity"},
        {"Infinity", "Enter quantity", "No quantity"},
        {"10000000", "", ""},
        {"0.5", "", ""},
    };
    PageHarness& page = *page_;
    // With a null quantity in the binding the hotkey has to read the field, so both ways of
    // sending are tried on the same typed text.
    use_bindings(page, native, "[" + binding("market_buy", "null", "null") + "]");
    page.emit("state-update", state_update(market_state("AAPL", kAapl)));
    set_field(page, "ob-symbol", "AAPL");
    // SEND makes a limit order here and needs a price; the hotkey's market order ignores it.
    set_field(page, "ob-price", "10");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The field is emptied and focused so that the text comes in by real key presses, through
        // the field's own handling of letters, signs and exponents; assigning a value would bypass
        // that.
        page.js(R"js(
            const qty = document.getElementById("ob-qty");
            qty.value = "";
            qty.focus();
            return true;)js");
        type_text(page, c.typed);
        page.js(
            "document.getElementById('ob-status').textContent = ''; "
            "document.activeElement.blur(); return true;");

        // The base for both halves of the case: SEND adds one order, and the hotkey a second.
        const std::size_t orders = native.count("place_order");
        page.advance(500ms);  // a press of its own, not the one before repeated
        page.js("document.getElementById('ob-send').click(); return true;");
        if (c.send.empty()) {
            ASSERT_TRUE(page.wait_for_call("place_order", orders + 1));
            // The two quantities that pass are written so that JSON prints them exactly as typed,
            // which lets the typed text stand in the expected arguments.
            EXPECT_EQ(native.args_of("place_order").back(),
                      R"({"accountId":"A1","orderType":"LIMIT","price":10,"quantity":)" +
                          std::string(c.typed) + R"(,"side":"BUY","symbol":"AAPL","tif":"DAY"})");
            ASSERT_TRUE(native.resolve_held("place_order", R"("accepted")"));
            // The status must have its final text before it is cleared for the hotkey, or SEND's
            // late answer could overwrite what the hotkey shows.
            ASSERT_TRUE(page.wait_for(status_is("Order sent")));
        } else {
            page.shell().pump_for(50ms);
            EXPECT_EQ(native.count("place_order"), orders);
            EXPECT_EQ(page.js(kStatus), json_string(c.send));
        }

        // SEND and the hotkey word a missing quantity differently, "Enter quantity" and "No
        // quantity"; clearing in between makes sure each text comes from its own press.
        page.js("document.getElementById('ob-status').textContent = ''; return true;");
        page.press_key(GDK_KEY_q);
        if (c.hotkey.empty()) {
            // Two more than at the start of the case, since a quantity that passes for the hotkey
            // has passed for SEND as well.
            ASSERT_TRUE(page.wait_for_call("place_order", orders + 2));
            EXPECT_EQ(native.args_of("place_order").back(),
                      order_args("MARKET", "null", c.typed, "BUY", "AAPL"));
            ASSERT_TRUE(native.resolve_held("place_order", R"("accepted")"));
        } else {
            page.shell().pump_for(50ms);
            EXPECT_EQ(native.count("place_order"), orders);
            EXPECT_EQ(page.js(kStatus), json_string(c.hotkey));
        }
    }
}

// The bound also holds for a quantity written in the binding. The field contains a valid 1, but
// the page does not fall back on it: the binding's number is refused and nothing goes out.
TEST_F(PageHotkeyActions, ABindingQuantityAboveTheBoundSendsNothing) {
    PageHarness& page = *page_;
    press({binding("limit_buy", "10000000000000000000", "0.05"), "AAPL", kAapl, "1"});
    page.shell().pump_for(50ms);
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(page.js(kStatus), json_string("Quantity above 10,000,000"));
}

// One set of field values and the status SEND must answer with. All are texts, so that blank,
// negative and overflowing input can be given as it would stand in the bar.
struct SendCase {
    std::string_view symbol;
    std::string_view type;
    std::string_view quantity;
    std::string_view price;
    std::string_view status;
};

// Each case leaves one thing wrong in an otherwise complete order. A blank symbol counts as empty,
// a price has to be above zero, and one that overflows, such as 1e400, counts as missing.
TEST_F(PageOrderBar, SendRefusesAnIncompleteOrder) {
    const SendCase cases[] = {
        {" ", "LIMIT", "1", "10", "Enter symbol"},
        {"AAPL", "LIMIT", "", "10", "Enter quantity"},
        {"AAPL", "MARKET", "0", "10", "Enter quantity"},
        {"AAPL", "LIMIT", "-1", "10", "Enter quantity"},
        {"AAPL", "LIMIT", "1", "", "Enter price"},
        {"AAPL", "LIMIT", "1", "0", "Enter price"},
        {"AAPL", "LIMIT", "1", "-0.05", "Enter price"},
        {"AAPL", "LIMIT", "1", "1e400", "Enter price"},
        {"AAPL", "LIMIT", "1e19", "10", "Quantity above 10,000,000"},
    };
    PageHarness& page = open_connected(sample_session());
    for (const SendCase& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + "|" + std::string(c.type) + "|" +
                     std::string(c.quantity) + "|" + std::string(c.price));
        set_field(page, "ob-symbol", c.symbol);
        // Sets only the value, without the change event, so the page's reaction to a new type does
        // not run; SEND reads the type from the field.
        set_field(page, "ob-type", c.type);
        set_field(page, "ob-qty", c.quantity);
        set_field(page, "ob-price", c.price);
        page.advance(500ms);  // a press of its own, not the one before repeated
        page.js("document.getElementById('ob-send').click(); return true;");
        EXPECT_EQ(page.js(kStatus), json_string(c.status));
    }
    // Checked once at the end, over all cases.
    EXPECT_EQ(native.count("place_order"), 0u);
}

// Reads the status and the button together, since both have to change at the start of an order and
// again at its end.
constexpr std::string_view kSendLook = R"js(
    const send = document.getElementById("ob-send");
    return [document.getElementById("ob-status").textContent, send.disabled];)js";

// Sends a limit order that is accepted, then a market order that is refused, and checks after both
// that SEND can be used again.
TEST_F(PageOrderBar, SendPlacesTheOrderTheBarShows) {
    native.hold("place_order");
    PageHarness& page = open_connected(sample_session());
    // Goes out as AAPL: the blanks and small letters are tidied for the command.
    set_field(page, "ob-symbol", " aapl ");
    set_field(page, "ob-qty", "10");
    set_field(page, "ob-price", "12.5");
    set_field(page, "ob-tif", "GTC");
    // click() runs the page's handler at once, so the side is already set to SELL when SEND reads
    // it in the same script.
    page.js(
        "document.getElementById('ob-sell').click(); "
        "document.getElementById('ob-send').click(); return true;");
    ASSERT_TRUE(page.wait_for_call("place_order"));
    EXPECT_EQ(
        native.args_of("place_order").back(),
        R"({"accountId":"A1","orderType":"LIMIT","price":12.5,"quantity":10,"side":"SELL","symbol":"AAPL",)"
        R"("tif":"GTC"})");
    // The order is still held at this point; a disabled button keeps a further click from sending
    // it again.
    EXPECT_EQ(page.js(kSendLook), R"(["Sending...",true])");
    ASSERT_TRUE(native.resolve_held("place_order", R"("accepted")"));
    ASSERT_TRUE(page.wait_for(status_is("Order sent")));
    EXPECT_EQ(page.js(kSendLook), R"(["Order sent",false])");

    // A market order carries no price, whatever the disabled price field still holds.
    page.js(R"js(
        const type = document.getElementById("ob-type");
        type.value = "MARKET";
        type.dispatchEvent(new Event("change"));
        document.getElementById("ob-buy").click();
        return true;)js");
    // The field is greyed out but still holds 12.5. The null price in the arguments below
    // therefore comes from the order type and not from an empty field.
    EXPECT_EQ(page.js(R"js(
        const price = document.getElementById("ob-price");
        return [price.disabled, getComputedStyle(price).opacity, price.value];)js"),
              R"([true,"0.4","12.5"])");
    set_field(page, "ob-qty", "2.5");
    set_field(page, "ob-tif", "DAY");
    // Moves the page's clock past the half second in which a further press of SEND counts as a
    // repeat.
    page.advance(500ms);
    page.js("document.getElementById('ob-send').click(); return true;");
    ASSERT_TRUE(page.wait_for_call("place_order", 2));
    EXPECT_EQ(
        native.args_of("place_order").back(),
        R"({"accountId":"A1","orderType":"MARKET","price":null,"quantity":2.5,"side":"BUY","symbol":"AAPL",)"
        R"("tif":"DAY"})");
    // A refusal has to free the button just as an acceptance does, or one error would leave the
    // bar unusable.
    ASSERT_TRUE(native.reject_held("place_order", "Not connected"));
    ASSERT_TRUE(page.wait_for(status_is("Error: Not connected")));
    EXPECT_EQ(page.js(kSendLook), R"(["Error: Not connected",false])");

    // Going back to LIMIT must enable the price field again and restore its full opacity.
    page.js(R"js(
        const type = document.getElementById("ob-type");
        type.value = "LIMIT";
        type.dispatchEvent(new Event("change"));
        return true;)js");
    EXPECT_EQ(page.js(R"js(
        const price = document.getElementById("ob-price");
        return [price.disabled, getComputedStyle(price).opacity];)js"),
              R"([false,"1"])");
}

// Two or three clicks of the real pointer on SEND, or Enter pressed twice on it, are one decision:
// one order goes out, however fast the platform answered the first.
TEST_F(PageOrderBar, ASecondPressOfSendWithinHalfASecondSendsNothing) {
    // Answered at once, not held: the button is soon enabled again, so it is the half-second rule
    // and not the disabled state that has to stop the repeat.
    native.answer("place_order", R"("accepted")");
    PageHarness& page = open_connected(sample_session());
    set_field(page, "ob-symbol", "AAPL");
    set_field(page, "ob-qty", "1");
    set_field(page, "ob-price", "150.59");
    // The clicks are pointer events at this position, not calls of click(), so they arrive as a
    // real double or triple click would.
    const auto [x, y] = centre_of_selector(page, "#ob-send");
    std::size_t orders = 0;
    for (const int clicks : {2, 3}) {
        SCOPED_TRACE(clicks);
        // Ends the half second of the round before, so that the first click of this one counts as
        // a new decision.
        page.advance(500ms);
        page.click_at(x, y, clicks);
        ASSERT_TRUE(page.wait_for_call("place_order", ++orders));
        ASSERT_TRUE(page.wait_for(status_is("Order sent")));
        // Real time passes but the page's clock does not move, so the half second is still running
        // for a late second order.
        page.shell().pump_for(50ms);
        EXPECT_EQ(native.count("place_order"), orders);
    }
    page.advance(500ms);
    page.js("document.getElementById('ob-send').focus(); return true;");
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("place_order", ++orders));
    ASSERT_TRUE(page.wait_for(status_is("Order sent")));
    // Struck after the first order is already reported as sent: nothing is under way any more, and
    // only the time since the last press makes it a repeat.
    page.press_key(GDK_KEY_Return);
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("place_order"), orders);
    EXPECT_EQ(native.args_of("place_order").back(),
              R"({"accountId":"A1","orderType":"LIMIT","price":150.59,"quantity":1,"side":"BUY",)"
              R"("symbol":"AAPL","tif":"DAY"})");
}

// The sample state has an AAPL quote, so a price would be at hand. Pressing Sell must move the
// active class and leave the empty price field empty.
TEST_F(PageOrderBar, ASideButtonChangesTheSideOnly) {
    PageHarness& page = open_connected(sample_session());
    page.emit("state-update", state_update(sample_session()));
    set_field(page, "ob-symbol", "AAPL");
    page.js("document.getElementById('ob-sell').click(); return true;");
    EXPECT_EQ(page.js(R"js(
        return [document.getElementById("ob-buy").className,
                document.getElementById("ob-sell").className,
                document.getElementById("ob-price").value];)js"),
              R"(["side-btn","side-btn active",""])");
}

// Everything the bar says about a symbol in one result: field, name, badge as text|class, and
// quote line. Comparing them together shows whether they speak of the same symbol.
constexpr std::string_view kSymbolInfo = R"js(
    const badge = document.getElementById("ob-borrow");
    return [document.getElementById("ob-symbol").value,
            document.getElementById("ob-symbol-name").textContent,
            badge.textContent + "|" + badge.className,
            document.getElementById("ob-quote").textContent];)js";

// Covers the lookup that typing starts: the wait, the query, what the answer changes, and what
// emptying the field takes back.
TEST_F(PageOrderBar, TheLookupWaitsFor350MillisecondsWithoutTyping) {
    native.hold("search_symbol");
    native.answer("subscribe_quotes", "null");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    // No ask, so the quote line shows the bid alone, followed by the last price.
    state.prices["MSFT"] = PriceQuote{.symbol = "MSFT", .bid = 400.0, .last = 401.5};
    page.emit("state-update", state_update(state));
    page.js("document.getElementById('ob-symbol').focus(); return true;");
    // Each key comes 349 ms after the one before it, one short of the wait. Any key that failed to
    // restart it would let a lookup through.
    for (const char c : std::string_view("msft")) {
        page.press_key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
        page.advance(349ms);
    }
    // A blank changes the field's text and restarts the wait as a letter does, although the query
    // is trimmed and does not contain it.
    page.press_key(GDK_KEY_space);
    page.advance(349ms);
    EXPECT_EQ(native.count("search_symbol"), 0u);
    page.advance(1ms);
    ASSERT_TRUE(page.wait_for_call("search_symbol"));
    // One query for the whole word. It is trimmed but keeps the typed small letters.
    EXPECT_EQ(native.args_of("search_symbol"), std::vector<std::string>{R"({"query":"msft"})"});

    ASSERT_TRUE(native.resolve_held(
        "search_symbol",
        R"({"symbol":"MSFT","description":"Microsoft Corp","borrow_status":"HTB"})"));
    ASSERT_TRUE(page.wait_for_call("subscribe_quotes"));
    EXPECT_EQ(native.args_of("subscribe_quotes"),
              std::vector<std::string>{R"({"symbols":["MSFT"]})"});
    // The field still reads "msft " with its blank: a lookup started by typing fills in name,
    // badge and quote but does not rewrite the text.
    EXPECT_EQ(page.js(kSymbolInfo), R"(["msft ","Microsoft Corp","HTB|htb","400.00Last: 401.50"])");

    // Emptying the field forgets the name and the pending lookup; badge and quote line stay.
    page.press_key(GDK_KEY_BackSpace);
    // The second step back leaves "msf" and a newly scheduled lookup. After 100 ms it is still
    // waiting, so the three steps that empty the field have something to cancel.
    page.press_key(GDK_KEY_BackSpace);
    page.advance(100ms);
    for (int i = 0; i < 3; ++i) {
        page.press_key(GDK_KEY_BackSpace);
    }
    // Well beyond 350 ms, so the lookup for the shortened text would have gone out by now if it
    // were still scheduled.
    page.advance(1000ms);
    EXPECT_EQ(native.count("search_symbol"), 1u);
    EXPECT_EQ(page.js(kSymbolInfo), R"(["","","HTB|htb","400.00Last: 401.50"])");
}

// Checks Enter on an empty field, which does nothing, and on a typed symbol, which is looked up
// without waiting.
TEST_F(PageOrderBar, EnterLooksUpAtOnceAndNeverSends) {
    native.hold("search_symbol");
    PageHarness& page = open_connected(sample_session());
    // The listener sits on the document, where the event arrives after the field's own handler,
    // and so records whether that handler prevented the default action.
    page.js(R"js(
        window.enterPrevented = [];
        document.addEventListener("keydown", (event) => {
          if (event.key === "Enter") enterPrevented.push(event.defaultPrevented);
        });
        document.getElementById("ob-symbol").focus();
        return true;)js");
    // The field is still empty. The second on the clock makes sure that no delayed lookup follows
    // either.
    page.press_key(GDK_KEY_Return);
    page.advance(1000ms);
    EXPECT_EQ(native.count("search_symbol"), 0u);

    type_text(page, "aapl");
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("search_symbol"));
    // The lookup the typing scheduled would ask for the same text again: Enter took its place.
    page.advance(1000ms);
    EXPECT_EQ(native.args_of("search_symbol"), (std::vector<std::string>{R"({"query":"aapl"})"}));
    // Both presses are prevented, the one on the empty field included, so Enter here triggers
    // nothing beyond the page's own handling.
    EXPECT_EQ(page.js("return enterPrevented;"), "[true,true]");
    EXPECT_EQ(native.count("place_order"), 0u);
}

// Feeds different answers to the same query, each time from planted old values, so that a part
// left standing can be told from one that was rewritten.
TEST_F(PageOrderBar, TheLookupsAnswerSetsTheNameTheBadgeAndTheQuoteLine) {
    struct Case {
        std::string_view name;
        std::string_view answer;  // "!" followed by an error text rejects
        std::string_view shown;   // field, name, badge "text|class", quote line
        bool subscribes;
    };
    // Missing parts are filled in from the next best: an empty description shows the symbol, and
    // an empty symbol the query in capitals. An answer of null leaves the typed text and clears
    // name and badge, while a failure clears the name alone.
    const Case cases[] = {
        {"easy to borrow", R"({"symbol":"AAPL","description":"Apple Inc","borrow_status":"ETB"})",
         R"(["AAPL","Apple Inc","ETB|etb","12.34 / 12.50Last: 12.40"])", true},
        {"hard to borrow", R"({"symbol":"AAPL","description":"Apple Inc","borrow_status":"HTB"})",
         R"(["AAPL","Apple Inc","HTB|htb","12.34 / 12.50Last: 12.40"])", true},
        {"another borrow status as it comes",
         R"({"symbol":"AAPL","description":"Apple Inc","borrow_status":"LOCATE"})",
         R"(["AAPL","Apple Inc","LOCATE|htb","12.34 / 12.50Last: 12.40"])", true},
        {"no description and no borrow status", R"({"symbol":"AAPL","description":""})",
         R"(["AAPL","AAPL","|","12.34 / 12.50Last: 12.40"])", true},
        {"an empty symbol stands for the query", R"({"symbol":"","description":"Apple Inc"})",
         R"(["AAPL","Apple Inc","|","12.34 / 12.50Last: 12.40"])", true},
        {"unknown symbol: the line shows the field's own quote", "null",
         R"(["aapl","","|","12.34 / 12.50Last: 12.40"])", false},
        {"a failed lookup empties the name only", "!Task join error: cancelled",
         R"(["aapl","","OLD|htb","stale"])", false},
    };
    native.hold("search_symbol");
    native.answer("subscribe_quotes", "null");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.prices["AAPL"] = kAaplQuote;
    page.emit("state-update", state_update(state));
    std::size_t lookups = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken for each case, because a symbol that was found adds one subscription and the last
        // two cases must add none.
        const std::size_t subscriptions = native.count("subscribe_quotes");
        // Plants an old name, badge and quote. In the failed lookup the badge and the quote line
        // are expected to keep exactly these values.
        page.js(R"js(
            const symbol = document.getElementById("ob-symbol");
            symbol.value = "aapl";
            document.getElementById("ob-symbol-name").textContent = "old name";
            const badge = document.getElementById("ob-borrow");
            badge.textContent = "OLD";
            badge.className = "htb";
            document.getElementById("ob-quote").textContent = "stale";
            symbol.focus();
            return true;)js");
        page.press_key(GDK_KEY_Return);
        ASSERT_TRUE(page.wait_for_call("search_symbol", ++lookups));
        // The mark is cut off before the rest is handed over as the error text.
        if (c.answer.starts_with("!")) {
            ASSERT_TRUE(native.reject_held("search_symbol", std::string(c.answer.substr(1))));
        } else {
            ASSERT_TRUE(native.resolve_held("search_symbol", std::string(c.answer)));
        }
        // In every case the planted name is replaced or emptied, so its disappearance tells that
        // the page has handled the answer, even one that shows nothing new.
        EXPECT_TRUE(
            page.wait_for("document.getElementById('ob-symbol-name').textContent !== 'old name'"));
        // Gives a subscription time to arrive before it is counted, whether it is expected or not.
        page.shell().pump_for(50ms);
        EXPECT_EQ(page.js(kSymbolInfo), c.shown);
        EXPECT_EQ(native.count("subscribe_quotes"), subscriptions + (c.subscribes ? 1 : 0));
    }
}

// The typed "aap" resolves to AAPL. While "aap" stands in the field, nothing of AAPL is shown
// as if it were the typed symbol; Enter writes AAPL into the field, and from then on the
// display and the orders agree.
TEST_F(PageOrderBar, AResolvedSymbolIsShownOnlyOnceEnterPutsItInTheField) {
    native.hold("search_symbol");
    native.answer("subscribe_quotes", "null");
    native.hold("place_order");
    native.answer("get_hotkeys",
                  R"([{"key":"Q","action":"market_buy","quantity":1,"price_offset":null}])");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.prices["AAPL"] = kAaplQuote;
    page.emit("state-update", state_update(state));
    // Both lookups get this same answer; what differs is whether typing or Enter asked for it.
    constexpr std::string_view apple =
        R"({"symbol":"AAPL","description":"Apple Inc","borrow_status":"ETB"})";

    page.js("document.getElementById('ob-symbol').focus(); return true;");
    type_text(page, "aap");
    // The typing's own lookup runs here, without Enter, so its answer may not touch the text
    // "aap".
    page.advance(350ms);
    ASSERT_TRUE(page.wait_for_call("search_symbol"));
    // Without a planted text the quote line could be empty already, and the wait below would end
    // before the answer was handled.
    page.js("document.getElementById('ob-quote').textContent = 'stale'; return true;");
    ASSERT_TRUE(native.resolve_held("search_symbol", std::string(apple)));
    ASSERT_TRUE(page.wait_for("document.getElementById('ob-quote').textContent === ''"));
    EXPECT_EQ(page.js(kSymbolInfo), R"(["aap","","|",""])");
    // Quotes for AAPL are not asked for while the field names something else.
    EXPECT_EQ(native.count("subscribe_quotes"), 0u);

    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("search_symbol", 2));
    ASSERT_TRUE(native.resolve_held("search_symbol", std::string(apple)));
    // The subscription goes out only for a symbol that has been accepted into the field, so it
    // also serves as the sign that the answer was handled.
    ASSERT_TRUE(page.wait_for_call("subscribe_quotes"));
    EXPECT_EQ(page.js(kSymbolInfo), R"(["AAPL","Apple Inc","ETB|etb","12.34 / 12.50Last: 12.40"])");
    EXPECT_EQ(native.args_of("subscribe_quotes"),
              std::vector<std::string>{R"({"symbols":["AAPL"]})"});

    // Takes the focus from the symbol field, where the q would otherwise be typed after AAPL.
    page.js("document.activeElement.blur(); return true;");
    page.press_key(GDK_KEY_q);
    set_field(page, "ob-price", "12.5");
    page.js("document.getElementById('ob-send').click(); return true;");
    // One order from the hotkey and one from SEND; the first is still held when the second goes
    // out.
    ASSERT_TRUE(page.wait_for_call("place_order", 2));
    const std::vector<std::string> orders = native.args_of("place_order");
    // Only the symbol is compared: one is a market order and the other a limit order, so the rest
    // of their arguments differs.
    EXPECT_NE(orders[0].find(R"("symbol":"AAPL")"), std::string::npos) << orders[0];
    EXPECT_NE(orders[1].find(R"("symbol":"AAPL")"), std::string::npos) << orders[1];
}

// The field is compared with the text the lookup was for. Once it has changed, the answer may
// neither overwrite it nor name it nor subscribe to its symbol.
TEST_F(PageOrderBar, EnterNeverRewritesTextTypedWhileItsLookupWasUnderWay) {
    native.hold("search_symbol");
    native.answer("subscribe_quotes", "null");
    PageHarness& page = open_connected(sample_session());
    page.js("document.getElementById('ob-symbol').focus(); return true;");
    type_text(page, "aap");
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("search_symbol"));
    // Typed while the lookup for "aap" is held. The page's clock is not moved, so no lookup for
    // "aapx" starts to confuse the result.
    type_text(page, "x");
    ASSERT_TRUE(
        native.resolve_held("search_symbol", R"({"symbol":"AAPL","description":"Apple Inc"})"));
    page.shell().pump_for(100ms);
    EXPECT_EQ(page.js("return document.getElementById('ob-symbol').value;"), R"("aapx")");
    EXPECT_EQ(page.text("ob-symbol-name"), "");
    EXPECT_EQ(native.count("subscribe_quotes"), 0u);
}

// Two lookups under way, the newer answered first: the older one's answer, for a text the
// field no longer holds and naming another symbol, leaves the display alone.
TEST_F(PageOrderBar, ALateAnswerForAnOlderTextDoesNotReplaceTheFieldsSymbol) {
    // Collects the unanswered calls in the order they came, so that the test can answer the second
    // before the first.
    std::deque<shell::Responder> lookups;
    native.on("search_symbol",
              [&](shell::Invocation& call) { lookups.push_back(std::move(call.responder)); });
    native.answer("subscribe_quotes", "null");
    PageHarness& page = open_connected(sample_session());
    page.js("document.getElementById('ob-symbol').focus(); return true;");
    type_text(page, "ms");
    // Lets the wait run out for "ms" alone, which puts the first lookup under way before the rest
    // is typed.
    page.advance(350ms);
    type_text(page, "ft");
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("search_symbol", 2));
    // Answers the newer lookup, for "msft". Resolving needs an rvalue, so each responder is moved
    // from and answers once.
    std::move(lookups[1]).resolve(R"({"symbol":"MSFT","description":"Microsoft Corp"})");
    ASSERT_TRUE(page.wait_for("document.getElementById('ob-symbol-name').textContent !== ''"));
    // The late answer names MS. Had it been taken, field and name would change and a second
    // subscription would follow.
    std::move(lookups[0]).resolve(R"({"symbol":"MS","description":"Morgan Stanley"})");
    page.shell().pump_for(100ms);
    EXPECT_EQ(page.js(kSymbolInfo), R"(["MSFT","Microsoft Corp","|",""])");
    EXPECT_EQ(native.args_of("subscribe_quotes"),
              std::vector<std::string>{R"({"symbols":["MSFT"]})"});
}

// The field held MSFT with its quote; the user types a symbol the broker does not know. Nothing
// of MSFT may stand beside the new text, and the next price update does not bring it back.
TEST_F(PageOrderBar, AnUnknownSymbolLeavesNoEarlierQuoteStanding) {
    native.hold("search_symbol");
    native.answer("subscribe_quotes", "null");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    // Has no last price, so the quote line ends after bid and ask.
    state.prices["MSFT"] = PriceQuote{.symbol = "MSFT", .bid = 400.0, .ask = 401.0};
    page.emit("state-update", state_update(state));
    page.js("document.getElementById('ob-symbol').focus(); return true;");
    type_text(page, "msft");
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("search_symbol"));
    ASSERT_TRUE(native.resolve_held(
        "search_symbol",
        R"({"symbol":"MSFT","description":"Microsoft Corp","borrow_status":"ETB"})"));
    ASSERT_TRUE(page.wait_for_call("subscribe_quotes"));
    // An ASSERT, since the rest means nothing unless MSFT's name, badge and quote are really
    // standing there to be cleared.
    ASSERT_EQ(page.js(kSymbolInfo), R"(["MSFT","Microsoft Corp","ETB|etb","400.00 / 401.00"])");

    // Four steps back empty the field of "MSFT" before the new text is typed.
    for (int i = 0; i < 4; ++i) {
        page.press_key(GDK_KEY_BackSpace);
    }
    type_text(page, "zzzq");
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("search_symbol", 2));
    ASSERT_TRUE(native.resolve_held("search_symbol", "null"));
    ASSERT_TRUE(page.wait_for("document.getElementById('ob-quote').textContent === ''"));
    EXPECT_EQ(page.js(kSymbolInfo), R"(["zzzq","","|",""])");
    // The state still has MSFT's quote. The line is drawn for the symbol in the field, and as ZZZQ
    // has no quote it stays empty.
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kSymbolInfo), R"(["zzzq","","|",""])");
}

}  // namespace
}  // namespace velmora::gui::testing
