/*
 * Pins the exact JSON text of order and close-position requests and the rules for the request ids
 * they carry. The body tests build a request, pass it with an account, optional route and request
 * id to the writer, and compare whole strings, so key order, number format and left-out keys all
 * count. The id tests go from raw UUID bytes through a four-digit number to the finished id text.
 * A RequestNumbers object holds the numbers already handed out, so tests of repeats keep one
 * object for a whole run of draws.
 */
#include "dxtrade/rest/order_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dxtrade/rest/request_id.hpp"

namespace velmora::dxtrade::rest {
namespace {

// JSON has no literal for either value. The cases below fix what is written instead: null for NaN,
// and the nearest signed 64-bit limit for an infinite quantity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Leaves position effect and instrument id unset, so a test that needs them assigns them
// afterwards. The prices default to absent, which the body treats differently from a NaN price:
// absent drops the key, NaN writes null.
OrderRequest order(std::string side, std::string type, double quantity,
                   std::optional<double> price = std::nullopt,
                   std::optional<double> stop_price = std::nullopt) {
    return OrderRequest{.symbol = "AAPL",
                        .side = std::move(side),
                        .order_type = std::move(type),
                        .quantity = quantity,
                        .price = price,
                        .stop_price = stop_price,
                        .tif = "DAY"};
}

// The order type alone decides which price keys may appear: LIMIT gives limitPrice, STOP_MARKET
// gives stopPrice, STOP_LIMIT gives both, MARKET gives neither. A price that does not belong is
// dropped silently, as with the 150.0 on the market order. A price that belongs but is absent
// leaves its key out.
TEST(DxTradeOrderBody, KeysAscendAndPricesAppearOnlyForTheirOrderTypes) {
    struct Case {
        std::string name;
        OrderRequest order;
        std::optional<std::string> route;
        std::string expected;
    };
    // Sets every optional part at once. The id text "12345" must come out as a bare number, the
    // route under additionalParameters, and the sale of 2.0 as quantity -2, while the price keeps
    // its decimal point as 12.0.
    OrderRequest closing = order("SELL", "LIMIT", 2.0, 12.0);
    closing.position_effect = "CLOSING";
    closing.instrument_id = "12345";
    closing.tif = "GTC";
    // An empty effect is not the same as an unset one: unset is sent as OPENING, empty stays an
    // empty string.
    OrderRequest empty_effect = order("BUY", "MARKET", 1.0);
    empty_effect.position_effect = "";
    const Case cases[] = {
        {"market order ignores a given price",
         order("BUY", "MARKET", 100.0, 150.0),
         {},
         R"({"accountId":"P1","legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
         R"("symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":100,)"
         R"("requestId":"gwt-uid-1234-trk","timeInForce":"DAY"})"},
        {"closing limit sell with route and instrument id", closing, "ARCA",
         R"({"accountId":"P1","additionalParameters":{"DXBRO_ROUTING":"ARCA"},"legs":[)"
         R"({"instrumentId":12345,"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"AAPL"}],)"
         R"("limitPrice":12.0,"orderSide":"SELL","orderType":"LIMIT","quantity":-2,)"
         R"("requestId":"gwt-uid-1234-trk","timeInForce":"GTC"})"},
        {"fractional limit buy with a NaN price",
         order("BUY", "LIMIT", 0.5, kNaN),
         {},
         R"({"accountId":"P1","legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
         R"("symbol":"AAPL"}],"limitPrice":null,"orderSide":"BUY","orderType":"LIMIT",)"
         R"("quantity":0.5,"requestId":"gwt-uid-1234-trk","timeInForce":"DAY"})"},
        {"stop market carries only the stop price",
         order("SELL", "STOP_MARKET", 2.5, 10.0, 9.5),
         {},
         R"({"accountId":"P1","legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
         R"("symbol":"AAPL"}],"orderSide":"SELL","orderType":"STOP_MARKET","quantity":-2.5,)"
         R"("requestId":"gwt-uid-1234-trk","stopPrice":9.5,"timeInForce":"DAY"})"},
        {"stop limit carries both prices",
         order("BUY", "STOP_LIMIT", 3.0, 150.0, 1e16),
         {},
         R"({"accountId":"P1","legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
         R"("symbol":"AAPL"}],"limitPrice":150.0,"orderSide":"BUY","orderType":"STOP_LIMIT",)"
         R"("quantity":3,"requestId":"gwt-uid-1234-trk","stopPrice":1e+16,"timeInForce":"DAY"})"},
        {"stop limit with only a stop price",
         order("BUY", "STOP_LIMIT", 3.0, {}, 7.0),
         {},
         R"({"accountId":"P1","legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
         R"("symbol":"AAPL"}],"orderSide":"BUY","orderType":"STOP_LIMIT","quantity":3,)"
         R"("requestId":"gwt-uid-1234-trk","stopPrice":7.0,"timeInForce":"DAY"})"},
        {"a lower-case sell is not negated",
         order("sell", "MARKET", 5.0),
         {},
         R"({"accountId":"P1","legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
         R"("symbol":"AAPL"}],"orderSide":"sell","orderType":"MARKET","quantity":5,)"
         R"("requestId":"gwt-uid-1234-trk","timeInForce":"DAY"})"},
        {"an empty position effect is sent as it is",
         empty_effect,
         {},
         R"({"accountId":"P1","legs":[{"positionEffect":"","ratioQuantity":1,"symbol":"AAPL"}],)"
         R"("orderSide":"BUY","orderType":"MARKET","quantity":1,"requestId":"gwt-uid-1234-trk",)"
         R"("timeInForce":"DAY"})"},
    };
    for (const auto& c : cases) {
        // The request id is passed in ready-made, which keeps the expected text fixed although
        // real ids are random.
        EXPECT_EQ(order_body(c.order, OrderSession{"P1", c.route, "gwt-uid-1234-trk"}), c.expected)
            << c.name;
    }
    // An empty account id is still written as an empty string, and without a route the
    // additionalParameters key disappears, so legs follows directly.
    const std::optional<std::string> no_route;
    EXPECT_TRUE(order_body(order("BUY", "MARKET", 1.0), OrderSession{"", no_route, "r"})
                    .starts_with(R"({"accountId":"","legs":)"));
}

