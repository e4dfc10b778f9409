/*
 * Runs the whole opening of a session in a fixed order: check the address, log in, open the push
 * channel, switch the account, apply the live-account guard, choose a stock route, and hand
 * everything to the handle and the streamer. The HTTP agent, address, token and cookie jar travel
 * through the steps in one Connection, while the handshake result carries the socket and the
 * account state. Each step relies on what earlier ones left there, above all the cookies. Apart
 * from a refused switch to the account that is already current, a failed step returned as an error
 * ends the connect and no session comes back.
 */
#include "dxtrade/connect.hpp"

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "config/base_url.hpp"
#include "diagnostics.hpp"
#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/debug.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/session_answer.hpp"
#include "dxtrade/stock_route.hpp"
#include "dxtrade/streamer.hpp"
#include "dxtrade/ws/push_channel.hpp"
#include "json/pretty.hpp"
#include "json/writer.hpp"
#include "types/debug_form.hpp"

namespace velmora::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

// Outside text that would end a header line early must never reach a request.
Result<void> check_header_safety(const std::string& csrf_token, const auth::CookieJar& jar) {
    // Run after each step that brings new cookies and before they are next sent: after the login
    // page, after the login reply and after the account switch.
    if (!net::is_safe_header_value(csrf_token)) {
        return std::unexpected(
            Error::login("the login page sent a CSRF token that holds a line break"));
    }
    if (auto name = jar.unsafe_cookie()) {
        return std::unexpected(Error::login(
            fmt::format("the platform sent a cookie `{}` that holds a line break", *name)));
    }
    return {};
}

// The result holds the password in clear text, so it goes into the login request and into no
// diagnostic line.
std::string login_body(const config::Credentials& credentials) {
    json::Writer w;
    w.begin_object();
    json::write_field(w, "password", credentials.password);
    json::write_field(w, "username", credentials.username);
    w.end_object();
    return std::move(w).take();
}

// Walks loginInfoTO.successful and needs a boolean true there. A missing key, a value of another
// type or a root that is no object counts as a failed login, even when the HTTP status was a
// success.
bool login_succeeded(const json::Value& reply) {
    const json::Object* root = reply.as_object();
    const json::Value* info = root ? root->find("loginInfoTO") : nullptr;
    const json::Object* info_object = info ? info->as_object() : nullptr;
    const json::Value* successful = info_object ? info_object->find("successful") : nullptr;
    return successful != nullptr && successful->as_bool() != nullptr && *successful->as_bool();
}

// Everything one connect call works with, owned by the calling thread.
struct Connection {
    // Moved into the handle at the end of connect; nothing may send through it after that.
    std::unique_ptr<net::HttpAgent> agent;
    // The form check_base_url returned, not the raw configured text.
    std::string base_url;
    // Empty until log_in fills it, and still empty when the page holds no token.
    std::string csrf_token;
    // Gathers cookies from the page, the login reply and the switch reply; later values replace
    // earlier ones of the same name.
    auth::CookieJar jar;
};

// Fetches the page first because its cookies must go out with the login POST and its token is
// needed by later requests. On failure the Connection may be half filled, and connect then drops
// it.
Result<void> log_in(Connection& c, const config::Credentials& credentials) {
    auto page_request = net::HttpRequest::get(c.base_url);
    page_request.headers_from(navigation_headers());
    auto page = c.agent->send(page_request);
    if (!page) {
        return std::unexpected(page.error().to_error());
    }
    c.jar.merge_from_response(*page);
    const auto page_text = page->text();
    if (!page_text) {
        return std::unexpected(Error::io(IoError{"stream did not contain valid UTF-8"}));
    }
    c.csrf_token = scrape_csrf_token(*page_text);
    if (auto safe = check_header_safety(c.csrf_token, c.jar); !safe) {
        return safe;
    }

    const std::string cookie = c.jar.to_header_string();
    auto login_request = net::HttpRequest::post(c.base_url + std::string(kLoginPath));
    // The token and tracking id fields stay empty here; the login carries just the address and the
    // page's cookies.
    login_request.headers_from(login_headers(XhrContext{c.base_url, {}, {}, cookie}))
        .json_body(login_body(credentials));
    auto reply = c.agent->send(login_request);
    if (!reply) {
        return std::unexpected(reply.error().to_error());
    }
    // Merged before the body is judged, since a successful login leaves its session cookies in
    // this reply.
    c.jar.merge_from_response(*reply);
    auto body = reply->json();
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    if (!login_succeeded(*body)) {
        return std::unexpected(
            Error::login(fmt::format("Login failed: {}", json::to_pretty_text(*body))));
    }
    // The login reply may have added or replaced cookies, so the jar is checked again before the
    // push channel sends it.
    return check_header_safety(c.csrf_token, c.jar);
}

