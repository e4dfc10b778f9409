// The refresh step: the positions and orders the broker fetches on request, applied to the
// session state and handed to the order log, the order history since New York midnight asked
// for, and the whole state sent to the page. Run by the refresh command, at the end of a
// connect and after an account switch, each time to its end; on the caller's thread, with no
// GuiState lock held.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "broker/broker_handle.hpp"
#include "gui_state.hpp"
#include "shell/invocation.hpp"

namespace velmora::gui::session {

// The refresh of the current session. A failed broker call costs only its own list and is
// written to standard error as a "[refresh]" line, whatever the debug setting. Does nothing
// without a broker handle. A list the broker does not fetch on request changes nothing; an
// empty list it did fetch empties the table. Answers the display text of the first failed fetch
// when no list could be fetched at all, so that the page is not told it refreshed.
std::optional<std::string> do_refresh(const shell::AppHandle& app, GuiState& gui);

// The refresh of the session whose token is `session` and handle `broker`, as do_refresh. The
// lists are filed under `fetch_for` (a switch's target), or else under the state's current
// account as the fetch begins. Once that session has been replaced or disconnected, what the
// broker answers is dropped: nothing is applied, logged or sent to the page.
std::optional<std::string> refresh_session(
    const shell::AppHandle& app, GuiState& gui, const std::stop_token& session,
    const std::shared_ptr<BrokerHandle>& broker,
    const std::optional<std::string>& fetch_for = std::nullopt);

}  // namespace velmora::gui::session
