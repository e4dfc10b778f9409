// The compact JSON writer: no spaces, keys in the order they are written (records) or ascending
// (trees), doubles in the system's text form with NaN and the infinities as null, strings with
// invalid UTF-8 replaced by U+FFFD. It never fails and never throws.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace velmora::json {

class Writer {
  public:
    void begin_object();
    void end_object() { out_ += '}'; }
    void begin_array();
    void end_array() { out_ += ']'; }
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void number(double value);  // null for NaN and the infinities
    void string(std::string_view text);

    // Makes room for `size` bytes of text up front, so a large document is not regrown and
    // copied while it is written.
    void reserve(std::size_t size) { out_.reserve(size); }

    const std::string& text() const { return out_; }
    std::string take() && { return std::move(out_); }

  private:
    // A comma goes before every value or key except the first in its container and a value
    // directly after its key.
    bool needs_comma() const;
    void separate();

    std::string out_;
};

// Appends `text` as a JSON string literal: quotes, escapes, invalid UTF-8 replaced.
void append_string_literal(std::string& out, std::string_view text);

// The compact text of a tree; object keys in ascending byte order.
std::string to_text(const Value& value);

// --- Writing plain values and containers; records add their own write_json overloads ----------

void write_json(Writer& w, const Value& value);
inline void write_json(Writer& w, const std::string& s) {
    w.string(s);
}
inline void write_json(Writer& w, std::string_view s) {
    w.string(s);
}
inline void write_json(Writer& w, bool b) {
    w.boolean(b);
}
inline void write_json(Writer& w, std::int64_t i) {
    w.integer(i);
}
inline void write_json(Writer& w, std::int32_t i) {
    w.integer(i);
}
inline void write_json(Writer& w, double d) {
    w.number(d);
}

template <class T>
void write_json(Writer& w, const std::optional<T>& value);
template <class T>
void write_json(Writer& w, const std::vector<T>& values);
template <class T, class Compare>
void write_json(Writer& w, const std::map<std::string, T, Compare>& values);

template <class T>
void write_json(Writer& w, const std::optional<T>& value) {
    if (value) {
        write_json(w, *value);
    } else {
        w.null();
    }
}

template <class T>
void write_json(Writer& w, const std::vector<T>& values) {
    w.begin_array();
    for (const T& v : values) {
        write_json(w, v);
    }
    w.end_array();
}

template <class T, class Compare>
void write_json(Writer& w, const std::map<std::string, T, Compare>& values) {
    w.begin_object();
    for (const auto& [k, v] : values) {
        w.key(k);
        write_json(w, v);
    }
    w.end_object();
}

// One member of an object: the key, then the value.
template <class T>
void write_field(Writer& w, std::string_view key, const T& value) {
    w.key(key);
    write_json(w, value);
}

// The compact text of anything that has a write_json overload. `size_hint`, e.g. the size of
// the previous text of a value written again and again, saves regrowing a large text.
template <class T>
std::string to_json_text(const T& value, std::size_t size_hint = 0) {
    Writer w;
    w.reserve(size_hint);
    write_json(w, value);
    return std::move(w).take();
}

}  // namespace velmora::json
