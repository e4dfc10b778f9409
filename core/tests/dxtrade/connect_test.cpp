/*
 * Runs connect against a scripted platform on the loopback address and checks what came of it: the
 * session or error, the requests and push messages the platform received, and the lines written to
 * stderr. A test sets config, replies and push channels first, because run() goes through the
 * whole exchange before it returns: login page, login, channel upgrade, account switch, drain and
 * stock route write. Each upgrade uses up one queued channel, so a switch that needs a new channel
 * needs a second script. Requests and channels pile up over the runs of one test, which the
 * expected counts take into account.
 */
#include "dxtrade/connect.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "dxtrade/handle.hpp"
#include "dxtrade/headers.hpp"
#include "support/dx_platform_script.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/fake_keyring.hpp"
#include "support/print.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade {
namespace {

using namespace std::chrono_literals;
using testing::FakeDxPlatform;
using testing::PushScript;
using testing::RecordedRequest;
using testing::Reply;
namespace dx = testing::dx;

using dx::fast_timings;

// Gives the lines of text that begin with prefix, in order and without their line ends, so a test
// can compare one family of log lines and ignore the rest of stderr. With "[a] 1\n[b] 2\n[a] 3"
// and the prefix "[a]" the result is "[a] 1" and "[a] 3".
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // When no line end is left, end is npos and the count end - start still reaches past the
        // text, so substr takes the whole rest. That keeps an unfinished last line, and the break
        // below stops the loop before end + 1 could wrap to 0 and start over.
        const auto end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// A snapshot channel: the tracking id, then the accounts with whatever else the test adds.
PushScript snapshot(std::vector<std::string> messages,
                    std::string_view tracking_id = dx::kTrackingId) {
    // The tracking id has a frame of its own and goes first; all the messages share the second
    // frame.
    return PushScript().text(dx::tracking_frame(tracking_id)).text(dx::frame(messages));
}

// The second argument is the paper flag that the live account guard reads: false shows up in its
// error as paperMoney=Some(false), an absent flag as paperMoney=None.
const std::string kPaper = dx::account("P1", true);
const std::string kPaper2 = dx::account("P2", true);
const std::string kLive = dx::account("L1", false);
// A settings key is made of the account id and the asset, as in "DEFAULT_ORDER_ROUTE_P1 STOCK".
// Both P1 and P2 have an entry, so whichever is the target, its stock route is not missing and the
// tests about switching are not mixed up with a route write.
const std::string kSettingsWithRoute = dx::user_settings_message(
    {{"DEFAULT_ORDER_ROUTE_P1 STOCK", "ARCA"}, {"DEFAULT_ORDER_ROUTE_P2 STOCK", "ARCA"}});

// The fixture stands for a user with stored credentials and a platform that accepts both login and
// switch. A test changes just the part it is about, before it calls run().
class DxTradeConnect : public ::testing::Test {
  protected:
    DxTradeConnect() {
        keyring.entries()[{"velmora", "username"}] = "trader";
        // The quote in the password makes the login body prove its JSON escaping: it has to arrive
        // as pa\"ss.
        keyring.entries()[{"velmora", "password"}] = "pa\"ss";
        // Two slashes too many at the end: connect has to drop them, or paths such as
        // /api/auth/login would be appended to a doubled slash and the handle's base_url would
        // differ from the platform's.
        config.broker.base_url = platform.base_url() + "//";
        dx::serve_login(platform);
        // The cookie marks what happens after the switch: a later request or upgrade that carries
        // ACC=switched used the cookies of the switch reply. Tests that need another answer route
        // the same path again.
        platform.route("POST", "/api/accounts/switch", Reply::text("").set_cookie("ACC=switched"));
    }

    // The credential store is built at each call, so a test may change config, keyring and routes
    // between two runs. The default timings keep the waits short; a test passes its own when a
    // wait matters.
    Result<BrokerSession> run(const Timings& timings = fast_timings()) {
        return connect(config, config::CredentialStore(keyring), timings);
    }

    // The cast is to a reference, so a handle of another type throws std::bad_cast and fails the
    // test instead of giving a null pointer. The result points into the session and must not
    // outlive it.
    static const DxTradeHandle& handle_of(const BrokerSession& session) {
        return dynamic_cast<const DxTradeHandle&>(*session.handle);
    }

