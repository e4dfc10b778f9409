// Routing page calls: the 21 names and nothing else, get_version answered in place, every other
// command on a thread of its own with its arguments read by key.
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "json/parse.hpp"
#include "tests/support/fake_keyring.hpp"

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
            for (shell::Delivery& delivery : outbox_->take_ready().deliveries) {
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
    testing::FakeKeyring keyring_;
    Dispatcher dispatcher_{gui_, config::CredentialStore(keyring_)};
    std::uint64_t next_id_ = 0;
    std::vector<shell::Invocation> untouched_;
    std::vector<shell::CallAnswer> collected_;
};

TEST_F(DispatcherTest, AnswersGetVersionInPlace) {
    EXPECT_TRUE(call("get_version"));
    auto answered =
        outbox_->take_ready().deliveries;  // no waiting: answered before dispatch returned
    ASSERT_EQ(answered.size(), 1u);
    const auto& answer = std::get<shell::CallAnswer>(answered.front());
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "\"0.9.147 (9b197cce)\"");
}

TEST_F(DispatcherTest, DeclinesEveryNameOutsideTheTableExactlyAsSent) {
    // close_position would close a position by its code past the close guard; the page closes
    // through close_symbol_position alone.
    for (std::string_view name :
         {"Connect", "get-state", "GET_VERSION", "connect ", "", "x", "close_position"}) {
        EXPECT_FALSE(call(std::string(name))) << name;
    }
    EXPECT_TRUE(outbox_->empty());
    EXPECT_EQ(untouched_.size(), 7u);
    EXPECT_EQ(untouched_.front().command, "Connect");
}

TEST_F(DispatcherTest, RoutesTheTwentyCommandsAndReadsTheirArgumentsFirst) {
    struct Case {
        std::string_view name;
        std::string_view args;    // arguments the command can read
        std::string_view answer;  // with no configuration, no session and an empty keyring
        bool ok = false;
    };
    const Case cases[] = {
        {"connect", "{}", "No config loaded. Press Escape to configure."},
        {"disconnect", "{}", "null", true},
        {"switch_account", R"({"accountId":"A1"})",
         "Blocked: A1 is a live account (enable Allow Live Accounts in config)"},
        {"get_state", "{}", R"({"connected":false,"account":null,"state":null})", true},
        {"close_window", "{}", "null", true},
        {"get_config", "{}",
         R"({"broker_type":"dxtrade","base_url":"","username":"","password":"",)"
         R"("gateway_address":"","client_id":null,"account_id":"","allow_live":false,)"
         R"("theme":null})",
         true},
        // Readable arguments would write the configuration file of the HOME the tests run in.
        {"save_config", R"({"config":{}})",
         "invalid args `config` for command `save_config`: missing field `base_url`"},
        {"save_theme", R"({"theme":"dark"})", "null", true},
        {"search_symbol", R"({"query":"AAPL"})", "Not connected"},
        {"place_order",
         R"({"accountId":"A1","symbol":"A","side":"BUY","orderType":"LIMIT","quantity":1,)"
         R"("price":2.5,"tif":"DAY"})",
         "Not connected"},
        {"cancel_order", R"({"accountId":"A1","orderChainId":"C1"})", "Not connected"},
        {"get_hotkeys", "{}", "[]", true},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"A","fraction":0.5,"price":null})",
         "Not connected"},
        {"subscribe_quotes", R"({"symbols":["A"]})", "Not connected"},
        {"refresh", "{}", "null", true},
        {"get_short_locate_destinations", "{}", "[]", true},
        {"request_short_locate", R"({"symbol":"A","quantity":100,"destination":"D"})",
         "Not connected"},
        {"accept_short_locate", R"({"locateId":"L1"})", "Not connected"},
        {"decline_short_locate", R"({"locateId":"L1"})", "Not connected"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(call(std::string(c.name), json::parse(c.args).value())) << c.name;
    }
    const auto answered = answers(std::size(cases));
    ASSERT_EQ(answered.size(), std::size(cases));
    // Each ran on its own thread, so the answers come in any order; call ids count from 1.
    for (const shell::CallAnswer& answer : answered) {
        const Case& c = cases[answer.call_id - 1];
        EXPECT_EQ(answer.ok, c.ok) << c.name;
        EXPECT_EQ(answer.body, c.answer) << c.name;
    }
}

TEST_F(DispatcherTest, TurnsAwayACallWhoseArgumentsCannotBeRead) {
    ASSERT_TRUE(call("switch_account"));
    ASSERT_TRUE(call("place_order",
                     json::parse(R"({"accountId":"A1","symbol":"A","side":"BUY"})").value()));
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
