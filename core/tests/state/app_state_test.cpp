/*
 * Checks two sides of AppState without going through apply: the JSON text it turns into, and the
 * small queries over its current account. The serialization tests compare an untouched state as
 * exact text, then fill a state, parse its text back and compare the set of keys. The query tests
 * assign the fields directly, so they depend on no event handling.
 */
#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace velmora {
namespace {

TEST(AppState, NewStateSerializesToTheEmptyPageForm) {
    EXPECT_EQ(json::to_json_text(AppState{}),
              R"({"current_account":null,"accounts":[],"metrics":null,"positions":[],)"
              R"("orders":[],"instruments":[],"prices":{},"connected":false,)"
              R"("status":"Disconnected","short_locate_requests":[]})");
}

TEST(AppState, SerializesTheTenPageKeysAndNoneOfTheInternalOnes) {
    AppState state;
    state.current_account.emplace().id = "A1";
    state.current_account->paper_money = true;
    state.accounts = {*state.current_account};
    state.metrics.emplace().equity = 1000.0;
    state.prices["MSFT"].symbol = "MSFT";
    state.prices["MSFT"].bid = 10.5;
    state.prices["AAPL"].symbol = "AAPL";
    state.prices["AAPL"].last = 200.0;
    // These six internal fields are filled so that one leaking into the text would show up as an
    // eleventh key.
    state.short_locate_destinations = {"LOC1"};
    state.metrics_cache["A1"] = *state.metrics;
    state.default_routes["A1"]["STOCK"] = "SMART";
    state.user_settings["k"] = "v";
    state.buffered_orders["B1"] = {Order{}};
    state.buffered_positions["B1"] = {Position{}};

    const std::string text = json::to_json_text(state);
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << text;
    const json::Object* top = parsed->as_object();
    ASSERT_NE(top, nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, value] : top->members) {
        keys.push_back(key);
    }
    // The parsed object gives its keys alphabetically, so this says nothing about the order they
    // were written in; the check that the text starts with current_account covers that.
    EXPECT_EQ(keys, (std::vector<std::string>{"accounts", "connected", "current_account",
                                              "instruments", "metrics", "orders", "positions",
                                              "prices", "short_locate_requests", "status"}));
    // Two quotes for different symbols are two keys of "prices", whatever their order.
    const json::Object* prices = top->find("prices")->as_object();
    ASSERT_NE(prices, nullptr);
    EXPECT_EQ(prices->members.size(), 2u);
    EXPECT_NE(prices->find("AAPL"), nullptr);
    EXPECT_NE(prices->find("MSFT"), nullptr);
    // No value set above holds a space, so one found here could come only from the writer's
    // formatting.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_TRUE(text.starts_with(R"({"current_account":{"id":"A1",)"));
}

TEST(AppState, CurrentAccountQueries) {
    AppState state;
    EXPECT_EQ(state.current_account_id(), std::nullopt);
    // With no current account only the empty id, data of no account in particular, is current.
    EXPECT_FALSE(state.is_current_account("anything"));
    EXPECT_TRUE(state.is_current_account(""));

    state.current_account.emplace().id = "ABC";
    EXPECT_EQ(state.current_account_id(), "ABC");
    EXPECT_TRUE(state.is_current_account("ABC"));
    EXPECT_TRUE(state.is_current_account(""));
    // Ids match exactly: neither a difference in case nor a trailing space is forgiven.
    EXPECT_FALSE(state.is_current_account("abc"));
    EXPECT_FALSE(state.is_current_account("ABC "));
}

TEST(AppState, UserRouteNeedsACurrentAccountAndOnlyTheKey) {
    AppState state;
    state.user_settings["DEFAULT_ORDER_ROUTE_A1 STOCK"] = "SMART";
    EXPECT_FALSE(state.has_user_route());  // no current account

    state.current_account.emplace().id = "A1";
    EXPECT_TRUE(state.has_user_route());
    state.user_settings["DEFAULT_ORDER_ROUTE_A1 STOCK"] = "";
    EXPECT_TRUE(state.has_user_route());  // the value is not looked at

    // The A1 key is still in the settings, but the lookup is built from the current id and no
    // longer meets it.
    state.current_account.emplace().id = "A2";
    EXPECT_FALSE(state.has_user_route());
    // Both keys carry the right id but miss the exact form, which ends in a space and STOCK.
    state.user_settings = {{"DEFAULT_ORDER_ROUTE_A2 OPTION", "X"}, {"DEFAULT_ORDER_ROUTE_A2", "X"}};
    EXPECT_FALSE(state.has_user_route());
}

}  // namespace
}  // namespace velmora
