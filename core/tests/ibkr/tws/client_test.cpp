// The client against the loopback fake gateway: the handshake and its failures, routing,
// overlapping requests, time limits, framing across TCP writes and the end of a connection.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "diagnostics.hpp"
#include "ibkr/tws/client.hpp"
#include "ibkr/tws/decode.hpp"
#include "ibkr/tws/wire.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/fake_tws_gateway_clock.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::ibkr::tws {
namespace {

using testing::FakeSummaryRow;
using testing::FakeTwsGateway;
using testing::FakeTwsOptions;
using testing::TwsFields;
using testing::TwsSession;
using testing::TwsWriteMode;
namespace msg = testing::tws_messages;
using namespace std::chrono_literals;

// Timings whose schedules keep a clock that nobody moves unless the test does: the liveness probe
// never comes due, so no test but the probe's own depends on its timing, and a paced request
// waits for its turn until the test moves the clock on.
Timings held_clock(
    std::shared_ptr<testing::ManualTwsClock> clock = testing::ManualTwsClock::make()) {
    Timings timings;
    timings.clock = std::move(clock);
    return timings;
}

// Limits short enough that a stalled step fails fast, long enough for a loaded machine on the
// steps that do answer.
Timings short_limits() {
    Timings timings = held_clock();
    timings.handshake = 30s;
    return timings;
}

std::shared_ptr<TwsClient> connected(const FakeTwsGateway& gateway,
                                     Timings timings = held_clock()) {
    auto client = TwsClient::connect(gateway.address(), 17, timings);
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().text());
    return client ? *client : nullptr;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> symbols(const std::vector<PositionRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.contract.symbol);
    }
    return out;
}

int thread_count() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(tasks);
    }
    return count;
}

TEST(TwsClient, ConnectsAtVersion176AndIsReadyWithIdAndAccounts) {
    FakeTwsOptions options;
    options.accounts = "DU1234567,DU7654321,";
    FakeTwsGateway gateway(options);
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    EXPECT_EQ(gateway.banner(), "v176");
    EXPECT_EQ(gateway.wait_for(71), (TwsFields{"71", "2", "17", ""}));
    EXPECT_EQ(client->server_version(), 176);
    EXPECT_EQ(client->connection_time(), "20240229 12:41:55 Greenwich Mean Time");
    EXPECT_EQ(client->managed_accounts().value(),
              (std::vector<std::string>{"DU1234567", "DU7654321"}));
    EXPECT_EQ(client->next_order_id(), 530);
    EXPECT_EQ(client->next_order_id(), 531);

    // A round trip orders the farm notices (sent before it) into the connection's log.
    ASSERT_TRUE(client->positions().has_value());
    std::vector<std::int32_t> codes;
    for (const auto& notice : client->recent_notices()) {
        codes.push_back(notice.code);
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t>{2104, 2106, 2158}));
}

TEST(TwsClient, ConnectFailuresCarryTheirTexts) {
    using Handshake = FakeTwsOptions::Handshake;
    struct Case {
        const char* name;
        Handshake handshake;
        std::string version;
        std::vector<std::string_view> texts;
    };
    const Case cases[] = {
        {"duplicate client id",
         Handshake::RejectClientId,
         "176",
         {"failed to fill whole buffer", "326"}},
        {"closed after START_API",
         Handshake::CloseAfterStartApi,
         "176",
         {"failed to fill whole buffer"}},
        {"reset after START_API", Handshake::ResetAfterStartApi, "176", {"connection reset"}},
        {"closed before the reply",
         Handshake::CloseBeforeReply,
         "176",
         {"failed to fill whole buffer"}},
        {"reset before the reply", Handshake::ResetBeforeReply, "176", {"connection reset"}},
        {"older server version", Handshake::Normal, "175", {"server version 175 is not supported"}},
        {"newer server version", Handshake::Normal, "177", {"server version 177 is not supported"}},
        {"redirect", Handshake::Normal, "-1", {"redirects"}},
    };
    for (const auto& c : cases) {
        FakeTwsOptions options;
        options.handshake = c.handshake;
        options.server_version = c.version;
        FakeTwsGateway gateway(options);
        auto client = TwsClient::connect(gateway.address(), 17, short_limits());
        ASSERT_FALSE(client.has_value()) << c.name;
        for (const auto text : c.texts) {
            EXPECT_TRUE(contains(client.error().text(), text))
                << c.name << ": " << client.error().text();
        }
        EXPECT_TRUE(gateway.wait_for_disconnect()) << c.name << ": the socket stays open";
    }
    // A wrong version never gets START_API.
    FakeTwsOptions old;
    old.server_version = "175";
    FakeTwsGateway gateway(old);
    ASSERT_FALSE(TwsClient::connect(gateway.address(), 17).has_value());
    ASSERT_TRUE(gateway.wait_for_disconnect());
    EXPECT_TRUE(gateway.received().empty());
}

TEST(TwsClient, ARefusedPortSaysConnectionRefused) {
    // A port that was just free and is not listened on.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    auto client = TwsClient::connect(target, 17);
    ASSERT_FALSE(client.has_value());
    EXPECT_TRUE(contains(client.error().text(), "Connection refused")) << client.error().text();
    EXPECT_TRUE(contains(client.error().text(), target));
}

