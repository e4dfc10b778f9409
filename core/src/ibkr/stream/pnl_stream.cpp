#include "ibkr/stream/pnl_stream.hpp"

#include <thread>

#include "diagnostics.hpp"
#include "ibkr/fetchers.hpp"
#include "ibkr/texts.hpp"
#include "ibkr/types/pnl_metrics.hpp"

namespace velmora::ibkr::stream {

namespace {

// The subscription of the account being followed. A switch cancels the old subscription (by
// dropping it) and opens one for the new account.
class FollowedAccount {
  public:
    FollowedAccount(tws::PnlSubscription updates, std::string account)
        : updates_(std::move(updates)), account_(std::move(account)) {}

    const std::string& account() const { return account_; }

    // The next update of the account that is current, or none once the session has ended. A
    // subscription the gateway refused leaves the account without figures until the next
    // switch, which subscribes anew.
    std::optional<tws::PnlUpdate> next(const IbkrHandle& handle, std::chrono::milliseconds check) {
        while (true) {
            if (!follow(handle)) {
                return std::nullopt;
            }
            if (!updates_) {
                if (!connection_open(handle)) {
                    return std::nullopt;
                }
                std::this_thread::sleep_for(check);
                continue;
            }
            auto update = updates_->next_for(check);
            if (update) {
                return std::move(*update);
            }
            if (update.error() == tws::StreamEnd::TimedOut) {
                continue;
            }
            const std::optional<tws::Notice> refusal = updates_->refusal();
            if (!refusal || !connection_open(handle)) {
                return std::nullopt;
            }
            diagnostics::write_line(
                texts::pnl_refused_line(account_, refusal->code, refusal->message));
            updates_.reset();
        }
    }

    // Ends the subscription (its cancel goes out while the connection lives).
    void end() { updates_.reset(); }

  private:
    static bool connection_open(const IbkrHandle& handle) {
        auto client = handle.client();
        return client && (*client)->is_connected();
    }

    bool follow(const IbkrHandle& handle) {
        const std::string current = handle.account();
        if (current == account_) {
            return true;
        }
        auto client = handle.client();
        if (!client) {
            return false;
        }
        updates_.reset();  // the old account's subscription is cancelled first
        auto opened = (*client)->pnl(current);
        if (!opened) {
            diagnostics::write_line(texts::pnl_follow_failed_line(current, opened.error().text()));
            return false;
        }
        updates_.emplace(std::move(*opened));
        account_ = current;
        return true;
    }

    std::optional<tws::PnlSubscription> updates_;
    std::string account_;
};

void forward_updates(FollowedAccount& followed, const IbkrHandle& handle, EventSender& events,
                     std::chrono::milliseconds check) {
    while (std::optional<tws::PnlUpdate> update = followed.next(handle, check)) {
        auto client = handle.client();
        if (!client) {
            return;
        }
        const std::string& account = followed.account();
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
                std::shared_ptr<IbkrHandle> handle, EventSender events,
                std::chrono::milliseconds account_check) {
    FollowedAccount followed(std::move(updates), std::move(account));
    forward_updates(followed, *handle, events, account_check);
    // The subscription goes before the exit line, as its cancel is part of ending.
    followed.end();
    diagnostics::write_line(texts::kPnlStreamExited);
}

}  // namespace velmora::ibkr::stream
