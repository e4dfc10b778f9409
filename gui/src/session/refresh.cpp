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
};

template <class T>
std::optional<std::vector<T>> list_or_report(Result<std::optional<std::vector<T>>> fetched,
                                             std::string_view operation) {
    if (!fetched) {
        diagnostics::write_line(
            fmt::format("[refresh] {} failed: {}", operation, fetched.error().display()));
        return std::nullopt;
    }
    return std::move(*fetched);
}

// The broker's part, off every lock: two fetches and the history request.
Fetched fetch_from(BrokerHandle& broker) {
    Fetched fetched{list_or_report(broker.get_positions(), "get_positions"),
                    list_or_report(broker.get_orders(), "get_orders")};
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

void refresh_session(const shell::AppHandle& app, GuiState& gui, const std::stop_token& session,
                     const std::shared_ptr<BrokerHandle>& broker) {
    auto fetched = runtime::call_catching([&] { return fetch_from(*broker); });
    if (!fetched) {
        diagnostics::write_line(
            fmt::format("[refresh] task join error: {}", fetched.error().description));
        return;
    }
    if ((fetched->positions || fetched->orders) &&
        !apply_fetched(gui, session, std::move(*fetched))) {
        return;
    }
    if (session.stop_requested()) {
        return;  // the page shows a newer session, or none
    }
    if (const std::optional<AppState> copy = gui.state.get()) {
        emit_state_update(app, *copy);
    }
}

void do_refresh(const shell::AppHandle& app, GuiState& gui) {
    // Token and handle in one read, so they are one session's.
    const SessionSlot session = gui.session.get();
    if (!session.handle) {
        return;
    }
    refresh_session(app, gui, session.stop.token(), session.handle);
}

}  // namespace velmora::gui::session
