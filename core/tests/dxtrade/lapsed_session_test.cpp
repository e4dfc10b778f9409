// How a connected session meets a platform that has let its login lapse or answers as a man in
// the middle would: a request that changes the platform follows no redirect and takes no cookie
// from one, a web page is no reply to an order or a switch, and a 401 ends the login.
#include <gtest/gtest.h>

#include <functional>

#include "dxtrade/handle.hpp"
#include "support/dx_platform_script.hpp"
#include "support/dx_session.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/print.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade {
namespace {

using testing::FakeDxPlatform;
using testing::Reply;
namespace dx = testing::dx;

constexpr std::string_view kPageText =
    "the platform answered with a page, not a JSON reply (the login may have lapsed)";
constexpr std::string_view kRedirectedText =
    "The platform ended the login (redirected to its login page): connect again";

// One request of the session that changes something on the platform, and the paths it goes to.
struct Changing {
    std::string name;
    std::string method;
    std::vector<std::string> paths;
    std::function<Result<void>(DxTradeHandle&)> run;
    // The subscriptions and the history request answer success whatever the platform says.
    bool reports_failure = true;
    // What the failure's text opens with after "HTTP error: ".
    std::string failure_opening;
};

template <class T>
Result<void> without_value(Result<T> outcome) {
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    return {};
}

std::vector<Changing> changing_requests() {
    const std::vector<std::string> symbols = {"AAPL"};
    return {
        {"order",
         "POST",
         {"/api/orders/single"},
         [](DxTradeHandle& h) {
             return without_value(h.place_order(OrderRequest{.symbol = "AAPL",
                                                             .side = "BUY",
                                                             .order_type = "LIMIT",
                                                             .quantity = 100,
                                                             .price = 150.0,
                                                             .tif = "DAY"}));
         }},
        {"cancel",
         "DELETE",
         {"/api/orders/cancel"},
         [](DxTradeHandle& h) { return without_value(h.cancel_order("P1", "C7")); }},
        {"close",
         "POST",
         {"/api/positions/close"},
         [](DxTradeHandle& h) { return without_value(h.close_position("PC1", "AAPL")); }},
        {"switch",
         "POST",
         {"/api/accounts/switch"},
         [](DxTradeHandle& h) { return h.switch_account("L2"); }},
        {"quotes",
         "PUT",
         {"/api/instruments/subscribeInstrumentSymbols", "/api/marketdata"},
         [symbols](DxTradeHandle& h) { return h.subscribe_quotes(symbols); },
         false},
        {"depth",
         "PUT",
         {"/api/marketdepth"},
         [symbols](DxTradeHandle& h) { return h.subscribe_depth(symbols, {}); },
         false},
        {"time and sales",
         "PUT",
         {"/api/timeandsale"},
         [symbols](DxTradeHandle& h) { return h.subscribe_timeandsale(symbols, {}); },
         false},
        {"order history",
         "POST",
         {"/api/orders/historyToOrders"},
         [](DxTradeHandle& h) { return h.request_order_history(1, 2); },
         false},
        {"locate issue",
         "POST",
         {"/api/shortlocate/issue"},
         [](DxTradeHandle& h) { return h.request_short_locate("AAPL", 100, "LOC"); },
         true,
         "Short locate issue failed: "},
        {"locate accept",
         "POST",
         {"/api/shortlocate/accept"},
         [](DxTradeHandle& h) { return h.accept_short_locate("SL1"); },
         true,
         "Short locate accept failed: "},
        {"locate decline",
         "POST",
         {"/api/shortlocate/decline"},
         [](DxTradeHandle& h) { return h.decline_short_locate("SL1"); },
         true,
         "Short locate decline failed: "},
    };
}

std::string cookie_of(const DxTradeHandle& session) {
    const net::Headers headers = session.auth_headers();
    const std::string* cookie = net::find_header(headers, "Cookie");
    return cookie != nullptr ? *cookie : std::string();
}

class LapsedSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // Where the redirects point: the login page, which would replace the session cookie,
        // and a JSON resource, whose 200 would read as the request's reply.
        for (const std::string_view method : {"GET", "POST", "PUT", "DELETE"}) {
            platform.route(method, "/login",
                           Reply::text(dx::login_page("tok9"))
                               .header("Content-Type", "text/html")
                               .set_cookie("JSESSIONID=login-page"));
            platform.route(method, "/api/resource", Reply::json(R"({"ok":true})"));
        }
    }

    std::string url(std::string_view path) const { return platform.base_url() + std::string(path); }

    FakeDxPlatform platform;
    test_support::StderrCapture quiet;
};

