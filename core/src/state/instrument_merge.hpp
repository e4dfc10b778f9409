// Taking a list of instrument descriptions into the known ones, for AppState::apply. A platform
// sends tens of thousands at once, under the state lock that an order waits for, so a list of any
// length is taken in with one lookup per instrument. Pure; the caller's thread.
#pragma once

#include <vector>

#include "types/records.hpp"

namespace velmora::state {

// Each arriving instrument replaces, as a whole, the first known entry with the same symbol (two
// absent symbols are the same), or else goes to the end; a symbol repeated within `arriving`
// replaces what the list itself put there. `known` keeps its order.
void merge_instruments(std::vector<Instrument>& known, std::vector<Instrument> arriving);

}  // namespace velmora::state