    // Googletest builds a new fixture for each test, so nothing recorded here leaks from one test
    // into another. The platform has to exist before the constructor body asks it for its address,
    // which member order guarantees.
    FakeDxPlatform platform;
    testing::FakeKeyring keyring;
    config::Config config;
};

TEST_F(DxTradeConnect, LogsInLikeTheBrowserAndOpensThePushChannelWithTheLoginCookies) {
    // The snapshot names no current account and none is configured, so there is no paper account
    // to vouch for the session. Without this flag connect would end in the "account unknown" error
    // of LiveAccountGuard.
    config.account.allow_live = true;
    platform.add_push_channel(snapshot({dx::accounts_message("null", {kPaper})}));
    test_support::StderrCapture stderr_lines;
    auto session = run();
    ASSERT_TRUE(session) << session.error().display();

    const auto requests = platform.requests();
    ASSERT_EQ(requests.size(), 3u);  // login page, login, upgrade: no target, so no switch
    const RecordedRequest& page = requests[0];
    EXPECT_EQ(page.method, "GET");
    EXPECT_EQ(page.target, "/");
    // The names are compared as a list, so their order counts too: Host and User-Agent come first,
    // then the navigation headers in the order the function gives them. A header too many fails
    // the test as well.
    std::vector<std::string> page_names = {"Host", "User-Agent"};
    for (const auto& h : navigation_headers()) {
        page_names.push_back(h.name);
    }
    EXPECT_EQ(page.header_names(), page_names);
    EXPECT_EQ(*page.header("User-Agent"), kUserAgent);

    const RecordedRequest& login = requests[1];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/api/auth/login");
    // The keys come with password before username, and the text is compared whole.
    EXPECT_EQ(login.body, R"({"password":"pa\"ss","username":"trader"})");
    // The login request is held to its full header list, values and order included. The cookie set
    // by the login page must already be sent here, and Content-Length follows after all the login
    // headers.
    net::Headers expected = {{"Host", "127.0.0.1:" + std::to_string(platform.port())},
                             {"User-Agent", std::string(kUserAgent)}};
    for (auto& h : login_headers(XhrContext{platform.base_url(), {}, {}, "JSESSIONID=page1"})) {
        expected.push_back(h);
    }
    expected.push_back({"Content-Length", std::to_string(login.body.size())});
    EXPECT_EQ(login.headers, expected);

    const RecordedRequest& upgrade = requests[2];
    EXPECT_EQ(upgrade.path(), "/client/connector");
    const std::string cookie = *upgrade.header("Cookie");
    // The upgrade needs both the page's cookie and the login's. Their order is left open, since
    // either one names the same session to the server.
    EXPECT_TRUE(cookie == "JSESSIONID=page1; SID=login1" ||
                cookie == "SID=login1; JSESSIONID=page1")
        << cookie;
    EXPECT_EQ(*upgrade.header("Origin"), platform.base_url());

    EXPECT_TRUE(session->state.connected);
    EXPECT_EQ(session->state.status, "Connected");
    EXPECT_FALSE(session->state.current_account);
    const auto& handle = handle_of(*session);
    EXPECT_EQ(handle.account_id(), std::nullopt);
    EXPECT_EQ(handle.route(), std::nullopt);
    EXPECT_EQ(handle.base_url(), platform.base_url());
    // The handle's headers are checked by position, so adding or moving a header ahead of these
    // two shifts the indexes. The tracking id is the one from the channel's first frame, not the 0
    // used in the upgrade.
    EXPECT_EQ(handle.auth_headers()[5], (net::Header{"X-CSRF-Token", "tok123"}));
    EXPECT_EQ(handle.auth_headers()[6],
              (net::Header{"X-Atmosphere-tracking-id", std::string(dx::kTrackingId)}));
    EXPECT_TRUE(lines_starting(stderr_lines.text(), "[connect]").empty());
    EXPECT_TRUE(platform.push_channels().at(0).received.empty());
}

