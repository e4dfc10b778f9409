// The orders of an Interactive Brokers session as the page and the order log get them, on the
// fake gateway: each order keeps its own row whoever placed it, a refusal shows even when it
// comes before the order's first OPEN_ORDER, the answers to a cancel are not taken for
// rejections, and only the current account's orders are shown or cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ibkr/connect.hpp"
#include "ibkr/handle.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::ibkr {
namespace {

using namespace std::chrono_literals;
using test_support::limit_buy;
using testing::FakeTwsGateway;
using testing::FakeTwsOptions;
using testing::TwsFields;
using testing::TwsSession;
namespace msg = testing::tws_messages;
namespace event = broker_event;

// Not a timing: the bound after which a missing event fails the test instead of hanging it.
constexpr auto kSafetyBound = 30s;
constexpr int kPlaceOrder = 3;
constexpr int kCancelOrder = 4;
constexpr int kReqAllOpenOrders = 16;
constexpr int kOtherClient = 17;

std::size_t count_of(const FakeTwsGateway& gateway, int message_id) {
    const std::vector<TwsFields> received = gateway.received();
    return std::ranges::count_if(received, [&](const TwsFields& m) {
        return !m.empty() && m.front() == std::to_string(message_id);
    });
}

const Order* find_order(const std::vector<Order>& orders, std::string_view order_id) {
    const auto found =
        std::ranges::find_if(orders, [&](const Order& o) { return o.order_id == order_id; });
    return found == orders.end() ? nullptr : &*found;
}

// One session on the fake gateway, its stream threads started.
class IbkrOrderEvents : public ::testing::Test {
  protected:
    explicit IbkrOrderEvents(FakeTwsOptions options = {}) : gateway(std::move(options)) {}
    ~IbkrOrderEvents() override {
        if (handle) {
            handle->disconnect();
        }
        thread.join();
    }

    void start(test_support::IbkrSetup setup = {}) {
        setup.address = gateway.address();
        auto session = connect(test_support::ibkr_config(setup), test_support::fast_ibkr_timings());
        ASSERT_TRUE(session) << session.error().display();
        initial = session->state;
        state = initial;
        handle = std::dynamic_pointer_cast<IbkrHandle>(session->handle);
        auto started = BrokerStreamer::start(std::move(session->streamer));
        ASSERT_TRUE(started);
        events.emplace(std::move(started->events));
        thread = std::move(started->thread);
    }

    std::int32_t own_client_id() const { return gateway.client_id().value_or(-1); }

    std::string place(const OrderRequest& request = limit_buy()) {
        const Result<std::string> answer = handle->place_order(request);
        EXPECT_TRUE(answer) << answer.error().display();
        const std::optional<TwsFields> sent = gateway.wait_for(kPlaceOrder, ++placed);
        return sent ? sent->at(1) : std::string("?");
    }

    // The session's orders as the state holds them once a list that holds `order_id` has been
    // applied; the rejections that came before it are kept in `rejections`.
    event::Orders orders_with(const std::string& order_id) {
        while (true) {
            auto received = events->recv_timeout(kSafetyBound);
            if (!received) {
                ADD_FAILURE() << "no orders list with order " << order_id;
                return {};
            }
            if (auto* rejection = std::get_if<event::OrderRejection>(&*received)) {
                rejections.push_back(*rejection);
            }
            auto* orders = std::get_if<event::Orders>(&*received);
            const bool holds = orders && find_order(orders->orders, order_id);
            state.apply(std::move(*received));
            if (holds) {
                return {state.current_account_id().value_or(""), state.orders};
            }
        }
    }

    // The orders list that follows every message the test pushed so far (and every answer the
    // client has already read): a marker order of another client is pushed after them, and the
    // first list that holds it is answered without it.
    event::Orders orders_so_far() {
        const std::string marker = std::to_string(800 + ++markers);
        gateway.push(msg::open_order({.order_id = std::stoi(marker),
                                      .symbol = "MARK",
                                      .account = handle->account(),
                                      .client_id = kOtherClient}));
        event::Orders orders = orders_with(marker);
        std::erase_if(orders.orders, [](const Order& o) { return o.instrument == "MARK"; });
        return orders;
    }

