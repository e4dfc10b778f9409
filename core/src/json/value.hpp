// The in-memory JSON document: what the parser produces and what a record field of "any JSON value"
// keeps. Objects keep their keys in ascending byte order and the last of repeated keys; they also
// remember which keys were repeated, so that a reader reading straight from text can refuse them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

// An object kept behind a pointer. Inline, its map and set would make every value as large as
// both, and a document of millions of numbers would cost a hundred bytes per number.
class ObjectBox {
  public:
    explicit ObjectBox(Object object);
    ObjectBox(const ObjectBox& other);
    ObjectBox(ObjectBox&&) noexcept = default;
    ObjectBox& operator=(const ObjectBox& other);
    ObjectBox& operator=(ObjectBox&&) noexcept = default;
    ~ObjectBox();

    Object& get() { return *object_; }
    const Object& get() const { return *object_; }
    friend bool operator==(const ObjectBox& a, const ObjectBox& b);

  private:
    std::unique_ptr<Object> object_;  // never null but after a move
};

class Value {
  public:
    // Integers keep their exact value: int64 for what fits, uint64 only above INT64_MAX. Numbers
    // written with a fraction or an exponent, and integers beyond 64 bits, are doubles.
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
                                 std::string, Array, ObjectBox>;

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
    Value(Object o) : storage_(ObjectBox(std::move(o))) {}

    // A value moved from is null, never an object without its box.
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;
    Value(Value&& other) noexcept : storage_(std::move(other.storage_)) {
        other.storage_ = nullptr;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            storage_ = std::move(other.storage_);
            other.storage_ = nullptr;
        }
        return *this;
    }
    ~Value() = default;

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
    bool is_object() const { return std::holds_alternative<ObjectBox>(storage_); }

    // Typed access; each returns nullptr when the value is of another kind.
    const bool* as_bool() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* as_int64() const { return std::get_if<std::int64_t>(&storage_); }
    const std::uint64_t* as_uint64() const { return std::get_if<std::uint64_t>(&storage_); }
    const double* as_double() const { return std::get_if<double>(&storage_); }
    const std::string* as_string() const { return std::get_if<std::string>(&storage_); }
    const Array* as_array() const { return std::get_if<Array>(&storage_); }
    const Object* as_object() const {
        const ObjectBox* box = std::get_if<ObjectBox>(&storage_);
        return box ? &box->get() : nullptr;
    }
    Array* as_array() { return std::get_if<Array>(&storage_); }
    Object* as_object() {
        ObjectBox* box = std::get_if<ObjectBox>(&storage_);
        return box ? &box->get() : nullptr;
    }

    // Any number as the nearest double; nullopt for the other kinds.
    std::optional<double> number_as_double() const;

    // Calls `visit` with the value as std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
    // const std::string&, const Array& or const Object&.
    template <class Visitor>
    decltype(auto) visit(Visitor&& visitor) const {
        return std::visit(
            [&](const auto& held) -> decltype(auto) {
                if constexpr (std::is_same_v<std::decay_t<decltype(held)>, ObjectBox>) {
                    return visitor(held.get());
                } else {
                    return visitor(held);
                }
            },
            storage_);
    }

    friend bool operator==(const Value&, const Value&) = default;

  private:
    Storage storage_;
};

// Builds an object from key/value pairs, for code that assembles a tree by hand.
Object make_object(std::initializer_list<std::pair<std::string, Value>> members);

}  // namespace velmora::json
