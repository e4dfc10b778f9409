/*
 * Runs the whole connect sequence against a fake gateway on a local address and checks the session
 * or the error that comes out. A connect picks a client id, shakes hands, chooses an account,
 * applies the live account guard and fetches the starting lists, and the tests make these stages
 * succeed or fail. The client id counter is shared by the whole process, so a test that expects a
 * certain id sets the counter first. Several failure tests also wait until the gateway sees the
 * connection go, since a failed connect must not leave it open.
 */
#include "ibkr/connect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ibkr/client_id.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/texts.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::ibkr {
namespace {

using test_support::fast_ibkr_timings;
using test_support::ibkr_config;
using test_support::IbkrSetup;
using test_support::StderrCapture;
using testing::FakeTwsGateway;
using testing::FakeTwsOptions;
namespace msg = testing::tws_messages;

// Both hints begin with a space and a dash because they are appended straight to the client's own
// error text.
constexpr std::string_view kRefusedHint =
    " \u2014 is TWS/Gateway running and accepting API connections?";
constexpr std::string_view kRejectedHint =
    " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
    "failed). Check that TWS is running and API connections are enabled.";

// The list is one comma-separated text, the form in which the gateway announces the login's
// accounts.
FakeTwsOptions with_accounts(std::string accounts) {
    FakeTwsOptions options;
    options.accounts = std::move(accounts);
    return options;
}

// Any address in the setup is overwritten with the gateway's. The short timings keep failing cases
// quick.
Result<BrokerSession> connect_to(const FakeTwsGateway& gateway, IbkrSetup setup = {}) {
    setup.address = gateway.address();
    return connect(ibkr_config(setup), fast_ibkr_timings());
}

// Message 71 is START_API, and its field at index 2 is the client id. A missing or short message
// gives an empty string, so the caller's comparison fails instead of reading out of range. The nth
// message counts over all connections to this gateway, not just the latest one.
std::string started_client_id(const FakeTwsGateway& gateway, std::size_t nth = 1) {
    const std::optional<testing::TwsFields> start_api = gateway.wait_for(71, nth);
    return start_api && start_api->size() > 2 ? (*start_api)[2] : "";
}

// The line must match in full; a line that only contains the text does not count.
bool has_line(const StderrCapture& capture, std::string_view line) {
    const std::vector<std::string> lines = capture.lines();
    return std::ranges::find(lines, line) != lines.end();
}

std::vector<std::string> ids(const std::vector<Account>& accounts) {
    std::vector<std::string> out;
    for (const Account& a : accounts) {
        out.push_back(a.id);
    }
    return out;
}

// Checked without connecting there: on a trader's machine a paper gateway may be listening.
TEST(IbkrConnect, GoesToTheDefaultGatewayAddressWhenNoneIsConfigured) {
    // Only the address is computed here, so the test does not depend on what runs on that port.
    EXPECT_EQ(gateway_address(ibkr_config({})), "127.0.0.1:4002");
    EXPECT_EQ(gateway_address(ibkr_config({.address = "10.1.2.3:7497"})), "10.1.2.3:7497");
}

TEST(IbkrConnect, EveryAttemptTakesTheNextClientIdAboveTheBase) {
    // With the counter at 0 the first attempt uses the base itself, 2001. That attempt is refused
    // but still uses up its id, so the next one sends 2002.
    CLIENT_ID_OFFSET.store(0);  // as at the start of the process
    StderrCapture capture;
    const test_support::RefusingPort refusing;
    const std::string& refused = refusing.address();
    EXPECT_FALSE(connect(ibkr_config({.address = refused}), fast_ibkr_timings()));
    FakeTwsGateway gateway;
    auto session = connect_to(gateway);
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(started_client_id(gateway), "2002");
    EXPECT_TRUE(has_line(capture, "[ibkr] connecting to " + refused + " with client_id=2001"));
    EXPECT_TRUE(
        has_line(capture, "[ibkr] connecting to " + gateway.address() + " with client_id=2002"));
    EXPECT_TRUE(has_line(capture, "[ibkr] connected successfully (server_version=176)"));

    // The same count from a configured base: the refused attempts take 7 and 8, and the third one
    // sends 9. It is the second START_API this gateway has seen, hence nth = 2 below.
    CLIENT_ID_OFFSET.store(0);
    EXPECT_FALSE(connect(ibkr_config({.address = refused, .client_id = 7}), fast_ibkr_timings()));
    EXPECT_FALSE(connect(ibkr_config({.address = refused, .client_id = 7}), fast_ibkr_timings()));
    ASSERT_TRUE(connect_to(gateway, {.client_id = 7}));
    EXPECT_EQ(started_client_id(gateway, 2), "9");
}

TEST(IbkrConnect, ClientIdWrapsIn32Bits) {
    // The offset is added before it advances. 2147483647 + 2 is 2147483649, which as a signed
    // 32-bit number is -2147483647.
    CLIENT_ID_OFFSET.store(2);
    EXPECT_EQ(next_client_id(2147483647), -2147483647);
    // The largest offset acts as -1, so 5 gives 4, and the counter itself then wraps to 0.
    CLIENT_ID_OFFSET.store(0xFFFFFFFFu);
    EXPECT_EQ(next_client_id(5), 4);
    EXPECT_EQ(CLIENT_ID_OFFSET.load(), 0u);
}

TEST(IbkrConnect, SelectsTheConfiguredAccountOnlyWhenTheLoginManagesIt) {
    // A configured account the login does not manage is no error: the first managed account is
    // taken instead. A caller who needs to know has to compare the selected id with the configured
    // one.
    const struct {
        std::optional<std::string> configured;
        std::string selected;
    } cases[] = {
        {"DU2", "DU2"},
        {std::nullopt, "DU1"},
        {"DU3", "DU1"},  // not managed: the first account, without a message
        {"du2", "DU1"},  // exact comparison
    };
    for (const auto& c : cases) {
        // The trailing comma must not produce a third account with an empty id; the check of the
        // full account list below would catch it.
        FakeTwsGateway gateway(with_accounts("DU1,DU2,"));
        auto session = connect_to(gateway, {.account = c.configured});
        ASSERT_TRUE(session) << session.error().display();
        ASSERT_TRUE(session->state.current_account);
        EXPECT_EQ(session->state.current_account->id, c.selected);
        EXPECT_EQ(ids(session->state.accounts), (std::vector<std::string>{"DU1", "DU2"}));
        // The handle has to agree with the state about the account. The cast to a reference throws
        // if the session holds another type of handle.
        EXPECT_EQ(dynamic_cast<IbkrHandle&>(*session->handle).account(), c.selected);
        // Connect leaves the connection flag to the connect command.
        EXPECT_FALSE(session->state.connected);
    }
}

TEST(IbkrConnect, LiveAccountGuard) {
    // Without allow_live the id must start with a capital "DU"; "du1234567" is refused like a live
    // account. With allow_live the live id U1234567 connects.
    const struct {
        std::string account;
        bool allow_live;
        bool connects;
    } cases[] = {
        {"DU1234567", false, true},
        {"U1234567", false, false},
        {"U1234567", true, true},
        {"du1234567", false, false},
    };
    for (const auto& c : cases) {
        FakeTwsGateway gateway(with_accounts(c.account));
        auto session = connect_to(gateway, {.allow_live = c.allow_live});
        EXPECT_EQ(session.has_value(), c.connects) << c.account << " " << c.allow_live;
        // The expectation above does not stop the test, so the second condition keeps error() from
        // being called on a session that connected against expectation.
        if (!c.connects && !session) {
            // The account is known not to be a paper account, so the guard carries false rather
            // than nullopt.
            EXPECT_EQ(session.error(), Error::live_account_guard(c.account, false));
            EXPECT_TRUE(gateway.wait_for_disconnect()) << "the refused connection stays open";
        }
    }
}

TEST(IbkrConnect, NoManagedAccounts) {
    // An empty account list is a configuration error of its own and does not reach the guard,
    // which would need an account to name.
    FakeTwsGateway gateway(with_accounts(""));
    auto session = connect_to(gateway);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().display(), "config error: No managed accounts returned by TWS");
    EXPECT_TRUE(gateway.wait_for_disconnect());
}

