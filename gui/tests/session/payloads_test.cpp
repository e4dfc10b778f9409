// What the page reads and receives: get_state, and the payloads of the five events with their
// keys in order and nothing left out.
#include "session/payloads.hpp"

#include <gtest/gtest.h>

#include "commands/session_commands.hpp"
#include "json/writer.hpp"
#include "session/get_state.hpp"
#include "session/page_events.hpp"
#include "support/records.hpp"
#include "support/session_harness.hpp"

namespace velmora::gui::session {
namespace {

// The session is driven through its page commands, as the page drives it.
using commands::get_state;

namespace rec = test_support;

AppState state_on(std::optional<std::string> current) {
    AppState state;
    if (current) {
        state.current_account = rec::account(*current);
        state.accounts = {*state.current_account};
    }
    return state;
}

TEST(GetState, BeforeAnyConnectIsDisconnectedWithNeitherAccountNorState) {
    test::SessionHarness harness;
    EXPECT_EQ(get_state(harness.context("get_state")).value(),
              R"({"connected":false,"account":null,"state":null})");
}

TEST(GetState, AnswersTheFlagTheStatesCurrentAccountAndTheWholeState) {
    test::SessionHarness harness;
    harness.gui->state.set(state_on("A1"));
    const std::string state_text = json::to_json_text(state_on("A1"));
    EXPECT_EQ(get_state(harness.context("get_state")).value(),
              R"({"connected":false,"account":"A1","state":)" + state_text + "}");

    harness.gui->connected.set(true);
    harness.gui->state.set(state_on(std::nullopt));
    EXPECT_EQ(get_state(harness.context("get_state")).value(),
              R"({"connected":true,"account":null,"state":)" +
                  json::to_json_text(state_on(std::nullopt)) + "}");
}

TEST(PageEvents, EachEventCarriesItsPayloadWithEveryKeyInOrder) {
    test::SessionHarness harness;
    const auto& app = harness.page.app();
    emit_connection_status(app, ConnectionStatusPayload::connected_to("A1"));
    emit_connection_status(app, ConnectionStatusPayload::connected_to(std::nullopt));
    emit_connection_status(app, ConnectionStatusPayload::disconnected());
    emit_state_update(app, state_on("A1"));
    emit_hotkeys_updated(app);
    emit_short_locate_update(app, rec::locate("L1", ShortLocateStatus::Pending));
    emit_short_locate_destinations(app, std::vector<std::string>{});
    emit_short_locate_destinations(app, std::vector<std::string>{"LOCATE1", "LOC\"2"});

    const std::vector<test::RecordedEvent> expected = {
        {"connection-status", R"({"connected":true,"account":"A1","status":"Connected"})"},
        {"connection-status", R"({"connected":true,"account":null,"status":"Connected"})"},
        {"connection-status", R"({"connected":false,"account":null,"status":"Disconnected"})"},
        {"state-update", R"({"state":)" + json::to_json_text(state_on("A1")) + "}"},
        {"hotkeys-updated", "null"},
        {"short-locate-update", json::to_json_text(rec::locate("L1", ShortLocateStatus::Pending))},
        {"short-locate-destinations", "[]"},
        {"short-locate-destinations", R"(["LOCATE1","LOC\"2"])"},
    };
    EXPECT_EQ(harness.page.events(), expected);
    // A request without a quote says so.
    EXPECT_NE(expected[5].payload.find(R"("quote":null)"), std::string::npos);
}

TEST(PageEvents, RepeatedStateUpdatesCarryTheWholeStateEachTime) {
    test::SessionHarness harness;
    StateUpdateSender sender;
    AppState state = state_on("A1");
    for (int i = 0; i < 3; ++i) {
        state.orders.push_back(rec::order("O" + std::to_string(i)));
        sender.send(harness.page.app(), state);
    }
    const auto sent = harness.page.payloads("state-update");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back(), R"({"state":)" + json::to_json_text(state) + "}");
}

}  // namespace
}  // namespace velmora::gui::session