TEST(TwsClient, BadAddressesFailBeforeAnyConnect) {
    for (const char* address :
         {"127.0.0.1", "127.0.0.1:", ":4002", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:40x2"}) {
        auto client = TwsClient::connect(address, 17);
        ASSERT_FALSE(client.has_value()) << address;
        EXPECT_TRUE(contains(client.error().text(), "invalid TWS address")) << address;
    }
}

TEST(TwsClient, NotReadyWithoutBothIdAndAccounts) {
    using Handshake = FakeTwsOptions::Handshake;
    const std::pair<Handshake, const char*> cases[] = {
        {Handshake::OnlyManagedAccounts, "no NEXT_VALID_ID within 2000 ms"},
        {Handshake::OnlyNextValidId, "no MANAGED_ACCTS within 2000 ms"},
        {Handshake::StallBeforeReply, "no server version reply within 2000 ms"},
    };
    for (const auto& [handshake, text] : cases) {
        FakeTwsOptions options;
        options.handshake = handshake;
        FakeTwsGateway gateway(options);
        Timings timings = held_clock();
        // The fake never sends the missing message; the steps before it answer at once, and a
        // loaded machine needs well more than a few milliseconds for them.
        timings.handshake = 2s;
        auto client = TwsClient::connect(gateway.address(), 17, timings);
        ASSERT_FALSE(client.has_value()) << text;
        EXPECT_TRUE(contains(client.error().text(), text)) << client.error().text();
        EXPECT_TRUE(gateway.wait_for_disconnect()) << text;
    }
}

TEST(TwsClient, AStalledReplyFailsNamingTheRequestAndItsLimit) {
    struct Case {
        int message_id;
        std::function<std::optional<Error>(TwsClient&)> call;
        const char* text;
    };
    const auto list_failure = [](auto reply) -> std::optional<Error> {
        if (!reply) {
            return reply.error();
        }
        return reply->failure;
    };
    const auto call_failure = [](auto reply) -> std::optional<Error> {
        if (!reply) {
            return reply.error();
        }
        return std::nullopt;
    };
    const Case cases[] = {
        {61, [&](TwsClient& c) { return list_failure(c.positions()); },
         "positions request got no complete answer from TWS within 250 ms"},
        {16, [&](TwsClient& c) { return list_failure(c.all_open_orders()); },
         "open orders request got no complete answer from TWS within 250 ms"},
        {62, [&](TwsClient& c) { return list_failure(c.account_summary("All", "NetLiquidation")); },
         "account summary request 530 got no complete answer from TWS within 250 ms"},
        {81, [&](TwsClient& c) { return call_failure(c.matching_symbols("AAP")); },
         "matching symbols request 530 got no complete answer from TWS within 250 ms"},
        {9,
         [&](TwsClient& c) {
             Contract contract;
             contract.symbol = "AAPL";
             return call_failure(c.contract_details(contract));
         },
         "contract details request 530 got no complete answer from TWS within 250 ms"},
    };
    for (const auto& c : cases) {
        FakeTwsGateway gateway;
        auto gate = gateway.stall(c.message_id);
        Timings timings = held_clock();
        timings.positions = timings.open_orders = timings.account_summary = 250ms;
        timings.matching_symbols = timings.contract_details = 250ms;
        auto client = connected(gateway, timings);
        ASSERT_TRUE(client);
        const auto failure = c.call(*client);
        ASSERT_TRUE(failure.has_value()) << c.text;
        EXPECT_EQ(failure->text(), c.text);
        gate->release();
        EXPECT_TRUE(client->is_connected()) << "a slow answer does not end the connection";
    }
}

TEST(TwsClient, OverlappingPositionFetchesEachGetACompleteList) {
    FakeTwsGateway gateway;
    gateway.set_positions({msg::position("DU1234567", 265598, "AAPL", "100", "182.45"),
                           msg::position("DU1234567", 272093, "MSFT", "-5", "410.1"),
                           msg::position("DU7654321", 265598, "AAPL", "10", "180")});
    auto gate = gateway.stall(61);
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    auto first = std::async(std::launch::async, [&] { return client->positions(); });
    ASSERT_TRUE(gateway.wait_for(61, 1));  // the first fetch's request is held by the fake
    auto second = std::async(std::launch::async, [&] { return client->positions(); });
    gate->release();
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a && b);
    const std::vector<std::string> all = {"AAPL", "MSFT", "AAPL"};
    EXPECT_TRUE(a->complete());
    EXPECT_TRUE(b->complete());
    EXPECT_EQ(symbols(a->items), all);
    EXPECT_EQ(symbols(b->items), all);
    EXPECT_EQ(a->items[1].position, -5.0);
    // Each fetch sent its own request and cancelled its subscription.
    EXPECT_TRUE(gateway.wait_for(61, 2));
    EXPECT_TRUE(gateway.wait_for(64, 2));
}

TEST(TwsClient, OverlappingOpenOrderFetchesAndSummariesEachGetTheirOwnAnswers) {
    FakeTwsGateway gateway;
    gateway.set_open_orders({msg::open_order({}), msg::order_status(7, "Submitted")});
    gateway.set_account_summary({{"DU1234567", "NetLiquidation", "1000.5", "USD"},
                                 {"DU1234567", "AccountType", "INDIVIDUAL", ""}});
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    std::vector<std::future<Result<ListReply<OrderUpdate>>>> orders;
    std::vector<std::future<Result<ListReply<AccountSummaryRow>>>> summaries;
    for (int i = 0; i < 3; ++i) {
        orders.push_back(std::async(std::launch::async, [&] { return client->all_open_orders(); }));
        summaries.push_back(std::async(std::launch::async, [&] {
            return client->account_summary("All", "NetLiquidation,AccountType");
        }));
    }
    std::set<std::int32_t> summary_ids;
    for (auto& future : orders) {
        const auto reply = future.get();
        ASSERT_TRUE(reply && reply->complete());
        ASSERT_EQ(reply->items.size(), 2u);
        EXPECT_EQ(std::get<OpenOrder>(reply->items[0]).order_id, 7);
        EXPECT_EQ(std::get<OrderStatus>(reply->items[1]).status, "Submitted");
    }
    for (auto& future : summaries) {
        const auto reply = future.get();
        ASSERT_TRUE(reply && reply->complete())
            << (reply && reply->failure ? reply->failure->text() : "");
        ASSERT_EQ(reply->items.size(), 2u);
        EXPECT_EQ(reply->items[0].value, "1000.5");
        EXPECT_EQ(reply->items[1].value, "INDIVIDUAL");
        summary_ids.insert(reply->items[0].req_id);
    }
    EXPECT_EQ(summary_ids.size(), 3u);
}

