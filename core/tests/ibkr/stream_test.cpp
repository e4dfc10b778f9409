#include "ibkr/streamer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "ibkr/connect.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/fake_tws_gateway_clock.hpp"
#include "support/ibkr_session.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::ibkr {
namespace {

using namespace std::chrono_literals;
using test_support::StderrCapture;
using testing::FakeTwsGateway;
using testing::FakeTwsOptions;
using testing::TwsFields;
using testing::TwsSession;
namespace msg = testing::tws_messages;
namespace event = broker_event;

// Not a timing: the bound after which a missing event fails the test instead of hanging it.
constexpr auto kSafetyBound = 30s;
constexpr int kReqPositions = 61;
constexpr int kReqAccountSummary = 62;
constexpr int kReqPnl = 92;
constexpr int kCancelPnl = 93;
constexpr const char* kUnset = "1.7976931348623157E308";

FakeTwsOptions two_accounts() {
    FakeTwsOptions options;
    options.accounts = "DU1,DU2";
    return options;
}

TwsFields open_order(std::int32_t id, std::string account = "DU1") {
    return msg::open_order({.order_id = id, .account = std::move(account)});
}

std::vector<std::string> ids(const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const Order& o : orders) {
        out.push_back(o.order_id.value_or("?"));
    }
    return out;
}

// One session on the fake gateway with its stream threads started.
class IbkrStream : public ::testing::Test {
  protected:
    explicit IbkrStream(FakeTwsOptions options = two_accounts()) : gateway(std::move(options)) {}
    // The stream threads run until the session disconnects, as the session does on its way
    // out; without it they, the client and its reader thread outlive the test.
    ~IbkrStream() override {
        if (handle) {
            handle->disconnect();
        }
        thread.join();
    }

    void start(Timings timings = test_support::fast_ibkr_timings()) {
        auto session = connect(ibkr_config({.address = gateway.address()}), timings);
        ASSERT_TRUE(session) << session.error().display();
        handle = std::dynamic_pointer_cast<IbkrHandle>(session->handle);
        auto started = BrokerStreamer::start(std::move(session->streamer));
        ASSERT_TRUE(started);
        events.emplace(std::move(started->events));
        thread = std::move(started->thread);
    }

    static config::Config ibkr_config(test_support::IbkrSetup setup) {
        return test_support::ibkr_config(setup);
    }

    // The next event of kind T, passing over the other kinds; any event for which `forbidden`
    // answers true fails the test.
    template <class T>
    T next(const std::function<bool(const BrokerEvent&)>& forbidden = {}) {
        while (true) {
            auto received = events->recv_timeout(kSafetyBound);
            if (!received) {
                ADD_FAILURE() << "no event of the expected kind";
                return T{};
            }
            if (forbidden && forbidden(*received)) {
                ADD_FAILURE() << "unexpected event, index " << received->index();
            }
            if (T* wanted = std::get_if<T>(&*received)) {
                return std::move(*wanted);
            }
        }
    }

    // The next Orders event; an OrderRejection before it fails the test.
    event::Orders next_orders() {
        return next<event::Orders>(
            [](const BrokerEvent& e) { return std::holds_alternative<event::OrderRejection>(e); });
    }

    // The first Orders event that holds order `id`. The stream first replays the order messages
    // that arrived during connect, so the events before it may repeat the initial list.
    event::Orders next_orders_with(std::string_view id) {
        while (true) {
            event::Orders orders = next_orders();
            const bool holds = std::ranges::any_of(
                orders.orders, [&](const Order& o) { return o.order_id == id; });
            if (holds || ::testing::Test::HasFailure()) {
                return orders;
            }
        }
    }

    std::int32_t pnl_request_id() {
        const std::optional<TwsFields> request = gateway.wait_for(kReqPnl);
        return request ? std::stoi(request->at(1)) : -1;
    }

    FakeTwsGateway gateway;
    std::shared_ptr<IbkrHandle> handle;
    std::optional<EventReceiver> events;
    concurrency::DetachedThread thread;
};

