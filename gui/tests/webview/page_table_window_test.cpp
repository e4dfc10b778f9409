// The long tables draw only the rows in view plus a margin: the scroll height is that of the
// whole list, scrolling anywhere shows the rows a whole drawing would show there, a new state
// does not move the rows the trader is looking at, a row's button acts on its own order however
// far down it is, and the columns are as wide as their longest text, at the window's minimum
// size with the short-locate pane open too. Seen from outside: the DOM, the commands the page
// calls and the events it receives.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "busy_session.hpp"
#include "support/case_name.hpp"
#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageTableWindow = PageTest;

constexpr int kOrders = 1000;

// A busy session whose orders each show their number (counted from 1, oldest first) as their
// quantity, so a row tells which order it is.
SessionState numbered_session(int orders = kOrders) {
    SessionState state = bench::busy_session<SessionState>(orders, 50, 5);
    for (int i = 0; i < orders; ++i) {
        state.orders[static_cast<std::size_t>(i)].quantity = i + 1;
    }
    return state;
}

// Waits two frames, so whatever a scroll or an update started has been drawn.
constexpr std::string_view kTwoFrames =
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";

// The order numbers of the orders table's rows that are on screen, top to bottom, and whether
// the view is covered by them from under the heading to its bottom edge.
constexpr std::string_view kRowsInView = R"js(
    const section = document.getElementById("orders-section");
    const view = section.getBoundingClientRect();
    const heading = document.querySelector("#orders-table thead").getBoundingClientRect();
    const top = Math.max(view.top + section.clientTop, heading.bottom);
    const bottom = view.top + section.clientTop + section.clientHeight;
    const rows = Array.from(document.getElementById("orders-body").rows).filter((row) => {
      const box = row.getBoundingClientRect();
      return box.bottom > top + 1 && box.top < bottom - 1;
    });
    const numbers = rows.map((row) => parseInt(row.cells[3].textContent, 10));
    // How many whole rows the view holds: the font decides a row's height, so the count is
    // measured, never assumed.
    const rowHeight = rows.length > 0 ? rows[0].getBoundingClientRect().height : 0;
    const fits = rowHeight > 0 ? Math.floor((bottom - top) / rowHeight) : 0;
    const covered = rows.length > 0 && rows[0].getBoundingClientRect().top <= top + 1 &&
        (rows[rows.length - 1].getBoundingClientRect().bottom >= bottom - 1 ||
         numbers[numbers.length - 1] === 1);
    return { numbers, covered, fits, rows: document.getElementById("orders-body").rows.length,
             scrollTop: section.scrollTop,
             firstTop: rows.length > 0 ? rows[0].getBoundingClientRect().top : null };)js";

// Runs `scroll` (statements that move `section`, the orders' scroller) and waits until it has
// been drawn.
std::string scroll_orders(std::string_view scroll) {
    return "const section = document.getElementById('orders-section');" + std::string(scroll) +
           std::string(kTwoFrames) + "return true;";
}

TEST_F(PageTableWindow, OfAThousandOrdersOnlyAWindowIsDrawnOverTheWholeScrollHeight) {
    PageHarness& page = open_connected(numbered_session());
    EXPECT_EQ(page.text("ord-count"), "1000");
    EXPECT_EQ(page.js("return document.getElementById('orders-body').rows.length < 150;"), "true");
    // The scroll height is that of all the rows.
    EXPECT_EQ(page.js("const row = document.getElementById('orders-body').rows[0];"
                      "const section = document.getElementById('orders-section');"
                      "return section.scrollHeight >= 1000 * row.getBoundingClientRect().height;"),
              "true");
    EXPECT_EQ(page.console(), std::vector<std::string>{});
}

struct ScrollCase {
    std::string_view name;
    std::string_view scroll;
    bool newest_at_top;
    bool oldest_at_bottom;
};

// Each case draws a thousand orders afresh, so each is an entry of its own.
class PageTableWindowScroll : public PageTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(PageTableWindowScroll, ShowsTheRightRowsOfAThousandOrders) {
    const ScrollCase& c = GetParam();
    PageHarness& page = open_connected(numbered_session());
    ASSERT_EQ(page.js(scroll_orders(c.scroll)), "true");
    // In view: consecutive orders, newest first, covering the view, from a window of rows.
    EXPECT_EQ(page.js("const seen = (() => {" + std::string(kRowsInView) +
                      "})();"
                      "const n = seen.numbers;"
                      "return [n.every((value, i) => i === 0 || value === n[i - 1] - 1),"
                      " seen.covered, seen.rows < 150, seen.fits > 1 && n.length >= seen.fits,"
                      " n[0] === 1000, n[n.length - 1] === 1];"),
              std::string("[true,true,true,true,") + (c.newest_at_top ? "true" : "false") + "," +
                  (c.oldest_at_bottom ? "true" : "false") + "]");
    EXPECT_EQ(page.console(), std::vector<std::string>{});
}