    // Places an order and waits until the stream shows it: the gateway's answer to the order
    // comes from its serving thread, and a message the test pushes later could overtake it.
    std::string place_shown() {
        const std::string id = place();
        orders_with(id);
        return id;
    }

    FakeTwsGateway gateway;
    AppState initial;
    AppState state;  // the initial state with every event of the stream applied
    std::shared_ptr<IbkrHandle> handle;
    std::optional<EventReceiver> events;
    concurrency::DetachedThread thread;
    std::vector<event::OrderRejection> rejections;
    std::size_t placed = 0;
    int markers = 0;
};

// What the gateway answers to one PLACE_ORDER instead of its OPEN_ORDER.
using Refusal = std::function<void(std::int32_t order_id, std::int32_t client_id, TwsSession&)>;

struct RefusalCase {
    const char* name;
    Refusal refusal;
    std::optional<std::string> reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class IbkrRefusedOrders : public IbkrOrderEvents,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(IbkrRefusedOrders, ARefusalBeforeTheFirstOpenOrderShowsARejectedOrder) {
    const RefusalCase& c = GetParam();
    gateway.on(kPlaceOrder, [&](const TwsFields& request, TwsSession& session) {
        c.refusal(std::stoi(request.at(1)), own_client_id(), session);
    });
    const test_support::StderrCapture capture;
    start();
    const std::string id = place();
    // The refusal comes from the gateway's serving thread: the first list that holds the order.
    const event::Orders orders = orders_with(id);
    EXPECT_EQ(orders.account_id, "DU1234567");
    const Order* rejected = find_order(orders.orders, id);
    ASSERT_TRUE(rejected) << "the refused order is not in the list";
    // Keyed by its identity, which the permanent id a status gave does not change.
    const std::string key = "client:" + std::to_string(own_client_id()) + ":order:" + id;
    Order expected{.account = "DU1234567",
                   .order_id = id,
                   .order_type = "LIMIT",
                   .instrument = "AAPL",
                   .status = "REJECTED",
                   .side = "BUY",
                   .tif = "DAY",
                   .order_chain_id = key,
                   .quantity = 100.0,
                   .limit_price = 185.5,
                   .reject_reason = c.reason,
                   .time_in_force = "DAY"};
    EXPECT_EQ(*rejected, expected);
    const std::vector<std::string> lines = capture.lines_starting("[ibkr] order " + id);
    if (c.reason) {
        EXPECT_EQ(rejections, (std::vector{event::OrderRejection{key, "AAPL", *c.reason}}));
        EXPECT_EQ(lines, std::vector<std::string>{"[ibkr] order " + id + " rejected: \"" +
                                                  *c.reason + "\""});
    } else {
        EXPECT_TRUE(rejections.empty());
        EXPECT_TRUE(lines.empty());
    }
}

const char* const kRejected = "Order rejected - reason:The contract is not available";
const char* const kNoDefinition = "No security definition has been found for the request";

Refusal notice(int code, const char* text) {
    return
        [=](std::int32_t id, std::int32_t, TwsSession& s) { s.send(msg::notice(id, code, text)); };
}
Refusal status(const char* text) {
    return [=](std::int32_t id, std::int32_t client, TwsSession& s) {
        s.send(msg::order_status(id, text, "0", "100", "0", std::nullopt, client));
    };
}
Refusal both(Refusal first, Refusal second) {
    return [=](std::int32_t id, std::int32_t client, TwsSession& s) {
        first(id, client, s);
        second(id, client, s);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IbkrRefusedOrders,
    ::testing::Values(RefusalCase{"rejected", notice(201, kRejected), kRejected},
                      RefusalCase{"no_definition", notice(200, kNoDefinition), kNoDefinition},
                      RefusalCase{"rejected_then_inactive",
                                  both(notice(201, kRejected), status("Inactive")), kRejected},
                      RefusalCase{"inactive", status("Inactive"), std::nullopt},
                      RefusalCase{"cancelled", status("Cancelled"), std::nullopt},
                      // A warning leaves the order going; its OPEN_ORDER will come.
                      RefusalCase{"warning_then_rejected",
                                  both(notice(2109, "Order Event Warning"), notice(201, kRejected)),
                                  kRejected}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

TEST_F(IbkrOrderEvents, OrdersOfOtherClientsAndOfTwsItselfKeepTheirOwnRows) {
    // Two clients' orders with one id, and three orders entered in TWS (all id 0).
    gateway.set_open_orders({
        msg::open_order({.order_id = 7, .quantity = "100", .client_id = 17, .perm_id = 9001}),
        msg::open_order({.order_id = 7, .quantity = "200", .client_id = 18, .perm_id = 9002}),
        msg::open_order({.order_id = 0, .symbol = "MSFT", .client_id = 0, .perm_id = 9101}),
        msg::open_order({.order_id = 0, .symbol = "IBM", .client_id = 0, .perm_id = 9102}),
        msg::open_order({.order_id = 0, .symbol = "AMD", .client_id = 0, .perm_id = 9103}),
    });
    start();
    const auto keys = [](const std::vector<Order>& orders) {
        std::set<std::string> distinct;
        for (const Order& o : orders) {
            distinct.insert(o.order_chain_id.value_or(""));
        }
        return distinct.size();
    };
    ASSERT_EQ(initial.orders.size(), 5u);
    EXPECT_EQ(keys(initial.orders), 5u) << "rows share a key";
    const auto fetched = handle->get_orders();
    ASSERT_TRUE(fetched && *fetched);
    EXPECT_EQ(keys(**fetched), 5u);

    // A status goes to its own order only, and a repeated open order keeps its row.
    gateway.push(msg::order_status(7, "Filled", "200", "0", "10.5", 9002, 18));
    gateway.push(msg::open_order({.order_id = 0,
                                  .symbol = "IBM",
                                  .client_id = 0,
                                  .perm_id = 9102,
                                  .status = "PreSubmitted"}));
    const event::Orders orders = orders_so_far();
    ASSERT_EQ(orders.orders.size(), 5u);
    EXPECT_EQ(keys(orders.orders), 5u);
    for (const Order& o : orders.orders) {
        if (o.order_id == "7") {
            EXPECT_EQ(o.status, o.quantity == 200.0 ? "FILLED" : "WORKING") << *o.quantity;
        } else {
            EXPECT_EQ(o.status, o.instrument == "IBM" ? "PENDING" : "WORKING") << *o.instrument;
        }
    }
}

TEST_F(IbkrOrderEvents, AnotherClientsOrderWithOurIdIsNeverCancelledForIt) {
    start();
    const std::string ours = place_shown();
    // Another client's order that happens to carry the same order id.
    gateway.push(msg::open_order({.order_id = std::stoi(ours),
                                  .symbol = "MSFT",
                                  .client_id = kOtherClient,
                                  .perm_id = 9001}));
    const event::Orders orders = orders_so_far();
    const auto theirs =
        std::ranges::find_if(orders.orders, [](const Order& o) { return o.instrument == "MSFT"; });
    ASSERT_NE(theirs, orders.orders.end());
    ASSERT_TRUE(theirs->order_chain_id);
    EXPECT_NE(theirs->order_chain_id, ours);

    const Result<std::string> refused = handle->cancel_order("DU1234567", *theirs->order_chain_id);
    ASSERT_FALSE(refused) << "cancelled: " << *refused;
    EXPECT_TRUE(refused.error().display().starts_with("config error: Failed to cancel order: "))
        << refused.error().display();
    EXPECT_EQ(count_of(gateway, kCancelOrder), 0u);
    // Our own order is still cancelled by its id.
    EXPECT_EQ(handle->cancel_order("DU1234567", ours), "Order " + ours + " cancelled");
}

TEST_F(IbkrOrderEvents, ACancelConfirmedOnlyByNotice202ShowsTheOrderCancelled) {
    gateway.on(kCancelOrder, [](const TwsFields& request, TwsSession& session) {
        session.send(msg::notice(std::stoi(request.at(2)), 202, "Order Canceled - reason:"));
    });
    start();
    const std::string id = place_shown();
    const event::Orders before = orders_so_far();
    const Order* working = find_order(before.orders, id);
    ASSERT_TRUE(working);
    EXPECT_EQ(working->status, "WORKING");
    EXPECT_EQ(handle->cancel_order("DU1234567", id), "Order " + id + " cancelled");
    const event::Orders after = orders_so_far();
    const Order* cancelled = find_order(after.orders, id);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, "CANCELLED");
    EXPECT_EQ(cancelled->reject_reason, std::nullopt);
}

TEST_F(IbkrOrderEvents, TheAnswersToACancelAreNotRejections) {
    start();
    const std::string id = place_shown();
    const std::int32_t order_id = std::stoi(id);
    gateway.push(
        msg::order_status(order_id, "Filled", "100", "0", "185.49", std::nullopt, own_client_id()));
    gateway.push_all({
        msg::notice(order_id, 10148,
                    "OrderId " + id +
                        " that needs to be cancelled cannot be cancelled, state: "
                        "Filled."),
        msg::notice(order_id, 161, "Cancel attempted when order is not in a cancellable state."),
        msg::notice(order_id, 10147, "OrderId " + id + " that needs to be cancelled is not found."),
        msg::notice(order_id, 135, "Can't find order with ID = " + id),
    });
    const event::Orders after = orders_so_far();
    const Order* filled = find_order(after.orders, id);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->status, "FILLED");
    EXPECT_EQ(filled->reject_reason, std::nullopt);
    EXPECT_TRUE(rejections.empty());
}

class IbkrPaperSession : public IbkrOrderEvents {
  protected:
    static FakeTwsOptions paper_and_live() {
        FakeTwsOptions options;
        options.accounts = "DU1,U2";
        return options;
    }
    IbkrPaperSession() : IbkrOrderEvents(paper_and_live()) {}
};

TEST_F(IbkrPaperSession, TheLiveAccountsOrdersAreNeverShownRefreshedStreamedOrCancelled) {
    // The live account's working orders, one placed by this client id in an earlier session.
    gateway.on(kReqAllOpenOrders, [this](const TwsFields&, TwsSession& session) {
        const std::int32_t own = own_client_id();
        session.send_all({
            msg::open_order({.order_id = 900, .account = "U2", .client_id = own}),
            msg::open_order({.order_id = 901, .account = "U2", .client_id = kOtherClient}),
            msg::open_order({.order_id = 902, .account = "DU1", .client_id = own}),
            {"53", "1"},
        });
    });
    start({.allow_live = false});
    ASSERT_EQ(handle->account(), "DU1");
    const auto ids = [](const std::vector<Order>& orders) {
        std::vector<std::string> out;
        for (const Order& o : orders) {
            out.push_back(o.order_id.value_or("?") + "@" + o.account.value_or("?"));
        }
        return out;
    };
    const std::vector<std::string> paper_only = {"902@DU1"};
    EXPECT_EQ(ids(initial.orders), paper_only);
    const auto refreshed = handle->get_orders();
    ASSERT_TRUE(refreshed && *refreshed);
    EXPECT_EQ(ids(**refreshed), paper_only);

    const Result<std::string> refused = handle->cancel_order("DU1", "900");
    ASSERT_FALSE(refused) << *refused;
    const std::string text = refused.error().display();
    EXPECT_TRUE(text.starts_with("config error: Failed to cancel order: ")) << text;
    EXPECT_NE(text.find("U2"), std::string::npos) << text;
    EXPECT_EQ(count_of(gateway, kCancelOrder), 0u);

    gateway.push(
        msg::order_status(900, "Submitted", "0", "100", "0", std::nullopt, own_client_id()));
    gateway.push(msg::open_order({.order_id = 901, .account = "U2", .client_id = kOtherClient}));
    const event::Orders streamed = orders_so_far();
    EXPECT_EQ(streamed.account_id, "DU1");
    EXPECT_EQ(ids(streamed.orders), paper_only);
}

TEST_F(IbkrOrderEvents, OrderTypesWithoutALimitHaveNoLimitPrice) {
    gateway.set_open_orders({
        msg::open_order({.order_id = 1, .order_type = "MKT", .limit_price = "0"}),
        msg::open_order({.order_id = 2, .order_type = "STP", .limit_price = "0.0"}),
        msg::open_order({.order_id = 3, .order_type = "LMT", .limit_price = "185.5"}),
    });
    start();
    ASSERT_EQ(initial.orders.size(), 3u);
    EXPECT_EQ(initial.orders[0].limit_price, std::nullopt);
    EXPECT_EQ(initial.orders[1].limit_price, std::nullopt);
    EXPECT_EQ(initial.orders[2].limit_price, 185.5);
}

}  // namespace
}  // namespace velmora::ibkr