TEST_F(IbkrStream, PositionsEveryPollAlsoWhenThereAreNone) {
    gateway.set_positions({msg::position("DU1", 265598, "AAPL", "100", "25.5"),
                           msg::position("DU2", 272093, "MSFT", "10", "410.0")});
    start();
    for (int poll = 0; poll < 2; ++poll) {
        const event::Positions positions = next<event::Positions>();
        EXPECT_EQ(positions.account_id, "DU1");
        ASSERT_EQ(positions.positions.size(), 1u);
        EXPECT_EQ(positions.positions[0].uid, "DU1-265598");
    }
    gateway.set_positions({});
    // Polls that started before the change may still carry the position.
    while (!next<event::Positions>().positions.empty()) {
    }
}

TEST_F(IbkrStream, AFailedPollSendsNothingAndItsLateAnswerIsNotShown) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto late = std::make_shared<testing::TwsGate>();
    const struct Release {
        std::shared_ptr<testing::TwsGate> gate;
        ~Release() { gate->release(); }
    } release_at_end{late};
    gateway.on(kReqPositions, [calls, late](const TwsFields&, TwsSession& session) {
        const int call = ++*calls;
        if (call == 2) {
            late->wait();  // answered only after the fetch has run into its limit
        }
        const std::string size = call == 1 ? "100" : call == 2 ? "150" : "200";
        session.send_all({msg::position("DU1", 265598, "AAPL", size, "25.5"), {"62", "1"}});
    });
    Timings timings = test_support::fast_ibkr_timings();
    // The poll held back runs into this; the fetch at connect, answered at once, must not, which
    // a loaded machine needs more than a few milliseconds for.
    timings.client.positions = 2s;
    StderrCapture capture;
    start(timings);
    // The poll at connect was the first call; the stream's polls come after it.
    ASSERT_TRUE(capture.wait_for_line(
        "[ibkr] failed to fetch positions: positions request got no complete answer from TWS "
        "within 2000 ms",
        kSafetyBound));
    late->release();
    const event::Positions after_failure = next<event::Positions>();
    ASSERT_EQ(after_failure.positions.size(), 1u) << "a failed poll wiped the positions";
    EXPECT_EQ(after_failure.positions[0].quantity, 200.0) << "the late answer was taken";
}

TEST_F(IbkrStream, OrdersEventsCarryTheOrdersOfTheAccountThatChanged) {
    gateway.set_open_orders({open_order(7), open_order(8, "DU2")});
    start();
    // A status before its open order sends nothing; the open order then uses it. The orders the
    // state started from are not sent again.
    gateway.push(msg::order_status(20, "Filled", "100", "0", "185.49"));
    gateway.push(open_order(21));
    event::Orders orders = next_orders_with("21");
    EXPECT_EQ(orders.account_id, "DU1");
    EXPECT_TRUE(orders.only_changed);
    EXPECT_EQ(ids(orders.orders), (std::vector<std::string>{"21"}));

    gateway.push(open_order(20));
    orders = next_orders();
    ASSERT_EQ(ids(orders.orders), (std::vector<std::string>{"20"}));
    EXPECT_EQ(orders.orders[0].status, "FILLED");
    EXPECT_EQ(orders.orders[0].average_price, 185.49);

    // A newer status replaces the older one, also for the open order that follows, which
    // changes nothing more.
    gateway.push(msg::order_status(21, "Cancelled", "0", "100"));
    orders = next_orders();
    ASSERT_EQ(ids(orders.orders), (std::vector<std::string>{"21"}));
    EXPECT_EQ(orders.orders[0].status, "CANCELLED");
    gateway.push(open_order(21));
    gateway.push(open_order(22));
    EXPECT_EQ(ids(next_orders().orders), (std::vector<std::string>{"22"}));
}

TEST_F(IbkrStream, ExecutionsCommissionsAndWarningsProduceNothing) {
    start();
    gateway.push(open_order(21));
    EXPECT_EQ(ids(next_orders_with("21").orders), (std::vector<std::string>{"21"}));
    gateway.push_all({msg::execution(21, "0001.01"), msg::commission_report("0001.01"),
                      msg::notice(21, 2109, "Order Event Warning: outside RTH ignored"),
                      msg::notice(21, 399, "Order Message: held until the open"),
                      msg::notice(21, 202, "Order Canceled - reason:")});
    // The next order event is the marker's: nothing came of the messages before it.
    gateway.push(open_order(22));
    EXPECT_EQ(ids(next_orders().orders), (std::vector<std::string>{"22"}));
}

