#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "support/temp_home.hpp"

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::TempHome;

std::string golden(const char* name) {
    return read_file(fs::path(VELMORA_CORE_TESTS_DIR) / "config" / "data" / name).value();
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Writes beyond `bytes` fail with EFBIG, as on a full disk: a real failure part-way through the
// write, with no stand-in for the file code.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, previous_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

// Runs `body` in `directory` as the current one.
void in_directory(const fs::path& directory, const std::function<void()>& body) {
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    body();
    fs::current_path(previous);
}

constexpr const char* kOnlyBaseUrl = "[broker]\nbase_url = \"https://trade.example.com\"\n";

TEST(ConfigFile, AFileWithOnlyBaseUrlLoadsTheDefaultsAndSavesTheDefaultLayout) {
    TempHome home;
    home.write_config(kOnlyBaseUrl);

    Result<Config> loaded = Config::load();
    ASSERT_TRUE(loaded) << loaded.error().display();
    Config expected;
    expected.broker.base_url = "https://trade.example.com";
    EXPECT_EQ(*loaded, expected);

    ASSERT_TRUE(loaded->save());
    EXPECT_EQ(read_file(home.config_path()), golden("default_layout.toml"));
    EXPECT_EQ(Config::load(), expected);
}

TEST(ConfigFile, LoadFailuresCarryTheirExactTexts) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setup;
        const char* text;  // {0} stands for the path
    };
    auto file = [](std::string contents) {
        return [contents](const fs::path& path) {
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << contents;
        };
    };
    const Case cases[] = {
        {"empty file", file(""), "Failed to parse {0}: missing field `broker`"},
        {"no broker table", file("theme = \"dark\"\n[account]\nallow_live = true\n"),
         "Failed to parse {0}: missing field `broker`"},
        {"no base_url", file("[broker]\nbroker_type = \"ibkr\"\n"),
         "Failed to parse {0}: missing field `base_url`"},
        {"broker type in upper case", file("[broker]\nbroker_type = \"IBKR\"\nbase_url = \"\"\n"),
         "Failed to parse {0}: unknown variant for `broker.broker_type` at line 2, column 15, "
         "expected `dxtrade` or `ibkr`"},
        {"client_id beyond 32 bits", file("[broker]\nbase_url = \"\"\nclient_id = 2147483648\n"),
         "Failed to parse {0}: invalid value for `broker.client_id` at line 3, column 13: expected "
         "i32"},
        {"refresh_ms as a float", file("[broker]\nbase_url = \"\"\n[tui]\nrefresh_ms = 100.0\n"),
         "Failed to parse {0}: invalid type for `tui.refresh_ms` at line 4, column 14: expected "
         "u64, "
         "found a float"},
        {"negative refresh_ms", file("[broker]\nbase_url = \"\"\n[tui]\nrefresh_ms = -1\n"),
         "Failed to parse {0}: invalid value for `tui.refresh_ms` at line 4, column 14: expected "
         "u64"},
        {"allow_live as a string",
         file("[broker]\nbase_url = \"\"\n[account]\nallow_live = \"true\"\n"),
         "Failed to parse {0}: invalid type for `account.allow_live` at line 4, column 14: "
         "expected a "
         "boolean, found a string"},
        {"hotkey without action", file("[broker]\nbase_url = \"\"\n[[hotkeys]]\nkey = \"F1\"\n"),
         "Failed to parse {0}: missing field `action`"},
        {"theme as a date", file("theme = 1979-05-27\n[broker]\nbase_url = \"\"\n"),
         "Failed to parse {0}: invalid type for `theme` at line 1, column 9: expected a string, "
         "found a "
         "date"},
        {"repeated key", file("[broker]\nbase_url = \"a\"\nbase_url = \"b\"\n"),
         "Failed to parse {0}: Error while parsing key-value pair: cannot redefine existing "
         "string 'base_url' at line 3, column 12"},
        {"repeated table", file("[broker]\nbase_url = \"a\"\n[broker]\n"),
         "Failed to parse {0}: Error while parsing table header: cannot redefine existing table "
         "'broker' at line 3, column 1"},
        {"invalid UTF-8", file("[broker]\nbase_url = \"\xff\"\n"),
         "Failed to read {0}: stream did not contain valid UTF-8"},
        {"a directory in place of the file",
         [](const fs::path& path) { fs::create_directories(path); },
         "Failed to read {0}: Is a directory (os error 21)"},
        {"a dangling link",
         [](const fs::path& path) {
             fs::create_directories(path.parent_path());
             fs::create_symlink(path.parent_path() / "gone.toml", path);
         },
         "Config file not found: {0}. Copy config.example.toml to {0}"},
        {"nothing at the path", [](const fs::path&) {},
         "Config file not found: {0}. Copy config.example.toml to {0}"},
    };
    for (const Case& c : cases) {
        TempHome home;
        c.setup(home.config_path());
        Result<Config> loaded = Config::load();
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().kind(), Error::Kind::Config) << c.name;
        EXPECT_EQ(loaded.error().text(),
                  fmt::format(fmt::runtime(c.text), home.config_path().string()))
            << c.name;
        // A file that is there and fails is told apart, with the reason after the path.
        const std::expected<Config, LoadFailure> told = Config::load_telling_why();
        ASSERT_FALSE(told) << c.name;
        EXPECT_EQ(told.error().error, loaded.error()) << c.name;
        const std::string_view text = c.text;
        std::optional<UnreadableFile> unreadable;
        if (text.starts_with("Failed to")) {
            constexpr std::string_view kAfterPath = "{0}: ";
            unreadable =
                UnreadableFile{home.config_path(),
                               std::string(text.substr(text.find(kAfterPath) + kAfterPath.size()))};
        }
        EXPECT_EQ(told.error().unreadable, unreadable) << c.name;
    }
}

