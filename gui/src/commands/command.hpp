// What every page command has and answers: the shared state, the application handle, the
// keyring entries of the login, its own name, the closes of positions under way, and a result
// that is a JSON value or an error text.
// Commands run on their own threads.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/closes_under_way.hpp"
#include "config/credentials.hpp"
#include "gui_state.hpp"
#include "json/writer.hpp"
#include "session/connected_handle.hpp"
#include "shell/invocation.hpp"

namespace velmora::gui::commands {

struct CommandContext {
    std::string_view command;
    GuiState& gui;
    const shell::AppHandle& app;
    const config::CredentialStore& credentials;
    ClosesUnderWay& closes;
};

// What every command that needs the broker answers while no broker handle is installed.
using session::kNotConnected;

// The JSON text of the command's value, or the error text that rejects the page's call as is.
using CommandResult = std::expected<std::string, std::string>;

// A command without a value answers null.
inline CommandResult null_result() {
    return std::string("null");
}

// A command's value, written as JSON.
template <class T>
CommandResult json_result(const T& value) {
    return json::to_json_text(value);
}

}  // namespace velmora::gui::commands
