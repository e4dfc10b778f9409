// Reading records from JSON text in tests the way the push decoder does: parse into a tree, then
// read the tree (so repeated keys keep their last value). Table helpers for reader failures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/parse.hpp"
#include "json/reader.hpp"

namespace velmora::test_support {

// `text` read as T from its tree; fails the test when `text` is not JSON at all.
template <class T>
json::JsonResult<T> read_tree_as(std::string_view text) {
    auto tree = json::parse(text);
    EXPECT_TRUE(tree) << text;
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    return json::read_as<T>(*tree);
}

// `text` read as T, for inputs a test knows to be readable; a default T when it is not.
template <class T>
T read_tree(std::string_view text) {
    auto read = read_tree_as<T>(text);
    EXPECT_TRUE(read) << text << ": " << read.error().message;
    return read ? std::move(*read) : T{};
}

struct ReadCase {
    std::string_view text;
    std::string_view failure;  // the reader's whole error text; "" when the text reads
};

// Checks each case's reading of T: the exact failure, or that it reads.
template <class T>
void expect_read_failures(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        auto read = read_tree_as<T>(c.text);
        EXPECT_EQ(read ? std::string() : read.error().message, c.failure) << c.text;
    }
}

}  // namespace velmora::test_support
