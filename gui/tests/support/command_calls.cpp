#include "support/command_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "json/parse.hpp"
#include "support/eventually.hpp"

namespace velmora::test {

CommandCalls::CommandCalls(std::shared_ptr<gui::GuiState> gui, config::CredentialStore credentials)
    : dispatcher_(std::move(gui), std::move(credentials)) {}

CommandCalls::CommandCalls(std::shared_ptr<gui::GuiState> gui)
    : dispatcher_(std::move(gui), config::CredentialStore(own_keyring_)) {}

gui::shell::CallAnswer CommandCalls::call(std::string command, std::string_view args) {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    const std::uint64_t id = ++next_id_;
    gui::shell::Invocation invocation{command, parsed ? std::move(*parsed) : json::Value(),
                                      gui::shell::Responder(outbox_, id, command),
                                      gui::shell::AppHandle(outbox_)};
    EXPECT_TRUE(dispatcher_.dispatch(invocation)) << command;
    const auto answered = [&] {
        return std::ranges::find(answers_, id, &gui::shell::CallAnswer::call_id) != answers_.end();
    };
    const bool arrived = eventually([&] {
        collect();
        return answered();
    });
    EXPECT_TRUE(arrived) << command << " gave no answer";
    const auto found = std::ranges::find(answers_, id, &gui::shell::CallAnswer::call_id);
    return found != answers_.end() ? *found : gui::shell::CallAnswer{id, false, ""};
}

const std::vector<gui::shell::EventDelivery>& CommandCalls::events() {
    collect();
    return events_;
}

void CommandCalls::collect() {
    for (gui::shell::Delivery& delivery : outbox_->take_all()) {
        if (auto* answer = std::get_if<gui::shell::CallAnswer>(&delivery)) {
            answers_.push_back(std::move(*answer));
        } else if (auto* event = std::get_if<gui::shell::EventDelivery>(&delivery)) {
            events_.push_back(std::move(*event));
        }
    }
}

}  // namespace velmora::test
