// Outgoing messages against bytes written by hand from the wire facts (lengths as stated there),
// never against our own encoder's output.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>

#include "ibkr/tws/requests.hpp"
#include "ibkr/tws/wire.hpp"
#include "ibkr/tws/wire_text.hpp"

namespace velmora::ibkr::tws {
namespace {

using testing::golden;
using testing::nul_fields;

// The line breaks fall inside numbers; adjacent literals join, so 1.7976931348623157E and 308 form
// one field. As in the decode tests, a dot is the end of a field.
constexpr std::string_view kLmtOrder =
    "3·7·0·AAPL·STK··0···SMART··USD·····BUY·100·LMT·185.5··DAY··DU1234567··0··1·0·0·0·0·0·0·0··0"
    "········0··-1·0···0···0·0··0······0·····0···········0···0·0···0··0·0·0·0··1.7976931348623157E"
    "308·1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E"
    "308·0·········0·0·0····0···";
// Same layout as the limit order, but the price field is empty and not 0. Dropping the field
// instead would shift what follows.
constexpr std::string_view kMktOrder =
    "3·8·0·AAPL·STK··0···SMART··USD·····SELL·25·MKT···DAY··DU1234567··0··1·0·0·0·0·0·0·0··0······"
    "··0··-1·0···0···0·0··0······0·····0···········0···0·0···0··0·0·0·0··1.7976931348623157E308·1"
    ".7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·0"
    "·········0·0·0····0···";

// Sets just the symbol and the primary exchange. STK, SMART and USD in the expected bytes come
// from the defaults of Contract, so changing those defaults breaks these tests.
Contract aapl(std::string primary = "") {
    Contract contract;
    contract.symbol = "AAPL";
    contract.primary_exchange = std::move(primary);
    return contract;
}

// An empty price reaches the wire as an empty field for MKT and is refused for LMT.
Order order(std::string action, double quantity, std::string type, std::optional<double> price) {
    return Order{.action = std::move(action),
                 .total_quantity = quantity,
                 .order_type = std::move(type),
                 .limit_price = price,
                 .tif = "DAY",
                 .account = "DU1234567"};
}

struct GoldenCase {
    const char* name;
    std::string built;
    std::string expected;
};

TEST(TwsRequestsGolden, MessagesMatchTheHandWrittenBytes) {
    // The first two texts are given with their length because they contain NUL bytes, at which a
    // plain literal would end. The header counts the body without itself: START_API has 13 bytes,
    // 4 of header and 9 of body. Requests that carry caller text can fail and are unwrapped with
    // value(); those built from numbers or nothing return the bytes directly.
    const GoldenCase cases[] = {
        {"banner", requests::banner(),
         std::string("\x41\x50\x49\x00\x00\x00\x00\x04\x76\x31\x37\x36", 12)},
        {"START_API", requests::start_api(17),
         std::string("\x00\x00\x00\x09\x37\x31\x00\x32\x00\x31\x37\x00\x00", 13)},
        {"PLACE_ORDER LMT",
         requests::place_order(7, aapl(), order("BUY", 100, "LMT", 185.5)).value(),
         golden(303, kLmtOrder)},
        {"PLACE_ORDER MKT",
         requests::place_order(8, aapl(), order("SELL", 25, "MKT", std::nullopt)).value(),
         golden(298, kMktOrder)},
        {"CANCEL_ORDER", requests::cancel_order(7, "").value(), golden(7, "4·1·7··")},
        {"CANCEL_ORDER with time", requests::cancel_order(7, "20240229-15:04:05").value(),
         golden(24, "4·1·7·20240229-15:04:05·")},
        {"REQ_ACCOUNT_SUMMARY",
         requests::req_account_summary(9001, "All", "NetLiquidation,TotalCashValue,BuyingPower")
             .value(),
         golden(56, "62·1·9001·All·NetLiquidation,TotalCashValue,BuyingPower·")},
        {"CANCEL_ACCOUNT_SUMMARY", requests::cancel_account_summary(9001),
         golden(10, "63·1·9001·")},
        {"REQ_POSITIONS", requests::req_positions(), golden(5, "61·1·")},
        {"CANCEL_POSITIONS", requests::cancel_positions(), golden(5, "64·1·")},
        {"REQ_CURRENT_TIME", requests::req_current_time(), golden(5, "49·1·")},
        {"REQ_ALL_OPEN_ORDERS", requests::req_all_open_orders(), golden(5, "16·1·")},
        {"REQ_PNL", requests::req_pnl(9002, "DU1234567", "").value(),
         golden(19, "92·9002·DU1234567··")},
        {"CANCEL_PNL", requests::cancel_pnl(9002), golden(8, "93·9002·")},
        {"REQ_MATCHING_SYMBOLS", requests::req_matching_symbols(9003, "AAP").value(),
         golden(12, "81·9003·AAP·")},
        {"REQ_CONTRACT_DATA", requests::req_contract_data(9004, aapl("NASDAQ")).value(),
         golden(49, "9·8·9004·0·AAPL·STK··0···SMART·NASDAQ·USD···0····")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, c.expected) << c.name;
    }
}

TEST(TwsRequestsGolden, TheStatedLengthsAreTheBodyLengths) {
    // Guards the hand-written table itself: the stated lengths agree with the bodies.
    EXPECT_EQ(nul_fields(kLmtOrder).size(), 303u);
    // The 5 bytes of difference can be checked by hand: 185.5 is gone (-5), SELL is longer than
    // BUY (+1) and 25 is shorter than 100 (-1).
    EXPECT_EQ(nul_fields(kMktOrder).size(), 298u);
}

TEST(TwsRequestsGolden, PlaceOrderHasAll115Fields) {
    const std::string bytes =
        requests::place_order(7, aapl(), order("BUY", 100, "LMT", 185.5)).value();
    // The cursor looks into bytes, which therefore has to stay alive as a named string. The header
    // is skipped because it is no field. Empty fields must count as well, otherwise the total
    // would fall far below 115.
    wire::FieldCursor fields(std::string_view(bytes).substr(wire::kHeaderLength));
    while (fields.next()) {
    }
    EXPECT_EQ(fields.taken(), 115u);
}

TEST(TwsRequestsGolden, NumbersIgnoreTheLocale) {
    // A locale with a decimal comma must not reach the wire.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The pointer from setlocale may be overwritten by the next call, so the name is copied before
    // the locale changes.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    }
    const auto bytes = requests::place_order(7, aapl(), order("BUY", 0.5, "LMT", 185.25));
    // The locale belongs to the whole process. It is put back before the first assertion, since a
    // failing ASSERT leaves the test at once and later tests would run with the decimal comma.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_NE(bytes->find(nul_fields("·BUY·0.5·LMT·185.25·")), std::string::npos);
}

// The text has just the digits needed to read the same double back, so 0.1 stays 0.1, and no
// exponent appears: 1e-7 is written out as 0.0000001.
TEST(TwsRequestsGolden, NumberTextIsPlainAndShortest) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},         {185.5, "185.5"},    {100, "100"}, {0.0001, "0.0001"},
        {12.25, "12.25"}, {1e-7, "0.0000001"}, {0.1, "0.1"}, {-3.5, "-3.5"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(wire::number_text(value), text) << value;
    }
}

