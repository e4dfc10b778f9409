/*
 * Tests the three fetch functions for positions, open orders and the account summary over a real
 * client connected to a fake gateway. A test first prepares the gateway's answers, then connects
 * and fetches for one account, so the prepared data must be in place before the fetch. The gateway
 * sends rows of several accounts and the fetchers filter them. A list that breaks off counts as a
 * failure for positions and orders, while the summary just yields no figures.
 */
#include "ibkr/fetchers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ibkr/types/account_summary.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::ibkr {
namespace {

using namespace std::chrono_literals;
using test_support::StderrCapture;
using testing::FakeTwsGateway;
using testing::TwsFields;
using testing::TwsSession;
namespace msg = testing::tws_messages;

// Request numbers of the TWS protocol. The gateway uses them to pick the request to answer
// differently, to hold back or to wait for.
constexpr int kReqPositions = 61;
constexpr int kReqAllOpenOrders = 16;
constexpr int kReqAccountSummary = 62;

// Every test gets a new gateway and a new capture. The client is a local of the test, so it is
// destroyed before the gateway it talks to.
class IbkrFetchers : public ::testing::Test {
  protected:
    // Returns null when the connect fails, because the expectation here records the failure
    // without ending the test. Callers therefore assert on the pointer before they use it. The
    // fixed client id 1 cannot clash, as each test has a gateway of its own.
    std::shared_ptr<tws::TwsClient> connect_client(tws::Timings timings = {}) {
        auto client = tws::TwsClient::connect(gateway.address(), 1, timings);
        EXPECT_TRUE(client) << client.error().display();
        return client ? *client : nullptr;
    }

    bool logged(std::string_view prefix) const { return !capture.lines_starting(prefix).empty(); }

