// The short-locate pane: destinations and the Locate button, the request form with its checks,
// the requests from events and from the state, the quote box with its countdown and the one
// automatic decline at expiry, accepting and declining, and the history.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.hpp"
#include "json/writer.hpp"
#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

// Drives the short-locate pane in a live page and reads the result back from the DOM. A test
// pushes events with emit, clicks or presses keys, and compares the JSON text a script returns
// with the expected text. Native commands are scripted through `native`: answered at once, or held
// until the test resolves or rejects them. The page's time moves with advance, which makes
// countdowns exact, while pump_for gives an unwanted command the time to turn up before the calls
// are counted.
class PageShortLocate : public PageTest {
  protected:
    // Connected, with one destination announced, so the Locate button shows; the pane closed.
    PageHarness& open_with_destination() {
        PageHarness& page = open_connected(sample_session());
        page.emit("short-locate-destinations", R"(["ABC_SHORT_LOCATE"])");
        return page;
    }

    // The ISO text of the page clock's present moved by `offset`.
    std::string expiry_in(std::chrono::milliseconds offset) {
        // The expiry is taken from the page's own clock, not the C++ one, so that the time left is
        // exactly `offset`. The count is in milliseconds, as Date expects: 45s becomes now() +
        // 45000, and -5s becomes now() + -5000, an expiry already past. The script's result is
        // JSON text, so it is parsed to get the date without its quotes.
        auto text = json::parse(page_->js("return new Date(__testClock.now() + " +
                                          std::to_string(offset.count()) + ").toISOString();"));
        return text && text->is_string() ? *text->as_string() : "";
    }
};

// Takes the request by value, so the caller's copy keeps its old status and can be sent again.
// Only the status changes: the quote stays, which is why an accepted or declined row still shows
// its rate.
ShortLocateRequest with_status(ShortLocateRequest request, ShortLocateStatus status) {
    request.status = status;
    return request;
}

std::string update(const ShortLocateRequest& request) {
    return json::to_json_text(request);
}

// The rest of the state stays that of the sample session, so a state-update built here differs
// from the one the page started with only in its requests.
std::string state_with_requests(std::vector<ShortLocateRequest> requests) {
    SessionState state = sample_session();
    state.short_locate_requests = std::move(requests);
    return state_update(state);
}

// The countdown is read as text and class in one string, so "45s|" is a countdown without a class
// and "30s|warning" one with it. The first value goes by the hidden class alone and can be true
// while the pane is closed.
constexpr std::string_view kQuoteBox = R"js(
    const text = (id) => document.getElementById(id).textContent;
    const countdown = document.getElementById("lq-countdown");
    return [!document.getElementById("locate-quote").classList.contains("hidden"), text("lq-symbol"),
            countdown.textContent + "|" + countdown.className, text("lq-avail"), text("lq-rate"),
            text("lq-total")];)js";

// Whether the quote box is hidden, and how many timers the page has running: none once no
// countdown runs.
constexpr std::string_view kNoQuote = R"js(
    return [document.getElementById("locate-quote").classList.contains("hidden"),
            __testClock.pending()];)js";

// The symbol of the quote shown, whether the box shows, and whether its countdown runs.
constexpr std::string_view kShownQuote = R"js(
    return [document.getElementById("lq-symbol").textContent,
            !document.getElementById("locate-quote").classList.contains("hidden"),
            __testClock.pending() > 0];)js";

// The history's rows as symbol=status, newest first.
constexpr std::string_view kHistoryStatuses = R"js(
    return Array.from(document.getElementById("locate-body").rows,
                      (row) => row.cells[0].textContent + "=" + row.cells[3].textContent);)js";

constexpr std::string_view kHistoryLength =
    "return document.getElementById('locate-body').rows.length;";

// The same text and class pair as in kQuoteBox. textContent does not depend on visibility, so the
// last text can still be read once the box is hidden.
constexpr std::string_view kCountdown = R"js(
    const countdown = document.getElementById("lq-countdown");
    return countdown.textContent + "|" + countdown.className;)js";

// The first value is the page's own idea of whether the pane is open, the second what is really
// laid out. getClientRects is empty for an element that is not rendered, also when a parent hides
// it, so a flag and a screen that disagree are noticed.
constexpr std::string_view kPane = R"js(
    const shown = (id) => document.getElementById(id).getClientRects().length > 0;
    return [__testView.locatePaneShown(), shown("locate-pane"), shown("locate-toggle"),
            document.getElementById("locate-toggle").classList.contains("active")];)js";

