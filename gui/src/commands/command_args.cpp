/*
 * Looks up a command's arguments by key and words the refusals, all in one outer form.
 */
#include "commands/command_args.hpp"

#include <fmt/format.h>

namespace velmora::gui::commands {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Arguments that are not an object give nullptr just as an absent key does, so a Required read
// reports the key missing.
const json::Value* CommandArgs::find(std::string_view key) const {
    const json::Object* object = args_.as_object();
    return object != nullptr ? object->find(key) : nullptr;
}

std::string CommandArgs::missing_key(std::string_view key) const {
    return invalid_args_text(key, command_,
                             fmt::format("command {} missing required key {}", command_, key));
}

}  // namespace velmora::gui::commands
