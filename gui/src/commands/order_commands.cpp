#include "commands/order_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>

#include "commands/broker_call.hpp"
#include "commands/closes_under_way.hpp"
#include "commands/order_checks.hpp"
#include "commands/position_lookup.hpp"
#include "commands/symbol_case.hpp"
#include "debug.hpp"
#include "diagnostics.hpp"
#include "types/debug_form.hpp"

namespace velmora::gui::commands {
namespace {

constexpr std::string_view kClosing = "CLOSING";
constexpr std::string_view kNoAccountId = "No account ID available";
constexpr std::string_view kAccountChanged = "Account changed: nothing was sent";

enum class AccountUse : std::uint8_t { new_order, cancel };

// The account the broker trades on for `use`: the one a switch of this session moved it to once
// the broker answered, else the session state's current account. While a switch waits for its
// answer the broker may be on either account, so a new order has none to go to; a cancel names
// its order's account itself and goes to the one the state still shows.
std::optional<std::string> trading_account(GuiState& gui, AccountUse use) {
    const SessionStop session = gui.session.get().stop;
    const std::optional<AccountSwitchMark> mark = gui.account_switch.get();
    if (mark && mark->session == session) {
        if (mark->answered) {
            return mark->target;
        }
        if (use == AccountUse::new_order) {
            return std::nullopt;
        }
    }
    return gui.state.with([](const std::optional<AppState>& state) {
        return state ? state->current_account_id() : std::nullopt;
    });
}

// The page names the account it showed when the trader acted; anything else would trade on an
// account the trader was not looking at.
std::expected<void, std::string> check_account(GuiState& gui, std::string_view account_id,
                                               AccountUse use) {
    if (trading_account(gui, use) != account_id) {
        return std::unexpected(std::string(kAccountChanged));
    }
    return {};
}

// An order the trader sent stays listed with its own account after a switch away from it: its
// cancel names that account, which is still one of the login's, and takes nothing new to it.
bool is_login_account(GuiState& gui, std::string_view account_id) {
    return gui.state.with([&](const std::optional<AppState>& state) {
        return state && !account_id.empty() &&
               std::ranges::any_of(state->accounts, [&](const Account& account) {
                   return account.id == account_id;
               });
    });
}

// The quantity as the order line shows it: the shortest digits that read back, in plain
// notation, without a ".0" on whole numbers (100.0 prints as 100).
std::string plain_decimal(double value) {
    std::array<char, 400> buffer{};  // room for the longest fixed form of a double
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed);
    return std::string(buffer.data(), ec == std::errc{} ? end : buffer.data());
}

void print_order_line(const OrderRequest& order) {
    diagnostics::write_line(fmt::format(
        "[order] place_order: symbol={} side={} type={} qty={} price={} stop={} tif={}",
        order.symbol, order.side, order.order_type, plain_decimal(order.quantity),
        types::debug_text(order.price), types::debug_text(order.stop_price), order.tif));
}

void print_lookup_line(const OrderRequest& order) {
    diagnostics::write_line(fmt::format("[order] instrument_id={} position_effect={}",
                                        types::debug_text(order.instrument_id),
                                        types::debug_text(order.position_effect)));
}

// The id of the first instrument stored under exactly `symbol`; none when there is no such
// instrument or it has no id.
std::optional<std::string> instrument_id_of(std::span<const Instrument> instruments,
                                            const std::string& symbol) {
    const auto found =
        std::ranges::find_if(instruments, [&](const Instrument& i) { return i.symbol == symbol; });
    return found != instruments.end() ? found->id : std::nullopt;
}

// "CLOSING" when the order on `side` reduces the position `symbol` names, by the rule a close by
// symbol finds its position with. Only that position counts, and only the exact side texts:
// anything else is left to the broker.
std::optional<std::string> position_effect_of(std::span<const Position> positions,
                                              const std::string& symbol, std::string_view side) {
    const Position* found = position_named(positions, PositionName{symbol, std::nullopt});
    if (found == nullptr || !found->quantity) {
        return std::nullopt;
    }
    const double quantity = *found->quantity;
    const bool reduces = (quantity > 0.0 && side == "SELL") || (quantity < 0.0 && side == "BUY");
    return reduces ? std::optional<std::string>(kClosing) : std::nullopt;
}

// How much of a position of `held` shares an order for `fraction` of it closes: the whole
// position from 1.0 up, else the fraction rounded up to whole shares, at least one share and
// never more than the position holds (so a position below one share is closed whole).
double close_quantity(double held, double fraction) {
    const double size = std::abs(held);
    if (fraction >= 1.0) {
        return size;
    }
    return std::min(std::max(std::ceil(fraction * size), 1.0), size);
}

template <class Operation>
CommandResult send_for_reply(SharedHandle handle, Operation&& operation) {
    return reply_answer(
        broker_outcome(run_broker_job(std::move(handle), std::forward<Operation>(operation))));
}

}  // namespace

