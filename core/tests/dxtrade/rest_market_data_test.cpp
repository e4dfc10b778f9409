/*
 * Drives a session's market data subscriptions against a fake platform and compares the requests
 * that arrive, in order, with exact targets and bodies. The fixture owns both ends; a test keeps a
 * cursor into the platform's growing request list, and sent_since moves it on, so a check sees
 * just the requests of the call before it. Results are tested apart from content: a subscription
 * reports success and prints nothing even when the platform refuses it or cannot be reached.
 */
#include <gtest/gtest.h>

#include "dxtrade/handle.hpp"
#include "support/dx_session.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/print.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade {
namespace {

using testing::FakeDxPlatform;
using testing::RecordedRequest;
using testing::Reply;
namespace dx = testing::dx;

using Symbols = std::vector<std::string>;

// Holds what differs between cases; the method and headers are checked in sent_since. Whole
// vectors are compared, so a missing, extra or reordered request fails as well.
struct Sent {
    std::string target;
    std::string body;
    friend bool operator==(const Sent&, const Sent&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Sent.
void PrintTo(const Sent& s, std::ostream* out) {
    *out << s.target << " " << s.body;
}

class DxTradeRestMarketData : public ::testing::Test {
  protected:
    // Every request since the last call, checked to be a PUT with the session's headers.
    std::vector<Sent> sent_since(std::size_t& seen) {
        std::vector<Sent> sent;
        const auto requests = platform.requests();
        // Leaves the cursor at the end of the list, so the next call starts at the first new
        // request.
        for (; seen < requests.size(); ++seen) {
            const RecordedRequest& r = requests[seen];
            EXPECT_EQ(r.method, "PUT");
            EXPECT_EQ(r.headers, dx::arrived_headers(platform.port(), *session, r.body.size()));
            sent.push_back({r.target, r.body});
        }
        return sent;
    }

    // Declared before the session, whose initialiser needs the base URL; the session is also
    // destroyed first.
    FakeDxPlatform platform;
    std::shared_ptr<DxTradeHandle> session = dx::make_session(platform.base_url());
};

TEST_F(DxTradeRestMarketData, SubscriptionBodies) {
    struct Case {
        std::string name;
        std::function<Result<void>(BrokerHandle&)> subscribe;
        std::vector<Sent> sent;
    };
    const Case cases[] = {
        {"quotes of two symbols",
         [](BrokerHandle& h) {
             // The slash goes into the JSON body as it is, with no percent encoding.
             return h.subscribe_quotes(Symbols{"AAPL", "BRK/B"});
         },
         {{"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["AAPL","BRK/B"]})"},
          {"/api/marketdata", R"({"symbolsToAdd":["AAPL","BRK/B"],"symbolsToRemove":[]})"}}},
        {"quotes of nothing",
         [](BrokerHandle& h) { return h.subscribe_quotes(Symbols{}); },
         {{"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":[]})"},
          {"/api/marketdata", R"({"symbolsToAdd":[],"symbolsToRemove":[]})"}}},
        {"depth of one symbol",
         [](BrokerHandle& h) { return h.subscribe_depth(Symbols{"AAPL"}, Symbols{}); },
         {{"/api/marketdepth",
           R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"AAPL"},)"
           R"({"modelFilter":"COMPOSITE_REGIONAL","symbol":"AAPL"}],"symbolsToRemove":[]})"}}},
        {"depth of a symbol given twice, and one removed",
         [](BrokerHandle& h) {
             // Each symbol becomes an ORDER entry and then a COMPOSITE_REGIONAL entry, and repeats
             // are kept: "A" twice gives four entries to add, "B" gives two to remove.
             return h.subscribe_depth(Symbols{"A", "A"}, Symbols{"B"});
         },
         {{"/api/marketdepth", R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"A"},)"
                               R"({"modelFilter":"COMPOSITE_REGIONAL","symbol":"A"},)"
                               R"({"modelFilter":"ORDER","symbol":"A"},)"
                               R"({"modelFilter":"COMPOSITE_REGIONAL","symbol":"A"}],)"
                               R"("symbolsToRemove":[{"modelFilter":"ORDER","symbol":"B"},)"
                               R"({"modelFilter":"COMPOSITE_REGIONAL","symbol":"B"}]})"}}},
        {"time and sales, one removed",
         [](BrokerHandle& h) { return h.subscribe_timeandsale(Symbols{}, Symbols{"MSFT"}); },
         {{"/api/timeandsale", R"({"symbolsToAdd":[],"symbolsToRemove":["MSFT"]})"}}},
    };
    // Lives outside the loop because the cases share one platform, whose list still holds the
    // earlier cases' requests.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        EXPECT_TRUE(c.subscribe(*session)) << c.name;  // unrouted: the platform answers 404
        EXPECT_EQ(sent_since(seen), c.sent) << c.name;
    }
}

TEST_F(DxTradeRestMarketData, EverySubscriptionSucceedsWhateverThePlatformSaysAndPrintsNothing) {
    platform.route("PUT", "/api/instruments/subscribeInstrumentSymbols",
                   Reply::text("refused", 400));
    platform.route("PUT", "/api/marketdata", Reply::text("ok"));
    // Captures until the end of the test, so the check below covers the refused and the
    // unreachable calls alike.
    test_support::StderrCapture stderr_lines;
    std::size_t seen = 0;
    EXPECT_TRUE(session->subscribe_quotes(Symbols{"AAPL"}));
    EXPECT_EQ(sent_since(seen).size(), 2u);  // a refused first request does not stop the second

    auto unreachable = dx::make_session(dx::unreachable_base_url());
    EXPECT_TRUE(unreachable->subscribe_quotes(Symbols{"AAPL"}));
    EXPECT_TRUE(unreachable->subscribe_depth(Symbols{"AAPL"}, Symbols{}));
    EXPECT_TRUE(unreachable->subscribe_timeandsale(Symbols{"AAPL"}, Symbols{}));
    EXPECT_EQ(stderr_lines.text(), "");
    EXPECT_EQ(unreachable->broker_name(), "dxtrade");
}

}  // namespace
}  // namespace velmora::dxtrade
