#include "support/scripted_native.hpp"

namespace velmora::gui::testing {

void ScriptedNative::answer(std::string command, std::string json_value) {
    on(std::move(command),
       [json_value](shell::Invocation& call) { std::move(call.responder).resolve(json_value); });
}

shell::CommandHandler ScriptedNative::handler() {
    return [this](shell::Invocation& call) {
        calls_.push_back(call.command);
        const auto script = scripts_.find(call.command);
        if (script == scripts_.end()) {
            return false;
        }
        script->second(call);
        return true;
    };
}

}  // namespace velmora::gui::testing