void print_short_locates(std::string_view when, const AppState& state) {
    diagnostics::write_line(fmt::format("[connect] {} short locate: {} destinations, {} requests",
                                        when, state.short_locate_destinations.size(),
                                        state.short_locate_requests.size()));
}

// Reads what the old channel still delivers after a switch into the state; its tracking ids are
// not wanted any more.
void drain(ws::Handshake& hs, const Timings& timings) {
    // The timeout lets a quiet socket return to the deadline test. A read begun just before the
    // deadline still runs out, so the drain can exceed its window by about one read timeout.
    ws::set_read_timeout(hs.socket, timings.drain_read_timeout);
    const auto deadline = Clock::now() + timings.drain_window;
    while (Clock::now() < deadline) {
        auto message = hs.socket.read();
        if (auto* text = std::get_if<net::ws::Text>(&message)) {
            const auto applied = ws::apply_frame(hs.state, text->data);
            // Once set, the flag stays set: a later frame without user settings must not clear it,
            // as the route choice reads it.
            hs.user_settings_seen = hs.user_settings_seen || applied.had_user_settings;
        } else if (!std::holds_alternative<net::ws::Binary>(message) &&
                   !std::holds_alternative<net::ws::TimedOut>(message)) {
            break;  // a close or a read error ends the drain
        }
    }
    // Reached after a break too, so the socket leaves with the snapshot timeout in either case.
    ws::set_read_timeout(hs.socket, timings.snapshot_read_timeout);
}

// Takes over the lists a second snapshot did not bring.
template <class List>
void merge_saved(List& fresh, List saved, std::string_view what) {
    // All or nothing, with no merging of single entries: 0 fresh and 3 saved gives the 3 saved,
    // while 1 fresh and 3 saved keeps the 1 fresh.
    if (!fresh.empty() || saved.empty()) {
        return;
    }
    if (debug_enabled()) {
        diagnostics::write_line(fmt::format(
            "[connect] Merging {} saved short locate {} from pre-switch WS", saved.size(), what));
    }
    fresh = std::move(saved);
}

// Moves the web session to `target`; a new push channel when the snapshot's account was another.
Result<void> switch_to_target(Connection& c, ws::Handshake& hs, const std::string& target,
                              const Timings& timings) {
    // An unknown current account is an empty optional, which differs from any target, so it also
    // leads to a new channel.
    const auto current = hs.state.current_account_id();
    const bool needs_new_ws = current != target;
    diagnostics::write_line(
        fmt::format("[connect] Account switch: target={}, current={}, "
                    "needs_new_ws={}",
                    target, velmora::types::debug_text(current), needs_new_ws));
    print_short_locates("Pre-drain", hs.state);
    auto switched = auth::switch_account(*c.agent, c.base_url, c.csrf_token, target, c.jar);
    if (!switched && (!switched.error().refused || needs_new_ws)) {
        // A refusal is harmless only when the target is current anyway; otherwise the session
        // would trade on an account the platform did not switch to.
        return std::unexpected(std::move(switched.error().error));
    }
    // The switch reply's cookies are in the jar now and go into the new handshake's header below.
    if (auto safe = check_header_safety(c.csrf_token, c.jar); !safe) {
        return safe;
    }
    std::this_thread::sleep_for(timings.switch_settle);
    // Done even when a new channel follows, because short locate lists that arrive late on the old
    // one are saved from the state just below.
    drain(hs, timings);
    print_short_locates("Post-drain", hs.state);
    if (needs_new_ws) {
        // Copies, since replacing `hs` below discards the old state along with its lists.
        auto destinations = hs.state.short_locate_destinations;
        auto requests = hs.state.short_locate_requests;
        diagnostics::write_line(
            fmt::format("[connect] Saved {} destinations and {} locates before new WS",
                        destinations.size(), requests.size()));
        hs.socket.close();
        auto fresh = ws::handshake(c.base_url, c.jar.to_header_string(), timings);
        if (!fresh) {
            return std::unexpected(std::move(fresh.error()));
        }
        // Replaces socket, state, tracking id and the user settings flag together, so none of them
        // still belongs to the old channel.
        hs = std::move(*fresh);
        diagnostics::write_line(fmt::format(
            "[connect] New WS handshake: {} destinations, {} requests",
            hs.state.short_locate_destinations.size(), hs.state.short_locate_requests.size()));
        merge_saved(hs.state.short_locate_destinations, std::move(destinations), "destinations");
        merge_saved(hs.state.short_locate_requests, std::move(requests), "requests");
    }
    print_short_locates("Final", hs.state);
    return {};
}

}  // namespace

