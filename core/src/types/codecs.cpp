/*
 * Turns loosely typed JSON values into optional text or optional doubles, writes them back, and
 * formats epoch milliseconds as UTC text. The readers report an unusable value as none and the
 * formatter returns an empty string, so callers test the result instead of handling an error.
 */
#include "types/codecs.hpp"

#include <fmt/format.h>

#include <chrono>

#include "json/number_text.hpp"

namespace velmora::types {

std::optional<std::string> read_string_or_number(const json::Value& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    // Strings are taken before the to_text fallback, whose JSON text would put quotes around them.
    // Thus "A1" stays A1, while an array [1,2] becomes the text [1,2].
    if (const std::string* s = value.as_string()) {
        return *s;
    }
    if (const std::int64_t* i = value.as_int64()) {
        std::string text;
        json::append_integer_text(text, *i);
        return text;
    }
    if (const std::uint64_t* u = value.as_uint64()) {
        std::string text;
        json::append_unsigned_text(text, *u);
        return text;
    }
    if (const double* d = value.as_double()) {
        return json::double_text(*d);
    }
    return json::to_text(value);
}

// The original JSON type is not kept: a number 42 read as the text 42 is written back as the
// string "42".
void write_string_or_number(json::Writer& w, const std::optional<std::string>& value) {
    json::write_json(w, value);
}

std::optional<double> read_nan_as_none(const json::Value& value) {
    return value.number_as_double();
}

void write_nan_as_none(json::Writer& w, const std::optional<double>& value) {
    json::write_json(w, value);
}

std::string epoch_ms_to_iso(std::int64_t ms) {
    // Division truncates toward zero, so a negative remainder marks a fractional second before
    // 1970: -1500 gives -1 second and -500 left over, and returns "". A whole -1000 passes.
    const std::int64_t seconds = ms / 1000;
    if (ms - seconds * 1000 < 0) {
        return "";
    }
    // Floor division: the day of a negative second count is the one before.
    std::int64_t days = seconds / 86400;
    std::int64_t second_of_day = seconds - days * 86400;
    // For -1 second the day is first 0 and the rest -1; the correction gives day -1 and second
    // 86399, which prints as 1969-12-31T23:59:59Z.
    if (second_of_day < 0) {
        days -= 1;
        second_of_day += 86400;
    }
    // std::chrono's civil calendar covers years -32767 to 32767; beyond that there is no text.
    constexpr std::int64_t kMinDays = -12687428;  // -32767-01-01
    constexpr std::int64_t kMaxDays = 11248737;   // 32767-12-31
    if (days < kMinDays || days > kMaxDays) {
        return "";
    }
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<int>(days)}}};
    const int year = static_cast<int>(date.year());
    // Years outside four digits carry a sign, and the width of 5 counts it: 10000 becomes +10000
    // and -5 becomes -0005.
    const std::string year_text =
        (year >= 0 && year <= 9999) ? fmt::format("{:04}", year) : fmt::format("{:+05}", year);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text,
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
}

}  // namespace velmora::types
