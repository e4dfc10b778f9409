// Writes the configuration record as the text of its file, in one fixed layout: top-level values,
// then the tables broker, account and tui, then one [[hotkeys]] entry per binding, one empty line
// before every header but a first one. Pure; any thread.
#pragma once

#include <expected>
#include <string>

#include "config/config.hpp"

namespace velmora::config {

// The file text of `config`, or why TOML cannot hold one of its values (a refresh_ms above the
// largest TOML integer, a text that is not valid UTF-8). Never writes `username` or `password`.
std::expected<std::string, std::string> write_config_toml(const Config& config);

}  // namespace velmora::config
