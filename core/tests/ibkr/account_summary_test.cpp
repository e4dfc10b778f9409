/*
 * Checks how account summary rows become AccountMetrics, with no connection involved. Rows go one
 * by one into AccountSummaryFigures, which is bound to one account, and metrics() then gives the
 * collected figures or nothing. The number parser and the tag list of the request are tested on
 * their own. Row order matters, since a later number replaces an earlier one for the same tag.
 */
#include "ibkr/types/account_summary.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::ibkr::types {
namespace {

// The views do not own their text; here they point at string literals, which live for the whole
// run.
struct Row {
    std::string_view account;
    std::string_view tag;
    std::string_view value;
};

// Feeds the rows in the given order to a fresh collector, so no figure leaks from one case into
// the next.
std::optional<AccountMetrics> metrics_of(std::string account, const std::vector<Row>& rows) {
    AccountSummaryFigures figures(std::move(account));
    for (const Row& row : rows) {
        figures.add_row(row.account, row.tag, row.value);
    }
    return figures.metrics();
}

// Takes a pointer to member and sets that one field. Comparing with the result also proves that
// the other fields stayed untouched.
AccountMetrics with(auto field, double value) {
    AccountMetrics m;
    m.*field = value;
    return m;
}

TEST(IbkrAccountSummary, MappingTable) {
    // Each field gets a different number, so two tags mapped to each other's fields would fail the
    // comparison. SettledCash and Leverage carry 10 and 11, which must show up nowhere.
    AccountMetrics every_field;
    every_field.available_funds = 1.0;
    every_field.open_pl = 2.0;
    every_field.equity = 3.0;
    every_field.initial_margin = 4.0;
    every_field.maintenance_margin = 5.0;
    every_field.net_liquidation = 6.0;
    every_field.cash_without_loan = 7.0;
    every_field.stock_buying_power = 8.0;
    every_field.day_closed_pl = 9.0;

    // Absent metrics and empty metrics are different results. Cushion has no field, but its 0.98
    // is a number for the right account, so metrics exist with nothing set. AccountType alone
    // holds a word and gives nullopt.
    const struct {
        const char* name;
        std::vector<Row> rows;
        std::optional<AccountMetrics> expected;
    } cases[] = {
        {"every mapped tag",
         {{"DU1", "AvailableFunds", "1"},
          {"DU1", "UnrealizedPnL", "2"},
          {"DU1", "EquityWithLoanValue", "3"},
          {"DU1", "InitMarginReq", "4"},
          {"DU1", "MaintMarginReq", "5"},
          {"DU1", "NetLiquidation", "6"},
          {"DU1", "TotalCashValue", "7"},
          {"DU1", "BuyingPower", "8"},
          {"DU1", "RealizedPnL", "9"},
          {"DU1", "SettledCash", "10"},
          {"DU1", "Leverage", "11"}},
         every_field},
        {"two accounts: only the requested one counts",
         {{"DU2", "NetLiquidation", "5"},
          {"DU1", "NetLiquidation", "1000.5"},
          {"DU2", "BuyingPower", "7"},
          {"DU10", "BuyingPower", "8"}},
         with(&AccountMetrics::net_liquidation, 1000.5)},
        {"duplicate ledger rows: the last one wins",
         {{"DU1", "UnrealizedPnL", "12.5"}, {"DU1", "UnrealizedPnL", "-3.25"}},
         with(&AccountMetrics::open_pl, -3.25)},
        {"a word value is skipped",
         {{"DU1", "AccountType", "INDIVIDUAL"}, {"DU1", "EquityWithLoanValue", "10"}},
         with(&AccountMetrics::equity, 10.0)},
        {"a skipped value keeps the earlier one",
         {{"DU1", "BuyingPower", "10"}, {"DU1", "BuyingPower", ""}},
         with(&AccountMetrics::stock_buying_power, 10.0)},
        {"only Cushion: metrics with every field absent",
         {{"DU1", "Cushion", "0.98"}},
         AccountMetrics{}},
        {"only words: none", {{"DU1", "AccountType", "INDIVIDUAL"}}, std::nullopt},
        {"only other accounts: none", {{"DU2", "NetLiquidation", "5"}}, std::nullopt},
        {"no rows: none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(metrics_of("DU1", c.rows), c.expected) << c.name;
    }
}

TEST(IbkrAccountSummary, WholeValueTextIsTheNumber) {
    // The text must be a number from its first to its last character: "12 USD" is not read as 12,
    // and a leading space is refused too. One plus sign is accepted, a second sign is not.
    const struct {
        std::string_view text;
        std::optional<double> number;
    } cases[] = {
        {"1000.5", 1000.5},
        {"-12.25", -12.25},
        {"0", 0.0},
        {"+3", 3.0},
        {"1.5E3", 1500.0},
        {"", std::nullopt},
        {"INDIVIDUAL", std::nullopt},
        {"12 USD", std::nullopt},
        {"12,5", std::nullopt},
        {" 12", std::nullopt},
        {"+-3", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary_number(c.text), c.number) << c.text;
    }
}

TEST(IbkrAccountSummary, TagListIsSentInOrderAsOneText) {
    const std::string list = account_summary_tag_list();
    EXPECT_TRUE(list.starts_with("AccountType,NetLiquidation,TotalCashValue,"));
    EXPECT_TRUE(list.ends_with(",DayTradesRemaining,Leverage,$LEDGER:ALL"));
    // 29 commas separate 30 entries, with $LEDGER:ALL counted as one of them.
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 29);
}

}  // namespace
}  // namespace velmora::ibkr::types
