/*
 * Reads the system's wall clock in whole milliseconds; it can step back when adjusted.
 */
#include "dxtrade/types/clock.hpp"

#include <chrono>

namespace velmora::dxtrade::types {

std::int64_t system_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace velmora::dxtrade::types
