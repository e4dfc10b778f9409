#include "commands/closes_under_way.hpp"

#include <algorithm>
#include <array>

#include "commands/symbol_case.hpp"

namespace velmora::gui::commands {
namespace {

constexpr std::array<std::string_view, 6> kFinalStatuses = {"FILLED",   "COMPLETED", "CANCELLED",
                                                            "CANCELED", "REJECTED",  "EXPIRED"};

bool is_final(const Order& order) {
    const std::optional<std::string>& status = order.status;
    return order.final_status.value_or(false) ||
           (status && std::ranges::find(kFinalStatuses, *status) != kFinalStatuses.end());
}

bool marked_closing(const Order& order) {
    return order.legs && !order.legs->empty() && order.legs->front().position_effect == "CLOSING";
}

// The key the page lists an order under: its chain id, else its order id.
std::optional<std::string> order_key(const Order& order) {
    return order.order_chain_id ? order.order_chain_id : order.order_id;
}

bool closes_position(const OrderSight& order, std::string_view close_side) {
    return order.marked_closing || order.side == close_side;
}

}  // namespace

SymbolSight sight_of(const AppState& state, const PositionName& name) {
    SymbolSight sight{.account = state.current_account_id(), .held = 0.0, .orders = {}};
    if (const Position* position = position_named(state.positions, name); position != nullptr) {
        sight.held = position->quantity.value_or(0.0);
    }
    for (const Order& order : state.orders) {
        const std::optional<std::string> key = order_key(order);
        if (key && order.instrument && upper_case_symbol(*order.instrument) == name.symbol) {
            sight.orders.insert_or_assign(*key, OrderSight{.side = order.side,
                                                           .marked_closing = marked_closing(order),
                                                           .final = is_final(order)});
        }
    }
    return sight;
}

bool placed_nothing(const Error& error) {
    // The text of a status answer is "HTTP {status} from {url}: {body}"; every other HTTP
    // failure came before an answer, when the request may already have been written.
    return error.kind() == Error::Kind::Http && error.text().starts_with("HTTP 4");
}

// What the state shows of a close of `side` begun at `started`: an order the close can have
// placed still working, and any sign of the close at all (the quantity moved, or such an order
// appeared). Only the symbol's closing orders first seen after the close began can be its own;
// one that rested before it (a take-profit, an earlier close) is not.
struct CloseSigns {
    bool working = false;
    bool shown = false;
};

CloseSigns signs_of(const SymbolSight& started, std::string_view side, const SymbolSight& now) {
    CloseSigns signs{.working = false, .shown = now.held != started.held};
    for (const auto& [key, order] : now.orders) {
        if (!closes_position(order, side) || started.orders.contains(key)) {
            continue;
        }
        signs.working = signs.working || !order.final;
        signs.shown = true;
    }
    return signs;
}

bool close_holds(const SymbolSight& started, std::string_view side, CloseOutcome outcome,
                 const SymbolSight& now) {
    // A state of another account tells nothing of this close.
    if (outcome == CloseOutcome::sending || now.account != started.account) {
        return true;
    }
    const CloseSigns signs = signs_of(started, side, now);
    return signs.working || !signs.shown;
}

SymbolSight ClosesUnderWay::since_begun(Close& close, const SymbolSight& now) {
    if (now.account != close.started.account) {
        return now;
    }
    for (const auto& [key, order] : now.orders) {
        close.seen.insert_or_assign(key, order);
    }
    return SymbolSight{.account = now.account, .held = now.held, .orders = close.seen};
}

bool ClosesUnderWay::begin(const CloseKey& key, std::string side, SymbolSight now) {
    std::lock_guard lock(mutex_);
    const auto earlier = closes_.find(key);
    if (earlier != closes_.end()) {
        Close& close = earlier->second;
        if (close_holds(close.started, close.side, close.outcome, since_begun(close, now))) {
            return false;
        }
    }
    auto seen = now.orders;
    closes_.insert_or_assign(
        key, Close{.started = std::move(now), .seen = std::move(seen), .side = std::move(side)});
    return true;
}

void ClosesUnderWay::sent(const CloseKey& key) {
    std::lock_guard lock(mutex_);
    if (const auto close = closes_.find(key); close != closes_.end()) {
        close->second.outcome = CloseOutcome::sent;
    }
}

void ClosesUnderWay::failed(const CloseKey& key, bool surely_unplaced) {
    std::lock_guard lock(mutex_);
    const auto close = closes_.find(key);
    if (close == closes_.end()) {
        return;
    }
    if (surely_unplaced) {
        closes_.erase(close);
        return;
    }
    close->second.outcome = CloseOutcome::unknown;
    close->second.refreshes_at_failure = refreshes_begun_;
}

std::uint64_t ClosesUnderWay::refresh_begins() {
    std::lock_guard lock(mutex_);
    return ++refreshes_begun_;
}

std::vector<CloseKey> ClosesUnderWay::unknown_closes() {
    std::lock_guard lock(mutex_);
    std::vector<CloseKey> keys;
    for (const auto& [key, close] : closes_) {
        if (close.outcome == CloseOutcome::unknown) {
            keys.push_back(key);
        }
    }
    return keys;
}

void ClosesUnderWay::refreshed(std::uint64_t began, const std::map<CloseKey, SymbolSight>& sights) {
    std::lock_guard lock(mutex_);
    for (auto entry = closes_.begin(); entry != closes_.end();) {
        auto& [key, close] = *entry;
        const auto sight = sights.find(key);
        const bool placed_nothing_after_all = [&] {
            if (close.outcome != CloseOutcome::unknown || close.refreshes_at_failure >= began ||
                sight == sights.end() || sight->second.account != close.started.account) {
                return false;
            }
            const CloseSigns signs =
                signs_of(close.started, close.side, since_begun(close, sight->second));
            return !signs.working && !signs.shown;
        }();
        entry = placed_nothing_after_all ? closes_.erase(entry) : std::next(entry);
    }
}

}  // namespace velmora::gui::commands