// A target that is already current is still posted to the switch address; what it saves is the
// second channel. The log shows the decision as needs_new_ws=false, and the same channel goes on
// to the drain.
TEST_F(DxTradeConnect, TargetAlreadyCurrentIsSwitchedAndDrainedOnTheSameChannel) {
    config.account.id = "P1";
    // The destinations come only once the switch was asked for, so the snapshot cannot have
    // read them; the close after them ends the drain, so the drain has read them whatever the
    // machine's load. The drain window is wide for that reason, and costs nothing.
    platform.route("POST", "/api/accounts/switch", [this](const RecordedRequest&) {
        // The gate opens inside the handler, before the switch reply goes out, and releases the
        // script held at the same name. Without this call the destinations would stay held back.
        platform.open_gate("switch requested");
        return Reply::text("").set_cookie("ACC=switched");
    });
    platform.add_push_channel(
        snapshot({dx::accounts_message(kPaper, {kPaper, kLive}), kSettingsWithRoute})
            .hold("switch requested")
            .text(dx::frame({dx::short_locate_destinations_message({"LOC1", "LOC2"})}))
            .close());
    Timings timings = fast_timings();
    timings.drain_window = 60s;
    test_support::StderrCapture stderr_lines;
    auto session = run(timings);
    ASSERT_TRUE(session) << session.error().display();

    const auto switches = platform.requests_to("/api/accounts/switch");
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].target, "/api/accounts/switch?accountId=P1");
    // The switch goes out without the tracking id header, although the channel that delivered the
    // id is already open; header() gives null for a name that is not there.
    EXPECT_EQ(switches[0].header("X-Atmosphere-tracking-id"), nullptr);
    EXPECT_EQ(*switches[0].header("X-CSRF-Token"), "tok123");
    EXPECT_EQ(platform.push_channels().size(), 1u);
    EXPECT_EQ(session->state.short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
    EXPECT_EQ(handle_of(*session).account_id(), "P1");
    EXPECT_EQ(handle_of(*session).route(), std::nullopt);  // the settings hold one; none default
    // The counts follow the gate: 0 destinations before the drain because they were still held
    // back, 2 after it, and the same 2 at the end since no new channel replaced the state.
    EXPECT_EQ(lines_starting(stderr_lines.text(), "[connect]"),
              (std::vector<std::string>{
                  R"([connect] Account switch: target=P1, current=Some("P1"), needs_new_ws=false)",
                  "[connect] Pre-drain short locate: 0 destinations, 0 requests",
                  "[connect] Post-drain short locate: 2 destinations, 0 requests",
                  "[connect] Final short locate: 2 destinations, 0 requests"}));
}

// With P1 current and P2 wanted, connect posts the switch, drops the first channel and opens
// another, whose snapshot must show P2 as current.
TEST_F(DxTradeConnect, SwitchToAnotherAccountOpensASecondChannelWithTheSwitchCookies) {
    config.account.id = "P2";
    platform.add_push_channel(
        snapshot({dx::accounts_message(kPaper, {kPaper, kPaper2}), kSettingsWithRoute,
                  dx::short_locate_destinations_message({"OLD"})}));
    // This snapshot says nothing about destinations, so "OLD" in the final session can come only
    // from the first channel. The log traces it: 1 saved before the new channel, 0 in the new
    // handshake, 1 at the end. The different tracking id shows which channel the handle took its
    // headers from.
    platform.add_push_channel(
        snapshot({dx::accounts_message(kPaper2, {kPaper, kPaper2}), kSettingsWithRoute},
                 dx::kOtherTrackingId));
    test_support::StderrCapture stderr_lines;
    auto session = run();
    ASSERT_TRUE(session) << session.error().display();

    const auto channels = platform.push_channels();
    ASSERT_EQ(channels.size(), 2u);
    // The first upgrade came before the switch and cannot have its cookie; the second must, as the
    // platform may tie the new channel to the switched account through it.
    EXPECT_EQ(channels[0].upgrade.header("Cookie")->find("ACC=switched"), std::string::npos);
    EXPECT_NE(channels[1].upgrade.header("Cookie")->find("ACC=switched"), std::string::npos);
    EXPECT_EQ(channels[1].upgrade.target, channels[0].upgrade.target);  // tracking id 0 again
    // The platform sees the close on its own thread, perhaps after connect has returned, so the
    // test waits for it instead of checking once.
    EXPECT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return p.push_channels()[0].closed_by_client; }));
    EXPECT_EQ(session->state.current_account_id(), "P2");
    EXPECT_EQ(session->state.short_locate_destinations, (std::vector<std::string>{"OLD"}));
    const auto& handle = handle_of(*session);
    EXPECT_EQ(handle.account_id(), "P2");
    EXPECT_EQ(handle.auth_headers()[6],
              (net::Header{"X-Atmosphere-tracking-id", std::string(dx::kOtherTrackingId)}));
    EXPECT_EQ(lines_starting(stderr_lines.text(), "[connect]"),
              (std::vector<std::string>{
                  R"([connect] Account switch: target=P2, current=Some("P1"), needs_new_ws=true)",
                  "[connect] Pre-drain short locate: 1 destinations, 0 requests",
                  "[connect] Post-drain short locate: 1 destinations, 0 requests",
                  "[connect] Saved 1 destinations and 0 locates before new WS",
                  "[connect] New WS handshake: 0 destinations, 0 requests",
                  "[connect] Final short locate: 1 destinations, 0 requests"}));
}

