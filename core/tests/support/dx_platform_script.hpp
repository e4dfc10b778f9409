// DXtrade-shaped content for the fake platform: the login page and login exchange, push frames in
// Atmosphere framing and the message envelopes of the snapshot. For tests of the DXtrade adapter
// and of whatever runs on top of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/timings.hpp"
#include "support/fake_dx_platform.hpp"

namespace velmora::testing::dx {

inline constexpr std::string_view kTrackingId = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr std::string_view kOtherTrackingId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// The waits of a DXtrade connection shortened for tests, in the same proportions as the real
// ones.
dxtrade::Timings fast_timings();

// An HTML page that names its CSRF token the way the platform's login page does.
std::string login_page(std::string_view csrf_token);

// Parts joined the way the platform frames them: each message preceded by its length, all
// separated by "|".
std::string frame(const std::vector<std::string>& messages);
// The first frame of a channel: the tracking id the platform assigns.
std::string tracking_frame(std::string_view tracking_id = kTrackingId);

// {"type":...,"accountId":...,"body":...} with the body and account id as JSON text.
std::string envelope(std::string_view type, std::string_view body_json,
                     std::string_view account_id_json = "null");

// One account of an ACCOUNTS body.
std::string account(std::string_view id, std::optional<bool> paper_money);
// An ACCOUNTS message; `current` is the JSON of the current account or "null".
std::string accounts_message(std::string_view current, const std::vector<std::string>& available);
std::string user_settings_message(const std::vector<std::pair<std::string, std::string>>& settings);
std::string default_routes_message(std::string_view account_id, std::string_view stock_route);
std::string short_locate_destinations_message(const std::vector<std::string>& codes);

// The login page (with the cookie JSESSIONID=page1 and `csrf_token`) and a successful login
// (setting SID=login1) on `platform`.
void serve_login(FakeDxPlatform& platform, std::string_view csrf_token = "tok123");

}  // namespace velmora::testing::dx
