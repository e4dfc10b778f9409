/*
 * Supplies the leaf cases of the debug form: text, booleans, numbers and JSON values. The
 * container templates and DebugStruct in the header end up in these overloads, each of which only
 * appends to the caller's string.
 */
#include "types/debug_form.hpp"

#include <fmt/format.h>

#include "json/number_text.hpp"
#include "json/writer.hpp"

namespace velmora::types {

void append_debug(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// A string literal passed directly would choose this overload, since pointer to bool is a standard
// conversion and string_view is not; pass text as std::string or std::string_view.
void append_debug(std::string& out, bool value) {
    out += value ? "true" : "false";
}
void append_debug(std::string& out, std::int64_t value) {
    json::append_integer_text(out, value);
}
// Without this exact match an int32_t argument would be ambiguous between the bool, 64-bit and
// double overloads.
void append_debug(std::string& out, std::int32_t value) {
    json::append_integer_text(out, value);
}
void append_debug(std::string& out, double value) {
    json::append_double_text(out, value);
}
void append_debug(std::string& out, const json::Value& value) {
    out += json::to_text(value);
}

}  // namespace velmora::types