// The file holds the broker login until the start-up moves it to the keyring, and the failure
// text goes to standard error and into the window: it says which key and where, never what the
// value was, be it of the wrong type, out of range or not TOML at all.
TEST(ConfigFile, AFailureNamesTheKeyAndItsPlaceButNeverTheValue) {
    struct Case {
        const char* password_line;
        const char* secret;
        const char* reason;
    };
    const Case cases[] = {
        {"password = 80417733", "80417733",
         "invalid type for `broker.password` at line 3, column 12: expected a string, found an "
         "integer"},
        {"password = 80417733.5", "80417733",
         "invalid type for `broker.password` at line 3, column 12: expected a string, found a "
         "float"},
        {"password = [\"Tr0ub4dor\"]", "Tr0ub4dor",
         "invalid type for `broker.password` at line 3, column 12: expected a string, found an "
         "array"},
        {"password = 804177339999999999999", "804177339",
         "Error while parsing decimal integer at line 3, column 33"},
        {"password = 1979-13-27", "1979", "Error while parsing date at line 3, column 19"},
        {"password = Tr0ub4dor", "Tr0", "Error while parsing boolean at line 3, column 12"},
    };
    for (const Case& c : cases) {
        TempHome home;
        home.write_config(
            fmt::format("[broker]\nbase_url = \"https://b.example\"\n{}\n", c.password_line));
        const std::expected<Config, LoadFailure> told = Config::load_telling_why();
        ASSERT_FALSE(told) << c.password_line;
        const std::string text = told.error().error.display();
        EXPECT_EQ(text, fmt::format("config error: Failed to parse {}: {}",
                                    home.config_path().string(), c.reason))
            << c.password_line;
        EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
    }
}

// A missing file's message tells the user to copy the shipped example: copied as it is, it loads.
TEST(ConfigFile, TheShippedExampleLoadsWhenCopiedWhereTheMessageSays) {
    TempHome home;
    const std::optional<std::string> example =
        read_file(fs::path(VELMORA_CORE_TESTS_DIR) / ".." / ".." / "config.example.toml");
    ASSERT_TRUE(example);
    home.write_config(*example);
    Result<Config> loaded = Config::load();
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->broker.base_url, "https://trade.example.com");
    EXPECT_FALSE(loaded->account.allow_live);
    EXPECT_EQ(loaded->hotkeys, default_hotkeys());
}

