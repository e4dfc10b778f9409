#include "session/refresh.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diagnostics.hpp"
#include "runtime/task.hpp"
#include "session/history_window.hpp"
#include "session/page_events.hpp"

namespace velmora::gui::session {
namespace {

// What the broker handed back, and the display text of the first failed fetch.
struct Answered {
    AccountLists lists;
    std::optional<std::string> first_failure;
};

template <class T>
std::optional<std::vector<T>> list_or_report(Result<std::optional<std::vector<T>>> fetched,
                                             std::string_view operation,
                                             std::optional<std::string>& first_failure) {
    if (!fetched) {
        diagnostics::write_line(
            fmt::format("[refresh] {} failed: {}", operation, fetched.error().display()));
        if (!first_failure) {
            first_failure = fetched.error().display();
        }
        return std::nullopt;
    }
    return std::move(*fetched);
}

// The broker's part, off every lock: two fetches and the history request.
Answered fetch_from(BrokerHandle& broker) {
    Answered answered;
    answered.lists.positions =
        list_or_report(broker.get_positions(), "get_positions", answered.first_failure);
    answered.lists.orders =
        list_or_report(broker.get_orders(), "get_orders", answered.first_failure);
    const HistoryWindow window = history_window(std::chrono::system_clock::now());
    if (auto asked = broker.request_order_history(window.from, window.to); !asked) {
        diagnostics::write_line(
            fmt::format("[refresh] request_order_history failed: {}", asked.error().display()));
    }
    return answered;
}

// The account a refresh fetches for and that account's stamps, read before the broker is asked:
// the lists are filed under it whatever the state's current account is by the time they return.
FetchedLists fetch_start(GuiState& gui, const std::optional<std::string>& fetch_for) {
    return gui.state.with([&](const std::optional<AppState>& state) {
        FetchedLists start;
        if (fetch_for) {
            start.account_id = *fetch_for;
        } else if (state) {
            start.account_id = state->current_account_id().value_or("");
        }
        if (state) {
            start.fetch_began = state->list_stamps_of(start.account_id);
        }
        return start;
    });
}

// Each order goes to the log under its own account where it names one, else under the account
// the list was fetched for; runs of one account go as one list.
void log_under_own_accounts(const OrderLogger& logger, const std::string& fetched_for,
                            std::span<const Order> orders) {
    auto account_of = [&](const Order& order) -> const std::string& {
        return order.account ? *order.account : fetched_for;
    };
    std::size_t begin = 0;
    while (begin < orders.size()) {
        const std::string& account = account_of(orders[begin]);
        std::size_t end = begin + 1;
        while (end < orders.size() && account_of(orders[end]) == account) {
            ++end;
        }
        logger.log_orders(account, orders.subspan(begin, end - begin));
        begin = end;
    }
}

// Applies and logs what the broker handed back, unless the session it was fetched for has ended
// meanwhile: a refresh that waited on a slow broker must not write an old session's lists into
// the state, or its orders into the log, of the session that replaced it. False then. A list of
// which the broker pushed a newer one while the fetch ran is neither applied nor logged.
bool apply_fetched(GuiState& gui, const std::stop_token& session, FetchedLists fetched) {
    return gui.with_state_of(session, [&](std::optional<AppState>& state) {
        if (!state) {
            return;
        }
        state->drop_outdated(fetched);
        if (const auto& orders = fetched.lists.orders) {
            // The one nested lock of the program: state, then order_logger, so the list is
            // logged and applied in one step.
            gui.order_logger.with([&](const std::optional<OrderLogger>& logger) {
                if (logger) {
                    log_under_own_accounts(*logger, fetched.account_id, *orders);
                }
            });
        }
        state->take_fetched(std::move(fetched));
    });
}

}  // namespace

std::optional<std::string> refresh_session(const shell::AppHandle& app, GuiState& gui,
                                           const std::stop_token& session,
                                           const std::shared_ptr<BrokerHandle>& broker,
                                           const std::optional<std::string>& fetch_for) {
    FetchedLists fetched = fetch_start(gui, fetch_for);
    auto answered = runtime::call_catching([&] { return fetch_from(*broker); });
    if (!answered) {
        diagnostics::write_line(
            fmt::format("[refresh] task join error: {}", answered.error().description));
        return std::nullopt;
    }
    fetched.lists = std::move(answered->lists);
    const bool any_list = fetched.lists.positions || fetched.lists.orders;
    // Nothing was refreshed when no list came back and one fetch failed.
    std::optional<std::string> failure =
        any_list ? std::nullopt : std::move(answered->first_failure);
    if (any_list && !apply_fetched(gui, session, std::move(fetched))) {
        return failure;
    }
    if (session.stop_requested()) {
        return failure;  // the page shows a newer session, or none
    }
    if (const std::optional<AppState> copy = gui.state.get()) {
        emit_state_update(app, *copy);
    }
    return failure;
}

std::optional<std::string> do_refresh(const shell::AppHandle& app, GuiState& gui) {
    // Token and handle in one read, so they are one session's.
    const SessionSlot session = gui.session.get();
    if (!session.handle) {
        return std::nullopt;
    }
    return refresh_session(app, gui, session.stop.token(), session.handle);
}

}  // namespace velmora::gui::session
