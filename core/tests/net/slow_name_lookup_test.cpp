// A name lookup that hangs (an unreachable name server) must not hold a connect past its bound:
// each client that resolves a host gives up on the lookup at its connect bound, with an error
// that says so. The lookup takes five times the bound here, so the two cannot be mistaken for
// each other on a loaded machine. These tests need the preloaded slow resolver and skip without
// it; ctest runs them in an entry of their own with it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ibkr/tws/socket.hpp"
#include "net/http_client.hpp"
#include "net/websocket.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/slow_lookup.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::kSlowLookupHost;

constexpr std::chrono::milliseconds kBound = 1s;
constexpr std::chrono::milliseconds kMargin = 500ms;

class SlowNameLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::slow_lookup_installed()) {
            GTEST_SKIP() << "the slow resolver is not preloaded";
        }
    }

    // Runs `connect` and checks that it came back within the bound and its margin.
    template <class Connect>
    auto within_bound(Connect connect) {
        const auto started = Clock::now();
        auto outcome = connect();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        EXPECT_LT(took, kBound + kMargin) << "took " << took.count() << " ms";
        return outcome;
    }

    const std::string host{kSlowLookupHost};
};

TEST_F(SlowNameLookup, TheHttpClientGivesUpAtItsConnectBound) {
    net::HttpClient client(net::HttpSettings{.connect_timeout = kBound});
    const std::string url = "http://" + host + ":8080/api/orders/single";
    auto reply = within_bound([&] { return client.send(net::HttpRequest::post(url)); });
    ASSERT_FALSE(reply);
    const std::string text = reply.error().description();
    EXPECT_TRUE(text.starts_with(url + ": Connection Failed: Resolving timed out after ")) << text;
}

TEST_F(SlowNameLookup, TheWebSocketGivesUpAtItsConnectBound) {
    auto socket = within_bound([&] {
        return net::WebSocket::connect({"ws://" + host + ":8080/ws", {}},
                                       {.connect_timeout = kBound});
    });
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().display(),
              "WebSocket error: IO error: cannot resolve `" + host + "`: no answer within 1000 ms");
}

TEST_F(SlowNameLookup, TheTwsSocketGivesUpAtItsConnectBound) {
    auto socket =
        within_bound([&] { return ibkr::tws::Socket::connect(host + ":4002", kBound, kBound); });
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().display(),
              "IO error: cannot resolve TWS host `" + host + "`: no answer within 1000 ms");
}

// A name that the system answers for is looked up on the lookup's own thread and connected to,
// with or without the slow resolver in the process; a name nobody knows fails at once with the
// system's reason.
TEST(NameLookup, NamesAreResolvedAndUnknownNamesFailWithTheSystemsReason) {
    testing::FakeDxPlatform platform;
    platform.add_push_channel(testing::PushScript().close());
    const std::string port = std::to_string(platform.port());
    auto socket = net::WebSocket::connect(
        {"ws://localhost:" + port + "/ws", {{"Host", "localhost:" + port}}});
    ASSERT_TRUE(socket) << socket.error().display();

    testing::FakeTwsGateway gateway;
    auto tws = ibkr::tws::Socket::connect("localhost:" + std::to_string(gateway.port()), 30s, 30s);
    ASSERT_TRUE(tws) << tws.error().display();

    auto unknown = net::WebSocket::connect({"ws://nowhere.invalid:" + port + "/ws", {}});
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().display().starts_with(
        "WebSocket error: IO error: cannot resolve `nowhere.invalid`: "))
        << unknown.error().display();
}

}  // namespace
}  // namespace velmora
