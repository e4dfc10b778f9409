// The order bar's symbol field: turning what the user typed into one symbol with its description
// and borrow status, and asking the broker to stream quotes. Neither command changes the session
// state or emits an event. Command threads only, apart from the pure borrow_status_from.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "json/writer.hpp"

namespace velmora::gui::commands {

// One symbol as search_symbol answers it.
struct SymbolInfo {
    std::string symbol;                        // as the source stores it; empty when it has none
    std::string description;                   // empty when the source has none
    std::optional<std::string> borrow_status;  // "ETB" or "HTB"

    friend bool operator==(const SymbolInfo&, const SymbolInfo&) = default;
};

// {"symbol":…,"description":…,"borrow_status":…}, the last key left out when there is none.
void write_json(json::Writer& w, const SymbolInfo& info);

// "ETB" when the first key containing "EASY_TO_BORROW" holds exactly "true", "HTB" for any other
// value of it, none without such a key or without a map. Pure.
std::optional<std::string> borrow_status_from(
    const std::optional<std::map<std::string, std::string>>& additional_fields);

// The symbol `query` names, from the session's instruments, else the broker's suggestions, else
// the broker's instrument information; null when none knows it, and null at once for a lookup
// that gave way to a newer one before the broker was asked. Broker failures only lead to the
// next source; "Not connected" only when the session state could not answer.
CommandResult search_symbol(const CommandContext& context, const std::string& query);

// Asks the broker to stream quotes of `symbols`, passed as received; "Subscribe failed: {}".
CommandResult subscribe_quotes(const CommandContext& context,
                               const std::vector<std::string>& symbols);

}  // namespace velmora::gui::commands
