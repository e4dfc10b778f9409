// The in-memory JSON document: what the parser produces and what a record field of "any JSON value"
// keeps. Objects keep their keys in ascending byte order and the last of repeated keys; they also
// remember which keys were repeated, so that a reader reading straight from text can refuse them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace velmora::json {

class Value;
using Array = std::vector<Value>;

struct Object {
    std::map<std::string, Value, std::less<>> members;
    // Keys that appeared more than once in the parsed text; the last value is in `members`. A set,
    // so that a text made of many repeated keys costs a lookup per key, not a search of a list.
    std::set<std::string, std::less<>> repeated_keys;

    const Value* find(std::string_view key) const;
    bool was_repeated(std::string_view key) const;
    friend bool operator==(const Object& a, const Object& b);
};

class Value {
  public:
    // Integers keep their exact value: int64 for what fits, uint64 only above INT64_MAX. Numbers
    // written with a fraction or an exponent, and integers beyond 64 bits, are doubles.
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
                                 std::string, Array, Object>;

    Value() : storage_(nullptr) {}
    Value(std::nullptr_t) : storage_(nullptr) {}
    Value(bool b) : storage_(b) {}
    Value(std::int64_t i) : storage_(i) {}
    Value(int i) : storage_(std::int64_t{i}) {}
    Value(std::uint64_t u);
    Value(double d) : storage_(d) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Object o) : storage_(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }
    bool is_bool() const { return std::holds_alternative<bool>(storage_); }
    bool is_integer() const {
        return std::holds_alternative<std::int64_t>(storage_) ||
               std::holds_alternative<std::uint64_t>(storage_);
    }
    bool is_double() const { return std::holds_alternative<double>(storage_); }
    bool is_number() const { return is_integer() || is_double(); }
    bool is_string() const { return std::holds_alternative<std::string>(storage_); }
    bool is_array() const { return std::holds_alternative<Array>(storage_); }
    bool is_object() const { return std::holds_alternative<Object>(storage_); }

    // Typed access; each returns nullptr when the value is of another kind.
    const bool* as_bool() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* as_int64() const { return std::get_if<std::int64_t>(&storage_); }
    const std::uint64_t* as_uint64() const { return std::get_if<std::uint64_t>(&storage_); }
    const double* as_double() const { return std::get_if<double>(&storage_); }
    const std::string* as_string() const { return std::get_if<std::string>(&storage_); }
    const Array* as_array() const { return std::get_if<Array>(&storage_); }
    const Object* as_object() const { return std::get_if<Object>(&storage_); }
    Array* as_array() { return std::get_if<Array>(&storage_); }
    Object* as_object() { return std::get_if<Object>(&storage_); }

    // Any number as the nearest double; nullopt for the other kinds.
    std::optional<double> number_as_double() const;

    const Storage& storage() const { return storage_; }
    friend bool operator==(const Value&, const Value&) = default;

  private:
    Storage storage_;
};

// Builds an object from key/value pairs, for code that assembles a tree by hand.
Object make_object(std::initializer_list<std::pair<std::string, Value>> members);

}  // namespace velmora::json
