#include "dxtrade/stock_route.hpp"

#include <fmt/format.h>

#include <thread>

#include "diagnostics.hpp"
#include "dxtrade/debug.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/session_answer.hpp"
#include "dxtrade/ws/push_channel.hpp"
#include "json/writer.hpp"
#include "types/debug_form.hpp"

namespace velmora::dxtrade {
namespace {

constexpr std::string_view kNotCurrentText =
    "account {} did not become the platform's current account (the platform kept {}); the "
    "session was not opened";

std::optional<std::string> stock_route_of(const AppState& state, std::string_view account_id) {
    const auto routes = state.default_routes.find(std::string(account_id));
    if (routes == state.default_routes.end()) {
        return std::nullopt;
    }
    const auto stock = routes->second.find("STOCK");
    if (stock == routes->second.end()) {
        return std::nullopt;
    }
    return stock->second;
}

// {"settings":{key:value}}, the object both writes carry.
void write_settings(json::Writer& w, const std::string& key, const std::string& value) {
    w.begin_object();
    w.key("settings");
    w.begin_object();
    w.key(key);
    w.string(value);
    w.end_object();
    w.end_object();
}

void write_over_rest(const RouteContext& c, const std::string& key, const std::string& value) {
    json::Writer body;
    write_settings(body, key, value);
    const std::string cookie = c.jar.to_header_string();
    auto request = net::HttpRequest::put(std::string(c.base_url) + "/api/users/settings");
    request.headers_from(settings_headers(XhrContext{c.base_url, c.csrf_token, {}, cookie}))
        .json_body(std::move(body).take())
        .refuse_redirects();
    const net::HttpResult reply =
        read_answer(c.agent.send(request), Purpose::Changes, c.base_url).outcome;
    if (!reply) {
        diagnostics::write_line(
            fmt::format("[connect] WARNING: Could not set default stock route via REST: {}",
                        reply.error().description()));
        return;
    }
    const std::string_view text = reply->text().value_or("");
    debug_line("[connect] userSettings REST response: {:.200}", text);
}

}  // namespace

Result<void> check_live_account_guard(const AppState& state,
                                      const std::optional<std::string>& traded_account,
                                      bool allow_live) {
    if (allow_live) {
        return {};
    }
    if (!traded_account) {
        return std::unexpected(Error::live_account_guard("unknown", std::nullopt));
    }
    const auto& current = state.current_account;
    if (current && current->id == *traded_account) {
        if (current->paper_money == true) {
            return {};
        }
        return std::unexpected(Error::live_account_guard(current->id, current->paper_money));
    }
    // The platform kept another account current: orders would go to the traded one, so it is
    // the one that must be a paper account — and current, so what the page shows is what trades.
    std::optional<bool> listed_flag;
    for (const Account& account : state.accounts) {
        if (account.id == *traded_account) {
            listed_flag = account.paper_money;
        }
    }
    if (listed_flag == true) {
        // A paper account that did not become current: refused all the same, but allowing live
        // accounts would not help and is not what the user should be told to do.
        return std::unexpected(Error::config(fmt::format(
            kNotCurrentText, *traded_account, current ? current->id : std::string("none"))));
    }
    return std::unexpected(Error::live_account_guard(*traded_account, listed_flag));
}

std::optional<std::string> choose_stock_route(const RouteContext& c) {
    const auto current_id = c.state.current_account_id();
    const std::optional<std::string> default_route =
        current_id ? stock_route_of(c.state, *current_id) : std::nullopt;
    const bool has_user_route = c.state.has_user_route();
    debug_line("[connect] default_stock_route={} user_has_stock_route={}",
               velmora::types::debug_text(default_route), has_user_route);
    if (has_user_route || !c.target) {
        return default_route;
    }
    const std::string key = state::stock_route_setting_key(*c.target);
    const std::string value = stock_route_of(c.state, *c.target).value_or("SMART");
    if (!c.user_settings_seen) {
        // Settings that never arrived are unknown, not missing: writing would overwrite them, and
        // so would routing every order to the fallback value over a route the user may have set.
        return default_route;
    }
    debug_line("[connect] USER_SETTINGS missing STOCK route \u2014 setting {}={}", key, value);

    json::Writer message;
    message.begin_object();
    message.key("body");
    write_settings(message, key, value);
    message.key("type");
    message.string("SAVE_USER_SETTINGS");
    message.end_object();
    if (ws::debug_enabled()) {
        diagnostics::write_line(fmt::format("[ws] Writing user settings: {}", message.text()));
    }
    if (auto sent = ws::write_message(c.socket, message.text()); sent) {
        debug_line("[connect] Sent SAVE_USER_SETTINGS via WS for STOCK route");
        std::this_thread::sleep_for(c.timings.route_write_settle);
    } else {
        debug_line("[connect] WS settings write failed: {} \u2014 trying REST fallback",
                   sent.error().display());
        write_over_rest(c, key, value);
    }
    return default_route ? default_route : value;
}

}  // namespace velmora::dxtrade