TEST(TwsClient, MessagesSplitAcrossAndCoalescedWithinWritesAreFramed) {
    for (const auto mode : {TwsWriteMode::Split, TwsWriteMode::Coalesced, TwsWriteMode::Whole}) {
        FakeTwsGateway gateway;
        gateway.set_write_mode(mode);
        gateway.set_positions({msg::position("DU1234567", 265598, "AAPL", "100", "182.45"),
                               msg::position("DU1234567", 272093, "MSFT", "5", "410.1")});
        gateway.set_open_orders({msg::open_order({}), msg::order_status(7, "Submitted")});
        auto client = connected(gateway);
        ASSERT_TRUE(client);
        const auto positions = client->positions();
        ASSERT_TRUE(positions && positions->complete());
        EXPECT_EQ(symbols(positions->items), (std::vector<std::string>{"AAPL", "MSFT"}));
        const auto orders = client->all_open_orders();
        ASSERT_TRUE(orders && orders->complete());
        EXPECT_EQ(orders->items.size(), 2u);
    }
}

TEST(TwsClient, AListCutOffByADropKeepsItsRowsAndSaysWhy) {
    FakeTwsGateway gateway;
    gateway.on(61, [](const TwsFields&, TwsSession& session) {
        session.send(msg::position("DU1234567", 265598, "AAPL", "100", "182.45"));
        session.close();
    });
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    const auto reply = client->positions();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(symbols(reply->items), (std::vector<std::string>{"AAPL"}));
    ASSERT_FALSE(reply->complete());
    EXPECT_EQ(reply->failure->text(),
              "positions: the TWS connection is closed (the gateway ended the stream)");
    // Later calls fail at once with the same reason.
    const auto later = client->positions();
    ASSERT_FALSE(later.has_value());
    EXPECT_TRUE(contains(later.error().text(), "the TWS connection is closed"));
    EXPECT_FALSE(client->is_connected());
}

TEST(TwsClient, SubmitsOrdersAndRoutesTheirUpdatesByOrderId) {
    FakeTwsGateway gateway;
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates.has_value());
    Contract contract;
    contract.symbol = "AAPL";
    const Order order{.action = "BUY",
                      .total_quantity = 100,
                      .order_type = "LMT",
                      .limit_price = 185.5,
                      .tif = "DAY",
                      .account = "DU1234567"};
    const auto id = client->place_order(contract, order);
    ASSERT_TRUE(id.has_value());
    const auto placed = gateway.wait_for(3);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->size(), 115u);
    auto first = updates->next_for(30s);
    auto second = updates->next_for(30s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::get<OpenOrder>(*first).order_id, *id);
    EXPECT_EQ(placed->at(1), std::to_string(*id));
    EXPECT_EQ(std::get<OpenOrder>(*first).limit_price, 185.5);
    EXPECT_EQ(std::get<OrderStatus>(*second).status, "Submitted");

    // Fills, commissions and order notices reach the stream too; connection notices do not.
    ASSERT_TRUE(gateway.push_all({msg::notice(-1, 2104, "farm OK"), msg::execution(*id, "e1"),
                                  msg::commission_report("e1"),
                                  msg::notice(*id, 399, "Order message error")}));
    EXPECT_EQ(std::get<Execution>(updates->next_for(30s).value()).exec_id, "e1");
    EXPECT_EQ(std::get<CommissionReport>(updates->next_for(30s).value()).commission, 1.0);
    EXPECT_EQ(std::get<Notice>(updates->next_for(30s).value()).code, 399);
    EXPECT_FALSE(updates->try_next().has_value());
}

TEST(TwsClient, OrderMessagesBeforeTheFirstStreamAreKeptForIt) {
    FakeTwsGateway gateway;
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    ASSERT_TRUE(gateway.push(msg::order_status(7, "Filled", "100", "0", "185.49")));
    ASSERT_TRUE(client->positions().has_value());  // the push has been read
    auto updates = client->order_updates();
    ASSERT_TRUE(updates.has_value());
    const auto kept = updates->try_next();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(std::get<OrderStatus>(*kept).status, "Filled");
}