// One text per history row: row class, then each cell as text.class.
constexpr std::string_view kHistory = R"js(
    return Array.from(document.getElementById("locate-body").rows, (row) =>
        [row.className, ...Array.from(row.cells, (cell) => cell.textContent + "." + cell.className)]
            .join("|"));)js";

// The label is made from the code, while the option's value stays the code untouched, since that
// is what a request sends.
TEST_F(PageShortLocate, DestinationsAreLabelledAndOnlyDecideWhetherTheLocateButtonShows) {
    struct Case {
        std::string_view codes;
        std::string_view options;
        std::string_view pane;  // open, shown, button shown, button active
    };
    // A closing SHORT_LOCATE is dropped, other underscores become spaces and the ends are trimmed.
    // "_LONG_NAME_SHORT_LOCATE " ends in a space, so its suffix is not at the end and stays in the
    // label. "SHORT_LOCATE" alone leaves an empty label.
    const Case cases[] = {
        {R"(["ABC_SHORT_LOCATE"])", R"(["ABC_SHORT_LOCATE=ABC"])", "[true,true,true,true]"},
        {R"(["XY_Z","SHORT_LOCATE","A_SHORT_LOCATE_B","_LONG_NAME_SHORT_LOCATE "])",
         R"(["XY_Z=XY Z","SHORT_LOCATE=","A_SHORT_LOCATE_B=A SHORT LOCATE B",)"
         R"("_LONG_NAME_SHORT_LOCATE =LONG NAME SHORT LOCATE"])",
         "[true,true,true,true]"},
        // An empty list hides the button and leaves the open pane open.
        {"[]", "[]", "[true,true,false,true]"},
    };
    PageHarness& page = open_connected(sample_session());
    // The key opens the pane before a destination is known, while the button is still hidden. The
    // cases share this one opening.
    page.press_key(GDK_KEY_l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        page.emit("short-locate-destinations", std::string(c.codes));
        // The options are compared in full after each event, which also shows that a new list
        // replaces the old one instead of adding to it.
        EXPECT_EQ(page.js(R"js(return Array.from(document.getElementById("loc-dest").options,
                                   (option) => option.value + "=" + option.textContent);)js"),
                  c.options);
        EXPECT_EQ(page.js(kPane), c.pane);
    }
}

TEST_F(PageShortLocate, TheLocateButtonAndTheCloseButtonToggleThePane) {
    PageHarness& page = open_with_destination();
    EXPECT_EQ(page.js(kPane), "[false,false,true,false]");
    page.js("document.getElementById('locate-toggle').click(); return true;");
    EXPECT_EQ(page.js(kPane), "[true,true,true,true]");
    // Opening by the button puts the cursor in the symbol field; opening by an update must not, as
    // a later test checks.
    EXPECT_EQ(page.js("return document.activeElement.id;"), R"("loc-symbol")");
    page.js("document.getElementById('locate-close').click(); return true;");
    EXPECT_EQ(page.js(kPane), "[false,false,true,false]");
}

// The checks run in the order symbol, quantity, destination. No destination is announced in this
// test, so every case lacks one, yet the message names the first thing missing.
TEST_F(PageShortLocate, TheFormSendsNothingWithoutASymbolAQuantityOrADestination) {
    struct Case {
        std::string_view symbol;
        std::string_view quantity;
        std::string_view status;
    };
    // Blanks alone count as no symbol. A quantity must come to at least one whole share, so 0.5 is
    // refused like 0 and -5.
    const Case cases[] = {
        {"", "100", "Enter symbol"},      {"   ", "100", "Enter symbol"},
        {"abc", "0", "Enter quantity"},   {"abc", "", "Enter quantity"},
        {"abc", "-5", "Enter quantity"},  {"abc", "0.5", "Enter quantity"},
        {"abc", "100", "No destination"},
    };
    native.answer("request_short_locate", "null");
    PageHarness& page = open_connected(sample_session());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + "/" + std::string(c.quantity));
        page.js("document.getElementById('loc-symbol').value = " + json_string(c.symbol) +
                "; document.getElementById('loc-qty').value = " + json_string(c.quantity) +
                "; document.getElementById('loc-submit').click(); return true;");
        // Read straight after the click, without waiting: a refusal is written during the click
        // itself.
        EXPECT_EQ(page.text("loc-status"), c.status);
    }
    // One count after the loop covers all the cases.
    EXPECT_EQ(native.count("request_short_locate"), 0u);
}

