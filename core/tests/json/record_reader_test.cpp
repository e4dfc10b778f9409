/*
 * Pins which failure a RecordReader reports when a value has more than one, and how the object and
 * array forms treat absent fields. Each record type has a read_json that names its fields on a
 * RecordReader and returns what finish() gives. The ReadMode is handed through to the reader, and
 * a repeated known key is a failure only when reading straight from text.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::json {
namespace {

// A record with one field of each presence, in this declaration order.
struct Sample {
    std::string name;                   // required
    std::optional<std::int64_t> count;  // optional
    std::int64_t size = 0;              // defaulted
};

// The order of these calls fixes the array positions: ["n", 4] gives name and count, and leaves
// size at its default.
JsonResult<void> read_json(const Value& v, ReadMode mode, Sample& out) {
    RecordReader r(v, mode, "struct Sample", 3);
    r.required("name", out.name).optional("count", out.count).defaulted("size", out.size);
    return r.finish();
}

// A record of one field, for the singular element count.
struct Single {
    std::string only;
};

JsonResult<void> read_json(const Value& v, ReadMode mode, Single& out) {
    // With a count of 1 the length message says "1 element", not "elements".
    RecordReader r(v, mode, "struct Single", 1);
    r.required("only", out.only);
    return r.finish();
}

// Gives the error text, or "read" on success, so a table can hold both outcomes in one column.
std::string failure_of_tree(std::string_view text) {
    auto tree = parse(text);
    EXPECT_TRUE(tree) << text;
    auto read = read_as<Sample>(*tree);
    return read ? std::string("read") : read.error().message;
}

// Objects are visited in key order, arrays by position: in [1, "x"] the bad name at position 0 is
// reported, though in the object form count comes first.
TEST(RecordReader, ReportsTheFailureInTheOrderTheValueIsVisited) {
    struct Case {
        const char* text;
        const char* failure;
    };
    const Case cases[] = {
        {R"({"count": 1})", "missing field `name`"},
        // A value that does not fit wins over a missing key ...
        {R"({"size": "7"})", "invalid type: string \"7\", expected i64"},
        // ... and among such values the one whose key sorts first, whatever the declaration order.
        {R"({"name": 1, "count": "x"})", "invalid type: string \"x\", expected i64"},
        {R"({"name": "n", "size": null})", "invalid type: null, expected i64"},
        {R"([])", "invalid length 0, expected struct Sample with 3 elements"},
        {R"(["n", null, 1, 2])", "invalid length 4, expected fewer elements in array"},
        {R"([1, "x"])", "invalid type: integer `1`, expected a string"},
        {R"("n")", "invalid type: string \"n\", expected struct Sample"},
        {R"({"name": "n"})", "read"},
        {R"(["n", 5])", "read"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of_tree(c.text), c.failure) << c.text;
    }
}

// In an object an absent count is simply empty, but in an array its place cannot be left out:
// ["n"] fails while ["n", 4] reads.
TEST(RecordReader, ShortArrayRequiresAnOptionalFieldButDefaultsADefaultedOne) {
    EXPECT_EQ(failure_of_tree(R"(["n"])"),
              "invalid length 1, expected struct Sample with 3 elements");
    auto read = read_as<Sample>(*parse(R"(["n", 4])"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->count, 4);
    EXPECT_EQ(read->size, 0);
}

TEST(RecordReader, OneFieldRecordNamesASingleElement) {
    auto read = read_as<Single>(*parse("[]"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "invalid length 0, expected struct Single with 1 element");
}

TEST(RecordReader, RepeatedKnownKeyFailsOnlyWhenReadStraightFromText) {
    constexpr std::string_view text = R"({"name": "a", "name": "b", "other": 1, "other": 2})";
    auto from_text = read_text_as<Sample>(text);
    ASSERT_FALSE(from_text);
    EXPECT_EQ(from_text.error().message, "duplicate field `name`");

    auto from_tree = read_as<Sample>(*parse(text));
    ASSERT_TRUE(from_tree);
    EXPECT_EQ(from_tree->name, "b");
}

}  // namespace
}  // namespace velmora::json
