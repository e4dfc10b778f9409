// A platform that takes a request and never answers must not take the session with it: other
// requests (a cancel above all) still go through, and the hung one ends at its bound.
#include <gtest/gtest.h>

#include <future>

#include "dxtrade/handle.hpp"
#include "support/fake_dx_platform.hpp"

namespace velmora::dxtrade {
namespace {

using namespace std::chrono_literals;
using testing::FakeDxPlatform;
using testing::Reply;

constexpr std::string_view kCancelPath = "/api/orders/cancel";

std::shared_ptr<DxTradeHandle> handle_on(const FakeDxPlatform& platform,
                                         std::chrono::milliseconds exchange_bound) {
    auth::CookieJar jar;
    jar.merge_set_cookie("SID=login1");
    return std::make_shared<DxTradeHandle>(SessionParts{
        .agent =
            std::make_unique<net::HttpAgent>(net::HttpSettings{.exchange_timeout = exchange_bound}),
        .base_url = platform.base_url(),
        .csrf_token = "tok",
        .tracking_id = "trk",
        .cookies = std::move(jar),
        .account_id = "P1"});
}

// The switch is held for ever (its bound lies far beyond the test); the cancel that follows still
// gets its answer while the switch is waiting.
TEST(HungPlatform, ACancelGoesThroughWhileASwitchIsNeverAnswered) {
    FakeDxPlatform platform;
    platform.hold("POST", "/api/accounts/switch");
    platform.route("DELETE", std::string(kCancelPath), Reply::json(R"({"cancelled":true})"));
    auto handle = handle_on(platform, 10min);
    auto switching = std::async(std::launch::async, [&] { return handle->switch_account("P2"); });
    ASSERT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return !p.requests_to("/api/accounts/switch").empty(); }));

    auto cancelled = handle->cancel_order("P1", "555");
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    EXPECT_EQ(*cancelled, R"({"cancelled":true})");
    EXPECT_EQ(switching.wait_for(0s), std::future_status::timeout);  // still waiting
    const auto cancel = platform.requests_to(kCancelPath).at(0);
    ASSERT_NE(cancel.header("Cookie"), nullptr);
    EXPECT_EQ(*cancel.header("Cookie"), "SID=login1");

    platform.drop_held();
    const auto switched = switching.get();
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error().kind(), Error::Kind::Http);
    EXPECT_EQ(handle->account_id(), "P1");
}

// With nobody to cut the connection, the exchange bound ends a held request: the caller gets a
// failure, and nothing of the session changes.
TEST(HungPlatform, AHeldRequestEndsAtTheExchangeBound) {
    FakeDxPlatform platform;
    platform.hold("POST", "/api/accounts/switch");
    platform.hold("DELETE", std::string(kCancelPath));
    auto handle = handle_on(platform, 300ms);

    const auto switched = handle->switch_account("P2");
    ASSERT_FALSE(switched);
    EXPECT_NE(switched.error().display().find("timed out"), std::string::npos)
        << switched.error().display();
    EXPECT_EQ(handle->account_id(), "P1");
    EXPECT_EQ(handle->auth_headers()[15].value, "SID=login1");

    const auto cancelled = handle->cancel_order("P1", "555");
    ASSERT_FALSE(cancelled);
    EXPECT_NE(cancelled.error().display().find("timed out"), std::string::npos)
        << cancelled.error().display();
}

}  // namespace
}  // namespace velmora::dxtrade