TEST_F(DxTradeConnect, LoginFailures) {
    platform.add_push_channel(snapshot({dx::accounts_message(kPaper, {kPaper})}));
    struct Case {
        std::string path;
        Reply reply;
        std::string starts_with;
        std::string ends_with;
    };
    // Success takes the boolean true: the text "true" is refused like false, and the error shows
    // the reply. The two cases on "/" stop before the login is posted, so four of the six rounds
    // reach the login address. A line break in the token would end its header line and begin
    // another, hence the refusal.
    const Case cases[] = {
        {"/api/auth/login", Reply::json(R"({"loginInfoTO":{"successful":false}})"),
         "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": false\n  }\n}",
         ""},
        {"/api/auth/login", Reply::json(R"({"loginInfoTO":{"successful":"true"}})"),
         "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": \"true\"\n", ""},
        {"/api/auth/login", Reply::json("<html>"), "IO error: Failed to read JSON: ", ""},
        {"/api/auth/login", Reply::text("denied", 403),
         "HTTP error: HTTP 403 from " + platform.base_url() + "/api/auth/login: denied", ""},
        {"/", Reply::text("denied", 403),
         "HTTP error: HTTP 403 from http://127.0.0.1:", ": denied"},
        {"/", Reply::text(dx::login_page("tok\r\nX-Evil: 1")),
         "login failed: the login page sent a CSRF token that holds a line break", ""},
    };
    for (const auto& c : cases) {
        // Both replies are set back to good ones first, then the one under test is replaced. In
        // the other order the good reply would overwrite the bad one, and without the reset a
        // failure on "/" would last into later rounds.
        dx::serve_login(platform);
        platform.route(c.path == "/" ? "GET" : "POST", c.path, c.reply);
        auto session = run();
        ASSERT_FALSE(session) << c.starts_with;
        const std::string text = session.error().display();
        EXPECT_TRUE(text.starts_with(c.starts_with)) << text;
        EXPECT_TRUE(text.ends_with(c.ends_with)) << text;
    }
    // The line-broken token never reached a request.
    EXPECT_EQ(platform.requests_to("/api/auth/login").size(), 4u);

    // The routes no longer matter here: missing credentials are a Config error, a different kind
    // from a login the platform turned down.
    keyring.entries().clear();
    auto no_credentials = run();
    ASSERT_FALSE(no_credentials);
    EXPECT_EQ(no_credentials.error().kind(), Error::Kind::Config);
}

// A tracking id alone does not make a session. Even an orderly close counts as a failure while no
// accounts have arrived, because there is nothing yet to tell which account would be traded.
TEST_F(DxTradeConnect, AChannelThatClosesBeforeAnyAccountsIsNoSession) {
    platform.add_push_channel(PushScript().text(dx::tracking_frame()).close());
    auto session = run();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().display(), "WebSocket error: Connection closed normally");
}

