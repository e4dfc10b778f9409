// The client ids of the process's TWS connections. TWS refuses a second connection with a client
// id that is still in use, and the gateway may hold a closed connection's id for a while, so every
// connect attempt of the process takes the next id above the configured base.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora::ibkr {

// How many connect attempts this process has made; never reset.
extern std::atomic<std::uint32_t> CLIENT_ID_OFFSET;

// The client id of the next connect attempt: `base` plus the attempts made before, wrapping in 32
// bits. Counts this attempt, whether or not it later succeeds. Any thread; concurrent attempts
// get distinct ids.
std::int32_t next_client_id(std::int32_t base);

}  // namespace velmora::ibkr
