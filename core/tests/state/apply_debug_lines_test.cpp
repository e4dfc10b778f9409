// The "[state]" diagnostic lines of AppState::apply. The switch is read once per process, so the
// test that expects the lines runs in its own ctest entry with VELMORA_DEBUG set.
#include <gtest/gtest.h>

#include <vector>

#include "state/app_state.hpp"
#include "support/records.hpp"
#include "support/stderr_capture.hpp"

namespace velmora {
namespace {

namespace ev = broker_event;

using test_support::account;
using test_support::order;
using test_support::position;
using test_support::quote;

// The order matters, since later lines depend on earlier events. The lists for A come before the
// first Accounts event, so they are buffered and then installed. The second, identical Accounts
// event finds the account unchanged and the buffers empty. Metrics for B arrive before the switch
// to B, which therefore reports metrics_cached=true.
std::vector<BrokerEvent> every_kind_of_event() {
    AccountMetrics current_metrics = test_support::equity(1.0);
    current_metrics.open_pl = -0.5;
    Instrument with_fields = test_support::instrument(std::nullopt, "AAPL");
    // Gives the INSTRUMENT line a map to print; the bare Instrument sent in the same event covers
    // the None forms.
    with_fields.additional_fields = std::map<std::string, std::string>{{"etb", "true"}};

    return {
        ev::Orders{"A", {order("1", "C1")}},
        ev::Positions{"A", {position("p1")}},
        ev::Accounts{account("A"), {account("A"), account("B")}},
        ev::Accounts{account("A"), {account("A"), account("B")}},
        ev::AccountSwitched{"X"},
        ev::AccountMetrics{"B", test_support::equity(2.5)},
        ev::AccountMetrics{"", current_metrics},
        ev::AccountSwitched{"B"},
        ev::Instruments{{with_fields, Instrument{}}},
        ev::PriceUpdate{quote("AAPL", 1.5)},
        ev::ShortLocateDestinations{{"L1", "L2"}},
        ev::ShortLocateUpdate{test_support::locate("S1", ShortLocateStatus::Quoted)},
        ev::OrderRejection{"C1", "AAPL", "no funds"},
        ev::DepthUpdate{"AAPL", {}, {}},
        ev::Trade{"AAPL", 1, 1.0, 1.0, "Q"},
        ev::DefaultRoutes{{{"A", {{"STOCK", "SMART"}}}}},
        ev::UserSettings{{{"k1", "v"}, {"k2", "w"}}},
        ev::Heartbeat{},
    };
}

TEST(AppStateApplyDebugLines, OneLinePerStepWithItsValues) {
    if (!state::debug_enabled()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    AppState state;
    test_support::StderrCapture capture;
    // The reference is not const so that apply can take the event by move. The list is built for
    // this loop alone, so nothing reads the events afterwards.
    for (BrokerEvent& event : every_kind_of_event()) {
        state.apply(std::move(event));
    }
    // Events and lines do not pair up one to one. The buffered Orders and Positions, the depth
    // update, the trade and the heartbeat write nothing; the switch to the unknown X writes two
    // lines; the first Accounts event writes four, positions before orders although the orders
    // were sent first. Metrics values appear only where the id matches, so B's 2.5 is not printed.
    // Settings show their number of keys, not their contents.
    EXPECT_EQ(capture.text(),
              "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
              "[state] Account changed — metrics_cached=false\n"
              "[state] Applying 1 buffered positions for account A\n"
              "[state] Applying 1 buffered orders for account A\n"
              "[state] ACCOUNTS: old_current=Some(\"A\") new_current=Some(\"A\") available=2\n"
              "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=X\n"
              "[state] ACCOUNT_SWITCHED: account X not found in accounts list\n"
              "[state] ACCOUNT_METRICS accountId=\"B\" current=Some(\"A\") matches=false\n"
              "[state] ACCOUNT_METRICS accountId=\"\" current=Some(\"A\") matches=true\n"
              "[state] Metrics values: equity=Some(1.0) bp=None openPl=Some(-0.5) dayRpl=None\n"
              "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B\n"
              "[state] Switched to account B, same=false, metrics_cached=true\n"
              "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"etb\": \"true\"})\n"
              "[state] INSTRUMENT sym=None additionalFields=None\n"
              "[state] PRICE_UPDATE symbol=AAPL bid=Some(1.5) ask=None last=None\n"
              "[state] SHORT_LOCATE_DESTINATIONS: [\"L1\", \"L2\"]\n"
              "[state] SHORT_LOCATE_UPDATE: id=S1 symbol=GME status=Quoted\n"
              "[state] ORDER_REJECTION: code=C1 symbol=AAPL reason=no funds\n"
              "[state] DEFAULT_ROUTES: {\"A\": {\"STOCK\": \"SMART\"}}\n"
              "[state] USER_SETTINGS: 2 keys\n");
}

// Feeds the same events that give twenty lines with the switch on, so an empty capture here is due
// to the switch and not to a lack of events.
TEST(AppStateApply, WritesNothingWithoutTheDebugSwitch) {
    if (state::debug_enabled()) {
        GTEST_SKIP() << "runs without VELMORA_DEBUG";
    }
    AppState state;
    test_support::StderrCapture capture;
    for (BrokerEvent& event : every_kind_of_event()) {
        state.apply(std::move(event));
    }
    EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace velmora
