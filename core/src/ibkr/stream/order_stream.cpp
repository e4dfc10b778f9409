#include "ibkr/stream/order_stream.hpp"

#include <thread>

#include "diagnostics.hpp"
#include "ibkr/texts.hpp"

namespace velmora::ibkr::stream {

namespace {

// What one update asks to send, in order; nothing for the updates that change no order.
class UpdateEvents {
  public:
    UpdateEvents(SessionOrders& orders, std::string account)
        : orders_(orders), account_(std::move(account)) {}

    std::vector<BrokerEvent> operator()(const tws::OpenOrder& open_order) {
        orders_.on_open_order(open_order);
        return {account_orders()};
    }

    std::vector<BrokerEvent> operator()(const tws::OrderStatus& status) {
        if (!orders_.on_status(status)) {
            return {};
        }
        return {account_orders()};
    }

    std::vector<BrokerEvent> operator()(const tws::Notice& notice) {
        NoticeEffect effect = orders_.on_notice(notice);
        if (effect.rejection) {
            diagnostics::write_line(
                texts::order_rejected_line(effect.rejection->order_code, effect.rejection->reason));
        }
        // Another account's order stays out of this account's lists and messages.
        if (effect.account != account_) {
            return {};
        }
        std::vector<BrokerEvent> events;
        if (effect.rejection) {
            events.emplace_back(std::move(*effect.rejection));
        }
        if (effect.list_changed) {
            events.push_back(account_orders());
        }
        return events;
    }

    std::vector<BrokerEvent> operator()(const tws::Execution&) { return {}; }
    std::vector<BrokerEvent> operator()(const tws::CommissionReport&) { return {}; }

  private:
    // Every order of the account: the page replaces its list with each Orders event.
    BrokerEvent account_orders() const {
        return broker_event::Orders{account_, orders_.orders_of(account_)};
    }

    SessionOrders& orders_;
    std::string account_;
};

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
                          std::chrono::milliseconds idle_sleep) {
    SessionOrders orders(
        handle->client_id(),
        [&placed = handle->placed_orders()](std::int32_t id) { return placed.find(id); },
        open_orders);
    open_orders.clear();
    std::string shown = handle->account();
    while (!handle->shutdown()->load()) {
        const std::string account = handle->account();
        if (account != shown) {
            // A switch cleared the page's orders: the new account's list, also when empty.
            shown = account;
            if (!events.send(broker_event::Orders{account, orders.orders_of(account)})) {
                break;
            }
        }
        std::optional<tws::OrderUpdate> update = updates.try_next();
        if (!update) {
            if (updates.ended()) {
                break;  // the connection has closed: no update will come any more
            }
            std::this_thread::sleep_for(idle_sleep);
            continue;
        }
        if (!send_all(events, std::visit(UpdateEvents(orders, account), *update))) {
            break;
        }
    }
    diagnostics::write_line(texts::kOrderStreamExited);
}

}  // namespace velmora::ibkr::stream
