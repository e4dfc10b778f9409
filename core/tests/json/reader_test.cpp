/*
 * Checks parsing, the strict reading of values into records and lists, and how a Value copies,
 * moves and is written out. Text goes through parse into a Value tree and then read_as, or in one
 * step through read_text_as; the two paths differ on repeated keys. Pair is the sample record, and
 * its read_json states which fields it has. Reader messages are compared in full, which makes
 * their wording part of the contract.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace velmora::json {
namespace {

// level starts at 7, not 0, so a test can tell an untouched default from a zero.
struct Pair {
    std::string name;
    std::optional<std::int64_t> count;
    std::int32_t level = 7;
};

// The order of these calls is the order of elements in the array form: name, count, level. The 3
// is the element count quoted in the "invalid length" message, so it has to follow the number of
// fields.
JsonResult<void> read_json(const Value& v, ReadMode mode, Pair& out) {
    RecordReader r(v, mode, "struct Pair", 3);
    r.required("name", out.name).optional("count", out.count).defaulted("level", out.level);
    return r.finish();
}

// 18446744073709551615 is the largest uint64, and a detour through double would round it. The text
// comes out in key order, a before b, though b was read first.
TEST(JsonParse, KeepsIntegersExactAndRemembersRepeatedKeys) {
    auto v = parse(R"({"b":1,"a":18446744073709551615,"b":2,"c":-9223372036854775808})");
    ASSERT_TRUE(v);
    const Object& o = *v->as_object();
    EXPECT_EQ(*o.find("b"), Value(2));
    EXPECT_EQ(*o.find("a")->as_uint64(), 18446744073709551615ULL);
    EXPECT_EQ(*o.find("c")->as_int64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(o.was_repeated("b"));
    EXPECT_FALSE(o.was_repeated("a"));
    EXPECT_EQ(to_text(*v), R"({"a":18446744073709551615,"b":2,"c":-9223372036854775808})");
}

TEST(JsonParse, RefusesWhatIsNotOneJsonValue) {
    for (const char* text : {"", "{", "{} x", "[1,]", "\"\xFF\"", "NaN", "{'a':1}"}) {
        EXPECT_FALSE(parse(text).has_value()) << text;
    }
    // 200 nested arrays are well-formed JSON, so only the depth limit can refuse them.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    auto refused = parse(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "recursion limit exceeded");
}

// A number written with a point or an exponent stays floating point even when whole, so 1e3 does
// not fit i64. An integer just past the range, such as 2147483648 for i32, is an "invalid value",
// not an "invalid type".
TEST(StrictReader, NoSilentConversions) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"name":5})", "invalid type: integer `5`, expected a string"},
        {R"({"name":"n","count":5.0})", "invalid type: floating point `5.0`, expected i64"},
        {R"({"name":"n","count":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        {R"({"name":"n","count":"5"})", "invalid type: string \"5\", expected i64"},
        {R"({"name":"n","count":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"name":"n","level":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"name":"n","level":true})", "invalid type: boolean `true`, expected i32"},
        {R"({"count":1})", "missing field `name`"},
        {R"("text")", "invalid type: string \"text\", expected struct Pair"},
        {R"([])", "invalid length 0, expected struct Pair with 3 elements"},
        {R"(["n",1,2,3])", "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.json);
        ASSERT_TRUE(v) << c.json;
        auto pair = read_as<Pair>(*v);
        ASSERT_FALSE(pair) << c.json;
        EXPECT_EQ(pair.error().message, c.error) << c.json;
    }
}

// A null count reads as empty, and the unknown key extra is passed over. The array may stop before
// level because that field is defaulted.
TEST(StrictReader, ReadsObjectAndArrayForms) {
    auto from_object = read_as<Pair>(*parse(R"({"name":"n","count":null,"extra":{"x":[1]}})"));
    ASSERT_TRUE(from_object);
    EXPECT_EQ(from_object->name, "n");
    EXPECT_EQ(from_object->count, std::nullopt);
    EXPECT_EQ(from_object->level, 7);

    auto from_array = read_as<Pair>(*parse(R"(["m",3])"));
    ASSERT_TRUE(from_array);
    EXPECT_EQ(from_array->name, "m");
    EXPECT_EQ(from_array->count, 3);
    EXPECT_EQ(from_array->level, 7);
}

// A parsed tree keeps the last value of a repeated key and read_as accepts that, while the text
// path refuses the repeat. A repeated key that the record does not know is no failure on either
// path.
TEST(StrictReader, DuplicatesFailOnlyWhenReadStraightFromText) {
    const char* text = R"({"name":"a","name":"b","unknown":1,"unknown":2})";
    auto from_text = read_text_as<Pair>(text);
    ASSERT_FALSE(from_text);
    EXPECT_EQ(from_text.error().message, "duplicate field `name`");

    auto from_tree = read_as<Pair>(*parse(text));
    ASSERT_TRUE(from_tree);
    EXPECT_EQ(from_tree->name, "b");

    auto unknown_repeated = read_text_as<Pair>(R"({"name":"a","x":1,"x":2})");
    EXPECT_TRUE(unknown_repeated);
}

// A list reads whole or fails with its first bad element's text, however long it is.
TEST(StrictReader, ListsFailAtTheirFirstBadElement) {
    std::string wide = "[";
    for (int n = 0; n < 100'000; ++n) {
        wide += n ? ",0" : "0";
    }
    wide += "]";
    struct Case {
        std::string json;
        std::size_t items;  // when it reads
        const char* error;  // when it does not
    };
    const Case cases[] = {
        {R"([{"name":"a"},["b",2]])", 2, nullptr},
        {"[]", 0, nullptr},
        {R"([{"name":"a"},5])", 0, "invalid type: integer `5`, expected struct Pair"},
        {R"([{"count":1},5])", 0, "missing field `name`"},
        {wide, 0, "invalid type: integer `0`, expected struct Pair"},
        {R"({"name":"a"})", 0, "invalid type: map, expected a sequence"},
    };
    for (const Case& c : cases) {
        // The wide case is 200,001 characters long, so only the first 40 go into a failure
        // message.
        const std::string shown = c.json.substr(0, 40);
        auto list = read_text_as<std::vector<Pair>>(c.json);
        if (c.error == nullptr) {
            ASSERT_TRUE(list) << shown << ": " << list.error().message;
            EXPECT_EQ(list->size(), c.items) << shown;
        } else {
            ASSERT_FALSE(list) << shown;
            EXPECT_EQ(list.error().message, c.error) << shown;
        }
    }
}

// Objects live behind a pointer in a value; copies still own their own, and a moved value is null.
TEST(JsonValue, ObjectsCopyDeeplyAndMovedValuesAreNull) {
    Value original = *parse(R"({"a":{"b":[1,{"c":"d"}]},"e":"f"})");
    Value copy = original;
    EXPECT_EQ(copy, original);
    // Changes the copy two levels down; a shared inner object would show the change in original
    // too.
    copy.as_object()->members.at("a").as_object()->members.at("b") = Value(true);
    EXPECT_EQ(to_text(copy), R"({"a":{"b":true},"e":"f"})");
    EXPECT_EQ(to_text(original), R"({"a":{"b":[1,{"c":"d"}]},"e":"f"})");
    EXPECT_NE(copy, original);

    copy = original;
    EXPECT_EQ(copy, original);
    Value taken = std::move(copy);
    EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): what a move leaves
    EXPECT_EQ(taken, original);
    Value assigned;
    assigned = std::move(taken);
    EXPECT_TRUE(taken.is_null());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(describe(assigned), "map");
    EXPECT_EQ(to_text(assigned), to_text(original));
}

TEST(JsonWriter, EscapesAndReplacesInvalidUtf8) {
    Writer w;
    w.begin_object();
    w.key("t");
    // The lone \xFF becomes one U+FFFD, and the cut-off \xE2\x82 becomes two, one per byte. \x7f
    // passes through unescaped.
    w.string("q\"b\\s/\n\t\x01\x7f \xC3\xA9 bad\xFF end\xE2\x82");
    w.key("e");
    w.begin_array();
    w.end_array();
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\"t\":\"q\\\"b\\\\s/\\n\\t\\u0001\x7f \xC3\xA9 bad\xEF\xBF\xBD "
              "end\xEF\xBF\xBD\xEF\xBF\xBD\",\"e\":[]}");
}

}  // namespace
}  // namespace velmora::json
