// The orders of Interactive Brokers sessions on the fake gateway as the session state holds
// them: one row per order through a gateway restart (the reconnect takes the next client id),
// none of the earlier client's orders cancelled from the new session, a day of 10,000 orders
// whose bursts reach the state as the orders they changed, and each rejection's reason on the
// order it names only.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "ibkr/client_id.hpp"
#include "ibkr/connect.hpp"
#include "ibkr/handle.hpp"
#include "json/writer.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"

namespace velmora::ibkr {
namespace {

using namespace std::chrono_literals;
using testing::FakeTwsGateway;
using testing::TwsFields;
using testing::TwsSession;
namespace msg = testing::tws_messages;
namespace event = broker_event;

// Not a timing: the bound after which a missing event fails the test instead of hanging it.
constexpr auto kSafetyBound = 60s;
constexpr int kPlaceOrder = 3;
constexpr int kCancelOrder = 4;
// The configured client id; each connect of the process takes the next id above it, as a
// reconnect after a restart does.
constexpr std::int32_t kBaseClient = 2001;
constexpr const char* kAccount = "DU1234567";

std::size_t count_of(const FakeTwsGateway& gateway, int message_id) {
    const std::vector<TwsFields> received = gateway.received();
    return std::ranges::count_if(received, [&](const TwsFields& m) {
        return !m.empty() && m.front() == std::to_string(message_id);
    });
}

std::set<std::string> keys_of(const std::vector<Order>& orders) {
    std::set<std::string> keys;
    for (const Order& order : orders) {
        keys.insert(order.order_chain_id.value_or(""));
    }
    return keys;
}

// The shortened timings, but the gateway's answers, which here hold up to 10,000 orders, may take
// until the safety bound on a loaded machine: the gateway does answer, and no case is about how
// long it takes.
ibkr::Timings timings_for_big_answers() {
    ibkr::Timings timings = test_support::fast_ibkr_timings();
    timings.client.account_summary = kSafetyBound;
    timings.client.positions = kSafetyBound;
    timings.client.open_orders = kSafetyBound;
    return timings;
}

// One connected session with its stream running, and the session state it feeds.
class LiveSession {
  public:
    explicit LiveSession(const FakeTwsGateway& gateway) {
        auto session = connect(
            test_support::ibkr_config({.address = gateway.address(), .client_id = kBaseClient}),
            timings_for_big_answers());
        if (!session) {
            ADD_FAILURE() << session.error().display();
            return;
        }
        state = std::move(session->state);
        handle = std::dynamic_pointer_cast<IbkrHandle>(session->handle);
        auto started = BrokerStreamer::start(std::move(session->streamer));
        if (!started) {
            ADD_FAILURE() << "the stream did not start";
            return;
        }
        events.emplace(std::move(started->events));
        thread = std::move(started->thread);
        client_id = gateway.client_id().value_or(-1);
    }
    ~LiveSession() {
        if (handle) {
            handle->disconnect();
        }
        thread.join();
    }

    // Applies the session's events to its state until `shown` holds; false when the events
    // ended first, or the safety bound passed while other events kept coming. Every Orders
    // event's orders are counted in `orders_received`.
    bool apply_until(const std::function<bool(const AppState&)>& shown) {
        const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
        while (events && !shown(state)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            auto received = events->recv_timeout(std::max(left, std::chrono::milliseconds(0)));
            if (!received) {
                return false;
            }
            if (const auto* orders = std::get_if<event::Orders>(&*received)) {
                orders_received += orders->orders.size();
            }
            state.apply(std::move(*received));
        }
        return shown(state);
    }

    // Waits until the stream has ended (the connection is gone).
    bool wait_for_end() {
        while (events) {
            auto received = events->recv_timeout(kSafetyBound);
            if (!received) {
                return received.error() == concurrency::RecvError::Closed;
            }
            state.apply(std::move(*received));
        }
        return false;
    }

