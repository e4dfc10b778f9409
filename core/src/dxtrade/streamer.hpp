// The not yet started push stream of a DXtrade session: it owns the push socket until the event
// pump starts it, then the reader thread owns it alone.
#pragma once

#include <chrono>

#include "broker/broker_streamer.hpp"
#include "dxtrade/timings.hpp"
#include "net/websocket.hpp"

namespace velmora::dxtrade {

class DxTradeStreamer final : public BrokerStreamer {
  public:
    DxTradeStreamer(net::WebSocket socket, std::chrono::milliseconds read_timeout,
                    std::chrono::milliseconds silence_limit = Timings{}.stream_silence_limit)
        : socket_(std::move(socket)), read_timeout_(read_timeout), silence_limit_(silence_limit) {}

  protected:
    // Sets the stream's read time-out, creates the event channel and starts the reader thread.
    Result<StartedStream> start_streaming() override;

  private:
    net::WebSocket socket_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds silence_limit_;
};

}  // namespace velmora::dxtrade
