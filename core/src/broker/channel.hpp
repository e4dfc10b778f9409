// The channel that carries broker events from a broker's stream threads to the event pump: each
// stream thread holds an EventSender, the pump the one EventReceiver. A stream thread ends at
// its next failed send once the pump has dropped the receiver; the pump sees the channel closed
// once every stream thread has dropped its sender.
#pragma once

#include <utility>

#include "broker/broker_event.hpp"
#include "concurrency/channel.hpp"

namespace velmora {

using EventSender = concurrency::Sender<BrokerEvent>;
using EventReceiver = concurrency::Receiver<BrokerEvent>;

// A new unbounded FIFO of broker events.
inline std::pair<EventSender, EventReceiver> make_event_channel() {
    return concurrency::make_channel<BrokerEvent>();
}

}  // namespace velmora
