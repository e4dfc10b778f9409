#include "dxtrade/streamer.hpp"

#include "dxtrade/ws/push_channel.hpp"

namespace velmora::dxtrade {

Result<StartedStream> DxTradeStreamer::start_streaming() {
    ws::set_read_timeout(socket_, read_timeout_);
    auto [sender, receiver] = make_event_channel();
    auto thread = concurrency::DetachedThread::spawn(
        [socket = std::move(socket_), sender = std::move(sender)]() mutable {
            ws::stream(std::move(socket), std::move(sender));
        });
    if (!thread) {
        return std::unexpected(std::move(thread.error()));
    }
    return StartedStream{std::move(receiver), std::move(*thread)};
}

}  // namespace velmora::dxtrade
