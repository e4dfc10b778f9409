/*
 * Translates TWS order words through fixed tables and short comparisons. The status and order type
 * look up their table with find_word and fall back to the incoming text, upper-cased for a status;
 * side and time in force fall back to a fixed word instead. No function reports an unknown word as
 * an error.
 */
#include "ibkr/types/order_words.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::ibkr::types {

namespace {

using WordPair = std::pair<std::string_view, std::string_view>;

constexpr std::array<WordPair, 8> kStatusWords{{
    {"ApiPending", "PENDING"},
    {"PendingSubmit", "PENDING"},
    {"PreSubmitted", "PENDING"},
    {"Submitted", "WORKING"},
    {"Filled", "FILLED"},
    {"Cancelled", "CANCELLED"},
    {"ApiCancelled", "CANCELLED"},
    {"Inactive", "REJECTED"},
}};

constexpr std::array<WordPair, 4> kOrderTypeWords{{
    {"MKT", "MARKET"},
    {"LMT", "LIMIT"},
    {"STP", "STOP"},
    {"STP LMT", "STOP_LIMIT"},
}};

// Compares exactly, case included, and takes the first match. The pointer refers into the table
// itself, so it stays valid only because both tables are constants at namespace scope; nullptr
// leaves the fallback to the caller.
template <std::size_t N>
const std::string_view* find_word(const std::array<WordPair, N>& table, std::string_view key) {
    for (const auto& [from, to] : table) {
        if (from == key) {
            return &to;
        }
    }
    return nullptr;
}

// TWS status words are ASCII; upper-casing them must not depend on the process locale.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace

std::string normalize_order_status(std::string_view status) {
    if (const std::string_view* word = find_word(kStatusWords, status)) {
        return std::string(*word);
    }
    return ascii_upper(status);
}

std::string side_from_action(std::string_view action) {
    return action == "BUY" ? "BUY" : "SELL";
}

std::string order_type_from_ibkr(std::string_view order_type) {
    if (const std::string_view* word = find_word(kOrderTypeWords, order_type)) {
        return std::string(*word);
    }
    return std::string(order_type);
}

bool has_limit_price(std::string_view order_type) {
    // Lists the exceptions, so an unknown type counts as having a limit price. It expects the TWS
    // word: "MKT" gives false, but the translated "MARKET" would give true.
    constexpr std::array<std::string_view, 5> kWithoutLimit{"MKT", "MOC", "MIT", "STP", "TRAIL"};
    return std::ranges::find(kWithoutLimit, order_type) == kWithoutLimit.end();
}

std::string time_in_force_from_ibkr(std::string_view time_in_force) {
    if (time_in_force == "GTC" || time_in_force == "IOC" || time_in_force == "GTD") {
        return std::string(time_in_force);
    }
    return "DAY";
}

}  // namespace velmora::ibkr::types
