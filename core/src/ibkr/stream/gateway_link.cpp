#include "ibkr/stream/gateway_link.hpp"

#include "ibkr/fetchers.hpp"
#include "ibkr/texts.hpp"

namespace velmora::ibkr::stream {

namespace {

// Asks again for what a gateway that restored its link with data lost no longer sends: the
// account summary (whose figures go out as connect's do, before the P&L subscription's own),
// the P&L subscription, the positions and the open orders. False once the session is over.
bool request_again(const IbkrHandle& handle, EventSender& events) {
    auto client = handle.client();
    if (!client) {
        return false;
    }
    const std::string account = handle.account();
    if (std::optional<AccountMetrics> metrics = fetch_account_summary(**client, account)) {
        if (!events.send(broker_event::AccountMetrics{account, std::move(*metrics)})) {
            return false;
        }
    }
    if (auto renewed = (*client)->renew_pnl(); !renewed) {
        return false;  // only a closed connection fails it
    }
    if (auto positions = fetch_positions(**client, account)) {
        if (!events.send(broker_event::Positions{account, std::move(*positions)})) {
            return false;
        }
    }
    // Every open order and status of the answer reaches the order stream too, which shows them,
    // and so does the answer's end: an order shown working that it leaves out ended meanwhile.
    (void)fetch_open_order_entries(**client);
    return !handle.shutdown()->load();
}

}  // namespace

void follow_gateway_link(tws::LinkChanges changes, std::shared_ptr<IbkrHandle> handle,
                         EventSender events, std::chrono::milliseconds check) {
    while (!handle->shutdown()->load()) {
        auto change = changes.next_for(check);
        if (!change) {
            if (change.error() == tws::StreamEnd::Closed) {
                return;
            }
            continue;
        }
        broker_event::MarketLink link;
        switch (*change) {
            case tws::LinkChange::Lost:
                link.down = std::string(texts::kIbLinkLost);
                break;
            case tws::LinkChange::RestoredDataLost:
                if (!request_again(*handle, events)) {
                    return;
                }
                break;
            case tws::LinkChange::RestoredDataKept:
                break;
        }
        if (!events.send(std::move(link))) {
            return;
        }
    }
}

}  // namespace velmora::ibkr::stream