TEST_F(IbkrStream, OrderFailureBecomesARejectionWithTheGatewaysReason) {
    start();
    // The gateway's notices name an order id of this client's orders.
    const std::int32_t own = gateway.client_id().value_or(-1);
    gateway.push(msg::open_order({.order_id = 21, .account = "DU1", .client_id = own}));
    next_orders_with("21");
    const std::string reason = "Order rejected - reason:The account DU1 is not allowed";
    gateway.push(msg::notice(21, 201, reason));
    const event::OrderRejection rejection = next<event::OrderRejection>();
    // It names the order by its key: another client's order may have id 21 too.
    const std::string key = "client:" + std::to_string(own) + ":order:21";
    EXPECT_EQ(rejection, (event::OrderRejection{key, "AAPL", reason}));
    EXPECT_EQ(next_orders().orders.at(0).reject_reason, reason);
    // The reason stays with the order in the lists that follow.
    gateway.push(msg::order_status(21, "Inactive", "0", "100", "0", std::nullopt, own));
    const event::Orders orders = next_orders();
    EXPECT_EQ(orders.orders.at(0).status, "REJECTED");
    EXPECT_EQ(orders.orders.at(0).reject_reason, reason);
}

TEST_F(IbkrStream, SwitchMovesTheSessionOrdersPositionsAndFiguresToTheNewAccount) {
    gateway.set_open_orders({open_order(30, "DU2"), open_order(31, "DU1")});
    gateway.set_positions({msg::position("DU2", 272093, "MSFT", "10", "410.0")});
    start();
    const std::int32_t old_pnl = pnl_request_id();
    ASSERT_TRUE(handle->switch_account("DU2"));

    // The switch comes first, so the session state has moved before the new lists arrive; no
    // list of the new account comes before it.
    const auto of_new_account = [](const BrokerEvent& e) {
        const auto* orders = std::get_if<event::Orders>(&e);
        const auto* positions = std::get_if<event::Positions>(&e);
        return (orders && orders->account_id == "DU2") ||
               (positions && positions->account_id == "DU2");
    };
    EXPECT_EQ(next<event::AccountSwitched>(of_new_account), (event::AccountSwitched{"DU2"}));
    event::Orders orders = next_orders();
    while (orders.account_id != "DU2") {
        orders = next_orders();
    }
    EXPECT_EQ(ids(orders.orders), (std::vector<std::string>{"30"}));
    event::Positions positions = next<event::Positions>();
    while (positions.account_id != "DU2") {
        positions = next<event::Positions>();
    }
    EXPECT_EQ(positions.positions.size(), 1u);

    // The old account's P&L is cancelled and the new one's followed.
    EXPECT_EQ(gateway.wait_for(kCancelPnl).value_or(TwsFields{}),
              (TwsFields{"93", std::to_string(old_pnl)}));
    const std::optional<TwsFields> new_pnl = gateway.wait_for(kReqPnl, 2);
    ASSERT_TRUE(new_pnl);
    EXPECT_EQ(new_pnl->at(2), "DU2");
    gateway.push(msg::pnl(std::stoi(new_pnl->at(1)), "1", "2", "3"));
    EXPECT_EQ(next<event::AccountMetrics>().account_id, "DU2");
}

