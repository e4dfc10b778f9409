// The latest quote of one symbol. In a price update an absent field means "unchanged".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/writer.hpp"

namespace velmora {

struct PriceQuote {
    std::string symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> last;
    std::optional<std::int64_t> timestamp;
    std::optional<std::int64_t> volume;

    friend bool operator==(const PriceQuote&, const PriceQuote&) = default;
};

void write_json(json::Writer& w, const PriceQuote& quote);
void append_debug(std::string& out, const PriceQuote& quote);

}  // namespace velmora
