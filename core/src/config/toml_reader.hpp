// Reads the configuration record from the text of a configuration file: TOML syntax by toml++,
// the record's own rules (types, ranges, required keys, broker type texts) checked here. Pure;
// any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace velmora::config {

// The record in `text` (valid UTF-8), or a description of the first problem: a TOML syntax error
// with its position, or a broken rule such as "missing field `broker`". Never throws. Unknown
// keys are ignored; `username` and `password` are kept as found.
std::expected<Config, std::string> read_config_toml(std::string_view text);

}  // namespace velmora::config
