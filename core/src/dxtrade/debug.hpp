// The debug switch of the DXtrade session code (login, connect, account switch, REST). Read from
// the environment once, on first use; any thread may call it.
#pragma once

namespace velmora::dxtrade {

// True when VELMORA_DEBUG held valid text at the first call; the answer never changes afterwards.
bool debug_enabled();

}  // namespace velmora::dxtrade