TEST(TwsClient, CancelRepliesCarryTheStatusesAndNoticesOfThatOrder) {
    FakeTwsGateway gateway;
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    Contract contract;
    contract.symbol = "AAPL";
    auto updates = client->order_updates();
    ASSERT_TRUE(updates.has_value());
    const auto placed = client->place_order(
        contract, Order{.action = "BUY", .total_quantity = 1, .order_type = "MKT"});
    ASSERT_TRUE(placed.has_value());
    const std::int32_t id = *placed;
    // The order's own replies come first; the cancel's stream holds only what follows it.
    ASSERT_TRUE(updates->next_for(30s) && updates->next_for(30s));

    auto replies = client->cancel_order(id);
    ASSERT_TRUE(replies.has_value());
    EXPECT_EQ(gateway.wait_for(4), (TwsFields{"4", "1", std::to_string(id), ""}));
    EXPECT_EQ(std::get<OrderStatus>(replies->next().value()).status, "Cancelled");
    EXPECT_EQ(std::get<Notice>(replies->next().value()).code, 202);

    auto unknown = client->cancel_order(99);
    ASSERT_TRUE(unknown.has_value());
    const auto reply = unknown->next();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(std::get<Notice>(*reply).code, 10147);
    EXPECT_EQ(std::get<Notice>(*reply).id, 99);
}

TEST(TwsClient, ACancelAnsweredWithSilenceEndsAfterItsLimit) {
    FakeTwsGateway gateway;
    gateway.on(4, [](const TwsFields&, TwsSession&) {});
    Timings timings = held_clock();
    timings.cancel_reply = 200ms;
    auto client = connected(gateway, timings);
    ASSERT_TRUE(client);
    auto replies = client->cancel_order(7);
    ASSERT_TRUE(replies.has_value());
    EXPECT_EQ(replies->next().error(), StreamEnd::TimedOut);
}

TEST(TwsClient, PnlUpdatesCarryUnsetValuesAsAbsent) {
    FakeTwsGateway gateway;
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU1234567");
    ASSERT_TRUE(pnl.has_value());
    const auto request = gateway.wait_for(92);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (TwsFields{"92", std::to_string(pnl->request_id()), "DU1234567", ""}));
    ASSERT_TRUE(gateway.push_all({msg::pnl(pnl->request_id(), "-1250.5", "3400.25", "812.0"),
                                  // another request's: not ours
                                  msg::pnl(pnl->request_id() + 1000, "1", "1", "1")}));
    const auto first = pnl->next();
    ASSERT_TRUE(gateway.push(
        msg::pnl(pnl->request_id(), "0.0", "1.7976931348623157E308", "1.7976931348623157E308")));
    const auto second = pnl->next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->daily_pnl, -1250.5);
    EXPECT_EQ(first->unrealized_pnl, 3400.25);
    EXPECT_EQ(first->realized_pnl, 812.0);
    EXPECT_EQ(second->daily_pnl, 0.0);
    EXPECT_EQ(second->unrealized_pnl, std::nullopt);
    EXPECT_EQ(second->realized_pnl, std::nullopt);

    // Dropping the subscription cancels it at the gateway.
    const std::int32_t req_id = pnl->request_id();
    pnl = std::unexpected(Error::io(IoError{"dropped"}));
    EXPECT_EQ(gateway.wait_for(93), (TwsFields{"93", std::to_string(req_id)}));
}

TEST(TwsClient, APnlSubscriptionKeepsOnlyTheNewestUpdate) {
    FakeTwsGateway gateway;
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU1234567");
    ASSERT_TRUE(pnl.has_value());
    const std::int32_t id = pnl->request_id();
    // Each update carries the whole figures: a reader that fell behind gets the newest only.
    ASSERT_TRUE(gateway.push_all({msg::pnl(id, "1", "1", "1"), msg::pnl(id, "2", "2", "2"),
                                  msg::pnl(id, "3", "3", "3"), msg::order_status(7, "Submitted")}));
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    ASSERT_TRUE(updates->next_for(60s));  // routed in order: the updates above have arrived
    EXPECT_EQ(pnl->next()->daily_pnl, 3.0);
    EXPECT_EQ(pnl->next_for(0ms).error(), StreamEnd::TimedOut);
}

TEST(TwsClient, APnlRefusalEndsTheSubscription) {
    FakeTwsGateway gateway;
    gateway.on(92, [](const TwsFields& request, TwsSession& session) {
        session.send(msg::notice(std::stoi(request[1]), 321, "Error validating request"));
    });
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU1234567");
    ASSERT_TRUE(pnl.has_value());
    EXPECT_FALSE(pnl->next().has_value());
    ASSERT_TRUE(pnl->refusal().has_value());
    EXPECT_EQ(pnl->refusal()->code, 321);
    EXPECT_TRUE(client->is_connected());
}

TEST(TwsClient, MatchingSymbolsAndContractDetails) {
    FakeTwsGateway gateway;
    gateway.set_symbol_samples(
        {msg::symbol_sample(265598, "AAPL", "NASDAQ", "USD", {"CFD", "OPT"}, "APPLE INC"),
         msg::symbol_sample(38709539, "AAPL", "MEXI", "MXN", {}, "APPLE")});
    gateway.set_contract_data({msg::contract_data_fields(
        "AAPL", 265598, "0.01", "APPLE INC", "20240229:0930-20240229:1600;20240301:CLOSED")});
    const auto clock = testing::ManualTwsClock::make();
    auto client = connected(gateway, held_clock(clock));
    ASSERT_TRUE(client);

    const auto samples = client->matching_symbols("AAP");
    ASSERT_TRUE(samples.has_value()) << samples.error().text();
    ASSERT_EQ(samples->size(), 2u);
    EXPECT_EQ((*samples)[0].description, "APPLE INC");
    EXPECT_EQ((*samples)[1].primary_exchange, "MEXI");

    Contract contract;
    contract.symbol = "AAPL";
    const auto details = client->contract_details(contract);
    ASSERT_TRUE(details.has_value()) << details.error().text();
    ASSERT_EQ(details->size(), 1u);
    EXPECT_EQ((*details)[0].contract.con_id, 265598);
    EXPECT_EQ((*details)[0].min_tick, 0.01);
    EXPECT_EQ(hours_entries((*details)[0].trading_hours),
              (std::vector<std::string>{"20240229:0930-20240229:1600", "20240301:CLOSED"}));

    gateway.set_symbol_samples({});
    gateway.set_contract_data({});
    clock->advance(1s);  // each lookup in its own second, as the gateway asks
    EXPECT_EQ(client->matching_symbols("ZZZZ").value().size(), 0u);
    EXPECT_EQ(client->contract_details(contract).value().size(), 0u);  // error 200

    gateway.on(81, [](const TwsFields& request, TwsSession& session) {
        session.send(msg::notice(std::stoi(request[1]), 322, "Error processing request"));
    });
    clock->advance(1s);
    const auto refused = client->matching_symbols("AAP");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "matching symbols refused by TWS: error 322: Error processing request");
}

