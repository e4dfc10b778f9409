#include "support/lock_count.hpp"

#include "gui_state.hpp"

namespace velmora::test {
namespace {

thread_local std::size_t held = 0;

void count(bool locked) {
    if (locked) {
        ++held;
    } else {
        --held;
    }
}

// Before main(): every lock any test takes is counted.
const bool installed = (gui::set_lock_observer(&count), true);

}  // namespace

std::size_t gui_locks_held_by_this_thread() {
    return held;
}

}  // namespace velmora::test
