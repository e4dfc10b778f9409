/*
 * Walks the text one UTF-8 sequence at a time, asking utf8_sequence_length where each character
 * ends, and copies or escapes it as a unit. Going by sequence keeps a byte such as 0x9B inside a
 * longer character from being taken for a control.
 */
#include "text/terminal_text.hpp"

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace velmora::text {
namespace {

bool is_c0_or_del(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

void append_byte_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += fmt::format("\\x{:02x}", byte);
    }
}

}  // namespace

std::string escape_control_chars(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const auto byte = static_cast<unsigned char>(s.front());
        const std::size_t length = utf8_sequence_length(s);
        // A byte that starts no valid sequence is consumed alone, so the loop still advances and
        // the next byte gets its own chance to start a character.
        if (length == 0) {
            if (byte >= 0x80 && byte <= 0x9F) {
                append_byte_escape(out, byte);
            } else {
                out += s.front();
            }
            s.remove_prefix(1);
            continue;
        }
        if (length == 1 && is_c0_or_del(byte)) {
            append_byte_escape(out, byte);
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(s[1]) <= 0x9F) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[1]));
        } else {
            out.append(s.substr(0, length));
        }
        s.remove_prefix(length);
    }
    return out;
}

}  // namespace velmora::text
