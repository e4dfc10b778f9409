// Routing page calls: the 21 names and nothing else, get_version answered in place, every other
// command on a thread of its own with its arguments read by key.
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "json/parse.hpp"

namespace velmora::gui::commands {
namespace {

using namespace std::chrono_literals;

class DispatcherTest : public ::testing::Test {
  protected:
    // Dispatches one call; answers whether it was handled.
    bool call(std::string command, json::Value args = json::Object{}) {
        shell::Invocation invocation{command, std::move(args),
                                     shell::Responder(outbox_, ++next_id_, command),
                                     shell::AppHandle(outbox_)};
        const bool handled = dispatcher_.dispatch(invocation);
        if (!handled) {
            untouched_.push_back(std::move(invocation));  // not answered by the dispatcher
        }
        return handled;
    }

    // Waits until `count` answers have arrived; answers them in arrival order.
    std::vector<shell::CallAnswer> answers(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (collected_.size() < count && std::chrono::steady_clock::now() < deadline) {
            for (shell::Delivery& delivery : outbox_->take_all()) {
                if (auto* answer = std::get_if<shell::CallAnswer>(&delivery)) {
                    collected_.push_back(std::move(*answer));  // events are not answers
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        return collected_;
    }

    std::shared_ptr<shell::Outbox> outbox_ = std::make_shared<shell::Outbox>();
    std::shared_ptr<GuiState> gui_ = std::make_shared<GuiState>(std::nullopt);
    Dispatcher dispatcher_{gui_};
    std::uint64_t next_id_ = 0;
    std::vector<shell::Invocation> untouched_;
    std::vector<shell::CallAnswer> collected_;
};

TEST_F(DispatcherTest, AnswersGetVersionInPlace) {
    EXPECT_TRUE(call("get_version"));
    auto answered = outbox_->take_all();  // no waiting: answered before dispatch returned
    ASSERT_EQ(answered.size(), 1u);
    const auto& answer = std::get<shell::CallAnswer>(answered.front());
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "\"0.9.147 (9b197cce)\"");
}

TEST_F(DispatcherTest, DeclinesEveryNameOutsideTheTableExactlyAsSent) {
    for (std::string_view name : {"Connect", "get-state", "GET_VERSION", "connect ", "", "x"}) {
        EXPECT_FALSE(call(std::string(name))) << name;
    }
    EXPECT_TRUE(outbox_->empty());
    EXPECT_EQ(untouched_.size(), 6u);
    EXPECT_EQ(untouched_.front().command, "Connect");
}

TEST_F(DispatcherTest, RoutesTheTwentyOneCommandsAndReadsTheirArgumentsFirst) {
    struct Case {
        std::string_view name;
        std::string_view args;  // arguments the command can read
    };
    const Case cases[] = {
        {"connect", "{}"},
        {"disconnect", "{}"},
        {"switch_account", R"({"accountId":"A1"})"},
        {"get_state", "{}"},
        {"close_window", "{}"},
        {"get_config", "{}"},
        {"save_config", R"({"config":{}})"},
        {"save_theme", R"({"theme":"dark"})"},
        {"search_symbol", R"({"query":"AAPL"})"},
        {"place_order",
         R"({"symbol":"A","side":"BUY","orderType":"LIMIT","quantity":1,"price":2.5,"tif":"DAY"})"},
        {"cancel_order", R"({"orderChainId":"C1"})"},
        {"close_position", R"({"positionCode":"P1","symbol":"A"})"},
        {"get_hotkeys", "{}"},
        {"close_symbol_position", R"({"symbol":"A","fraction":0.5,"price":null})"},
        {"subscribe_quotes", R"({"symbols":["A"]})"},
        {"refresh", "{}"},
        {"get_short_locate_destinations", "{}"},
        {"request_short_locate", R"({"symbol":"A","quantity":100,"destination":"D"})"},
        {"accept_short_locate", R"({"locateId":"L1"})"},
        {"decline_short_locate", R"({"locateId":"L1"})"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(call(std::string(c.name), json::parse(c.args).value())) << c.name;
    }
    const auto answered = answers(std::size(cases));
    ASSERT_EQ(answered.size(), std::size(cases));
    // What the commands that exist answer without a configuration or a session.
    const std::map<std::string_view, std::pair<bool, std::string_view>> built = {
        {"connect", {false, "No config loaded. Press Escape to configure."}},
        {"disconnect", {true, "null"}},
        {"switch_account",
         {false, "Blocked: A1 is a live account (enable Allow Live Accounts in config)"}},
        {"get_state", {true, R"({"connected":false,"account":null,"state":null})"}},
        {"close_window", {true, "null"}},
        {"refresh", {true, "null"}},
    };
    std::vector<std::pair<bool, std::string>> got;
    for (const shell::CallAnswer& answer : answered) {
        got.emplace_back(answer.ok, answer.body);
    }
    // Each ran on its own thread, so the answers come in any order.
    for (const Case& c : cases) {
        const auto found = built.find(c.name);
        const std::pair<bool, std::string> expected =
            found != built.end() ? std::pair(found->second.first, std::string(found->second.second))
                                 : std::pair(false, std::string(c.name) + " is not available yet");
        EXPECT_NE(std::ranges::find(got, expected), got.end()) << expected.second;
    }
}

TEST_F(DispatcherTest, TurnsAwayACallWhoseArgumentsCannotBeRead) {
    ASSERT_TRUE(call("switch_account"));
    ASSERT_TRUE(call("place_order", json::parse(R"({"symbol":"A","side":"BUY"})").value()));
    ASSERT_TRUE(call("request_short_locate",
                     json::parse(R"({"symbol":"A","quantity":1.5,"destination":"D"})").value()));
    const auto answered = answers(3);
    ASSERT_EQ(answered.size(), 3u);
    std::map<std::uint64_t, std::string> by_call;
    for (const shell::CallAnswer& answer : answered) {
        EXPECT_FALSE(answer.ok);
        by_call[answer.call_id] = answer.body;
    }
    EXPECT_EQ(by_call[1],
              "invalid args `accountId` for command `switch_account`: command switch_account "
              "missing required key accountId");
    EXPECT_EQ(by_call[2],
              "invalid args `orderType` for command `place_order`: command place_order missing "
              "required key orderType");
    EXPECT_EQ(by_call[3],
              "invalid args `quantity` for command `request_short_locate`: invalid type: "
              "floating point `1.5`, expected i64");
}

}  // namespace
}  // namespace velmora::gui::commands
