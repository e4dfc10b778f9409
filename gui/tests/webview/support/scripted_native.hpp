// A native side for shell and page tests: each command name answered by a function of the
// test, every call recorded with its arguments. A command can also be held: its calls wait
// until the test answers them. Anything not scripted is declined, like an unknown command.
// Called on the main thread by the shell.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invocation.hpp"

namespace velmora::gui::testing {

class ScriptedNative {
  public:
    using Script = std::function<void(shell::Invocation&)>;

    // `command` is answered by `script`, which must answer through the invocation's responder
    // (now or later, from any thread).
    void on(std::string command, Script script) {
        scripts_[std::move(command)] = std::move(script);
    }

    // `command` resolves at once with the JSON value `json_value`.
    void answer(std::string command, std::string json_value);

    // `command` is rejected at once with `error_text`.
    void reject(std::string command, std::string error_text);

    // Calls of `command` wait unanswered until resolve_held() or reject_held().
    void hold(std::string command);

    // Answers the oldest waiting call of `command`; false when none waits.
    bool resolve_held(std::string_view command, std::string json_value);
    bool reject_held(std::string_view command, std::string error_text);

    // How many calls of `command` wait for an answer.
    std::size_t held(std::string_view command) const;

    // Whether `command` has a script (or is held).
    bool handles(std::string_view command) const;

    // The names of the calls received so far, in order.
    const std::vector<std::string>& calls() const { return calls_; }

    // How many times `command` was called.
    std::size_t count(std::string_view command) const;

    // The argument objects of every call of `command`, as compact JSON (keys in byte order).
    std::vector<std::string> args_of(std::string_view command) const;

    // Lets go of the calls received so far, for a benchmark that calls for minutes: what the
    // calls above report starts again from none.
    void forget_calls();

    shell::CommandHandler handler();

  private:
    std::optional<shell::Responder> take_held(std::string_view command);

    std::map<std::string, Script, std::less<>> scripts_;
    std::map<std::string, std::deque<shell::Responder>, std::less<>> waiting_;
    std::vector<std::string> calls_;
    std::vector<std::string> call_args_;
};

}  // namespace velmora::gui::testing
