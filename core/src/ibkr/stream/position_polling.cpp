#include "ibkr/stream/position_polling.hpp"

#include <thread>

#include "diagnostics.hpp"
#include "ibkr/fetchers.hpp"
#include "ibkr/stream/gateway_link.hpp"
#include "ibkr/stream/order_stream.hpp"
#include "ibkr/stream/pnl_stream.hpp"
#include "ibkr/texts.hpp"

namespace velmora::ibkr::stream {

namespace {

// Starts a thread nobody waits for. A thread the system refuses leaves the session without that
// stream, which is said once on standard error.
template <class Body>
void start_detached(std::string_view name, Body body) {
    auto thread = concurrency::DetachedThread::spawn(std::move(body));
    if (!thread) {
        diagnostics::write_line(texts::thread_start_failed_line(name, thread.error().text()));
    }
}

// Whether the session goes on: not disconnected, and its connection to the gateway open.
bool session_alive(const IbkrHandle& handle) {
    if (handle.shutdown()->load()) {
        return false;
    }
    auto client = handle.client();
    return client && (*client)->is_connected();
}

// Sleeps the poll interval in steps, looking before each whether the session goes on; false when
// it has ended. A switch away from `polled` ends the wait early: the page has just cleared its
// positions.
bool sleep_unless_shut_down(const Timings& timings, const IbkrHandle& handle,
                            const std::string& polled) {
    for (int i = 0; i < timings.poll_sleeps; ++i) {
        if (!session_alive(handle)) {
            return false;
        }
        if (handle.account() != polled) {
            return true;
        }
        std::this_thread::sleep_for(timings.poll_sleep);
    }
    return true;
}

void poll(const IbkrHandle& handle, const Timings& timings, EventSender& events) {
    std::string polled = handle.account();
    while (sleep_unless_shut_down(timings, handle, polled)) {
        auto client = handle.client();
        if (!client) {
            return;
        }
        const std::string account = handle.account();
        polled = account;
        auto positions = fetch_positions(**client, account);
        if (!positions) {
            if (!(*client)->is_connected()) {
                return;  // the connection is lost: the session has ended
            }
            continue;
        }
        // A disconnect during the fetch ends the session: its positions are no longer news.
        if (handle.shutdown()->load()) {
            return;
        }
        if (!events.send(broker_event::Positions{account, std::move(*positions)})) {
            return;
        }
    }
}

}  // namespace

void poll_positions(StreamParts parts, EventSender events) {
    start_detached("order stream", [updates = std::move(parts.order_updates), handle = parts.handle,
                                    events, open_orders = std::move(parts.open_orders),
                                    state_account = parts.pnl_account,
                                    idle_sleep = parts.timings.idle_sleep]() mutable {
        stream_order_updates(std::move(updates), std::move(handle), std::move(events),
                             std::move(open_orders), std::move(state_account), idle_sleep);
    });
    start_detached("P&L stream", [updates = std::move(parts.pnl_updates),
                                  account = std::move(parts.pnl_account), handle = parts.handle,
                                  events, check = parts.timings.pnl_account_check]() mutable {
        stream_pnl(std::move(updates), std::move(account), std::move(handle), std::move(events),
                   check);
    });
    start_detached("gateway link", [changes = std::move(parts.link_changes), handle = parts.handle,
                                    events, check = parts.timings.link_check]() mutable {
        follow_gateway_link(std::move(changes), std::move(handle), std::move(events), check);
    });
    poll(*parts.handle, parts.timings, events);
    // The handle's own sender would keep the channel open after the stream threads have ended.
    parts.handle->detach_events();
    diagnostics::write_line(texts::kPositionPollingExited);
}

}  // namespace velmora::ibkr::stream
