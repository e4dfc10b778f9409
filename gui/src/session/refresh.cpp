#include "session/refresh.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "diagnostics.hpp"
#include "runtime/task.hpp"
#include "session/history_window.hpp"
#include "session/page_events.hpp"

namespace velmora::gui::session {
namespace {

// What the broker handed back; none where it failed or does not fetch the list on request.
struct Fetched {
    std::optional<std::vector<Position>> positions;
    std::optional<std::vector<Order>> orders;
    std::optional<std::string> first_failure;  // the display text of the first failed fetch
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
Fetched fetch_from(BrokerHandle& broker) {
    Fetched fetched;
    fetched.positions =
        list_or_report(broker.get_positions(), "get_positions", fetched.first_failure);
    fetched.orders = list_or_report(broker.get_orders(), "get_orders", fetched.first_failure);
    const HistoryWindow window = history_window(std::chrono::system_clock::now());
    if (auto asked = broker.request_order_history(window.from, window.to); !asked) {
        diagnostics::write_line(
            fmt::format("[refresh] request_order_history failed: {}", asked.error().display()));
    }
    return fetched;
}

std::string current_account_or_empty(GuiState& gui) {
    return gui.state.with([](const std::optional<AppState>& state) {
        return state ? state->current_account_id().value_or("") : std::string();
    });
}

// Applies and logs what the broker handed back, unless the session it was fetched for has ended
// meanwhile: a refresh that waited on a slow broker must not write an old session's lists into
// the state, or its orders into the log, of the session that replaced it. False then.
bool apply_fetched(GuiState& gui, const std::stop_token& session, Fetched fetched) {
    const std::string account = current_account_or_empty(gui);
    return gui.with_state_of(session, [&](std::optional<AppState>& state) {
        if (!state) {
            return;
        }
        if (fetched.positions) {
            state->apply(broker_event::Positions{account, std::move(*fetched.positions)});
        }
        if (fetched.orders) {
            // The one nested lock of the program: state, then order_logger, so the list is
            // logged and applied in one step.
            gui.order_logger.with([&](const std::optional<OrderLogger>& logger) {
                if (logger) {
                    logger->log_orders(account, *fetched.orders);
                }
            });
            state->apply(broker_event::Orders{account, std::move(*fetched.orders)});
        }
    });
}

}  // namespace

std::optional<std::string> refresh_session(const shell::AppHandle& app, GuiState& gui,
                                           const std::stop_token& session,
                                           const std::shared_ptr<BrokerHandle>& broker) {
    auto fetched = runtime::call_catching([&] { return fetch_from(*broker); });
    if (!fetched) {
        diagnostics::write_line(
            fmt::format("[refresh] task join error: {}", fetched.error().description));
        return std::nullopt;
    }
    // Nothing was refreshed when no list came back and one fetch failed.
    std::optional<std::string> failure =
        fetched->positions || fetched->orders ? std::nullopt : fetched->first_failure;
    if ((fetched->positions || fetched->orders) &&
        !apply_fetched(gui, session, std::move(*fetched))) {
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
    const std::stop_token session = gui.session_token();
    const std::shared_ptr<BrokerHandle> broker = gui.handle.get();
    if (!broker) {
        return std::nullopt;
    }
    return refresh_session(app, gui, session, broker);
}

}  // namespace velmora::gui::session
