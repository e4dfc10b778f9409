/*
 * Checks how JSON bodies of quotes, trades, summaries, order books and prints are read into their
 * wire structs, down to the exact text of each failure. Every test runs a table of bodies through
 * expect_failures, which parses a body, reads it as a list of the struct under test and compares
 * the error message. Three of the tests then read a good body with read_list and compare whole
 * structs, so that a field left out must hold its default. Quotes, order books and prints are also
 * given as plain arrays, whose elements fill the fields by position.
 */
#include "dxtrade/types/market_data_wire.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace velmora::dxtrade::types {
namespace {

// The text must be valid JSON even where a failure is expected: the check on the tree does not
// stop the helper, which uses the tree right after it. The failures under test come from the
// second step, where the tree is read as T.
template <class T>
json::JsonResult<std::vector<T>> read_list(std::string_view text) {
    auto tree = json::parse(text);
    EXPECT_TRUE(tree) << text;
    return json::read_as<std::vector<T>>(*tree);
}

// Success becomes the empty string, so one table can hold bodies that read and bodies that do not.
template <class T>
std::string failure(std::string_view text) {
    auto read = read_list<T>(text);
    return read ? std::string() : read.error().message;
}

struct FailureCase {
    std::string_view body;
    std::string_view failure;  // "" when the body reads
};

template <class T>
void expect_failures(const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
        EXPECT_EQ(failure<T>(c.body), c.failure) << c.body;
    }
}

// No field is required, so both {} and [] read as a quote. A positional quote may stop early but
// not run over: five elements read, a sixth gives "invalid length 6".
TEST(QuoteWire, EveryFieldOptionalDateIntegerOnly) {
    expect_failures<QuoteWire>({
        {"[]", ""},
        {"[{}]", ""},
        {"[[]]", ""},
        {R"([["A", 1, 2, 3, 4]])", ""},
        {R"([["A", 1, 2, 3, 4, 5]])", "invalid length 6, expected fewer elements in array"},
        {R"([{"date": 5.0}])", "invalid type: floating point `5.0`, expected i64"},
        {R"([{"bid": "1"}])", "invalid type: string \"1\", expected f64"},
        {R"(["AAPL"])", "invalid type: string \"AAPL\", expected struct QuoteWire"},
        {R"({"symbol": "A"})", "invalid type: map, expected a sequence"},
    });
    // The unknown key "x" is ignored, and the whole number 1 is accepted for a price and becomes
    // 1.0.
    auto quotes =
        read_list<QuoteWire>(R"([{}, {"symbol": "AAPL", "bid": 1, "ask": 1.5, "x": []}])");
    ASSERT_TRUE(quotes);
    EXPECT_EQ((*quotes)[0], QuoteWire{});
    QuoteWire expected;
    expected.symbol = "AAPL";
    expected.bid = 1.0;
    expected.ask = 1.5;
    EXPECT_EQ((*quotes)[1], expected);
}

// A trade without a symbol still reads at this level; a volume of 100.5 does not, since counts
// take integers only.
TEST(TradeWire, CountsAndDirectionAreIntegers) {
    expect_failures<TradeWire>({
        {R"([{"symbol": "A", "lastDirection": 1}])", ""},
        {R"([{"symbol": "A", "lastDirection": "UP"}])",
         "invalid type: string \"UP\", expected i64"},
        {R"([{"volume": 100.5}])", "invalid type: floating point `100.5`, expected i64"},
        {R"([{"last": 10}])", ""},
    });
}

TEST(SummaryWire, ReadsLikeTheOthers) {
    expect_failures<SummaryWire>({
        {R"([{"symbol": "A", "dayHigh": 2, "openInterest": 5}])", ""},
        {R"([{"openInterest": 5.5}])", "invalid type: floating point `5.5`, expected i64"},
        {R"({"symbol": "A"})", "invalid type: map, expected a sequence"},
    });
}