constexpr ScrollCase kScrollCases[] = {
    {"the top", "section.scrollTop = 0;", true, false},
    {"the middle", "section.scrollTop = section.scrollHeight / 2;", false, false},
    {"a third down in small steps",
     "for (let y = 0; y < section.scrollHeight / 3; y += 300) {"
     "  section.scrollTop = y; await new Promise((done) => requestAnimationFrame(done)); }",
     false, false},
    {"the bottom", "section.scrollTop = section.scrollHeight;", false, true},
    {"back at the top from the bottom",
     "section.scrollTop = section.scrollHeight;"
     " await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
     " section.scrollTop = 0;",
     true, false},
};

INSTANTIATE_TEST_SUITE_P(To, PageTableWindowScroll, ::testing::ValuesIn(kScrollCases),
                         NamedByItsDescription());

// The order numbers in view and where the first of them is on screen.
constexpr std::string_view kViewPlace = R"js(
    const seen = (() => {@ROWS@})();
    return [seen.numbers.join(","), seen.firstTop, seen.scrollTop];)js";

std::string view_place(PageHarness& page) {
    std::string script(kViewPlace);
    script.replace(script.find("@ROWS@"), 6, kRowsInView);
    return page.js(script);
}

struct StateChangeCase {
    std::string_view name;
    void (*change)(SessionState&);
};

// Each case draws a thousand orders afresh, so each is an entry of its own.
class PageTableWindowNewState : public PageTest,
                                public ::testing::WithParamInterface<StateChangeCase> {};

TEST_P(PageTableWindowNewState, LeavesTheRowsInViewWhereTheyAre) {
    SessionState state = numbered_session();
    PageHarness& page = open_connected(state);
    ASSERT_EQ(page.js(scroll_orders("section.scrollTop = section.scrollHeight / 2 + 7;")), "true");
    const std::string before = view_place(page);
    GetParam().change(state);
    page.emit("state-update", state_update(state));
    page.js(std::string(kTwoFrames) + "return true;");
    EXPECT_EQ(view_place(page).substr(0, before.rfind(',')), before.substr(0, before.rfind(',')))
        << "in view before: " << before;
    EXPECT_EQ(page.console(), std::vector<std::string>{});
}

const StateChangeCase kStateChangeCases[] = {
    {"prices only",
     [](SessionState& state) {
         for (auto& [symbol, quote] : state.prices) {
             quote.bid = quote.bid.value_or(0) + 1.0;
         }
     }},
    {"an order fills",
     [](SessionState& state) {
         state.orders[499].status = "FILLED";
         state.orders[499].filled_quantity = 100.0;
         state.orders[499].average_price = 12.0;
     }},
    {"new orders arrive above the view",
     [](SessionState& state) {
         for (int i = kOrders; i < kOrders + 3; ++i) {
             Order order = bench::order_number(i, 50);
             order.quantity = 5000 + i;
             state.orders.push_back(std::move(order));
         }
     }},
};

INSTANTIATE_TEST_SUITE_P(WhenItHas, PageTableWindowNewState, ::testing::ValuesIn(kStateChangeCases),
                         NamedByItsDescription());

TEST_F(PageTableWindow, ARowsCancelSendsItsOwnOrderAfterScrolling) {
    native.hold("cancel_order");
    PageHarness& page = open_connected(numbered_session());
    struct Case {
        std::string_view name;
        std::string_view scroll;
    };
    const Case cases[] = {
        {"near the bottom", "section.scrollTop = section.scrollHeight;"},
        {"in the middle", "section.scrollTop = section.scrollHeight / 2;"},
    };
    std::size_t cancels = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(page.js(scroll_orders(c.scroll)), "true");
        // The last working order in view: its number n is order "C<n - 1>".
        const std::string number = page.js(
            std::string(kRowsInView)
                .replace(std::string(kRowsInView).rfind("return"), std::string::npos,
                         "const row = rows.filter((r) => r.querySelector('.btn-cancel')).pop();"
                         "row.querySelector('.btn-cancel').click();"
                         "return parseInt(row.cells[3].textContent, 10);"));
        ASSERT_TRUE(page.wait_for_call("cancel_order", ++cancels));
        const std::string chain_id = "C" + std::to_string(std::stoi(number) - 1);
        EXPECT_EQ(native.args_of("cancel_order").back(),
                  R"({"accountId":"A1","orderChainId":")" + chain_id + R"("})");
        ASSERT_TRUE(native.resolve_held("cancel_order", R"("cancelled")"));
    }
}

