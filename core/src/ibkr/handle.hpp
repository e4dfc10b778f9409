// The connected Interactive Brokers session as the command layer and the stream threads share it:
// the one TWS client of the session, the account it trades and the flag that stops its stream
// threads. Every member has its own guard and none is held while the gateway is talked to:
// callers copy the client out with client() and then work on their own reference.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "broker/broker_handle.hpp"
#include "ibkr/tws/client.hpp"

namespace velmora::ibkr {

using ClientRef = std::shared_ptr<tws::TwsClient>;
using ShutdownFlag = std::shared_ptr<std::atomic<bool>>;

class IbkrHandle final : public BrokerHandle {
  public:
    IbkrHandle(ClientRef client, std::string account, ShutdownFlag shutdown);

    // A new reference to the session's client; Error::Config "IBKR client disconnected" once
    // disconnect has dropped it. Holds the slot's lock only to copy the reference.
    Result<ClientRef> client() const;
    // The current account id, copied under the read lock.
    std::string account() const;
    const ShutdownFlag& shutdown() const { return shutdown_; }

    Result<std::string> place_order(const OrderRequest& order) override;
    Result<std::string> cancel_order(std::string_view account_id,
                                     std::string_view order_chain_id) override;
    Result<std::string> close_position(std::string_view position_code,
                                       std::string_view symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) override;
    Result<Instrument> get_instrument_info(std::string_view symbol) override;
    // Replaces the current account id; nothing is sent to the gateway.
    Result<void> switch_account(std::string_view account_id) override;
    std::string_view broker_name() const override { return "ibkr"; }
    // Sets the shutdown flag and drops the session's reference to the client, which closes the
    // connection once the last holder lets go of it. Never fails; a second call only reports.
    void disconnect() override;

  private:
    mutable std::mutex client_mutex_;
    std::optional<ClientRef> client_slot_;
    mutable std::shared_mutex account_mutex_;
    std::string account_;
    ShutdownFlag shutdown_;
};

}  // namespace velmora::ibkr
