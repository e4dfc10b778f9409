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
#include "broker/channel.hpp"
#include "ibkr/placed_orders.hpp"
#include "ibkr/stream/session_orders.hpp"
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
    // The client id of the session's connection: only its orders are this session's to cancel.
    std::int32_t client_id() const { return client_id_; }
    // The orders this client placed in the session or had open at connect, until they end; any
    // thread.
    PlacedOrders& placed_orders() { return placed_; }
    const PlacedOrders& placed_orders() const { return placed_; }
    // Takes in the orders of this client among the open orders read at connect.
    void remember_own_orders(const std::vector<stream::OpenOrderEntry>& open_orders);

    // A US stock order on the current account; "Order {id} submitted" once it is sent (the
    // gateway's verdict arrives later on the order stream). The request is checked before an
    // order id is taken; the id is taken and the order sent in one step of the client. The order
    // is remembered before it is sent, so that a refusal which the gateway sends at once still
    // finds it. Refused, unsent, while the gateway has lost its own connection to IB.
    Result<std::string> place_order(const OrderRequest& order) override;
    // Cancels the order whose key is `order_chain_id` and waits for the gateway's verdict;
    // "Order {id} cancelled" only once the gateway confirmed it. Sends nothing for an order of
    // another client (an earlier session's included) or of TWS itself, nor for an order of
    // another account than the current one: those are refused here. The account id argument
    // is not used.
    Result<std::string> cancel_order(std::string_view account_id,
                                     std::string_view order_chain_id) override;
    // Always fails: positions are closed by symbol with an order; nothing is sent.
    Result<std::string> close_position(std::string_view position_code,
                                       std::string_view symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) override;
    // True for the failure of a lookup that a newer one replaced while it waited for its turn.
    bool lookup_gave_way(const Error& failure) const override;
    // The first contract the gateway has for the symbol as a US stock.
    Result<Instrument> get_instrument_info(std::string_view symbol) override;
    // Replaces the current account id; nothing is sent to the gateway. Once the stream runs, it
    // also says AccountSwitched for the new id, before any event of the stream can carry it, so
    // the session state follows; the stream threads then send the new account's orders,
    // positions and figures.
    Result<void> switch_account(std::string_view account_id) override;
    // Where switch_account tells the session; the streamer attaches it when it starts.
    void attach_events(EventSender events);
    // Lets go of that sender once the session's stream has ended (the connection was lost), so
    // that the channel closes when the stream threads have ended too and the session shows as
    // ended; a later switch tells nobody.
    void detach_events();
    // The positions of the current account; a failed fetch is an error, never an empty list.
    Result<std::optional<std::vector<Position>>> get_positions() override;
    // The open orders of the current account; a failed fetch is an error.
    Result<std::optional<std::vector<Order>>> get_orders() override;
    std::string_view broker_name() const override { return "ibkr"; }
    // Sets the shutdown flag and drops the session's reference to the client, which closes the
    // connection once the last holder lets go of it. Never fails; a second call only reports.
    void disconnect() override;

  private:
    // The order id of this client's order with `order_key` (Order::order_chain_id, or a bare
    // order id); an error, and nothing to send, for another client's order or an earlier
    // session's.
    Result<std::int32_t> own_order_id(std::string_view order_key) const;
    // Why a cancel of `order_id` must not be sent; none when it may.
    std::optional<Error> refuse_cancel(std::int32_t order_id) const;

    mutable std::mutex client_mutex_;
    std::optional<ClientRef> client_slot_;
    mutable std::shared_mutex account_mutex_;
    std::string account_;
    ShutdownFlag shutdown_;
    std::int32_t client_id_;
    PlacedOrders placed_;
    // Taken only inside account_mutex_'s write side or alone, in that order.
    std::mutex events_mutex_;
    std::optional<EventSender> events_;
};

}  // namespace velmora::ibkr
