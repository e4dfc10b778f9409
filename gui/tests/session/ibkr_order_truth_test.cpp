// Interactive Brokers orders through whole sessions on the loopback gateway, as the session state,
// the page's events and the order log show them: an order whose permanent id the gateway gives
// only later keeps one identity through the stream, a refresh, a cancel and a restart; an order
// that ended while the gateway's link to IB was down, and that nothing reported, is no longer
// shown working once a complete open-orders answer leaves it out.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "commands/closes_under_way.hpp"
#include "commands/session_commands.hpp"
#include "ibkr/client_id.hpp"
#include "session/connect.hpp"
#include "support/command_calls.hpp"
#include "support/eventually.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

using namespace std::chrono_literals;
using velmora::testing::TwsFields;
using velmora::testing::TwsSession;
namespace msg = velmora::testing::tws_messages;

constexpr int kPlaceOrder = 3;
constexpr int kCancelOrder = 4;
constexpr const char* kAccount = "DU1234567";
constexpr const char* kNotOpen = "Not open (ended while the link was down)";
constexpr const char* kConnected =
    R"({"connected":true,"account":"DU1234567","status":"Connected"})";
constexpr const char* kDisconnected =
    R"({"connected":false,"account":null,"status":"Disconnected"})";
constexpr const char* kLinkLost =
    R"({"connected":true,"account":"DU1234567","status":"IB gateway lost its connection to IB"})";

