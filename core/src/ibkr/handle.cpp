#include "ibkr/handle.hpp"

#include "diagnostics.hpp"
#include "ibkr/cancel_outcome.hpp"
#include "ibkr/fetchers.hpp"
#include "ibkr/texts.hpp"
#include "ibkr/types/instrument.hpp"
#include "ibkr/types/order_identity.hpp"
#include "ibkr/types/order_request.hpp"

namespace velmora::ibkr {

namespace {

Error symbol_search_error(const Error& client_failure) {
    return Error::config(texts::symbol_search_failure(client_failure.text()));
}

}  // namespace

IbkrHandle::IbkrHandle(ClientRef client, std::string account, ShutdownFlag shutdown)
    : client_slot_(std::move(client)),
      account_(std::move(account)),
      shutdown_(std::move(shutdown)),
      client_id_((*client_slot_)->client_id()) {}

void IbkrHandle::remember_own_orders(const std::vector<stream::OpenOrderEntry>& open_orders) {
    for (const stream::OpenOrderEntry& entry : open_orders) {
        const types::OrderIdentity identity = types::identity_of(entry.open_order);
        if (types::placed_by(identity, client_id_)) {
            placed_.remember(placed_order_from(entry.open_order));
            placed_.bind_perm_id(identity.order_id, identity.perm_id);
        }
    }
}

Result<ClientRef> IbkrHandle::client() const {
    std::lock_guard lock(client_mutex_);
    if (!client_slot_) {
        return std::unexpected(Error::config(std::string(texts::kClientDisconnected)));
    }
    return *client_slot_;
}

std::string IbkrHandle::account() const {
    std::shared_lock lock(account_mutex_);
    return account_;
}

Result<void> IbkrHandle::switch_account(std::string_view account_id) {
    std::unique_lock lock(account_mutex_);
    account_ = std::string(account_id);
    // Sent under the write lock: a stream thread that reads the new id does so after this event
    // is in the channel, so the session state has switched before the new account's lists
    // arrive. The send never blocks (the channel is unbounded).
    std::lock_guard events_lock(events_mutex_);
    if (events_ && !events_->send(broker_event::AccountSwitched{account_})) {
        events_.reset();  // the pump has gone: nobody is told any more
    }
    return {};
}

void IbkrHandle::attach_events(EventSender events) {
    std::lock_guard lock(events_mutex_);
    events_ = std::move(events);
}

void IbkrHandle::detach_events() {
    std::lock_guard lock(events_mutex_);
    events_.reset();
}

void IbkrHandle::disconnect() {
    diagnostics::write_line(texts::kDisconnectSettingFlag);
    shutdown_->store(true);
    {
        // The channel closes once the stream threads have ended too.
        std::lock_guard lock(events_mutex_);
        events_.reset();
    }
    std::optional<ClientRef> dropped;
    {
        std::lock_guard lock(client_mutex_);
        dropped.swap(client_slot_);
    }
    // The reference goes outside the lock: the last one closes the socket and joins the reader.
    diagnostics::write_line(dropped ? texts::kDisconnectClientDropped
                                    : texts::kDisconnectClientGone);
}

Result<std::string> IbkrHandle::place_order(const OrderRequest& request) {
    // Every check of the request comes before the account, the client and an order id are
    // taken, so a refused request uses up no order id.
    auto order = types::order_from_request(request);
    if (!order) {
        return std::unexpected(std::move(order.error()));
    }
    order->account = account();
    auto client = this->client();
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    if ((*client)->ib_link_lost()) {
        return std::unexpected(Error::config(std::string(texts::kIbLinkLost)));
    }
    // The order is remembered as its id is taken, before it is sent, so that a refusal the
    // gateway sends at once still finds it.
    std::optional<std::int32_t> remembered;
    auto placed = (*client)->place_order(types::stock_contract(request.symbol), *order,
                                         [&](std::int32_t order_id) {
                                             placed_.remember({order_id, request.symbol, *order});
                                             remembered = order_id;
                                         });
    if (!placed) {
        if (remembered) {
            placed_.forget(*remembered);
        }
        return std::unexpected(Error::config(texts::place_order_failure(placed.error().text())));
    }
    return texts::order_submitted(*placed);
}

std::optional<Error> IbkrHandle::refuse_cancel(std::int32_t order_id) const {
    const std::optional<types::PlacedOrder> placed = placed_.find(order_id);
    if (!placed) {
        return std::nullopt;  // not known here: the gateway answers for it
    }
    const std::string current = account();
    if (placed->order.account == current) {
        return std::nullopt;
    }
    return Error::config(texts::cancel_failure(
        texts::order_of_other_account(order_id, placed->order.account, current)));
}

Result<std::int32_t> IbkrHandle::own_order_id(std::string_view order_key) const {
    const std::optional<types::ParsedOrderKey> parsed = types::parse_order_key(order_key);
    if (!parsed) {
        // A bare order id names one of this client's orders, as the gateway knows it.
        const std::optional<std::int32_t> order_id = types::order_id_from_text(order_key);
        if (!order_id) {
            return std::unexpected(Error::config(texts::invalid_order_id(order_key)));
        }
        return *order_id;
    }
    std::optional<std::int32_t> order_id;
    if (const auto* by_perm = std::get_if<types::PermanentKey>(&*parsed)) {
        // Only this client's orders are bound to their permanent ids; an earlier session's are
        // another client's.
        order_id = placed_.order_id_of(by_perm->perm_id);
    } else if (const auto& ids = std::get<types::ClientOrderKey>(*parsed);
               types::placed_by({ids.client_id, ids.order_id, 0}, client_id_)) {
        order_id = ids.order_id;
    }
    if (!order_id) {
        return std::unexpected(Error::config(texts::cancel_failure(texts::kForeignOrder)));
    }
    return *order_id;
}

Result<std::string> IbkrHandle::cancel_order(std::string_view, std::string_view order_chain_id) {
    const Result<std::int32_t> order_id = own_order_id(order_chain_id);
    if (!order_id) {
        return std::unexpected(order_id.error());
    }
    if (std::optional<Error> refused = refuse_cancel(*order_id)) {
        return std::unexpected(std::move(*refused));
    }
    auto client = this->client();
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    auto replies = (*client)->cancel_order(*order_id);
    if (!replies) {
        return std::unexpected(Error::config(texts::cancel_failure(replies.error().text())));
    }
    return await_cancel(*replies, client_id_);
}

Result<std::string> IbkrHandle::close_position(std::string_view, std::string_view symbol) {
    return std::unexpected(Error::config(texts::close_position_refused(symbol)));
}

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(std::string_view query) {
    auto client = this->client();
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    auto matches = (*client)->matching_symbols(query);
    if (!matches) {
        return std::unexpected(symbol_search_error(matches.error()));
    }
    std::vector<SymbolSuggest> suggestions;
    suggestions.reserve(matches->size());
    for (const tws::SymbolSample& sample : *matches) {
        suggestions.push_back(types::symbol_suggest_from_ibkr(sample));
    }
    return suggestions;
}

bool IbkrHandle::lookup_gave_way(const Error& failure) const {
    return failure == symbol_search_error(tws::TwsClient::lookup_replaced());
}

Result<Instrument> IbkrHandle::get_instrument_info(std::string_view symbol) {
    auto client = this->client();
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    auto details = (*client)->contract_details(types::stock_contract(symbol));
    if (!details) {
        return std::unexpected(
            Error::config(texts::contract_details_failure(details.error().text())));
    }
    if (details->empty()) {
        return std::unexpected(Error::config(texts::no_contract_found(symbol)));
    }
    return types::instrument_from_ibkr(details->front());
}

Result<std::optional<std::vector<Position>>> IbkrHandle::get_positions() {
    auto client = this->client();
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    // A failed fetch is answered as the failure it is: an empty list would clear the page's
    // positions while the gateway is failing.
    auto positions = fetch_positions(**client, account());
    if (!positions) {
        return std::unexpected(std::move(positions.error()));
    }
    return std::move(*positions);
}

Result<std::optional<std::vector<Order>>> IbkrHandle::get_orders() {
    auto client = this->client();
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    auto orders = fetch_open_orders(**client, account());
    if (!orders) {
        return std::unexpected(std::move(orders.error()));
    }
    return std::move(*orders);
}

}  // namespace velmora::ibkr
