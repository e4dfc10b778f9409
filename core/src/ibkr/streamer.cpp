/*
 * Moves the stream parts and the sending end of a new event channel into the position-polling
 * thread, leaving the caller the receiving end.
 */
#include "ibkr/streamer.hpp"

#include "ibkr/stream/position_polling.hpp"

namespace velmora::ibkr {

Result<StartedStream> IbkrStreamer::start_streaming() {
    auto [sender, receiver] = make_event_channel();
    // parts_ is moved out here, so the streamer can be started once.
    auto thread = concurrency::DetachedThread::spawn(
        [parts = std::move(parts_), sender = std::move(sender)]() mutable {
            stream::poll_positions(std::move(parts), std::move(sender));
        });
    if (!thread) {
        return std::unexpected(std::move(thread.error()));
    }
    return StartedStream{std::move(receiver), std::move(*thread)};
}

}  // namespace velmora::ibkr
