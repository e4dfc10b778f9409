// Field codecs for brokers that are loose about types, and the one ISO 8601 form of an instant.
// Pure functions; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "json/writer.hpp"

namespace velmora::types {

// Any JSON value as optional text: null → none, strings unchanged, integers as their digits, other
// numbers in the double text form, everything else as its compact JSON text. Never fails.
std::optional<std::string> read_string_or_number(const json::Value& value);
// Writes null or a JSON string.
void write_string_or_number(json::Writer& w, const std::optional<std::string>& value);

// A JSON number as a double; every other value (also "NaN" or "1.5") is none. Never fails.
std::optional<double> read_nan_as_none(const json::Value& value);
// Writes null for none, NaN and the infinities; otherwise the number.
void write_nan_as_none(json::Writer& w, const std::optional<double>& value);

// "%Y-%m-%dT%H:%M:%SZ" in UTC, whole seconds cut off toward the past; "" for an instant before
// 1970 that is not a whole second, or a date the calendar cannot express.
std::string epoch_ms_to_iso(std::int64_t ms);

}  // namespace velmora::types
