// The strict JSON reader every record and wire body is read with. It never converts between
// strings and numbers, nor from a double to an integer, checks integer ranges, and fails with
// texts that name what it found and what it expected ("invalid type: string \"5\", expected i64",
// "missing field `x`", "duplicate field `x`").
//
// Records supply `JsonResult<void> read_json(const Value&, ReadMode, T&)` next to their type; the
// templates below find it by argument-dependent lookup.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_error.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

namespace velmora::json {

// A tree parsed from a push message keeps the last of repeated keys; a record read straight from
// its text refuses a repeated key of its own ("duplicate field `symbol`").
enum class ReadMode { KeepLast, RefuseDuplicates };

// "string \"5\"", "integer `5`", "floating point `5.0`", "boolean `true`", "null", "sequence",
// "map".
std::string describe(const Value& value);

JsonError invalid_type(const Value& found, std::string_view expected);
JsonError invalid_value(const Value& found, std::string_view expected);
JsonError missing_field(std::string_view key);
JsonError duplicate_field(std::string_view key);

// --- Plain values -------------------------------------------------------------------------------

JsonResult<void> read_json(const Value& v, ReadMode, std::string& out);
JsonResult<void> read_json(const Value& v, ReadMode, std::int64_t& out);
JsonResult<void> read_json(const Value& v, ReadMode, std::int32_t& out);
JsonResult<void> read_json(const Value& v, ReadMode, std::uint64_t& out);
JsonResult<void> read_json(const Value& v, ReadMode, double& out);
JsonResult<void> read_json(const Value& v, ReadMode, bool& out);
JsonResult<void> read_json(const Value& v, ReadMode, Value& out);

template <class T>
JsonResult<void> read_json(const Value& v, ReadMode mode, std::optional<T>& out);
template <class T>
JsonResult<void> read_json(const Value& v, ReadMode mode, std::vector<T>& out);
template <class T, class Compare>
JsonResult<void> read_json(const Value& v, ReadMode mode, std::map<std::string, T, Compare>& out);

// null gives none; for a JSON value field, null also gives none rather than a kept null.
template <class T>
JsonResult<void> read_json(const Value& v, ReadMode mode, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T inner{};
    if (auto r = read_json(v, mode, inner); !r) {
        return r;
    }
    out = std::move(inner);
    return {};
}

template <class T>
JsonResult<void> read_json(const Value& v, ReadMode mode, std::vector<T>& out) {
    const Array* array = v.as_array();
    if (array == nullptr) {
        return std::unexpected(invalid_type(v, "a sequence"));
    }
    std::vector<T> items;
    for (const Value& element : *array) {
        T item{};
        if (auto r = read_json(element, mode, item); !r) {
            return r;
        }
        if (items.empty()) {
            // Room for all once one has read: a long array of what the list cannot hold fails at
            // its first element without first taking room for every element it has.
            items.reserve(array->size());
        }
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

template <class T, class Compare>
JsonResult<void> read_json(const Value& v, ReadMode mode, std::map<std::string, T, Compare>& out) {
    const Object* object = v.as_object();
    if (object == nullptr) {
        return std::unexpected(invalid_type(v, "a map"));
    }
    std::map<std::string, T, Compare> items;
    for (const auto& [key, element] : object->members) {
        T item{};
        if (auto r = read_json(element, mode, item); !r) {
            return r;
        }
        items.emplace(key, std::move(item));
    }
    out = std::move(items);
    return {};
}

// Reads a whole T from a tree, through its read_json.
template <class T>
JsonResult<T> read_as(const Value& v, ReadMode mode = ReadMode::KeepLast) {
    T out{};
    if (auto r = read_json(v, mode, out); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// Reads a whole T straight from JSON text: repeated keys of a record fail the read.
template <class T>
JsonResult<T> read_text_as(std::string_view text) {
    auto tree = parse(text);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    return read_as<T>(*tree, ReadMode::RefuseDuplicates);
}

// --- Records ------------------------------------------------------------------------------------

// Reads the fields of one record, in declaration order, from an object (by key, unknown keys
// skipped) or from an array (by position). Which failure is reported follows the order in which
// the value is visited: in an array the first failing element; in an object a value that does not
// fit wins over a missing key, and among such values the one whose key sorts first (the tree keeps
// its keys sorted), then the first required key missing in declaration order.
//
//   RecordReader r(value, mode, "struct Order", 28);
//   r.optional("account", order.account);
//   r.optional("orderId", order.order_id, codecs::read_string_or_number);
//   return r.finish();
class RecordReader {
  public:
    RecordReader(const Value& value, ReadMode mode, std::string_view struct_name,
                 std::size_t field_count);

    // Missing key or null: none. A codec is `std::optional<T>(const Value&)` and never fails.
    template <class T>
    RecordReader& optional(std::string_view key, std::optional<T>& out);
    template <class T, class Codec>
    RecordReader& optional(std::string_view key, std::optional<T>& out, Codec codec);
    // Missing key: "missing field `key`".
    template <class T>
    RecordReader& required(std::string_view key, T& out);
    // Missing key, or an array that ends before this field: `out` keeps the value it had. On a
    // std::optional field null also gives none, so a short array leaves it none as well.
    template <class T>
    RecordReader& defaulted(std::string_view key, T& out);

    JsonResult<void> finish();

  private:
    enum class Missing { None, Fail, Keep };
    // The value for the next field: nullptr when it is absent or reading has already failed in a
    // way no later field can outrank; records a missing required field or a refused duplicate.
    const Value* next(std::string_view key, Missing missing);
    template <class T>
    void read_into(std::string_view key, const Value& v, T& out);
    // Keeps `error` unless a failure already kept outranks it (see the class comment).
    void fail_at(std::string_view key, JsonError error);

    const Object* object_ = nullptr;
    const Array* array_ = nullptr;
    ReadMode mode_;
    std::string_view struct_name_;  // the caller's literal, not copied for each element of a list
    std::size_t field_count_;
    std::size_t position_ = 0;
    std::optional<JsonError> error_;
    std::string error_key_;  // object form: the key of error_
    std::optional<JsonError> missing_;
};

template <class T>
void RecordReader::read_into(std::string_view key, const Value& v, T& out) {
    if (auto r = read_json(v, mode_, out); !r) {
        fail_at(key, std::move(r.error()));
    }
}

template <class T>
RecordReader& RecordReader::optional(std::string_view key, std::optional<T>& out) {
    if (const Value* v = next(key, Missing::None)) {
        read_into(key, *v, out);
    }
    return *this;
}

template <class T, class Codec>
RecordReader& RecordReader::optional(std::string_view key, std::optional<T>& out, Codec codec) {
    if (const Value* v = next(key, Missing::None)) {
        out = codec(*v);
    }
    return *this;
}

template <class T>
RecordReader& RecordReader::required(std::string_view key, T& out) {
    if (const Value* v = next(key, Missing::Fail)) {
        read_into(key, *v, out);
    }
    return *this;
}

template <class T>
RecordReader& RecordReader::defaulted(std::string_view key, T& out) {
    if (const Value* v = next(key, Missing::Keep)) {
        read_into(key, *v, out);
    }
    return *this;
}

}  // namespace velmora::json