// The sign comes from the side and not from the given number: the magnitude is taken first, then
// negated only for exactly "SELL". So BUY with -3.0 gives 3, SELL with -3.0 gives -3, and "Sell"
// with 4.0 stays 4.
TEST(DxTradeOrderBody, SignedQuantity) {
    struct Case {
        std::string_view side;
        double quantity;
        std::string_view text;
    };
    // Nonzero whole values are written as integers and others as decimals. Zero keeps its decimal
    // form, and its sign on a sale. Whole values beyond 64 bits are clamped: 1e20 becomes
    // 9223372036854775807, and an infinite sale becomes -9223372036854775808.
    const Case cases[] = {
        {"BUY", 100.0, "100"},
        {"SELL", 100.0, "-100"},
        {"SELL", 2.0, "-2"},
        {"BUY", 2.5, "2.5"},
        {"SELL", 0.5, "-0.5"},
        {"BUY", -3.0, "3"},
        {"SELL", -3.0, "-3"},
        {"BUY", 0.0, "0.0"},
        {"SELL", 0.0, "-0.0"},
        {"BUY", kNaN, "null"},
        {"SELL", kNaN, "null"},
        {"BUY", kInf, "9223372036854775807"},
        {"SELL", kInf, "-9223372036854775808"},
        {"BUY", 1e20, "9223372036854775807"},
        {"BUY", 1e-7, "1e-7"},
        {"Sell", 4.0, "4"},
    };
    for (const auto& c : cases) {
        json::Writer w;
        write_signed_quantity(w, c.side, c.quantity);
        EXPECT_EQ(w.text(), c.text) << c.side << " " << c.quantity;
    }
}

// The whole text must be one optional sign and decimal digits within the signed 64-bit range.
// Spaces, a second sign, a fraction or trailing letters refuse it outright, with no partial
// number: "12a" does not read as 12.
TEST(DxTradeOrderBody, InstrumentIdReadsOnlyAsASigned64BitDecimal) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> id;
    };
    // The limits are tested on both sides: 9223372036854775807 reads, one more does not, and a
    // plus sign does not change that. Leading zeros are accepted, so "007" is 7.
    const Case cases[] = {
        {"12345", 12345},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"+9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"12a", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(instrument_id_number(c.text), c.id) << '"' << c.text << '"';
    }
    // An id that does not read as a number is dropped from the leg, and the order body is still
    // produced.
    OrderRequest with_letters = order("BUY", "MARKET", 1.0);
    with_letters.instrument_id = "AAPL";
    const std::optional<std::string> no_route;
    EXPECT_EQ(order_body(with_letters, OrderSession{"P1", no_route, "r"}).find("instrumentId"),
              std::string::npos);
}

// Unlike the order body, an absent account id here drops its key. The enclosing positionKey object
// is kept even when nothing is in it, and is then written as {}.
TEST(DxTradeOrderBody, ClosePositionBodyKeepsItsRecordOrderAndLeavesOutAbsentFields) {
    EXPECT_EQ(json::to_json_text(ClosePositionRequest{{"P1", "PC 1", "AAPL"}, "gwt-uid-1000-x"}),
              R"({"positionKey":{"accountId":"P1","positionCode":"PC 1","symbol":"AAPL"},)"
              R"("requestId":"gwt-uid-1000-x"})");
    EXPECT_EQ(json::to_json_text(ClosePositionRequest{{{}, "PC1", "AAPL"}, "r"}),
              R"({"positionKey":{"positionCode":"PC1","symbol":"AAPL"},"requestId":"r"})");
    EXPECT_EQ(json::to_json_text(ClosePositionRequest{{}, "r"}),
              R"({"positionKey":{},"requestId":"r"})");
}

