// The failure of the JSON reader or writer: one text, naming what was found and what was expected.
#pragma once

#include <expected>
#include <string>

namespace velmora::json {

struct JsonError {
    std::string message;
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

}  // namespace velmora::json
