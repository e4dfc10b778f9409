#include "ibkr/stream/pnl_stream.hpp"

#include "diagnostics.hpp"
#include "ibkr/fetchers.hpp"
#include "ibkr/texts.hpp"
#include "ibkr/types/pnl_metrics.hpp"

namespace velmora::ibkr::stream {

namespace {

void forward_updates(tws::PnlSubscription& updates, const std::string& account,
                     const IbkrHandle& handle, EventSender& events) {
    while (std::optional<tws::PnlUpdate> update = updates.next()) {
        auto client = handle.client();
        if (!client) {
            return;
        }
        const types::PnlFigures figures{update->daily_pnl, update->unrealized_pnl,
                                        update->realized_pnl};
        AccountMetrics metrics =
            types::pnl_metrics(figures, fetch_account_summary(**client, account));
        // A disconnect during the fetch ends the session: its figures are no longer news.
        if (handle.shutdown()->load()) {
            return;
        }
        if (!events.send(broker_event::AccountMetrics{account, std::move(metrics)})) {
            return;
        }
    }
}

}  // namespace

void stream_pnl(tws::PnlSubscription updates, std::string account,
                std::shared_ptr<IbkrHandle> handle, EventSender events) {
    forward_updates(updates, account, *handle, events);
    {
        // The subscription goes before the exit line, as its cancel is part of ending.
        tws::PnlSubscription ended = std::move(updates);
    }
    diagnostics::write_line(texts::kPnlStreamExited);
}

}  // namespace velmora::ibkr::stream
