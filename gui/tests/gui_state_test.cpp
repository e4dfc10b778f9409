/*
 * Checks the state shared by the GUI as a set of separately locked parts, which are read, replaced
 * or used in place through get, set, exchange and with. A session's stop is a handle whose copies
 * share one outcome, so whoever holds a copy can end the session or ask why it ended. The last
 * test counts the locks held by the calling thread.
 */
#include "gui_state.hpp"

#include <gtest/gtest.h>

#include "support/lock_count.hpp"

namespace velmora::gui {
namespace {

// A default session slot is not stopped, so the connected flag and the null broker handle are what
// show that no session exists.
TEST(GuiState, StartsWithoutASessionAndHoldsWhatStartUpLoaded) {
    config::Config loaded;
    loaded.broker.base_url = "https://demo.example";
    GuiState gui(loaded);
    EXPECT_FALSE(gui.connected.get());
    EXPECT_FALSE(gui.session.get().stop.stopped());
    EXPECT_EQ(gui.state.get(), std::nullopt);
    EXPECT_EQ(gui.config.get(), loaded);
    EXPECT_EQ(gui.broker_handle(), nullptr);
    EXPECT_FALSE(gui.order_logger.with([](const auto& logger) { return logger.has_value(); }));

    EXPECT_EQ(GuiState(std::nullopt).config.get(), std::nullopt);
}

TEST(GuiState, EachPartIsReplacedOnItsOwn) {
    GuiState gui(std::nullopt);
    gui.connected.set(true);
    // exchange hands back the old slot, so ending its stop leaves the new slot running.
    const SessionStop first = gui.session.exchange(SessionSlot{}).stop;
    first.end(SessionEnd::replaced);
    gui.state.set(AppState{});
    EXPECT_TRUE(gui.connected.get());
    EXPECT_FALSE(gui.session.get().stop.stopped());
    EXPECT_EQ(gui.state.get(), AppState{});
    EXPECT_EQ(gui.state.exchange(std::nullopt), AppState{});
    EXPECT_EQ(gui.state.get(), std::nullopt);
}

// Equality means sharing the same stop, not having the same reason: a new SessionStop differs from
// one that is also still running.
TEST(GuiState, ASessionStopKeepsTheFirstReasonItWasStoppedFor) {
    const SessionStop stop;
    const SessionStop copy = stop;
    EXPECT_EQ(copy, stop);
    EXPECT_NE(SessionStop(), stop);
    EXPECT_EQ(stop.why_ended(), SessionEnd::running);
    const std::stop_token token = copy.token();
    stop.end(SessionEnd::disconnected);
    stop.end(SessionEnd::replaced);
    EXPECT_TRUE(token.stop_requested());
    EXPECT_EQ(copy.why_ended(), SessionEnd::disconnected);
}

// Nested access to two different parts counts 1, 2 and back to 1; get and set release their lock
// before returning.
TEST(GuiState, TellsTheLockObserverOfEachPartTheCallingThreadHolds) {
    GuiState gui(std::nullopt);
    EXPECT_EQ(test::gui_locks_held_by_this_thread(), 0u);
    gui.state.with([&](auto&) {
        EXPECT_EQ(test::gui_locks_held_by_this_thread(), 1u);
        gui.order_logger.with([](auto&) { EXPECT_EQ(test::gui_locks_held_by_this_thread(), 2u); });
        EXPECT_EQ(test::gui_locks_held_by_this_thread(), 1u);
    });
    (void)gui.connected.get();
    gui.session.set(SessionSlot{});
    EXPECT_EQ(test::gui_locks_held_by_this_thread(), 0u);
}

}  // namespace
}  // namespace velmora::gui
