// The configuration commands as the page calls them: the dialog's payload in both directions, the
// login in the keyring (never shown back), the file on a temporary HOME, the theme and hotkeys.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <thread>

#include "commands/config_commands.hpp"
#include "commands/config_payload.hpp"
#include "support/command_calls.hpp"
#include "support/session_harness.hpp"
#include "support/stderr_capture.hpp"
#include "tests/support/config_files.hpp"
#include "tests/support/fake_keyring.hpp"
#include "tests/support/read_only_folder.hpp"
#include "tests/support/temp_home.hpp"

namespace velmora::gui::commands {
namespace {

using velmora::testing::FakeKeyring;
using Entries = std::map<std::pair<std::string, std::string>, std::string>;

constexpr std::string_view kDefaultPayload =
    R"({"broker_type":"dxtrade","base_url":"","username":"","password":"",)"
    R"("gateway_address":"","client_id":null,"account_id":"","allow_live":false,"theme":null})";

// A dialog save with every required key, as the page sends it.
constexpr std::string_view kSaveArgs =
    R"({"config":{"broker_type":"ibkr","base_url":"https://new.example","username":"bob",)"
    R"("password":"pw2","gateway_address":"127.0.0.1:4002","client_id":7,)"
    R"("account_id":"U1","allow_live":true}})";

config::Config loaded_config() {
    config::Config loaded;
    loaded.broker.base_url = "https://demo.example";
    loaded.broker.gateway_address = "gw:4001";
    loaded.broker.client_id = -3;
    loaded.account = {.id = "D1", .allow_live = true};
    loaded.tui = {.refresh_ms = 250, .debug_log = "/tmp/tui.log"};
    loaded.hotkeys = {{"Shift+Q", "limit_buy", 3.0, std::nullopt},
                      {"Alt+W", "limit_sell", std::nullopt, 0.25}};
    loaded.theme = "solarized";
    return loaded;
}

Entries login(std::string username, std::string password) {
    return {{{"velmora", "username"}, std::move(username)},
            {{"velmora", "password"}, std::move(password)}};
}

class ConfigCommandsTest : public ::testing::Test {
  protected:
    void start_with(std::optional<config::Config> loaded) {
        gui_ = std::make_shared<GuiState>(std::move(loaded));
        calls_.emplace(gui_, config::CredentialStore(keyring_));
    }

    shell::CallAnswer call(std::string command, std::string_view args = "{}") {
        if (!calls_) {
            start_with(std::nullopt);
        }
        return calls_->call(std::move(command), args);
    }

    std::vector<std::string> hotkeys_updates() const {
        return calls_->recorder().payloads("hotkeys-updated");
    }

    // The file as the next start-up would load it.
    static std::optional<config::Config> file_config() {
        auto loaded = config::Config::load();
        return loaded ? std::optional(std::move(*loaded)) : std::nullopt;
    }

