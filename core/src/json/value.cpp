/*
 * Lookup, copying, equality and number conversion for the JSON tree. Copying or comparing an
 * object follows its box's pointer into the whole subtree below it.
 */
#include "json/value.hpp"

#include <limits>

namespace velmora::json {

const Value* Object::find(std::string_view key) const {
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

bool Object::was_repeated(std::string_view key) const {
    return repeated_keys.find(key) != repeated_keys.end();
}

bool operator==(const Object& a, const Object& b) {
    // The record of repeated keys does not count: an object parsed from {"a":1,"a":2} equals one
    // parsed from {"a":2}.
    return a.members == b.members;
}

ObjectBox::ObjectBox(Object object) : object_(std::make_unique<Object>(std::move(object))) {}

ObjectBox::ObjectBox(const ObjectBox& other) : object_(std::make_unique<Object>(*other.object_)) {}

ObjectBox& ObjectBox::operator=(const ObjectBox& other) {
    if (this != &other) {
        object_ = std::make_unique<Object>(*other.object_);
    }
    return *this;
}

ObjectBox::~ObjectBox() = default;

bool operator==(const ObjectBox& a, const ObjectBox& b) {
    return *a.object_ == *b.object_;
}

Value::Value(std::uint64_t u) {
    // Equality also compares the stored type, so 5 must become int64 here to equal Value(5); 2^63
    // stays uint64.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        storage_ = static_cast<std::int64_t>(u);
    } else {
        storage_ = u;
    }
}

std::optional<double> Value::number_as_double() const {
    if (auto* i = as_int64()) {
        return static_cast<double>(*i);
    }
    if (auto* u = as_uint64()) {
        return static_cast<double>(*u);
    }
    if (auto* d = as_double()) {
        return *d;
    }
    return std::nullopt;
}

Object make_object(std::initializer_list<std::pair<std::string, Value>> members) {
    Object object;
    for (const auto& [key, value] : members) {
        // A repeated key keeps its last value and is not noted in repeated_keys.
        object.members.insert_or_assign(key, value);
    }
    return object;
}

}  // namespace velmora::json
