// The description of a tradable instrument, and one result of a symbol search.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace velmora {

struct Instrument {
    std::optional<std::string> id;  // any JSON value arrives as text
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> instrument_type;  // JSON "type"
    std::optional<std::string> subtype;
    std::optional<std::string> currency;
    std::optional<std::int32_t> currency_precision;
    std::optional<std::int32_t> precision;
    std::optional<double> pips_size;
    std::optional<double> quantity_increment;
    std::optional<std::int32_t> quantity_precision;
    std::optional<double> price_increment;
    std::optional<double> lot_size;
    std::optional<double> multiplier;
    std::optional<bool> open;
    std::optional<std::string> trading_hours;
    // The broker's extra attributes, e.g. the easy-to-borrow flags the page shows as a badge.
    std::optional<std::map<std::string, std::string>> additional_fields;

    friend bool operator==(const Instrument&, const Instrument&) = default;
};

json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, Instrument& out);
void write_json(json::Writer& w, const Instrument& instrument);
void append_debug(std::string& out, const Instrument& instrument);

// What the search operations return to the command layer; it has no JSON form.
struct SymbolSuggest {
    std::optional<std::string> id;
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> instrument_type;
    std::optional<std::string> exchange;
    std::optional<double> tick_size;

    friend bool operator==(const SymbolSuggest&, const SymbolSuggest&) = default;
};

}  // namespace velmora
