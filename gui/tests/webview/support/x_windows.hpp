// Test helper: the titles of the windows on the test's X display, seen from outside the
// application, as a desktop would see them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::gui::testing {

// The titles (_NET_WM_NAME, else WM_NAME) of every window under the display's root.
std::vector<std::string> x_window_titles();

// Gives the keyboard focus to the window titled `title` and presses and releases the key named
// `key_name` (an X keysym name such as "c") there, through the XTEST extension, as a user's
// keyboard would. False when no such window is shown.
bool press_key_in_window(std::string_view title, const char* key_name);

}  // namespace velmora::gui::testing
