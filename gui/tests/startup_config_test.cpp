// What start-up does with the configuration file: a plaintext login moves into the keyring and
// out of the file; a file that cannot be loaded leaves the application without a configuration,
// silently.
#include <gtest/gtest.h>

#include "run.hpp"
#include "support/stderr_capture.hpp"
#include "tests/support/fake_keyring.hpp"
#include "tests/support/temp_home.hpp"

namespace velmora::gui {
namespace {

constexpr std::string_view kWithLogin = R"([broker]
base_url = "https://demo.example"
username = "trader"
password = "s3cret"
)";

TEST(StartupConfig, MovesAPlaintextLoginIntoTheKeyringAndOutOfTheFile) {
    const testing::TempHome home;
    home.write_config(std::string(kWithLogin));
    testing::FakeKeyring keyring;
    const test_support::StderrCapture stderr_lines;

    const auto config = load_startup_config(config::CredentialStore(keyring));

    ASSERT_TRUE(config);
    EXPECT_EQ(config->broker.base_url, "https://demo.example");
    EXPECT_EQ(config->broker.username, std::nullopt);
    EXPECT_EQ(config->broker.password, std::nullopt);
    EXPECT_EQ((keyring.entries()[{"velmora", "username"}]), "trader");
    EXPECT_EQ((keyring.entries()[{"velmora", "password"}]), "s3cret");
    const auto file = testing::read_file(home.config_path());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("trader"), std::string::npos) << *file;
    EXPECT_EQ(file->find("s3cret"), std::string::npos) << *file;
    EXPECT_NE(file->find("https://demo.example"), std::string::npos) << *file;
    EXPECT_EQ(stderr_lines.text(), "");
}

TEST(StartupConfig, LeavesTheFileAloneWhenTheLoginCannotMove) {
    struct Case {
        std::string_view name;
        std::string_view file;
        bool keyring_fails;
    };
    const Case cases[] = {
        {"empty password", "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"\"\n",
         false},
        {"password only", "[broker]\nbase_url = \"u\"\npassword = \"s3cret\"\n", false},
        {"keyring refuses", kWithLogin, true},
    };
    for (const Case& c : cases) {
        const testing::TempHome home;
        home.write_config(std::string(c.file));
        testing::FakeKeyring keyring;
        if (c.keyring_fails) {
            keyring.fail(testing::FakeKeyring::Operation::Write, "password",
                         config::KeyringError::platform_failure("locked"));
        }
        const auto config = load_startup_config(config::CredentialStore(keyring));
        ASSERT_TRUE(config) << c.name;
        EXPECT_EQ(config->broker.username, std::nullopt) << c.name;
        EXPECT_EQ(config->broker.password, std::nullopt) << c.name;
        EXPECT_EQ(testing::read_file(home.config_path()), std::string(c.file)) << c.name;
    }
}

TEST(StartupConfig, AFileThatCannotBeLoadedGivesNoConfigurationAndNoWord) {
    const std::optional<std::string_view> files[] = {
        std::nullopt,  // first run: no file at all
        "[broker\nbase_url = \"u\"\n",
        "theme = \"dark\"\n",  // no broker table
        "\xff\xfe not text",
    };
    for (const auto& file : files) {
        const testing::TempHome home;
        if (file) {
            home.write_config(std::string(*file));
        }
        testing::FakeKeyring keyring;
        const test_support::StderrCapture stderr_lines;
        EXPECT_EQ(load_startup_config(config::CredentialStore(keyring)), std::nullopt);
        EXPECT_EQ(stderr_lines.text(), "");
        EXPECT_TRUE(keyring.calls().empty());
    }
    const testing::ScopedEnvironment no_home("HOME", std::nullopt);
    EXPECT_EQ(load_startup_config(), std::nullopt);
}

}  // namespace
}  // namespace velmora::gui
