#include "gui_state.hpp"

#include <gtest/gtest.h>

#include "support/lock_count.hpp"

namespace velmora::gui {
namespace {

TEST(GuiState, StartsWithoutASessionAndHoldsWhatStartUpLoaded) {
    config::Config loaded;
    loaded.broker.base_url = "https://demo.example";
    GuiState gui(loaded);
    EXPECT_FALSE(gui.connected.get());
    EXPECT_FALSE(gui.stop_flag.get().stop_requested());
    EXPECT_EQ(gui.state.get(), std::nullopt);
    EXPECT_EQ(gui.config.get(), loaded);
    EXPECT_EQ(gui.handle.get(), nullptr);
    EXPECT_FALSE(gui.order_logger.with([](const auto& logger) { return logger.has_value(); }));

    EXPECT_EQ(GuiState(std::nullopt).config.get(), std::nullopt);
}

TEST(GuiState, EachPartIsReplacedOnItsOwn) {
    GuiState gui(std::nullopt);
    gui.connected.set(true);
    const std::stop_source first = gui.stop_flag.exchange(std::stop_source());
    first.request_stop();
    gui.state.set(AppState{});
    EXPECT_TRUE(gui.connected.get());
    EXPECT_FALSE(gui.stop_flag.get().stop_requested());
    EXPECT_EQ(gui.state.get(), AppState{});
    EXPECT_EQ(gui.state.exchange(std::nullopt), AppState{});
    EXPECT_EQ(gui.state.get(), std::nullopt);
}

TEST(GuiState, TellsTheLockObserverOfEachPartTheCallingThreadHolds) {
    GuiState gui(std::nullopt);
    EXPECT_EQ(test::gui_locks_held_by_this_thread(), 0u);
    gui.state.with([&](auto&) {
        EXPECT_EQ(test::gui_locks_held_by_this_thread(), 1u);
        gui.order_logger.with([](auto&) { EXPECT_EQ(test::gui_locks_held_by_this_thread(), 2u); });
        EXPECT_EQ(test::gui_locks_held_by_this_thread(), 1u);
    });
    (void)gui.connected.get();
    gui.handle.set(nullptr);
    EXPECT_EQ(test::gui_locks_held_by_this_thread(), 0u);
}

}  // namespace
}  // namespace velmora::gui