TEST_F(PageShortLocate, ARequestSendsTheSymbolInCapitalsAndTheWholeSharesAndReportsTheOutcome) {
    // Held so that the time between sending and answer can be looked at; the test itself decides
    // when and how each call ends.
    native.hold("request_short_locate");
    PageHarness& page = open_with_destination();
    page.js(R"js(
        document.getElementById("locate-toggle").click();
        document.getElementById("loc-symbol").value = " abc ";
        document.getElementById("loc-qty").value = "12";
        document.getElementById("loc-submit").click();
        return true;)js");
    ASSERT_TRUE(page.wait_for_call("request_short_locate"));
    // The symbol is trimmed and capitalised, and the quantity goes out as a number, not as the
    // field's text. The destination is the full code, not the label shown in the list.
    EXPECT_EQ(native.args_of("request_short_locate"),
              std::vector<std::string>{
                  R"({"destination":"ABC_SHORT_LOCATE","quantity":12,"symbol":"ABC"})"});
    EXPECT_EQ(page.js("return [document.getElementById('loc-status').textContent, "
                      "document.getElementById('loc-submit').disabled];"),
              R"(["Requesting...",true])");

    // Enter in the symbol field is the button: nothing while the request is under way.
    page.js("document.getElementById('loc-symbol').focus(); return true;");
    page.press_key(GDK_KEY_Return);
    // Leaves time for a second call to arrive; without the wait the count could be taken too early
    // and pass for the wrong reason.
    page.shell().pump_for(100ms);
    EXPECT_EQ(native.count("request_short_locate"), 1u);

    ASSERT_TRUE(native.resolve_held("request_short_locate", "null"));
    ASSERT_TRUE(page.wait_for("!document.getElementById('loc-submit').disabled"));
    EXPECT_EQ(page.text("loc-status"), "Locate requested for ABC");

    // The focus is still in the symbol field, and a success leaves the form filled in, so Enter
    // sends the same request again.
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("request_short_locate", 2));
    ASSERT_TRUE(
        native.reject_held("request_short_locate", "HTTP error: Short locate issue failed: 500"));
    // A failure must enable the button again just as a success does, or the user could not retry.
    ASSERT_TRUE(page.wait_for("!document.getElementById('loc-submit').disabled"));
    EXPECT_EQ(page.text("loc-status"), "Error: HTTP error: Short locate issue failed: 500");

    // Enter in the quantity field does nothing.
    page.js("document.getElementById('loc-qty').focus(); return true;");
    page.press_key(GDK_KEY_Return);
    page.shell().pump_for(100ms);
    EXPECT_EQ(native.count("request_short_locate"), 2u);
}

// Follows one quote from its arrival to after its expiry. The decline must go out at the expiry,
// not before, and must not be repeated while the quote keeps being reported.
TEST_F(PageShortLocate, AQuoteOpensThePaneAndCountsDownToOneDeclineAtItsExpiry) {
    native.answer("decline_short_locate", "null");
    PageHarness& page = open_with_destination();
    const ShortLocateRequest request = quoted_locate("L1", "ABC", expiry_in(45s));
    page.emit("short-locate-update", update(request));
    EXPECT_EQ(page.js(kPane), "[true,true,true,true]");
    EXPECT_EQ(page.js(kQuoteBox), R"([true,"ABC","45s|","1,000","$0.0150","$15.00"])");

    struct Step {
        std::chrono::milliseconds advance;
        std::string_view countdown;
    };
    // The steps add up: 14 + 1 + 19 + 1 + 9 + 1 is the full 45 seconds, leaving 31, 30, 11, 10, 1
    // and 0. They sit on both sides of each change of class, which is warning from 30 seconds down
    // and urgent from 10 down.
    const Step steps[] = {
        {14s, "31s|"},      {1s, "30s|warning"}, {19s, "11s|warning"},
        {1s, "10s|urgent"}, {9s, "1s|urgent"},   {1s, "Expired|urgent"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.countdown);
        // Checked before each advance, so also with one second left: nothing has been declined
        // until the last step is taken.
        EXPECT_EQ(native.count("decline_short_locate"), 0u);
        page.advance(step.advance);
        EXPECT_EQ(page.js(kCountdown), json_string(step.countdown));
    }
    ASSERT_TRUE(page.wait_for_call("decline_short_locate"));
    EXPECT_EQ(native.args_of("decline_short_locate"),
              std::vector<std::string>{R"({"locateId":"L1"})"});
    EXPECT_EQ(page.js(kNoQuote), "[true,0]");

    // The state and the pushes go on showing it as QUOTED until the broker's status comes.
    for (int i = 0; i < 3; ++i) {
        // Each round brings the expired quote back by both routes and moves the clock on. The page
        // has to remember that it has dealt with L1; otherwise each round would show the box again
        // or send another decline.
        page.emit("state-update", state_with_requests({request}));
        page.emit("short-locate-update", update(request));
        page.advance(1s);
    }
    page.shell().pump_for(100ms);
    EXPECT_EQ(native.count("decline_short_locate"), 1u);
    EXPECT_EQ(page.js(kNoQuote), "[true,0]");
    // The row still says QUOTED: neither the expiry nor the page's own decline changes the
    // history, only a status that comes in with the request.
    EXPECT_EQ(page.js(kHistory), "[" +
                                     json_string("|ABC.|1,000.num|$0.0150.num|QUOTED.accent|" +
                                                 time_of_day(page, request.created_at) + ".") +
                                     "]");
}

