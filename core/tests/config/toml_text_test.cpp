/*
 * Checks the TOML writer and reader against each other and against exact text. Most tests put one
 * value in a Config, write it, compare the line it produced, then read the text back and expect
 * the same value. Comparing the text as well matters because a writer and reader that shared a
 * mistake would still agree with each other. The remaining tests pin the error messages for text
 * that is not UTF-8 and for broken syntax.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "config/toml_reader.hpp"
#include "config/toml_writer.hpp"

namespace velmora::config {
namespace {

Config with_theme(std::string theme) {
    Config config;
    config.hotkeys.clear();
    config.theme = std::move(theme);
    return config;
}

// The line the writer gives the theme, which comes first when the hotkey list is empty.
std::string theme_line(const std::string& theme) {
    std::string text = write_config_toml(with_theme(theme)).value();
    // Skips the first line of the output and returns the second without its newline, so the theme
    // has to stand right after the first line.
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(TomlStrings, EscapesWhatBasicStringsCannotHoldAndReadsBackUnchanged) {
    struct Case {
        std::string value;
        const char* line;
    };
    const Case cases[] = {
        {"plain", "theme = \"plain\""},
        {"say \"hi\" \\ bye", R"(theme = "say \"hi\" \\ bye")"},
        {"a\tb\nc\rd\be\ff", R"(theme = "a\tb\nc\rd\be\ff")"},
        {std::string("nul\0x", 5), R"(theme = "nul\u0000x")"},
        {"\x01\x1f\x7f", R"(theme = "\u0001\u001F\u007F")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "theme = \"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"'single' and ''' triple", "theme = \"'single' and ''' triple\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theme_line(c.value), c.line);
        std::expected<Config, std::string> read =
            read_config_toml(write_config_toml(with_theme(c.value)).value());
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->theme, c.value);
    }
}

// The byte 0xFF occurs nowhere in valid UTF-8, so the writer has to refuse the value and name the
// key that holds it.
TEST(TomlStrings, TextThatIsNotUtf8CannotBeWritten) {
    EXPECT_EQ(write_config_toml(with_theme("bad \xff")).error(),
              "the text of `theme` is not valid UTF-8");
}

TEST(TomlNumbers, FloatsUseTheShortestTextAndTomlsWordsForTheRest) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.05, "0.05"},
        {-0.25, "-0.25"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-6, "1e-6"},
        {1e16, "1e+16"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const Case& c : cases) {
        Config config;
        config.hotkeys = {{.key = "k", .action = "a", .quantity = c.value}};
        const std::string text = write_config_toml(config).value();
        // The newlines on both sides make this match a whole line, so 1.0 is not found inside a
        // longer number such as 1.05.
        EXPECT_NE(text.find(std::string("\nquantity = ") + c.text + "\n"), std::string::npos)
            << c.text;

        std::expected<Config, std::string> read = read_config_toml(text);
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        const double back = read->hotkeys.at(0).quantity.value();
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(back));
        } else {
            EXPECT_EQ(back, c.value) << c.text;
            // -0.0 == 0.0 holds, so the comparison above would miss a lost minus sign.
            EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.text;
        }
    }
}

TEST(TomlNumbers, RefreshMsUpToTheLargestTomlInteger) {
    Config config;
    // This is 2^63 - 1, the top of the signed 64-bit range, though the field is given an unsigned
    // value.
    config.tui.refresh_ms = 9223372036854775807u;
    std::expected<Config, std::string> read = read_config_toml(write_config_toml(config).value());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->tui.refresh_ms, 9223372036854775807u);
}

TEST(TomlReader, SyntaxErrorsNameTheirPosition) {
    // The header lacks its closing bracket: [broker fills columns 1 to 7, so the error falls on
    // the newline at column 8.
    EXPECT_EQ(read_config_toml("[broker\nbase_url = \"\"\n").error(),
              "Error while parsing table header at line 1, column 8");
}

}  // namespace
}  // namespace velmora::config
