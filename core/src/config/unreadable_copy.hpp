// Keeping a configuration file that could not be read before a save replaces it, so that a typo
// never costs the user what the file held. Any thread; blocks on the disk.
#pragma once

#include <filesystem>

#include "error.hpp"

namespace velmora::config {

// "config.toml.unreadable" beside "config.toml": where the file at `path` is kept.
std::filesystem::path unreadable_copy_path(const std::filesystem::path& path);

// When the file at the default path is there but cannot be read as a configuration, copies its
// bytes to unreadable_copy_path() of it, replacing an older copy atomically (mode 0600); does
// nothing otherwise. "Failed to keep {} as {}: {}" when the copy cannot be made.
Result<void> keep_unreadable_file();

}  // namespace velmora::config
