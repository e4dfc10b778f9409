#include "debug.hpp"

#include "diagnostics.hpp"

namespace velmora::gui {

bool debug_enabled() {
    static const bool on = diagnostics::debug_requested_by_environment();
    return on;
}

}  // namespace velmora::gui
