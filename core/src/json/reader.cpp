/*
 * Reads typed values out of a Value tree and words the errors. The read_json overloads convert
 * single values, while RecordReader walks a record given either as an object, by key, or as an
 * array, by position. Callers ask next for each field in turn, pass conversion failures to fail_at
 * and call finish last. Failures are collected along the way, and finish decides which single one
 * is reported.
 */
#include "json/reader.hpp"

#include <fmt/format.h>

#include <limits>

#include "json/number_text.hpp"
#include "json/writer.hpp"

namespace velmora::json {

// Names the kind of the value and, for scalars, its content, as the "found" part of an error.
// Strings are written as JSON literals, so quotes and control characters in them arrive escaped.
std::string describe(const Value& value) {
    struct Visit {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool b) const { return fmt::format("boolean `{}`", b); }
        std::string operator()(std::int64_t i) const { return fmt::format("integer `{}`", i); }
        std::string operator()(std::uint64_t u) const { return fmt::format("integer `{}`", u); }
        std::string operator()(double d) const {
            return fmt::format("floating point `{}`", double_text(d));
        }
        std::string operator()(const std::string& s) const {
            std::string literal;
            append_string_literal(literal, s);
            return "string " + literal;
        }
        std::string operator()(const Array&) const { return "sequence"; }
        std::string operator()(const Object&) const { return "map"; }
    };
    return value.visit(Visit{});
}

JsonError invalid_type(const Value& found, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", describe(found), expected)};
}

// For a value of the right kind that the target cannot hold, such as -1 for a u64; invalid_type is
// for the wrong kind, such as a string.
JsonError invalid_value(const Value& found, std::string_view expected) {
    return {fmt::format("invalid value: {}, expected {}", describe(found), expected)};
}

JsonError missing_field(std::string_view key) {
    return {fmt::format("missing field `{}`", key)};
}

JsonError duplicate_field(std::string_view key) {
    return {fmt::format("duplicate field `{}`", key)};
}

// Like the overloads below, assigns out only on success, so a failed read leaves the caller's
// default in place.
JsonResult<void> read_json(const Value& v, ReadMode, std::string& out) {
    const std::string* s = v.as_string();
    if (s == nullptr) {
        return std::unexpected(invalid_type(v, "a string"));
    }
    out = *s;
    return {};
}

JsonResult<void> read_json(const Value& v, ReadMode, std::int64_t& out) {
    if (const std::int64_t* i = v.as_int64()) {
        out = *i;
        return {};
    }
    // An integer held as unsigned is not converted; it is reported as an invalid value, since its
    // type is still an integer.
    if (v.as_uint64() != nullptr) {
        return std::unexpected(invalid_value(v, "i64"));
    }
    return std::unexpected(invalid_type(v, "i64"));
}

JsonResult<void> read_json(const Value& v, ReadMode, std::int32_t& out) {
    if (const std::int64_t* i = v.as_int64()) {
        // The range is checked before the cast, which would otherwise change the number silently:
        // 2147483648 is refused.
        if (*i < std::numeric_limits<std::int32_t>::min() ||
            *i > std::numeric_limits<std::int32_t>::max()) {
            return std::unexpected(invalid_value(v, "i32"));
        }
        out = static_cast<std::int32_t>(*i);
        return {};
    }
    if (v.as_uint64() != nullptr) {
        return std::unexpected(invalid_value(v, "i32"));
    }
    return std::unexpected(invalid_type(v, "i32"));
}

JsonResult<void> read_json(const Value& v, ReadMode, std::uint64_t& out) {
    if (const std::uint64_t* u = v.as_uint64()) {
        out = *u;
        return {};
    }
    // A signed integer is accepted too when it is not negative, as the cast then keeps its value.
    if (const std::int64_t* i = v.as_int64()) {
        if (*i < 0) {
            return std::unexpected(invalid_value(v, "u64"));
        }
        out = static_cast<std::uint64_t>(*i);
        return {};
    }
    return std::unexpected(invalid_type(v, "u64"));
}

