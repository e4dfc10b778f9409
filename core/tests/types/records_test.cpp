/*
 * Fixes the JSON contract of the broker-neutral records: which input types each field accepts, the
 * exact error text for a refused one, and the key order and number form of the output. Most tests
 * parse a text into a tree, read a record from it and compare the written JSON as a whole string,
 * so a renamed, moved or added key fails them. The order and short locate tests also check the
 * debug form, which follows different rules from the JSON.
 */
#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "types/debug_form.hpp"
#include "types/records.hpp"

namespace velmora {
namespace {

// Runs both stages, text to tree and tree to T, and passes a parser error on in the same result
// type. A test can therefore check one result whichever stage failed.
template <class T>
json::JsonResult<T> read(std::string_view text) {
    auto tree = json::parse(text);
    if (!tree) {
        return std::unexpected(tree.error());
    }
    return json::read_as<T>(*tree);
}

// The adjacent literals join into one text that has to match byte for byte. timeInForce comes
// last, well apart from tif, and the four fields instruments, createdTime, modifiedTime and
// lastFillTime have no key here because they are read but not written.
constexpr const char* kAllNullOrder =
    R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
    R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
    R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
    R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
    R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,"rejectReason":null,)"
    R"("timeInForce":null})";

TEST(OrderRecord, RoundTripFromBrokerJsonToTheWrittenForm) {
    // One order that mixes the accepted spellings: orderId as a number becomes the text "98765",
    // "NaN" in a price or quantity becomes null, and the integer 0 and 1e2 become 0.0 and 100.0.
    // The keys "venue" and "unknown" belong to no field and are skipped without an error.
    // timeInForce stands next to tif in the input but moves to the end of the output.
    auto order = read<Order>(R"({
        "account": "A1", "orderId": 98765, "orderCode": "OC-1", "version": 3,
        "clientOrderId": "c1", "actionCode": "NEW", "legCount": 1, "type": "LIMIT",
        "instrument": "AAPL", "status": "WORKING", "finalStatus": false, "side": "BUY",
        "tif": "DAY", "timeInForce": "GTC",
        "legs": [{"instrument": "AAPL", "positionEffect": "OPENING", "price": "NaN",
                  "legRatio": 1, "quantity": 100, "filledQuantity": 0,
                  "remainingQuantity": 100, "averagePrice": null, "venue": "X"}],
        "issueTime": "2023-11-14T22:13:20Z", "transactionTime": null,
        "orderChainId": "98765", "quantity": "NaN", "limitPrice": 150.25,
        "averagePrice": 0, "filledQuantity": 0.0, "remainingQuantity": 1e2,
        "rejectReason": null, "instruments": {"AAPL": {"id": 1}}, "createdTime": 1700000000123,
        "modifiedTime": 1, "lastFillTime": 2, "unknown": {"nested": [1, 2]}
    })");
    ASSERT_TRUE(order) << order.error().message;
    EXPECT_EQ(order->order_id, "98765");
    // Fields left out of the output must still be filled on reading, so they are checked on the
    // record itself.
    EXPECT_EQ(order->created_time, 1700000000123);
    EXPECT_TRUE(order->instruments.has_value());
    EXPECT_EQ(json::to_json_text(*order),
              R"({"account":"A1","orderId":"98765","orderCode":"OC-1","version":3,)"
              R"("clientOrderId":"c1","actionCode":"NEW","legCount":1,"type":"LIMIT",)"
              R"("instrument":"AAPL","status":"WORKING","finalStatus":false,"side":"BUY",)"
              R"("tif":"DAY","legs":[{"instrument":"AAPL","positionEffect":"OPENING",)"
              R"("price":null,"legRatio":1.0,"quantity":100.0,"filledQuantity":0.0,)"
              R"("remainingQuantity":100.0,"averagePrice":null}],)"
              R"("issueTime":"2023-11-14T22:13:20Z","transactionTime":null,)"
              R"("orderChainId":"98765","quantity":null,"limitPrice":150.25,"averagePrice":0.0,)"
              R"("filledQuantity":0.0,"remainingQuantity":100.0,"rejectReason":null,)"
              R"("timeInForce":"GTC"})");

