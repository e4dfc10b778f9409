// The not yet started push stream of a DXtrade session: it owns the push socket until the event
// pump starts it, then the reader thread owns it alone.
#pragma once

#include <chrono>
#include <memory>

#include "broker/broker_streamer.hpp"
#include "dxtrade/login_end.hpp"
#include "dxtrade/timings.hpp"
#include "net/websocket.hpp"

namespace velmora::dxtrade {

class DxTradeStreamer final : public BrokerStreamer {
  public:
    // The stream ends once `login` has ended (none: only as the push channel does).
    DxTradeStreamer(net::WebSocket socket, std::chrono::milliseconds read_timeout,
                    std::chrono::milliseconds silence_limit = Timings{}.stream_silence_limit,
                    std::shared_ptr<const LoginEnd> login = nullptr)
        : socket_(std::move(socket)),
          read_timeout_(read_timeout),
          silence_limit_(silence_limit),
          login_(std::move(login)) {}

  protected:
    // Sets the stream's read time-out, creates the event channel and starts the reader thread.
    Result<StartedStream> start_streaming() override;

  private:
    net::WebSocket socket_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds silence_limit_;
    std::shared_ptr<const LoginEnd> login_;
};

}  // namespace velmora::dxtrade
