/*
 * Parses the arguments, dispatches one command with a responder tied to the recorder's outbox, and
 * blocks until the recorder holds the answer with that call's id.
 */
#include "support/command_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "json/parse.hpp"

namespace velmora::test {

CommandCalls::CommandCalls(std::shared_ptr<gui::GuiState> gui,
                           config::CredentialStore credentials)
    : dispatcher_(std::move(gui), std::move(credentials)) {}

// own_keyring_ is declared before dispatcher_, so it already exists when the store is made from
// it, and it outlives the dispatcher.
CommandCalls::CommandCalls(std::shared_ptr<gui::GuiState> gui)
    : dispatcher_(std::move(gui), config::CredentialStore(own_keyring_)) {}

gui::shell::CallAnswer CommandCalls::call(std::string command, std::string_view args) {
    auto parsed = json::parse(args);
    // Arguments that do not parse fail the test, but the call still goes ahead with a default
    // value.
    EXPECT_TRUE(parsed) << args;
    const std::uint64_t id = ++calls_made_;
    gui::shell::Invocation invocation{command, parsed ? std::move(*parsed) : json::Value(),
                                      gui::shell::Responder(recorder_.outbox(), id, command),
                                      recorder_.app()};
    EXPECT_TRUE(dispatcher_.dispatch(invocation)) << command;
    // One call at a time: this one's answer is the id-th.
    EXPECT_TRUE(recorder_.wait_for_answers(id)) << command << " gave no answer";
    const auto answers = recorder_.answers();
    const auto found = std::ranges::find(answers, id, &gui::shell::CallAnswer::call_id);
    return found != answers.end() ? *found : gui::shell::CallAnswer{id, false, ""};
}

}  // namespace velmora::test
