/*
 * Tests placing, cancelling and closing through a session, and asking for order history, against a
 * fake platform. Placing an order posts one body twice, first to a pre-check and then to the order
 * path; the pre-check affects just a printed line, while the second answer decides the result. The
 * tests set the platform's replies, run an operation, then compare the returned text or error, the
 * recorded requests and, where it matters, the lines on standard error. Random request ids are
 * replaced before bodies are compared. Redirected requests must fail without being followed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <regex>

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

constexpr std::string_view kPreCheckPath = "/api/prospectiveMetrics/orders/single";
constexpr std::string_view kOrderPath = "/api/orders/single";

// The body with its random request id replaced by "{id}", so a case can spell out the rest.
std::string with_id_placeholder(const std::string& body, const std::regex& id) {
    // This also checks the id's form: an id that does not fit the pattern stays in the body, and
    // the comparison with the expected text then fails.
    return std::regex_replace(body, id, "{id}");
}

// The base order that tests copy and change. Its instrument id is text but is sent as the number
// 8080, and the position effect left unset here is sent as OPENING.
OrderRequest limit_buy() {
    return OrderRequest{.symbol = "AAPL",
                        .side = "BUY",
                        .order_type = "LIMIT",
                        .quantity = 100.0,
                        .price = 150.0,
                        .tif = "DAY",
                        .instrument_id = "8080"};
}

// Holds no session, unlike a fixture with one fixed setup, because the tests need different
// accounts, routes and tracking ids.
class DxTradeRestOrders : public ::testing::Test {
  protected:
    std::string url(std::string_view path) const { return platform.base_url() + std::string(path); }

    FakeDxPlatform platform;
};

TEST_F(DxTradeRestOrders, PlaceOrderSendsTheSameBodyToThePreCheckAndThenTheOrder) {
    // The figures have more decimals than are printed, to show the rounding: 25000.456 becomes
    // 25000.46 with two places, and -1234.56789 becomes -1234.5679 with four.
    platform.route("POST", kPreCheckPath,
                   Reply::json(R"({"resultingBP":25000.456,"estimatedBPEffect":-1234.56789,)"
                               R"("metrics":{"potentialDayTrader":true}})"));
    platform.route("POST", kOrderPath, Reply::json(R"({"orderId":77,"status":"accepted"})"));
    // The route is what adds additionalParameters to the body; the cases of PlaceOrderBodies set
    // none and their bodies lack that key.
    auto session = dx::make_session(platform.base_url(), {.route = "ARCA"});
    OrderRequest sell = limit_buy();
    sell.side = "SELL";
    // A sell is sent with a negative quantity as well as its side, so 2.5 becomes -2.5.
    sell.quantity = 2.5;
    sell.position_effect = "CLOSING";

    test_support::StderrCapture stderr_lines;
    auto placed = session->place_order(sell);
    ASSERT_TRUE(placed) << placed.error().display();
    EXPECT_EQ(*placed, R"({"orderId":77,"status":"accepted"})");

    const auto requests = platform.requests();
    // Stops the test here if a request is missing, since the lines below index both.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, kPreCheckPath);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, kOrderPath);
    const std::string& body = requests[1].body;
    // Compared before the id is replaced, so both requests must carry the very same request id,
    // not two ids of the same form.
    EXPECT_EQ(requests[0].body, body);
    // The id is a number from 1000 to 9999 followed by the session's tracking id, here trk-1.
    EXPECT_EQ(with_id_placeholder(body, std::regex("gwt-uid-[1-9][0-9]{3}-trk-1")),
              R"({"accountId":"P1","additionalParameters":{"DXBRO_ROUTING":"ARCA"},"legs":[)"
              R"({"instrumentId":8080,"positionEffect":"CLOSING","ratioQuantity":1,)"
              R"("symbol":"AAPL"}],"limitPrice":150.0,"orderSide":"SELL","orderType":"LIMIT",)"
              R"("quantity":-2.5,"requestId":"{id}","timeInForce":"DAY"})");
    for (const auto& r : requests) {
        EXPECT_EQ(r.headers, dx::arrived_headers(platform.port(), *session, body.size()));
    }
    // The order of the lines matters to other tests: the pre-check's outcome is the third, which
    // they read as lines[2]. The payload line shows the body with its real id.
    EXPECT_EQ(stderr_lines.lines(),
              (std::vector<std::string>{
                  "[order] payload: " + body,
                  "[order] POST " + url(kPreCheckPath) + " (pre-check)",
                  "[order] pre-check: resultingBP=25000.46, estimatedBPEffect=-1234.5679, PDT=true",
                  "[order] POST " + url(kOrderPath) + " (order)",
              }));
}

TEST_F(DxTradeRestOrders, PlaceOrderBodies) {
    struct Case {
        std::string name;
        OrderRequest order;
        dx::SessionSetup setup;
        std::string expected;  // "{id}" for the request id
    };
    // Keeps the price of 150.0 from limit_buy, yet the expected body has no limitPrice: the order
    // type decides which prices are sent, not whether one is set.
    OrderRequest market_sell = limit_buy();
    market_sell.side = "SELL";
    market_sell.order_type = "MARKET";
    OrderRequest stop = limit_buy();
    stop.order_type = "STOP_MARKET";
    stop.stop_price = 149.5;
    stop.quantity = 0.25;
    // Not a number, so the leg is expected without an instrumentId, rather than with the text or a
    // zero.
    stop.instrument_id = "x1";
    OrderRequest nan_limit = limit_buy();
    // JSON has no NaN. The limitPrice key stays and its value becomes null, and the order is still
    // sent.
    nan_limit.price = std::numeric_limits<double>::quiet_NaN();
    // Keys are in alphabetical order, as the comparison is on text. A whole quantity is written
    // without a fraction, 100, while a whole price keeps it, 150.0. A missing account is sent as
    // an empty accountId, not left out.
    const Case cases[] = {
        {"whole limit buy",
         limit_buy(),
         {},
         R"({"accountId":"P1","legs":[{"instrumentId":8080,"positionEffect":"OPENING",)"
         R"("ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":150.0,"orderSide":"BUY",)"
         R"("orderType":"LIMIT","quantity":100,"requestId":"{id}","timeInForce":"DAY"})"},
        {"market sell without an account",
         market_sell,
         {.account_id = std::nullopt},
         R"({"accountId":"","legs":[{"instrumentId":8080,"positionEffect":"OPENING",)"
         R"("ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET",)"
         R"("quantity":-100,"requestId":"{id}","timeInForce":"DAY"})"},
        {"fractional stop buy",
         stop,
         {},
         R"({"accountId":"P1","legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
         R"("symbol":"AAPL"}],"orderSide":"BUY","orderType":"STOP_MARKET","quantity":0.25,)"
         R"("requestId":"{id}","stopPrice":149.5,"timeInForce":"DAY"})"},
        {"NaN limit price",
         nan_limit,
         {.tracking_id = ""},
         R"({"accountId":"P1","legs":[{"instrumentId":8080,"positionEffect":"OPENING",)"
         R"("ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":null,"orderSide":"BUY",)"
         R"("orderType":"LIMIT","quantity":100,"requestId":"{id}","timeInForce":"DAY"})"},
    };
    // The pre-check path gets no route, so that request fails in each case and the order goes out
    // all the same.
    platform.route("POST", kOrderPath, Reply::json("{}"));
    for (const auto& c : cases) {
        auto session = dx::make_session(platform.base_url(), c.setup);
        test_support::StderrCapture quiet;
        ASSERT_TRUE(session->place_order(c.order)) << c.name;
        // Requests pile up over the cases on the shared platform, so the last one to this path
        // belongs to the current case.
        const std::string body = platform.requests_to(kOrderPath).back().body;
        // The tracking id becomes the end of the pattern; with an empty one the request id ends in
        // the dash after the number.
        const std::regex id("gwt-uid-[1-9][0-9]{3}-" + c.setup.tracking_id);
        EXPECT_EQ(with_id_placeholder(body, id), c.expected) << c.name;
        EXPECT_EQ(platform.requests_to(kPreCheckPath).back().body, body) << c.name;
    }
}

TEST_F(DxTradeRestOrders, PlaceOrderPreCheckLinesAndOrderOutcomes) {
    // Longer than the 500 characters a pre-check line shows, so the cut is visible: the last 100
    // must be missing.
    const std::string long_reply(600, 'x');
    struct Case {
        std::string name;
        Reply pre_check;
        Reply order;
        std::string pre_check_line;
        std::string result;  // the reply text or the error's display text
    };
    // Pre-check metrics are read by type: the texts "1" and "yes" count as absent and print as
    // 0.0000 and false, but without a numeric resultingBP the reply itself is printed. Rounding
    // shows too: -0.004 keeps its sign as -0.00, and 1.005 prints as 1.00 because the nearest
    // double lies just below it. For the order, an empty reply or a JSON error text with a success
    // status is returned as a result, while a page is an error.
    const Case cases[] = {
        {"integer buying power and no other metrics", Reply::json(R"({"resultingBP":1000})"),
         Reply::json(R"({"orderId":1})"),
         "[order] pre-check: resultingBP=1000.00, estimatedBPEffect=0.0000, PDT=false",
         R"({"orderId":1})"},
        {"metrics of the wrong types count as absent",
         Reply::json(
             R"({"resultingBP":-0.004,"estimatedBPEffect":"1","metrics":{"potentialDayTrader":"yes"}})"),
         Reply::text(""),
         "[order] pre-check: resultingBP=-0.00, estimatedBPEffect=0.0000, PDT=false", ""},
        {"buying power as a string shows the reply", Reply::json(R"({"resultingBP":"25000"})"),
         Reply::json(R"({"error":"rejected"})"),
         R"([order] pre-check response: {"resultingBP":"25000"})", R"({"error":"rejected"})"},
        {"a long reply that is not JSON shows its first 500 characters", Reply::text(long_reply),
         Reply::json(R"({"orderId":2})"),
         "[order] pre-check response: " + long_reply.substr(0, 500), R"({"orderId":2})"},
        {"a refused pre-check does not stop the order", Reply::text("no metrics", 400),
         Reply::json(R"({"orderId":3})"),
         "[order] pre-check failed (continuing): " + url(kPreCheckPath) + ": status code 400",
         R"({"orderId":3})"},
        {"a success answer that is not JSON is no order", Reply::json(R"({"resultingBP":1})"),
         Reply::text("<!DOCTYPE html><html>login</html>"),
         "[order] pre-check: resultingBP=1.00, estimatedBPEffect=0.0000, PDT=false",
         "HTTP error: the platform answered with a page, not a JSON reply (the login may have "
         "lapsed)"},
        {"a refused order is an error with the reply", Reply::json(R"({"resultingBP":1.005})"),
         Reply::text("bad quantity", 400),
         "[order] pre-check: resultingBP=1.00, estimatedBPEffect=0.0000, PDT=false",
         "HTTP error: HTTP 400 from " + url(kOrderPath) + ": bad quantity"},
    };
    auto session = dx::make_session(platform.base_url());
    for (const auto& c : cases) {
        // Setting a route again replaces its reply, which lets one session and one platform serve
        // all the cases.
        platform.route("POST", kPreCheckPath, c.pre_check);
        platform.route("POST", kOrderPath, c.order);
        test_support::StderrCapture stderr_lines;
        auto placed = session->place_order(limit_buy());
        // Folds both outcomes into one text, so a case needs a single expected value for a reply
        // or an error.
        EXPECT_EQ(placed ? *placed : placed.error().display(), c.result) << c.name;
        const auto lines = stderr_lines.lines();
        // The count stays at four whatever the pre-check answered, and lines[2] below relies on
        // it.
        ASSERT_EQ(lines.size(), 4u) << c.name;
        EXPECT_EQ(lines[2], c.pre_check_line) << c.name;
    }
}

// With nothing listening, the pre-check fails first and is printed, and the order is still tried.
// The error returned is that of the order request, as its URL shows.
TEST_F(DxTradeRestOrders, PlaceOrderOnAnUnreachablePlatform) {
    const std::string base = dx::unreachable_base_url();
    auto session = dx::make_session(base);
    test_support::StderrCapture stderr_lines;
    EXPECT_TRUE(dx::failed_as_refused(session->place_order(limit_buy()),
                                      "HTTP error: ", base + std::string(kOrderPath)));
    const auto lines = stderr_lines.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(dx::is_connection_refused(
        lines[2], "[order] pre-check failed (continuing): ", base + std::string(kPreCheckPath)))
        << lines[2];
    EXPECT_EQ(lines[3], "[order] POST " + base + std::string(kOrderPath) + " (order)");
}

TEST_F(DxTradeRestOrders, CancelOrder) {
    const std::string path = "/api/orders/cancel";
    // Both arguments are percent-encoded: "L 1" becomes L%201 and "C/2&x" becomes C%2F2%26x. Left
    // as it is, the & would end the orderChainId and start another parameter.
    const std::string target = path + "?accountId=L%201&orderChainId=C%2F2%26x";
    struct Case {
        std::string name;
        Reply reply;
        std::string result;
    };
    const Case cases[] = {
        {"success", Reply::json(R"({"status":"ok"})"), R"({"status":"ok"})"},
        {"a text that is not JSON with a success status", Reply::text("order not found"),
         "HTTP error: the platform answered with a page, not a JSON reply (the login may have "
         "lapsed)"},
        {"refused", Reply::text("unknown chain", 400),
         "HTTP error: HTTP 400 from " + url(target) + ": unknown chain"},
    };
    auto session = dx::make_session(platform.base_url());  // trades P1; the argument decides
    for (const auto& c : cases) {
        // Routes are matched on the path alone, while the recorded target below includes the
        // query.
        platform.route("DELETE", path, c.reply);
        auto cancelled = session->cancel_order("L 1", "C/2&x");
        EXPECT_EQ(cancelled ? *cancelled : cancelled.error().display(), c.result) << c.name;
        const RecordedRequest sent = platform.requests().back();
        EXPECT_EQ(sent.method, "DELETE");
        EXPECT_EQ(sent.target, target);
        EXPECT_EQ(sent.body, "");
        // A cancel has no body at all, hence nullopt for its size; the empty POST of the history
        // request passes 0 instead.
        EXPECT_EQ(sent.headers, dx::arrived_headers(platform.port(), *session, std::nullopt));
    }
    const std::string base = dx::unreachable_base_url();
    EXPECT_TRUE(dx::failed_as_refused(dx::make_session(base)->cancel_order("L 1", "C/2&x"),
                                      "HTTP error: ", base + target));
}

TEST_F(DxTradeRestOrders, ClosePosition) {
    const std::string path = "/api/positions/close";
    // The number is followed by a random version 4 UUID, not by the session's tracking id as in an
    // order. The third group therefore starts with 4, and the fourth with 8, 9, a or b.
    const std::regex id(
        "gwt-uid-[1-9][0-9]{3}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
        "[0-9a-f]{12}");
    struct Case {
        std::string name;
        dx::SessionSetup setup;
        Reply reply;
        std::string body;  // "{id}" for the request id
        std::string result;
    };
    // Without an account the accountId key is left out of positionKey, whereas an order sends it
    // as an empty string. An empty reply with a success status is again a success with empty text.
    const Case cases[] = {
        {"success",
         {},
         Reply::json(R"({"closed":true})"),
         R"({"positionKey":{"accountId":"P1","positionCode":"PC 1","symbol":"AAPL"},)"
         R"("requestId":"{id}"})",
         R"({"closed":true})"},
        {"no account: the key has none",
         {.account_id = std::nullopt},
         Reply::text(""),
         R"({"positionKey":{"positionCode":"PC 1","symbol":"AAPL"},"requestId":"{id}"})",
         ""},
        {"refused",
         {},
         Reply::text("no such position", 404),
         R"({"positionKey":{"accountId":"P1","positionCode":"PC 1","symbol":"AAPL"},)"
         R"("requestId":"{id}"})",
         "HTTP error: HTTP 404 from " + url(path) + ": no such position"},
    };
    for (const auto& c : cases) {
        platform.route("POST", path, c.reply);
        auto session = dx::make_session(platform.base_url(), c.setup);
        auto closed = session->close_position("PC 1", "AAPL");
        EXPECT_EQ(closed ? *closed : closed.error().display(), c.result) << c.name;
        // Each case sends one request on the shared platform, so the last one recorded is its own.
        const RecordedRequest sent = platform.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, path);
        EXPECT_EQ(with_id_placeholder(sent.body, id), c.body) << c.name;
        EXPECT_EQ(sent.headers, dx::arrived_headers(platform.port(), *session, sent.body.size()));
    }
    // A connection that is refused must give an error that names the full URL, as a refused reply
    // does.
    const std::string base = dx::unreachable_base_url();
    EXPECT_TRUE(dx::failed_as_refused(dx::make_session(base)->close_position("PC 1", "AAPL"),
                                      "HTTP error: ", base + path));
}

// A platform answers the requests of an expired session with a redirect to its login page. An
// order, a cancel or a close answered that way was not carried out: the operation fails naming
// the status and the target, and nothing follows the redirect (neither a GET of the login page,
// whose 200 would read as the order's reply, nor a repeat of the order).
TEST_F(DxTradeRestOrders, OrderRequestsAnsweredByARedirectFailAndNothingFollowsIt) {
    const std::string login = url("/login");
    platform.route("GET", "/login", Reply::text("<html>sign in</html>"));
    // Routed for POST as well because 307 and 308 keep the method: a client that followed them
    // would repeat the order here and get a 200.
    platform.route("POST", "/login", Reply::text("<html>sign in</html>"));
    // A working pre-check, so that in the order case the redirect is met by the order request
    // alone.
    platform.route("POST", kPreCheckPath, Reply::json(R"({"resultingBP":1000})"));
    struct Operation {
        std::string name;
        std::string method;
        std::string path;
        std::string target;  // as sent, query included
        std::function<Result<std::string>(DxTradeHandle&)> run;
    };
    // The path sets the route and the target is what must arrive. They differ just for the cancel,
    // which carries its arguments in the query.
    const Operation operations[] = {
        {"order", "POST", std::string(kOrderPath), std::string(kOrderPath),
         [](DxTradeHandle& s) { return s.place_order(limit_buy()); }},
        {"cancel", "DELETE", "/api/orders/cancel",
         "/api/orders/cancel?accountId=P1&orderChainId=C7",
         [](DxTradeHandle& s) { return s.cancel_order("P1", "C7"); }},
        {"close", "POST", "/api/positions/close", "/api/positions/close",
         [](DxTradeHandle& s) { return s.close_position("PC 1", "AAPL"); }},
    };
    auto session = dx::make_session(platform.base_url());
    for (const Operation& op : operations) {
        // Clients commonly turn 301, 302 and 303 into a GET but repeat the request for 307 and
        // 308, so both kinds are tried.
        for (int status : {301, 302, 303, 307, 308}) {
            const std::string name = op.name + " " + std::to_string(status);
            platform.route(op.method, op.path, Reply::redirect(login, status));
            const std::size_t before = platform.requests().size();
            test_support::StderrCapture quiet;
            auto outcome = op.run(*session);
            ASSERT_FALSE(outcome) << name << ": " << *outcome;
            EXPECT_EQ(
                outcome.error().display(),
                "HTTP error: " + url(op.target) +
                    ": Network Error: redirect refused for a request that changes the platform: " +
                    std::to_string(status) + " to " + login)
                << name;
            const auto requests = platform.requests();
            // A lower bound, because placing an order sends two requests and the other operations
            // one. In each case the redirected request is the last.
            ASSERT_GE(requests.size(), before + 1) << name;
            EXPECT_EQ(requests.back().method, op.method) << name;
            EXPECT_EQ(requests.back().target, op.target) << name;
            // The list covers the whole test so far, so checking it in each round names the first
            // operation and status that followed a redirect.
            EXPECT_TRUE(platform.requests_to("/login").empty()) << name;
        }
    }
}

// The pre-check is refused the same way; as with any failed pre-check, the order still goes out.
TEST_F(DxTradeRestOrders, APreCheckAnsweredByARedirectFailsAndTheOrderStillGoesOut) {
    const std::string login = url("/login");
    // Answers with valid metrics, so a followed redirect would print an ordinary pre-check line
    // instead of the failure expected below.
    platform.route("GET", "/login", Reply::json(R"({"resultingBP":1000})"));
    platform.route("POST", "/login", Reply::json(R"({"resultingBP":1000})"));
    platform.route("POST", kOrderPath, Reply::json(R"({"orderId":1})"));
    auto session = dx::make_session(platform.base_url());
    for (int status : {301, 302, 303, 307, 308}) {
        platform.route("POST", kPreCheckPath, Reply::redirect(login, status));
        const std::size_t before = platform.requests().size();
        test_support::StderrCapture stderr_lines;
        auto placed = session->place_order(limit_buy());
        ASSERT_TRUE(placed) << status << ": " << placed.error().display();
        EXPECT_EQ(*placed, R"({"orderId":1})");
        const auto lines = stderr_lines.lines();
        ASSERT_EQ(lines.size(), 4u) << status;
        EXPECT_EQ(
            lines[2],
            "[order] pre-check failed (continuing): " + url(kPreCheckPath) +
                ": Network Error: redirect refused for a request that changes the platform: " +
                std::to_string(status) + " to " + login);
        const auto requests = platform.requests();
        // Exactly two more: the redirected pre-check and the order. A followed redirect would add
        // a third.
        ASSERT_EQ(requests.size(), before + 2) << status;
        EXPECT_EQ(requests[before].target, kPreCheckPath) << status;
        EXPECT_EQ(requests[before + 1].target, kOrderPath) << status;
    }
    // Checked once after the loop, as the platform keeps the requests of all five rounds.
    EXPECT_TRUE(platform.requests_to("/login").empty());
}

TEST_F(DxTradeRestOrders, OrderHistoryIsAskedForAndAlwaysSucceedsQuietly) {
    const std::string path = "/api/orders/historyToOrders";
    auto session = dx::make_session(platform.base_url());
    test_support::StderrCapture stderr_lines;
    // A success that is not JSON and a 503 must look the same to the caller, who learns nothing
    // from the reply.
    for (const Reply& reply : {Reply::text("accepted"), Reply::text("busy", 503)}) {
        platform.route("POST", path, reply);
        // The two times go into the query unchanged; a negative end, earlier than the start, is
        // neither refused nor corrected.
        EXPECT_TRUE(session->request_order_history(1700000000000, -5));
        const RecordedRequest sent = platform.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, path + "?from=1700000000000&to=-5");
        EXPECT_EQ(sent.body, "");
        EXPECT_EQ(sent.headers, dx::arrived_headers(platform.port(), *session, 0));
    }
    // Even a request that cannot be delivered counts as a success, and the capture above shows
    // that it prints nothing.
    EXPECT_TRUE(dx::make_session(dx::unreachable_base_url())->request_order_history(0, 1));
    EXPECT_EQ(stderr_lines.text(), "");
}

}  // namespace
}  // namespace velmora::dxtrade
