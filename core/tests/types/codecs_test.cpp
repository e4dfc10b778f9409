/*
 * Pins down the conversions between JSON values and record fields: text that may arrive as a
 * number, numbers that may arrive as "NaN", and millisecond times written as UTC text. Readers get
 * a tree built by parsed(), and writers are checked by the exact text they leave in a
 * json::Writer.
 */
#include "types/codecs.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/parse.hpp"

namespace velmora::types {
namespace {

// Bad test JSON is recorded as a failure, and a default value is returned so that the remaining
// cases still run.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value{};
}

TEST(StringOrNumber, ReadsEveryKindOfValue) {
    struct Case {
        const char* json;
        std::optional<std::string> text;
    };
    // The text comes from the parsed value, not from the source spelling: 1e3 gives 1000.0, and
    // object keys come out sorted. 18446744073709551615 is the largest unsigned 64-bit integer and
    // stays exact; the 23-digit number does not fit and comes back as a rounded double.
    const Case cases[] = {
        {"12345", "12345"},
        {"\"12345\"", "12345"},
        {"\" Ab \"", " Ab "},
        {"\"a\\u00e9\\n\"", "a\xC3\xA9\n"},
        {"-7", "-7"},
        {"123.0", "123.0"},
        {"1e3", "1000.0"},
        {"true", "true"},
        {"false", "false"},
        {"null", std::nullopt},
        {"[1,2.5]", "[1,2.5]"},
        {"{\"b\":1,\"a\":[true]}", "{\"a\":[true],\"b\":1}"},
        {"12345678901234567890123", "1.2345678901234568e+22"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_string_or_number(parsed(c.json)), c.text) << c.json;
    }
}

TEST(StringOrNumber, WritesAStringOrNull) {
    json::Writer w;
    w.begin_array();
    write_string_or_number(w, std::string("12345"));
    write_string_or_number(w, std::nullopt);
    w.end_array();
    EXPECT_EQ(w.text(), "[\"12345\",null]");
}

TEST(NanAsNone, OnlyNumbersAreValues) {
    // Text is never converted, so "5" in quotes is as absent as "NaN".
    for (const char* none : {"\"NaN\"", "\"5\"", "\"\"", "\"1.5\"", "null", "true", "[]", "{}"}) {
        EXPECT_EQ(read_nan_as_none(parsed(none)), std::nullopt) << none;
    }
    EXPECT_EQ(read_nan_as_none(parsed("5")), 5.0);
    EXPECT_EQ(read_nan_as_none(parsed("-2.5")), -2.5);

    json::Writer w;
    // JSON has no NaN or infinity, so both are written as null, like an absent value.
    w.begin_array();
    write_nan_as_none(w, 5.0);
    write_nan_as_none(w, std::numeric_limits<double>::quiet_NaN());
    write_nan_as_none(w, -std::numeric_limits<double>::infinity());
    write_nan_as_none(w, std::nullopt);
    w.end_array();
    EXPECT_EQ(w.text(), "[5.0,null,null,null]");
}

TEST(EpochMsToIso, BoundariesAndCutOffMilliseconds) {
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    // Milliseconds are dropped, not rounded: 999 stays in second 0 and 1234 gives second 1. Before
    // 1970 whole seconds work, but -1 and -1500 give empty text, as do the extremes of the type.
    // Year 0 is written 0000, the second before it falls in -0001, and years past 9999 take a plus
    // sign.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {999, "1970-01-01T00:00:00Z"},
        {1234, "1970-01-01T00:00:01Z"},
        {1700000000123, "2023-11-14T22:13:20Z"},
        {-1000, "1969-12-31T23:59:59Z"},
        {-86400000, "1969-12-31T00:00:00Z"},
        {-62167219200000, "0000-01-01T00:00:00Z"},
        {-62167219201000, "-0001-12-31T23:59:59Z"},
        {-60589296000000, "0050-01-01T00:00:00Z"},
        {253402300799999, "9999-12-31T23:59:59Z"},
        {253402300800000, "+10000-01-01T00:00:00Z"},
        {-1, ""},
        {-1500, ""},
        {std::numeric_limits<std::int64_t>::max(), ""},
        {std::numeric_limits<std::int64_t>::min(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(epoch_ms_to_iso(c.ms), c.text) << c.ms;
    }
}

}  // namespace
}  // namespace velmora::types