TEST(TwsClient, UnknownAndMalformedMessagesAreSkippedByTheirLength) {
    FakeTwsGateway gateway;
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates.has_value());
    ASSERT_TRUE(gateway.push_all({{"107", "1", "whatever", "fields"},  // an id we do not read
                                  {"3", "7", "Filled", "not-a-number"},
                                  {"3"},
                                  msg::order_status(7, "Filled", "100", "0", "185.49")}));
    const auto update = updates->next_for(30s);
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(std::get<OrderStatus>(*update).filled, 100.0);
    EXPECT_TRUE(client->is_connected());
}

TEST(TwsClient, ALengthOverTheLimitClosesTheConnectionWithAClearError) {
    FakeTwsGateway gateway;
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(gateway.push_raw(std::string("\x01\x00\x00\x00", 4)));
    EXPECT_EQ(updates->next_for(60s).error(), StreamEnd::Closed);
    const auto after = client->positions();
    ASSERT_FALSE(after.has_value());
    EXPECT_TRUE(contains(after.error().text(), "over the limit of 16777215"))
        << after.error().text();
    EXPECT_TRUE(gateway.wait_for_disconnect());
}

TEST(TwsClient, OrderIdsAreUniqueAcrossThreads) {
    FakeTwsGateway gateway;
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    std::vector<std::future<std::vector<std::int32_t>>> takers;
    for (int t = 0; t < 4; ++t) {
        takers.push_back(std::async(std::launch::async, [&] {
            std::vector<std::int32_t> ids;
            for (int i = 0; i < 500; ++i) {
                ids.push_back(client->next_order_id());
            }
            return ids;
        }));
    }
    std::set<std::int32_t> all;
    for (auto& taker : takers) {
        for (const auto id : taker.get()) {
            EXPECT_GE(id, 530);
            all.insert(id);
        }
    }
    EXPECT_EQ(all.size(), 2000u);
}

TEST(TwsClient, AGatewayDisconnectEndsEverySubscription) {
    FakeTwsGateway gateway;
    gateway.on(4, [](const TwsFields&, TwsSession&) {});  // the cancel stays unanswered
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    auto pnl = client->pnl("DU1234567");
    auto cancel = client->cancel_order(7);
    ASSERT_TRUE(updates && pnl && cancel);
    ASSERT_TRUE(gateway.wait_for(4));
    auto pnl_wait = std::async(std::launch::async, [&] { return pnl->next(); });
    gateway.reset_connection();
    EXPECT_FALSE(pnl_wait.get().has_value());
    EXPECT_EQ(cancel->next().error(), StreamEnd::Closed);
    EXPECT_EQ(updates->next_for(60s).error(), StreamEnd::Closed);
    EXPECT_TRUE(updates->ended());
    EXPECT_FALSE(client->is_connected());
    const auto later = client->matching_symbols("AAP");
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().text(),
              "matching symbols: the TWS connection is closed (connection reset by peer)");
}

TEST(TwsClient, DroppingTheLastReferenceClosesTheSocketAndEndsTheReader) {
    // ThreadSanitizer starts a helper thread of its own with the process's first new thread;
    // one thread made and joined first keeps that helper out of the count.
    std::thread([] {}).join();
    const int threads_before = thread_count();
    {
        FakeTwsGateway gateway;
        auto client = connected(gateway);
        ASSERT_TRUE(client);
        auto updates = client->order_updates();
        auto pnl = client->pnl("DU1234567");
        ASSERT_TRUE(updates && pnl);
        auto pnl_wait = std::async(std::launch::async, [&] { return pnl->next(); });
        client.reset();  // the subscriptions do not keep it alive
        EXPECT_FALSE(pnl_wait.get().has_value());
        EXPECT_TRUE(updates->ended());
        EXPECT_TRUE(gateway.wait_for_disconnect());
    }
    EXPECT_EQ(thread_count(), threads_before);
}

