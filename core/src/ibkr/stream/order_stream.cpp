#include "ibkr/stream/order_stream.hpp"

#include <fmt/format.h>

#include <thread>

#include "diagnostics.hpp"
#include "ibkr/texts.hpp"
#include "ibkr/types/notice_codes.hpp"

namespace velmora::ibkr::stream {

namespace {

// What one update asks to send; nothing for the updates that change no order.
class UpdateEvents {
  public:
    UpdateEvents(SessionOrders& orders, std::string account)
        : orders_(orders), account_(std::move(account)) {}

    std::optional<BrokerEvent> operator()(const tws::OpenOrder& open_order) {
        orders_.on_open_order(open_order);
        return account_orders();
    }

    std::optional<BrokerEvent> operator()(const tws::OrderStatus& status) {
        if (!orders_.on_status(status)) {
            return std::nullopt;
        }
        return account_orders();
    }

    std::optional<BrokerEvent> operator()(const tws::Notice& notice) {
        if (!types::is_order_failure(notice.code) ||
            !orders_.on_rejection(notice.id, notice.message)) {
            return std::nullopt;
        }
        return broker_event::OrderRejection{fmt::format("{}", notice.id),
                                            orders_.symbol_of(notice.id).value_or(""),
                                            notice.message};
    }

    std::optional<BrokerEvent> operator()(const tws::Execution&) { return std::nullopt; }
    std::optional<BrokerEvent> operator()(const tws::CommissionReport&) { return std::nullopt; }

  private:
    // Every order of the account: the page replaces its list with each Orders event.
    BrokerEvent account_orders() const {
        return broker_event::Orders{account_, orders_.orders_of(account_)};
    }

    SessionOrders& orders_;
    std::string account_;
};

}  // namespace

void stream_order_updates(tws::OrderUpdates updates, std::shared_ptr<IbkrHandle> handle,
                          EventSender events, std::vector<OpenOrderEntry> open_orders,
                          std::chrono::milliseconds idle_sleep) {
    SessionOrders orders(open_orders);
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
        std::optional<BrokerEvent> event = std::visit(UpdateEvents(orders, account), *update);
        if (event && !events.send(std::move(*event))) {
            break;
        }
    }
    diagnostics::write_line(texts::kOrderStreamExited);
}

}  // namespace velmora::ibkr::stream
