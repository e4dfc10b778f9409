/*
 * Checks and edits header fields byte by byte, independent of locale; lookup and replacement both
 * stop at the first match.
 */
#include "net/header.hpp"

#include <algorithm>

namespace velmora::net {
namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    // Sizes are compared first because this std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool is_safe_header_value(std::string_view value) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_valid_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

void set_header(Headers& headers, std::string_view name, std::string value) {
    const auto it = std::find_if(headers.begin(), headers.end(),
                                 [&](const Header& h) { return iequals(h.name, name); });
    if (it != headers.end()) {
        // The field keeps its place and its old spelling of the name; later duplicates stay.
        it->value = std::move(value);
    } else {
        headers.push_back(Header{std::string(name), std::move(value)});
    }
}

const std::string* find_header(const Headers& headers, std::string_view name) {
    const auto it = std::find_if(headers.begin(), headers.end(),
                                 [&](const Header& h) { return iequals(h.name, name); });
    // The pointer leads into the list, so adding a field can leave it dangling.
    return it == headers.end() ? nullptr : &it->value;
}

}  // namespace velmora::net