    const velmora::testing::TempHome home_;
    FakeKeyring keyring_;
    std::shared_ptr<GuiState> gui_;
    std::optional<test::CommandCalls> calls_;
};

TEST_F(ConfigCommandsTest, GetConfigShowsTheConfigurationAndTheStoredUserNameButNeverThePassword) {
    struct Case {
        std::string_view name;
        std::optional<config::Config> loaded;
        Entries keyring;
        std::string_view answer;
    };
    config::Config ibkr = loaded_config();
    ibkr.broker.broker_type = config::BrokerType::Ibkr;
    const Case cases[] = {
        {"nothing loaded, nothing stored", std::nullopt, {}, kDefaultPayload},
        {"nothing loaded, a login stored", std::nullopt, login("alice", "s3cret"),
         R"({"broker_type":"dxtrade","base_url":"","username":"alice","password":"",)"
         R"("gateway_address":"","client_id":null,"account_id":"","allow_live":false,)"
         R"("theme":null})"},
        {"loaded, a login stored", ibkr, login("alice", "s3cret"),
         R"({"broker_type":"ibkr","base_url":"https://demo.example","username":"alice",)"
         R"("password":"","gateway_address":"gw:4001","client_id":-3,"account_id":"D1",)"
         R"("allow_live":true,"theme":"solarized"})"},
        {"loaded, only the user name stored (the keyring cannot be read)",
         config::Config{},
         {{{"velmora", "username"}, "alice"}},
         R"({"broker_type":"dxtrade","base_url":"","username":"","password":"",)"
         R"("gateway_address":"","client_id":null,"account_id":"","allow_live":false,)"
         R"("theme":null})"},
    };
    for (const Case& c : cases) {
        keyring_.entries() = c.keyring;
        start_with(c.loaded);
        const test_support::StderrCapture stderr_lines;
        const shell::CallAnswer answer = call("get_config");
        EXPECT_TRUE(answer.ok) << c.name;
        EXPECT_EQ(answer.body, c.answer) << c.name;
        EXPECT_EQ(stderr_lines.text(), "") << c.name;
    }
}

TEST_F(ConfigCommandsTest, SaveConfigStoresTheDialogInTheFileTheKeyringAndMemory) {
    start_with(loaded_config());
    const test_support::StderrCapture stderr_lines;
    const shell::CallAnswer answer = call("save_config", kSaveArgs);
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(answer.body, "null");

    config::Config expected;
    expected.broker = {.broker_type = config::BrokerType::Ibkr,
                       .base_url = "https://new.example",
                       .gateway_address = "127.0.0.1:4002",
                       .client_id = 7,
                       .username = std::nullopt,
                       .password = std::nullopt};
    expected.account = {.id = "U1", .allow_live = true};
    expected.tui = config::TuiConfig{};  // whatever the loaded one held
    expected.hotkeys = loaded_config().hotkeys;
    expected.theme = "solarized";
    EXPECT_EQ(gui_->config.get(), expected);
    EXPECT_EQ(file_config(), expected);
    EXPECT_EQ(keyring_.entries(), login("bob", "pw2"));
    const auto file = velmora::testing::read_file(home_.config_path());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("pw2"), std::string::npos) << *file;
    EXPECT_EQ(file->find("bob"), std::string::npos) << *file;
    EXPECT_EQ(stderr_lines.text(), "");
    EXPECT_EQ(hotkeys_updates(), std::vector<std::string>{"null"});

