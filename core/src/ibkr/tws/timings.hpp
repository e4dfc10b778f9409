// Every wait of a TWS API connection in one record. The defaults are working values for a local
// TWS or IB Gateway; tests shorten them. A plain value, copied into the client at connect.
#pragma once

#include <chrono>
#include <memory>

#include "ibkr/tws/clock.hpp"

namespace velmora::ibkr::tws {

struct Timings {
    using ms = std::chrono::milliseconds;

    // The TCP connect to the API port.
    ms connect{10'000};
    // From the banner to "ready" (server version reply, then both NEXT_VALID_ID and
    // MANAGED_ACCTS). TWS may first show its "accept incoming connection" dialog.
    ms handshake{20'000};
    // One whole message handed to the kernel; a gateway that stopped reading fails the send.
    ms send{10'000};
    // The whole answer of each request, from sending it to its end marker.
    ms account_summary{15'000};
    ms positions{15'000};
    ms open_orders{15'000};
    ms matching_symbols{10'000};
    // The gateway asks for at least this much between two matching-symbols requests.
    ms matching_symbols_spacing{1'000};
    ms contract_details{15'000};
    // How long the answer of a positions or open-orders fetch that timed out may take to reach
    // its end marker after the fetch gave up; the next request of its kind waits for it, and past
    // this the connection ends, since no later answer could be told from it.
    ms late_answer{15'000};
    // A cancel's reply stream ends when no reply came for this long.
    ms cancel_reply{10'000};
    // How long a fetch waits for an earlier fetch of the same kind (positions, open orders)
    // before it sends its own request; their answers carry no request id.
    ms fetch_queue{30'000};
    // The liveness probe: REQ_CURRENT_TIME once no whole message has been read from the gateway
    // for `probe_interval`; the connection ends as lost when, after the probe, no whole message
    // is read for `probe_answer` (each message read starts that count again, so a busy gateway
    // whose answer is queued behind other work is never taken for a lost one, while bytes of a
    // message that never completes count for nothing). A hung gateway keeps its socket open and
    // says nothing, so only a question shows it is gone: with these values a silent gateway ends
    // the session within 20 s.
    ms probe_interval{10'000};
    ms probe_answer{10'000};

    // What the probe's schedule and the pacing of requests are kept by; tests hand in one they
    // move themselves.
    std::shared_ptr<const Clock> clock = steady_clock();
};

}  // namespace velmora::ibkr::tws
