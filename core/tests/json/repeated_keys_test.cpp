#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/reader.hpp"

namespace velmora::json {
namespace {

// {"k0":0,"k0":1,"k1":0,"k1":1,...}: every key twice, the second value 1.
std::string object_of_repeated_keys(int keys) {
    std::string text = "{";
    for (int n = 0; n < keys; ++n) {
        text += fmt::format(R"({}"k{}":0,"k{}":1)", n == 0 ? "" : ",", n, n);
    }
    return text + "}";
}

// A text of many repeated keys (the kind that once cost seconds) keeps the last value of each and
// still knows every repeated key, so a reader that refuses duplicates refuses it.
TEST(JsonRepeatedKeys, ManyRepeatedKeysKeepTheLastValueAndAreAllKnown) {
    constexpr int kKeys = 80'000;
    auto parsed = parse(object_of_repeated_keys(kKeys));
    ASSERT_TRUE(parsed) << parsed.error().message;
    const Object& object = *parsed->as_object();
    EXPECT_EQ(object.members.size(), static_cast<std::size_t>(kKeys));
    EXPECT_EQ(object.repeated_keys.size(), static_cast<std::size_t>(kKeys));
    for (int n : {0, 1, kKeys / 2, kKeys - 1}) {
        const std::string key = fmt::format("k{}", n);
        EXPECT_EQ(*object.find(key), Value(1)) << key;
        EXPECT_TRUE(object.was_repeated(key)) << key;
    }
    EXPECT_FALSE(object.was_repeated("absent"));
}

TEST(JsonRepeatedKeys, OnlyKeysThatCameTwiceCountAsRepeated) {
    struct Case {
        const char* text;
        std::vector<std::string> repeated;
    };
    const std::vector<Case> cases = {
        {R"({"a":1,"b":2})", {}},
        {R"({"a":1,"a":2,"a":3})", {"a"}},
        {R"({"b":1,"a":1,"b":2,"a":2})", {"a", "b"}},
        {R"({"a":{"a":1},"b":{"a":1,"a":2}})", {}},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        const auto& keys = parsed->as_object()->repeated_keys;
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), c.repeated) << c.text;
    }
}

}  // namespace
}  // namespace velmora::json
