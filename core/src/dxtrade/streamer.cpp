/*
 * Moves the push socket and the login into a reader thread, and returns that thread with the
 * receiving end of its event channel. The move leaves nothing to start again, so a streamer starts
 * once.
 */
#include "dxtrade/streamer.hpp"

#include "dxtrade/ws/push_channel.hpp"

namespace velmora::dxtrade {

Result<StartedStream> DxTradeStreamer::start_streaming() {
    ws::set_read_timeout(socket_, read_timeout_);
    auto [sender, receiver] = make_event_channel();
    auto thread = concurrency::DetachedThread::spawn(
        [socket = std::move(socket_), sender = std::move(sender), silence_limit = silence_limit_,
         login = std::move(login_)]() mutable {
            ws::stream(std::move(socket), std::move(sender), silence_limit, std::move(login));
        });
    if (!thread) {
        return std::unexpected(std::move(thread.error()));
    }
    return StartedStream{std::move(receiver), std::move(*thread)};
}

}  // namespace velmora::dxtrade
