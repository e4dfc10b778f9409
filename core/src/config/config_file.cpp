// Config::load and Config::save: the configuration file's steps and their failure texts.
#include <fmt/format.h>
#include <sys/stat.h>

#include <system_error>

#include "config/config.hpp"
#include "config/file_io.hpp"
#include "config/toml_reader.hpp"
#include "config/toml_writer.hpp"
#include "text/utf8.hpp"

namespace velmora::config {
namespace {

// A path as the user reads it in a message.
std::string shown(const std::filesystem::path& path) {
    return text::replace_invalid_utf8(path.native());
}

// stat(2) follows links, so a dangling link counts as nothing there; a status that cannot be
// read counts the same.
bool anything_at(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

Result<void> create_parent_directories(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty()) {
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        return std::unexpected(
            Error::config(fmt::format("Failed to create config directory {}: {}", shown(parent),
                                      IoError::from_errno(error.value()).message)));
    }
    return {};
}

}  // namespace

Result<Config> Config::load() {
    std::expected<Config, LoadFailure> loaded = load_telling_why();
    if (!loaded) {
        return std::unexpected(std::move(loaded.error().error));
    }
    return std::move(*loaded);
}

std::expected<Config, LoadFailure> Config::load_telling_why() {
    Result<std::filesystem::path> path = default_config_path();
    if (!path) {
        return std::unexpected(LoadFailure{std::move(path.error()), std::nullopt});
    }
    if (!anything_at(*path)) {
        return std::unexpected(LoadFailure{
            Error::config(fmt::format("Config file not found: {}. Copy config.example.toml to {}",
                                      shown(*path), shown(*path))),
            std::nullopt});
    }
    // The file is there; every failure from here on is one of reading it.
    const auto unreadable = [&](std::string_view step, std::string reason) {
        Error error = Error::config(fmt::format("Failed to {} {}: {}", step, shown(*path), reason));
        return std::unexpected(
            LoadFailure{std::move(error), UnreadableFile{*path, std::move(reason)}});
    };
    std::expected<std::string, IoError> bytes = read_whole_file(*path);
    // Checked before parsing: bytes that are not text are a failure to read the file, not a
    // syntax error inside it.
    if (bytes && !text::is_valid_utf8(*bytes)) {
        bytes = std::unexpected(IoError{"stream did not contain valid UTF-8"});
    }
    if (!bytes) {
        return unreadable("read", std::move(bytes.error().message));
    }
    std::expected<Config, std::string> config = read_config_toml(*bytes);
    if (!config) {
        return unreadable("parse", std::move(config.error()));
    }
    return std::move(*config);
}

Result<void> Config::save(const std::optional<std::filesystem::path>& path) const {
    std::filesystem::path target;
    if (path && !path->empty()) {
        target = *path;
    } else {
        Result<std::filesystem::path> default_path = default_config_path();
        if (!default_path) {
            return std::unexpected(std::move(default_path.error()));
        }
        target = std::move(*default_path);
    }
    if (auto created = create_parent_directories(target); !created) {
        return created;
    }
    std::expected<std::string, std::string> text = write_config_toml(*this);
    if (!text) {
        return std::unexpected(
            Error::config(fmt::format("Failed to serialize config: {}", text.error())));
    }
    if (auto written = replace_file_atomically(target, *text); !written) {
        return std::unexpected(Error::config(
            fmt::format("Failed to write {}: {}", shown(target), written.error().message)));
    }
    return {};
}

}  // namespace velmora::config
