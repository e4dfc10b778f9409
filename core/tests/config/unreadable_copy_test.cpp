// A configuration file the reader could not take is kept, byte for byte, before a save replaces
// it: beside it as config.toml.unreadable, replacing an older copy, private to its owner.
#include "config/unreadable_copy.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "support/config_files.hpp"
#include "support/temp_home.hpp"

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;

fs::path copy_of(const TempHome& home) {
    return unreadable_copy_path(home.config_path());
}

// Sorted because directory iteration has no defined order, and callers compare the result with a
// fixed list.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

TEST(UnreadableCopy, IsNamedAfterTheFileBesideIt) {
    EXPECT_EQ(unreadable_copy_path("/home/u/.config/velmora/config.toml"),
              fs::path("/home/u/.config/velmora/config.toml.unreadable"));
}

// Covers two ways a file can fail to read: the shared sample with a typo, and text holding the
// byte 0xFF, which is not valid UTF-8. The second also shows that the copy is made of raw bytes
// and needs no decoding.
TEST(UnreadableCopy, AFileTheReaderCannotTakeIsKeptByteForByteReplacingAnOlderCopy) {
    const std::string not_text = "[broker]\nbase_url = \"\xff\"\n";
    for (const std::string_view file : {testing::kConfigWithTypo, std::string_view(not_text)}) {
        const TempHome home;
        home.write_config(std::string(file));
        // The older copy gets different content and the wider mode 0644, so the checks below would
        // notice if either survived the replacement.
        std::ofstream(copy_of(home)) << "an older copy";
        ::chmod(copy_of(home).c_str(), 0644);

        ASSERT_TRUE(keep_unreadable_file());
        EXPECT_EQ(read_file(copy_of(home)), std::string(file));
        EXPECT_EQ(read_file(home.config_path()), std::string(file)) << "the file itself stays";
        struct stat status {};
        ASSERT_EQ(::stat(copy_of(home).c_str(), &status), 0);
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so
        // exactly read and write for the owner must remain.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(names_in(home.config_path().parent_path()),
                  (std::vector<std::string>{"config.toml", "config.toml.unreadable"}))
            << "no temporary file is left";
    }
}

// With neither file nor directory the call succeeds and creates nothing, not even the directory.
// With a readable file it succeeds too, and the directory still holds that file alone.
TEST(UnreadableCopy, NothingIsKeptOfAReadableFileOrOfNoFile) {
    const TempHome home;
    ASSERT_TRUE(keep_unreadable_file());
    EXPECT_FALSE(fs::exists(home.config_path().parent_path()));
    home.write_config("[broker]\nbase_url = \"u\"\n");
    ASSERT_TRUE(keep_unreadable_file());
    EXPECT_EQ(names_in(home.config_path().parent_path()), std::vector<std::string>{"config.toml"});
}

TEST(UnreadableCopy, ACopyThatCannotBeMadeFailsWithBothPaths) {
    const TempHome home;
    // A directory at the configuration file's own path exists but cannot be read as a file, which
    // forces the "Is a directory" failure without relying on permissions.
    fs::create_directories(home.config_path());
    const Result<void> kept = keep_unreadable_file();
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().display(),
              fmt::format("config error: Failed to keep {} as {}: Is a directory (os error 21)",
                          home.config_path().string(), copy_of(home).string()));
    // A failed attempt must not leave an empty or partial copy behind.
    EXPECT_FALSE(fs::exists(copy_of(home)));
}

}  // namespace
}  // namespace velmora::config