TEST_F(PageShortLocate, TheCountdownShowsTheCeilingOfTheSecondsLeft) {
    struct Case {
        std::chrono::milliseconds left;
        std::string_view countdown;
        bool declined;
    };
    // Rounding up keeps a quote with any time left from showing 0s: 300ms is shown as 1s, and
    // 10001ms as 11s, still warning rather than urgent. With nothing left, or with an expiry
    // already past, the quote is declined on arrival.
    const Case cases[] = {
        {300ms, "1s|urgent", false},   {10s, "10s|urgent", false}, {10001ms, "11s|warning", false},
        {30s, "30s|warning", false},   {30001ms, "31s|", false},   {0ms, "Expired|urgent", true},
        {-5s, "Expired|urgent", true},
    };
    native.answer("decline_short_locate", "null");
    PageHarness& page = open_with_destination();
    std::size_t declines = 0;
    int next_id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countdown);
        // A new id for each case, because a request is declined automatically only once.
        const std::string id = "L" + std::to_string(++next_id);
        page.emit("short-locate-update", update(quoted_locate(id, "ABC", expiry_in(c.left))));
        EXPECT_EQ(page.js(kCountdown), json_string(c.countdown));
        if (c.declined) {
            // The number passed is the total of calls since the start, not of new ones, hence the
            // running count.
            ASSERT_TRUE(page.wait_for_call("decline_short_locate", ++declines));
            EXPECT_EQ(native.args_of("decline_short_locate").back(),
                      R"({"locateId":")" + id + R"("})");
        }
        // Exactly one timer runs although several quotes came before, so a new quote stops the
        // countdown of the one it replaces.
        EXPECT_EQ(page.js(kNoQuote), c.declined ? "[true,0]" : "[false,1]");
    }
    page.shell().pump_for(100ms);
    EXPECT_EQ(native.count("decline_short_locate"), declines);
}

// An expiry that cannot be read must not be taken for one that has passed, or a usable quote would
// be declined at once.
TEST_F(PageShortLocate, AQuoteWithoutAReadableExpiryShowsNoCountdownAndIsNeverDeclined) {
    native.answer("decline_short_locate", "null");
    PageHarness& page = open_with_destination();
    for (const std::string_view expiry : {"", "soon"}) {
        SCOPED_TRACE(expiry);
        // A quote with a countdown comes first and is run down to 5s, so that there is a running
        // timer, a text and an urgent class for the next quote to clear.
        page.emit("short-locate-update", update(quoted_locate("L1", "ABC", expiry_in(45s))));
        EXPECT_EQ(page.js(kCountdown), R"("45s|")");
        page.advance(40s);
        EXPECT_EQ(page.js(kCountdown), R"("5s|urgent")");

        page.emit("short-locate-update", update(quoted_locate("L2", "XYZ", std::string(expiry))));
        EXPECT_EQ(page.js(kQuoteBox), R"([true,"XYZ","|","1,000","$0.0150","$15.00"])");
        EXPECT_EQ(page.js("return __testClock.pending();"), "0");
        // Goes well past the 5 seconds L1 had left. A timer that outlived the replacement would
        // decline L1 here or write into the box of L2.
        page.advance(60s);
        EXPECT_EQ(page.js(kQuoteBox), R"([true,"XYZ","|","1,000","$0.0150","$15.00"])");
    }
    EXPECT_EQ(native.count("decline_short_locate"), 0u);
}