TEST(IbkrConnect, ConnectionFailuresCarryAHintForTheUsualCauses) {
    using Handshake = FakeTwsOptions::Handshake;
    // Each case breaks the connect at a different point. The hint depends on the client's error
    // text, and a version mismatch gets none because neither hint would help there.
    const struct {
        const char* name;
        std::optional<Handshake> handshake;  // none: nothing listens
        std::string server_version;
        std::string_view hint;
    } cases[] = {
        {"refused port", std::nullopt, "176", kRefusedHint},
        {"client id in use", Handshake::RejectClientId, "176", kRejectedHint},
        {"closed after START_API", Handshake::CloseAfterStartApi, "176", kRejectedHint},
        {"reset after START_API", Handshake::ResetAfterStartApi, "176", kRejectedHint},
        {"another server version", Handshake::Normal, "175", ""},
    };
    for (const auto& c : cases) {
        // Stays empty for the refused port case, where the address of the refusing port is used as
        // it is.
        std::optional<FakeTwsGateway> gateway;
        const test_support::RefusingPort refusing;
        std::string address = refusing.address();
        if (c.handshake) {
            FakeTwsOptions options;
            options.handshake = *c.handshake;
            options.server_version = c.server_version;
            gateway.emplace(options);
            address = gateway->address();
        }
        // Fixes the id at 2001, which is part of the expected prefix.
        CLIENT_ID_OFFSET.store(0);
        auto session = connect(ibkr_config({.address = address}), fast_ibkr_timings());
        ASSERT_FALSE(session) << c.name;
        const std::string prefix =
            "config error: Failed to connect to TWS/Gateway at " + address + " (client_id=2001): ";
        const std::string text = session.error().display();
        EXPECT_EQ(session.error().kind(), Error::Kind::Config);
        EXPECT_TRUE(text.starts_with(prefix)) << text;
        // Without a hint there must be no dash at all, and something must still follow the prefix,
        // or the user would see no reason.
        if (c.hint.empty()) {
            EXPECT_EQ(text.find("\u2014"), std::string::npos) << text;
            EXPECT_GT(text.size(), prefix.size()) << "the client's own text ends the message";
        } else {
            EXPECT_TRUE(text.ends_with(c.hint)) << c.name << ": " << text;
        }
    }
}

