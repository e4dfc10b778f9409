// One request to locate shares for a short sale, with the offer the locate desk quoted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/writer.hpp"

namespace velmora {

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// "PENDING", "QUOTED", ...: the written form.
std::string_view short_locate_status_text(ShortLocateStatus status);
// "Pending", "Quoted", ...: the debug form.
std::string_view short_locate_status_name(ShortLocateStatus status);

struct ShortLocateQuote {
    std::int64_t available_quantity = 0;
    double rate_per_share = 0.0;
    double total_cost = 0.0;
    std::string expires_at;

    friend bool operator==(const ShortLocateQuote&, const ShortLocateQuote&) = default;
};

struct ShortLocateRequest {
    std::string id;
    std::string symbol;
    std::int64_t requested_quantity = 0;
    std::string destination;
    ShortLocateStatus status = ShortLocateStatus::Pending;
    std::optional<ShortLocateQuote> quote;
    std::string created_at;

    friend bool operator==(const ShortLocateRequest&, const ShortLocateRequest&) = default;
};

void write_json(json::Writer& w, ShortLocateStatus status);
void write_json(json::Writer& w, const ShortLocateQuote& quote);
void write_json(json::Writer& w, const ShortLocateRequest& request);
void append_debug(std::string& out, ShortLocateStatus status);
void append_debug(std::string& out, const ShortLocateQuote& quote);
void append_debug(std::string& out, const ShortLocateRequest& request);

}  // namespace velmora
