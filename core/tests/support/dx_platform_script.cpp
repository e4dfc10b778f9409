/*
 * Builds the text a fake DXtrade platform sends, from small JSON pieces upward: body text first,
 * then an envelope with a type and account id, then length-prefixed frames. The message builders
 * return bare envelopes, so a test still passes them through frame() before pushing them.
 * Arguments documented as JSON are spliced in unchecked, while plain ids, keys and values go
 * through the JSON helpers. serve_login() is the one function that acts on a platform, registering
 * the two HTTP answers a login needs.
 */
#include "support/dx_platform_script.hpp"

#include "json/writer.hpp"

namespace velmora::testing::dx {

dxtrade::Timings fast_timings() {
    using namespace std::chrono_literals;
    dxtrade::Timings t;
    t.snapshot_read_timeout = 300ms;
    t.snapshot_window = 1'000ms;
    t.accounts_extension = 150ms;
    t.switch_settle = 50ms;
    t.drain_window = 250ms;
    t.drain_read_timeout = 50ms;
    t.route_write_settle = 20ms;
    t.stream_read_timeout = 200ms;
    return t;
}

std::string login_page(std::string_view csrf_token) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"csrf\" content=\"" +
           std::string(csrf_token) + "\"><title>Platform</title></head><body></body></html>";
}

// The length is the byte count from size(), so a non-ASCII character counts more than once. {"ab",
// "cde"} becomes "2|ab|3|cde", and an empty list gives an empty string. Even an empty message adds
// "0|", so testing `out` for emptiness is enough to place the separators.
std::string frame(const std::vector<std::string>& messages) {
    std::string out;
    for (const auto& message : messages) {
        if (!out.empty()) {
            out += '|';
        }
        out += std::to_string(message.size()) + "|" + message;
    }
    return out;
}

std::string tracking_frame(std::string_view tracking_id) {
    // Unlike a plain frame, this one ends with a separator: the id "abc" gives "3|abc|".
    return frame({std::string(tracking_id)}) + "|";
}

std::string envelope(std::string_view type, std::string_view body_json,
                     std::string_view account_id_json) {
    std::string out = "{\"type\":";
    json::append_string_literal(out, type);
    out += ",\"accountId\":" + std::string(account_id_json) +
           ",\"body\":" + std::string(body_json) + "}";
    return out;
}

std::string account(std::string_view id, std::optional<bool> paper_money) {
    std::string out = "{\"id\":";
    json::append_string_literal(out, id);
    out += ",\"accountCode\":";
    json::append_string_literal(out, id);
    // An empty optional leaves the key out altogether, so a test can tell a missing flag from one
    // that is false.
    if (paper_money) {
        out += *paper_money ? ",\"paperMoney\":true" : ",\"paperMoney\":false";
    }
    out += ",\"currency\":\"USD\"}";
    return out;
}

std::string accounts_message(std::string_view current, const std::vector<std::string>& available) {
    std::string list;
    for (const auto& a : available) {
        list += (list.empty() ? "" : ",") + a;
    }
    return envelope("ACCOUNTS", "{\"currentAccount\":" + std::string(current) +
                                    ",\"availableAccounts\":[" + list + "]}");
}

std::string user_settings_message(
    const std::vector<std::pair<std::string, std::string>>& settings) {
    json::Writer w;
    w.begin_object();
    w.key("settings");
    w.begin_object();
    for (const auto& [key, value] : settings) {
        w.key(key);
        w.string(value);
    }
    w.end_object();
    w.end_object();
    return envelope("USER_SETTINGS", w.text());
}

// For "P1" and "X" the body is {"defaultRoutes":{"P1":{"STOCK":"X"}}}.
std::string default_routes_message(std::string_view account_id, std::string_view stock_route) {
    json::Writer w;
    w.begin_object();
    w.key("defaultRoutes");
    w.begin_object();
    w.key(account_id);
    w.begin_object();
    w.key("STOCK");
    w.string(stock_route);
    w.end_object();
    w.end_object();
    w.end_object();
    return envelope("CMEG_DEFAULT_BROKERAGE_ROUTING", w.text());
}

std::string short_locate_destinations_message(const std::vector<std::string>& codes) {
    json::Writer w;
    w.begin_object();
    w.key("destinationCodes");
    json::write_json(w, codes);
    w.end_object();
    return envelope("SHORT_LOCATE_DESTINATIONS", w.text());
}

void serve_login(FakeDxPlatform& platform, std::string_view csrf_token) {
    platform.route("GET", "/",
                   Reply::text(login_page(csrf_token)).set_cookie("JSESSIONID=page1; Path=/"));
    platform.route("POST", "/api/auth/login",
                   Reply::json(R"({"loginInfoTO":{"successful":true,"user":"trader"}})")
                       .set_cookie("SID=login1; Path=/; HttpOnly"));
}

}  // namespace velmora::testing::dx