TEST_F(DxTradeConnect, LiveAccountGuard) {
    struct Case {
        std::optional<std::string> configured;
        std::vector<std::string> first_snapshot;
        std::vector<std::string> second_snapshot;  // empty: no second channel
        std::string text;
    };
    const std::string tail = " Set allow_live = true to trade on live accounts.";
    // An account passes the guard only when it is known to be paper: X1 has no flag at all and is
    // refused just like L1, whose flag is false. When an account is configured, the error names
    // that one, and otherwise the current one.
    const Case cases[] = {
        {std::nullopt,
         {dx::accounts_message("null", {kPaper})},
         {},
         "live account guard: account unknown is not a paper account (paperMoney=None)." + tail},
        {std::nullopt,
         {dx::accounts_message(dx::account("X1", std::nullopt), {})},
         {},
         "live account guard: account X1 is not a paper account (paperMoney=None)." + tail},
        {"L1",
         {dx::accounts_message(kLive, {kLive})},
         {},
         "live account guard: account L1 is not a paper account (paperMoney=Some(false))." + tail},
        // The platform took the switch but kept the paper account current: orders would go to
        // the live one.
        {"L1",
         {dx::accounts_message(kPaper, {kPaper, kLive})},
         {dx::accounts_message(kPaper, {kPaper, kLive})},
         "live account guard: account L1 is not a paper account (paperMoney=Some(false))." + tail},
    };
    for (const auto& c : cases) {
        config.account.id = c.configured;
        platform.add_push_channel(snapshot(c.first_snapshot));
        // A second script is queued just for the case where target and current account differ. A
        // spare one in the other cases would stay in the queue and be served to the next round as
        // its first channel.
        if (!c.second_snapshot.empty()) {
            platform.add_push_channel(snapshot(c.second_snapshot));
        }
        auto session = run();
        ASSERT_FALSE(session) << c.text;
        EXPECT_EQ(session.error().display(), c.text);
    }
    for (const auto& channel : platform.push_channels()) {
        EXPECT_TRUE(channel.received.empty());  // nothing was written to the platform
    }
    EXPECT_TRUE(platform.requests_to("/api/users/settings").empty());
}

// A 403 on the switch is fatal for P2, which is not current, since orders would miss the wanted
// account. For P1, already current, the refusal changes nothing and connect goes on.
TEST_F(DxTradeConnect, ARefusedSwitchFailsConnectUnlessTheTargetIsCurrentAnyway) {
    platform.route("POST", "/api/accounts/switch",
                   Reply::text("denied", 403).set_cookie("REFUSED=1"));
    config.account.id = "P2";
    platform.add_push_channel(snapshot({dx::accounts_message(kPaper, {kPaper, kPaper2})}));
    test_support::StderrCapture stderr_lines;
    auto refused = run();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "HTTP error: HTTP 403 from " + platform.base_url() +
                                             "/api/accounts/switch?accountId=P2: denied");
    EXPECT_EQ(lines_starting(stderr_lines.text(), "[auth]"),
              (std::vector<std::string>{"[auth] switch_account got 403 for account P2: denied"}));
    // The refusal ends connect at once: no second channel was opened to find out whether P2 became
    // current after all.
    EXPECT_EQ(platform.push_channels().size(), 1u);

    // The 403 reply is still routed, so this run meets the same refusal with a target that needs
    // no change.
    config.account.id = "P1";
    platform.add_push_channel(
        snapshot({dx::accounts_message(kPaper, {kPaper}), kSettingsWithRoute}));
    auto harmless = run();
    ASSERT_TRUE(harmless) << harmless.error().display();
    EXPECT_EQ(handle_of(*harmless).account_id(), "P1");
}

