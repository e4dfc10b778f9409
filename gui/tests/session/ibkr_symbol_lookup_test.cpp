// The symbol lookups of an Interactive Brokers session on the loopback gateway, which takes one
// matching-symbols request a second: a lookup that a newer one replaces while it waits for its
// turn sends nothing at all, neither its own request nor a contract-details request in its place.
// The gateway's pacing keeps a clock the test moves, so a turn comes only when the test says.
#include <gtest/gtest.h>

#include <thread>

#include "commands/search_commands.hpp"
#include "commands/session_commands.hpp"
#include "ibkr/connect.hpp"
#include "session/connect.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/fake_tws_gateway_clock.hpp"
#include "support/ibkr_session.hpp"
#include "support/session_harness.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

using namespace std::chrono_literals;
namespace msg = velmora::testing::tws_messages;

constexpr int kReqContractData = 9;
constexpr int kReqMatchingSymbols = 81;

TEST(IbkrSymbolLookup, ALookupReplacedWhileItWaitsForItsTurnSendsNothing) {
    const velmora::testing::TempHome home;
    velmora::testing::FakeTwsGateway gateway;
    gateway.set_symbol_samples(
        {msg::symbol_sample(265598, "AAPL", "NASDAQ", "USD", {}, "APPLE INC")});
    const auto clock = velmora::testing::ManualTwsClock::make();
    ibkr::Timings timings = test_support::fast_ibkr_timings();
    timings.client.clock = clock;
    test::SessionHarness harness(test_support::ibkr_config({.address = gateway.address()}));
    const ConnectSetup setup{
        [timings](const config::Config& config) { return ibkr::connect(config, timings); },
        PumpTimings{100ms}};
    ASSERT_EQ(commands::connect(harness.context("connect"), setup), commands::null_result());
    const auto turn = clock->now() + 1s;
    const auto look_up = [&](const std::string& query) {
        return commands::search_symbol(harness.context("search_symbol"), query);
    };
    const commands::CommandResult found = R"({"symbol":"AAPL","description":"APPLE INC"})";

    // The first goes at once; the next waits for its turn, and one typed after it replaces it.
    EXPECT_EQ(look_up("A"), found);
    commands::CommandResult replaced;
    std::thread waiting([&] { replaced = look_up("AA"); });
    ASSERT_TRUE(clock->waited_for(turn));
    commands::CommandResult newest;
    std::thread typed_on([&] { newest = look_up("AAPL"); });
    waiting.join();
    EXPECT_EQ(replaced, commands::null_result());
    EXPECT_EQ(gateway.received_count(kReqMatchingSymbols), 1u);
    EXPECT_EQ(gateway.received_count(kReqContractData), 0u);

    clock->advance(1s);
    typed_on.join();
    EXPECT_EQ(newest, found);
    EXPECT_EQ(gateway.received_count(kReqMatchingSymbols), 2u);
    EXPECT_EQ(gateway.received_count(kReqContractData), 0u);

    ASSERT_EQ(commands::disconnect(harness.context("disconnect")), commands::null_result());
    EXPECT_TRUE(gateway.wait_for_disconnect());
    EXPECT_TRUE(test::wait_for_order_logs_to_end());
}

}  // namespace
}  // namespace velmora::gui::session
