/*
 * Decodes the sequence at the front of a view and reports its length, with 0 meaning invalid. The
 * validity check and the replacement function both loop over that one decoder, so they agree on
 * what counts as valid.
 */
#include "text/utf8.hpp"

#include <cstdint>

namespace velmora::text {

std::size_t utf8_sequence_length(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (b0 < 0x80) {
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop below, which reads s[1] up to s[length - 1] without further bounds
    // checks.
    if (s.size() < length) {
        return 0;
    }
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
    // and 4. E2 82 AC starts with 2 and ends as 0x20AC.
    std::uint32_t code = b0 & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (b & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The bit patterns alone admit bad values: C0 80 decodes to 0, below the two-byte minimum of
    // 0x80, and ED A0 80 decodes to the surrogate 0xD800.
    if (code < min || code > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

bool is_valid_utf8(std::string_view s) {
    while (!s.empty()) {
        const std::size_t length = utf8_sequence_length(s);
        if (length == 0) {
            return false;
        }
        s.remove_prefix(length);
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const std::size_t length = utf8_sequence_length(s);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skips one byte rather than the length the lead byte promised, so a valid character
            // right after a broken one survives. A truncated E2 82 followed by "A" gives two
            // replacement characters and then "A".
            s.remove_prefix(1);
        } else {
            out.append(s.substr(0, length));
            s.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace velmora::text
