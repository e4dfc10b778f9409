// The page's order commands: send an order, cancel an order chain, close all or part of one
// position. Each reads what it needs from GuiState one lock
// at a time, forwards exactly one broker operation as a blocking job and answers the broker's
// reply text; none changes the session state or emits an event. Command threads only.
#pragma once

#include <optional>
#include <string>

#include "broker/broker_handle.hpp"
#include "commands/command.hpp"

namespace velmora::gui::commands {

// Every command names the account the page showed when the trader acted, and sends nothing
// unless that is the account the broker trades on: "Account changed: nothing was sent". While an
// account switch waits for the broker's answer, no new order or close has an account to go to.

// Sends `order` as the page gave it, adding the instrument id and, for an order that reduces the
// position held in its symbol, the position effect "CLOSING" from the session state. An order
// check_order refuses is answered with its text and never reaches the broker.
CommandResult place_order(const CommandContext& context, const std::string& account_id,
                          OrderRequest order);

// Cancels the order chain in `account_id`: the session's current account or another account of
// the login; "No account ID available" while there is none. A cancel goes through while a switch
// waits and after it: the order is still its account's, and the trader must be able to take it
// back.
CommandResult cancel_order(const CommandContext& context, const std::string& account_id,
                           const std::string& order_chain_id);

// Closes `fraction` of a position in `symbol` (at least one share, at most the whole position;
// 1.0 or more closes it whole) with an opposite DAY order marked "CLOSING": a limit order at
// `price` when given, a market order otherwise. With `position_code` the position with that code
// is closed, else the one the symbol names (see position_named). The order is checked as
// place_order checks it. While an earlier close of the position in this account still holds (see
// ClosesUnderWay), answers "Already closing {symbol}" and sends nothing.
CommandResult close_symbol_position(const CommandContext& context, const std::string& account_id,
                                    const std::string& symbol,
                                    std::optional<std::string> position_code, double fraction,
                                    std::optional<double> price);

}  // namespace velmora::gui::commands