// The number is the 16 bytes taken as one big-endian integer, modulo 9000, plus 1000, which always
// gives four digits. Zero therefore maps to the lowest number, 1000.
TEST(DxTradeRequestId, NumberAndTextOfAUuid) {
    const Uuid zero{};
    Uuid ones;
    ones.fill(0xFF);
    const Uuid sample = {0x0f, 0x8f, 0xad, 0x5b, 0xd9, 0xcb, 0x46, 0x9f,
                         0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e};
    EXPECT_EQ(request_number(zero), 1000);
    EXPECT_EQ(request_number(ones), 8455);  // (2^128 - 1) mod 9000 + 1000
    // This value also fixes the byte order. 4086 - 1000 = 3086 leaves 6 when divided by 8, as does
    // the last byte 0x0e; reading from the other end would leave 7, from 0x0f.
    EXPECT_EQ(request_number(sample), 4086);
    EXPECT_EQ(uuid_text(sample), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(uuid_text(zero), "00000000-0000-0000-0000-000000000000");
}

TEST(DxTradeRequestId, FreshIdsAreRandomVersion4Uuids) {
    // The 4 that opens the third group is the UUID version, and 8, 9, a or b at the start of the
    // fourth group is the standard variant.
    const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    auto first = random_uuid();
    auto second = random_uuid();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(std::regex_match(uuid_text(*first), v4)) << uuid_text(*first);

    const std::regex order_id("gwt-uid-[1-9][0-9]{3}-trk");
    // An empty tracking text still leaves the hyphen after the number.
    const std::regex empty_tracking("gwt-uid-[1-9][0-9]{3}-");
    const std::regex close_id(
        "gwt-uid-[1-9][0-9]{3}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{"
        "12}");
    // One object serves all three calls, so the loop takes 150 numbers from the same pool, far
    // below the 9,000 of a round.
    RequestNumbers numbers;
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(std::regex_match(*order_request_id(numbers, "trk"), order_id));
        EXPECT_TRUE(std::regex_match(*order_request_id(numbers, ""), empty_tracking));
        EXPECT_TRUE(std::regex_match(*close_request_id(numbers), close_id));
    }
}

// Skips the eight characters of the prefix and reads the next four, which works for both kinds of
// id because the number always has four digits. Whatever follows it is ignored.
int number_of(const std::string& request_id) {
    return std::stoi(request_id.substr(std::string_view("gwt-uid-").size(), 4));
}

// Shows that order and close ids draw from one shared pool: every tenth id is a close id, yet no
// number may recur among the first 9,000.
TEST(DxTradeRequestId, TenThousandOrdersOfOneSessionRepeatNoNumberWithinARound) {
    RequestNumbers numbers;
    std::vector<int> drawn;
    for (int i = 0; i < 10'000; ++i) {
        auto id = i % 10 == 0 ? close_request_id(numbers) : order_request_id(numbers, "trk");
        ASSERT_TRUE(id);
        drawn.push_back(number_of(*id));
    }
    const auto distinct = [](std::span<const int> part) {
        return std::set<int>(part.begin(), part.end()).size();
    };
    const std::span<const int> all(drawn);
    // Exactly 9,000 different values between 1000 and 9999 mean that the first round uses up the
    // whole range.
    EXPECT_EQ(distinct(all.first(kRequestNumberCount)), kRequestNumberCount);
    EXPECT_EQ(*std::ranges::min_element(all), 1000);
    EXPECT_EQ(*std::ranges::max_element(all), 9999);
    // All 9,000 used: the next round starts afresh and again repeats nothing.
    EXPECT_EQ(distinct(all.subspan(kRequestNumberCount)), 10'000 - kRequestNumberCount);
}

// Replaces the random source with a scripted one to show how next() skips numbers already used. In
// the first case the seven draws yield four numbers: the second 1000 is passed over for 1001, and
// after 5000 the repeats 1001 and 1000 are passed over for 1002.
TEST(DxTradeRequestId, ARepeatedDrawIsDrawnAgainAndAFailedDrawIsPassedOn) {
    struct Case {
        std::vector<Result<int>> draws;
        std::vector<Result<int>> handed_out;
    };
    const Error broken = Error::io(IoError::from_errno(EIO));
    const Case cases[] = {
        {{1000, 1000, 1001, 5000, 1001, 1000, 1002}, {1000, 1001, 5000, 1002}},
        {{9999, 9999, 9999, 1000}, {9999, 1000}},
        {{4000, std::unexpected(broken), 4000, 4001}, {4000, std::unexpected(broken), 4001}},
    };
    for (const Case& c : cases) {
        std::size_t next_draw = 0;
        // The source keeps a reference to next_draw, so the counter is declared first and outlives
        // it. at() throws if next() draws more often than the script allows.
        RequestNumbers numbers([&]() -> Result<int> { return c.draws.at(next_draw++); });
        for (const Result<int>& expected : c.handed_out) {
            const Result<int> got = numbers.next();
            ASSERT_EQ(got.has_value(), expected.has_value());
            if (expected) {
                EXPECT_EQ(*got, *expected);
            } else {
                EXPECT_EQ(got.error().display(), expected.error().display());
            }
        }
        // Together with at(), this fixes the number of draws exactly: none left over, none too
        // many.
        EXPECT_EQ(next_draw, c.draws.size());
    }
}

}  // namespace
}  // namespace velmora::dxtrade::rest
