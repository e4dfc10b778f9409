// How this process's allocator hands back what it was given. A large account makes the native
// side build and free lists of thousands of orders every second, on several threads (the broker's
// stream, the pump, the order log's writer). Left as it is, glibc's malloc gives each of them an
// arena of its own, and raises its threshold for mapping a large block on its own to the largest
// block freed so far; a list of 20,000 orders (some 20 MB) then lands in an arena, and what each
// burst used stays there.
#pragma once

namespace velmora::gui {

// Sets the allocator up for the whole process, leaving each setting the user made through the
// environment as it is. Call first thing in main, before any thread starts.
void tune_allocator();

}  // namespace velmora::gui
