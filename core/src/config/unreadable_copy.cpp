/*
 * Loads the default configuration once more to learn whether it is present but unreadable, and
 * then copies its bytes beside it; this has to run before the file is overwritten.
 */
#include "config/unreadable_copy.hpp"

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/file_io.hpp"
#include "text/utf8.hpp"

namespace velmora::config {

std::filesystem::path unreadable_copy_path(const std::filesystem::path& path) {
    std::filesystem::path copy = path;
    // Appends to the file name; replace_extension would drop ".toml" and `/=` would name a child.
    copy += ".unreadable";
    return copy;
}

Result<void> keep_unreadable_file() {
    std::expected<Config, LoadFailure> loaded = Config::load_telling_why();
    if (loaded || !loaded.error().unreadable) {
        return {};
    }
    // Refers into `loaded`, which therefore has to live until the copy is made.
    const std::filesystem::path& path = loaded.error().unreadable->path;
    const std::filesystem::path copy = unreadable_copy_path(path);
    // The bytes as they are, not a rendering: whatever the reader could not take is the
    // user's to mend.
    const auto failed = [&](const IoError& error) {
        return std::unexpected(Error::config(
            fmt::format("Failed to keep {} as {}: {}", text::replace_invalid_utf8(path.native()),
                        text::replace_invalid_utf8(copy.native()), error.message)));
    };
    const std::expected<std::string, IoError> bytes = read_whole_file(path);
    if (!bytes) {
        return failed(bytes.error());
    }
    if (auto kept = replace_file_atomically(copy, *bytes); !kept) {
        return failed(kept.error());
    }
    return {};
}

}  // namespace velmora::config
