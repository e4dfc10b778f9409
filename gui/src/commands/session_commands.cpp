#include "commands/session_commands.hpp"

#include "commands/broker_call.hpp"
#include "session/get_state.hpp"
#include "session/refresh.hpp"
#include "session/session_end.hpp"
#include "session/switch_account.hpp"

namespace velmora::gui::commands {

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

CommandResult refresh(const CommandContext& context) {
    if (std::optional<std::string> failed = session::do_refresh(context.app, context.gui)) {
        return std::unexpected(std::move(*failed));
    }
    return null_result();
}

}  // namespace velmora::gui::commands
