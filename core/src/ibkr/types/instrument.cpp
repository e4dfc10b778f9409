/*
 * Maps gateway records to the neutral suggestion and instrument types field by field. Both
 * conversions name the security type through security_type_name(), so a code reads the same in a
 * search result and in the instrument. The small helpers turn empty or unusable texts into absent
 * values, so a reader of the records need not test for them.
 */
#include "ibkr/types/instrument.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "ibkr/types/account_summary.hpp"

namespace velmora::ibkr::types {

namespace {

// security_type_name() searches this front to back. The size is written out, so adding a pair
// means raising the 14.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kSecurityTypeNames{{
    {"STK", "Stock"},
    {"OPT", "Option"},
    {"FUT", "Future"},
    {"IND", "Index"},
    {"FOP", "FuturesOption"},
    {"CASH", "ForexPair"},
    {"BAG", "Spread"},
    {"WAR", "Warrant"},
    {"BOND", "Bond"},
    {"CMDTY", "Commodity"},
    {"NEWS", "News"},
    {"FUND", "MutualFund"},
    {"CRYPTO", "Crypto"},
    {"CFD", "CFD"},
}};

std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional(text);
}

// A multiplier of a stock is usually empty; a text that is no finite number says nothing.
std::optional<double> multiplier_of(const std::string& text) {
    const std::optional<double> number = summary_number(text);
    // The finite check is needed because from_chars, which summary_number() uses, also parses
    // "inf" and "nan".
    return number && std::isfinite(*number) ? number : std::nullopt;
}

std::optional<std::string> joined_hours(const std::string& hours_text) {
    const std::vector<std::string> entries = tws::hours_entries(hours_text);
    if (entries.empty()) {
        // Absent rather than an empty text when there is nothing to join.
        return std::nullopt;
    }
    return fmt::format("{}", fmt::join(entries, "; "));
}

}  // namespace

std::string security_type_name(std::string_view code) {
    for (const auto& [known, name] : kSecurityTypeNames) {
        if (known == code) {
            return std::string(name);
        }
    }
    // The match is exact and case-sensitive, so "stk" ends up here and gives Other("stk") with the
    // quotes kept.
    return fmt::format("Other(\"{}\")", code);
}

SymbolSuggest symbol_suggest_from_ibkr(const tws::SymbolSample& sample) {
    SymbolSuggest suggest;
    suggest.id = fmt::format("{}", sample.con_id);
    suggest.symbol = sample.symbol;
    suggest.description = unless_empty(sample.description);
    suggest.instrument_type = security_type_name(sample.sec_type);
    suggest.exchange = unless_empty(sample.primary_exchange);
    return suggest;
}

Instrument instrument_from_ibkr(const tws::ContractDetails& details) {
    const tws::ContractFields& contract = details.contract;
    Instrument instrument;
    // The same contract id text as in symbol_suggest_from_ibkr(), so a suggestion and its
    // instrument can be matched by id.
    instrument.id = fmt::format("{}", contract.con_id);
    instrument.symbol = contract.symbol;
    // ContractFields carries no description of its own: the long name is the description.
    instrument.description = details.long_name;
    instrument.instrument_type = security_type_name(contract.sec_type);
    instrument.currency = contract.currency;
    // A NaN tick fails the comparison as well, so price_increment is left untouched for it, as for
    // zero.
    if (details.min_tick && *details.min_tick > 0) {
        instrument.price_increment = details.min_tick;
    }
    instrument.multiplier = multiplier_of(contract.multiplier);
    instrument.trading_hours = joined_hours(details.trading_hours);
    return instrument;
}

}  // namespace velmora::ibkr::types
