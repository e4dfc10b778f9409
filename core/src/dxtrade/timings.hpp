// Every wait of a DXtrade connection in one record. The defaults are the platform's working
// values; tests shorten them. A plain value, copied into whatever needs it.
#pragma once

#include <chrono>

namespace velmora::dxtrade {

struct Timings {
    using ms = std::chrono::milliseconds;

    // Push channel reads wait at most this long while the snapshot is read.
    ms snapshot_read_timeout{15'000};
    // The snapshot is read for this long after the upgrade ...
    ms snapshot_window{12'000};
    // ... or for this long after the frame that carried the accounts.
    ms accounts_extension{3'000};
    // After an account switch: the wait for the platform to act on it, then the drain of the
    // old channel, whose reads wait at most drain_read_timeout.
    ms switch_settle{2'000};
    ms drain_window{2'000};
    ms drain_read_timeout{500};
    // The wait after writing the default stock route over the push channel.
    ms route_write_settle{500};
    // Reads of the stream thread; each time-out yields a heartbeat and a ping to the platform.
    ms stream_read_timeout{5'000};
    // The stream gives up on a platform from which nothing at all (no frame, no pong) arrived
    // for this long: a platform that hangs with its connection open must not look live.
    ms stream_silence_limit{20'000};
    // Bounds every HTTP exchange of the session (login, switch, REST), redirects included.
    ms http_exchange_timeout{30'000};
};

}  // namespace velmora::dxtrade
