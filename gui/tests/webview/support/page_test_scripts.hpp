// Scripts that page tests inject into the page at document start, before the page's own
// script runs: a virtual clock in place of the page's timers, console capture and counters of
// delivered events and handled keys. Test builds only; the application never carries them.
#pragma once

#include <string_view>

namespace velmora::gui::testing {

// Replaces setTimeout, setInterval, their clear functions and Date with a clock that stands
// still until window.__testClock.advance(ms) moves it, firing due timers in order.
std::string_view virtual_clock_script();

// Keeps every console line and every uncaught error in window.__testConsole, counts keys and
// events in window.__testProbe, and stamps the time each "state-update" reaches the page.
// window.__testView reads what the page shows from its elements: the splash, the dialog, the
// session, the locate pane and the order bar's side.
std::string_view page_probe_script();

}  // namespace velmora::gui::testing
