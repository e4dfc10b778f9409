/*
 * Forwards the page's session commands to the session functions and turns their outcome into a
 * command answer. Refresh does more: after a successful fetch it looks up the closes whose outcome
 * is unknown in the new session state and hands what it saw to the close tracker.
 */
#include "commands/session_commands.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "commands/broker_call.hpp"
#include "session/get_state.hpp"
#include "session/refresh.hpp"
#include "session/session_end.hpp"
#include "session/switch_account.hpp"

namespace velmora::gui::commands {
namespace {

// Looks at all the closes under one lock, so they are judged against the same state. Without a
// session the map is empty, which leaves every close without a sight.
std::map<CloseKey, SymbolSight> sights_of(GuiState& gui, const std::vector<CloseKey>& closes) {
    return gui.state.with([&](const std::optional<AppState>& state) {
        std::map<CloseKey, SymbolSight> sights;
        if (state) {
            for (const CloseKey& close : closes) {
                sights.emplace(close, sight_of(*state, close.position));
            }
        }
        return sights;
    });
}

}  // namespace

CommandResult connect(const CommandContext& context, const session::ConnectSetup& setup) {
    return null_answer(session::connect(context.gui, context.app, setup));
}

CommandResult disconnect(const CommandContext& context) {
    session::disconnect(context.gui, context.app);
    return null_result();
}

CommandResult switch_account(const CommandContext& context, const std::string& account_id) {
    return null_answer(session::switch_account(context.gui, context.app, account_id));
}

CommandResult get_state(const CommandContext& context) {
    return json_result(session::read_state(context.gui));
}

CommandResult close_window(const CommandContext& context) {
    session::close_window(context.gui, context.app);
    return null_result();
}

// A refresh is also how a close whose outcome was lost learns that it placed nothing.
CommandResult refresh(const CommandContext& context) {
    // Taken before the fetch starts, because refreshed() needs to know when the lists it is judged
    // by began to be fetched.
    const std::uint64_t began = context.closes.refresh_begins();
    if (std::optional<std::string> failed = session::do_refresh(context.app, context.gui)) {
        return std::unexpected(std::move(*failed));
    }
    // Reached only when the refresh reported no error, so a failed one settles no close. The state
    // lock is released again before refreshed() runs.
    const std::vector<CloseKey> closes = context.closes.unknown_closes();
    if (!closes.empty()) {
        context.closes.refreshed(began, sights_of(context.gui, closes));
    }
    return null_result();
}

}  // namespace velmora::gui::commands
