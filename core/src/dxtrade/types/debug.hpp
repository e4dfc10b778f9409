// The debug switch of the push decoding (frame parser, message decoder, event conversion). Read
// from the environment once, on first use; any thread may call it.
#pragma once

namespace velmora::dxtrade::types {

// True when VELMORA_DEBUG held valid text at the first call; the answer never changes afterwards.
bool debug_enabled();

}  // namespace velmora::dxtrade::types
