// Messages written the way the wire facts print them: "·" stands for the NUL that ends each
// field. For tables of hand-written golden bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::testing {

// `dotted` with every "·" turned into NUL.
inline std::string nul_fields(std::string_view dotted) {
    std::string out;
    for (std::size_t i = 0; i < dotted.size(); ++i) {
        if (dotted.substr(i).starts_with("\xC2\xB7")) {
            out.push_back('\0');
            ++i;
        } else {
            out.push_back(dotted[i]);
        }
    }
    return out;
}

// The 4 header bytes written out by hand: big-endian `length`.
inline std::string length_header(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xFF),
            static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

// A whole message: the header for the stated length, then the body.
inline std::string golden(std::uint32_t stated_length, std::string_view dotted) {
    return length_header(stated_length) + nul_fields(dotted);
}

}  // namespace velmora::testing
