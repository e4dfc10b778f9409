// What a broker's connect operation answers. The command layer takes it apart: it keeps the
// handle and the state and gives the streamer to the event pump.
#pragma once

#include <memory>

#include "broker/broker_handle.hpp"
#include "broker/broker_streamer.hpp"
#include "state/app_state.hpp"

namespace velmora {

struct BrokerSession {
    AppState state;                            // filled by the connect operation
    std::shared_ptr<BrokerHandle> handle;      // usable at once, shared by the command layer
    std::unique_ptr<BrokerStreamer> streamer;  // not yet started
};

}  // namespace velmora