TEST(IbkrConnect, HintTexts) {
    // The known phrases are found inside longer messages, but letter case counts: "Connection
    // refused" gets a hint while "Connection Refused" gets none.
    const struct {
        std::string_view message;
        std::string_view hint;
    } cases[] = {
        {"failed to fill whole buffer", kRejectedHint},
        {"read: connection reset by peer", kRejectedHint},
        {"connect: Connection refused (os error 111)", kRefusedHint},
        {"No connection could be made", kRefusedHint},
        {"Connection Refused", ""},
        {"server version 175 is not 176", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts::connection_hint(c.message), c.hint) << c.message;
    }
}

TEST(IbkrConnect, InitialStateHoldsTheLoginsAccountsPositionsOrdersAndFigures) {
    FakeTwsGateway gateway(with_accounts("DU1,DU2"));
    // DU1 is selected as the first account, so the DU2 row has to go. The MSFT row goes too
    // because its quantity is 0, which leaves the short AAPL position.
    gateway.set_positions({msg::position("DU1", 265598, "AAPL", "-100", "25.5"),
                           msg::position("DU1", 272093, "MSFT", "0", "410.0"),
                           msg::position("DU2", 8314, "IBM", "5", "180.0")});
    // The order of these messages is part of the input. Order 7 has its status after the open
    // order and order 8 before it, and only the earlier status is merged in.
    gateway.set_open_orders({
        msg::open_order({.order_id = 7, .account = "DU1", .status = "PreSubmitted"}),
        msg::order_status(7, "Submitted"),
        msg::order_status(8, "Filled", "100", "0", "185.49"),
        msg::open_order({.order_id = 8, .account = "DU1", .status = "Submitted"}),
        msg::open_order({.order_id = 9, .account = "DU2", .status = "Submitted"}),
    });
    gateway.set_account_summary(
        {{"DU1", "NetLiquidation", "1000.5", "USD"}, {"DU2", "NetLiquidation", "7", "USD"}});
    auto session = connect_to(gateway);
    ASSERT_TRUE(session) << session.error().display();
    const AppState& state = session->state;

    ASSERT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].uid, "DU1-265598");
    EXPECT_EQ(state.positions[0].quantity, -100.0);

    // Another account's order is not in the list.
    ASSERT_EQ(state.orders.size(), 2u);
    // The status that came after its open order does not count for it ...
    EXPECT_EQ(state.orders[0].order_id, "7");
    EXPECT_EQ(state.orders[0].status, "PENDING");
    EXPECT_EQ(state.orders[0].filled_quantity, std::nullopt);
    // ... the one that came before does.
    EXPECT_EQ(state.orders[1].order_id, "8");
    EXPECT_EQ(state.orders[1].status, "FILLED");
    EXPECT_EQ(state.orders[1].filled_quantity, 100.0);
    EXPECT_EQ(state.orders[1].average_price, 185.49);

    ASSERT_TRUE(state.metrics);
    // The figure of DU2 arrives last and must not replace the one of DU1.
    EXPECT_EQ(state.metrics->net_liquidation, 1000.5);
}