    FakeTwsGateway gateway;
    StderrCapture capture;
};

// The list's first message, then the connection closes before the end marker.
testing::TwsHandler cut_off_after(TwsFields first) {
    // The handler owns the message, since it runs long after this function has returned.
    return [first = std::move(first)](const TwsFields&, TwsSession& session) {
        session.send(first);
        session.close();
    };
}

TEST_F(IbkrFetchers, PositionsOfTheRequestedAccount) {
    gateway.set_positions({msg::position("DU1234567", 265598, "AAPL", "-100", "25.5"),
                           msg::position("DU7654321", 272093, "MSFT", "10", "410.0"),
                           msg::position("DU1234567", 8314, "IBM", "0", "180.0"),
                           msg::position("DU1234567", 4391, "AMD", "0.5", "150")});
    auto client = connect_client();
    ASSERT_TRUE(client);
    auto positions = fetch_positions(*client, "DU1234567");
    ASSERT_TRUE(positions);
    // The other account's row and the zero quantity are dropped, while the fraction 0.5 counts as
    // a position.
    ASSERT_EQ(positions->size(), 2u);
    EXPECT_EQ((*positions)[0].uid, "DU1234567-265598");
    // The cost is positive for a short position too: 100 times 25.5 is 2550, although the quantity
    // is -100.
    EXPECT_EQ((*positions)[0].cost, 2550.0);
    EXPECT_EQ((*positions)[1].symbol, "AMD");
    // An account without rows gives an empty list, not an error. The same client can fetch
    // repeatedly.
    auto none = fetch_positions(*client, "DU0000000");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(IbkrFetchers, PositionsCutOffByAClosedConnectionAreAFailure) {
    // One complete position arrives before the cut. It must not be returned, as a partial list
    // would look like the full holdings.
    gateway.on(kReqPositions,
               cut_off_after(msg::position("DU1234567", 265598, "AAPL", "100", "25.5")));
    auto client = connect_client();
    ASSERT_TRUE(client);
    auto positions = fetch_positions(*client, "DU1234567");
    ASSERT_FALSE(positions);
    EXPECT_EQ(positions.error().kind(), Error::Kind::Config);
    EXPECT_TRUE(positions.error().text().starts_with("Failed to fetch positions: "));
    EXPECT_TRUE(logged("[ibkr] failed to fetch positions: "));
}

TEST_F(IbkrFetchers, PositionsRequestThatFailsIsAFailure) {
    // The gateway never answers within the request's limit.
    const std::shared_ptr<testing::TwsGate> held = gateway.stall(kReqPositions);
    tws::Timings timings;
    timings.positions = 200ms;
    auto client = connect_client(timings);
    ASSERT_TRUE(client);
    auto positions = fetch_positions(*client, "DU1234567");
    // Released before the assertion, which would leave the test early and skip it.
    held->release();
    ASSERT_FALSE(positions);
    EXPECT_TRUE(logged("[ibkr] failed to fetch positions: "));
}

TEST_F(IbkrFetchers, OpenOrdersOfTheRequestedAccountWithTheStatusesBeforeThem) {
    // Order 8 has its status first, so it is FILLED despite the Submitted in its open order. The
    // cancellation of order 7 comes too late to count, so that one stays WORKING. The notice must
    // not end or fail the list.
    gateway.set_open_orders({
        msg::order_status(8, "Filled", "100", "0", "0"),
        msg::open_order({.order_id = 7, .account = "DU7654321", .status = "Submitted"}),
        msg::open_order({.order_id = 8, .account = "DU1234567", .status = "Submitted"}),
        msg::order_status(7, "Cancelled"),
        msg::notice(7, 2109, "Order Event Warning"),
    });
    auto client = connect_client();
    ASSERT_TRUE(client);
    auto orders = fetch_open_orders(*client, "DU1234567");
    ASSERT_TRUE(orders) << orders.error().display();
    ASSERT_EQ(orders->size(), 1u);
    EXPECT_EQ((*orders)[0].account, "DU1234567");
    EXPECT_EQ((*orders)[0].status, "FILLED");
    EXPECT_EQ((*orders)[0].filled_quantity, 100.0);
    // An average price of 0 is treated as no price, while the filled quantity from the same
    // message is kept.
    EXPECT_EQ((*orders)[0].average_price, std::nullopt);
    auto other = fetch_open_orders(*client, "DU7654321");
    ASSERT_TRUE(other) << other.error().display();
    ASSERT_EQ(other->size(), 1u);
    EXPECT_EQ((*other)[0].status, "WORKING");
}

TEST_F(IbkrFetchers, OpenOrdersCutOffByAClosedConnectionAreAFailure) {
    // The content of the order does not matter, because the list never reaches its end marker.
    gateway.on(kReqAllOpenOrders, cut_off_after(msg::open_order({})));
    auto client = connect_client();
    ASSERT_TRUE(client);
    auto orders = fetch_open_orders(*client, "DU1234567");
    ASSERT_FALSE(orders);
    EXPECT_TRUE(orders.error().text().starts_with("Failed to fetch open orders: "));
    EXPECT_TRUE(logged("[ibkr] failed to fetch open orders: "));
}

TEST_F(IbkrFetchers, AccountSummaryAsksForAllAccountsAndKeepsTheRequestedOne) {
    // UnrealizedPnL comes once per currency. The rows are not told apart by currency, so the last
    // one, 13 in BASE, gives the open profit.
    gateway.set_account_summary({{"DU7654321", "NetLiquidation", "5", "USD"},
                                 {"DU1234567", "NetLiquidation", "1000.5", "USD"},
                                 {"DU1234567", "AccountType", "INDIVIDUAL", ""},
                                 {"DU1234567", "UnrealizedPnL", "12", "EUR"},
                                 {"DU1234567", "UnrealizedPnL", "13", "BASE"}});
    auto client = connect_client();
    ASSERT_TRUE(client);
    const std::optional<AccountMetrics> metrics = fetch_account_summary(*client, "DU1234567");
    AccountMetrics expected;
    expected.net_liquidation = 1000.5;
    expected.open_pl = 13.0;
    EXPECT_EQ(metrics, expected);

    const std::optional<TwsFields> request = gateway.wait_for(kReqAccountSummary);
    ASSERT_TRUE(request);
    // Looks for the values anywhere in the request, so the test does not depend on field
    // positions. Asking for all accounts is what makes the filtering by account necessary.
    EXPECT_NE(std::ranges::find(*request, "All"), request->end());
    EXPECT_NE(std::ranges::find(*request, types::account_summary_tag_list()), request->end());
    EXPECT_EQ(fetch_account_summary(*client, "DU0000000"), std::nullopt);
}

TEST_F(IbkrFetchers, AccountSummaryCutOffYieldsNoFigures) {
    gateway.on(kReqAccountSummary, [](const TwsFields& request, TwsSession& session) {
        // Field 2 of the request is its id. The row has to repeat it so that the client can match
        // the row to the request.
        session.send({"63", "1", request.at(2), "DU1234567", "NetLiquidation", "1000.5", "USD"});
        session.close();
    });
    auto client = connect_client();
    ASSERT_TRUE(client);
    // The 1000.5 already received is discarded. The result is the same nullopt as for an account
    // without rows, so a caller cannot tell the two apart.
    EXPECT_EQ(fetch_account_summary(*client, "DU1234567"), std::nullopt);
}

}  // namespace
}  // namespace velmora::ibkr
