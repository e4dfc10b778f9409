/*
 * Answers the destination list from the session state and sends the three locate operations to the
 * broker through one shared path. That path takes the connected handle, runs the operation as a
 * broker job and reduces the outcome to null or an error text.
 */
#include "commands/short_locate_commands.hpp"

#include <vector>

#include "commands/broker_call.hpp"
#include "commands/symbol_case.hpp"

namespace velmora::gui::commands {
namespace {

// Runs one short-locate operation on the session's broker; null once the broker took it.
template <class Operation>
CommandResult forward(GuiState& gui, Operation&& operation) {
    // Without a connected broker the error is answered here and the operation never runs.
    auto handle = connected_handle(gui);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    return null_answer(
        broker_outcome(run_broker_job(std::move(*handle), std::forward<Operation>(operation))));
}

}  // namespace

CommandResult get_short_locate_destinations(const CommandContext& context) {
    // The lambda answers a copy, so the JSON is built after the state lock is released.
    const auto destinations = context.gui.state.with([](const std::optional<AppState>& state) {
        return state ? state->short_locate_destinations : std::vector<std::string>{};
    });
    return json_result(destinations);
}

CommandResult request_short_locate(const CommandContext& context, const std::string& symbol,
                                   std::int64_t quantity, const std::string& destination) {
    // The symbol is upper-cased into the lambda before the job starts, so "abc" is sent as "ABC".
    // The destination is captured by reference and must stay alive until the job has finished.
    return forward(context.gui, [symbol = upper_case_symbol(symbol), quantity,
                                 &destination](BrokerHandle& broker) {
        return broker.request_short_locate(symbol, quantity, destination);
    });
}

CommandResult accept_short_locate(const CommandContext& context, const std::string& locate_id) {
    return forward(context.gui,
                   [&](BrokerHandle& broker) { return broker.accept_short_locate(locate_id); });
}

CommandResult decline_short_locate(const CommandContext& context, const std::string& locate_id) {
    return forward(context.gui,
                   [&](BrokerHandle& broker) { return broker.decline_short_locate(locate_id); });
}

}  // namespace velmora::gui::commands
