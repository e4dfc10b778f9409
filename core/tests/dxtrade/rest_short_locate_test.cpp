/*
 * Tests requesting, accepting and declining short locates through a session against a fake
 * platform. A table describes each operation by its call, the target it must produce and the
 * opening of its error, and one test runs the whole table through success, refusal and an
 * unreachable platform. The arguments travel in the query with an empty POST body, and the caller
 * gets no reply text, just success or an error. Further tests cover a refused redirect and a
 * session without an account.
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

// One row of the table. The path is what a reply is routed to, while the target adds the query and
// is compared with the recorded request.
struct Operation {
    std::string name;
    std::string path;
    std::function<Result<void>(BrokerHandle&)> call;
    std::string target;  // for the session's account P1
    std::string failure_opening;
};

std::vector<Operation> operations() {
    // Arguments are percent-encoded, so "BRK/B" becomes BRK%2FB and "SL 42" becomes SL%2042, and a
    // negative quantity passes unchanged. Accept and decline send the same kind of argument under
    // different names, shortLocateOrderId and locateId, so their targets cannot share one format.
    return {
        {"request", "/api/shortlocate/issue",
         [](BrokerHandle& h) { return h.request_short_locate("BRK/B", -5, "LOCATE1"); },
         "/api/shortlocate/issue?accountId=P1&symbol=BRK%2FB&quantity=-5",
         "HTTP error: Short locate issue failed: "},
        {"accept", "/api/shortlocate/accept",
         [](BrokerHandle& h) { return h.accept_short_locate("SL 42"); },
         "/api/shortlocate/accept?accountId=P1&shortLocateOrderId=SL%2042",
         "HTTP error: Short locate accept failed: "},
        {"decline", "/api/shortlocate/decline",
         [](BrokerHandle& h) { return h.decline_short_locate("SL 42"); },
         "/api/shortlocate/decline?accountId=P1&locateId=SL%2042",
         "HTTP error: Short locate decline failed: "},
    };
}

class DxTradeRestShortLocate : public ::testing::Test {
  protected:
    // Has to come before the session, which is built from its base URL.
    FakeDxPlatform platform;
    std::shared_ptr<DxTradeHandle> session = dx::make_session(platform.base_url());
};

TEST_F(DxTradeRestShortLocate, EachOperationPostsAnEmptyBodyAndTellsOnlySuccessOrFailure) {
    test_support::StderrCapture stderr_lines;
    for (const auto& op : operations()) {
        const std::string refused_url = platform.base_url() + op.target;
        struct Case {
            std::string name;
            Reply reply;
            std::string error;  // empty for a success
        };
        // The HTTP status alone decides: an error message sent with a success status still counts
        // as success. With a 400, the error gives the URL and the status, and "no shares" does not
        // appear in it.
        const Case cases[] = {
            {"success", Reply::json(R"({"status":"PENDING"})"), ""},
            {"an error message with a success status", Reply::json(R"({"error":"no shares"})"), ""},
            {"refused: the client's text, not the reply body", Reply::text("no shares", 400),
             op.failure_opening + refused_url + ": status code 400"},
        };
        for (const auto& c : cases) {
            platform.route("POST", op.path, c.reply);
            auto outcome = op.call(*session);
            EXPECT_EQ(outcome ? "" : outcome.error().display(), c.error) << op.name << c.name;
            const RecordedRequest sent = platform.requests().back();
            EXPECT_EQ(sent.method, "POST") << op.name;
            EXPECT_EQ(sent.target, op.target) << op.name;
            EXPECT_EQ(sent.body, "") << op.name;
            EXPECT_EQ(sent.headers, dx::arrived_headers(platform.port(), *session, 0)) << op.name;
        }
        // Here the connection itself fails; the error must keep the operation's own opening and
        // name the full target.
        const std::string base = dx::unreachable_base_url();
        EXPECT_TRUE(dx::failed_as_refused(op.call(*dx::make_session(base)), op.failure_opening,
                                          base + op.target));
    }
    EXPECT_EQ(stderr_lines.text(), "");  // debug output is off
}

TEST_F(DxTradeRestShortLocate, ARedirectIsRefusedAndNamesWhereItPointed) {
    // The location is relative, but the error is expected to give it as a full URL, resolved
    // against the platform's address.
    platform.route("POST", "/api/shortlocate/decline", Reply::redirect("/moved", 302));
    // Gives the redirect a real destination, so following it would be recorded and caught by the
    // last check.
    platform.route("GET", "/moved", Reply::text("gone", 410));
    auto declined = session->decline_short_locate("7");
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error().display(),
              "HTTP error: Short locate decline failed: " + platform.base_url() +
                  "/api/shortlocate/decline?accountId=P1&locateId=7: Network Error: redirect "
                  "refused for a request that changes the platform: 302 to " +
                  platform.base_url() + "/moved");
    EXPECT_TRUE(platform.requests_to("/moved").empty());
}

TEST_F(DxTradeRestShortLocate, WithoutAnAccountTheAccountIdIsEmpty) {
    platform.route("POST", "/api/shortlocate/issue", Reply::text(""));
    platform.route("POST", "/api/shortlocate/accept", Reply::text(""));
    // The accountId parameter stays in the query with an empty value instead of being dropped.
    auto no_account = dx::make_session(platform.base_url(), {.account_id = std::nullopt});
    ASSERT_TRUE(no_account->request_short_locate("AAPL", 100, "A"));
    ASSERT_TRUE(no_account->request_short_locate("AAPL", 100, "B"));  // the destination is not sent
    ASSERT_TRUE(no_account->accept_short_locate("9"));
    const auto requests = platform.requests();
    // Guards the indexes below; the platform is new for this test, so the three calls account for
    // the whole list.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/api/shortlocate/issue?accountId=&symbol=AAPL&quantity=100");
    // The calls differed just in their destination, "A" and "B", so equal targets show that it has
    // no effect on the query.
    EXPECT_EQ(requests[1].target, requests[0].target);
    EXPECT_EQ(requests[2].target, "/api/shortlocate/accept?accountId=&shortLocateOrderId=9");
}

}  // namespace
}  // namespace velmora::dxtrade
