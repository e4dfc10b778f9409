// Where the push decoding takes "now" from, for records the platform sent without a creation
// time. A parameter rather than a global, so that tests fix the instant; any thread may call it.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora::dxtrade::types {

// Returns the current instant in milliseconds since 1970-01-01 UTC.
using EpochClock = std::function<std::int64_t()>;

// The system clock in milliseconds since 1970-01-01 UTC.
std::int64_t system_clock_ms();

}  // namespace velmora::dxtrade::types