TEST(TwsRequestsGolden, RequestsThatCannotBeEncodedFailWithTheReason) {
    struct Case {
        const char* name;
        Result<std::string> built;
        const char* reason;
    };
    Contract non_ascii = aapl();
    non_ascii.symbol = "A\xC3\x84PL";
    // NUL ends a field on the wire, so this symbol would arrive as AA and PL and shift the fields
    // behind it. The explicit length 5 keeps the NUL in the string; without it the symbol would be
    // plain AA and the case would test nothing.
    Contract with_nul = aapl();
    with_nul.symbol = std::string("AA\0PL", 5);
    // The refusals cover three kinds of fault: an order type or missing price that makes no valid
    // order, a number that is NaN or infinite, and text outside printable ASCII. The reason names
    // the field at fault, and the text check is tried in three different requests.
    const Case cases[] = {
        {"stop order", requests::place_order(7, aapl(), order("BUY", 1, "STP", 10.0)),
         "order type `STP` is not MKT or LMT"},
        {"LMT without price", requests::place_order(7, aapl(), order("BUY", 1, "LMT", {})),
         "a LMT order needs a limit price"},
        {"NaN quantity", requests::place_order(7, aapl(), order("BUY", std::nan(""), "MKT", {})),
         "totalQuantity is not a finite number"},
        {"infinite price", requests::place_order(7, aapl(), order("BUY", 1, "LMT", HUGE_VAL)),
         "lmtPrice is not a finite number"},
        {"non-ASCII symbol", requests::place_order(7, non_ascii, order("BUY", 1, "MKT", {})),
         "symbol holds characters other than printable ASCII"},
        {"NUL in symbol", requests::req_contract_data(1, with_nul),
         "symbol holds characters other than printable ASCII"},
        {"NUL in pattern", requests::req_matching_symbols(1, std::string("A\0B", 3)),
         "pattern holds characters other than printable ASCII"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.built.has_value()) << c.name;
        // The prefix is common to the refusals, so the table lists just the part that differs.
        EXPECT_EQ(c.built.error().text(), std::string("cannot encode the request: ") + c.reason)
            << c.name;
    }
}

}  // namespace
}  // namespace velmora::ibkr::tws
