#include "gui_state.hpp"

#include <gtest/gtest.h>

namespace velmora::gui {
namespace {

TEST(GuiState, StartsWithoutASessionAndHoldsWhatStartUpLoaded) {
    config::Config loaded;
    loaded.broker.base_url = "https://demo.example";
    GuiState gui(loaded);
    EXPECT_FALSE(gui.connected.get());
    EXPECT_FALSE(gui.stop_flag.get());
    EXPECT_EQ(gui.state.get(), std::nullopt);
    EXPECT_EQ(gui.config.get(), loaded);
    EXPECT_EQ(gui.handle.get(), nullptr);
    EXPECT_FALSE(gui.order_logger.with([](const auto& logger) { return logger.has_value(); }));

    EXPECT_EQ(GuiState(std::nullopt).config.get(), std::nullopt);
}

TEST(GuiState, EachPartIsReplacedOnItsOwn) {
    GuiState gui(std::nullopt);
    gui.connected.set(true);
    EXPECT_TRUE(gui.stop_flag.exchange(true) == false);
    gui.state.set(AppState{});
    EXPECT_TRUE(gui.connected.get());
    EXPECT_TRUE(gui.stop_flag.get());
    EXPECT_EQ(gui.state.get(), AppState{});
    EXPECT_EQ(gui.state.exchange(std::nullopt), AppState{});
    EXPECT_EQ(gui.state.get(), std::nullopt);
}

}  // namespace
}  // namespace velmora::gui