// Two quotes are open at once, but the box holds only one. The second expires sooner than the
// first and still wins, so what counts is the order of arrival.
TEST_F(PageShortLocate, ALaterQuoteReplacesTheShownOneAndAFinalStatusHidesIt) {
    PageHarness& page = open_with_destination();
    const ShortLocateRequest first = quoted_locate("L1", "ABC", expiry_in(120s));
    const ShortLocateRequest second = quoted_locate("L2", "XYZ", expiry_in(90s));
    page.emit("short-locate-update", update(first));
    page.emit("short-locate-update", update(second));
    EXPECT_EQ(page.js(kQuoteBox), R"([true,"XYZ","90s|","1,000","$0.0150","$15.00"])");
    const std::string time = time_of_day(page, first.created_at);
    EXPECT_EQ(page.js(kHistory),
              "[" + json_string("|XYZ.|1,000.num|$0.0150.num|QUOTED.accent|" + time + ".") + "," +
                  json_string("|ABC.|1,000.num|$0.0150.num|QUOTED.accent|" + time + ".") + "]");

    // A status for a request that is not shown leaves the box alone; the shown one's hides it.
    page.emit("short-locate-update", update(with_status(first, ShortLocateStatus::Declined)));
    // L1's decline changes its own row only; the box must compare ids before it hides.
    EXPECT_EQ(page.js(kShownQuote), R"(["XYZ",true,true])");
    page.emit("short-locate-update", update(with_status(second, ShortLocateStatus::Accepted)));
    EXPECT_EQ(page.js(kNoQuote), "[true,0]");
    // Both rows change in place and keep their order, although ABC was updated first. Accepted and
    // declined requests count as finished and get the row class final.
    EXPECT_EQ(
        page.js(kHistory),
        "[" + json_string("final|XYZ.|1,000.num|$0.0150.num|ACCEPTED.positive|" + time + ".") +
            "," + json_string("final|ABC.|1,000.num|$0.0150.num|DECLINED.negative|" + time + ".") +
            "]");
    // Checks that the stylesheet really dims a finished row, not just that the class is there.
    EXPECT_EQ(page.js("return getComputedStyle(document.querySelector('#locate-body tr'))"
                      ".opacity;"),
              R"("0.5")");
}

// The updates are written as raw JSON here, since a serialised request could not leave out fields
// or carry an unknown status.
TEST_F(PageShortLocate, HistoryRowsShowEveryStatusAndStandInForMissingFields) {
    PageHarness& page = open_with_destination();
    const std::string time = time_of_day(page, "2024-01-15T14:00:00Z");
    page.emit("short-locate-update", R"({"id":"P"})");
    page.emit("short-locate-update",
              R"({"id":"Q","symbol":"ABC","requestedQuantity":2500,"status":"PENDING",)"
              R"("quote":null,"createdAt":"not a time"})");
    // The status serves as the id too, so each of the three gets a row of its own. WAITING is no
    // status the page gives a class to: it is shown as it came, and the row is not taken as
    // finished.
    for (const std::string_view status : {"FAILED", "EXPIRED", "WAITING"}) {
        page.emit("short-locate-update",
                  R"({"id":")" + std::string(status) +
                      R"(","symbol":"XYZ","requestedQuantity":5,)"
                      R"("status":")" +
                      std::string(status) +
                      R"(","quote":{"availableQuantity":5,"ratePerShare":1.23456,)"
                      R"("totalCost":6.17,"expiresAt":""},"createdAt":"2024-01-15T14:00:00Z"})");
    }
    // The rows stand in reverse order of arrival, so the update with nothing but an id comes last,
    // with a question mark for symbol and status and 0 for the quantity. The rate is rounded to
    // four decimals: 1.23456 becomes $1.2346.
    EXPECT_EQ(page.js(kHistory),
              "[" + json_string("|XYZ.|5.num|$1.2346.num|WAITING.|" + time + ".") + "," +
                  json_string("final|XYZ.|5.num|$1.2346.num|EXPIRED.negative|" + time + ".") + "," +
                  json_string("final|XYZ.|5.num|$1.2346.num|FAILED.negative|" + time + ".") + "," +
                  json_string("|ABC.|2,500.num|--.num|PENDING.|--.") + "," +
                  json_string("|?.|0.num|--.num|?.|--.") + "]");
    EXPECT_EQ(page.js("return getComputedStyle(document.querySelector('#locate-body td.negative'))"
                      ".color;"),
              R"j("rgb(255, 68, 85)")j");

    // Without an id an update is dropped.
    page.emit("short-locate-update", R"({"symbol":"NOID","status":"QUOTED"})");
    page.emit("short-locate-update", "null");
    // Still the five rows from before: neither of the two updates above added one.
    EXPECT_EQ(page.js(kHistoryLength), "5");
}

