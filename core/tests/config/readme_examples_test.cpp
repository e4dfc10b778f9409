// The example configurations of README.md load as they stand: each ```toml block, read from the
// README itself, is written to a temporary HOME's configuration file and loaded from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "support/temp_home.hpp"

namespace velmora::config {
namespace {

// Jumps from one opening fence to the next and takes the text up to the closing fence, in document
// order. A fence that never closes is reported as a test failure, and the blocks found before it
// are still returned.
std::vector<std::string> toml_blocks(const std::string& markdown) {
    constexpr std::string_view kOpen = "```toml\n";
    constexpr std::string_view kClose = "\n```";
    std::vector<std::string> blocks;
    for (std::size_t at = markdown.find(kOpen); at != std::string::npos;
         at = markdown.find(kOpen, at)) {
        const std::size_t start = at + kOpen.size();
        const std::size_t end = markdown.find(kClose, start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a toml block without its closing fence";
            break;
        }
        // The + 1 keeps the newline that begins the closing fence, so a block ends in a complete
        // line. If the text starts with a block whose sole line is a = 1, start is 8, end is 13
        // and six characters are taken.
        blocks.push_back(markdown.substr(start, end - start + 1));
        at = end + kClose.size();
    }
    return blocks;
}

TEST(ReadmeExamples, EachExampleConfigurationLoads) {
    const auto readme = testing::read_file(std::filesystem::path(VELMORA_CORE_TESTS_DIR) / ".." /
                                           ".." / "README.md");
    ASSERT_TRUE(readme);
    const std::vector<std::string> blocks = toml_blocks(*readme);
    ASSERT_EQ(blocks.size(), 2u) << "one example for each broker";

    std::vector<BrokerType> brokers;
    for (const std::string& block : blocks) {
        // Declared inside the loop, so each example is loaded from a home of its own.
        const testing::TempHome home;
        home.write_config(block);
        const Result<Config> loaded = Config::load();
        ASSERT_TRUE(loaded) << loaded.error().display() << "\n" << block;
        brokers.push_back(loaded->broker.broker_type);
        EXPECT_FALSE(loaded->broker.username || loaded->broker.password)
            << "an example never shows a login in the file";
    }
    // The comparison includes order: the README has to show the DxTrade example before the Ibkr
    // one.
    EXPECT_EQ(brokers, (std::vector{BrokerType::DxTrade, BrokerType::Ibkr}));
}

}  // namespace
}  // namespace velmora::config