TEST(ConfigFile, LoadWithoutHomeFails) {
    testing::ScopedEnvironment home("HOME", std::nullopt);
    EXPECT_EQ(Config::load().error().display(), "config error: Cannot determine home directory");
    EXPECT_EQ(Config::load_telling_why().error().unreadable, std::nullopt);
}

TEST(ConfigFile, AnEmptyHotkeyListRoundTripsAsTheFirstLine) {
    TempHome home;
    home.write_config(std::string("hotkeys = []\ntheme = \"dark\"\n") + kOnlyBaseUrl);

    Result<Config> loaded = Config::load();
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_TRUE(loaded->hotkeys.empty());
    ASSERT_TRUE(loaded->save());
    EXPECT_EQ(read_file(home.config_path()),
              "hotkeys = []\n"
              "theme = \"dark\"\n"
              "\n"
              "[broker]\n"
              "broker_type = \"dxtrade\"\n"
              "base_url = \"https://trade.example.com\"\n"
              "\n"
              "[account]\n"
              "allow_live = false\n"
              "\n"
              "[tui]\n"
              "refresh_ms = 100\n");
    EXPECT_EQ(Config::load(), loaded);
}

TEST(ConfigFile, EveryFieldRoundTripsAndOnlyKnownKeysSurvive) {
    TempHome home;
    home.write_config(R"(# my settings
theme = "solarized"
broker = { broker_type = "ibkr", base_url = "", gateway_address = "127.0.0.1:4002", client_id = -5, username = "u", password = "p", colour = "red" }
account = { id = "ACC-1", allow_live = true }

[tui]
debug_log = "/tmp/tui.log"

[other_frontend]
answer = 42

[[hotkeys]]
action = "limit_buy"
key = "F1"
quantity = 1
price_offset = -0.25
)");

    Result<Config> loaded = Config::load();
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->broker.broker_type, BrokerType::Ibkr);
    EXPECT_EQ(loaded->broker.client_id, -5);
    EXPECT_EQ(loaded->broker.username, "u");
    EXPECT_EQ(loaded->broker.password, "p");
    EXPECT_EQ(loaded->tui.refresh_ms, 100u);
    ASSERT_EQ(loaded->hotkeys.size(), 1u);
    EXPECT_EQ(loaded->hotkeys[0].quantity, 1.0);

    ASSERT_TRUE(loaded->save());
    EXPECT_EQ(read_file(home.config_path()),
              "theme = \"solarized\"\n"
              "\n"
              "[broker]\n"
              "broker_type = \"ibkr\"\n"
              "base_url = \"\"\n"
              "gateway_address = \"127.0.0.1:4002\"\n"
              "client_id = -5\n"
              "\n"
              "[account]\n"
              "id = \"ACC-1\"\n"
              "allow_live = true\n"
              "\n"
              "[tui]\n"
              "refresh_ms = 100\n"
              "debug_log = \"/tmp/tui.log\"\n"
              "\n"
              "[[hotkeys]]\n"
              "key = \"F1\"\n"
              "action = \"limit_buy\"\n"
              "quantity = 1.0\n"
              "price_offset = -0.25\n");
    Config without_login = *loaded;
    without_login.broker.username.reset();
    without_login.broker.password.reset();
    EXPECT_EQ(Config::load(), without_login);
}

TEST(ConfigFile, ClientIdKeepsTheWholeSigned32BitRange) {
    for (std::int32_t id :
         {std::numeric_limits<std::int32_t>::min(), 0, std::numeric_limits<std::int32_t>::max()}) {
        TempHome home;
        Config config;
        config.broker.client_id = id;
        ASSERT_TRUE(config.save());
        EXPECT_EQ(Config::load(), config) << id;
    }
}

