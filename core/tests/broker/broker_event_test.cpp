#include "broker/broker_event.hpp"

#include <gtest/gtest.h>

#include "types/debug_form.hpp"

namespace velmora {
namespace {

struct DebugCase {
    BrokerEvent event;
    const char* text;
};

TEST(BrokerEvent, DebugFormNamesTheCaseThenItsFieldsOrItsOneValue) {
    const DebugCase cases[] = {
        {broker_event::Heartbeat{}, "Heartbeat"},
        {broker_event::AccountSwitched{"A1"}, R"(AccountSwitched { account_id: "A1" })"},
        {broker_event::Orders{"A1", {}}, R"(Orders { account_id: "A1", orders: [] })"},
        {broker_event::Accounts{std::nullopt, {}},
         "Accounts { current_account: None, available_accounts: [] }"},
        {broker_event::PriceUpdate{PriceQuote{"AAPL", 1.5, std::nullopt, 2.0, 17, std::nullopt}},
         R"(PriceUpdate(PriceQuote { symbol: "AAPL", bid: Some(1.5), ask: None, last: Some(2.0), )"
         R"(timestamp: Some(17), volume: None }))"},
        {broker_event::ShortLocateDestinations{{"LOC1", "LOC2"}},
         R"(ShortLocateDestinations(["LOC1", "LOC2"]))"},
        {broker_event::OrderRejection{"", "AAPL", "no \"funds\""},
         R"(OrderRejection { order_code: "", symbol: "AAPL", reason: "no \"funds\"" })"},
        {broker_event::DepthUpdate{"MSFT", {{10.5, 300, {{"NSDQ", 200}, {"ARCA", 100}}}}, {}},
         R"(DepthUpdate { symbol: "MSFT", bids: [(10.5, 300, [("NSDQ", 200), ("ARCA", 100)])], )"
         R"(asks: [] })"},
        {broker_event::Trade{"MSFT", 1700000000000, 10.25, 100.0, "Q"},
         R"(Trade { symbol: "MSFT", time_ms: 1700000000000, price: 10.25, size: 100.0, )"
         R"(exchange: "Q" })"},
        {broker_event::DefaultRoutes{{{"A1", {{"STOCK", "SMART"}}}}},
         R"(DefaultRoutes({"A1": {"STOCK": "SMART"}}))"},
        {broker_event::UserSettings{{{"k", "v"}}}, R"(UserSettings({"k": "v"}))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(types::debug_text(c.event), c.text);
    }
}

}  // namespace
}  // namespace velmora