TEST_F(DxTradeConnect, WritesAMissingStockRouteOverThePushChannel) {
    config.account.id = "P1";
    // Settings did arrive, but with no stock entry for P1, so the route counts as missing. The
    // value comes from the account's default route: "ROUTE_X" is stored under
    // "DEFAULT_ORDER_ROUTE_P1 STOCK".
    platform.add_push_channel(snapshot({dx::accounts_message(kPaper, {kPaper}),
                                        dx::user_settings_message({{"OTHER", "x"}}),
                                        dx::default_routes_message("P1", "ROUTE_X")}));
    auto session = run();
    ASSERT_TRUE(session) << session.error().display();
    // The client's write is done when connect returns; the platform reads it on its own thread.
    ASSERT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return !p.push_channels()[0].received.empty(); }));
    EXPECT_EQ(
        platform.push_channels()[0].received,
        (std::vector<std::string>{
            R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_P1 STOCK":"ROUTE_X"}},"type":"SAVE_USER_SETTINGS"})"}));
    // The handle uses the route just written, without waiting for the platform to confirm it. REST
    // stays untouched, as it is the way out for a failed push write.
    EXPECT_EQ(handle_of(*session).route(), "ROUTE_X");
    EXPECT_TRUE(platform.requests_to("/api/users/settings").empty());
}

TEST_F(DxTradeConnect, FallsBackToRestWhenThePushWriteFailsAndOnlyWarnsWhenThatFailsToo) {
    config.account.id = "P1";
    platform.route("PUT", "/api/users/settings", Reply::text("oops", 500));
    // The close right after the snapshot makes the push write fail and sends connect to REST. The
    // settings are present but empty and no default route is given, so the route to write is
    // "SMART".
    platform.add_push_channel(
        snapshot({dx::accounts_message(kPaper, {kPaper}), dx::user_settings_message({})}).close());
    test_support::StderrCapture stderr_lines;
    auto session = run();
    ASSERT_TRUE(session) << session.error().display();
    const auto puts = platform.requests_to("/api/users/settings");
    // One attempt and no retry, made with the session's token and the cookies as they stand after
    // the switch.
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, R"({"settings":{"DEFAULT_ORDER_ROUTE_P1 STOCK":"SMART"}})");
    EXPECT_EQ(*puts[0].header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(*puts[0].header("X-CSRF-Token"), "tok123");
    EXPECT_NE(puts[0].header("Cookie")->find("ACC=switched"), std::string::npos);
    EXPECT_EQ(lines_starting(stderr_lines.text(), "[connect] WARNING"),
              (std::vector<std::string>{
                  "[connect] WARNING: Could not set default stock route via REST: " +
                  platform.base_url() + "/api/users/settings: status code 500"}));
    // Neither write succeeded, yet the session keeps the route it chose, so a failed save costs a
    // warning and not the connection.
    EXPECT_EQ(handle_of(*session).route(), "SMART");
}

// The login must never travel in the clear: an address without a scheme (which the HTTP client
// would take for http) or plain http to another machine is refused before anything is sent.
TEST_F(DxTradeConnect, ABaseUrlThatWouldSendTheLoginInTheClearIsRefusedBeforeAnyRequest) {
    // The array starts zeroed and gethostname is given one byte less, so the last byte stays zero
    // and the name is terminated even if it had to be cut short.
    std::array<char, 256> host{};
    ASSERT_EQ(::gethostname(host.data(), host.size() - 1), 0);
    const std::string port = std::to_string(platform.port());
    for (const std::string& base_url :
         {"127.0.0.1:" + port, "localhost:" + port,
          "http://" + std::string(host.data()) + ":" + port, "ftp://127.0.0.1:" + port}) {
        config.broker.base_url = base_url;
        auto refused = run();
        ASSERT_FALSE(refused) << base_url;
        EXPECT_EQ(refused.error().display(), "config error: base_url must start with https://")
            << base_url;
    }
    // Counting accepted connections is stricter than counting requests: it also catches a
    // connection that was opened and then left without a request.
    EXPECT_EQ(platform.connections_accepted(), 0);
    EXPECT_TRUE(platform.requests().empty());
}

