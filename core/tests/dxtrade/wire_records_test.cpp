/*
 * Pins how strictly the push bodies and the suggest reply are read from JSON, down to the wording
 * of the errors. Tables pair a text with its expected error, where an empty string means that it
 * reads, and follow-up checks look at the values obtained. Push bodies are parsed into a tree
 * first and then converted, so a repeated key resolves to its last value; the suggest reply is
 * read straight from text and refuses repeats of the keys it knows.
 */
#include "dxtrade/types/wire_records.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace velmora::dxtrade::types {
namespace {

// The tree is dereferenced even after a failed parse, so the text must be valid JSON. Errors from
// the conversion are returned to the caller, since most tables expect them.
template <class T>
json::JsonResult<T> read_body(std::string_view text) {
    auto tree = json::parse(text);
    EXPECT_TRUE(tree) << text;
    return json::read_as<T>(*tree);
}

// The error text of reading `text` as T, or "" when it reads.
template <class T>
std::string failure(std::string_view text) {
    auto read = read_body<T>(text);
    return read ? std::string() : read.error().message;
}

// Both members are views, so they must refer to text that outlives the table; the string literals
// used here do.
struct FailureCase {
    std::string_view body;
    std::string_view failure;  // "" when the body reads
};

// T cannot be deduced from the table and has to be named in each call. Messages must match in
// full, not just at the start.
template <class T>
void expect_failures(const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
        EXPECT_EQ(failure<T>(c.body), c.failure) << c.body;
    }
}

TEST(AccountsBody, ReadsAccountsWithAnyIdAndFailsAsAWhole) {
    // A record may come as an object or as an array of its fields in order. As an object both keys
    // may be missing, but an array needs at least the first element: [] fails and [null] reads.
    // Three elements for two fields are refused. A missing list is accepted while null is not, and
    // one account without an id fails the entire body.
    expect_failures<AccountsBody>({
        {"{}", ""},
        {R"({"currentAccount": null, "availableAccounts": []})", ""},
        {R"({"availableAccounts": [{"id": 1}, {"accountCode": "X"}]})", "missing field `id`"},
        {R"({"availableAccounts": [{"id": 1, "paperMoney": "true"}]})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"availableAccounts": null})", "invalid type: null, expected a sequence"},
        {"[]", "invalid length 0, expected struct AccountsBody with 2 elements"},
        {"[null]", ""},
        {R"([null, [], 3])", "invalid length 3, expected fewer elements in array"},
        {R"("accounts")", "invalid type: string \"accounts\", expected struct AccountsBody"},
        {R"({"currentAccount": []})",
         "invalid length 0, expected struct DxTradeAccount with 6 elements"},
    });

    // Covers the lenient side: an unknown key with nested content is skipped, and the id may be
    // text, a number or null.
    auto body = read_body<AccountsBody>(
        R"({"currentAccount": {"id": "A-1", "accountCode": "C1", "paperMoney": true,
                               "cashType": "MARGIN", "tradeAssetTypes": ["STOCK"],
                               "currency": "USD", "unknown": {"nested": [1, {"x": 2}]}},
            "availableAccounts": [{"id": 12345}, {"id": null}, ["B-2", "C2"]]})");
    ASSERT_TRUE(body) << body.error().message;
    const DxTradeAccount current{"A-1", "C1", true, "MARGIN", std::vector<std::string>{"STOCK"},
                                 "USD"};
    EXPECT_EQ(body->current_account, current);
    // Has to be an ASSERT, because the elements are indexed below.
    ASSERT_EQ(body->available_accounts.size(), 3u);
    EXPECT_EQ(body->available_accounts[0].id, json::Value(12345));
    // The key must be present but may be null, and the null is kept as a JSON value. Leaving the
    // key out is an error, as the table above shows.
    EXPECT_EQ(body->available_accounts[1].id, json::Value(nullptr));
    // The array form fills fields by position, so "B-2" is the id and "C2" the account code; the
    // remaining fields keep their defaults.
    DxTradeAccount positional;
    positional.id = "B-2";
    positional.account_code = "C2";
    EXPECT_EQ(body->available_accounts[2], positional);
}

