#include "ibkr/stream/order_stream.hpp"

#include <thread>

#include "diagnostics.hpp"
#include "ibkr/texts.hpp"

namespace velmora::ibkr::stream {

namespace {

// Takes one update into the session's orders; answers the rejection it brought for the current
// account, if any.
class UpdateEvents {
  public:
    UpdateEvents(SessionOrders& orders, const std::string& account)
        : orders_(orders), account_(account) {}

    std::optional<BrokerEvent> operator()(const tws::OpenOrder& open_order) {
        orders_.on_open_order(open_order);
        return std::nullopt;
    }

    std::optional<BrokerEvent> operator()(const tws::OrderStatus& status) {
        orders_.on_status(status);
        return std::nullopt;
    }

    std::optional<BrokerEvent> operator()(const tws::Notice& notice) {
        NoticeEffect effect = orders_.on_notice(notice);
        if (!effect.rejection) {
            return std::nullopt;
        }
        diagnostics::write_line(
            texts::order_rejected_line(effect.order_id, effect.rejection->reason));
        // Another account's order stays out of this account's messages.
        if (effect.account != account_) {
            return std::nullopt;
        }
        return BrokerEvent(std::move(*effect.rejection));
    }

    std::optional<BrokerEvent> operator()(const tws::OpenOrdersListed& listed) {
        orders_.on_open_orders_listed(listed);
        return std::nullopt;
    }

    std::optional<BrokerEvent> operator()(const tws::Execution&) { return std::nullopt; }
    std::optional<BrokerEvent> operator()(const tws::CommissionReport&) { return std::nullopt; }

  private:
    SessionOrders& orders_;
    const std::string& account_;
};

// The changed orders of `account`. What this client placed is bound to the permanent id the
// gateway gave it, so that a cancel finds it by its key, and let go of once it has ended.
std::vector<Order> changed_orders(SessionOrders& orders, IbkrHandle& handle,
                                  std::string_view account) {
    std::vector<Order> changed;
    for (OrderChange& change : orders.take_changes()) {
        const types::OrderIdentity& identity = change.identity;
        if (types::placed_by(identity, handle.client_id())) {
            if (change.ended) {
                handle.placed_orders().forget(identity.order_id);
            } else {
                handle.placed_orders().bind_perm_id(identity.order_id, identity.perm_id);
            }
        }
        if (change.order.account == account) {
            changed.push_back(std::move(change.order));
        }
    }
    return changed;
}

// False once the receiver is gone.
bool send_all(EventSender& events, std::vector<BrokerEvent> batch) {
    for (BrokerEvent& event : batch) {
        if (!events.send(std::move(event))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void stream_order_updates(tws::OrderUpdates updates, std::shared_ptr<IbkrHandle> handle,
                          EventSender events, std::vector<OpenOrderEntry> open_orders,
                          std::string state_account, std::chrono::milliseconds idle_sleep) {
    SessionOrders orders(
        handle->client_id(),
        [&placed = handle->placed_orders()](std::int32_t id) { return placed.find(id); },
        open_orders);
    open_orders.clear();
    std::string shown = std::move(state_account);
    while (!handle->shutdown()->load()) {
        const std::string account = handle->account();
        if (account != shown) {
            // A switch cleared the page's orders: the new account's list, also when empty.
            shown = account;
            changed_orders(orders, *handle, account);
            if (!events.send(broker_event::Orders{account, orders.orders_of(account)})) {
                break;
            }
        }
        std::vector<BrokerEvent> batch;
        std::size_t read = 0;
        UpdateEvents take(orders, account);
        for (; read < kMostUpdatesPerList; ++read) {
            std::optional<tws::OrderUpdate> update = updates.try_next();
            if (!update) {
                break;
            }
            if (std::optional<BrokerEvent> rejection = std::visit(take, *update)) {
                batch.push_back(std::move(*rejection));
            }
        }
        if (read == 0) {
            if (updates.ended()) {
                break;  // the connection has closed: no update will come any more
            }
            std::this_thread::sleep_for(idle_sleep);
            continue;
        }
        if (std::vector<Order> changed = changed_orders(orders, *handle, account);
            !changed.empty()) {
            batch.push_back(broker_event::Orders{
                .account_id = account, .orders = std::move(changed), .only_changed = true});
        }
        if (!send_all(events, std::move(batch))) {
            break;
        }
    }
    diagnostics::write_line(texts::kOrderStreamExited);
}

}  // namespace velmora::ibkr::stream