    // What was written reads back as the same order, less the fields that are never written.
    auto again = read<Order>(json::to_json_text(*order));
    ASSERT_TRUE(again);
    Order expected = *order;
    // The second order was read from text that lacks these four, so they are cleared before the
    // comparison. A new field that is read but not written would need the same here.
    expected.instruments.reset();
    expected.created_time.reset();
    expected.modified_time.reset();
    expected.last_fill_time.reset();
    EXPECT_EQ(*again, expected);
}

TEST(OrderRecord, EmptyObjectWritesAllTwentyFourKeysAsNull) {
    auto order = read<Order>("{}");
    ASSERT_TRUE(order);
    EXPECT_EQ(json::to_json_text(*order), kAllNullOrder);
    // An empty list of legs is a value and stays [], unlike absent legs, which are written as
    // null.
    auto legs = read<Order>(R"({"legs":[]})");
    ASSERT_TRUE(legs);
    EXPECT_NE(json::to_json_text(*legs).find(R"("legs":[])"), std::string::npos);
}

TEST(OrderRecord, WrongTypesFailTheWholeList) {
    struct Case {
        const char* order;
        const char* error;
    };
    // Integer fields go by the JSON type, not the value, so 3.0 is refused although it is whole.
    // The message shows the parsed number, which is why 1e3 is reported as `1000.0`. The account
    // field refuses the number 7, while orderId turns numbers into text.
    const Case cases[] = {
        {R"({"version":3.0})", "invalid type: floating point `3.0`, expected i64"},
        {R"({"version":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        {R"({"version":"3"})", "invalid type: string \"3\", expected i64"},
        {R"({"legCount":5.0})", "invalid type: floating point `5.0`, expected i64"},
        {R"({"createdTime":"5"})", "invalid type: string \"5\", expected i64"},
        {R"({"finalStatus":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"account":7})", "invalid type: integer `7`, expected a string"},
        {R"({"legs":{}})", "invalid type: map, expected a sequence"},
        {R"({"legs":[5]})", "invalid type: integer `5`, expected struct OrderLeg"},
        {R"("order")", "invalid type: string \"order\", expected struct Order"},
    };
    for (const auto& c : cases) {
        // The first element is a valid order, so the failure can come from the second alone and
        // shows that no partial list is returned.
        const std::string list = std::string("[{\"orderId\":1},") + c.order + "]";
        auto orders = read<std::vector<Order>>(list);
        ASSERT_FALSE(orders) << list;
        EXPECT_EQ(orders.error().message, c.error) << list;
    }
    // An explicit null counts as a missing key, even for the boolean and the list.
    auto nulls = read<std::vector<Order>>(R"([{"account":null,"finalStatus":null,"legs":null}])");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(json::to_json_text((*nulls)[0]), kAllNullOrder);
}

