// The not yet started event source of an Interactive Brokers session. It holds what connect
// opened for the stream threads (the order-update stream, the P&L subscription, the open orders
// read at connect) until the event pump starts it; from then on the threads own them.
#pragma once

#include <memory>
#include <vector>

#include "broker/broker_streamer.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/stream/session_orders.hpp"
#include "ibkr/timings.hpp"
#include "ibkr/tws/client.hpp"

namespace velmora::ibkr {

struct StreamParts {
    std::shared_ptr<IbkrHandle> handle;
    tws::OrderUpdates order_updates;
    tws::PnlSubscription pnl_updates;
    tws::LinkChanges link_changes;
    std::string pnl_account;                          // the account pnl_updates was opened for
    ShutdownFlag shutdown;                            // the handle's own flag
    std::vector<stream::OpenOrderEntry> open_orders;  // as connect read them
    Timings timings;
};

class IbkrStreamer final : public BrokerStreamer {
  public:
    explicit IbkrStreamer(StreamParts parts) : parts_(std::move(parts)) {}

  protected:
    // Creates the event channel and starts the position-polling thread, which starts the order
    // stream and the P&L threads; answers the receiving end and the polling thread's handle.
    // Fails only when the system refuses the thread.
    Result<StartedStream> start_streaming() override;

  private:
    StreamParts parts_;
};

}  // namespace velmora::ibkr