    AppState state;
    std::shared_ptr<IbkrHandle> handle;
    std::optional<EventReceiver> events;
    concurrency::DetachedThread thread;
    std::size_t orders_received = 0;
    std::int32_t client_id = -1;
};

// As the page tells: an order that this session cannot cancel says why.
bool cancellable_here(const Order& order) {
    return json::to_json_text(order).find("\"cancelRefusal\":\"") == std::string::npos;
}

const Order* order_with_id(const AppState& state, std::string_view id, bool cancellable = true) {
    const auto found = std::ranges::find_if(state.orders, [&](const Order& o) {
        return o.order_id == id && cancellable_here(o) == cancellable;
    });
    return found == state.orders.end() ? nullptr : &*found;
}

bool shows_status(const AppState& state, std::string_view id, std::string_view status) {
    const Order* order = order_with_id(state, id);
    return order != nullptr && order->status == status;
}

TEST(IbkrOrdersAcrossSessions,
     ARestartedGatewayShowsEachOrderOnceAndTheEarlierClientsCannotBeCancelled) {
    FakeTwsGateway gateway;
    std::set<std::string> first_keys;
    std::vector<std::int32_t> placed;
    std::int32_t first_client = -1;
    {
        LiveSession first(gateway);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(first.handle->place_order(test_support::limit_buy()));
            const std::optional<TwsFields> sent = gateway.wait_for(kPlaceOrder, i + 1);
            ASSERT_TRUE(sent);
            placed.push_back(std::stoi(sent->at(1)));
        }
        ASSERT_TRUE(first.apply_until([&](const AppState& s) {
            return std::ranges::all_of(placed, [&](std::int32_t id) {
                return shows_status(s, std::to_string(id), "WORKING");
            });
        }));
        first_keys = keys_of(first.state.orders);
        first_client = first.client_id;
        // The gateway is killed: what it comes back with are the earlier client's orders.
        std::vector<TwsFields> working;
        for (std::int32_t id : placed) {
            working.push_back(msg::open_order({.order_id = id, .client_id = first.client_id}));
            working.push_back(
                msg::order_status(id, "Submitted", "0", "100", "0", std::nullopt, first.client_id));
        }
        gateway.set_open_orders(std::move(working));
        gateway.reset_connection();
        ASSERT_TRUE(first.wait_for_end());
    }
    ASSERT_EQ(first_keys.size(), 2u);

    LiveSession second(gateway);
    ASSERT_TRUE(second.handle);
    ASSERT_NE(second.client_id, first_client);
    // The page keeps the rows of the first session by their keys: the same keys, the same rows.
    EXPECT_EQ(keys_of(second.state.orders), first_keys);
    for (const Order& order : second.state.orders) {
        EXPECT_FALSE(cancellable_here(order)) << json::to_json_text(order);
    }
    // No key of the orders cancels anything from here.
    for (const std::string& key : first_keys) {
        const Result<std::string> cancelled = second.handle->cancel_order(kAccount, key);
        EXPECT_FALSE(cancelled) << key << ": " << *cancelled;
    }
    EXPECT_EQ(count_of(gateway, kCancelOrder), 0u);