// Every order key the page was handed in the states emitted so far: the page keeps a row for
// each key it ever saw in a session.
std::set<std::string> keys_on_page(const test::EventRecorder& page) {
    static const std::regex key(R"re("orderChainId":"([^"]*)")re");
    std::set<std::string> keys;
    for (const std::string& payload : page.payloads("state-update")) {
        for (auto it = std::sregex_iterator(payload.begin(), payload.end(), key);
             it != std::sregex_iterator(); ++it) {
            keys.insert((*it)[1].str());
        }
    }
    return keys;
}

std::optional<Order> order_in_state(const test::SessionHarness& harness, std::string_view id) {
    return harness.gui->state.with([&](const std::optional<AppState>& state) {
        std::optional<Order> found;
        if (state) {
            for (const Order& order : state->orders) {
                if (order.order_id == id) {
                    found = order;
                }
            }
        }
        return found;
    });
}

bool state_shows(const test::SessionHarness& harness, std::string_view id,
                 const std::function<bool(const Order&)>& holds) {
    return test::eventually(
        [&] {
            const std::optional<Order> order = order_in_state(harness, id);
            return order && holds(*order);
        },
        60s);
}

std::set<std::string> keys_in_state(const test::SessionHarness& harness) {
    return harness.gui->state.with([](const std::optional<AppState>& state) {
        std::set<std::string> keys;
        for (const Order& order : state ? state->orders : std::vector<Order>{}) {
            keys.insert(order.order_chain_id.value_or(""));
        }
        return keys;
    });
}

// Disconnects and waits until the order log has written everything it was given.
void end_session(test::SessionHarness& harness, const test_support::StderrCapture& lines) {
    ASSERT_EQ(commands::disconnect(harness.context("disconnect")), commands::null_result());
    ASSERT_TRUE(lines.wait_for_line("[order-logger] shutting down", 120s)) << lines.text();
    EXPECT_TRUE(test::wait_for_order_logs_to_end());
    EXPECT_TRUE(lines.wait_for_line("[ibkr] order stream thread exited", 120s)) << lines.text();
}

std::vector<test::Row> logged(const velmora::testing::TempHome& home, const std::string& sql) {
    return test::query(home.path() / ".config/velmora/orders.db", sql);
}

constexpr std::int64_t kPerm101 = 1376327501;
constexpr std::int64_t kPerm102 = 1376327502;

TwsFields working(std::int32_t id, std::int32_t client, std::int64_t perm) {
    return msg::open_order({.order_id = id, .client_id = client, .perm_id = perm});
}

TwsFields submitted(std::int32_t id, std::int32_t client, std::int64_t perm,
                    const std::string& filled = "0") {
    return msg::order_status(id, "Submitted", filled, std::to_string(100 - std::stoi(filled)), "0",
                             perm, client);
}

TEST(IbkrOrderTruth, AnOrderWhosePermanentIdComesLaterKeepsOneRowThroughRefreshCancelAndRestart) {
    const velmora::testing::TempHome home;
    const test_support::StderrCapture lines;
    velmora::testing::FakeTwsGateway gateway;
    // The connect takes the next client id of the process: the one after this.
    const std::int32_t own = ibkr::next_client_id(2001) + 1;
    // The gateway reports each order at first without its permanent id.
    gateway.on(kPlaceOrder, [own](const TwsFields& request, TwsSession& session) {
        const std::int32_t id = std::stoi(request.at(1));
        session.send_all({working(id, own, 0), submitted(id, own, 0)});
    });
    gateway.on(kCancelOrder, [own](const TwsFields& request, TwsSession& session) {
        const std::int32_t id = std::stoi(request.at(2));
        session.send_all({msg::order_status(id, "Cancelled", "0", "100", "0", kPerm101, own),
                          msg::notice(id, 202, "Order Canceled - reason:")});
    });
    test::SessionHarness harness(
        test_support::ibkr_config({.address = gateway.address(), .client_id = 2001}));
    const ConnectSetup setup{connect_configured_broker, PumpTimings{100ms}};
    ASSERT_EQ(commands::connect(harness.context("connect"), setup), commands::null_result());
    ASSERT_EQ(gateway.client_id(), own);

    const std::shared_ptr<BrokerHandle> broker = harness.gui->session.get().handle;
    ASSERT_TRUE(broker);
    std::vector<std::int32_t> ids;
    for (std::size_t i = 1; i <= 2; ++i) {
        ASSERT_TRUE(broker->place_order(test_support::limit_buy()));
        const std::optional<TwsFields> sent = gateway.wait_for(kPlaceOrder, i);
        ASSERT_TRUE(sent);
        ids.push_back(std::stoi(sent->at(1)));
    }
    const std::string first = std::to_string(ids[0]);
    const std::string second = std::to_string(ids[1]);
    ASSERT_TRUE(state_shows(harness, second, [](const Order& o) { return o.status == "WORKING"; }));
    const std::string first_key = order_in_state(harness, first)->order_chain_id.value_or("");
    const std::string second_key = order_in_state(harness, second)->order_chain_id.value_or("");
    const std::set<std::string> keys{first_key, second_key};
    ASSERT_EQ(keys_in_state(harness), keys);

    // The permanent ids come, with a part fill of the first order that shows they were read.
    const std::vector<std::int64_t> perms{kPerm101, kPerm102};
    ASSERT_TRUE(gateway.push_all({working(ids[0], own, kPerm101), working(ids[1], own, kPerm102),
                                  submitted(ids[1], own, kPerm102),
                                  submitted(ids[0], own, kPerm101, "10")}));
    ASSERT_TRUE(
        state_shows(harness, first, [](const Order& o) { return o.filled_quantity == 10.0; }));

    // A refresh lists them with their permanent ids.
    std::vector<TwsFields> listed;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        listed.push_back(working(ids[i], own, perms[i]));
        listed.push_back(submitted(ids[i], own, perms[i], i == 0 ? "10" : "0"));
    }
    gateway.set_open_orders(listed);
    ASSERT_EQ(commands::refresh(harness.context("refresh")), commands::null_result());
    EXPECT_EQ(keys_in_state(harness), keys);

    // The one Cancel of the first order, by the key the page shows, reaches the gateway.
    test::CommandCalls calls(harness.gui);
    const auto cancelled =
        calls.call("cancel_order", R"({"accountId":")" + std::string(kAccount) +
                                       R"(","orderChainId":")" + first_key + "\"}");
    EXPECT_TRUE(cancelled.ok) << cancelled.body;
    const std::optional<TwsFields> cancel = gateway.wait_for(kCancelOrder);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->at(2), first);
    ASSERT_TRUE(
        state_shows(harness, first, [](const Order& o) { return o.status == "CANCELLED"; }));

    // The gateway restarts: the next session, under the next client id, lists the second order
    // with its permanent id.
    gateway.set_open_orders({working(ids[1], own, kPerm102), submitted(ids[1], own, kPerm102)});
    gateway.reset_connection();
    ASSERT_TRUE(test::eventually(
        [&] { return harness.page.payloads("connection-status").back() == kDisconnected; }, 60s));
    ASSERT_EQ(commands::connect(harness.context("connect"), setup), commands::null_result());
    ASSERT_EQ(harness.page.payloads("connection-status").back(), kConnected);
    EXPECT_EQ(keys_in_state(harness), std::set<std::string>{second_key});
    EXPECT_EQ(keys_on_page(harness.page), keys);
    end_session(harness, lines);

    EXPECT_EQ(logged(home,
                     "SELECT order_id, count(DISTINCT order_chain_id) FROM orders "
                     "GROUP BY order_id ORDER BY order_id"),
              (std::vector<test::Row>{{first, std::int64_t{1}}, {second, std::int64_t{1}}}));
    EXPECT_EQ(gateway.received_count(kCancelOrder), 1u);
}

