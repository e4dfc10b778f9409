// What start-up does with the configuration file: a plaintext login moves into the keyring and
// out of the file; a file that cannot be loaded leaves the application without a configuration,
// and one that is there but cannot be read, or that still holds the login, is told of.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.hpp"
#include "support/stderr_capture.hpp"
#include "tests/support/config_files.hpp"
#include "tests/support/fake_keyring.hpp"
#include "tests/support/read_only_folder.hpp"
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

TEST(StartupConfig, NoFileOrNoHomeGivesNoConfigurationAndNoWord) {
    {
        const testing::TempHome home;  // first run: no file at all
        testing::FakeKeyring keyring;
        const test_support::StderrCapture stderr_lines;
        EXPECT_EQ(load_startup_config(config::CredentialStore(keyring)), std::nullopt);
        EXPECT_EQ(stderr_lines.text(), "");
        EXPECT_TRUE(keyring.calls().empty());
    }
    const testing::ScopedEnvironment no_home("HOME", std::nullopt);
    const test_support::StderrCapture stderr_lines;
    EXPECT_EQ(load_startup_config(), std::nullopt);
    EXPECT_EQ(stderr_lines.text(), "");
}

// Always, with or without -d: one line with the path and the reader's reason, and the file as
// it was.
TEST(StartupConfig, AFileThatIsThereButCannotBeReadIsToldOfWithItsPathAndReason) {
    struct Case {
        std::string_view file;
        std::string_view line;  // {0} stands for the path
    };
    const Case cases[] = {
        {testing::kConfigWithTypo,
         "[config] Failed to parse {0}: Error while parsing string at line 5, column 38"},
        {"theme = \"dark\"\n", "[config] Failed to parse {0}: missing field `broker`"},
        {"\xff\xfe not text", "[config] Failed to read {0}: stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        const testing::TempHome home;
        home.write_config(std::string(c.file));
        testing::FakeKeyring keyring;
        const test_support::StderrCapture stderr_lines;
        EXPECT_EQ(load_startup_config(config::CredentialStore(keyring)), std::nullopt);
        EXPECT_EQ(stderr_lines.lines(), std::vector<std::string>{fmt::format(
                                            fmt::runtime(c.line), home.config_path().string())});
        EXPECT_EQ(testing::read_file(home.config_path()), std::string(c.file));
        EXPECT_TRUE(keyring.calls().empty());
    }
}

// The keyring takes the login but the file cannot be rewritten: one line says the password is
// still in the file, and the next start, with the folder writable again, moves it out.
TEST(StartupConfig, ALoginTheFileStillHoldsIsToldOfAndMovedAtTheNextStart) {
    const testing::TempHome home;
    home.write_config(std::string(kWithLogin));
    testing::FakeKeyring keyring;
    {
        const testing::ReadOnlyFolder read_only(home.config_path().parent_path());
        const test_support::StderrCapture stderr_lines;
        const auto config = load_startup_config(config::CredentialStore(keyring));
        ASSERT_TRUE(config);
        EXPECT_EQ(config->broker.password, std::nullopt);
        EXPECT_EQ(stderr_lines.lines(),
                  std::vector<std::string>{fmt::format(
                      "[config] the login is in the keyring, but config.toml still holds it: "
                      "Failed to write {}: Permission denied (os error 13)",
                      home.config_path().string())});
    }
    EXPECT_EQ((keyring.entries()[{"velmora", "password"}]), "s3cret");
    EXPECT_EQ(testing::read_file(home.config_path()), std::string(kWithLogin));

    const test_support::StderrCapture stderr_lines;
    ASSERT_TRUE(load_startup_config(config::CredentialStore(keyring)));
    const auto file = testing::read_file(home.config_path());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("s3cret"), std::string::npos) << *file;
    EXPECT_EQ(stderr_lines.text(), "");
}

}  // namespace
}  // namespace velmora::gui
