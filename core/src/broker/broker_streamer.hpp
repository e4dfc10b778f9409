// The not yet started event source of a broker connection. The event pump starts it once, on its
// own thread; from then on the broker's stream threads own the sending ends of the event channel
// and the pump owns the receiving end.
#pragma once

#include <memory>

#include "broker/channel.hpp"
#include "concurrency/detached_thread.hpp"
#include "error.hpp"

namespace velmora {

// What a started streamer hands to the pump.
struct StartedStream {
    EventReceiver events;
    concurrency::DetachedThread thread;  // dropping it leaves the stream thread running
};

class BrokerStreamer {
  public:
    virtual ~BrokerStreamer() = default;

    // Consumes `streamer` (so no streamer starts twice): creates the event channel, starts the
    // broker's stream thread or threads with its sending end and answers the receiving end with
    // the thread's handle. `streamer` must not be null.
    static Result<StartedStream> start(std::unique_ptr<BrokerStreamer> streamer) {
        return streamer->start_streaming();
    }

  protected:
    BrokerStreamer() = default;

    // Called once by start(); the streamer is destroyed right afterwards, so it hands everything
    // the threads need over to them.
    virtual Result<StartedStream> start_streaming() = 0;
};

}  // namespace velmora
