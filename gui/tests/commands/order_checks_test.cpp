// The order commands' own checks, for each kind of broker they serve: a quantity or price that is
// not finite, not above zero or (for quantities) beyond the sane bound is refused with its text
// and nothing reaches the broker; the values around each bound still go out.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/handle.hpp"
#include "dxtrade/headers.hpp"
#include "support/command_calls.hpp"
#include "support/fake_broker.hpp"
#include "support/fake_dx_platform.hpp"
#include "tests/support/records.hpp"

namespace velmora::gui::commands {
namespace {

// A logged-in DXtrade session on `base_url`, as a connect leaves it, whose exchanges give up
// after `exchange_timeout`.
std::shared_ptr<BrokerHandle> dxtrade_session(
    std::string base_url, std::chrono::milliseconds exchange_timeout = std::chrono::seconds(30)) {
    dxtrade::auth::CookieJar jar;
    jar.merge_set_cookie("SID=login1");
    return std::make_shared<dxtrade::DxTradeHandle>(dxtrade::SessionParts{
        .agent = std::make_unique<net::HttpAgent>(net::HttpSettings{
            .user_agent = std::string(dxtrade::kUserAgent), .exchange_timeout = exchange_timeout}),
        .base_url = std::move(base_url),
        .csrf_token = "tok123",
        .tracking_id = "trk-1",
        .cookies = std::move(jar),
        .account_id = "P1"});
}

// A connected session of one broker kind: DXtrade as its real handle talking to the loopback
// platform, Interactive Brokers as the scripted broker standing in for its handle.
class OrderChecksTest : public ::testing::TestWithParam<std::string_view> {
  protected:
    void SetUp() override {
        if (GetParam() == "dxtrade") {
            platform_ = std::make_unique<velmora::testing::FakeDxPlatform>();
            for (std::string_view path :
                 {"/api/prospectiveMetrics/orders/single", "/api/orders/single"}) {
                platform_->route("POST", path, velmora::testing::Reply::json("{}"));
            }
            handle_ = dxtrade_session(platform_->base_url());
        } else {
            ibkr_ = std::make_shared<test::FakeBroker>("ibkr");
            handle_ = ibkr_;
        }
        ASSERT_EQ(handle_->broker_name(), GetParam());
    }

    // Orders that reached the broker: POSTs of an order on the platform, or place_order calls.
    std::size_t orders_sent() const {
        return platform_ ? platform_->requests_to("/api/orders/single").size()
                         : ibkr_->count("place_order");
    }
    std::size_t anything_sent() const {
        return platform_ ? platform_->requests().size() : ibkr_->calls().size();
    }

    void connect(std::vector<Position> positions) {
        AppState state;
        state.current_account = test_support::account("P1");
        state.accounts = {*state.current_account};
        state.positions = std::move(positions);
        test::install_session(*gui_, handle_, std::move(state));
    }

    // Checks one order command's answer: refused with `refusal` and nothing more sent, or sent
    // and counted in `sent`.
    void expect_order_answer(const shell::CallAnswer& answer,
                             const std::optional<std::string>& refusal, std::size_t& sent,
                             const std::string& what) const {
        if (refusal) {
            EXPECT_FALSE(answer.ok) << what;
            EXPECT_EQ(answer.body, *refusal) << what;
        } else {
            EXPECT_TRUE(answer.ok) << what << " " << answer.body;
            ++sent;
        }
        EXPECT_EQ(orders_sent(), sent) << what;
    }

    std::unique_ptr<velmora::testing::FakeDxPlatform> platform_;
    std::shared_ptr<test::FakeBroker> ibkr_;
    std::shared_ptr<BrokerHandle> handle_;
    std::shared_ptr<GuiState> gui_ = std::make_shared<GuiState>(std::nullopt);
    test::CommandCalls calls_{gui_};
};

Position held(std::string symbol, double quantity) {
    Position position;
    position.symbol = std::move(symbol);
    position.quantity = quantity;
    return position;
}

const std::string kQuantityRefused = " must be above 0 and at most 10,000,000";

TEST_P(OrderChecksTest, PlaceOrderRefusesQuantitiesAndPricesTheOrderBarDoesNotShow) {
    connect({});
    struct Case {
        std::string_view quantity;
        std::string_view price;  // JSON text; "null" for none
        std::string_view stop_price;
        std::optional<std::string> refusal;  // none: the order goes out
    };
    const Case cases[] = {
        {"100", "1.5", "null", std::nullopt},
        {"0.001", "0.0001", "null", std::nullopt},
        {"10000000", "1", "null", std::nullopt},  // the bound itself
        {"10000000.5", "1", "null", "Order refused: quantity 10000000.5" + kQuantityRefused},
        {"1e19", "1", "null", "Order refused: quantity 1e+19" + kQuantityRefused},
        {"1e300", "1", "null", "Order refused: quantity 1e+300" + kQuantityRefused},
        {"0", "1", "null", "Order refused: quantity 0.0" + kQuantityRefused},
        {"-100", "1", "null", "Order refused: quantity -100.0" + kQuantityRefused},
        {"-0.0", "1", "null", "Order refused: quantity -0.0" + kQuantityRefused},
        {"100", "0", "null", "Order refused: price 0.0 must be above 0"},
        {"100", "-0.05", "null", "Order refused: price -0.05 must be above 0"},
        {"100", "1e-320", "null", std::nullopt},  // tiny, yet above zero
        {"100", "1", "0", "Order refused: stop price 0.0 must be above 0"},
        {"100", "2", "-1", "Order refused: stop price -1.0 must be above 0"},
        {"-1", "-1", "null", "Order refused: quantity -1.0" + kQuantityRefused},  // first wins
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        const std::string args =
            R"({"accountId":"P1","symbol":"AAPL","side":"BUY","orderType":"LIMIT","quantity":)" +
            std::string(c.quantity) + R"(,"price":)" + std::string(c.price) + R"(,"stopPrice":)" +
            std::string(c.stop_price) + R"(,"tif":"DAY"})";
        expect_order_answer(calls_.call("place_order", args), c.refusal, sent, args);
    }
}

TEST_P(OrderChecksTest, PlaceOrderRefusesAnOrderWithoutThePricesItsTypeNeeds) {
    connect({});
    struct Case {
        std::string_view order_type;
        std::string_view price;  // JSON text; "null" for none, which is what NaN becomes
        std::string_view stop_price;
        std::optional<std::string> refusal;  // none: the order goes out
    };
    const Case cases[] = {
        {"LIMIT", "null", "null", "Order refused: a LIMIT order needs a limit price"},
        {"LIMIT", "1.5", "null", std::nullopt},
        {"STOP_LIMIT", "null", "2", "Order refused: a STOP_LIMIT order needs a limit price"},
        {"STOP_LIMIT", "1.5", "null", "Order refused: a STOP_LIMIT order needs a stop price"},
        {"STOP_LIMIT", "null", "null", "Order refused: a STOP_LIMIT order needs a limit price"},
        {"STOP_LIMIT", "1.5", "2", std::nullopt},
        {"MARKET", "null", "null", std::nullopt},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        const std::string args = R"({"accountId":"P1","symbol":"AAPL","side":"BUY","orderType":")" +
                                 std::string(c.order_type) + R"(","quantity":100,"price":)" +
                                 std::string(c.price) + R"(,"stopPrice":)" +
                                 std::string(c.stop_price) + R"(,"tif":"DAY"})";
        expect_order_answer(calls_.call("place_order", args), c.refusal, sent, args);
    }
}

