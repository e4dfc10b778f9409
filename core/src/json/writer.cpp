#include "json/writer.hpp"

#include <array>
#include <cmath>

#include "json/number_text.hpp"
#include "text/utf8.hpp"

namespace velmora::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void append_string_literal(std::string& out, std::string_view text) {
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += '"';
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        if (c >= 0x80) {
            const std::size_t length = text::utf8_sequence_length(text);
            if (length == 0) {
                out += kReplacement;
                text.remove_prefix(1);
            } else {
                out.append(text.substr(0, length));
                text.remove_prefix(length);
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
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
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        text.remove_prefix(1);
    }
    out += '"';
}

void Writer::separate() {
    if (!out_.empty()) {
        const char last = out_.back();
        if (last != '[' && last != '{' && last != ':') {
            out_ += ',';
        }
    }
}

void Writer::begin_object() {
    separate();
    out_ += '{';
}

void Writer::begin_array() {
    separate();
    out_ += '[';
}

void Writer::key(std::string_view name) {
    separate();
    append_string_literal(out_, name);
    out_ += ':';
}

void Writer::null() {
    separate();
    out_ += "null";
}

void Writer::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

void Writer::integer(std::int64_t value) {
    separate();
    append_integer_text(out_, value);
}

void Writer::unsigned_integer(std::uint64_t value) {
    separate();
    append_unsigned_text(out_, value);
}

void Writer::number(double value) {
    if (std::isnan(value) || std::isinf(value)) {
        null();
        return;
    }
    separate();
    append_double_text(out_, value);
}

void Writer::string(std::string_view text) {
    separate();
    append_string_literal(out_, text);
}

void write_json(Writer& w, const Value& value) {
    struct Visit {
        Writer& w;
        void operator()(std::nullptr_t) const { w.null(); }
        void operator()(bool b) const { w.boolean(b); }
        void operator()(std::int64_t i) const { w.integer(i); }
        void operator()(std::uint64_t u) const { w.unsigned_integer(u); }
        void operator()(double d) const { w.number(d); }
        void operator()(const std::string& s) const { w.string(s); }
        void operator()(const Array& a) const {
            w.begin_array();
            for (const Value& v : a) {
                write_json(w, v);
            }
            w.end_array();
        }
        void operator()(const Object& o) const {
            w.begin_object();
            for (const auto& [k, v] : o.members) {
                w.key(k);
                write_json(w, v);
            }
            w.end_object();
        }
    };
    std::visit(Visit{w}, value.storage());
}

std::string to_text(const Value& value) {
    return to_json_text(value);
}

}  // namespace velmora::json