TEST_F(IbkrStream, ProfitAndLossFigures) {
    start();
    const std::int32_t pnl_id = pnl_request_id();
    gateway.push(msg::pnl(pnl_id, "-1250.5", kUnset, kUnset));
    AccountMetrics without_summary;
    without_summary.day_net_pl = -1250.5;
    without_summary.day_closed_pl = 0.0;
    EXPECT_EQ(next<event::AccountMetrics>(), (event::AccountMetrics{"DU1", without_summary}));

    gateway.set_account_summary({{"DU1", "NetLiquidation", "1000.5", "USD"},
                                 {"DU1", "UnrealizedPnL", "99", "USD"},
                                 {"DU1", "BuyingPower", "4000", "USD"}});
    gateway.push(msg::pnl(pnl_id, "-1250.5", "3400.25", "812.0"));
    AccountMetrics with_summary;
    with_summary.net_liquidation = 1000.5;
    with_summary.stock_buying_power = 4000.0;
    with_summary.open_pl = 3400.25;
    with_summary.day_closed_pl = 812.0;
    with_summary.day_net_pl = -1250.5;
    EXPECT_EQ(next<event::AccountMetrics>(), (event::AccountMetrics{"DU1", with_summary}));
}

TEST_F(IbkrStream, ProfitAndLossFollowsTheNewestUpdate) {
    start();
    const std::int32_t pnl_id = pnl_request_id();
    const auto daily_of = [](const event::AccountMetrics& metrics) {
        return metrics.metrics.day_net_pl.value_or(-1);
    };
    // The summary of the first update is held while the gateway sends nineteen newer ones.
    auto summary = gateway.stall(kReqAccountSummary);
    gateway.push(msg::pnl(pnl_id, "1", kUnset, kUnset));
    ASSERT_TRUE(gateway.wait_for(kReqAccountSummary, 2));  // the first was connect's
    for (int update = 2; update <= 20; ++update) {
        gateway.push(msg::pnl(pnl_id, std::to_string(update), kUnset, kUnset));
    }
    // Messages are routed in order: once this order is seen, every update above has arrived.
    gateway.push(open_order(77));
    next_orders_with("77");
    summary->release();
    EXPECT_EQ(daily_of(next<event::AccountMetrics>()), 1.0);
    EXPECT_EQ(daily_of(next<event::AccountMetrics>()), 20.0) << "an older update was handled";
    gateway.push(msg::pnl(pnl_id, "21", kUnset, kUnset));
    EXPECT_EQ(daily_of(next<event::AccountMetrics>()), 21.0);
}

TEST_F(IbkrStream, ARefusedProfitAndLossSubscriptionIsAskedAgainAtTheNextSwitch) {
    gateway.on(kReqPnl, [](const TwsFields& request, TwsSession& session) {
        if (request.at(2) == "DU2") {
            session.send(msg::notice(std::stoi(request.at(1)), 321,
                                     "Error validating request:-'bB' : cause - no P&L for DU2"));
        }
    });
    StderrCapture capture;
    start();
    ASSERT_TRUE(gateway.wait_for(kReqPnl, 1));
    ASSERT_TRUE(handle->switch_account("DU2"));
    ASSERT_TRUE(capture.wait_for_line(
        "[ibkr] the gateway refused the P&L of DU2: error 321: Error validating request:-'bB' : "
        "cause - no P&L for DU2",
        kSafetyBound));
    ASSERT_TRUE(handle->switch_account("DU1"));
    const std::optional<TwsFields> again = gateway.wait_for(kReqPnl, 3);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at(2), "DU1");
    gateway.push(msg::pnl(std::stoi(again->at(1)), "5", kUnset, kUnset));
    event::AccountMetrics metrics = next<event::AccountMetrics>();
    EXPECT_EQ(metrics.account_id, "DU1");
    EXPECT_EQ(metrics.metrics.day_net_pl, 5.0);
    EXPECT_TRUE(capture.lines_starting("[ibkr] P&L stream thread exited").empty());
}

// How a gateway goes away in the middle of a session.
enum class Loss { Closes, Resets, FallsSilent };

class IbkrStreamLoss : public ::testing::TestWithParam<Loss> {};