TEST_F(PageShortLocate, AnUpdateOpensTheClosedPaneOnlyWhileTheLocateButtonShows) {
    PageHarness& page = open_connected(sample_session());
    // With no destination announced the button is hidden and the pane stays shut, but the request
    // is recorded in the history all the same.
    page.emit("short-locate-update", update(quoted_locate("L1", "ABC", "")));
    EXPECT_EQ(page.js(kPane), "[false,false,false,false]");
    EXPECT_EQ(page.js(kHistoryLength), "1");

    page.emit("short-locate-destinations", R"(["ABC_SHORT_LOCATE"])");
    page.emit("short-locate-update", update(quoted_locate("L2", "XYZ", "")));
    EXPECT_EQ(page.js(kPane), "[true,true,true,true]");
    // Opening by an update does not take the focus from where the user is typing.
    EXPECT_NE(page.js("return document.activeElement.id;"), R"("loc-symbol")");
}

// Compares the state's list with single updates: both feed the same history and quote box, but the
// list neither opens the pane nor hides a quote.
TEST_F(PageShortLocate, TheStatesRequestsUpdateTheHistoryWithoutOpeningThePaneOrClearingTheQuote) {
    PageHarness& page = open_with_destination();
    // The status is left at its default, which the history shows as PENDING, and there is no quote
    // yet.
    const ShortLocateRequest pending{.id = "L1",
                                     .symbol = "ABC",
                                     .requested_quantity = 100,
                                     .destination = "ABC_SHORT_LOCATE",
                                     .created_at = "2024-01-15T14:00:00Z"};
    const ShortLocateRequest other =
        with_status(quoted_locate("L2", "XYZ", ""), ShortLocateStatus::Pending);
    // The list is taken in order and each new request goes on top, so the last one, XYZ, ends up
    // first.
    page.emit("state-update", state_with_requests({pending, other}));
    EXPECT_EQ(page.js(kHistoryStatuses), R"(["XYZ=PENDING","ABC=PENDING"])");
    EXPECT_EQ(page.js(kPane), "[false,false,true,false]");

    // L1 quoted: upserted in place and shown.
    ShortLocateRequest now_quoted = quoted_locate("L1", "ABC", expiry_in(60s));
    page.emit("state-update", state_with_requests({now_quoted, other}));
    EXPECT_EQ(page.js(kHistoryStatuses), R"(["XYZ=PENDING","ABC=QUOTED"])");
    EXPECT_EQ(page.js(kQuoteBox), R"([true,"ABC","60s|","1,000","$0.0150","$15.00"])");
    EXPECT_EQ(page.js(kPane), "[false,false,true,false]");

    // A list in which the shown request is no longer quoted does not clear it from here.
    page.emit("state-update",
              state_with_requests({with_status(now_quoted, ShortLocateStatus::Accepted)}));
    // The box and its countdown go on while the history already says ACCEPTED. XYZ is missing from
    // that list and keeps its row: a list adds and changes rows but removes none.
    EXPECT_EQ(page.js(kShownQuote), R"(["ABC",true,true])");
    EXPECT_EQ(page.js(kHistoryStatuses), R"(["XYZ=PENDING","ABC=ACCEPTED"])");

    // An empty list changes nothing.
    page.emit("state-update", state_with_requests({}));
    EXPECT_EQ(page.js(kHistoryLength), "2");
}