TEST(TwsClient, ALateAnswerNeverFeedsTheNextFetchOfItsKind) {
    // A long late list: were the next fetch to take it, it would see its tail at least.
    std::vector<TwsFields> late_rows;
    for (int i = 0; i < 2'000; ++i) {
        late_rows.push_back(msg::position("DU1234567", 100'000 + i, "OLD", "1", "1"));
    }
    late_rows.push_back({"62", "1"});
    FakeTwsGateway gateway;
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto late = std::make_shared<testing::TwsGate>();
    gateway.on(61, [calls, late, late_rows](const TwsFields&, TwsSession& session) {
        if (++*calls == 1) {
            late->wait();  // the first answer comes only after its fetch has given up
            session.send_all(late_rows);
            return;
        }
        session.send_all({msg::position("DU1234567", 265598, "AAPL", "100", "182.45"),
                          msg::position("DU1234567", 272093, "MSFT", "-5", "410.1"),
                          {"62", "1"}});
    });
    Timings timings = held_clock();
    // The first fetch gives up after this, its answer held back; the second, answered at once,
    // must end within it too, which a loaded machine needs more than a few milliseconds for.
    timings.positions = 5s;
    timings.late_answer = 60s;  // not a timing: the late answer is released below, not raced
    auto client = connected(gateway, timings);
    ASSERT_TRUE(client);
    const auto first = client->positions();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->complete());
    late->release();
    const auto second = client->positions();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->complete()) << second->failure->text();
    EXPECT_EQ(symbols(second->items), (std::vector<std::string>{"AAPL", "MSFT"}));
    EXPECT_TRUE(client->is_connected());
    // The second request went out only once the first answer had ended.
    EXPECT_TRUE(gateway.wait_for(61, 2));
    late->release();
}

TEST(TwsClient, ALateAnswerThatNeverEndsEndsTheConnection) {
    for (const int request : {61, 16}) {
        FakeTwsGateway gateway;
        gateway.on(request, [](const TwsFields&, TwsSession&) {});
        Timings timings = held_clock();
        timings.positions = timings.open_orders = timings.late_answer = 100ms;
        auto client = connected(gateway, timings);
        ASSERT_TRUE(client);
        // Whether the fetch was answered at all, and the failure of its list.
        const auto fetch = [&]() -> Result<std::optional<Error>> {
            if (request == 61) {
                auto reply = client->positions();
                if (!reply) {
                    return std::unexpected(reply.error());
                }
                return reply->failure;
            }
            auto reply = client->all_open_orders();
            if (!reply) {
                return std::unexpected(reply.error());
            }
            return reply->failure;
        };
        const auto first = fetch();
        ASSERT_TRUE(first && *first) << request;
        // No answer of this kind could be told from the unfinished one any more.
        const auto second = fetch();
        EXPECT_FALSE(second) << request;
        EXPECT_FALSE(client->is_connected()) << request;
        EXPECT_EQ(gateway.received().back().at(0), std::to_string(request))
            << "no second request was sent";
    }
}

// The liveness probe on a clock the test moves: every bound is crossed by an advance of the
// test's own, never by how fast a loaded machine gets there. The defaults: a probe after 10 s of
// silence, the gateway lost when nothing comes for 10 s after it.
class TwsClientLiveness : public ::testing::Test {
  protected:
    static constexpr int kReqCurrentTime = 49;

    void connect_client() {
        client = connected(gateway, held_clock(clock));
        ASSERT_TRUE(client);
        auto opened = client->order_updates();
        ASSERT_TRUE(opened);
        updates.emplace(std::move(*opened));
        // Everything the handshake sent has been read once this has: the schedule starts here.
        gateway_says(999);
    }

    // Moves the clock on and waits until the probe has looked at the new time.
    void advance(std::chrono::milliseconds by) {
        clock->advance(by);
        ASSERT_TRUE(clock->settled()) << "the probe has stopped";
    }

    // The gateway sends an order status and the client has read it.
    void gateway_says(std::int32_t order_id) {
        ASSERT_TRUE(gateway.push(msg::order_status(order_id, "Submitted")));
        const auto update = updates->next_for(60s);
        ASSERT_TRUE(update) << "the connection ended";
        ASSERT_EQ(std::get<OrderStatus>(*update).order_id, order_id);
    }

    std::shared_ptr<testing::ManualTwsClock> clock = testing::ManualTwsClock::make();
    FakeTwsGateway gateway;
    std::shared_ptr<TwsClient> client;
    std::optional<OrderUpdates> updates;
};

TEST_F(TwsClientLiveness, AGatewayThatKeepsSendingIsNeitherProbedNorTakenForLost) {
    connect_client();
    // Busy: something every 9 s, so never 10 s of silence and never a probe.
    for (std::int32_t id = 1; id <= 5; ++id) {
        advance(9s);
        gateway_says(id);
    }
    EXPECT_EQ(gateway.received_count(kReqCurrentTime), 0u);

    // Quiet for 10 s: a probe, whose answer the gateway holds back behind other work while it
    // goes on sending. Each message read proves it alive, long past the probe's own bound.
    auto held = gateway.stall(kReqCurrentTime);
    advance(10s);
    ASSERT_TRUE(gateway.wait_for(kReqCurrentTime));
    for (std::int32_t id = 6; id <= 10; ++id) {
        advance(9s);
        gateway_says(id);
    }
    EXPECT_TRUE(client->is_connected());
    held->release();
}

TEST_F(TwsClientLiveness, AGatewayThatFallsSilentIsLostWhenItsProbeGoesUnansweredForTheBound) {
    // The first probe is answered, the answer followed by a marker that shows it was read; the
    // gateway then hangs with its socket open.
    auto probes = std::make_shared<std::atomic<int>>(0);
    gateway.on(kReqCurrentTime, [probes](const TwsFields&, TwsSession& session) {
        if (++*probes == 1) {
            session.send_all({{"49", "1", "1709219047"}, msg::order_status(1, "Submitted")});
        }
    });
    connect_client();
    advance(10s);
    ASSERT_TRUE(gateway.wait_for(kReqCurrentTime, 1));
    ASSERT_TRUE(updates->next_for(60s));  // the marker: the answer has been read

    // An answered probe starts the count again: the next one after another 10 s of silence.
    advance(10s);
    ASSERT_TRUE(gateway.wait_for(kReqCurrentTime, 2));
    advance(9'999ms);
    EXPECT_TRUE(client->is_connected()) << "lost before the probe's bound";
    clock->advance(1ms);
    EXPECT_EQ(updates->next_for(60s).error(), StreamEnd::Closed);
    EXPECT_FALSE(client->is_connected());
    const auto later = client->positions();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text(),
              "positions: the TWS connection is closed (the gateway did not answer a liveness "
              "probe within 10000 ms)");
}

