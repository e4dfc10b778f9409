// Takes one text frame of the DXtrade push channel apart: Atmosphere framing with tracked message
// sizes, i.e. parts separated by "|" that are length prefixes, the connection's tracking id or JSON
// message envelopes. Never fails; pure apart from its debug lines and the clock passed in; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/types/clock.hpp"
#include "dxtrade/types/message.hpp"

namespace velmora::dxtrade::types {

struct AtmosphereFrame {
    std::optional<std::string> tracking_id;  // 36 characters when present
    std::vector<DxTradeMessage> messages;    // one per envelope read, in frame order

    friend bool operator==(const AtmosphereFrame&, const AtmosphereFrame&) = default;
};

// Every readable envelope of `frame` decoded, and the first tracking id; a part that cannot be
// read is dropped (with a debug line) and costs nothing else. A "|" inside a JSON string does not
// split the envelope, and a length prefix may follow an envelope directly ("44|{...}52|{...}").
AtmosphereFrame parse_atmosphere_frame(std::string_view frame,
                                       const EpochClock& now = system_clock_ms);

}  // namespace velmora::dxtrade::types