CommandResult place_order(const CommandContext& context, const std::string& account_id,
                          OrderRequest order) {
    if (debug_enabled()) {
        print_order_line(order);
    }
    if (auto sendable = check_order(order); !sendable) {
        return std::unexpected(std::move(sendable.error()));
    }
    context.gui.state.with([&](const std::optional<AppState>& state) {
        if (!state) {
            return;
        }
        const std::string symbol = upper_case_symbol(order.symbol);
        order.instrument_id = instrument_id_of(state->instruments, symbol);
        order.position_effect = position_effect_of(state->positions, symbol, order.side);
    });
    if (debug_enabled()) {
        print_lookup_line(order);
    }
    auto handle = connected_handle(context.gui);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    if (auto on_account = check_account(context.gui, account_id, AccountUse::new_order);
        !on_account) {
        return std::unexpected(std::move(on_account.error()));
    }
    auto job = run_broker_job(std::move(*handle),
                              [&](BrokerHandle& broker) { return broker.place_order(order); });
    if (job && *job && debug_enabled()) {
        diagnostics::write_line(fmt::format("[order] success: {}", **job));
    } else if (job && !*job) {
        // Always printed: a refused order must leave a trace even without debug lines.
        diagnostics::write_line(fmt::format("[order] FAILED: {}", job->error().display()));
    }
    return reply_answer(broker_outcome(std::move(job)));
}

CommandResult cancel_order(const CommandContext& context, const std::string& account_id,
                           const std::string& order_chain_id) {
    auto handle = connected_handle(context.gui);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    const std::optional<std::string> current_account =
        context.gui.state.with([](const std::optional<AppState>& state) {
            return state ? state->current_account_id() : std::nullopt;
        });
    if (!current_account) {
        return std::unexpected(std::string(kNoAccountId));
    }
    if (auto on_account = check_account(context.gui, account_id, AccountUse::cancel);
        !on_account && !is_login_account(context.gui, account_id)) {
        return std::unexpected(std::move(on_account.error()));
    }
    return send_for_reply(std::move(*handle), [&](BrokerHandle& broker) {
        return broker.cancel_order(account_id, order_chain_id);
    });
}

CommandResult close_symbol_position(const CommandContext& context, const std::string& account_id,
                                    const std::string& symbol,
                                    std::optional<std::string> position_code, double fraction,
                                    std::optional<double> price) {
    const PositionName named{upper_case_symbol(symbol), std::move(position_code)};
    // The position held and what the state shows of it, read in one lock section.
    struct Held {
        double quantity;
        CloseKey key;
        SymbolSight sight;
        std::optional<std::string> instrument_id;
    };
    const auto held = context.gui.state.with(
        [&](const std::optional<AppState>& state) -> std::expected<Held, std::string> {
            if (!state) {
                return std::unexpected(std::string(kNotConnected));
            }
            const Position* position = position_named(state->positions, named);
            if (position == nullptr) {
                return std::unexpected(fmt::format("No position found for {}", symbol));
            }
            const double quantity = position->quantity.value_or(0.0);
            if (quantity == 0.0) {
                return std::unexpected(fmt::format("Position for {} has zero quantity", symbol));
            }
            PositionName position_name = resolved_name(state->positions, named);
            SymbolSight sight = sight_of(*state, position_name);
            return Held{quantity, CloseKey{account_id, std::move(position_name)}, std::move(sight),
                        instrument_id_of(state->instruments, named.symbol)};
        });
    if (!held) {
        return std::unexpected(held.error());
    }
    auto handle = connected_handle(context.gui);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    // The quantity comes from the positions the state shows: they must be the named account's.
    if (auto on_account = check_account(context.gui, account_id, AccountUse::new_order);
        !on_account || held->sight.account != account_id) {
        return std::unexpected(std::string(kAccountChanged));
    }
    const OrderRequest order{
        .symbol = named.symbol,
        .side = held->quantity > 0.0 ? "SELL" : "BUY",
        .order_type = price ? "LIMIT" : "MARKET",
        .quantity = close_quantity(held->quantity, fraction),
        .price = price,
        .stop_price = std::nullopt,
        .tif = "DAY",
        .position_effect = std::string(kClosing),
        .instrument_id = held->instrument_id,
    };
    // A position quantity the broker sent as NaN or beyond any sane size, or a limit price the
    // page computed at or below zero, stops here.
    if (auto sendable = check_order(order); !sendable) {
        return std::unexpected(std::move(sendable.error()));
    }
    if (!context.closes.begin(held->key, order.side, held->sight)) {
        return std::unexpected(fmt::format("Already closing {}", symbol));
    }
    auto job = run_broker_job(std::move(*handle),
                              [&](BrokerHandle& broker) { return broker.place_order(order); });
    if (job && *job) {
        context.closes.sent(held->key);
    } else {
        // A job that died tells nothing of whether the order went out.
        context.closes.failed(held->key, job && placed_nothing(job->error()));
    }
    return reply_answer(broker_outcome(std::move(job)));
}

}  // namespace velmora::gui::commands
