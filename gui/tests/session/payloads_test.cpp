// What the page reads and receives: get_state, and the payloads of the five events with their
// keys in order and nothing left out.
#include "session/payloads.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Each state is written as its sections; whichever member changed, the payload reads as the
// whole state's text, and every member that did not change is the very section sent before.
TEST(PageEvents, RepeatedStateUpdatesCarryTheWholeStateEachTimeSharingWhatStayed) {
    struct Change {
        const char* member;
        void (*apply)(AppState&);
    };
    const Change changes[] = {
        {"current_account", [](AppState& s) { s.current_account = rec::account("A2"); }},
        {"accounts", [](AppState& s) { s.accounts.push_back(rec::account("A3")); }},
        {"metrics", [](AppState& s) { s.metrics = rec::equity(2.0); }},
        {"positions", [](AppState& s) { s.positions.push_back(rec::position("P2")); }},
        {"orders", [](AppState& s) { s.orders[0].status = "FILLED"; }},
        {"orders", [](AppState& s) { s.orders.pop_back(); }},
        {"orders", [](AppState& s) { s.orders.push_back(rec::order("O3")); }},
        {"instruments", [](AppState& s) { s.instruments.merge({rec::instrument("I2", "B")}); }},
        {"prices", [](AppState& s) { s.prices["A"] = rec::quote("A", 2.0); }},
        {"connected", [](AppState& s) { s.connected = true; }},
        {"status", [](AppState& s) { s.status = "Connected"; }},
        {"short_locate_requests",
         [](AppState& s) {
             s.short_locate_requests.push_back(rec::locate("L1", ShortLocateStatus::Pending));
         }},
    };
    AppState state = state_on("A1");
    state.metrics = rec::equity(1.0);
    state.positions = {rec::position("P1")};
    state.orders = {rec::order("O1"), rec::order("O2")};
    state.instruments = {rec::instrument("I1", "A")};
    state.prices["A"] = rec::quote("A", 1.0);
    StateUpdateSender sender;
    shell::ComposedPayload before = sender.write(state);
    EXPECT_EQ(before.text(), R"({"state":)" + json::to_json_text(state) + "}");
    for (const Change& change : changes) {
        change.apply(state);
        const shell::ComposedPayload after = sender.write(state);
        EXPECT_EQ(after.text(), R"({"state":)" + json::to_json_text(state) + "}") << change.member;
        ASSERT_EQ(after.sections.size(), before.sections.size());
        for (std::size_t i = 0; i < after.sections.size(); ++i) {
            const bool changed =
                after.sections[i]->name == "\"" + std::string(change.member) + "\"";
            EXPECT_EQ(after.sections[i] == before.sections[i], !changed)
                << change.member << " / " << after.sections[i]->name;
        }
        before = after;
    }

    test::SessionHarness harness;
    sender.send(harness.page.app(), state);
    EXPECT_EQ(harness.page.payloads("state-update"),
              std::vector<std::string>{R"({"state":)" + json::to_json_text(state) + "}"});
}

// What glibc's heap holds; none where a sanitizer's allocator stands in for it.
std::size_t heap_in_use() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// A large account's orders are held by the state, by the sender's copy it compares them with, and
// as their texts; the sender keeps each text once, in the section it last made, also after a
// change made it write a new one.
TEST(StateUpdateSender, KeepsEachElementsTextOnceBesideItsCopyOfTheList) {
    AppState state = state_on("A1");
    for (int i = 0; i < 2000; ++i) {
        Order order = rec::order("order-" + std::to_string(i), "code-" + std::to_string(i),
                                 "SYMBOL" + std::to_string(i % 50), "WORKING");
        order.transaction_time = "2024-01-15T09:30:00Z";
        order.quantity = 100.0;
        state.orders.push_back(std::move(order));
    }
    std::size_t texts = 0;
    for (const Order& order : state.orders) {
        texts += json::to_json_text(order).size();
    }
    const std::size_t before_copy = heap_in_use();
    auto copy = std::make_unique<std::vector<Order>>(state.orders);
    const std::size_t one_copy = heap_in_use() - before_copy;
    copy.reset();
    if (one_copy == 0) {
        GTEST_SKIP() << "the heap is not glibc's here";
    }

    const std::size_t before = heap_in_use();
    StateUpdateSender sender;
    (void)sender.write(state);
    state.orders[7].status = "FILLED";
    (void)sender.write(state);
    const std::size_t kept = heap_in_use() - before;

    // Each element's place in its section: its part, which views the text, and its identity.
    const std::size_t per_element = sizeof(shell::PayloadPart) + 2 * sizeof(std::uint64_t);
    const std::size_t other_members = 64 * 1024;
    EXPECT_LE(kept, one_copy + texts + state.orders.size() * per_element + other_members)
        << "a copy of the orders takes " << one_copy << " bytes, their texts " << texts;
}

}  // namespace
}  // namespace velmora::gui::session