// Looks for the content attribute from the name onward, so one placed before it is not seen. In
// `name="csrf" content="ab12"` the value starts after the opening quote and ends at the next one,
// giving "ab12". A missing closing quote gives "" rather than the rest of the page.
std::string scrape_csrf_token(std::string_view page) {
    const auto name = page.find(R"(name="csrf")");
    if (name == std::string_view::npos) {
        return {};
    }
    constexpr std::string_view kContent = R"(content=")";
    const auto content = page.find(kContent, name);
    if (content == std::string_view::npos) {
        return {};
    }
    const auto start = content + kContent.size();
    const auto end = page.find('"', start);
    if (end == std::string_view::npos) {
        return {};
    }
    return std::string(page.substr(start, end - start));
}

Result<BrokerSession> connect(const config::Config& config) {
    return connect(config, config::CredentialStore(), Timings{});
}

Result<BrokerSession> connect(const config::Config& config,
                              const config::CredentialStore& credentials, const Timings& timings) {
    // The login goes out in the first requests: an address that would carry it in the clear is
    // refused before any of them. Every request and the push channel then use the address as
    // the check read it, so no part of the session reads it another way.
    auto address = config::check_base_url(config.broker.base_url);
    if (!address) {
        return std::unexpected(std::move(address.error()));
    }
    Connection c{std::make_unique<net::HttpAgent>(
                     net::HttpSettings{.user_agent = std::string(kUserAgent),
                                       .exchange_timeout = timings.http_exchange_timeout}),
                 std::move(*address),
                 {},
                 {}};
    const std::optional<std::string> configured_account = config.account.id;
    const bool allow_live = config.account.allow_live;

    auto login = credentials.load();
    if (!login) {
        return std::unexpected(std::move(login.error()));
    }
    if (auto logged_in = log_in(c, *login); !logged_in) {
        return std::unexpected(std::move(logged_in.error()));
    }
    // Needs the cookies of the finished login, so it cannot move ahead of log_in.
    auto channel = ws::handshake(c.base_url, c.jar.to_header_string(), timings);
    if (!channel) {
        return std::unexpected(std::move(channel.error()));
    }
    ws::Handshake hs = std::move(*channel);

    // The configured account wins over the one in the snapshot. With none configured, the target
    // equals the current account, so the switch request is still sent but the channel is kept.
    // With neither known, the switch is skipped.
    const std::optional<std::string> target =
        configured_account ? configured_account : hs.state.current_account_id();
    if (target) {
        if (auto switched = switch_to_target(c, hs, *target, timings); !switched) {
            return std::unexpected(std::move(switched.error()));
        }
    }
    // Read again because the drain or a new snapshot may have changed the current account since
    // `target` was chosen.
    const std::optional<std::string> traded =
        configured_account ? configured_account : hs.state.current_account_id();
    // Runs on the final state and before a handle exists, so a refused account never gets an
    // object that could place orders.
    if (auto guard = check_live_account_guard(hs.state, traded, allow_live); !guard) {
        return std::unexpected(std::move(guard.error()));
    }
    // Must come before the moves below: it works with the agent, the jar and the socket while `c`
    // and `hs` still own them.
    std::optional<std::string> route =
        choose_stock_route(RouteContext{hs.state, hs.user_settings_seen, target, hs.socket,
                                        *c.agent, c.base_url, c.csrf_token, c.jar, timings});

    // One object for both sides: the handle records in it that the login ended, and the streamer
    // holds the same one.
    auto login_end = std::make_shared<LoginEnd>();
    auto handle = std::make_shared<DxTradeHandle>(SessionParts{
        .agent = std::move(c.agent),
        .base_url = c.base_url,
        .csrf_token = c.csrf_token,
        .tracking_id = hs.tracking_id,
        .cookies = std::move(c.jar),
        .account_id = traded,
        .route = std::move(route),
        .allow_live = allow_live,
        .login_end = login_end,
    });
    // State and socket are separate members of `hs`, so each can be moved out on its own. The
    // streamer takes the last local reference to `login_end`; the handle already has its copy.
    return BrokerSession{
        std::move(hs.state), std::move(handle),
        std::make_unique<DxTradeStreamer>(std::move(hs.socket), timings.stream_read_timeout,
                                          timings.stream_silence_limit, std::move(login_end))};
}

}  // namespace velmora::dxtrade