TEST(AccountMetricsBody, MetricsAreOptional) {
    // Here null and a missing key are both fine, and so is an empty array, which the accounts body
    // refuses. A number sent as text is still an error, even "NaN".
    expect_failures<AccountMetricsBody>({
        {"{}", ""},
        {R"({"allMetrics": null})", ""},
        {R"({"allMetrics": {"equity": "NaN"}})", "invalid type: string \"NaN\", expected f64"},
        {"[]", ""},
        {R"("x")", "invalid type: string \"x\", expected struct AccountMetricsBody"},
    });
    auto body =
        read_body<AccountMetricsBody>(R"({"allMetrics": {"equity": 1000, "openPl": null}})");
    ASSERT_TRUE(body);
    // The whole number 1000 is read as the double 1000.0, and a null metric leaves its field as in
    // a fresh record.
    AccountMetrics expected;
    expected.equity = 1000.0;
    EXPECT_EQ(body->all_metrics, expected);
}

TEST(UserSettingsBody, EverySettingMustBeText) {
    // Numbers are not turned into text, so a single 2 among the settings fails the body. The
    // settings key itself is required, but its map may be empty.
    expect_failures<UserSettingsBody>({
        {R"({"settings": {}})", ""},
        {R"({"settings": {"a": "1", "b": 2}})", "invalid type: integer `2`, expected a string"},
        {R"({"settings": {"a": null}})", "invalid type: null, expected a string"},
        {R"({"settings": []})", "invalid type: sequence, expected a map"},
        {"{}", "missing field `settings`"},
        {"[]", "invalid length 0, expected struct UserSettingsBody with 1 element"},
    });
    // The key is sent twice, and the later value "w" replaces "v".
    auto body = read_body<UserSettingsBody>(R"({"settings": {"k": "v", "k": "w"}})");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->settings, (std::map<std::string, std::string>{{"k", "w"}}));
}

TEST(DefaultRoutesBody, MapsAccountsToRoutesPerInstrumentType) {
    // Both levels are strict: an account needs a map, and each route in it must be a string.
    expect_failures<DefaultRoutesBody>({
        {R"({"defaultRoutes": {"A1": null}})", "invalid type: null, expected a map"},
        {R"({"defaultRoutes": {"A1": {"STOCK": 1}}})",
         "invalid type: integer `1`, expected a string"},
        {"{}", "missing field `defaultRoutes`"},
    });
    auto body = read_body<DefaultRoutesBody>(R"({"defaultRoutes": {"A1": {"STOCK": "SMART"}}})");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->default_routes.at("A1").at("STOCK"), "SMART");
}

TEST(ShortLocateDestinationsBody, CodesDefaultToNone) {
    // Leaving the key out and sending null differ: the first reads, the second is an error.
    expect_failures<ShortLocateDestinationsBody>({
        {"{}", ""},
        {R"({"destinationCodes": ["A", "B"]})", ""},
        {R"({"destinationCodes": null})", "invalid type: null, expected a sequence"},
        {R"({"destinationCodes": [1]})", "invalid type: integer `1`, expected a string"},
    });
}

