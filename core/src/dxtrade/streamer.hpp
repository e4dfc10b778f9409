// The not yet started push stream of a DXtrade session: it owns the push socket until the event
// pump starts it, then the reader thread owns it alone.
#pragma once

#include <chrono>

#include "broker/broker_streamer.hpp"
#include "net/websocket.hpp"

namespace velmora::dxtrade {

class DxTradeStreamer final : public BrokerStreamer {
  public:
    DxTradeStreamer(net::WebSocket socket, std::chrono::milliseconds read_timeout)
        : socket_(std::move(socket)), read_timeout_(read_timeout) {}

  protected:
    // Sets the stream's read time-out, creates the event channel and starts the reader thread.
    Result<StartedStream> start_streaming() override;

  private:
    net::WebSocket socket_;
    std::chrono::milliseconds read_timeout_;
};

}  // namespace velmora::dxtrade
