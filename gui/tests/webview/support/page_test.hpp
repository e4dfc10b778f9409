// The fixture of the page tests: a scripted native side and the real page on top of it, plus
// a connected session to render. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/page_harness.hpp"
#include "support/page_payloads.hpp"
#include "support/scripted_native.hpp"

namespace velmora::gui::testing {

class PageTest : public ::testing::Test {
  protected:
    // Loads the page; script `native` first for what start-up should see.
    PageHarness& open();

    // Loads the page with a live session as get_state answers it, and waits until start-up has
    // drawn it and the splash is gone.
    PageHarness& open_connected(const SessionState& state);

    // Dismisses the start-up splash by its timer and lets the fade end.
    void let_splash_close();

    ScriptedNative native;
    // The web view's preferred languages for the next open().
    std::vector<std::string> languages{"en-US"};
    std::unique_ptr<PageHarness> page_;
};

// Waits for the start-up splash, dismisses it by its timer and waits until it fades.
void dismiss_splash_by_timer(PageHarness& page);

// A paper account "A1" (code "ACC-1", STOCK/OPTION, USD) and a live "A2", A1 current, with
// metrics, one long position, two orders and a quote for AAPL.
SessionState sample_session();

// How many orders the page keeps for the session, as the orders table counts them once an update
// of sample_session() without orders of its own has been drawn.
std::string kept_orders(PageHarness& page);

// Picks the account `id` in the account select, as a pick from its open list does.
void pick_account(PageHarness& page, std::string_view id);

// The centre of the box of the first element matching the CSS `selector`, in the page
// coordinates the real pointer takes.
std::pair<double, double> centre_of_selector(PageHarness& page, std::string_view selector);

// With AAPL in the order bar and the row rule's time gone by, clicks the first position's Close
// with the real pointer.
void press_close_of_first_position(PageHarness& page);

// The local time of day of `timestamp` as the page shows it (toLocaleTimeString).
std::string time_of_day(PageHarness& page, std::string_view timestamp);

}  // namespace velmora::gui::testing
