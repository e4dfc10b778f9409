#include "commands/command_args.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace velmora::gui::commands {
namespace {

json::Value args_of(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : json::Value{};
}

template <class Spec>
std::string failure_of(std::string_view command, std::string_view args, Spec spec) {
    const json::Value value = args_of(args);
    auto read = CommandArgs(command, value).read(spec);
    return read ? "read" : read.error();
}

TEST(CommandArgs, TurnsAwayMissingAndUnreadableArgumentsWithTheCommandLayersText) {
    EXPECT_EQ(failure_of("switch_account", "{}", Required<std::string>{"accountId"}),
              "invalid args `accountId` for command `switch_account`: command switch_account "
              "missing required key accountId");
    EXPECT_EQ(
        failure_of("switch_account", R"({"accountId":null})", Required<std::string>{"accountId"}),
        "invalid args `accountId` for command `switch_account`: invalid type: null, "
        "expected a string");
    EXPECT_EQ(
        failure_of("cancel_order", R"({"orderChainId":5})", Required<std::string>{"orderChainId"}),
        "invalid args `orderChainId` for command `cancel_order`: invalid type: integer "
        "`5`, expected a string");
    EXPECT_EQ(failure_of("place_order", R"({"quantity":"5"})", Required<double>{"quantity"}),
              "invalid args `quantity` for command `place_order`: invalid type: string \"5\", "
              "expected f64");
    EXPECT_EQ(failure_of("request_short_locate", R"({"quantity":1.5})",
                         Required<std::int64_t>{"quantity"}),
              "invalid args `quantity` for command `request_short_locate`: invalid type: "
              "floating point `1.5`, expected i64");
    // An argument list that is not an object has no keys at all.
    EXPECT_EQ(failure_of("save_theme", R"(["dark"])", Required<std::string>{"theme"}),
              "invalid args `theme` for command `save_theme`: command save_theme missing "
              "required key theme");
    EXPECT_EQ(failure_of("place_order", R"({"price":"1"})", Optional<double>{"price"}),
              "invalid args `price` for command `place_order`: invalid type: string \"1\", "
              "expected f64");
}

TEST(CommandArgs, ReadsValuesAndTakesMissingOrNullOptionalsAsAbsent) {
    const json::Value value = args_of(R"({"quantity":5,"price":null,"symbols":["A","B"]})");
    const CommandArgs args("place_order", value);
    EXPECT_EQ(args.read(Required<double>{"quantity"}).value(), 5.0);  // a whole number
    EXPECT_EQ(args.read(Optional<double>{"price"}).value(), std::nullopt);
    EXPECT_EQ(args.read(Optional<double>{"stopPrice"}).value(), std::nullopt);
    EXPECT_EQ(args.read(Required<std::vector<std::string>>{"symbols"}).value(),
              (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace velmora::gui::commands
