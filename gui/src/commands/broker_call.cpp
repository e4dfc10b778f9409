/*
 * Turns a broker call's outcome into the page's answer, passing error texts on unchanged.
 */
#include "commands/broker_call.hpp"

namespace velmora::gui::commands {

CommandResult reply_answer(std::expected<std::string, std::string> reply) {
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    // Written as a quoted JSON string, even if the reply is itself JSON.
    return json_result(*reply);
}

CommandResult null_answer(std::expected<void, std::string> done) {
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return null_result();
}

}  // namespace velmora::gui::commands