// Orders of another client: 101, 102 and 55, all working.
constexpr std::int32_t kOtherClient = 17;

TwsFields others(std::int32_t id) {
    return working(id, kOtherClient, 9000 + id);
}

TwsFields others_submitted(std::int32_t id) {
    return submitted(id, kOtherClient, 9000 + id);
}

bool not_open(const Order& order) {
    return order.status == kNotOpen && order.final_status == true;
}

bool still_working(const test::SessionHarness& harness, std::string_view id) {
    const std::optional<Order> order = order_in_state(harness, id);
    return order && order->status == "WORKING";
}

TEST(IbkrOrderTruth, AnOrderThatEndedUnreportedIsNoLongerShownWorkingAfter1101AndAtARefresh) {
    const velmora::testing::TempHome home;
    const test_support::StderrCapture lines;
    velmora::testing::FakeTwsGateway gateway;
    gateway.set_open_orders({others(101), others_submitted(101), others(102), others_submitted(102),
                             others(55), others_submitted(55)});
    test::SessionHarness harness(test_support::ibkr_config({.address = gateway.address()}));
    const ConnectSetup setup{connect_configured_broker, PumpTimings{100ms}};
    ASSERT_EQ(commands::connect(harness.context("connect"), setup), commands::null_result());
    for (std::string_view id : {"101", "102", "55"}) {
        ASSERT_TRUE(still_working(harness, id)) << id;
    }

    // The gateway loses its link to IB; meanwhile 101 fills, and nothing says so.
    const auto link_shows = [&](const std::string& status) {
        return test::eventually(
            [&] { return harness.page.payloads("connection-status").back() == status; }, 60s);
    };
    ASSERT_TRUE(gateway.push(msg::notice(-1, 1100, "Connectivity between IB and TWS lost.")));
    ASSERT_TRUE(link_shows(kLinkLost));
    gateway.set_open_orders({others(102), others_submitted(102), others(55), others_submitted(55)});
    ASSERT_TRUE(gateway.push(msg::notice(-1, 1101, "Connectivity restored - data lost.")));
    ASSERT_TRUE(link_shows(kConnected));
    ASSERT_TRUE(state_shows(harness, "101", not_open));
    EXPECT_TRUE(still_working(harness, "102"));
    EXPECT_TRUE(still_working(harness, "55"));
    // A close guard takes it as final: nothing of it can still close a position.
    const auto sight = harness.gui->state.with([](const std::optional<AppState>& state) {
        return commands::sight_of(*state, commands::PositionName{"AAPL", std::nullopt});
    });
    const std::string key_101 = order_in_state(harness, "101")->order_chain_id.value_or("");
    const std::string key_102 = order_in_state(harness, "102")->order_chain_id.value_or("");
    EXPECT_TRUE(sight.orders.at(key_101).final);
    EXPECT_FALSE(sight.orders.at(key_102).final);

    // At a refresh too: 102 ended unreported.
    gateway.set_open_orders({others(55), others_submitted(55)});
    ASSERT_EQ(commands::refresh(harness.context("refresh")), commands::null_result());
    ASSERT_TRUE(state_shows(harness, "102", not_open));
    EXPECT_TRUE(still_working(harness, "55"));
    end_session(harness, lines);

    EXPECT_EQ(logged(home, "SELECT order_id, final_status FROM orders WHERE status = '" +
                               std::string(kNotOpen) + "' ORDER BY order_id"),
              (std::vector<test::Row>{{std::string("101"), std::int64_t{1}},
                                      {std::string("102"), std::int64_t{1}}}));
}

}  // namespace
}  // namespace velmora::gui::session
