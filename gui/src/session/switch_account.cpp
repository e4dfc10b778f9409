#include "session/switch_account.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "debug.hpp"
#include "runtime/task.hpp"
#include "session/connected_handle.hpp"
#include "session/page_events.hpp"
#include "session/refresh.hpp"

namespace velmora::gui::session {
namespace {

bool live_allowed(GuiState& gui) {
    return gui.config.with([](const std::optional<config::Config>& config) {
        return config && config->account.allow_live;
    });
}

// Whether the session state lists `account_id` as a paper account; the first account with
// that id decides.
bool listed_as_paper(GuiState& gui, const std::string& account_id) {
    return gui.state.with([&](const std::optional<AppState>& state) {
        if (!state) {
            return false;
        }
        const auto found = std::ranges::find(state->accounts, account_id, &Account::id);
        return found != state->accounts.end() && found->paper_money == true;
    });
}

// The switch under way on `session` is answered: settled on the target when the broker took it,
// forgotten when it did not (the broker stays where it was). A newer switch's mark is left alone.
void settle_switch(GuiState& gui, const SessionStop& session, const std::string& target,
                   bool switched) {
    gui.account_switch.with([&](std::optional<AccountSwitchMark>& mark) {
        if (!mark || mark->session != session || mark->target != target) {
            return;
        }
        if (switched) {
            mark->answered = true;
        } else {
            mark.reset();
        }
    });
}

}  // namespace

std::expected<void, std::string> switch_account(GuiState& gui, const shell::AppHandle& app,
                                                const std::string& account_id) {
    debug_line("[gui-switch] switch_account called: target={}", account_id);
    if (!live_allowed(gui) && !listed_as_paper(gui, account_id)) {
        return std::unexpected(fmt::format(
            "Blocked: {} is a live account (enable Allow Live Accounts in config)", account_id));
    }
    // The session the switch begins on: its token and handle, read together.
    const SessionSlot session = gui.session.get();
    if (!session.handle) {
        return std::unexpected(std::string(kNotConnected));
    }
    debug_line("[gui-switch] calling handle.switch_account...");
    gui.account_switch.set(AccountSwitchMark{.session = session.stop, .target = account_id});
    auto switched =
        runtime::call_catching([&] { return session.handle->switch_account(account_id); });
    settle_switch(gui, session.stop, account_id, switched && *switched);
    if (!switched) {
        return std::unexpected(runtime::join_error_text(switched.error()));
    }
    if (!*switched) {
        const std::string reason = switched->error().display();
        debug_line("[gui-switch] switch failed: {}", reason);
        return std::unexpected(fmt::format("Switch failed: {}", reason));
    }
    debug_line("[gui-switch] switch succeeded");
    // A disconnect or another connect while the broker switched ended the session: the page
    // already shows what came after, and must not hear "Connected" of a session that is gone.
    // Checked and told in one step, so a session ending meanwhile is told of after this.
    const bool announced = session.stop.announce([&] {
        debug_line("[gui-switch] emitting connection-status for account={}", account_id);
        emit_connection_status(app, ConnectionStatusPayload::connected_to(account_id));
    });
    if (!announced) {
        return std::unexpected(std::string(kNotConnected));
    }
    refresh_session(app, gui, session.stop.token(), session.handle, account_id);
    return {};
}

}  // namespace velmora::gui::session