// A missing side reads as empty, but an explicit null is refused. Sizes must be written as
// integers: 1e2 equals 100 and still fails, reported as `100.0`. In the positional cases the
// length counts the elements present in the innermost struct that is too short, so [["A"]] fails
// in LadderSymbolWire with length 1 of 2.
TEST(LadderBookWire, BookSymbolRequiredSidesDefaultEmpty) {
    expect_failures<LadderBookWire>({
        {R"([{"bids": []}])", "missing field `orderBookSymbol`"},
        {R"([{"orderBookSymbol": {"symbol": "A"}}])", "missing field `modelFilter`"},
        {R"([{"orderBookSymbol": {"symbol": "A", "modelFilter": "X"}, "bids": null}])",
         "invalid type: null, expected a sequence"},
        {R"([{"orderBookSymbol": {"symbol": "A", "modelFilter": "X"}, "bids": [{"price": 1}]}])",
         "missing field `size`"},
        {R"([{"orderBookSymbol": {"symbol": "A", "modelFilter": "X"},
              "asks": [{"price": 1, "size": 100.0}]}])",
         "invalid type: floating point `100.0`, expected i64"},
        {R"([{"orderBookSymbol": {"symbol": "A", "modelFilter": "X"},
              "asks": [{"price": 1, "size": 1e2}]}])",
         "invalid type: floating point `100.0`, expected i64"},
        {R"([{"orderBookSymbol": {"symbol": "A", "modelFilter": "X"},
              "asks": [{"price": 1, "size": 1, "marketMakerTOs": [{"size": 1}]}]}])",
         "missing field `exchangeCode`"},
        {"[[]]", "invalid length 0, expected struct LadderBookWire with 3 elements"},
        {R"([[["A"]]])", "invalid length 1, expected struct LadderSymbolWire with 2 elements"},
        {R"([[["A", "X"], [[1]]]])",
         "invalid length 1, expected struct LadderLevelWire with 3 elements"},
        {R"([[["A", "X"], [[1, 2, [[]]]]]])",
         "invalid length 0, expected struct LadderExchangeWire with 2 elements"},
    });

    auto books = read_list<LadderBookWire>(
        R"([{"orderBookSymbol": {"symbol": "A", "modelFilter": "ORDER"}},
            {"orderBookSymbol": {"symbol": "B", "modelFilter": "ANY"},
             "bids": [{"price": 10.5, "size": 300}],
             "asks": [{"price": 11, "size": 200, "marketMakerTOs": [{"exchangeCode": "NSDQ"}]}]}])");
    ASSERT_TRUE(books) << books.error().message;
    LadderBookWire first;
    first.order_book_symbol = {"A", "ORDER"};
    EXPECT_EQ((*books)[0], first);
    LadderBookWire second;
    second.order_book_symbol = {"B", "ANY"};
    second.bids = {{10.5, 300, {}}};
    // The exchange entry was sent without a size, which defaults to 0, although a level without
    // one is an error.
    second.asks = {{11.0, 200, {{"NSDQ", 0}}}};
    EXPECT_EQ((*books)[1], second);
}

// Only the symbol is required of the outer struct, so ["A"] reads with no prints. In [1, null, 2]
// the elements are time, exchange code and price; the size is the first required one absent, hence
// "invalid length 3".
TEST(TimeAndSaleSymbolWire, PrintsNeedTimePriceAndSize) {
    expect_failures<TimeAndSaleSymbolWire>({
        {R"([{"symbol": "A"}])", ""},
        {R"([{"list": []}])", "missing field `symbol`"},
        {R"([{"symbol": "A", "list": [{"price": 1, "size": 1}]}])", "missing field `time`"},
        {R"([{"symbol": "A", "list": [{"time": 1, "size": 1}]}])", "missing field `price`"},
        {R"([{"symbol": "A", "list": [{"time": 1, "price": 1}]}])", "missing field `size`"},
        {R"([{"symbol": "A", "list": [[1, null, 2]]}])",
         "invalid length 3, expected struct TimeAndSaleEntryWire with 5 elements"},
        {R"([["A"]])", ""},
        {"[[]]", "invalid length 0, expected struct TimeAndSaleSymbolWire with 2 elements"},
    });

    auto symbols = read_list<TimeAndSaleSymbolWire>(
        R"([{"symbol": "A", "list": [{"time": 5, "price": 1.25, "size": 100},
                                     {"time": 6, "price": 1, "size": 100.5,
                                      "exchangeCode": "Q", "type": "T"}]}])");
    ASSERT_TRUE(symbols);
    // Unlike the sizes in an order book, a print's size may be fractional: 100.5 is kept as sent.
    const TimeAndSaleSymbolWire expected{
        "A", {{5, std::nullopt, 1.25, 100.0, std::nullopt}, {6, "Q", 1.0, 100.5, "T"}}};
    EXPECT_EQ((*symbols)[0], expected);
}

}  // namespace
}  // namespace velmora::dxtrade::types
