#include "json/writer.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include "json/number_text.hpp"
#include "text/utf8.hpp"

namespace velmora::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes that cannot be copied into a literal as they are: controls, the quote, the backslash and
// every non-ASCII byte (checked as UTF-8).
constexpr std::array<bool, 256> kNeedsCare = [] {
    std::array<bool, 256> care{};
    for (int c = 0; c < 256; ++c) {
        care[static_cast<std::size_t>(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    }
    return care;
}();

void append_escape(std::string& out, unsigned char c) {
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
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
        default: {
            const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(code, sizeof code);
        }
    }
}

// The length of the leading part of `text` that goes into a literal unchanged without checks.
std::size_t plain_prefix_length(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !kNeedsCare[static_cast<unsigned char>(text[i])]) {
        ++i;
    }
    return i;
}

// The literal of `text` whose first `checked` bytes need no care: copies runs of bytes without
// escapes in one append each and keeps valid UTF-8 as it is.
void append_checked_literal(std::string& out, std::string_view text, std::size_t checked) {
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = checked;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kNeedsCare[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = text::utf8_sequence_length(text.substr(i));
            if (length != 0) {
                i += length;
                continue;
            }
        }
        out.append(text.data() + run, i - run);
        if (c >= 0x80) {
            out += kReplacement;
        } else {
            append_escape(out, c);
        }
        run = ++i;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// An optional comma, the literal of `text` and an optional colon. Nearly every key and string of
// the page state is plain ASCII, which this writes with one growth check and one copy: this is
// where serializing the state spends most of its time.
void append_literal(std::string& out, bool comma, std::string_view text, bool colon) {
    const std::size_t plain = plain_prefix_length(text);
    if (plain < text.size()) {
        if (comma) {
            out += ',';
        }
        append_checked_literal(out, text, plain);
        if (colon) {
            out += ':';
        }
        return;
    }
    const std::size_t total = out.size() + comma + text.size() + 2 + colon;
    const std::size_t old_size = out.size();
    out.resize_and_overwrite(total, [&](char* p, std::size_t) {
        p += old_size;
        if (comma) {
            *p++ = ',';
        }
        *p++ = '"';
        std::memcpy(p, text.data(), text.size());
        p += text.size();
        *p++ = '"';
        if (colon) {
            *p = ':';
        }
        return total;
    });
}

}  // namespace

void append_string_literal(std::string& out, std::string_view text) {
    append_literal(out, false, text, false);
}

bool Writer::needs_comma() const {
    if (out_.empty()) {
        return false;
    }
    const char last = out_.back();
    return last != '[' && last != '{' && last != ':';
}

void Writer::separate() {
    if (needs_comma()) {
        out_ += ',';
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
    append_literal(out_, needs_comma(), name, true);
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
    append_literal(out_, needs_comma(), text, false);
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
    value.visit(Visit{w});
}

std::string to_text(const Value& value) {
    return to_json_text(value);
}

}  // namespace velmora::json