TEST(ShortLocateOrderWire, OnlyTheOrderIdIsRequired) {
    using Orders = std::vector<ShortLocateOrderWire>;
    // An id must be written as an integer, so 7.0 and 1e3 are refused although their values are
    // whole. 9223372036854775808 is one more than the largest signed 64-bit number, which makes it
    // an invalid value and not an invalid type. Optional fields may be absent but not null, and
    // one bad order fails the list.
    expect_failures<Orders>({
        {R"([{"orderId": 7}])", ""},
        {R"([{"orderId": 7.0}])", "invalid type: floating point `7.0`, expected i64"},
        {R"([{"orderId": 1e3}])", "invalid type: floating point `1000.0`, expected i64"},
        {R"([{"orderId": 9223372036854775808}])",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"([{"orderId": 7}, {"symbol": "AAPL"}])", "missing field `orderId`"},
        {R"([{"orderId": 7, "symbol": null}])", "invalid type: null, expected a string"},
        {R"([{"orderId": 7, "accountId": 12}])", "invalid type: integer `12`, expected a string"},
        {R"([{"orderId": "7"}])", "invalid type: string \"7\", expected i64"},
        {R"({"orderId": 7})", "invalid type: map, expected a sequence"},
        {R"([[]])", "invalid length 0, expected struct ShortLocateOrderWire with 15 elements"},
    });

    auto orders = read_body<Orders>(R"([{"orderId": 7}, {"orderId": 1, "orderId": 2}])");
    ASSERT_TRUE(orders);
    ShortLocateOrderWire expected;
    expected.order_id = 7;
    EXPECT_EQ((*orders)[0], expected);
    EXPECT_EQ((*orders)[1].order_id, 2);  // the last of repeated keys counts in a push body
}

TEST(ShortLocateUpdateBody, EveryFieldIsOptionalAndTyped) {
    // The ids are strings here, while an order's id is an integer, so the two records cannot share
    // one id type.
    expect_failures<ShortLocateUpdateBody>({
        {"{}", ""},
        {R"({"id": 42})", "invalid type: integer `42`, expected a string"},
        {R"({"requestId": 42})", "invalid type: integer `42`, expected a string"},
        {R"({"quantity": 1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"rate": "0.1"})", "invalid type: string \"0.1\", expected f64"},
    });
    auto body = read_body<ShortLocateUpdateBody>("{}");
    ASSERT_TRUE(body);
    // An empty object must give the same record as default construction, so no field is filled in
    // on reading.
    EXPECT_EQ(*body, ShortLocateUpdateBody{});
}

TEST(SuggestResponse, ReadsStraightFromTextRefusingRepeatedKeys) {
    struct Case {
        std::string_view text;
        std::string_view failure;
    };
    // A repeated known key is an error, a repeated unknown one is skipped. Text after the document
    // is refused at its one-based column: the object takes 12 characters, a space follows, and x
    // is at 14. Seven positional elements are one list entry too long for a suggestion.
    const Case cases[] = {
        {"{}", ""},
        {R"({"root": {}})", ""},
        {R"({"root": null})", "invalid type: null, expected struct MultiAssetRoot"},
        {R"({"root": {"suggests": [{"name": "A", "name": "B"}]}})", "duplicate field `name`"},
        {R"({"root": {"suggests": [{"unknown": 1, "unknown": 2}]}})", ""},
        {R"({"root": {}} x)", "parse error at line 1, column 14"},
        {R"({"root": {"suggests": [[null, "A", null, null, null, null, 1]]}})",
         "invalid length 7, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        auto read = read_suggest_response(c.text);
        const std::string message = read ? std::string() : read.error().message;
        // Compares only the start of the message. Since any text starts with an empty string, the
        // second condition is needed: without it, a case that should read would pass with any
        // error.
        EXPECT_TRUE(message.starts_with(c.failure) && message.empty() == c.failure.empty())
            << c.text << ": " << message;
    }

    auto reply = read_suggest_response(R"({"root": {"suggests": [{"id": 5, "tickSize": 0.01}]}})");
    ASSERT_TRUE(reply);
    // Has to hold before the first suggestion is read by index.
    ASSERT_EQ(reply->root.suggests.size(), 1u);
    DxTradeSuggest expected;
    expected.id = json::Value(5);
    expected.tick_size = 0.01;
    EXPECT_EQ(reply->root.suggests[0], expected);
    auto null_id = read_suggest_response(R"({"root": {"suggests": [{"id": null}]}})");
    ASSERT_TRUE(null_id);
    // A null id becomes an absent one here, unlike in an account, where it stays a JSON null.
    EXPECT_EQ(null_id->root.suggests[0].id, std::nullopt);
}

}  // namespace
}  // namespace velmora::dxtrade::types