// The address is read once, as the HTTP client reads it, and that reading serves the login, the
// REST requests and the push channel alike: a scheme in capitals is the same scheme everywhere.
TEST_F(DxTradeConnect, AnAddressWithItsSchemeInCapitalsConnectsWhole) {
    config.broker.base_url = "HTTP://127.0.0.1:" + std::to_string(platform.port()) + "/";
    platform.add_push_channel(snapshot({dx::accounts_message(kPaper, {kPaper})}));
    auto session = run();
    ASSERT_TRUE(session) << session.error().display();
    // The platform's address has its scheme in small letters, so equality here proves that the
    // handle and the Origin header use the normalised form and not the text from the config, whose
    // last slash is gone too.
    EXPECT_EQ(handle_of(*session).base_url(), platform.base_url());
    EXPECT_EQ(*net::find_header(handle_of(*session).auth_headers(), "Origin"), platform.base_url());
    EXPECT_EQ(platform.requests_to("/api/auth/login").size(), 1u);
    ASSERT_EQ(platform.push_channels().size(), 1u);
    EXPECT_EQ(session->state.current_account_id(), "P1");
}

// A user part in the address would be sent to the server and shown in every failure text with
// the address; the login has its own place, and nothing is sent with such an address.
TEST_F(DxTradeConnect, AnAddressHoldingALoginIsRefusedBeforeAnyRequest) {
    const std::string host_port = "127.0.0.1:" + std::to_string(platform.port());
    // Name with password, name alone and password alone are all refused, and so are a path after
    // the host and a scheme in capitals. The https addresses meet the scheme rule, so the user
    // part is the sole reason for this error.
    for (const std::string& base_url :
         {"https://demo:demo-pass@" + host_port, "https://demo@" + host_port,
          "HTTPS://:demo-pass@" + host_port + "/dx", "http://demo:demo-pass@" + host_port}) {
        config.broker.base_url = base_url;
        auto refused = run();
        ASSERT_FALSE(refused) << base_url;
        EXPECT_EQ(refused.error().display(),
                  "config error: the login goes in the keyring, not in base_url")
            << base_url;
    }
    EXPECT_EQ(platform.connections_accepted(), 0);
    EXPECT_TRUE(platform.requests().empty());
}

// The switch and the settings write change the platform: a redirect fails them, nothing is
// followed, and the redirect's cookie stays out of the session.
TEST_F(DxTradeConnect, TheSwitchAndTheSettingsWriteFollowNoRedirect) {
    // The redirect's destination answers POST, GET and PUT, so a client that followed with the
    // method kept or changed to GET would succeed and leave a recorded request. The check that
    // /login got none covers each of these ways.
    platform.route("POST", "/login", Reply::json("{}").set_cookie("JSESSIONID=login-page"));
    platform.route("GET", "/login", Reply::json("{}").set_cookie("JSESSIONID=login-page"));
    platform.route("PUT", "/login", Reply::json("{}").set_cookie("JSESSIONID=login-page"));
    config.account.id = "P1";
    // P1 is already current, where a 403 on the switch would be tolerated. A redirect is not: it
    // fails connect even for the current account.
    platform.route("POST", "/api/accounts/switch",
                   Reply::redirect(platform.base_url() + "/login").set_cookie("JSESSIONID=moved"));
    platform.add_push_channel(snapshot({dx::accounts_message(kPaper, {kPaper})}));
    test_support::StderrCapture stderr_lines;
    auto refused = run();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "HTTP error: " + platform.base_url() +
                  "/api/accounts/switch?accountId=P1: Network Error: redirect refused for a "
                  "request that changes the platform: 302 to " +
                  platform.base_url() + "/login");

    // The switch works again so that the second run gets as far as the settings write. Its channel
    // closes after the snapshot, which moves that write to the PUT that is answered with a 307.
    platform.route("POST", "/api/accounts/switch", Reply::text("").set_cookie("ACC=switched"));
    platform.route("PUT", "/api/users/settings",
                   Reply::redirect(platform.base_url() + "/login", 307));
    platform.add_push_channel(
        snapshot({dx::accounts_message(kPaper, {kPaper}), dx::user_settings_message({})}).close());
    auto session = run();
    ASSERT_TRUE(session) << session.error().display();
    // For the settings write the refused redirect is handled like any other REST failure: a
    // warning, and the session stands.
    EXPECT_EQ(lines_starting(stderr_lines.text(), "[connect] WARNING"),
              (std::vector<std::string>{
                  "[connect] WARNING: Could not set default stock route via REST: " +
                  platform.base_url() +
                  "/api/users/settings: Network Error: redirect refused for a request that "
                  "changes the platform: 307 to " +
                  platform.base_url() + "/login"}));
    EXPECT_TRUE(platform.requests_to("/login").empty());
    EXPECT_EQ(handle_of(*session).auth_headers().back().value.find("JSESSIONID=moved"),
              std::string::npos);
    EXPECT_EQ(handle_of(*session).auth_headers().back().value.find("JSESSIONID=login-page"),
              std::string::npos);
}

