/*
 * Compares, line by line, what the REST calls of a session write to stderr when debugging is on.
 * Each test sets up replies on a fake platform, starts capturing stderr, makes the calls and then
 * checks the exact lines in order. Paths without a route answer 404, which supplies some of the
 * failure lines.
 */
#include <gtest/gtest.h>

#include "dxtrade/debug.hpp"
#include "dxtrade/handle.hpp"
#include "support/dx_session.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade {
namespace {

using testing::FakeDxPlatform;
using testing::Reply;
namespace dx = testing::dx;

// The platform is declared before the session because the session is built from its address;
// members are also destroyed in reverse, so the session goes first. Without the debug switch there
// would be no lines to compare, so the tests are skipped.
class DxTradeRestDebugLines : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!debug_enabled()) {
            GTEST_SKIP() << "needs VELMORA_DEBUG";
        }
    }

    std::string url(std::string_view target) const {
        return platform.base_url() + std::string(target);
    }

    FakeDxPlatform platform;
    std::shared_ptr<DxTradeHandle> session = dx::make_session(platform.base_url());
};

// The calls succeed even where the platform refuses them with 403 or 404: a refused subscription
// shows up only as a log line. Subscribing to quotes sends two requests, first the instruments and
// then the market data.
TEST_F(DxTradeRestDebugLines, Subscriptions) {
    // With its two quotes the reply is 501 characters long, one more than the log keeps, so the
    // expected line loses the closing quote.
    const std::string long_reply = "\"" + std::string(499, 'r') + "\"";
    platform.route("PUT", "/api/instruments/subscribeInstrumentSymbols",
                   Reply::json(R"({"subscribed":true})"));
    platform.route("PUT", "/api/marketdata", Reply::json(long_reply));
    platform.route("PUT", "/api/marketdepth", Reply::text("no depth", 403));
    test_support::StderrCapture stderr_lines;
    const std::vector<std::string> symbols = {"AAPL"};
    ASSERT_TRUE(session->subscribe_quotes(symbols));
    // One symbol becomes two entries in the body, one per model filter. The failure line gives the
    // status but not the reply text.
    ASSERT_TRUE(session->subscribe_depth(symbols, {}));
    // The symbol is in the second argument here, so it lands in symbolsToRemove.
    ASSERT_TRUE(session->subscribe_timeandsale({}, symbols));  // unrouted: 404
    EXPECT_EQ(
        stderr_lines.lines(),
        (std::vector<std::string>{
            "[instruments] PUT " + url("/api/instruments/subscribeInstrumentSymbols") +
                R"( body={"instruments":["AAPL"]})",
            R"([instruments] subscribe response: {"subscribed":true})",
            "[quotes] PUT " + url("/api/marketdata") +
                R"( body={"symbolsToAdd":["AAPL"],"symbolsToRemove":[]})",
            "[quotes] marketdata subscribe response: " + long_reply.substr(0, 500),
            "[depth] PUT " + url("/api/marketdepth") +
                R"( body={"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"AAPL"},)"
                R"({"modelFilter":"COMPOSITE_REGIONAL","symbol":"AAPL"}],"symbolsToRemove":[]})",
            "[depth] marketdepth subscribe failed: " + url("/api/marketdepth") +
                ": status code 403",
            "[tas] PUT " + url("/api/timeandsale") +
                R"( body={"symbolsToAdd":[],"symbolsToRemove":["AAPL"]})",
            "[tas] timeandsale subscribe failed: " + url("/api/timeandsale") + ": status code 404",
        }));
}

// Only the issue call logs its reply; an accepted accept logs nothing after its request line. The
// refused decline returns a failure as well as logging it. Accept and decline name the id
// differently in their queries: shortLocateOrderId and locateId.
TEST_F(DxTradeRestDebugLines, OrderHistoryAndShortLocates) {
    platform.route("POST", "/api/orders/historyToOrders", Reply::text(""));
    platform.route("POST", "/api/shortlocate/issue", Reply::json(R"({"status":"PENDING"})"));
    platform.route("POST", "/api/shortlocate/accept", Reply::json(R"({"shown":false})"));
    test_support::StderrCapture stderr_lines;
    ASSERT_TRUE(session->request_order_history(10, 20));
    ASSERT_TRUE(session->request_short_locate("AAPL", 100, "X"));
    ASSERT_TRUE(session->accept_short_locate("5"));
    ASSERT_FALSE(session->decline_short_locate("5"));  // unrouted: 404
    const std::string issue = url("/api/shortlocate/issue?accountId=P1&symbol=AAPL&quantity=100");
    const std::string accept = url("/api/shortlocate/accept?accountId=P1&shortLocateOrderId=5");
    const std::string decline = url("/api/shortlocate/decline?accountId=P1&locateId=5");
    EXPECT_EQ(stderr_lines.lines(),
              (std::vector<std::string>{
                  "[orders] POST " + url("/api/orders/historyToOrders?from=10&to=20"),
                  "[orders] historyToOrders request accepted",
                  "[sls] POST " + issue,
                  R"([sls] issue response: {"status":"PENDING"})",
                  "[sls] POST " + accept + " (accept)",
                  "[sls] POST " + decline + " (decline)",
                  "[sls] decline failed: " + decline + ": status code 404",
              }));

    // With no platform to answer, the history request still reports success, and the failure
    // appears only as the second line.
    const std::string base = dx::unreachable_base_url();
    auto unreachable = dx::make_session(base);
    test_support::StderrCapture failure_lines;
    ASSERT_TRUE(unreachable->request_order_history(10, 20));
    const auto lines = failure_lines.lines();
    // Stops the test here if the count differs, because the next check indexes lines[1].
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(dx::is_connection_refused(lines[1], "[orders] historyToOrders failed: ",
                                          base + "/api/orders/historyToOrders?from=10&to=20"))
        << lines[1];
}

}  // namespace
}  // namespace velmora::dxtrade
