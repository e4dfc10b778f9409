// How the process's heap treats large blocks. Call once, at start-up, before other threads run.
#pragma once

namespace velmora::gui::runtime {

// Every state sent to the page is one text of hundreds of kilobytes, written on the event pump's
// thread and freed on the main thread once the web view has taken it. glibc raises its threshold
// for mapping a block of its own to the size of the largest one freed, after which such texts
// come from the threads' heaps, where the freed ones stay with the process (hundreds of MB within
// a minute of a busy session). A fixed threshold keeps every block this large in a mapping of its
// own, returned to the system when freed.
void return_large_blocks_to_the_system();

}  // namespace velmora::gui::runtime
