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

// The key the page lists an order under: its chain id, else its order id.
std::optional<std::string> order_key(const Order& order) {
    return order.order_chain_id ? order.order_chain_id : order.order_id;
}

}  // namespace

SymbolSight sight_of(const AppState& state, std::string_view symbol) {
    SymbolSight sight{.account = state.current_account_id(), .held = 0.0, .orders_final = {}};
    const auto position = std::ranges::find_if(state.positions, [&](const Position& p) {
        return p.symbol == symbol || (p.position_key && p.position_key->position_code == symbol);
    });
    if (position != state.positions.end()) {
        sight.held = position->quantity.value_or(0.0);
    }
    for (const Order& order : state.orders) {
        const std::optional<std::string> key = order_key(order);
        if (key && order.instrument && upper_case_symbol(*order.instrument) == symbol) {
            sight.orders_final.insert_or_assign(*key, is_final(order));
        }
    }
    return sight;
}

bool close_took_effect(const SymbolSight& started, const SymbolSight& now) {
    if (now.account != started.account || now.held != started.held) {
        return true;
    }
    return std::ranges::any_of(now.orders_final, [&](const auto& entry) {
        const auto& [key, final] = entry;
        const auto before = started.orders_final.find(key);
        return final && (before == started.orders_final.end() || !before->second);
    });
}

bool ClosesUnderWay::begin(const std::string& symbol, SymbolSight now) {
    std::lock_guard lock(mutex_);
    const auto earlier = started_.find(symbol);
    if (earlier != started_.end() && !close_took_effect(earlier->second, now)) {
        return false;
    }
    started_.insert_or_assign(symbol, std::move(now));
    return true;
}

void ClosesUnderWay::abandon(const std::string& symbol) {
    std::lock_guard lock(mutex_);
    started_.erase(symbol);
}

}  // namespace velmora::gui::commands
