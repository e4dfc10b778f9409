// Test helper: the titles of the windows on the test's X display, seen from outside the
// application, as a desktop would see them.
#pragma once

#include <string>
#include <vector>

namespace velmora::gui::testing {

// The titles (_NET_WM_NAME, else WM_NAME) of every window under the display's root.
std::vector<std::string> x_window_titles();

}  // namespace velmora::gui::testing