TEST_F(PageShortLocate, AcceptAndDeclineAnswerTheShownQuoteAndNameTheClickedRequest) {
    struct Case {
        std::string_view id;
        std::string_view button;
        std::string_view command;
        bool fails;
        std::string_view status;
    };
    const Case cases[] = {
        {"L1", "lq-accept", "accept_short_locate", false, "Accepted ABC"},
        {"L2", "lq-accept", "accept_short_locate", true, "Accept error: HTTP error: gone"},
        {"L3", "lq-decline", "decline_short_locate", false, "Declined ABC"},
        {"L4", "lq-decline", "decline_short_locate", true, "Decline error: HTTP error: gone"},
    };
    // Both commands are held, so the disabled button and a status that overtakes the answer can be
    // checked before the call ends.
    native.hold("accept_short_locate");
    native.hold("decline_short_locate");
    PageHarness& page = open_with_destination();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string button = json_string(c.button);
        const ShortLocateRequest request = quoted_locate(std::string(c.id), "ABC", expiry_in(60s));
        page.emit("short-locate-update", update(request));
        // Each command is used by two cases, so the call to wait for is counted from here.
        const std::size_t before = native.count(c.command);
        page.js("document.getElementById(" + button + ").click(); return true;");
        ASSERT_TRUE(page.wait_for_call(c.command, before + 1));
        EXPECT_EQ(native.args_of(c.command).back(),
                  R"({"locateId":")" + std::string(c.id) + R"("})");
        EXPECT_EQ(page.js("return document.getElementById(" + button + ").disabled;"), "true");

        // The broker's status may come before the command's answer.
        page.emit("short-locate-update", update(with_status(request, ShortLocateStatus::Accepted)));
        // The box goes with any status other than QUOTED, even ACCEPTED while a decline is under
        // way. The messages below must therefore use the request that was clicked, as no quote is
        // shown any more.
        EXPECT_EQ(page.js(kNoQuote), "[true,0]");
        if (c.fails) {
            ASSERT_TRUE(native.reject_held(c.command, "HTTP error: gone"));
        } else {
            ASSERT_TRUE(native.resolve_held(c.command, "null"));
        }
        ASSERT_TRUE(page.wait_for("!document.getElementById(" + button + ").disabled"));
        EXPECT_EQ(page.text("loc-status"), c.status);
    }

    // With no quote shown the buttons do nothing.
    page.js(
        "document.getElementById('lq-accept').click(); "
        "document.getElementById('lq-decline').click(); return true;");
    page.shell().pump_for(100ms);
    // One call for each of the four cases and none from the two clicks above.
    EXPECT_EQ(native.count("accept_short_locate") + native.count("decline_short_locate"), 4u);
}

// A second press of Accept at once is the first one repeated and sends nothing; one that goes out
// after the first was taken fails against a request already accepted, and shows no error beside
// it.
TEST_F(PageShortLocate, ARepeatedAcceptSendsOnceAndShowsNoErrorForAnAcceptedRequest) {
    native.hold("accept_short_locate");
    PageHarness& page = open_with_destination();
    const ShortLocateRequest request = quoted_locate("L1", "ABC", expiry_in(60s));
    page.emit("short-locate-update", update(request));
    page.js("document.getElementById('lq-accept').click(); return true;");
    ASSERT_TRUE(page.wait_for_call("accept_short_locate"));
    // The command is answered but no status has come from the broker, so the quote is still shown
    // and Accept can be pressed again.
    ASSERT_TRUE(native.resolve_held("accept_short_locate", "null"));
    ASSERT_TRUE(
        page.wait_for("document.getElementById('loc-status').textContent === "
                      "'Accepted ABC'"));
    page.js("document.getElementById('lq-accept').click(); return true;");
    // The page's clock has not moved since the first press, so this one counts as its repetition
    // although the first call is already answered.
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("accept_short_locate"), 1u);

    // Moves the page's clock beyond the time in which a press counts as repeated, so the next one
    // is sent.
    page.advance(600ms);
    page.js("document.getElementById('lq-accept').click(); return true;");
    ASSERT_TRUE(page.wait_for_call("accept_short_locate", 2));
    page.emit("short-locate-update", update(with_status(request, ShortLocateStatus::Accepted)));
    ASSERT_TRUE(native.reject_held("accept_short_locate", "HTTP error: HTTP 400 from x: done"));
    ASSERT_TRUE(page.wait_for("!document.getElementById('lq-accept').disabled"));
    // The ACCEPTED status alone does not silence a failure: case L2 of the test before this one
    // has it too and shows its error. Here an earlier accept of the same request had already
    // succeeded, and its message stays.
    EXPECT_EQ(page.text("loc-status"), "Accepted ABC");
}

}  // namespace
}  // namespace velmora::gui::testing
