/*
 * Pins, as tables of input and expected output, how Interactive Brokers' words for an order's
 * status, side, type and time in force become the core's words, and how an account code becomes an
 * Account. Rows share no state, so their order does not matter. The converters treat a word
 * outside their mapping differently: a status comes back upper-cased, an order type unchanged, a
 * side as SELL and a time in force as DAY.
 */
#include "ibkr/types/order_words.hpp"

#include <gtest/gtest.h>

#include "ibkr/types/account.hpp"

namespace velmora::ibkr::types {
namespace {

// Both views point at string literals here, so a row owns no text; one built from a temporary
// string would dangle.
struct WordCase {
    std::string_view tws;
    std::string_view core;
};

TEST(IbkrOrderWords, StatusTable) {
    const WordCase cases[] = {
        {"ApiPending", "PENDING"},
        {"PendingSubmit", "PENDING"},
        {"PreSubmitted", "PENDING"},
        {"Submitted", "WORKING"},
        {"Filled", "FILLED"},
        {"Cancelled", "CANCELLED"},
        {"ApiCancelled", "CANCELLED"},
        {"Inactive", "REJECTED"},
        {"PendingCancel", "PENDINGCANCEL"},
        // Exact matches only: another spelling is not the status word.
        {"submitted", "SUBMITTED"},
        {"FILLED", "FILLED"},
        {"", ""},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(normalize_order_status(c.tws), c.core) << c.tws;
    }
}

TEST(IbkrOrderWords, SideOrderTypeAndTimeInForce) {
    // Only the exact word BUY gives BUY, so even lower-case "buy" reads as SELL.
    const WordCase sides[] = {
        {"BUY", "BUY"}, {"SELL", "SELL"}, {"SSHORT", "SELL"}, {"SLONG", "SELL"}, {"buy", "SELL"}};
    for (const WordCase& c : sides) {
        EXPECT_EQ(side_from_action(c.tws), c.core) << c.tws;
    }
    // The space in "STP LMT" matters: "STPLMT" misses the mapping and passes through unchanged.
    const WordCase types[] = {{"MKT", "MARKET"},    {"LMT", "LIMIT"},
                              {"STP", "STOP"},      {"STP LMT", "STOP_LIMIT"},
                              {"TRAIL", "TRAIL"},   {"TRAIL LIMIT", "TRAIL LIMIT"},
                              {"STPLMT", "STPLMT"}, {"", ""}};
    for (const WordCase& c : types) {
        EXPECT_EQ(order_type_from_ibkr(c.tws), c.core) << c.tws;
    }
    const WordCase tifs[] = {{"GTC", "GTC"}, {"IOC", "IOC"}, {"GTD", "GTD"},
                             {"DAY", "DAY"}, {"OPG", "DAY"}, {"FOK", "DAY"},
                             {"DTC", "DAY"}, {"AUC", "DAY"}, {"", "DAY"}};
    for (const WordCase& c : tifs) {
        EXPECT_EQ(time_in_force_from_ibkr(c.tws), c.core) << c.tws;
    }
}

// The prefix match is case-sensitive and needs both letters, so "du1234567" and "DF1234567" are
// not paper accounts. An empty code still converts, with USD as its currency.
TEST(IbkrAccountConversion, PaperAccountsBeginWithDU) {
    const struct {
        std::string_view code;
        bool paper;
    } cases[] = {{"DU1234567", true},
                 {"U1234567", false},
                 {"du1234567", false},
                 {"DF1234567", false},
                 {"", false}};
    for (const auto& c : cases) {
        const Account account = account_from_ibkr(c.code);
        EXPECT_EQ(account.id, c.code);
        EXPECT_EQ(account.account_code, std::string(c.code));
        EXPECT_EQ(account.paper_money, c.paper) << c.code;
        EXPECT_EQ(account.currency, "USD");
        EXPECT_EQ(account.cash_type, std::nullopt);
        EXPECT_EQ(account.trade_asset_types, std::nullopt);
    }
}

}  // namespace
}  // namespace velmora::ibkr::types
