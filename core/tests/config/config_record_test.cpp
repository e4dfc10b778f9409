/*
 * Pins the values a Config holds before anything is loaded into it, the texts that stand for the
 * broker types, and the path built from HOME. Expected values are spelled out as literals, so a
 * changed default fails here. The path tests set HOME through ScopedEnvironment before they call
 * default_config_path(), because the result depends on the variable at the moment of the call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/config.hpp"
#include "support/temp_home.hpp"

namespace velmora::config {
namespace {

using testing::ScopedEnvironment;

TEST(DefaultHotkeys, SixBindingsInOrderWithExactValues) {
    // The comparison depends on order, so two swapped bindings fail. A nullopt marks a number the
    // action does not carry, which differs from zero.
    const std::vector<HotkeyBinding> expected = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(default_hotkeys(), expected);
}

TEST(DefaultHotkeys, EachCallReturnsAnIndependentList) {
    std::vector<HotkeyBinding> first = default_hotkeys();
    // The local list now has five entries and a changed key, while fresh calls must still give
    // six, beginning with Shift+!.
    first[0].key = "F1";
    first.pop_back();
    EXPECT_EQ(default_hotkeys().size(), 6u);
    EXPECT_EQ(default_hotkeys()[0].key, "Shift+!");
    EXPECT_EQ(Config{}.hotkeys, default_hotkeys());
}

TEST(DefaultConfig, HoldsTheDocumentedDefaults) {
    const Config config;
    EXPECT_EQ(config.broker.broker_type, BrokerType::DxTrade);
    EXPECT_EQ(config.broker.base_url, "");
    // This tests whether a value is present, not what it contains.
    EXPECT_FALSE(config.broker.gateway_address || config.broker.client_id);
    EXPECT_FALSE(config.broker.username || config.broker.password);
    EXPECT_EQ(config.account, AccountConfig{});
    EXPECT_FALSE(config.account.id);
    EXPECT_FALSE(config.account.allow_live);
    EXPECT_EQ(config.tui.refresh_ms, 100u);
    EXPECT_FALSE(config.tui.debug_log);
    EXPECT_FALSE(config.theme);
}

TEST(DefaultConfig, AnEmptyHotkeyListStaysEmptyInACopy) {
    Config config;
    // No hotkeys is a valid setting of its own, and a copy must not refill it with the six
    // defaults.
    config.hotkeys.clear();
    const Config copy = config;
    EXPECT_TRUE(copy.hotkeys.empty());
    config.theme = "dark";
    EXPECT_FALSE(copy.theme);
}

TEST(BrokerTypeText, ExactLowerCaseTextsOnly) {
    EXPECT_EQ(broker_type_text(BrokerType::DxTrade), "dxtrade");
    EXPECT_EQ(broker_type_text(BrokerType::Ibkr), "ibkr");
    EXPECT_EQ(broker_type_from_text("ibkr"), BrokerType::Ibkr);
    EXPECT_EQ(broker_type_from_text("dxtrade"), BrokerType::DxTrade);
    // Neither case nor blanks are forgiven, and an unknown text gives nullopt rather than the
    // default type.
    EXPECT_EQ(broker_type_from_text("IBKR"), std::nullopt);
    EXPECT_EQ(broker_type_from_text(" ibkr"), std::nullopt);
}

TEST(DefaultConfigPath, FollowsHomeWithoutNormalising) {
    struct Case {
        std::optional<std::string> home;
        const char* path;
    };
    // A trailing slash adds no second separator, an empty HOME gives a relative path, and ".."
    // stays as written.
    const Case cases[] = {
        {"/home/u", "/home/u/.config/velmora/config.toml"},
        {"/home/u/", "/home/u/.config/velmora/config.toml"},
        {"", ".config/velmora/config.toml"},
        {"/home/u/../v", "/home/u/../v/.config/velmora/config.toml"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment home("HOME", c.home);
        Result<std::filesystem::path> path = default_config_path();
        ASSERT_TRUE(path) << *c.home;
        EXPECT_EQ(path->string(), c.path);
    }
}

TEST(DefaultConfigPath, FailsWithoutAUsableHome) {
    // An absent value fails, unlike the empty string above. The byte 0xff cannot occur in UTF-8,
    // and both rows give the same message.
    for (const std::optional<std::string>& home :
         {std::optional<std::string>(), std::optional<std::string>("/home/\xff")}) {
        ScopedEnvironment variable("HOME", home);
        Result<std::filesystem::path> path = default_config_path();
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().display(), "config error: Cannot determine home directory");
    }
}

TEST(DefaultConfigPath, ReadsHomeOnEveryCall) {
    ScopedEnvironment first("HOME", "/a");
    EXPECT_EQ(default_config_path()->string(), "/a/.config/velmora/config.toml");
    // Both guards are alive here, so the second value hides the first. A path cached by the first
    // call would still begin with /a.
    ScopedEnvironment second("HOME", "/b");
    EXPECT_EQ(default_config_path()->string(), "/b/.config/velmora/config.toml");
}

}  // namespace
}  // namespace velmora::config
