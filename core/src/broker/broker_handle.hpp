// The operations the application asks of a connected broker. One implementation per broker; the
// command layer shares it as std::shared_ptr<BrokerHandle> and calls it from several worker
// threads at once, so implementations guard their own mutable parts. Every operation may block on
// the network: call it from a worker thread, never from the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "types/records.hpp"

namespace velmora {

// What the operations a broker does not offer fail with.
inline constexpr std::string_view kShortLocateNotSupported = "Short locate not supported";

// An order to send. Gathered in one record so that the two optional prices cannot be swapped by
// position at a call site.
struct OrderRequest {
    std::string symbol;
    std::string side;  // "BUY" or "SELL"
    std::string
        order_type;  // "LIMIT", "MARKET"; the DXtrade adapter also "STOP_MARKET", "STOP_LIMIT"
    double quantity = 0.0;
    std::optional<double> price;                 // the limit price
    std::optional<double> stop_price;            // never set when closing a position
    std::string tif;                             // time in force: "DAY" or "GTC"
    std::optional<std::string> position_effect;  // "CLOSING" for an order that reduces a position
    std::optional<std::string> instrument_id;    // the broker's id, when the session state knows it

    friend bool operator==(const OrderRequest&, const OrderRequest&) = default;
};

class BrokerHandle {
  public:
    virtual ~BrokerHandle() = default;

    // Sends an order; answers the broker's reply text.
    virtual Result<std::string> place_order(const OrderRequest& order) = 0;
    // Cancels the order chain of `account_id`; answers the broker's reply text.
    virtual Result<std::string> cancel_order(std::string_view account_id,
                                             std::string_view order_chain_id) = 0;
    // Closes the position `position_code`; answers the broker's reply text.
    virtual Result<std::string> close_position(std::string_view position_code,
                                               std::string_view symbol) = 0;
    // Suggestions for `query`, possibly none.
    virtual Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) = 0;
    // Whether `failure`, as search_symbol answered it, says that the lookup gave way unsent to a
    // newer one (a broker that paces its lookups): the user typed on, and nothing more is to be
    // asked for this one. Default: false.
    virtual bool lookup_gave_way(const Error& failure) const;
    // The broker's description of one symbol.
    virtual Result<Instrument> get_instrument_info(std::string_view symbol) = 0;
    // Moves the broker's own current account; touches no AppState.
    virtual Result<void> switch_account(std::string_view account_id) = 0;
    // Quotes of the symbols later arrive as PriceUpdate events. Default: succeeds, does nothing.
    virtual Result<void> subscribe_quotes(std::span<const std::string> symbols);
    // Default: succeeds, does nothing.
    virtual Result<void> subscribe_depth(std::span<const std::string> symbols_to_add,
                                         std::span<const std::string> symbols_to_remove);
    // Default: succeeds, does nothing.
    virtual Result<void> subscribe_timeandsale(std::span<const std::string> symbols_to_add,
                                               std::span<const std::string> symbols_to_remove);
    // The positions of the current account, possibly none. Default: nullopt, "not supported" --
    // the broker sends its positions only as events, so there is no list to replace them with.
    virtual Result<std::optional<std::vector<Position>>> get_positions();
    // The orders of the current account, possibly none. Default: nullopt, "not supported", as
    // for the positions.
    virtual Result<std::optional<std::vector<Order>>> get_orders();
    // "dxtrade" or "ibkr"; a static text.
    virtual std::string_view broker_name() const = 0;
    // Asks for the orders between two epoch-millisecond instants; they arrive later as events.
    // Default: succeeds, does nothing.
    virtual Result<void> request_order_history(std::int64_t from, std::int64_t to);
    // The answer arrives later as ShortLocateUpdate events. Default: fails, not supported.
    virtual Result<void> request_short_locate(std::string_view symbol, std::int64_t quantity,
                                              std::string_view destination);
    // Default: fails, not supported.
    virtual Result<void> accept_short_locate(std::string_view locate_id);
    // Default: fails, not supported.
    virtual Result<void> decline_short_locate(std::string_view locate_id);
    // Ends the broker's own activity where it has any; cannot fail. Default: does nothing.
    virtual void disconnect();
    // Why the broker ended the session by itself, for the user, once it has (its event stream
    // then ends too); none before and for a stream that just ended. Default: none.
    virtual std::optional<std::string> session_end_reason() const;

  protected:
    BrokerHandle() = default;
    BrokerHandle(const BrokerHandle&) = default;
    BrokerHandle& operator=(const BrokerHandle&) = default;
};

}  // namespace velmora
