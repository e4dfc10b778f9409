// Header fields as our HTTP and WebSocket layers send and receive them: ordered name/value pairs,
// with the checks that keep outside input from adding lines to a request. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::net {

struct Header {
    std::string name;
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};

// In the order they are sent or were received.
using Headers = std::vector<Header>;

// ASCII case-insensitive equality, the comparison HTTP uses for header names.
bool iequals(std::string_view a, std::string_view b);

// True when the value holds no CR, LF or NUL, so it cannot end its header line early.
bool is_safe_header_value(std::string_view value);

// True for a non-empty token of the characters HTTP allows in a header name.
bool is_valid_header_name(std::string_view name);

// Sets `name` to `value`: replaces the first field of that name (any case) or appends one.
void set_header(Headers& headers, std::string_view name, std::string value);

// The value of the first field of that name (any case), or nullptr.
const std::string* find_header(const Headers& headers, std::string_view name);

}  // namespace velmora::net