    // The dialog reads back what it saved, without the password.
    EXPECT_EQ(call("get_config").body,
              R"({"broker_type":"ibkr","base_url":"https://new.example","username":"bob",)"
              R"("password":"","gateway_address":"127.0.0.1:4002","client_id":7,)"
              R"("account_id":"U1","allow_live":true,"theme":"solarized"})");
}

TEST_F(ConfigCommandsTest, SaveConfigReadsThePayloadByItsRules) {
    struct Case {
        std::string_view name;
        std::string_view config;  // the value of the `config` argument
        config::BrokerType broker_type;
        std::optional<std::string> gateway_address;
        std::optional<std::int32_t> client_id;
        std::optional<std::string> account_id;
    };
    const Case cases[] = {
        {"only the required keys",
         R"({"base_url":"https://u","username":"","password":"","account_id":"A","allow_live":false})",
         config::BrokerType::DxTrade, std::nullopt, std::nullopt, "A"},
        {"ibkr in upper case is not ibkr",
         R"({"broker_type":"IBKR","base_url":"https://u","username":"","password":"","account_id":"A",)"
         R"("allow_live":false})",
         config::BrokerType::DxTrade, std::nullopt, std::nullopt, "A"},
        {"an empty broker type",
         R"({"broker_type":"","base_url":"https://u","username":"","password":"","account_id":"A",)"
         R"("allow_live":false})",
         config::BrokerType::DxTrade, std::nullopt, std::nullopt, "A"},
        {"empty texts become none, null client id, unknown keys and a theme ignored",
         R"({"broker_type":"ibkr","base_url":"https://u","username":"","password":"",)"
         R"("gateway_address":"","client_id":null,"account_id":"","allow_live":false,)"
         R"("theme":"dark","extra":1})",
         config::BrokerType::Ibkr, std::nullopt, std::nullopt, std::nullopt},
        {"the client id at the edges of 32 bits",
         R"({"base_url":"https://u","username":"","password":"","gateway_address":"h:1",)"
         R"("client_id":-2147483648,"account_id":"A","allow_live":false})",
         config::BrokerType::DxTrade, "h:1", std::numeric_limits<std::int32_t>::min(), "A"},
        {"the array form", R"(["ibkr","https://u","","","h:2",2147483647,"A",false,null])",
         config::BrokerType::Ibkr, "h:2", std::numeric_limits<std::int32_t>::max(), "A"},
    };
    for (const Case& c : cases) {
        start_with(std::nullopt);
        const shell::CallAnswer answer =
            call("save_config", "{\"config\":" + std::string(c.config) + "}");
        ASSERT_TRUE(answer.ok) << c.name << ": " << answer.body;
        const auto saved = gui_->config.get();
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ(saved->broker.broker_type, c.broker_type) << c.name;
        EXPECT_EQ(saved->broker.base_url, "https://u") << c.name;
        EXPECT_EQ(saved->broker.gateway_address, c.gateway_address) << c.name;
        EXPECT_EQ(saved->broker.client_id, c.client_id) << c.name;
        EXPECT_EQ(saved->account.id, c.account_id) << c.name;
        EXPECT_EQ(saved->theme, std::nullopt) << c.name;
        EXPECT_EQ(saved->hotkeys, std::vector<config::HotkeyBinding>{}) << c.name;
        EXPECT_EQ(file_config(), saved) << c.name;
    }
    // Saved without gateway address and account id, the dialog shows them empty.
    EXPECT_EQ(call("get_config").body,
              R"({"broker_type":"ibkr","base_url":"https://u","username":"","password":"",)"
              R"("gateway_address":"h:2","client_id":2147483647,"account_id":"A",)"
              R"("allow_live":false,"theme":null})");
}

// The login goes out with the first requests of a connect: a DXtrade address that would carry
// it in the clear is not stored, and neither is the login given with it.
TEST_F(ConfigCommandsTest, SaveConfigRefusesADxTradeAddressThatWouldSendTheLoginInTheClear) {
    start_with(loaded_config());
    constexpr std::string_view kNoHttps = "base_url must start with https://";
    // A login in the address would be sent and shown with it: it goes in the keyring.
    constexpr std::string_view kLoginInAddress = "the login goes in the keyring, not in base_url";
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"127.0.0.1:43003", kNoHttps},
        {"trade.example.com", kNoHttps},
        {"http://trade.example.com", kNoHttps},
        {"", kNoHttps},
        {"https://demo:demo-pass@trade.example.com", kLoginInAddress},
        {"HTTPS://demo@trade.example.com/", kLoginInAddress},
        {"http://demo:demo-pass@127.0.0.1:43003", kLoginInAddress},
    };
    for (const auto& [base_url, reason] : refused) {
        const std::string args = R"({"config":{"broker_type":"dxtrade","base_url":")" +
                                 std::string(base_url) +
                                 R"(","username":"bob","password":"pw2","account_id":"A",)"
                                 R"("allow_live":false}})";
        const shell::CallAnswer answer = call("save_config", args);
        EXPECT_FALSE(answer.ok) << base_url;
        EXPECT_EQ(answer.body, "Failed to save config: config error: " + std::string(reason))
            << base_url;
    }
    EXPECT_EQ(gui_->config.get(), loaded_config());
    EXPECT_FALSE(std::filesystem::exists(home_.config_path()));
    EXPECT_TRUE(keyring_.calls().empty());
    EXPECT_TRUE(hotkeys_updates().empty());

    // Loopback over plain http is this machine alone; an IBKR configuration uses no base_url.
    for (const std::string_view args :
         {R"({"config":{"base_url":"http://127.0.0.1:43003","username":"","password":"",)"
          R"("account_id":"A","allow_live":false}})",
          R"({"config":{"broker_type":"ibkr","base_url":"","username":"","password":"",)"
          R"("account_id":"A","allow_live":false}})"}) {
        const shell::CallAnswer answer = call("save_config", args);
        EXPECT_TRUE(answer.ok) << args << ": " << answer.body;
    }
}