TEST_P(IbkrStreamLoss, EndsEveryThreadClosesTheChannelAndLetsTheNextConnectIn) {
    FakeTwsGateway gateway;
    Timings timings = test_support::fast_ibkr_timings();
    // The probe's schedule moves only with this clock (10 s of silence, then 10 s unanswered).
    const auto clock = testing::ManualTwsClock::make();
    timings.client.clock = clock;
    auto session = connect(test_support::ibkr_config({.address = gateway.address()}), timings);
    ASSERT_TRUE(session) << session.error().display();
    auto handle = std::dynamic_pointer_cast<IbkrHandle>(session->handle);
    StderrCapture capture;
    auto started = BrokerStreamer::start(std::move(session->streamer));
    ASSERT_TRUE(started);
    while (true) {  // the poller runs
        auto received = started->events.recv_timeout(kSafetyBound);
        ASSERT_TRUE(received);
        if (std::holds_alternative<event::Positions>(*received)) {
            break;
        }
    }
    std::shared_ptr<testing::TwsGate> hung;
    switch (GetParam()) {
        case Loss::Closes:
            gateway.close_connection();
            break;
        case Loss::Resets:
            gateway.reset_connection();
            break;
        case Loss::FallsSilent:
            // A hung gateway: the socket stays open and the next poll is never answered, nor is
            // anything after it.
            hung = gateway.stall(kReqPositions);
            break;
    }
    // The channel closes while the session's handle is still held: no sender is left. A silent
    // gateway is found out by the probe once the clock has run through its silence and its bound;
    // the clock goes on by steps until then, as what was under way when the gateway hung is read.
    for (int step = 0;; ++step) {
        if (hung) {
            clock->advance(10s);
        }
        auto received = started->events.recv_timeout(hung ? 20ms : kSafetyBound);
        if (!received && received.error() == concurrency::RecvError::Closed) {
            break;
        }
        ASSERT_TRUE(received || (hung && step < 3'000)) << "the channel stays open";
    }
    started->thread.join();
    const std::vector<std::string> lines = capture.lines();
    for (std::string_view exit_line :
         {"[ibkr] position polling thread exited", "[ibkr] order stream thread exited",
          "[ibkr] P&L stream thread exited"}) {
        EXPECT_EQ(std::ranges::count(lines, exit_line), 1) << exit_line;
    }
    EXPECT_FALSE(handle->get_positions());
    if (hung) {
        hung->release();
    }

    // Connecting again needs no restart: the next client id, a session of its own.
    auto again = connect(test_support::ibkr_config({.address = gateway.address()}),
                         test_support::fast_ibkr_timings());
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(gateway.connections(), 2u);
    again->handle->disconnect();
    handle->disconnect();
}

INSTANTIATE_TEST_SUITE_P(, IbkrStreamLoss,
                         ::testing::Values(Loss::Closes, Loss::Resets, Loss::FallsSilent));

TEST(IbkrStreamLifetime, DisconnectEndsEveryThreadOnceAndLeavesNoSocket) {
    FakeTwsGateway gateway;
    auto session = connect(test_support::ibkr_config({.address = gateway.address()}),
                           test_support::fast_ibkr_timings());
    ASSERT_TRUE(session) << session.error().display();
    StderrCapture capture;
    auto started = BrokerStreamer::start(std::move(session->streamer));
    ASSERT_TRUE(started);
    // Every thread is running: the order stream and the poller have sent.
    gateway.push(msg::open_order({}));
    bool orders_seen = false;
    bool positions_seen = false;
    while (!orders_seen || !positions_seen) {
        auto received = started->events.recv_timeout(kSafetyBound);
        ASSERT_TRUE(received);
        orders_seen |= std::holds_alternative<event::Orders>(*received);
        positions_seen |= std::holds_alternative<event::Positions>(*received);
    }

    session->handle->disconnect();
    session->handle.reset();
    // The channel closes once the last thread has dropped its sender, after its exit line.
    while (true) {
        auto received = started->events.recv_timeout(kSafetyBound);
        if (!received) {
            EXPECT_EQ(received.error(), concurrency::RecvError::Closed);
            break;
        }
    }
    started->thread.join();
    EXPECT_TRUE(gateway.wait_for_disconnect());
    EXPECT_FALSE(gateway.push(msg::open_order({})));
    const std::vector<std::string> lines = capture.lines();
    for (std::string_view exit_line :
         {"[ibkr] position polling thread exited", "[ibkr] order stream thread exited",
          "[ibkr] P&L stream thread exited"}) {
        EXPECT_EQ(std::ranges::count(lines, exit_line), 1) << exit_line;
    }
}

}  // namespace
}  // namespace velmora::ibkr