JsonResult<void> read_json(const Value& v, ReadMode, double& out) {
    if (auto d = v.number_as_double()) {
        out = *d;
        return {};
    }
    return std::unexpected(invalid_type(v, "f64"));
}

JsonResult<void> read_json(const Value& v, ReadMode, bool& out) {
    const bool* b = v.as_bool();
    if (b == nullptr) {
        return std::unexpected(invalid_type(v, "a boolean"));
    }
    out = *b;
    return {};
}

JsonResult<void> read_json(const Value& v, ReadMode, Value& out) {
    out = v;
    return {};
}

// Keeps pointers obtained from value, so value must outlive the reader. At most one of object_ and
// array_ is set; with neither, the type error is recorded at once and next yields nothing.
RecordReader::RecordReader(const Value& value, ReadMode mode, std::string_view struct_name,
                           std::size_t field_count)
    : object_(value.as_object()),
      array_(value.as_array()),
      mode_(mode),
      struct_name_(struct_name),
      field_count_(field_count) {
    if (object_ == nullptr && array_ == nullptr) {
        error_ = invalid_type(value, struct_name_);
    }
}

const Value* RecordReader::next(std::string_view key, Missing missing) {
    if (array_ != nullptr) {
        if (error_) {
            return nullptr;
        }
        // The position decides in an array and the key is ignored, so fields must be asked for in
        // the order of the elements. It advances past the end as well.
        const std::size_t index = position_++;
        if (index < array_->size()) {
            return &(*array_)[index];
        }
        // Only Missing::Keep tolerates a short array, whereas a missing object key is recorded
        // only for Missing::Fail. Two elements where three fields are needed give "invalid length
        // 2, expected ... with 3 elements".
        if (missing != Missing::Keep) {
            error_ = JsonError{fmt::format("invalid length {}, expected {} with {} {}",
                                           array_->size(), struct_name_, field_count_,
                                           field_count_ == 1 ? "element" : "elements")};
        }
        return nullptr;
    }
    if (object_ == nullptr) {
        return nullptr;
    }
    const Value* v = object_->find(key);
    if (v == nullptr) {
        // Held apart from error_ so that a bad value found later still takes precedence; only the
        // first missing key is kept.
        if (missing == Missing::Fail && !missing_) {
            missing_ = missing_field(key);
        }
        return nullptr;
    }
    // Among object fields the failure with the smallest key is reported. After "qty" has failed,
    // "symbol" is skipped, but "price" is still read because its failure would replace the one
    // kept.
    if (error_ && key >= error_key_) {
        return nullptr;  // cannot outrank the failure already kept
    }
    if (mode_ == ReadMode::RefuseDuplicates && object_->was_repeated(key)) {
        fail_at(key, duplicate_field(key));
        return nullptr;
    }
    return v;
}

void RecordReader::fail_at(std::string_view key, JsonError error) {
    if (array_ != nullptr) {
        // Array elements are visited in order, so the first failure is also the one at the lowest
        // position.
        if (!error_) {
            error_ = std::move(error);
        }
        return;
    }
    if (!error_ || key < error_key_) {
        error_ = std::move(error);
        error_key_ = key;
    }
}

JsonResult<void> RecordReader::finish() {
    // Elements beyond those asked for are an error, which is why finish must come after the last
    // next. Unknown object keys are not checked here.
    if (!error_ && array_ != nullptr && array_->size() > position_) {
        error_ = JsonError{
            fmt::format("invalid length {}, expected fewer elements in array", array_->size())};
    }
    // A missing field is reported only when nothing else failed.
    if (!error_ && missing_) {
        error_ = std::move(missing_);
    }
    if (error_) {
        // The error is moved out, so finish is meant to be called once.
        return std::unexpected(std::move(*error_));
    }
    return {};
}

}  // namespace velmora::json