TEST_F(ConfigCommandsTest, SaveConfigTurnsAwayAPayloadItCannotReadAndChangesNothing) {
    struct Case {
        std::string_view args;
        std::string_view text;
    };
    const Case cases[] = {
        {R"({})",
         "invalid args `config` for command `save_config`: command save_config missing required "
         "key config"},
        {R"({"config":null})",
         "invalid args `config` for command `save_config`: invalid type: null, expected struct "
         "ConfigPayload"},
        {R"({"config":"x"})",
         "invalid args `config` for command `save_config`: invalid type: string \"x\", expected "
         "struct ConfigPayload"},
        {R"({"config":{"base_url":"u","username":"n","password":"p","account_id":"A"}})",
         "invalid args `config` for command `save_config`: missing field `allow_live`"},
        {R"({"config":{"base_url":"u","username":"n","password":"p","allow_live":true}})",
         "invalid args `config` for command `save_config`: missing field `account_id`"},
        {R"({"config":{"username":"n","password":"p","account_id":"A","allow_live":true}})",
         "invalid args `config` for command `save_config`: missing field `base_url`"},
        {R"({"config":{"base_url":"u","password":"p","account_id":"A","allow_live":true}})",
         "invalid args `config` for command `save_config`: missing field `username`"},
        {R"({"config":{"base_url":"u","username":"n","account_id":"A","allow_live":true}})",
         "invalid args `config` for command `save_config`: missing field `password`"},
        {R"({"config":{"base_url":"u","username":"n","password":"p","account_id":"A",)"
         R"("allow_live":true,"client_id":2147483648}})",
         "invalid args `config` for command `save_config`: invalid value: integer `2147483648`, "
         "expected i32"},
        {R"({"config":{"base_url":"u","username":"n","password":"p","account_id":"A",)"
         R"("allow_live":true,"client_id":"7"}})",
         "invalid args `config` for command `save_config`: invalid type: string \"7\", expected "
         "i32"},
        {R"({"config":{"base_url":null,"username":"n","password":"p","account_id":"A",)"
         R"("allow_live":true}})",
         "invalid args `config` for command `save_config`: invalid type: null, expected a "
         "string"},
        {R"({"config":{"base_url":"u","base_url":"v","username":"n","password":"p",)"
         R"("account_id":"A","allow_live":true}})",
         "invalid args `config` for command `save_config`: duplicate field `base_url`"},
    };
    start_with(loaded_config());
    for (const Case& c : cases) {
        const shell::CallAnswer answer = call("save_config", c.args);
        EXPECT_FALSE(answer.ok) << c.args;
        EXPECT_EQ(answer.body, c.text) << c.args;
    }
    EXPECT_EQ(gui_->config.get(), loaded_config());
    EXPECT_FALSE(std::filesystem::exists(home_.config_path()));
    EXPECT_TRUE(keyring_.calls().empty());
    EXPECT_TRUE(hotkeys_updates().empty());
}

TEST_F(ConfigCommandsTest, AnEmptyUserNameOrPasswordKeepsTheStoredOne) {
    struct Case {
        std::string_view name;
        std::string_view username;
        std::string_view password;
        Entries before;
        Entries after;
    };
    const Case cases[] = {
        {"a new login", "bob", "pw2", login("alice", "s3cret"), login("bob", "pw2")},
        {"a new user name, the stored password", "bob", "", login("alice", "s3cret"),
         login("bob", "s3cret")},
        {"a new password, the stored user name", "", "pw2", login("alice", "s3cret"),
         login("alice", "pw2")},
        {"no login at all, as for Interactive Brokers", "", "", {}, {}},
        {"no login given, one stored", "", "", login("alice", "s3cret"), login("alice", "s3cret")},
        {"a user name, nothing stored before", "bob", "", {}, {{{"velmora", "username"}, "bob"}}},
    };
    for (const Case& c : cases) {
        keyring_.entries() = c.before;
        start_with(std::nullopt);
        const std::string args = R"({"config":{"broker_type":"ibkr","base_url":"","username":")" +
                                 std::string(c.username) + R"(","password":")" +
                                 std::string(c.password) +
                                 R"(","account_id":"","allow_live":false}})";
        const shell::CallAnswer answer = call("save_config", args);
        EXPECT_TRUE(answer.ok) << c.name << ": " << answer.body;
        EXPECT_EQ(keyring_.entries(), c.after) << c.name;
        EXPECT_TRUE(gui_->config.get()) << c.name;
    }
}

// The file is written first: when only the keyring then fails, the answer says the configuration
// was saved, and memory, file and page agree on it.
TEST_F(ConfigCommandsTest, AKeyringWriteThatFailsAfterTheFileSaysWhichOfTheTwoWasSaved) {
    keyring_.fail(FakeKeyring::Operation::Write, "username",
                  config::KeyringError::platform_failure("locked"));
    start_with(loaded_config());
    const shell::CallAnswer answer = call("save_config", kSaveArgs);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body,
              "Failed to save credentials: config error: Failed to save username to keyring: "
              "Platform secure storage failure: locked; the configuration was saved");
    EXPECT_EQ(gui_->config.get()->broker.base_url, "https://new.example");
    EXPECT_EQ(file_config(), gui_->config.get());
    EXPECT_TRUE(keyring_.entries().empty());
    EXPECT_EQ(hotkeys_updates(), std::vector<std::string>{"null"});
}