// The debug form uses the member names in snake case and wraps values in Some or None. It escapes
// the quote in the account, and it ends with last_fill_time, so fields left out of the JSON do
// show up here.
TEST(OrderRecord, DebugForm) {
    Order order;
    order.account = "A\"1";
    order.quantity = 5.0;
    order.legs = std::vector<OrderLeg>{OrderLeg{}};
    const std::string text = types::debug_text(order);
    EXPECT_TRUE(text.starts_with(
        R"(Order { account: Some("A\"1"), order_id: None, order_code: None, version: None,)"))
        << text;
    EXPECT_NE(text.find("legs: Some([OrderLeg { instrument: None,"), std::string::npos) << text;
    EXPECT_NE(text.find("quantity: Some(5.0)"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("last_fill_time: None }")) << text;
}

TEST(AccountRecords, MetricsAndAccountForms) {
    auto metrics = read<std::optional<AccountMetrics>>(R"({"equity":1000,"openPl":null})");
    // Two layers are tested: whether the read succeeded, and whether the optional inside the
    // result holds metrics. The second is looked at only if the first holds.
    ASSERT_TRUE(metrics && *metrics);
    EXPECT_EQ(json::to_json_text(**metrics),
              R"({"availableFunds":null,"openPl":null,"equity":1000.0,"initialMargin":null,)"
              R"("maintenanceMargin":null,"netLiquidation":null,"cashWithoutLoan":null,)"
              R"("stockBuyingPower":null,"settledFunds":null,"dayClosedPl":null,)"
              R"("dayNetPl":null,"dayOpenPl":null})");
    // A JSON null is a successful read of an empty optional, not an error.
    auto absent = read<std::optional<AccountMetrics>>("null");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    // Metrics take plain numbers: the text "NaN", which an order's quantity accepts as absent, is
    // an error here.
    auto nan = read<std::optional<AccountMetrics>>(R"({"equity":"NaN"})");
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().message, "invalid type: string \"NaN\", expected f64");

    Account account{.id = "A1", .paper_money = true, .trade_asset_types = {{"STOCK"}}};
    EXPECT_EQ(json::to_json_text(account),
              R"({"id":"A1","accountCode":null,"paperMoney":true,"cashType":null,)"
              R"("tradeAssetTypes":["STOCK"],"currency":null})");
}

TEST(PositionRecord, KeysTakeNumbersAsTextAndValuesPassThrough) {
    // instrumentId arrives as the number 4711 and is kept as text, and the integer -100 is written
    // as -100.0. The object in takeProfit is written back with its content unchanged.
    auto positions = read<std::vector<Position>>(
        R"([{"positionKey":{"instrumentId":4711,"positionCode":"P1"},"quantity":-100,)"
        R"("takeProfit":{"price":12.5},"stopLoss":null}])");
    ASSERT_TRUE(positions);
    const Position& p = positions->front();
    EXPECT_EQ(p.position_key->instrument_id, "4711");
    EXPECT_EQ(p.quantity, -100.0);
    EXPECT_EQ(json::to_json_text(p),
              R"({"uid":null,"accountId":null,"positionKey":{"instrumentId":"4711",)"
              R"("positionCode":"P1"},"quantity":-100.0,"cost":null,"costBasis":null,)"
              R"("openCost":null,"marginRate":null,"time":null,"modifiedTime":null,)"
              R"("userLogin":null,"takeProfit":{"price":12.5},"stopLoss":null,"symbol":null})");

    // The empty object is a valid position, so the error belongs to the second element. A quantity
    // in quotes is refused rather than converted.
    auto text_quantity = read<std::vector<Position>>(R"([{},{"quantity":"100"}])");
    ASSERT_FALSE(text_quantity);
    EXPECT_EQ(text_quantity.error().message, "invalid type: string \"100\", expected f64");
}