TEST(ConfigSave, WithoutAPathWritesTheDefaultPathCreatingItsFoldersWithMode0600) {
    TempHome home;
    EXPECT_FALSE(fs::exists(home.config_path().parent_path()));
    for (const std::optional<fs::path>& path :
         {std::optional<fs::path>(), std::optional(fs::path()),
          std::optional(home.config_path())}) {
        ASSERT_TRUE(Config{}.save(path));
        EXPECT_EQ(names_in(home.config_path().parent_path()),
                  std::vector<std::string>{"config.toml"});
        struct stat status {};
        ASSERT_EQ(::stat(home.config_path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        fs::permissions(home.config_path(), fs::perms(0644));
    }
}

TEST(ConfigSave, ABareFileNameWritesIntoTheCurrentDirectory) {
    TempDir directory;
    in_directory(directory.path(), [] { ASSERT_TRUE(Config{}.save(fs::path("bare.toml"))); });
    EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"bare.toml"});
}

TEST(ConfigSave, ALinkedFileIsUpdatedThroughTheLink) {
    TempHome home;
    const fs::path real = home.path() / "dotfiles" / "velmora.toml";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << kOnlyBaseUrl;
    fs::create_directories(home.config_path().parent_path());
    fs::create_symlink("../../dotfiles/velmora.toml", home.config_path());

    Config config;
    config.theme = "dark";
    ASSERT_TRUE(config.save());
    EXPECT_TRUE(fs::is_symlink(home.config_path()));
    EXPECT_EQ(Config::load(), config);
    EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"velmora.toml"});
}

TEST(ConfigSave, AFailedSaveLeavesTheOldFileByteIdenticalAndNoTemporaryFile) {
    const std::string old_text = "# hand-written\n" + std::string(kOnlyBaseUrl);
    struct Case {
        const char* name;
        std::function<Result<void>(const TempHome&)> save;
        const char* text;  // {0} stands for the path
    };
    const Case cases[] = {
        {"the disk fills up part-way",
         [](const TempHome&) {
             FileSizeLimit limit(64);
             return Config{}.save();
         },
         "Failed to write {0}: File too large (os error 27)"},
        {"a refresh_ms TOML cannot hold",
         [](const TempHome&) {
             Config config;
             config.tui.refresh_ms = 9223372036854775808u;
             return config.save();
         },
         "Failed to serialize config: out-of-range value for `refresh_ms`: 9223372036854775808 "
         "is above the largest TOML integer 9223372036854775807"},
    };
    for (const Case& c : cases) {
        TempHome home;
        home.write_config(old_text);
        Result<void> saved = c.save(home);
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().display(),
                  "config error: " + fmt::format(fmt::runtime(c.text), home.config_path().string()))
            << c.name;
        EXPECT_EQ(read_file(home.config_path()), old_text) << c.name;
        EXPECT_EQ(names_in(home.config_path().parent_path()),
                  std::vector<std::string>{"config.toml"})
            << c.name;
    }
}

TEST(ConfigSave, ADirectoryInPlaceOfTheFileIsNotReplaced) {
    TempHome home;
    fs::create_directories(home.config_path() / "kept");
    Result<void> saved = Config{}.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), fmt::format("Failed to write {}: Is a directory (os error 21)",
                                                home.config_path().string()));
    EXPECT_EQ(names_in(home.config_path().parent_path()), std::vector<std::string>{"config.toml"});
    EXPECT_EQ(names_in(home.config_path()), std::vector<std::string>{"kept"});
}

TEST(ConfigSave, AFileInPlaceOfTheFolderFailsToCreateIt) {
    TempHome home;
    std::ofstream(home.path() / ".config") << "not a folder";
    Result<void> saved = Config{}.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(),
              fmt::format("Failed to create config directory {}: Not a directory (os error 20)",
                          home.config_path().parent_path().string()));
}

TEST(ConfigSave, WithoutHomeAndWithoutAPathFails) {
    testing::ScopedEnvironment home("HOME", std::nullopt);
    EXPECT_EQ(Config{}.save().error().display(), "config error: Cannot determine home directory");
}

}  // namespace
}  // namespace velmora::config
