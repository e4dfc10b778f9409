/*
 * Plays the native side by looking up each call's command in a table of scripts. The handler
 * records the call first and then runs its script, which answers at once or parks the responder in
 * a queue for the test to settle later. Calls and arguments are kept in two parallel lists.
 */
#include "support/scripted_native.hpp"

#include <algorithm>
#include <optional>

#include "json/writer.hpp"

namespace velmora::gui::testing {

// The script keeps its own copy of the value, because the same command may be called many times.
void ScriptedNative::answer(std::string command, std::string json_value) {
    on(std::move(command),
       [json_value](shell::Invocation& call) { std::move(call.responder).resolve(json_value); });
}

void ScriptedNative::reject(std::string command, std::string error_text) {
    on(std::move(command),
       [error_text](shell::Invocation& call) { std::move(call.responder).reject(error_text); });
}

void ScriptedNative::hold(std::string command) {
    // Copied first, because command is moved into on() and the script still needs the name as its
    // queue key.
    const std::string name = command;
    on(std::move(command), [this, name](shell::Invocation& call) {
        waiting_[name].push_back(std::move(call.responder));
    });
}

// Takes the responder off the queue before it is answered, so each held call is settled once,
// oldest first. An emptied queue stays in the map, hence the second check.
std::optional<shell::Responder> ScriptedNative::take_held(std::string_view command) {
    const auto found = waiting_.find(command);
    if (found == waiting_.end() || found->second.empty()) {
        return std::nullopt;
    }
    shell::Responder responder = std::move(found->second.front());
    found->second.pop_front();
    return responder;
}

bool ScriptedNative::resolve_held(std::string_view command, std::string json_value) {
    auto responder = take_held(command);
    if (responder) {
        std::move(*responder).resolve(std::move(json_value));
    }
    return responder.has_value();
}

bool ScriptedNative::reject_held(std::string_view command, std::string error_text) {
    auto responder = take_held(command);
    if (responder) {
        std::move(*responder).reject(std::move(error_text));
    }
    return responder.has_value();
}

std::size_t ScriptedNative::held(std::string_view command) const {
    const auto found = waiting_.find(command);
    return found == waiting_.end() ? 0 : found->second.size();
}

bool ScriptedNative::handles(std::string_view command) const {
    return scripts_.contains(command);
}

std::size_t ScriptedNative::count(std::string_view command) const {
    return static_cast<std::size_t>(std::ranges::count(calls_, command));
}

std::vector<std::string> ScriptedNative::args_of(std::string_view command) const {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (calls_[i] == command) {
            // The same index in both lists is the same call.
            args.push_back(call_args_[i]);
        }
    }
    return args;
}

// Both lists must be emptied together. Scripts and held calls stay, so a held call can still be
// answered afterwards.
void ScriptedNative::forget_calls() {
    calls_ = {};
    call_args_ = {};
}

// The handler refers to this object, which must outlive it. Declined commands are recorded too, so
// count() includes them.
shell::CommandHandler ScriptedNative::handler() {
    return [this](shell::Invocation& call) {
        calls_.push_back(call.command);
        call_args_.push_back(json::to_text(call.args));
        const auto script = scripts_.find(call.command);
        if (script == scripts_.end()) {
            return false;
        }
        script->second(call);
        return true;
    };
}

}  // namespace velmora::gui::testing