    // The earlier session's order still follows the gateway in its one row.
    gateway.push(msg::order_status(placed.front(), "Filled", "100", "0", "185.5", std::nullopt,
                                   first_client));
    ASSERT_TRUE(second.apply_until([&](const AppState& s) {
        const Order* filled = order_with_id(s, std::to_string(placed.front()), false);
        return filled != nullptr && filled->status == "FILLED";
    }));
    EXPECT_EQ(keys_of(second.state.orders), first_keys);
}

constexpr int kSessionOrders = 10'000;
constexpr int kBursts = 4;
constexpr int kBurstUpdates = 1'000;

TEST(IbkrOrdersAcrossSessions, ADayOfTenThousandOrdersReachesTheStateAsTheOrdersEachBurstChanged) {
    FakeTwsGateway gateway;
    // The orders are this client's: the connect takes the next id, which the orders carry.
    const std::int32_t client = ibkr::next_client_id(kBaseClient);
    std::vector<TwsFields> working;
    for (int id = 1; id <= kSessionOrders; ++id) {
        working.push_back(msg::open_order({.order_id = id, .client_id = client + 1}));
    }
    gateway.set_open_orders(std::move(working));
    LiveSession session(gateway);
    ASSERT_EQ(session.client_id, client + 1);
    ASSERT_TRUE(session.handle);
    ASSERT_EQ(session.state.orders.size(), std::size_t{kSessionOrders});

    // Each burst fills a thousand orders spread over the day's list.
    for (int burst = 0; burst < kBursts; ++burst) {
        std::vector<TwsFields> updates;
        for (int i = 0; i < kBurstUpdates; ++i) {
            const int id = 1 + burst + i * kBursts * 2;
            updates.push_back(msg::order_status(id, "Filled", "100", "0", "185.5", std::nullopt,
                                                session.client_id));
        }
        ASSERT_TRUE(gateway.push_all(updates));
        const std::string last = std::to_string(1 + burst + (kBurstUpdates - 1) * kBursts * 2);
        ASSERT_TRUE(session.apply_until([&](const AppState& s) {
            return shows_status(s, last, "FILLED");
        })) << "burst "
            << burst;
    }

    // What reached the state is what changed, not the day's list again with every update.
    EXPECT_LE(session.orders_received, std::size_t{kBursts * kBurstUpdates});
    EXPECT_EQ(session.state.orders.size(), std::size_t{kSessionOrders});
    EXPECT_EQ(keys_of(session.state.orders).size(), std::size_t{kSessionOrders});
    const auto filled = std::ranges::count_if(session.state.orders,
                                              [](const Order& o) { return o.status == "FILLED"; });
    EXPECT_EQ(filled, kBursts * kBurstUpdates);
    // The orders that ended are let go of by the session's memory of what it placed.
    EXPECT_EQ(session.handle->placed_orders().size(),
              std::size_t{kSessionOrders - kBursts * kBurstUpdates});
}

TEST(IbkrOrdersAcrossSessions, TwoRejectionsOfOneSymbolEachGoToTheOrderTheyName) {
    FakeTwsGateway gateway;
    // The gateway reports each order inactive, then says why.
    gateway.on(kPlaceOrder, [&gateway](const TwsFields& request, TwsSession& reply) {
        const std::int32_t id = std::stoi(request.at(1));
        const std::int32_t client = gateway.client_id().value_or(-1);
        reply.send_all(
            {msg::open_order({.order_id = id, .client_id = client, .status = "Inactive"}),
             msg::order_status(id, "Inactive", "0", "100", "0", std::nullopt, client),
             msg::notice(id, 201, "Order rejected - reason: " + std::to_string(id))});
    });
    LiveSession session(gateway);
    ASSERT_TRUE(session.handle);
    std::vector<std::string> ids;
    const auto place_rejected = [&] {
        ASSERT_TRUE(session.handle->place_order(test_support::limit_buy()));
        const std::optional<TwsFields> sent = gateway.wait_for(kPlaceOrder, ids.size() + 1);
        ASSERT_TRUE(sent);
        ids.push_back(sent->at(1));
        ASSERT_TRUE(session.apply_until([&](const AppState& s) {
            const Order* order = order_with_id(s, ids.back());
            return order != nullptr && order->reject_reason.has_value();
        }));
    };
    place_rejected();
    // Another client's working order of the same symbol, with the id our next order gets.
    const std::string others_id = std::to_string(std::stoi(ids.front()) + 1);
    gateway.push(msg::open_order(
        {.order_id = std::stoi(others_id), .client_id = session.client_id + 1, .perm_id = 9001}));
    ASSERT_TRUE(session.apply_until(
        [&](const AppState& s) { return order_with_id(s, others_id, false) != nullptr; }));
    place_rejected();
    ASSERT_EQ(ids.at(1), others_id);
    for (const std::string& id : ids) {
        EXPECT_EQ(order_with_id(session.state, id)->reject_reason,
                  "Order rejected - reason: " + id);
    }
    const Order* others = order_with_id(session.state, others_id, false);
    ASSERT_NE(others, nullptr);
    EXPECT_EQ(others->status, "WORKING");
    EXPECT_EQ(others->reject_reason, std::nullopt);
}

}  // namespace
}  // namespace velmora::ibkr
