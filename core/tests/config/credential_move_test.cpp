/*
 * Checks how a login in the config file is moved to the keyring. Each test writes a file into a
 * temporary home, loads it, and hands the record to move_credentials_to_keyring() with a store
 * over a FakeKeyring. In these cases the returned record has lost both login values whatever
 * happened, while the file changes only after both were stored.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "config/credential_move.hpp"
#include "support/fake_keyring.hpp"
#include "support/temp_home.hpp"

namespace velmora::config {
namespace {

using testing::FakeKeyring;
using testing::read_file;
using testing::TempHome;

// The arguments go between the quotes unescaped, so callers must pass texts without quotes or
// backslashes.
std::string file_with_login(std::string_view username, std::string_view password) {
    return fmt::format(
        "[broker]\nbase_url = \"https://trade.example.com\"\nusername = \"{}\"\npassword = "
        "\"{}\"\n",
        username, password);
}

// The TempHome must exist before this call. EXPECT is used because ASSERT cannot return from a
// function that yields a value; after a failed load the test goes on with a default Config.
Config loaded_from(const TempHome& home, const std::string& text) {
    home.write_config(text);
    Result<Config> loaded = Config::load();
    EXPECT_TRUE(loaded) << loaded.error().display();
    return loaded.value_or(Config{});
}

TEST(CredentialMove, BothValuesGoToTheKeyringAndLeaveTheFileAndTheRecord) {
    TempHome home;
    FakeKeyring keyring;
    const Config moved = move_credentials_to_keyring(
        loaded_from(home, file_with_login("alice", "s3cret")), CredentialStore(keyring));

    // A new store over the same fake finds the login, since the entries live in the keyring and
    // not in the store.
    EXPECT_EQ(CredentialStore(keyring).load(), (Credentials{"alice", "s3cret"}));
    EXPECT_FALSE(moved.broker.username || moved.broker.password);
    const std::string file = read_file(home.config_path()).value();
    EXPECT_EQ(file.find("alice"), std::string::npos);
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    // The rewritten file and the returned record must agree, base_url included.
    EXPECT_EQ(Config::load(), moved);
}

TEST(CredentialMove, AnEmptyOrMissingValueStoresNothingAndLeavesTheFile) {
    // Each row has one usable half; the other is empty or absent.
    const std::string files[] = {
        file_with_login("alice", ""),
        file_with_login("", "s3cret"),
        "[broker]\nbase_url = \"\"\nusername = \"alice\"\n",
        "[broker]\nbase_url = \"\"\npassword = \"s3cret\"\n",
    };
    for (const std::string& text : files) {
        TempHome home;
        FakeKeyring keyring;
        const Config moved =
            move_credentials_to_keyring(loaded_from(home, text), CredentialStore(keyring));
        EXPECT_TRUE(keyring.calls().empty()) << text;
        // In the first row, alice stays in the file but is gone from the record.
        EXPECT_FALSE(moved.broker.username || moved.broker.password) << text;
        EXPECT_EQ(read_file(home.config_path()), text);
    }
}

TEST(CredentialMove, AFailedKeyringStoreLeavesTheFileUntouched) {
    TempHome home;
    FakeKeyring keyring;
    // CredentialStore::save() writes the user name first, so a failing password write leaves the
    // login half stored. The file must then keep its full text, as it still holds the complete
    // pair.
    keyring.fail(FakeKeyring::Operation::Write, "password",
                 KeyringError::platform_failure("Disk quota exceeded (os error 122)"));
    const std::string text = file_with_login("alice", "s3cret");
    const Config moved =
        move_credentials_to_keyring(loaded_from(home, text), CredentialStore(keyring));

    EXPECT_EQ(read_file(home.config_path()), text);
    EXPECT_FALSE(moved.broker.username || moved.broker.password);
}

}  // namespace
}  // namespace velmora::config
