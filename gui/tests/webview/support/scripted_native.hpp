// A native side for shell and page tests: each command name answered by a function of the
// test, every call recorded. Anything not scripted is declined, like an unknown command.
// Called on the main thread by the shell.
#pragma once

#include <functional>
#include <map>
#include <string>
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

    // The names of the calls received so far, in order.
    const std::vector<std::string>& calls() const { return calls_; }

    shell::CommandHandler handler();

  private:
    std::map<std::string, Script> scripts_;
    std::vector<std::string> calls_;
};

}  // namespace velmora::gui::testing
