// The position-polling thread of a session: it starts the order stream and P&L threads, then
// sends the current account's positions every poll until the session ends.
#pragma once

#include "broker/channel.hpp"
#include "ibkr/streamer.hpp"

namespace velmora::ibkr::stream {

// The thread's body. Ends when the shutdown flag is seen before a sleep, the connection has
// closed, the handle has no client any more, or the receiver is gone; then lets go of the
// handle's event sender and writes its exit line. A poll whose positions fetch fails sends
// nothing: an empty list would wipe the page's positions.
void poll_positions(StreamParts parts, EventSender events);

}  // namespace velmora::ibkr::stream