TEST_P(OrderChecksTest, CloseSymbolPositionRefusesAPriceAtOrBelowZeroAndAnInsaneQuantity) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double held;
        std::string_view price;  // JSON text
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {100.0, "0.01", std::nullopt},
        {-100.0, "null", std::nullopt},
        {100.0, "-0.04", "Order refused: price -0.04 must be above 0"},
        {100.0, "0", "Order refused: price 0.0 must be above 0"},
        {-5.0, "-1", "Order refused: price -1.0 must be above 0"},
        {kNaN, "1", "Order refused: quantity NaN" + kQuantityRefused},
        {kInf, "null", "Order refused: quantity inf" + kQuantityRefused},
        {-2e7, "1", "Order refused: quantity 20000000.0" + kQuantityRefused},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        connect({held("AAPL", c.held)});
        const std::string args = R"({"accountId":"P1","symbol":"AAPL","fraction":1,"price":)" +
                                 std::string(c.price) + "}";
        const shell::CallAnswer answer = calls_.call("close_symbol_position", args);
        if (c.refusal) {
            EXPECT_FALSE(answer.ok) << c.held << " " << args;
            EXPECT_EQ(answer.body, *c.refusal) << c.held << " " << args;
        } else {
            EXPECT_TRUE(answer.ok) << c.held << " " << args << " " << answer.body;
            ++sent;
        }
        EXPECT_EQ(orders_sent(), sent) << c.held << " " << args;
    }
    if (platform_) {
        EXPECT_EQ(platform_->requests_to("/api/positions/close").size(), 0u);
    }
}

TEST_P(OrderChecksTest, ARefusedOrderIsRefusedBeforeTheBrokerIsAskedAnything) {
    connect({held("AAPL", 100.0)});
    EXPECT_EQ(
        calls_
            .call(
                "place_order",
                R"({"accountId":"P1","symbol":"AAPL","side":"SELL","orderType":"LIMIT","quantity":100,)"
                R"("price":-0.05,"tif":"DAY"})")
            .body,
        "Order refused: price -0.05 must be above 0");
    EXPECT_EQ(anything_sent(), 0u);
}

// The platform takes a close but answers only after the command gave up waiting: the order may
// well be working, so the symbol stays closing and a second close sends nothing.
TEST(OrderChecksCloseTimeOut, AClosePastItsTimeOutKeepsTheSymbolClosing) {
    velmora::testing::FakeDxPlatform platform;
    platform.route("POST", "/api/prospectiveMetrics/orders/single",
                   velmora::testing::Reply::json("{}"));
    platform.hold("POST", "/api/orders/single");
    auto gui = std::make_shared<GuiState>(std::nullopt);
    AppState state;
    state.current_account = test_support::account("P1");
    state.accounts = {*state.current_account};
    state.positions = {held("AAPL", 100.0)};
    // Short, so the test need not wait long; the order of events is what it checks.
    test::install_session(*gui,
                          dxtrade_session(platform.base_url(), std::chrono::milliseconds(300)),
                          std::move(state));
    test::CommandCalls calls{gui};
    constexpr std::string_view kClose = R"({"accountId":"P1","symbol":"AAPL","fraction":1})";

    const shell::CallAnswer timed_out = calls.call("close_symbol_position", kClose);
    EXPECT_FALSE(timed_out.ok);
    EXPECT_TRUE(timed_out.body.starts_with("HTTP error: ")) << timed_out.body;
    EXPECT_EQ(calls.call("close_symbol_position", kClose).body, "Already closing AAPL");
    EXPECT_EQ(platform.requests_to("/api/orders/single").size(), 1u);
}

std::string kind_name(const ::testing::TestParamInfo<std::string_view>& kind) {
    return std::string(kind.param);
}

INSTANTIATE_TEST_SUITE_P(BrokerKinds, OrderChecksTest, ::testing::Values("dxtrade", "ibkr"),
                         kind_name);

}  // namespace
}  // namespace velmora::gui::commands