// Cells, headings included, whose text does not fit them, as "table: text"; with `untitled`,
// only those whose title does not hold the whole text.
std::string cut_cells(bool untitled) {
    return std::string(R"js(
    const untitled = )js") +
           (untitled ? "true" : "false") + R"js(;
    const cut = [];
    for (const id of ["orders-table", "positions-table"]) {
      for (const cell of document.querySelectorAll("#" + id + " th, #" + id + " tbody:not(.row-spacer) td")) {
        if (cell.scrollWidth > cell.clientWidth && !(untitled && (cell.tagName === "TH" || cell.title === cell.textContent))) {
          cut.push(id + ": " + cell.textContent);
        }
      }
    }
    return cut;)js";
}
const std::string kCutCells = cut_cells(false);
const std::string kCutWithoutTitle = cut_cells(true);

// The Cancel buttons drawn, as "left right" against the right edge of the orders section's view.
constexpr std::string_view kCancelsInView = R"js(
    const section = document.getElementById("orders-section");
    const right = section.getBoundingClientRect().left + section.clientWidth;
    return Array.from(document.querySelectorAll("#orders-body .btn-cancel"))
        .every((button) => button.getBoundingClientRect().right <= right + 0.5);)js";

// Where the section is too narrow for every text, the actions keep their column and the other
// columns give way, each cut cell holding its whole text in its title; with room, nothing is cut.
TEST_F(PageTableWindow, TheActionsStayInViewAtTheSmallestWindowAndColumnsFitWhereThereIsRoom) {
    // Until 10:19:40, windowed: more orders than a table drawn whole.
    SessionState state = numbered_session(150);
    const std::string statuses[] = {"WORKING", "ACCEPTED", "PARTIALLY_FILLED", "CANCELED"};
    for (std::size_t i = 0; i < state.orders.size(); ++i) {
        state.orders[i].status = statuses[i % 4];
    }
    PageHarness& page = open_connected(state);
    // Times from 10:00 on, in the page's own time zone, are the longest of the time column; this
    // one is the newest.
    const std::string late = page.js("return new Date(2024, 0, 15, 10, 23, 25).toISOString();");
    state.orders.back().transaction_time = late.substr(1, late.size() - 2);
    state.orders.back().quantity = 123456789.0;
    state.positions.front().cost = 98765432.1;
    page.emit("state-update", state_update(state));

    gtk_window_resize(page.shell().window(), 300, 200);  // refused below the smallest size
    ASSERT_TRUE(page.wait_for("window.innerWidth <= 900"));
    page.js("document.getElementById('locate-toggle').click(); return true;");
    ASSERT_TRUE(
        page.wait_for("document.getElementById('locate-pane').getClientRects().length > 0"));
    page.js(std::string(kTwoFrames) + "return true;");

    EXPECT_EQ(page.js("return document.getElementById('orders-body').rows[0].cells[8].textContent"
                      ".startsWith('10:23:25');"),
              "true");
    EXPECT_EQ(page.js(kCutWithoutTitle), "[]");
    EXPECT_EQ(page.js(kCancelsInView), "true");
    // The rows further down too, once they are scrolled to.
    ASSERT_EQ(page.js(scroll_orders("section.scrollTop = section.scrollHeight;")), "true");
    EXPECT_EQ(page.js(kCutWithoutTitle), "[]");
    EXPECT_EQ(page.js(kCancelsInView), "true");

    ASSERT_TRUE(page.resize(1280, 800));
    page.js(std::string(kTwoFrames) + "return true;");
    EXPECT_EQ(page.js(kCutCells), "[]");
    EXPECT_EQ(page.js(kCancelsInView), "true");
    ASSERT_EQ(page.js(scroll_orders("section.scrollTop = 0;")), "true");
    EXPECT_EQ(page.js(kCutCells), "[]");
    EXPECT_EQ(page.console(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::gui::testing