// A save that cannot write the file changes nothing: not memory, not the file, not the login the
// next connect uses.
TEST_F(ConfigCommandsTest, ASaveThatCannotWriteTheFileChangesNeitherTheFileNorTheKeyring) {
    struct Case {
        std::string_view name;
        std::function<std::optional<velmora::testing::ReadOnlyFolder>()> break_the_folder;
        std::string_view answer;  // {0}: the file, {1}: its folder
    };
    const std::string old_file = "# by hand\n[broker]\nbase_url = \"https://demo.example\"\n";
    const Case cases[] = {
        {"a read-only folder",
         [&] {
             return std::make_optional<velmora::testing::ReadOnlyFolder>(
                 home_.config_path().parent_path());
         },
         "Failed to save config: config error: Failed to write {0}: Permission denied (os error "
         "13)"},
        {"a file where the folder belongs",
         [&] {
             std::filesystem::remove_all(home_.path() / ".config");
             std::ofstream(home_.path() / ".config") << "not a folder";
             return std::optional<velmora::testing::ReadOnlyFolder>();
         },
         "Failed to save config: config error: Failed to create config directory {1}: Not a "
         "directory (os error 20)"},
    };
    for (const Case& c : cases) {
        home_.write_config(old_file);
        keyring_.entries() = login("alice", "s3cret");
        start_with(loaded_config());
        shell::CallAnswer answer;
        std::optional<std::string> file_after;
        {
            const auto broken = c.break_the_folder();
            answer = call("save_config", kSaveArgs);
            file_after = velmora::testing::read_file(home_.config_path());
        }
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_EQ(answer.body, fmt::format(fmt::runtime(c.answer), home_.config_path().string(),
                                           home_.config_path().parent_path().string()))
            << c.name;
        EXPECT_EQ(keyring_.entries(), login("alice", "s3cret")) << c.name;
        EXPECT_EQ(gui_->config.get(), loaded_config()) << c.name;
        if (std::filesystem::is_directory(home_.config_path().parent_path())) {
            EXPECT_EQ(file_after, old_file) << c.name;
        }
        EXPECT_TRUE(hotkeys_updates().empty()) << c.name;
        std::filesystem::remove_all(home_.path() / ".config");
    }
}

// A password typed without quotes makes the file unreadable: the dialog's message line names the
// key and where it is, never the password.
TEST_F(ConfigCommandsTest, AnUnquotedPasswordIsNamedInTheDialogButNeverShown) {
    home_.write_config("[broker]\nbase_url = \"https://b.example\"\npassword = 80417733\n");
    start_with(std::nullopt);

    const std::string body = call("get_config").body;
    EXPECT_TRUE(body.contains(R"("config_unreadable":"invalid type for `broker.password` at )"
                              R"(line 3, column 12: expected a string, found an integer")"))
        << body;
    EXPECT_FALSE(body.contains("80417733")) << body;
}

// The typo the user does not know of: the dialog says the file could not be read, and its save
// keeps the file as config.toml.unreadable (replacing an older copy) before writing the dialog's
// record, hotkeys and theme of the file not carried over.
TEST_F(ConfigCommandsTest, AFileThatCouldNotBeReadIsToldOfInTheDialogAndKeptByItsSave) {
    home_.write_config(std::string(velmora::testing::kConfigWithTypo));
    const std::filesystem::path copy = home_.config_path().string() + ".unreadable";
    std::ofstream(copy) << "an older copy";
    start_with(std::nullopt);

    const std::string told =
        std::string(kDefaultPayload.substr(0, kDefaultPayload.size() - 1)) +
        R"(,"config_unreadable":"Error while parsing string at line 5, column 38"})";
    EXPECT_EQ(call("get_config").body, told);

    const shell::CallAnswer answer = call("save_config", kSaveArgs);
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(velmora::testing::read_file(copy), std::string(velmora::testing::kConfigWithTypo));
    struct stat status {};
    ASSERT_EQ(::stat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const std::optional<config::Config> saved = gui_->config.get();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->hotkeys, std::vector<config::HotkeyBinding>{});
    EXPECT_EQ(saved->theme, std::nullopt);
    EXPECT_EQ(file_config(), saved);
    // Loaded now, the dialog has nothing more to say about the file.
    EXPECT_EQ(call("get_config").body.find("config_unreadable"), std::string::npos);
}

TEST_F(ConfigCommandsTest, WithNoFileTheDialogSaysNothingOfOneAndNoCopyIsMade) {
    start_with(std::nullopt);
    EXPECT_EQ(call("get_config").body, kDefaultPayload);
    ASSERT_TRUE(call("save_config", kSaveArgs).ok);
    EXPECT_FALSE(std::filesystem::exists(home_.config_path().string() + ".unreadable"));
}

