#include "ibkr/client_id.hpp"

namespace velmora::ibkr {

std::atomic<std::uint32_t> CLIENT_ID_OFFSET{0};

std::int32_t next_client_id(std::int32_t base) {
    const std::uint32_t previous = CLIENT_ID_OFFSET.fetch_add(1);
    // Unsigned arithmetic wraps where a signed sum would overflow.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + previous);
}

}  // namespace velmora::ibkr
