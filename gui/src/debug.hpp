// The desktop side's switch for debug lines: VELMORA_DEBUG, read once on first use. Any thread.
#pragma once

namespace velmora::gui {

// True when VELMORA_DEBUG held valid text (any, also "" or "0") at the first call; the variable
// is never read again. Concurrent first calls wait for the one that reads it.
bool debug_enabled();

}  // namespace velmora::gui