// Settings that never came differ from settings that came empty. Empty ones lead to a write of
// "SMART"; here connect cannot know whether the user has a route, so it writes none and the handle
// has none.
TEST_F(DxTradeConnect, WritesNoRouteWhenTheSettingsNeverArrived) {
    config.account.id = "P1";
    platform.add_push_channel(snapshot({dx::accounts_message(kPaper, {kPaper})}));
    auto session = run();
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_TRUE(platform.push_channels()[0].received.empty());
    EXPECT_TRUE(platform.requests_to("/api/users/settings").empty());
    EXPECT_EQ(handle_of(*session).route(), std::nullopt);
}

TEST_F(DxTradeConnect, AWholeConnectAtTheRealTimings) {
    config.account.id = "P1";
    PushScript busy =
        snapshot({dx::accounts_message(kPaper, {kPaper}), dx::user_settings_message({})});
    // A platform that keeps talking far longer than any connect takes: connect must end on its
    // own waits, not on the platform falling silent. The test ends the channel, so the length
    // costs nothing.
    for (int i = 0; i < 1'200; ++i) {
        // 1200 rounds of 500 ms make 600 s of heartbeats, far beyond the few seconds that connect
        // waits.
        busy.pause(500ms).text(dx::frame({dx::envelope("HEARTBEAT", "null")}));
    }
    platform.add_push_channel(busy);
    const auto start = std::chrono::steady_clock::now();
    auto session = connect(config, config::CredentialStore(keyring), Timings{});
    // The four waits add up to 7.5 s and the check asks for 7.4 s, leaving 0.1 s for rounding.
    // There is no upper limit, so a slow machine cannot fail the test.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(session) << session.error().display();
    // 3 s after the accounts, 2 s settle, 2 s drain, 0.5 s after the route write.
    EXPECT_GE(elapsed, 7'400ms);
    // The script still had heartbeats to send when connect returned, which proves that its own
    // waits ended it.
    EXPECT_FALSE(platform.push_channels()[0].script_done);
    ASSERT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return !p.push_channels()[0].received.empty(); }));
    EXPECT_EQ(platform.push_channels()[0].received.size(), 1u);
}

}  // namespace
}  // namespace velmora::dxtrade

namespace velmora::dxtrade {
namespace {

using DxTradeConnectDebugLines = DxTradeConnect;

// The alias keeps the fixture but gives these tests a suite name of their own, so they can be
// selected apart from the rest.
TEST_F(DxTradeConnectDebugLines, RouteLines) {
    // The lines looked for are debug output tied to this variable, so without it the test is
    // skipped. Any value counts as set, as only a null pointer is tested for.
    if (std::getenv("VELMORA_DEBUG") == nullptr) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    config.account.id = "P1";
    platform.add_push_channel(
        snapshot({dx::accounts_message(kPaper, {kPaper}), dx::user_settings_message({})}));
    test_support::StderrCapture stderr_lines;
    auto session = run();
    ASSERT_TRUE(session) << session.error().display();
    const std::string text = stderr_lines.text();
    const std::string message =
        R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_P1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})";
    // Each expected line includes its line end, so text added after it would fail the search; the
    // order of the lines is not checked. Settings without a stock entry and no default route give
    // None and false, which leads to "SMART".
    for (const std::string& line :
         {std::string("[connect] default_stock_route=None user_has_stock_route=false\n"),
          std::string("[connect] USER_SETTINGS missing STOCK route \u2014 setting "
                      "DEFAULT_ORDER_ROUTE_P1 STOCK=SMART\n"),
          "[ws] Writing user settings: " + message + "\n",
          std::string("[connect] Sent SAVE_USER_SETTINGS via WS for STOCK route\n")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace velmora::dxtrade