TEST(IbkrConnect, LoginWithNothingOpen) {
    // Empty lists are a valid answer. The metrics are absent altogether, not an object with empty
    // fields.
    FakeTwsGateway gateway;
    auto session = connect_to(gateway);
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_TRUE(session->state.positions.empty());
    EXPECT_TRUE(session->state.orders.empty());
    EXPECT_EQ(session->state.metrics, std::nullopt);
}

TEST(IbkrConnect, AListThatCannotBeFetchedFailsTheConnectWithItsText) {
    struct Case {
        // The number of the request message that is tampered with: 61 asks for positions, 16 for
        // open orders.
        int request;
        std::function<void(testing::TwsSession&)> answer;  // none: never answered
        std::string text;
    };
    const Case cases[] = {
        {61,
         {},
         "config error: Failed to fetch positions: positions request got no complete answer from "
         "TWS within 200 ms"},
        {16,
         {},
         "config error: Failed to fetch open orders: open orders request got no complete answer "
         "from TWS within 200 ms"},
        {61,
         [](testing::TwsSession& session) {
             session.send(msg::position("DU1234567", 265598, "AAPL", "100", "25.5"));
             session.close();
         },
         "config error: Failed to fetch positions: positions: the TWS connection is closed (the "
         "gateway ended the stream)"},
    };
    for (const Case& c : cases) {
        FakeTwsGateway gateway;
        // Both lists are filled so that the request not under test succeeds and only the chosen
        // one can fail the connect.
        gateway.set_positions({msg::position("DU1234567", 265598, "AAPL", "100", "25.5")});
        gateway.set_open_orders({msg::open_order({.order_id = 7, .account = "DU1234567"})});
        // The handler replaces the prepared answer for this one request. Without an answer
        // function it swallows the request, and the client runs into its time limit.
        gateway.on(c.request,
                   [answer = c.answer](const testing::TwsFields&, testing::TwsSession& session) {
                       if (answer) {
                           answer(session);
                       }
                   });
        Timings timings = fast_ibkr_timings();
        // The limit appears in the expected texts as "within 200 ms", so the two have to change
        // together.
        timings.client.positions = timings.client.open_orders = std::chrono::milliseconds(200);
        StderrCapture capture;
        auto session = connect(ibkr_config({.address = gateway.address()}), timings);
        ASSERT_FALSE(session) << "nothing is half-shown: " << c.text;
        EXPECT_EQ(session.error().display(), c.text);
        EXPECT_TRUE(gateway.wait_for_disconnect());
    }
}

TEST(IbkrConnect, DisconnectedHandleHasNoClient) {
    FakeTwsGateway gateway;
    auto session = connect_to(gateway);
    ASSERT_TRUE(session);
    auto& handle = dynamic_cast<IbkrHandle&>(*session->handle);
    ASSERT_TRUE(handle.client());
    EXPECT_FALSE(handle.shutdown()->load());
    session->streamer.reset();  // the streamer's subscriptions hold no client
    // Started after the connect, whose own lines would otherwise be part of the exact comparison
    // below.
    StderrCapture capture;
    // The second call must do no harm: it sets the flag again and reports that the client is
    // already gone.
    handle.disconnect();
    handle.disconnect();
    EXPECT_TRUE(handle.shutdown()->load());
    // After a disconnect, asking for the client gives an error that callers can show, not a null
    // client.
    EXPECT_EQ(handle.client().error().display(), "config error: IBKR client disconnected");
    EXPECT_TRUE(gateway.wait_for_disconnect());
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "[ibkr] disconnect: setting shutdown flag",
                                   "[ibkr] disconnect: client dropped, subscriptions will unblock",
                                   "[ibkr] disconnect: setting shutdown flag",
                                   "[ibkr] disconnect: client already gone",
                               }));
}

}  // namespace
}  // namespace velmora::ibkr