// A gateway that hangs in the middle of a message: it announced 4,000 bytes and sends one byte
// every 2 s. Bytes of a message that never completes prove nothing; it is lost as a silent one
// is, once its probe has gone unanswered for the bound.
TEST_F(TwsClientLiveness, AMessageTricklingInAByteAtATimeIsLostWithinTheProbesBound) {
    connect_client();
    // Its answer could not pass the torn message anyway.
    auto held = gateway.stall(kReqCurrentTime);
    ASSERT_TRUE(gateway.push_raw(std::string("\x00\x00\x0f\xa0", 4) + "3"));
    const auto trickle = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            advance(2s);
            ASSERT_TRUE(gateway.push_raw(std::string(1, '\0')));
        }
    };
    trickle(5);
    ASSERT_TRUE(gateway.wait_for(kReqCurrentTime)) << "no probe after 10 s without a message";
    trickle(4);
    EXPECT_TRUE(client->is_connected()) << "lost before the probe's bound";
    clock->advance(2s);
    EXPECT_EQ(updates->next_for(60s).error(), StreamEnd::Closed);
    EXPECT_FALSE(client->is_connected());
    held->release();
}

// The gateway takes one matching-symbols request a second. The clock is the test's: a lookup
// waits for its turn until the test moves it there.
TEST(TwsClientPacing, OneMatchingSymbolsRequestASecondAndTheNewestWaitingLookupGoes) {
    constexpr int kReqMatchingSymbols = 81;
    const auto clock = testing::ManualTwsClock::make();
    const auto turn = clock->now() + 1s;
    FakeTwsGateway gateway;
    gateway.set_symbol_samples(
        {msg::symbol_sample(265598, "AAPL", "NASDAQ", "USD", {}, "APPLE INC")});
    auto client = connected(gateway, held_clock(clock));
    ASSERT_TRUE(client);
    const auto patterns = [&] {
        std::vector<std::string> sent;
        for (const TwsFields& fields : gateway.received()) {
            if (fields.at(0) == std::to_string(kReqMatchingSymbols)) {
                sent.push_back(fields.at(2));
            }
        }
        return sent;
    };

    // "b" goes at once; "AAPL", typed 100 ms later, waits for the second to be over.
    ASSERT_TRUE(client->matching_symbols("b"));
    clock->advance(100ms);
    auto second = std::async(std::launch::async, [&] { return client->matching_symbols("AAPL"); });
    ASSERT_TRUE(clock->waited_for(turn)) << "the second lookup did not wait for its turn";
    EXPECT_EQ(patterns(), std::vector<std::string>{"b"});

    // A newer lookup takes the waiting one's place; the one it replaced is never sent.
    auto third = std::async(std::launch::async, [&] { return client->matching_symbols("AAPL "); });
    const auto dropped = second.get();
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().text(),
              "matching symbols: not sent: a newer request took its turn (TWS takes one a "
              "second)");
    clock->advance(900ms);
    const auto answered = third.get();
    ASSERT_TRUE(answered) << answered.error().text();
    EXPECT_EQ(answered->size(), 1u);
    EXPECT_EQ(patterns(), (std::vector<std::string>{"b", "AAPL "}));
}

// A SYMBOL_SAMPLES body of `count` minimal samples: 16 MB for 1.6 million.
std::string symbol_samples_body(std::int32_t req_id, int count) {
    std::string body = "79";
    body.push_back('\0');
    body += std::to_string(req_id);
    body.push_back('\0');
    body += std::to_string(count);
    body.push_back('\0');
    static const std::string kSample(
        "1\0\0\0\0\0"
        "0\0\0\0",
        10);
    body.reserve(body.size() + kSample.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        body += kSample;
    }
    return body;
}

TEST(TwsClient, AHugeMessageIsNeitherDecodedForNobodyNorKeptForItsRequest) {
    constexpr int kSamples = 1'600'000;
    FakeTwsGateway gateway;
    auto next_answer_huge = std::make_shared<std::atomic<bool>>(false);
    // The ids the client will use: connect takes none, so the first request has the first id.
    const auto unsolicited =
        std::make_shared<const std::string>(wire::frame(symbol_samples_body(1530, kSamples)));
    const auto huge =
        std::make_shared<const std::string>(wire::frame(symbol_samples_body(531, kSamples)));
    gateway.on(
        81, [next_answer_huge, unsolicited, huge](const TwsFields& request, TwsSession& session) {
            if (next_answer_huge->exchange(false)) {
                session.send_raw(*huge);
                return;
            }
            // A message for a request nobody waits for comes first, then the real answer.
            session.send_raw(*unsolicited);
            session.send({"79", request.at(1), "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "0",
                          "APPLE INC", ""});
        });
    const auto clock = testing::ManualTwsClock::make();
    Timings timings = held_clock(clock);
    // A bound against hangs only: 16 MB cross the loopback first, slowly under a sanitizer.
    timings.matching_symbols = 300s;
    auto client = connected(gateway, timings);
    ASSERT_TRUE(client);
    const auto answered = client->matching_symbols("AAP");
    ASSERT_TRUE(answered) << answered.error().text();
    ASSERT_EQ(answered->size(), 1u);
    EXPECT_EQ(answered->at(0).symbol, "AAPL");

    // An answer with more samples than the gateway ever sends is refused, not kept.
    next_answer_huge->store(true);
    clock->advance(1s);  // the next lookup's turn
    const auto refused = client->matching_symbols("AAP");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "matching symbols: TWS sent an answer that cannot be read (TWS message 79: field 3 "
              "is a count over the limit of 64: 1600000)");
    EXPECT_TRUE(client->is_connected());
}

