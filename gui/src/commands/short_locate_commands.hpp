// The page's short-locate workflow: the destinations the broker announced, and the three calls
// that ask for a locate and answer its quote. The calls report only whether the broker took them;
// what follows reaches the page through the broker's pushes. None changes the session state,
// emits an event or prints. Command threads only.
#pragma once

#include <cstdint>
#include <string>

#include "commands/command.hpp"

namespace velmora::gui::commands {

// The session state's destination codes in the broker's order; an empty list without a session.
CommandResult get_short_locate_destinations(const CommandContext& context);

// Asks the broker for a locate of `quantity` shares of `symbol` (upper-cased) at `destination`;
// quantity and destination are passed as given.
CommandResult request_short_locate(const CommandContext& context, const std::string& symbol,
                                   std::int64_t quantity, const std::string& destination);

// Accepts the quoted locate `locate_id`.
CommandResult accept_short_locate(const CommandContext& context, const std::string& locate_id);

// Declines the quoted locate `locate_id`.
CommandResult decline_short_locate(const CommandContext& context, const std::string& locate_id);

}  // namespace velmora::gui::commands
