/*
 * Answers whether desktop debugging is on by asking the shared switch.
 */
#include "debug.hpp"

#include "debug_switch.hpp"

namespace velmora::gui {

bool debug_enabled() {
    return debug::enabled(debug::Area::desktop);
}

}  // namespace velmora::gui
