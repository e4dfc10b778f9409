/*
 * Checks how one push message is read into type, account id and body, and how a JSON value becomes
 * plain text. Each test walks a table whose JSON columns are parsed by the same parser, so values
 * are compared as trees and spacing or key order in the table does not matter. Errors are compared
 * by how they begin.
 */
#include "dxtrade/types/envelope.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace velmora::dxtrade::types {
namespace {

// The result is dereferenced unchecked, so text must be valid JSON; it is meant for the literals
// in the tables.
json::Value tree(std::string_view text) {
    return *json::parse(text);
}

TEST(WsEnvelope, ReadsObjectAndArrayForms) {
    struct Case {
        std::string_view text;
        std::string_view type;
        std::string_view account_id;  // as JSON text
        std::string_view body;        // as JSON text
    };
    // The array form goes by position: type, account id, body. Parts left out become null in both
    // forms, and the account id keeps its JSON kind, so 7 stays a number. A key repeated inside
    // the body is allowed and the last one wins: {"a":1,"a":2} reads as {"a":2}.
    const Case cases[] = {
        {R"({"type":"ACCOUNTS"})", "ACCOUNTS", "null", "null"},
        {R"({"body":[1],"accountId":"A-1","type":"ORDERS","extra":{"x":[1,2]}})", "ORDERS",
         R"("A-1")", "[1]"},
        {R"({"type":"QUOTE","accountId":7,"body":{"a":1,"a":2}})", "QUOTE", "7", R"({"a":2})"},
        {R"(["ACCOUNTS"])", "ACCOUNTS", "null", "null"},
        {R"(["ORDERS",42,[]])", "ORDERS", "42", "[]"},
        {" \n{\"type\":\"X\"}\t ", "X", "null", "null"},
        // Unknown keys are skipped even when they repeat.
        {R"({"type":"X","other":1,"other":2})", "X", "null", "null"},
    };
    for (const Case& c : cases) {
        auto envelope = read_envelope(c.text);
        ASSERT_TRUE(envelope) << c.text << ": " << envelope.error().message;
        EXPECT_EQ(envelope->type, c.type) << c.text;
        EXPECT_EQ(envelope->account_id, tree(c.account_id)) << c.text;
        EXPECT_EQ(envelope->body, tree(c.body)) << c.text;
    }
}

TEST(WsEnvelope, RefusesWhatIsNotOneEnvelope) {
    struct Case {
        std::string_view text;
        std::string_view failure;  // the start of the error text
    };
    // The envelope's own keys may not repeat, unlike unknown keys or those inside the body. The
    // type is required and must be a string, an array may hold at most three elements, and
    // anything after the first value is a parse error, even a second good envelope.
    const Case cases[] = {
        {R"({"body":1})", "missing field `type`"},
        {R"({"type":"X","body":1,"body":2})", "duplicate field `body`"},
        {R"({"type":"X","type":"Y"})", "duplicate field `type`"},
        {R"([])", "invalid length 0, expected struct WsEnvelope with 3 elements"},
        {R"(["X",null,null,4])", "invalid length 4, expected fewer elements in array"},
        {R"({"type":5})", "invalid type: integer `5`, expected a string"},
        {R"("ACCOUNTS")", "invalid type: string \"ACCOUNTS\", expected struct WsEnvelope"},
        {R"(12)", "invalid type: integer `12`, expected struct WsEnvelope"},
        {R"(true)", "invalid type: boolean `true`, expected struct WsEnvelope"},
        {R"(null)", "invalid type: null, expected struct WsEnvelope"},
        {R"({"type":"X"} 5)", "parse error"},
        {R"({"type":"X"}{"type":"Y"})", "parse error"},
        {"", "parse error"},
    };
    for (const Case& c : cases) {
        auto envelope = read_envelope(c.text);
        ASSERT_FALSE(envelope) << c.text;
        EXPECT_TRUE(envelope.error().message.starts_with(c.failure))
            << c.text << ": " << envelope.error().message;
    }
}

TEST(ValueToString, GivesTextOfAnyValue) {
    struct Case {
        std::string_view json;
        std::string_view text;
    };
    // A string loses its quotes and null becomes empty text, so null and "" can't be told apart
    // afterwards. Numbers keep their form: 12.0 keeps its fraction, and the largest unsigned
    // 64-bit value loses no digits. Arrays and objects come out without spaces, with object keys
    // sorted.
    const Case cases[] = {
        {"null", ""},        {"12345", "12345"},  {"-7", "-7"},
        {"1.5", "1.5"},      {"12.0", "12.0"},    {"18446744073709551615", "18446744073709551615"},
        {R"("abc")", "abc"}, {R"("")", ""},       {"true", "true"},
        {"false", "false"},  {"[1, 2]", "[1,2]"}, {R"({"b": 1, "a": "x"})", R"({"a":"x","b":1})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_to_string(tree(c.json)), c.text) << c.json;
    }
}

}  // namespace
}  // namespace velmora::dxtrade::types
