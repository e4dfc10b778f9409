// The debug form of records and events, used only by diagnostic lines:
//   Order { account: Some("A1"), quantity: None, legs: Some([OrderLeg { ... }]) }
// Texts in double quotes with escapes, optionals as None or Some(value), lists in square brackets,
// maps in braces, doubles in the system's text form. Records add `append_debug(std::string&, const
// T&)` next to their type; the templates below find it by argument-dependent lookup.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace velmora::types {

void append_debug(std::string& out, std::string_view text);  // quoted, escaped
inline void append_debug(std::string& out, const std::string& text) {
    append_debug(out, std::string_view(text));
}
void append_debug(std::string& out, bool value);
void append_debug(std::string& out, std::int64_t value);
void append_debug(std::string& out, std::int32_t value);
void append_debug(std::string& out, double value);
void append_debug(std::string& out, const json::Value& value);  // its compact JSON text

template <class T>
void append_debug(std::string& out, const std::optional<T>& value);
template <class T>
void append_debug(std::string& out, const std::vector<T>& values);
template <class K, class V, class C>
void append_debug(std::string& out, const std::map<K, V, C>& values);
template <class A, class B>
void append_debug(std::string& out, const std::pair<A, B>& pair);

template <class T>
void append_debug(std::string& out, const std::optional<T>& value) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    append_debug(out, *value);
    out += ')';
}

template <class T>
void append_debug(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        append_debug(out, values[i]);
    }
    out += ']';
}

template <class K, class V, class C>
void append_debug(std::string& out, const std::map<K, V, C>& values) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : values) {
        if (!first) {
            out += ", ";
        }
        first = false;
        append_debug(out, k);
        out += ": ";
        append_debug(out, v);
    }
    out += '}';
}

template <class A, class B>
void append_debug(std::string& out, const std::pair<A, B>& pair) {
    out += '(';
    append_debug(out, pair.first);
    out += ", ";
    append_debug(out, pair.second);
    out += ')';
}

// Writes "Name { a: 1, b: None }" field by field; a record without fields prints its name alone.
class DebugStruct {
  public:
    DebugStruct(std::string& out, std::string_view name) : out_(out) { out_ += name; }
    ~DebugStruct() { out_ += any_ ? " }" : ""; }
    DebugStruct(const DebugStruct&) = delete;
    DebugStruct& operator=(const DebugStruct&) = delete;

    template <class T>
    DebugStruct& field(std::string_view name, const T& value) {
        out_ += any_ ? ", " : " { ";
        any_ = true;
        out_ += name;
        out_ += ": ";
        append_debug(out_, value);
        return *this;
    }

  private:
    std::string& out_;
    bool any_ = false;
};

// The debug form of anything with an append_debug overload.
template <class T>
std::string debug_text(const T& value) {
    std::string out;
    append_debug(out, value);
    return out;
}

}  // namespace velmora::types
