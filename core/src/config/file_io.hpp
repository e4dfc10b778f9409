// Whole-file reading and atomic replacement for the configuration file. Any thread; neither
// takes a lock, so concurrent writers of one path end with one of their texts, never a mix.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::config {

// The bytes of the file at `path` (links followed), or the operating system's failure; a
// directory fails with "Is a directory".
std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path);

// Replaces the file at `path` by one holding `contents`, mode 0600: written to a temporary file in
// the same folder, flushed to disk, then renamed over the old one, so that readers and a crash
// see either the old or the new text. A link at `path` is followed and its target replaced. On
// failure the old file is unchanged and the temporary file removed.
std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                     std::string_view contents);

}  // namespace velmora::config