TEST(InstrumentRecord, ReadsAndRefuses) {
    // The key K appears twice inside additionalFields, where the later value wins and gives "b". A
    // repeated field of the record itself is an error instead, as the symbol case below shows.
    auto instrument = json::read_text_as<Instrument>(
        R"({"id":123,"currencyPrecision":2,"open":true,)"
        R"("additionalFields":{"VELOCITY_EASY_TO_BORROW":"true","K":"a","K":"b"}})");
    ASSERT_TRUE(instrument) << instrument.error().message;
    EXPECT_EQ(instrument->id, "123");
    EXPECT_EQ(instrument->currency_precision, 2);
    EXPECT_EQ(instrument->open, true);
    EXPECT_EQ(instrument->additional_fields->at("K"), "b");
    EXPECT_NE(json::to_json_text(*instrument).find(R"("id":"123","symbol":null)"),
              std::string::npos);

    struct Case {
        const char* text;
        const char* error;
    };
    // The two currencyPrecision cases fail for different reasons. 2.0 has the wrong type, while
    // 3000000000 is an integer but exceeds 2147483647, the largest i32, and is reported as an
    // invalid value. Inside additionalFields a null is refused too, though a null is accepted for
    // many fields of the records.
    const Case failures[] = {
        {R"({"currencyPrecision":2.0})", "invalid type: floating point `2.0`, expected i32"},
        {R"({"currencyPrecision":3000000000})",
         "invalid value: integer `3000000000`, expected i32"},
        {R"({"additionalFields":{"X":true}})", "invalid type: boolean `true`, expected a string"},
        {R"({"additionalFields":{"X":null}})", "invalid type: null, expected a string"},
        {R"({"symbol":"A","symbol":"B"})", "duplicate field `symbol`"},
        {R"({"symbol":"A",})", nullptr},  // not JSON at all: the parser's own text
    };
    for (const auto& c : failures) {
        auto result = json::read_text_as<Instrument>(c.text);
        ASSERT_FALSE(result) << c.text;
        // A null error means that the read has to fail but its wording is not pinned.
        if (c.error != nullptr) {
            EXPECT_EQ(result.error().message, c.error) << c.text;
        }
    }
}

TEST(ShortLocateRecords, StatusTextsAndNestedQuote) {
    // The quote is filled by position: quantity 100, rate 0.05, total 5.0, then the expiry. The
    // numbers agree, since 100 times 0.05 is 5.0, but the total is given here and not worked out
    // by the record.
    ShortLocateRequest request{.id = "L1",
                               .symbol = "GME",
                               .requested_quantity = 100,
                               .destination = "LOCATE",
                               .status = ShortLocateStatus::Quoted,
                               .quote = ShortLocateQuote{100, 0.05, 5.0, "2024-01-01T00:00:00Z"},
                               .created_at = "2024-01-01T00:00:00Z"};
    EXPECT_EQ(json::to_json_text(request),
              R"({"id":"L1","symbol":"GME","requestedQuantity":100,"destination":"LOCATE",)"
              R"("status":"QUOTED","quote":{"availableQuantity":100,"ratePerShare":0.05,)"
              R"("totalCost":5.0,"expiresAt":"2024-01-01T00:00:00Z"},)"
              R"("createdAt":"2024-01-01T00:00:00Z"})");
    // Without a quote the key remains and holds null, so readers of the output can count on
    // finding it.
    request.quote.reset();
    EXPECT_NE(json::to_json_text(request).find(R"("quote":null)"), std::string::npos);
    // Debug text shows the enumerator as Quoted, while the JSON above has QUOTED.
    EXPECT_NE(types::debug_text(request).find("status: Quoted"), std::string::npos);

    // Pairs the statuses with their output texts by hand, so a new status needs a row here to be
    // covered.
    const std::pair<ShortLocateStatus, const char*> texts[] = {
        {ShortLocateStatus::Pending, "PENDING"},   {ShortLocateStatus::Quoted, "QUOTED"},
        {ShortLocateStatus::Accepted, "ACCEPTED"}, {ShortLocateStatus::Declined, "DECLINED"},
        {ShortLocateStatus::Expired, "EXPIRED"},   {ShortLocateStatus::Failed, "FAILED"},
    };
    for (const auto& [status, text] : texts) {
        EXPECT_EQ(short_locate_status_text(status), text);
    }
}

// The symbol alone is given, and the five keys with no value must still be written, in this order.
TEST(PriceQuoteRecord, OnlyASymbolWritesFiveNulls) {
    EXPECT_EQ(json::to_json_text(PriceQuote{.symbol = "AAPL"}),
              R"({"symbol":"AAPL","bid":null,"ask":null,"last":null,"timestamp":null,)"
              R"("volume":null})");
}

}  // namespace
}  // namespace velmora