// Fifteen samples of 1 MiB descriptions each: what is kept and handed on is a sample's worth.
std::vector<TwsFields> oversized_samples() {
    std::vector<TwsFields> samples;
    for (int i = 0; i < 15; ++i) {
        samples.push_back(
            msg::symbol_sample(265598 + i, "AAPL", "NASDAQ", "USD", {}, std::string(1 << 20, 'A')));
    }
    return samples;
}

TEST(TwsClient, SampleDescriptionsBeyondTheirBoundAreCut) {
    FakeTwsGateway gateway;
    gateway.set_symbol_samples(oversized_samples());
    // 15 MiB of answer may take a loaded machine longer than a gateway's answer should.
    Timings timings = held_clock();
    timings.matching_symbols = 60s;
    auto client = connected(gateway, timings);
    ASSERT_TRUE(client);
    const auto samples = client->matching_symbols("AAP");
    ASSERT_TRUE(samples) << samples.error().text();
    ASSERT_EQ(samples->size(), 15u);
    for (const SymbolSample& sample : *samples) {
        EXPECT_EQ(sample.description, std::string(kMaxSampleText, 'A'));
    }
}

TEST(TwsClient, OrdersReachTheWireInIncreasingIdOrderFromManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kOrdersPerThread = 1'250;
    FakeTwsGateway gateway;
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::int32_t> ids;
    };
    auto seen = std::make_shared<Seen>();
    gateway.on(3, [seen](const TwsFields& request, TwsSession&) {
        {
            std::lock_guard lock(seen->mutex);
            seen->ids.push_back(std::stoi(request.at(1)));
        }
        seen->changed.notify_all();
    });
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    Contract contract;
    contract.symbol = "AAPL";
    const Order order{.action = "BUY", .total_quantity = 1, .order_type = "MKT"};
    std::vector<std::thread> placers;
    for (int t = 0; t < kThreads; ++t) {
        placers.emplace_back([&] {
            for (int i = 0; i < kOrdersPerThread; ++i) {
                // A request id taken between orders must not disturb their order.
                if (i % 100 == 0) {
                    (void)client->next_order_id();
                }
                EXPECT_TRUE(client->place_order(contract, order).has_value());
            }
        });
    }
    for (auto& placer : placers) {
        placer.join();
    }
    std::unique_lock lock(seen->mutex);
    ASSERT_TRUE(seen->changed.wait_for(lock, 60s, [&] {
        return seen->ids.size() == static_cast<std::size_t>(kThreads * kOrdersPerThread);
    }));
    const auto backwards = std::ranges::adjacent_find(seen->ids, std::greater_equal<>());
    EXPECT_EQ(backwards, seen->ids.end())
        << "order " << *backwards << " went out before " << *std::next(backwards);
}

TEST(TwsClient, TheNextOrderIdGoesAboveTheOpenOrdersOfThisClient) {
    FakeTwsGateway gateway;  // NEXT_VALID_ID 530
    gateway.set_open_orders({msg::open_order({.order_id = 900, .client_id = 17}),
                             msg::order_status(901, "PreSubmitted", "0", "100", "0", 1, 17),
                             // Ids of other clients count only for them.
                             msg::open_order({.order_id = 5000, .client_id = 18})});
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    const auto open = client->all_open_orders();
    ASSERT_TRUE(open && open->complete());
    Contract contract;
    contract.symbol = "AAPL";
    const auto placed = client->place_order(
        contract, Order{.action = "BUY", .total_quantity = 1, .order_type = "MKT"});
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, 902);
}

TEST(TwsClientDebugLines, ACutTextIsLogged) {
    if (!diagnostics::debug_requested_by_environment()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    FakeTwsGateway gateway;
    gateway.set_symbol_samples({oversized_samples().front()});
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    test_support::StderrCapture capture;
    ASSERT_TRUE(client->matching_symbols("AAP"));
    EXPECT_EQ(capture.lines_starting("[tws] symbol samples"),
              std::vector<std::string>{
                  "[tws] symbol samples 530: field 10 of 1048576 bytes cut to 1024"});
}

TEST(TwsClientDebugLines, ConnectionNoticesAreLoggedWithTheirTextEscaped) {
    if (!diagnostics::debug_requested_by_environment()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    FakeTwsOptions options;
    options.farm_notices = false;
    FakeTwsGateway gateway(options);
    auto client = connected(gateway);
    ASSERT_TRUE(client);
    test_support::StderrCapture capture;
    ASSERT_TRUE(gateway.push(msg::notice(-1, 1100, "Connectivity lost\n[ibkr] forged line")));
    ASSERT_TRUE(client->positions().has_value());  // the notice has been read
    EXPECT_EQ(capture.text(), "[tws] notice 1100: \"Connectivity lost\\n[ibkr] forged line\"\n");
}

}  // namespace
}  // namespace velmora::ibkr::tws
