// The indented JSON text of a tree, for messages that show a whole reply to a person: two spaces
// per level, one member or element per line, object keys in ascending byte order. Never fails.
#pragma once

#include <string>

#include "json/value.hpp"

namespace velmora::json {

std::string to_pretty_text(const Value& value);

}  // namespace velmora::json
