// Configuration files as users get them wrong, for the tests of loading, start-up and the dialog.
#pragma once

#include <string_view>

namespace velmora::testing {

// Three hotkeys, a theme and an account id, and one string left open on line 5: everything a
// user would lose if a save replaced it unseen.
inline constexpr std::string_view kConfigWithTypo = R"(theme = "metal"

[broker]
broker_type = "dxtrade"
base_url = "https://trade.example.com

[account]
id = "D1234"

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"

[[hotkeys]]
key = "Alt+1"
action = "limit_sell"

[[hotkeys]]
key = "Shift+X"
action = "close_position"
)";

}  // namespace velmora::testing