TEST_F(LapsedSession, ARedirectedChangingRequestFailsFollowsNothingAndMergesNoCookie) {
    for (const Changing& op : changing_requests()) {
        for (const std::string_view target : {"/login", "/api/resource"}) {
            for (const int status : {301, 302, 303, 307, 308}) {
                const std::string name =
                    op.name + " " + std::to_string(status) + " to " + std::string(target);
                auto session = dx::make_session(platform.base_url());
                for (const std::string& path : op.paths) {
                    platform.route(
                        op.method, path,
                        Reply::redirect(url(target), status).set_cookie("JSESSIONID=redirected"));
                }
                const Result<void> outcome = op.run(*session);
                if (op.reports_failure) {
                    ASSERT_FALSE(outcome) << name;
                    EXPECT_NE(outcome.error().display().find(
                                  "redirect refused for a request that changes the platform: " +
                                  std::to_string(status) + " to " + url(target)),
                              std::string::npos)
                        << name << ": " << outcome.error().display();
                }
                EXPECT_TRUE(platform.requests_to(target).empty()) << name;
                EXPECT_EQ(cookie_of(*session), dx::kSessionCookie) << name;
                EXPECT_EQ(session->account_id(), "P1") << name;
                // Only the login page tells of a lapsed login.
                EXPECT_EQ(session->session_end_reason(), std::nullopt) << name;
            }
        }
    }
}

// A lapsed session may be answered with the login page and status 200: no order was made, no
// account switched, no locate issued or answered, and the page's cookie is not the session's.
TEST_F(LapsedSession, APageAnsweredWithSuccessIsNoReplyToAnyChangingRequest) {
    const auto html = Reply::text(dx::login_page("tok9"))
                          .header("Content-Type", "text/html")
                          .set_cookie("JSESSIONID=login-page");
    for (const Changing& op : changing_requests()) {
        if (!op.reports_failure) {
            continue;  // these tell no outcome
        }
        auto session = dx::make_session(platform.base_url());
        platform.route(op.method, op.paths[0], html);
        const Result<void> outcome = op.run(*session);
        ASSERT_FALSE(outcome) << op.name;
        EXPECT_EQ(outcome.error().display(),
                  "HTTP error: " + op.failure_opening + std::string(kPageText))
            << op.name;
        EXPECT_EQ(cookie_of(*session), dx::kSessionCookie) << op.name;
        EXPECT_EQ(session->account_id(), "P1") << op.name;
    }
}

// What still counts as a reply: any JSON document, and no body at all.
TEST_F(LapsedSession, AJsonDocumentOrAnEmptyBodyIsAReply) {
    auto session = dx::make_session(platform.base_url());
    const struct {
        Reply reply;
        std::string result;
    } cases[] = {
        {Reply::json(R"({"orderId":"O1"})"), R"({"orderId":"O1"})"},
        {Reply::json(R"(["O1"])"), R"(["O1"])"},
        {Reply::json("42"), "42"},
        {Reply::text(""), ""},
        {Reply::text(" \r\n"), " \r\n"},
    };
    for (const auto& c : cases) {
        platform.route("DELETE", "/api/orders/cancel", c.reply);
        auto cancelled = session->cancel_order("P1", "C7");
        ASSERT_TRUE(cancelled) << c.result << ": " << cancelled.error().display();
        EXPECT_EQ(*cancelled, c.result);
    }
    for (const std::string_view page : {"order sent", "<html></html>", "{\"orderId\":", "[1]x"}) {
        platform.route("DELETE", "/api/orders/cancel", Reply::text(std::string(page)));
        auto cancelled = session->cancel_order("P1", "C7");
        ASSERT_FALSE(cancelled) << page;
        EXPECT_EQ(cancelled.error().display(), "HTTP error: " + std::string(kPageText)) << page;
    }
}