TEST_F(ConfigCommandsTest, SaveThemeStoresTheThemeAndDefaultRemovesIt) {
    struct Case {
        std::string_view theme;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"dark", "dark"}, {"default", std::nullopt}, {"Default", "Default"}, {"", std::nullopt}};
    start_with(loaded_config());
    for (const Case& c : cases) {
        const shell::CallAnswer answer =
            call("save_theme", R"({"theme":")" + std::string(c.theme) + "\"}");
        EXPECT_TRUE(answer.ok) << c.theme;
        EXPECT_EQ(answer.body, "null") << c.theme;
        EXPECT_EQ(gui_->config.get()->theme, c.stored) << c.theme;
        const auto file = file_config();
        ASSERT_TRUE(file) << c.theme;
        EXPECT_EQ(file->theme, c.stored) << c.theme;
        EXPECT_EQ(file->hotkeys, loaded_config().hotkeys) << c.theme;
        EXPECT_EQ(file->tui, loaded_config().tui) << c.theme;  // only the dialog resets it
    }
    EXPECT_TRUE(hotkeys_updates().empty());
    EXPECT_EQ(call("save_theme", R"({"theme":null})").body,
              "invalid args `theme` for command `save_theme`: invalid type: null, expected a "
              "string");
}

TEST_F(ConfigCommandsTest, SaveThemeWithoutAConfigurationDoesNothing) {
    start_with(std::nullopt);
    const shell::CallAnswer answer = call("save_theme", R"({"theme":"dark"})");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "null");
    EXPECT_EQ(gui_->config.get(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home_.config_path()));
}

TEST_F(ConfigCommandsTest, AFailedThemeWriteKeepsTheNewThemeInMemory) {
    std::ofstream(home_.path() / ".config") << "a file where the folder belongs";
    start_with(loaded_config());
    const shell::CallAnswer answer = call("save_theme", R"({"theme":"dark"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.body.starts_with(
        "Failed to save config: config error: Failed to create config directory "))
        << answer.body;
    EXPECT_EQ(gui_->config.get()->theme, "dark");
}

TEST(ConfigCommandsRace, ThemeSavesRacingConfigSavesLeaveTheFileAsMemoryHoldsIt) {
    const velmora::testing::TempHome home;
    test::SessionHarness harness(loaded_config());
    for (int round = 0; round < 400; ++round) {
        ConfigPayload dialog;
        dialog.base_url = "https://round" + std::to_string(round) + ".example";
        dialog.account_id = "D" + std::to_string(round);
        const std::string theme = "theme" + std::to_string(round);
        // Both saves are let go at the same moment, as a theme key pressed while the dialog's
        // save is under way.
        std::latch both_ready(2);
        CommandResult config_saved;
        CommandResult theme_saved;
        {
            std::jthread dialog_save([&] {
                both_ready.arrive_and_wait();
                config_saved = save_config(harness.context("save_config"), dialog);
            });
            std::jthread theme_save([&] {
                both_ready.arrive_and_wait();
                theme_saved = save_theme(harness.context("save_theme"), theme);
            });
        }
        ASSERT_EQ(config_saved, null_result()) << round;
        ASSERT_EQ(theme_saved, null_result()) << round;
        const std::optional<config::Config> memory = harness.gui->config.get();
        ASSERT_TRUE(memory);
        EXPECT_EQ(memory->broker.base_url, dialog.base_url) << round;
        EXPECT_EQ(memory->theme, theme) << round;
        // What the next start-up loads is what this run holds.
        auto file = config::Config::load();
        ASSERT_TRUE(file) << round;
        ASSERT_EQ(*file, *memory) << round;
    }
}

TEST_F(ConfigCommandsTest, GetHotkeysAnswersTheBindingsInTheirOrder) {
    start_with(loaded_config());
    EXPECT_EQ(call("get_hotkeys").body,
              R"([{"key":"Shift+Q","action":"limit_buy","quantity":3.0,"price_offset":null},)"
              R"({"key":"Alt+W","action":"limit_sell","quantity":null,"price_offset":0.25}])");

    // With none loaded the answer is empty, and a first save keeps it so: the page's defaults
    // are not written behind the user's back.
    start_with(std::nullopt);
    EXPECT_EQ(call("get_hotkeys").body, "[]");
    ASSERT_TRUE(call("save_config", kSaveArgs).ok);
    EXPECT_EQ(call("get_hotkeys").body, "[]");
    EXPECT_EQ(hotkeys_updates(), std::vector<std::string>{"null"});
}

}  // namespace
}  // namespace velmora::gui::commands
