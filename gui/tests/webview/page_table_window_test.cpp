// The long tables draw only the rows in view plus a margin: the scroll height is that of the
// whole list, scrolling anywhere shows the rows a whole drawing would show there, a new state
// does not move the rows the trader is looking at, a row's button acts on its own order however
// far down it is, and the columns are as wide as their longest text, at the window's minimum
// size with the short-locate pane open too. Seen from outside: the DOM, the commands the page
// calls and the events it receives.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "busy_session.hpp"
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
    const covered = rows.length > 0 && rows[0].getBoundingClientRect().top <= top + 1 &&
        (rows[rows.length - 1].getBoundingClientRect().bottom >= bottom - 1 ||
         numbers[numbers.length - 1] === 1);
    return { numbers, covered, rows: document.getElementById("orders-body").rows.length,
             scrollTop: section.scrollTop,
             firstTop: rows.length > 0 ? rows[0].getBoundingClientRect().top : null };)js";

// Runs `scroll` (statements that move `section`, the orders' scroller) and waits until it has
// been drawn.
std::string scroll_orders(std::string_view scroll) {
    return "const section = document.getElementById('orders-section');" + std::string(scroll) +
           std::string(kTwoFrames) + "return true;";
}

TEST_F(PageTableWindow, OfAThousandOrdersOnlyAWindowIsDrawnAndEveryScrollShowsTheRightRows) {
    PageHarness& page = open_connected(numbered_session());
    EXPECT_EQ(page.text("ord-count"), "1000");
    EXPECT_EQ(page.js("return document.getElementById('orders-body').rows.length < 150;"), "true");
    // The scroll height is that of all the rows.
    EXPECT_EQ(page.js("const row = document.getElementById('orders-body').rows[0];"
                      "const section = document.getElementById('orders-section');"
                      "return section.scrollHeight >= 1000 * row.getBoundingClientRect().height;"),
              "true");

    struct Case {
        std::string_view name;
        std::string_view scroll;
        bool newest_at_top;
        bool oldest_at_bottom;
    };
    const Case cases[] = {
        {"the top", "section.scrollTop = 0;", true, false},
        {"the middle", "section.scrollTop = section.scrollHeight / 2;", false, false},
        {"a third down, in small steps",
         "for (let y = 0; y < section.scrollHeight / 3; y += 300) {"
         "  section.scrollTop = y; await new Promise((done) => requestAnimationFrame(done)); }",
         false, false},
        {"the bottom", "section.scrollTop = section.scrollHeight;", false, true},
        {"back at the top", "section.scrollTop = 0;", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(page.js(scroll_orders(c.scroll), 30s), "true");
        // In view: consecutive orders, newest first, covering the view, from a window of rows.
        EXPECT_EQ(page.js("const seen = (() => {" + std::string(kRowsInView) + "})();"
                          "const n = seen.numbers;"
                          "return [n.every((value, i) => i === 0 || value === n[i - 1] - 1),"
                          " seen.covered, seen.rows < 150, n.length > 5,"
                          " n[0] === 1000, n[n.length - 1] === 1];"),
                  std::string("[true,true,true,true,") + (c.newest_at_top ? "true" : "false") +
                      "," + (c.oldest_at_bottom ? "true" : "false") + "]");
    }
    EXPECT_EQ(page.console(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::gui::testing