// Every request of the session: those that change the platform and those that read it.
std::vector<Changing> every_request() {
    std::vector<Changing> requests = changing_requests();
    requests.push_back({"search", "GET", {"/api/suggest/multiasset"}, [](DxTradeHandle& h) {
                            return without_value(h.search_symbol("AA"));
                        }});
    requests.push_back({"instrument", "GET", {"/api/instruments/info"}, [](DxTradeHandle& h) {
                            return without_value(h.get_instrument_info("AAPL"));
                        }});
    return requests;
}

// A platform sends a request of a session it forgot to its login page, as it does a browser.
// Whichever request meets that redirect first ends the login, and it stays ended.
TEST_F(LapsedSession, ARedirectToTheLoginPageOnAnyRequestEndsTheLogin) {
    const struct {
        std::string base_path;  // where the platform lives under the server
        std::string location;   // where its redirect points
    } cases[] = {
        {"", "/"},
        {"", "{base}/"},
        {"", "{base}"},
        {"/dx", "/dx"},
        {"/dx", "/dx/?expired=1"},
        {"/dx", "/"},
        {"/dx", "{base}/api/auth/login"},
    };
    for (const auto& c : cases) {
        const std::string base = platform.base_url() + c.base_path;
        std::string location = c.location;
        if (location.starts_with("{base}")) {
            location = base + location.substr(6);
        }
        for (const std::string_view method : {"GET", "POST"}) {
            platform.route(method, c.base_path.empty() ? "/" : c.base_path,
                           Reply::text(dx::login_page("tok9")).header("Content-Type", "text/html"));
        }
        for (const Changing& op : every_request()) {
            const std::string name = op.name + " at " + base + " to " + location;
            auto session = dx::make_session(base);
            for (const std::string& path : op.paths) {
                platform.route(op.method, c.base_path + path,
                               Reply::redirect(location, 302).set_cookie("JSESSIONID=redirected"));
            }
            const Result<void> outcome = op.run(*session);
            if (op.reports_failure) {
                ASSERT_FALSE(outcome) << name;
                EXPECT_EQ(outcome.error().display(),
                          "HTTP error: " + op.failure_opening + std::string(kRedirectedText))
                    << name;
            }
            EXPECT_EQ(session->session_end_reason(), kRedirectedText) << name;
            EXPECT_EQ(cookie_of(*session), dx::kSessionCookie) << name;
            EXPECT_EQ(session->account_id(), "P1") << name;
            for (const std::string& path : op.paths) {
                platform.route(op.method, c.base_path + path, Reply::json("{}"));
            }
            (void)op.run(*session);
            EXPECT_EQ(session->session_end_reason(), kRedirectedText) << name;
        }
    }
}

// Every request of the session, the reading ones too: a 401 means the platform forgot the login.
TEST_F(LapsedSession, A401OnAnyRequestEndsTheLoginAndOtherFailuresDoNot) {
    for (const Changing& op : every_request()) {
        auto session = dx::make_session(platform.base_url());
        for (const int status : {400, 403, 404, 500, 503}) {
            for (const std::string& path : op.paths) {
                platform.route(op.method, path, Reply::text("no", status));
            }
            (void)op.run(*session);
            EXPECT_EQ(session->session_end_reason(), std::nullopt) << op.name << " " << status;
        }
        for (const std::string& path : op.paths) {
            platform.route(op.method, path, Reply::text("login required", 401));
        }
        const Result<void> outcome = op.run(*session);
        if (op.reports_failure) {
            EXPECT_FALSE(outcome) << op.name;
        }
        EXPECT_EQ(session->session_end_reason(),
                  "The platform ended the login (HTTP 401): connect again")
            << op.name;
        // It stays ended, whatever the platform answers afterwards.
        for (const std::string& path : op.paths) {
            platform.route(op.method, path, Reply::json("{}"));
        }
        (void)op.run(*session);
        EXPECT_TRUE(session->session_end_reason()) << op.name;
    }
}

}  // namespace
}  // namespace velmora::dxtrade
