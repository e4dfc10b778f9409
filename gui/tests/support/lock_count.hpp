// Test helper: counts, per thread, the parts of any GuiState held locked right now, through
// GuiState's lock observer. Installed for the whole test program before main() runs, so the test
// doubles can check that no broker call or emit runs under a GuiState lock.
#pragma once

#include <cstddef>

namespace velmora::test {

// How many parts of any GuiState the calling thread holds locked right now.
std::size_t gui_locks_held_by_this_thread();

}  // namespace velmora::test
